#include "hmac_sha256.hpp"

#include <algorithm>

#include "wipe.hpp"

namespace drelo {

namespace {

// FIPS 198-1, section 4: ipad and opad, repeated over the block.
constexpr unsigned char kInnerPadByte = 0x36;
constexpr unsigned char kOuterPadByte = 0x5c;

}  // namespace

HmacSha256::HmacSha256(std::span<const unsigned char> key) noexcept {
    // K0 (FIPS 198-1, steps 1-3): the key, or its digest when it is longer
    // than a block, padded with zeros to the block size.
    std::array<unsigned char, kSha256BlockSize> paddedKey{};
    if (key.size() > kSha256BlockSize) {
        Sha256Digest keyDigest = sha256(key);
        std::copy(keyDigest.begin(), keyDigest.end(), paddedKey.begin());
        secureWipe(keyDigest.data(), keyDigest.size());
    } else {
        std::copy(key.begin(), key.end(), paddedKey.begin());
    }

    std::array<unsigned char, kSha256BlockSize> innerPad;
    for (std::size_t i = 0; i < kSha256BlockSize; ++i) {
        innerPad[i] = static_cast<unsigned char>(paddedKey[i] ^ kInnerPadByte);
        outerPad_[i] = static_cast<unsigned char>(paddedKey[i] ^ kOuterPadByte);
    }
    inner_.update(innerPad);
    secureWipe(innerPad.data(), innerPad.size());
    secureWipe(paddedKey.data(), paddedKey.size());
}

HmacSha256::~HmacSha256() { secureWipe(outerPad_.data(), outerPad_.size()); }

void HmacSha256::update(std::span<const unsigned char> data) noexcept { inner_.update(data); }

Sha256Digest HmacSha256::finish() noexcept {
    Sha256Digest innerDigest = inner_.finish();
    Sha256 outer;
    outer.update(outerPad_);
    outer.update(innerDigest);
    secureWipe(innerDigest.data(), innerDigest.size());
    return outer.finish();
}

Sha256Digest hmacSha256(std::span<const unsigned char> key,
                        std::span<const unsigned char> data) noexcept {
    HmacSha256 mac(key);
    mac.update(data);
    return mac.finish();
}

}  // namespace drelo
