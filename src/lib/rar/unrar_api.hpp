// The RAR library's interface, as the listing and extraction use it: open
// in list or extract mode, read a header, process the file (skip or
// extract), close; a callback answers volume changes and password requests.
// Results are the library's codes (0, 10 to 24).
//
// No UnRAR library is packaged here; this one is built on libarchive's RAR 4
// and RAR 5 decoders, with our header walker for flags, CRCs and volumes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/error.hpp"

namespace korvan::rar {

enum RarCode : int {
    kRarSuccess = 0,
    kRarEndArchive = 10,
    kRarNoMemory = 11,
    kRarBadData = 12,
    kRarBadArchive = 13,
    kRarUnknownFormat = 14,
    kRarOpenFailed = 15,
    kRarCreateFailed = 16,
    kRarCloseFailed = 17,
    kRarReadFailed = 18,
    kRarWriteFailed = 19,
    kRarSmallBuffer = 20,
    kRarUnknown = 21,
    kRarMissingPassword = 22,
    kRarReference = 23,
    kRarBadPassword = 24,
};

enum class OpenMode : int { List = 0, Extract = 1 };
enum class FileOperation : int { Skip = 0, Extract = 2 };

// The call that returned a code; some codes read differently by step.
enum class RarStep { Open, ReadHeader, ProcessFile };
std::string rar_error_text(int code, RarStep step);

// Bits of RarHeaderData::flags.
inline constexpr unsigned kHeaderSplitBefore = 0x01;
inline constexpr unsigned kHeaderSplitAfter = 0x02;
inline constexpr unsigned kHeaderEncrypted = 0x04;
inline constexpr unsigned kHeaderSolid = 0x10;
inline constexpr unsigned kHeaderDirectory = 0x20;

inline constexpr std::size_t kWideNameChars = 1024;

struct RarHeaderData {
    std::array<wchar_t, kWideNameChars> file_name_w{};  // zero-terminated when shorter
    unsigned flags = 0;
    std::uint32_t pack_size = 0;
    std::uint32_t pack_size_high = 0;
    std::uint32_t unp_size = 0;
    std::uint32_t unp_size_high = 0;
    unsigned host_os = 0;
    std::uint32_t file_crc = 0;
    std::uint32_t file_attr = 0;
};

enum class CallbackMessage { ChangeVolume, NeedPassword };
// Ask: the volume is missing and a new name may be given; Notify: it is about to be opened.
enum class VolumeRequest { Ask, Notify };

struct CallbackRequest {
    CallbackMessage message = CallbackMessage::ChangeVolume;
    VolumeRequest volume = VolumeRequest::Notify;
    std::filesystem::path volume_name;  // ChangeVolume: the volume wanted; Ask may replace it
    std::string password;               // NeedPassword: the answer
};

// Returns -1 to refuse the request, any other value to go on.
using RarCallback = std::function<int(CallbackRequest&)>;

struct RarOpenArchiveData {
    std::filesystem::path arc_name;
    OpenMode open_mode = OpenMode::List;
    int open_result = kRarSuccess;  // set by rar_open_archive
    std::string open_cause;         // set with it when more is known than the code
};

class RarArchive;
struct RarArchiveDeleter {
    void operator()(RarArchive* archive) const;
};
// Dropping a handle closes the archive.
using RarHandle = std::unique_ptr<RarArchive, RarArchiveDeleter>;

// Null (with `data.open_result` set) when the archive cannot be opened.
// Opened at a later volume of a set whose first volume lies beside it, the
// set is read from that first volume; without it the open fails.
RarHandle rar_open_archive(RarOpenArchiveData& data);
void rar_set_callback(RarArchive& archive, RarCallback callback);
// kRarEndArchive once no file header is left.
int rar_read_header(RarArchive& archive, RarHeaderData& header);
// Skips or extracts the file of the last header read. Extraction writes it at
// its stored path below `dest_path`, creating folders on the way.
int rar_process_file(RarArchive& archive, FileOperation operation, const std::filesystem::path& dest_path);
int rar_close_archive(RarHandle archive);

// What the last failed process-file call knows beyond its code: why (what
// is not read here, the decoder's or the system's text). `refusal` marks an
// entry the engine's own rules refuse (a link leading outside): that error
// stands as it is, in place of the library's text.
struct RarFailure {
    std::optional<Error> cause;
    bool refusal = false;
};
const RarFailure& rar_last_failure(const RarArchive& archive);

}  // namespace korvan::rar
