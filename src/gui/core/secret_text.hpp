// Passwords as the compression form holds them.
//
// A SecretText is a fixed buffer that text fields edit in place, so typing
// never reallocates and leaves stray copies on the heap; the buffer is
// overwritten whenever the value is replaced or destroyed. `wipe_secret`
// overwrites a std::string copy (such as the one a job receives) the same way.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {

class SecretText {
public:
    // Bytes held, the terminating NUL included; longer text is cut here.
    static constexpr std::size_t kCapacity = 256;

    SecretText() = default;
    // Implicit, so a form field takes plain text as a std::string would.
    SecretText(std::string_view text) { assign(text); }
    SecretText(const SecretText& other) { assign(other.view()); }
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(std::string_view text);
    ~SecretText();

    std::string_view view() const;
    bool empty() const { return bytes_[0] == '\0'; }
    // The buffer a text field edits: `capacity()` bytes, NUL-terminated.
    char* data() { return bytes_.data(); }
    static constexpr std::size_t capacity() { return kCapacity; }
    void clear();

    friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
    friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

private:
    void assign(std::string_view text);
    std::array<char, kCapacity> bytes_{};
};

// Overwrites every byte the string owns (its capacity, small-string buffer
// included), then empties it.
void wipe_secret(std::string& text);
void wipe_secret(std::optional<std::string>& text);

}  // namespace korvan
