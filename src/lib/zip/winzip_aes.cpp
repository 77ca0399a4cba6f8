/*
 * Implements an EntryCipher for WinZip AES-256 entries. init derives the keys from the password
 * and a fresh random salt, and sets up an AES-256 ECB context and an HMAC-SHA1 context. encrypt
 * XORs the data with a key stream that refill makes by encrypting counter blocks, then feeds the
 * resulting ciphertext to the HMAC. make_winzip_aes256 runs init first, after which header can be
 * taken; trailer comes after the last encrypt.
 */
#include "lib/zip/winzip_aes.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace korvan::zip {
namespace {

constexpr int kIterations = 1000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kBlocksPerBatch = 256;
constexpr std::size_t kMacSize = 10;

class WinZipAes final : public EntryCipher {
public:
    ~WinZipAes() override {
        EVP_CIPHER_CTX_free(cipher_);
        EVP_MAC_CTX_free(mac_);
    }

    Result<void> init(std::string_view password) {
        std::array<std::uint8_t, kSaltSize> salt{};
        if (RAND_bytes(salt.data(), salt.size()) != 1) return fail("암호화 난수 생성 실패");
        // 66 bytes: bytes 0–31 are the AES key, 32–63 the HMAC key, and the last 2 the password
        // verifier.
        std::array<std::uint8_t, 2 * kKeySize + 2> keys{};
        if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                   static_cast<int>(salt.size()), kIterations, static_cast<int>(keys.size()),
                                   keys.data()) != 1) {
            return fail("AES 키 생성 실패");
        }
        header_.assign(salt.begin(), salt.end());
        // The header is the 16-byte salt followed by the 2-byte verifier, 18 bytes in all.
        header_.insert(header_.end(), keys.end() - 2, keys.end());

        cipher_ = EVP_CIPHER_CTX_new();
        // ECB without padding only encrypts the counter blocks, which builds counter mode by hand.
        if (cipher_ == nullptr || EVP_EncryptInit_ex(cipher_, EVP_aes_256_ecb(), nullptr, keys.data(), nullptr) != 1) {
            return fail("AES 초기화 실패");
        }
        EVP_CIPHER_CTX_set_padding(cipher_, 0);

        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (hmac == nullptr) return fail("HMAC 초기화 실패");
        mac_ = EVP_MAC_CTX_new(hmac);
        EVP_MAC_free(hmac);
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (mac_ == nullptr || EVP_MAC_init(mac_, keys.data() + kKeySize, kKeySize, params) != 1) {
            return fail("HMAC 초기화 실패");
        }
        return {};
    }

    std::vector<std::uint8_t> header() override { return header_; }

    void encrypt(std::span<std::uint8_t> data) override {
        // The HMAC must cover the ciphertext of the whole call, so the full span is kept before
        // the loop narrows `data`.
        const auto all = data;
        while (!data.empty()) {
            if (stream_pos_ == stream_.size()) refill();
            const std::size_t n = std::min(data.size(), stream_.size() - stream_pos_);
            for (std::size_t i = 0; i < n; ++i) data[i] ^= stream_[stream_pos_ + i];
            stream_pos_ += n;
            data = data.subspan(n);
        }
        EVP_MAC_update(mac_, all.data(), all.size());
    }

    std::vector<std::uint8_t> trailer() override {
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> code{};
        std::size_t length = 0;
        EVP_MAC_final(mac_, code.data(), &length, code.size());
        // Only the first 10 of the 20 SHA-1 bytes are written after the data.
        return {code.begin(), code.begin() + kMacSize};
    }

private:
    // The next batch of key stream: AES of the little-endian block counter, from 1.
    void refill() {
        std::array<std::uint8_t, kBlock * kBlocksPerBatch> counters{};
        for (std::size_t b = 0; b < kBlocksPerBatch; ++b) {
            ++counter_;
            // Only the low 8 bytes of each 16-byte block are set and the rest stay zero; for
            // example, counter 258 gives 02 01 00 ….
            for (std::size_t k = 0; k < 8; ++k) counters[b * kBlock + k] = static_cast<std::uint8_t>(counter_ >> (8 * k));
        }
        int length = 0;
        // 256 blocks make 4096 bytes of key stream per refill.
        EVP_EncryptUpdate(cipher_, stream_.data(), &length, counters.data(), static_cast<int>(counters.size()));
        stream_pos_ = 0;
    }

    EVP_CIPHER_CTX* cipher_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    std::vector<std::uint8_t> header_;
    std::array<std::uint8_t, kBlock * kBlocksPerBatch> stream_{};
    // Starting at the end forces a refill on the first encrypt, so the first counter used is 1.
    std::size_t stream_pos_ = kBlock * kBlocksPerBatch;
    std::uint64_t counter_ = 0;
};

}  // namespace

Result<std::unique_ptr<EntryCipher>> make_winzip_aes256(std::string_view password) {
    auto cipher = std::make_unique<WinZipAes>();
    if (auto r = cipher->init(password); !r) return fail(std::move(r.error()));
    return cipher;
}

}  // namespace korvan::zip
