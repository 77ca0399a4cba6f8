// What the compression form decides without drawing anything: the presets
// and the texts of its boxes, the create rule, the reading of the part size,
// and what "Create Archive" hands to the compress job.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// The eight presets, in the order of the preset box; `selected_preset` indexes them.
const std::array<CompressPreset, 8>& compress_presets();

const char* method_text(CompressMethod method);
const char* encryption_text(EncryptionKind kind);
// "KB", "MB" or "GB" for `split_unit` 0, 1 or 2.
const char* split_unit_text(std::uint8_t unit);

struct LevelRange {
    std::int64_t min = 1;
    std::int64_t max = 9;
};
// The level slider's range; none for the methods without a level row (Auto, Store).
std::optional<LevelRange> level_range(CompressMethod method);

// A choice in the method box: a method that differs from the current one
// also sets the level it starts at (0, 0, 6, 6, 3).
void choose_method(state::CompressSetup& form, CompressMethod method);
// A choice in the preset list: an index of `compress_presets`, or none for
// "Custom" (which only clears the selection).
void choose_preset(state::CompressSetup& form, std::optional<std::size_t> index);

// "Create Archive" responds: there are inputs and, when encrypting, a
// password whose confirmation is empty or the same bytes.
bool can_create(const state::CompressSetup& form);
// "Passwords do not match" shows: both fields hold text and they differ.
bool passwords_differ(const state::CompressSetup& form);

// The part-size text as a whole number: blanks around it, digits with one
// optional leading "+"; none when it is anything else or above 2^64 - 1.
std::optional<std::uint64_t> read_split_number(std::string_view text);
// `count` units in bytes; none when that is 0 or does not fit in 64 bits.
std::optional<std::uint64_t> part_size_bytes(std::uint64_t count, std::uint8_t unit);

// The name "Browse..." proposes: the output text's last component when that
// is an ordinary name, else empty.
std::string proposed_file_name(std::string_view output_path);
// `output_path` as typed, placed beside the first input unless it is absolute.
fs::path compress_output_path(const state::CompressSetup& form);
// The options of the job. The password goes along only while encrypting;
// a part size only when splitting with a usable, workable size.
CompressOptions compress_options(const state::CompressSetup& form);

// The existing files "Create Archive" would replace (the output and, when
// splitting, its parts), as the form shows them.
std::vector<fs::path> files_replaced(const state::CompressSetup& form);
// What the output card says about them: "“data.zip” already exists and will
// be replaced", or for a split archive the files that may be; none when
// nothing is in the way.
std::optional<std::string> replace_notice(const state::CompressSetup& form);

// Everything the compress job receives.
struct CompressRequest {
    std::vector<fs::path> inputs;
    fs::path output;
    CompressOptions options;
    std::vector<fs::path> may_replace;  // the files the form showed as replaced
};
// Why "Create Archive" started nothing: the toast to show.
struct CompressRefusal {
    std::string message;
    ToastKind kind = ToastKind::Error;
};
// The job's inputs, or a refusal when the part size cannot work (0, or too
// large for 64 bits) or when the output is a folder or one of the inputs.
std::expected<CompressRequest, CompressRefusal> compress_request(const state::CompressSetup& form);

// The 74 characters of generated passwords.
inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*-_=+";
inline constexpr std::size_t kGeneratedPasswordLength = 20;

// The character a random byte stands for; none for the bytes past the last
// whole multiple of 74 (222 to 255), which are drawn again, so that every
// character is equally likely.
std::optional<char> password_char(std::uint8_t random_byte);
// 20 characters from the alphabet, drawn from the system's secure random source.
Result<std::string> generate_password();

}  // namespace korvan
