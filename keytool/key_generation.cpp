/*
 * Draws 24 random bytes at a time, cuts them into K1, K2 and the IV, and repeats until
 * keySetProblem has no objection. The caller's KeySet is the working storage, so it holds rejected
 * candidates between attempts and is wiped on both ways to failure.
 */
#include "key_generation.hpp"

#include <algorithm>
#include <array>

#include "wipe.hpp"

namespace drelokey {

namespace {

// Call it only for a key that is not sound, since anything but weak reads as semi-weak.
const char *strengthName(KeyStrength s) noexcept {
    return s == KeyStrength::weak ? "weak" : "semi-weak";
}

}  // namespace

std::string keySetProblem(const KeySet &keys) {
    const KeyStrength s1 = classifyKey(keys.key1);
    if (s1 != KeyStrength::sound) return std::string("K1 is a ") + strengthName(s1) + " DES key";
    const KeyStrength s2 = classifyKey(keys.key2);
    if (s2 != KeyStrength::sound) return std::string("K2 is a ") + strengthName(s2) + " DES key";
    if (sameKey(keys.key1, keys.key2)) return "K1 equals K2";
    return {};
}

bool drawKeySet(const RandomFill &random, KeySet &keys, std::string &error) {
    std::array<unsigned char, 3 * kDesKeySize> draw;
    drelo::WipeOnExit<decltype(draw)> wipeDraw(draw);
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
        if (!random(draw, error)) {
            drelo::secureWipe(&keys, sizeof keys);
            return false;
        }
        std::copy_n(draw.begin(), kDesKeySize, keys.key1.begin());
        std::copy_n(draw.begin() + kDesKeySize, kDesKeySize, keys.key2.begin());
        std::copy_n(draw.begin() + 2 * kDesKeySize, kDesKeySize, keys.iv.begin());
        // Parity is set before the judgement, so the keys are tested exactly as they will be
        // stored.
        setOddParity(keys.key1);
        setOddParity(keys.key2);
        if (keySetProblem(keys).empty()) return true;
    }
    drelo::secureWipe(&keys, sizeof keys);
    error = "the random source gave no usable key set in " + std::to_string(kMaxDraws) +
            " draws (weak keys or K1 equal to K2 every time)";
    return false;
}

}  // namespace drelokey
