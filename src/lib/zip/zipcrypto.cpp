/*
 * Implements the traditional ZipCrypto stream cipher behind EntryCipher. The constructor feeds the
 * password through three running keys. make_header then draws 11 random bytes, appends the check
 * byte and encrypts all 12, which advances the keys to the state the entry data must continue
 * from. make_zipcrypto runs these steps in that order, so the header always comes before data
 * encrypted with the same keys.
 */
#include "lib/zip/zipcrypto.hpp"

#include <openssl/rand.h>

#include <array>

namespace korvan::zip {
namespace {

// Builds the standard reflected CRC-32 table at compile time; crc_step uses it to fold one byte at
// a time into k0 and k2.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();

class ZipCrypto final : public EntryCipher {
public:
    ZipCrypto(std::string_view password, std::uint8_t check_byte) : check_byte_(check_byte) {
        for (const char c : password) update(static_cast<std::uint8_t>(c));
    }

    std::vector<std::uint8_t> header() override { return header_; }
    void encrypt(std::span<std::uint8_t> data) override {
        for (auto& b : data) b = encrypt_byte(b);
    }
    std::vector<std::uint8_t> trailer() override { return {}; }

    Result<void> make_header() {
        header_.resize(12);
        if (RAND_bytes(header_.data(), 11) != 1) return fail("암호화 난수 생성 실패");
        header_[11] = check_byte_;
        encrypt(header_);
        return {};
    }

private:
    static std::uint32_t crc_step(std::uint32_t crc, std::uint8_t b) { return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8); }
    void update(std::uint8_t plain) {
        k0_ = crc_step(k0_, plain);
        k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
        k2_ = crc_step(k2_, static_cast<std::uint8_t>(k1_ >> 24));
    }
    // The keystream byte is taken from k2 before the keys absorb the plaintext byte, so a reader
    // must decrypt first and then update with the recovered byte.
    std::uint8_t encrypt_byte(std::uint8_t plain) {
        const std::uint32_t t = (k2_ | 2) & 0xFFFF;
        const auto key = static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
        update(plain);
        return plain ^ key;
    }

    // These are the fixed starting keys every cipher begins from before the password is fed in.
    std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
    std::uint8_t check_byte_;
    std::vector<std::uint8_t> header_;
};

}  // namespace

Result<std::unique_ptr<EntryCipher>> make_zipcrypto(std::string_view password, std::uint8_t check_byte) {
    auto cipher = std::make_unique<ZipCrypto>(password, check_byte);
    if (auto r = cipher->make_header(); !r) return fail(std::move(r.error()));
    return cipher;
}

}  // namespace korvan::zip
