// SHA-256 (FIPS 180-4), used only for the non-secret fingerprint of a key
// record; the tool links no cryptographic library.
#ifndef DRELOKEY_SHA256_HPP
#define DRELOKEY_SHA256_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drelokey {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256() noexcept;
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(std::span<const unsigned char> data) noexcept;
    // Pads the message, returns its digest; the object is then spent.
    Sha256Digest finish() noexcept;

private:
    void compress(const unsigned char *block) noexcept;

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t messageBytes_ = 0;
};

Sha256Digest sha256(std::span<const unsigned char> data) noexcept;

}  // namespace drelokey

#endif
