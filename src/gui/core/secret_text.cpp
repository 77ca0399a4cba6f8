#include "gui/core/secret_text.hpp"

#include <string.h>  // explicit_bzero: a plain memset before release may be optimised away

#include <algorithm>
#include <cstring>

namespace korvan {

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) assign(other.view());
    return *this;
}

SecretText& SecretText::operator=(std::string_view text) {
    assign(text);
    return *this;
}

SecretText::~SecretText() { clear(); }

std::string_view SecretText::view() const { return {bytes_.data(), ::strnlen(bytes_.data(), kCapacity - 1)}; }

void SecretText::clear() { ::explicit_bzero(bytes_.data(), bytes_.size()); }

void SecretText::assign(std::string_view text) {
    // The text may lie in this buffer itself, hence memmove.
    const std::size_t length = std::min(text.size(), kCapacity - 1);
    std::memmove(bytes_.data(), text.data(), length);
    ::explicit_bzero(bytes_.data() + length, kCapacity - length);
}

void wipe_secret(std::string& text) {
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

void wipe_secret(std::optional<std::string>& text) {
    if (text) wipe_secret(*text);
    text.reset();
}

}  // namespace korvan
