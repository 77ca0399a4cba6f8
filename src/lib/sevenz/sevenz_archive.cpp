#include "lib/sevenz/sevenz_archive.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "lib/sevenz/sevenz_header.hpp"

namespace korvan::sevenz {

namespace {

// UTF-16 as stored to NFC UTF-8; an unpaired surrogate becomes U+FFFD.
std::string nfc_utf8(const std::u16string& name) {
    const icu::UnicodeString text(name.data(), static_cast<int32_t>(name.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    if (U_FAILURE(status)) return text.toUTF8String(out);
    const icu::UnicodeString normalised = nfc->normalize(text, status);
    return U_FAILURE(status) ? text.toUTF8String(out) : normalised.toUTF8String(out);
}

EntryInfo to_entry(const FileRecord& record, std::size_t index) {
    EntryInfo entry;
    entry.name = nfc_utf8(record.name);
    if (record.has_stream) {
        entry.size = record.size;
        entry.crc32 = record.crc32;
    } else if (!record.is_dir) {
        entry.size = 0;
    }
    entry.method = "7z";
    entry.index = index;
    entry.is_dir = record.is_dir;
    return entry;
}

}  // namespace

Result<std::vector<EntryInfo>> list_7z(const std::filesystem::path& archive) {
    auto records = read_file_records(archive);
    if (!records) return fail(std::move(records.error()).wrap("7z 파일 열기 실패"));
    std::vector<EntryInfo> entries;
    entries.reserve(records->size());
    for (std::size_t i = 0; i < records->size(); ++i) entries.push_back(to_entry((*records)[i], i));
    return entries;
}

Result<void> extract_7z(const std::filesystem::path&, const std::filesystem::path&, Progress&) {
    return fail("7z 읽기는 아직 없습니다");
}

}  // namespace korvan::sevenz
