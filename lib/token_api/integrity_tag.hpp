// The integrity tag, version 1: the first 16 bytes of
// HMAC-SHA256(K, <mode digit> "&" R) as 32 lowercase hex digits, where R is
// the opened query string up to its "&MAC=" and
//   K = HKDF-SHA256(IKM = K1 | K2 | IV of the key record, salt = empty,
//                   info = "dreloCrypt tag v1" 0x00 <key identifier>, L = 32).
#ifndef DRELO_TOKEN_API_INTEGRITY_TAG_HPP
#define DRELO_TOKEN_API_INTEGRITY_TAG_HPP

#include <cstddef>

#include "enclosed_query.hpp"

namespace drelo::api {

inline constexpr std::size_t kTagKeyLen = 32;

// K of the 24 key bytes (K1, K2, IV) for the key identifier keyId.
void deriveTagKey(const unsigned char *keyBytes, const char *keyId, unsigned char *tagKey) noexcept;

// The tag of the len bytes of r for a token of crypto mode mode, written
// as kTagHexLen characters to hex (no terminator).
void computeTag(const unsigned char *tagKey, int mode, const char *r, std::size_t len,
                char *hex) noexcept;

// The tag under the key of keyId in keyDir: UER_OK, or the key's result
// code (hex is then written with the tag of a key of zeros, so that a call
// costs the same work either way).
int tagUnderKeyDir(const char *keyDir, const char *keyId, int mode, const char *r, std::size_t len,
                   char *hex) noexcept;

// Whether two tags agree, compared without early exit.
bool tagsEqual(const char *a, const char *b) noexcept;

}  // namespace drelo::api

#endif
