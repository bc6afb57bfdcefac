// DES key hygiene: odd parity, and the weak and semi-weak keys that a
// generated key must never be.  Every comparison here ignores the parity
// bits (the low bit of each byte), as the cipher does: a key that differs
// from a weak key only in its parity bits is that weak key.
#ifndef DRELOKEY_DES_KEYS_HPP
#define DRELOKEY_DES_KEYS_HPP

#include <array>
#include <cstddef>
#include <span>

namespace drelokey {

using DesKey = std::array<unsigned char, 8>;

// The 4 weak keys (encryption equals decryption) and the 12 semi-weak keys
// (6 pairs; encryption under one equals decryption under its partner), with
// odd parity, as listed for DES in NIST SP 800-67.
extern const std::array<DesKey, 4> kWeakKeys;
extern const std::array<DesKey, 12> kSemiWeakKeys;

enum class KeyStrength { sound, weak, semiWeak };

// Sets the low bit of every byte so that each byte has an odd number of ones.
void setOddParity(std::span<unsigned char, 8> key) noexcept;
bool hasOddParity(std::span<const unsigned char, 8> key) noexcept;

// Whether key is one of the listed keys, parity bits aside.
KeyStrength classifyKey(std::span<const unsigned char, 8> key) noexcept;

// Whether two keys select the same DES permutation (equal but for parity).
bool sameKey(std::span<const unsigned char, 8> a, std::span<const unsigned char, 8> b) noexcept;

}  // namespace drelokey

#endif
