// HMAC with SHA-256 (FIPS 198-1).  The key is taken whole in the
// constructor and only its padded forms are kept; both pads and the inner
// hash state are wiped when the object dies.
#ifndef DRELO_COMMON_HMAC_SHA256_HPP
#define DRELO_COMMON_HMAC_SHA256_HPP

#include <array>
#include <span>

#include "sha256.hpp"

namespace drelo {

class HmacSha256 {
public:
    // A key longer than a block (64 bytes) is replaced by its digest.
    explicit HmacSha256(std::span<const unsigned char> key) noexcept;
    ~HmacSha256();
    HmacSha256(const HmacSha256 &) = delete;
    HmacSha256 &operator=(const HmacSha256 &) = delete;

    void update(std::span<const unsigned char> data) noexcept;
    // Returns the tag of everything given to update(); the object is then
    // spent.
    Sha256Digest finish() noexcept;

private:
    Sha256 inner_;
    std::array<unsigned char, kSha256BlockSize> outerPad_;
};

Sha256Digest hmacSha256(std::span<const unsigned char> key,
                        std::span<const unsigned char> data) noexcept;

}  // namespace drelo

#endif
