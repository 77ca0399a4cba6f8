#include "lib/rar/rar_archive.hpp"

#include <string_view>

#include "lib/common/safe_path.hpp"
#include "lib/rar/rar_names.hpp"
#include "lib/rar/unrar_api.hpp"

namespace korvan::rar {

namespace {

// Volume changes go on while the volume exists; a missing one is refused.
// No password is ever given.
int answer_request(CallbackRequest& request) {
    if (request.message == CallbackMessage::ChangeVolume && request.volume == VolumeRequest::Notify) return 1;
    return -1;
}

Error rar_error(std::string_view context, int code, RarStep step) {
    return Error(std::string(context) + ": " + rar_error_text(code, step));
}

// Opens `archive` in `mode` with the callback installed, or the open error.
Result<RarHandle> open_archive(const std::filesystem::path& archive, OpenMode mode) {
    // The path goes as it is: on Linux a name need not be UTF-8, and a replaced one would not open.
    RarOpenArchiveData data{archive, mode, kRarSuccess, {}};
    RarHandle handle = rar_open_archive(data);
    if (!handle) {
        Error error = rar_error("RAR 파일 열기 실패", data.open_result, RarStep::Open);
        if (data.open_cause.empty()) return fail(std::move(error));
        return fail(Error(data.open_cause).wrap(error.message()));
    }
    rar_set_callback(*handle, answer_request);
    return handle;
}

// The extraction error of the entry `name`: the engine's own refusal as it
// is, else the library's text with what is known of the cause beneath.
Error extract_error(const RarArchive& archive, int code, const std::string& name) {
    const RarFailure& failure = rar_last_failure(archive);
    if (failure.refusal && failure.cause) return *failure.cause;
    Error error = rar_error("RAR 해제 실패", code, RarStep::ProcessFile);
    if (!failure.cause) return error;
    return Error(*failure.cause).wrap(name).wrap(error.message());
}

std::string header_name(const RarHeaderData& header) {
    return wide_name_to_nfc(std::wstring_view(header.file_name_w.data(), header.file_name_w.size()));
}

std::uint64_t unpacked_size(const RarHeaderData& header) {
    return std::uint64_t(header.unp_size_high) << 32 | header.unp_size;
}

}  // namespace

Result<ArchiveListing> list_rar(const std::filesystem::path& archive) {
    auto handle = open_archive(archive, OpenMode::List);
    if (!handle) return fail(std::move(handle.error()));
    ArchiveListing listing{ArchiveFormat::Rar};
    RarHeaderData header;
    for (;;) {
        const int read = rar_read_header(**handle, header);
        if (read == kRarEndArchive) break;
        if (read != kRarSuccess) return fail(rar_error("RAR 엔트리 읽기 실패", read, RarStep::ReadHeader));
        const int skipped = rar_process_file(**handle, FileOperation::Skip, {});
        if (skipped != kRarSuccess) return fail(rar_error("RAR 엔트리 읽기 실패", skipped, RarStep::ProcessFile));
        EntryInfo entry;
        entry.size = unpacked_size(header);
        entry.method = EntryMethod::Rar;
        entry.is_dir = (header.flags & kHeaderDirectory) != 0;
        entry.index = static_cast<std::uint32_t>(listing.entries.size());
        listing.add(entry, header_name(header));
    }
    rar_close_archive(std::move(*handle));
    return listing;
}

Result<void> extract_rar(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         Progress& progress) {
    if (auto made = create_folders(dest); !made) return made;
    auto handle = open_archive(archive, OpenMode::Extract);
    if (!handle) return fail(std::move(handle.error()));
    RarHeaderData header;
    for (;;) {
        const int read = rar_read_header(**handle, header);
        if (read == kRarEndArchive) break;
        if (read != kRarSuccess) return fail(rar_error("RAR 헤더 읽기 실패", read, RarStep::ReadHeader));
        if (header.flags & kHeaderDirectory) {
            const int skipped = rar_process_file(**handle, FileOperation::Skip, {});
            if (skipped != kRarSuccess) return fail(rar_error("RAR 건너뛰기 실패", skipped, RarStep::ProcessFile));
        } else {
            const std::string name = header_name(header);
            if (auto named = check_entry_name(name, false); !named) return named;
            const int done = rar_process_file(**handle, FileOperation::Extract, dest);
            if (done != kRarSuccess) return fail(extract_error(**handle, done, name));
        }
        progress.fetch_add(1, std::memory_order_relaxed);
    }
    rar_close_archive(std::move(*handle));
    return {};
}

}  // namespace korvan::rar
