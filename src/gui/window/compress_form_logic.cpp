/*
 * Turns the compression form's state into choices and job inputs without drawing anything: the
 * preset table and box texts, level defaults, reading the part size, resolving the output path and
 * building the request. compress_request checks the part size first, then the resolved output, and
 * only then gathers options and the files in the way. compress_options, files_replaced and
 * replace_notice all recompute from the same form, so the notice shown and the request's
 * may_replace agree while the form is unchanged. generate_password fills a buffer from getrandom
 * and clears that buffer on both its error and success exits.
 */
#include "gui/window/compress_form_logic.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "gui/core/output_names.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The braces are positional, so they follow CompressPreset's member order rather than this
// function's parameter order. Every preset gets true in the fourth place.
CompressPreset preset(const char* name, CompressMethod method, std::optional<std::int64_t> level,
                      std::optional<std::uint64_t> split_size, EncryptionKind encryption) {
    return {name, level, split_size, true, encryption, method};
}

// Strips ASCII whitespace from both ends, so " 25 \n" gives "25". Empty or all-blank text gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The base folder of a relative output text: the first input's parent, or
// /tmp when there is no input or the first one has none (a root). Inputs
// named relative to the working folder (from the command line) got their
// default output text relative to it too, so such a text is not joined again.
fs::path output_base(const std::vector<fs::path>& inputs) {
    if (inputs.empty()) return "/tmp";
    fs::path first = inputs.front();
    // "a/b/" has an empty filename, so its parent "a/b" is used. "/" has no relative path and
    // falls through to /tmp below.
    if (first.has_relative_path() && !first.has_filename()) first = first.parent_path();  // "a/b/" is "a/b"
    if (!first.has_filename()) return "/tmp";
    // An empty base makes `base / output_path` equal the typed text, so a relative output stays
    // relative to the working folder.
    if (first.is_relative()) return {};
    return first.parent_path();
}

// Whether the two paths name the same file, or would once the output exists.
bool same_file(const fs::path& output, const fs::path& input) {
    // fs::equivalent only succeeds when both paths exist. For a not-yet-created output,
    // weakly_canonical resolves the existing prefix so the two can still be compared. If resolving
    // the output fails, a lexical comparison is used instead.
    std::error_code ec;
    if (fs::equivalent(output, input, ec)) return true;
    const fs::path a = fs::weakly_canonical(output, ec);
    if (ec) return output.lexically_normal() == input.lexically_normal();
    const fs::path b = fs::weakly_canonical(input, ec);
    return !ec && a == b;
}

// A part size that parses but cannot work: the toast that says so.
std::optional<CompressRefusal> unworkable_split(const state::CompressSetup& form) {
    // Only text that parses but yields no byte size is refused, for example "0" MB. Text that does
    // not parse passes here, and compress_options then simply sends no part size.
    if (!form.split_enabled) return std::nullopt;
    const auto count = read_split_number(form.split_size_text);
    if (!count || part_size_bytes(*count, form.split_unit)) return std::nullopt;
    return CompressRefusal{"Part size is not usable: " + std::string(trimmed(form.split_size_text)) + " " +
                               split_unit_text(form.split_unit),
                           ToastKind::Warn};
}

std::optional<CompressRefusal> unusable_output(const fs::path& output, const std::vector<fs::path>& inputs) {
    const std::string shown = lossy_utf8(output.native());
    std::error_code ec;
    // A folder is refused before the inputs are compared.
    if (fs::is_directory(output, ec)) return CompressRefusal{"Output is a folder: " + shown, ToastKind::Error};
    for (const auto& input : inputs) {
        if (same_file(output, input)) return CompressRefusal{"Output is one of the inputs: " + shown, ToastKind::Error};
    }
    return std::nullopt;
}

}  // namespace

const std::array<CompressPreset, 8>& compress_presets() {
    using M = CompressMethod;
    using E = EncryptionKind;
    static const std::array<CompressPreset, 8> presets{
        preset("Fast (Deflate L1)", M::Deflate, 1, std::nullopt, E::NoEncryption),
        preset("Balanced (Deflate L6)", M::Deflate, 6, std::nullopt, E::NoEncryption),
        preset("Best (Deflate L9)", M::Deflate, 9, std::nullopt, E::NoEncryption),
        preset("Zstd Fast", M::Zstd, 3, std::nullopt, E::NoEncryption),
        preset("Zstd Best", M::Zstd, 19, std::nullopt, E::NoEncryption),
        preset("Store (No Compression)", M::Store, std::nullopt, std::nullopt, E::NoEncryption),
        preset("Encrypted (AES-256 + Deflate)", M::Deflate, 6, std::nullopt, E::Aes256),
        preset("Email (Split 25MB + Deflate)", M::Deflate, 6, 25 * kMiB, E::NoEncryption),
    };
    return presets;
}

const char* method_text(CompressMethod method) {
    switch (method) {
        case CompressMethod::Auto: return "Auto";
        case CompressMethod::Store: return "Store";
        case CompressMethod::Deflate: return "Deflate";
        case CompressMethod::Bzip2: return "Bzip2";
        case CompressMethod::Zstd: return "Zstd";
    }
    return "Auto";
}

const char* encryption_text(EncryptionKind kind) {
    switch (kind) {
        case EncryptionKind::NoEncryption: return "None";
        case EncryptionKind::ZipCrypto: return "ZipCrypto";
        case EncryptionKind::Aes256: return "AES-256";
    }
    return "None";
}

const char* split_unit_text(std::uint8_t unit) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
    // Unit values past 2 are shown as "MB", matching part_size_bytes, which also treats them as
    // MB.
    return unit < 3 ? kUnits[unit] : "MB";
}

std::optional<LevelRange> level_range(CompressMethod method) {
    switch (method) {
        case CompressMethod::Deflate:
        case CompressMethod::Bzip2: return LevelRange{1, 9};
        case CompressMethod::Zstd: return LevelRange{1, 22};
        case CompressMethod::Auto:
        case CompressMethod::Store: break;
    }
    return std::nullopt;
}

void choose_method(state::CompressSetup& form, CompressMethod method) {
    // Re-choosing the current method returns early, so a level the user moved is kept.
    if (method == form.method) return;
    form.method = method;
    switch (method) {
        case CompressMethod::Deflate:
        case CompressMethod::Bzip2: form.level = 6; break;
        case CompressMethod::Zstd: form.level = 3; break;
        case CompressMethod::Auto:
        case CompressMethod::Store: form.level = 0; break;
    }
}

void choose_preset(state::CompressSetup& form, std::optional<std::size_t> index) {
    // An out-of-range index is handled like "Custom" and only clears the selection.
    if (!index || *index >= compress_presets().size()) {
        form.selected_preset.reset();
        return;
    }
    const CompressPreset& chosen = compress_presets()[*index];
    form.method = chosen.method;
    // Store has no level; 0 is the same value choose_method gives it.
    form.level = chosen.level.value_or(0);
    form.skip_macos_metadata = chosen.skip_macos_metadata;
    form.encryption = chosen.encryption;
    form.encrypt = chosen.encryption != EncryptionKind::NoEncryption;
    form.split_enabled = chosen.split_size.has_value();
    // The preset size is written as a count of MiB (25 * kMiB becomes "25"). The split unit is
    // left as it was. Presets without a size leave the old text but turn splitting off.
    if (chosen.split_size) form.split_size_text = std::to_string(*chosen.split_size / kMiB);
    form.selected_preset = *index;
}

bool can_create(const state::CompressSetup& form) {
    if (form.inputs.empty()) return false;
    if (!form.encrypt) return true;
    // An empty confirmation still allows creating; only a non-empty, different one blocks it.
    return !form.password.empty() && (form.password_confirm.empty() || form.password_confirm == form.password);
}

bool passwords_differ(const state::CompressSetup& form) {
    return !form.password.empty() && !form.password_confirm.empty() && form.password != form.password_confirm;
}

std::optional<std::uint64_t> read_split_number(std::string_view text) {
    std::string_view digits = trimmed(text);
    // Only one '+' is dropped, so "++5" and "-5" fail at the digit check.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Each step is value*10 + digit with overflow checks, so "18446744073709551616" (2^64)
        // gives none.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::uint64_t> part_size_bytes(std::uint64_t count, std::uint8_t unit) {
    // The shift is 10, 20 or 30 for KB, MB or GB. 25 MB gives 25 << 20 = 26214400. A count above
    // max >> shift would lose its high bits, so it gives none.
    const unsigned shift = 10u * (static_cast<unsigned>(unit < 3 ? unit : 1) + 1u);
    if (count == 0 || count > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return count << shift;
}

std::string proposed_file_name(std::string_view output_path) {
    const std::string name = fs::path(output_path).filename().native();
    // "/a/" has an empty filename, and "." or ".." are mapped to empty, so no such name is
    // proposed.
    return name == "." || name == ".." ? std::string() : name;
}

fs::path compress_output_path(const state::CompressSetup& form) {
    // Only a leading '/' counts as absolute. Anything else is joined to output_base, and "~" is
    // not expanded.
    if (form.output_path.starts_with('/')) return fs::path(form.output_path);
    return output_base(form.inputs) / form.output_path;
}

CompressOptions compress_options(const state::CompressSetup& form) {
    CompressOptions options;
    // A level is sent only for methods with a level range, so Auto and Store send none.
    if (level_range(form.method)) options.level = form.level;
    if (form.split_enabled) {
        if (const auto count = read_split_number(form.split_size_text)) {
            // part_size_bytes can still return none (0 or overflow), leaving split_size unset.
            options.split_size = part_size_bytes(*count, form.split_unit);
        }
    }
    // The password is copied out only while encrypting. With encryption off, the encryption kind
    // is forced to none.
    if (form.encrypt) options.password = std::string(form.password.view());
    options.skip_macos_metadata = form.skip_macos_metadata;
    options.encryption = form.encrypt ? form.encryption : EncryptionKind::NoEncryption;
    options.method = form.method;
    return options;
}

std::vector<fs::path> files_replaced(const state::CompressSetup& form) {
    // The second argument asks files_in_the_way to look for split parts too.
    return files_in_the_way(compress_output_path(form), compress_options(form).split_size.has_value());
}

std::optional<std::string> replace_notice(const state::CompressSetup& form) {
    const std::vector<fs::path> replaced = files_replaced(form);
    if (replaced.empty()) return std::nullopt;
    const auto quoted = [](const fs::path& path) { return "\u201c" + lossy_utf8(path.filename().native()) + "\u201d"; };
    // One file in an unsplit archive is certain to be replaced. With splitting, the number of
    // parts is unknown, so the notice says "may".
    if (replaced.size() == 1 && !compress_options(form).split_size) {
        return quoted(replaced.front()) + " already exists and will be replaced";
    }
    constexpr std::size_t kNamed = 3;
    std::string names;
    // With five files in the way, the first three quoted names are joined by ", " and then " and 2
    // more" is added.
    for (std::size_t i = 0; i < std::min(replaced.size(), kNamed); ++i) names += (i == 0 ? "" : ", ") + quoted(replaced[i]);
    if (replaced.size() > kNamed) names += " and " + std::to_string(replaced.size() - kNamed) + " more";
    return names + (replaced.size() == 1 ? " already exists" : " already exist") + " and may be replaced";
}

std::expected<CompressRequest, CompressRefusal> compress_request(const state::CompressSetup& form) {
    if (auto refusal = unworkable_split(form)) return std::unexpected(std::move(*refusal));
    fs::path output = compress_output_path(form);
    if (auto refusal = unusable_output(output, form.inputs)) return std::unexpected(std::move(*refusal));
    // files_replaced recomputes the output and options from the form, giving the same list the
    // output card shows.
    return CompressRequest{form.inputs, std::move(output), compress_options(form), files_replaced(form)};
}

std::optional<char> password_char(std::uint8_t random_byte) {
    constexpr std::size_t kWhole = 256 / kPasswordAlphabet.size() * kPasswordAlphabet.size();  // 222
    if (random_byte >= kWhole) return std::nullopt;
    return kPasswordAlphabet[random_byte % kPasswordAlphabet.size()];
}

Result<std::string> generate_password() {
    std::string password;
    password.reserve(kGeneratedPasswordLength);  // no reallocation leaves a partial copy behind
    std::uint8_t pool[64];
    while (password.size() < kGeneratedPasswordLength) {
        // getrandom may return fewer bytes than asked, and bytes from 222 up are discarded. The
        // outer loop therefore draws again until 20 characters are kept.
        const ssize_t got = ::getrandom(pool, sizeof pool, 0);
        if (got < 0) {
            // An interrupted call is retried and is not reported as a failure.
            if (errno == EINTR) continue;
            // errno is saved first because the wiping calls after it could change it.
            const int error = errno;
            ::explicit_bzero(pool, sizeof pool);
            wipe_secret(password);
            return fail("Cannot generate a password: " + Error::from_errno(error).message());
        }
        // Stops mid-buffer once 20 characters are kept. The unused bytes are cleared with the rest
        // below.
        for (ssize_t i = 0; i < got && password.size() < kGeneratedPasswordLength; ++i) {
            if (const auto c = password_char(pool[i])) password.push_back(*c);
        }
    }
    ::explicit_bzero(pool, sizeof pool);
    return password;
}

}  // namespace korvan
