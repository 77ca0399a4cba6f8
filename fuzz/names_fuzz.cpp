// The decoders of names taken from archives: stored ZIP names (UTF-8 or a
// legacy charset), each legacy charset strictly, NFC of valid UTF-8, RAR 4
// Unicode names and RAR volume names.
#include <string_view>

#include "fuzz_support.hpp"
#include "lib/common/names.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"
#include "lib/rar/rar_headers.hpp"
#include "lib/rar/rar_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvan;
    const fuzz::Bytes bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)decode_filename(bytes);
    for (auto charset : {LegacyCharset::EucKr, LegacyCharset::Gbk, LegacyCharset::ShiftJis}) {
        if (auto decoded = decode_legacy(text, charset)) (void)to_nfc(*decoded);
    }
    (void)to_nfc(lossy_utf8(text));

    // A RAR 4 Unicode name: the ASCII part, a zero byte, the encoded UTF-16.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) (void)rar::decode_rar4_unicode(bytes.first(zero), bytes.subspan(zero + 1));
    std::wstring wide;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        wide.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | std::uint32_t(data[i + 3]) << 24));
    }
    (void)rar::wide_name_to_nfc(wide);
    if (zero == std::string_view::npos) {
        (void)rar::next_volume_name(std::string(text), true);
        (void)rar::next_volume_name(std::string(text), false);
    }
    return 0;
}
