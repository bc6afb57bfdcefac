/*
 * Derives output keys in two steps: one HMAC condenses salt and input material into a pseudorandom
 * key, which then keys a chain of HMACs whose tags are joined into the output. Each tag feeds the
 * next, so the blocks must be produced in order.
 */
#include "hkdf_sha256.hpp"

#include <algorithm>

#include "hmac_sha256.hpp"
#include "wipe.hpp"

namespace drelo {

Sha256Digest hkdfExtract(std::span<const unsigned char> salt,
                         std::span<const unsigned char> ikm) noexcept {
    static constexpr Sha256Digest kZeroSalt{};
    return hmacSha256(salt.empty() ? std::span<const unsigned char>(kZeroSalt) : salt, ikm);
}

bool hkdfExpand(std::span<const unsigned char> prk, std::span<const unsigned char> info,
                std::span<unsigned char> out) noexcept {
    if (out.size() > kHkdfSha256MaxOutput) return false;
    // T(i) = HMAC(PRK, T(i-1) | info | i), T(0) empty; the output is
    // T(1) | T(2) | ... cut to its length.
    Sha256Digest block{};
    std::size_t written = 0;
    // The size check above keeps the counter at 255 or less, so it fits its single byte. A 70-byte
    // output takes three rounds that copy 32, 32 and 6 bytes; an empty one takes none and still
    // succeeds.
    for (unsigned counter = 1; written < out.size(); ++counter) {
        HmacSha256 mac(prk);
        if (counter > 1) mac.update(block);
        mac.update(info);
        const unsigned char counterByte = static_cast<unsigned char>(counter);
        mac.update({&counterByte, 1});
        block = mac.finish();
        const std::size_t take = std::min(block.size(), out.size() - written);
        std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(written));
        written += take;
    }
    secureWipe(block.data(), block.size());
    return true;
}

bool hkdfSha256(std::span<const unsigned char> salt, std::span<const unsigned char> ikm,
                std::span<const unsigned char> info, std::span<unsigned char> out) noexcept {
    // Tested before extraction too, so an oversized request derives no key at all.
    if (out.size() > kHkdfSha256MaxOutput) return false;
    Sha256Digest prk = hkdfExtract(salt, ikm);
    const bool expanded = hkdfExpand(prk, info, out);
    secureWipe(prk.data(), prk.size());
    return expanded;
}

}  // namespace drelo
