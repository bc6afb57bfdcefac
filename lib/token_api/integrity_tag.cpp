/*
 * Computes the keyed tag of an opened query string and compares two tags. The full path fetches
 * the key bytes for an identifier, derives a tag key from them and writes the tag's hex digits,
 * with both keys wiped on return. A failed key lookup does not cut that path short: its code is
 * returned after the digits are written.
 */
#include "integrity_tag.hpp"

#include <cstring>
#include <span>

#include "constant_time.hpp"
#include "dreloCrypt.h"
#include "hkdf_sha256.hpp"
#include "hmac_sha256.hpp"
#include "key_cache.hpp"
#include "key_cache_store.hpp"
#include "token.hpp"
#include "wipe.hpp"

namespace drelo::api {
namespace {

constexpr char kTagInfo[] = "dreloCrypt tag v1";  // followed by 0x00 and the identifier
constexpr std::size_t kTagBytes = kTagHexLen / 2;

}  // namespace

void deriveTagKey(const unsigned char *keyBytes, const char *keyId,
                  unsigned char *tagKey) noexcept {
    // Room for the 18 bytes of the label with its terminator, plus the identifier, so keyId may
    // have at most kKeyIdLen characters.
    unsigned char info[sizeof kTagInfo + kKeyIdLen];
    const std::size_t idLen = std::strlen(keyId);
    std::memcpy(info, kTagInfo, sizeof kTagInfo);  // the terminator is the 0x00
    std::memcpy(info + sizeof kTagInfo, keyId, idLen);
    (void)hkdfSha256({}, std::span<const unsigned char>(keyBytes, KeyCache::kKeyBytes),
                     std::span<const unsigned char>(info, sizeof kTagInfo + idLen),
                     std::span<unsigned char>(tagKey, kTagKeyLen));
}

void computeTag(const unsigned char *tagKey, int mode, const char *r, std::size_t len,
                char *hex) noexcept {
    static const char digits[] = "0123456789abcdef";
    // Mode 1 gives "1&", which binds the tag to the mode; mode must be a single digit.
    const unsigned char prefix[2] = {static_cast<unsigned char>('0' + mode), '&'};
    HmacSha256 mac(std::span<const unsigned char>(tagKey, kTagKeyLen));
    mac.update(std::span<const unsigned char>(prefix, 2));
    mac.update(std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(r), len));
    auto digest = mac.finish();
    // Only the first 16 of the digest's 32 bytes are written; a byte 0xa7 becomes "a7".
    for (std::size_t i = 0; i < kTagBytes; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    secureWipe(digest.data(), digest.size());
}

int tagUnderKeyDir(const char *keyDir, const char *keyId, int mode, const char *r, std::size_t len,
                   char *hex) noexcept {
    unsigned char keyBytes[KeyCache::kKeyBytes] = {};
    WipeOnExit<decltype(keyBytes)> wipeKeyBytes(keyBytes);
    const int rc = keyBytesFor(keyDir, keyId, keyBytes);
    // Whatever a failed lookup left in the buffer is cleared, so the derivation below starts from
    // zeros.
    if (rc != UER_OK) secureWipe(keyBytes, sizeof keyBytes);
    unsigned char tagKey[kTagKeyLen];
    WipeOnExit<decltype(tagKey)> wipeTagKey(tagKey);
    deriveTagKey(keyBytes, keyId, tagKey);
    computeTag(tagKey, mode, r, len, hex);
    return rc;
}

bool tagsEqual(const char *a, const char *b) noexcept {
    return equalConstantTime(reinterpret_cast<const unsigned char *>(a),
                             reinterpret_cast<const unsigned char *>(b), kTagHexLen);
}

}  // namespace drelo::api
