// HKDF with HMAC-SHA256 (RFC 5869): extract a pseudorandom key from input
// keying material, expand it into as many output bytes as asked for (up to
// 255 digests).  Every intermediate is wiped before it goes out of scope.
#ifndef DRELO_COMMON_HKDF_SHA256_HPP
#define DRELO_COMMON_HKDF_SHA256_HPP

#include <cstddef>
#include <span>

#include "sha256.hpp"

namespace drelo {

inline constexpr std::size_t kHkdfSha256MaxOutput = 255 * kSha256DigestSize;

// PRK = HMAC(salt, ikm); an empty salt stands for a digest's length of
// zero bytes.
Sha256Digest hkdfExtract(std::span<const unsigned char> salt,
                         std::span<const unsigned char> ikm) noexcept;

// Fills out with the output keying material of prk and info.  Returns false,
// leaving out untouched, when out is longer than kHkdfSha256MaxOutput.  out
// must not overlap prk or info.
bool hkdfExpand(std::span<const unsigned char> prk, std::span<const unsigned char> info,
                std::span<unsigned char> out) noexcept;

// Extract then expand; false, out untouched, as hkdfExpand.
bool hkdfSha256(std::span<const unsigned char> salt, std::span<const unsigned char> ikm,
                std::span<const unsigned char> info, std::span<unsigned char> out) noexcept;

}  // namespace drelo

#endif
