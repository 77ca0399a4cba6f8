// Encryption of one entry's compressed data as the ZIP writer produces it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvan::zip {

class EntryCipher {
public:
    virtual ~EntryCipher() = default;
    // Bytes written before the encrypted data (ZipCrypto header, AES salt and verifier).
    virtual std::vector<std::uint8_t> header() = 0;
    // Encrypts the next piece of data in place.
    virtual void encrypt(std::span<std::uint8_t> data) = 0;
    // Bytes written after the data (the AES authentication code); empty for ZipCrypto.
    virtual std::vector<std::uint8_t> trailer() = 0;
};

}  // namespace korvan::zip
