#include "lib/engine.hpp"
#include "lib/utf8.hpp"

namespace korvan {

std::string decode_filename(std::span<const std::uint8_t> bytes) {
    return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace korvan
