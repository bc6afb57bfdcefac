// SHA-256 (FIPS 180-4): the key tool's fingerprints and, through HMAC and
// HKDF, keyed digests.  No allocation, nothing thrown; the running state is
// wiped when the object dies, since the message may be secret.
#ifndef DRELO_COMMON_SHA256_HPP
#define DRELO_COMMON_SHA256_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drelo {

inline constexpr std::size_t kSha256DigestSize = 32;
inline constexpr std::size_t kSha256BlockSize = 64;

using Sha256Digest = std::array<unsigned char, kSha256DigestSize>;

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
    // count whole blocks through the kernel in use (sha256_kernels.hpp).
    void compress(const unsigned char *blocks, std::size_t count) noexcept;

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, kSha256BlockSize> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t messageBytes_ = 0;
};

Sha256Digest sha256(std::span<const unsigned char> data) noexcept;

}  // namespace drelo

#endif
