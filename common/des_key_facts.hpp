// Facts about DES keys from FIPS 46-3 and SP 800-67 that more than one part
// of the project relies on: permuted choice 1 (the cipher's key schedule
// runs on it), odd parity, and the weak, semi-weak and possibly weak keys
// (the cipher's desCheckKey refuses them, drelokey never generates one).
// Header only, everything constexpr; the standard's tables are typed in as
// printed (1-based bit numbers, bit 1 the most significant of the key).
#ifndef DRELO_COMMON_DES_KEY_FACTS_HPP
#define DRELO_COMMON_DES_KEY_FACTS_HPP

#include <array>
#include <cstddef>
#include <cstdint>

namespace drelo::des {

// clang-format off
// Permuted choice 1: C is key bits kPc1[0..27], D is key bits kPc1[28..55].
inline constexpr std::array<unsigned char, 56> kPc1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};
// clang-format on

// Each byte value with its least significant bit set so that the byte has
// an odd number of one bits.
constexpr std::array<unsigned char, 256> deriveOddParity() {
    std::array<unsigned char, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned ones = 0;
        for (unsigned k = 1; k < 8; ++k) ones += (v >> k) & 1u;
        table[v] = static_cast<unsigned char>((v & 0xFEu) | ((ones % 2 == 0) ? 1u : 0u));
    }
    return table;
}

// clang-format off
// The first four bytes of the 64 weak, semi-weak and possibly weak keys in
// the order they are tested: 4 weak, 12 semi-weak, 48 possibly weak.
inline constexpr unsigned char kWeakKeyPrefixes[64][4] = {
    {0x01, 0x01, 0x01, 0x01}, {0x1F, 0x1F, 0x1F, 0x1F}, {0xE0, 0xE0, 0xE0, 0xE0}, {0xFE, 0xFE, 0xFE, 0xFE},
    {0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01}, {0x1F, 0xE0, 0x1F, 0xE0}, {0xE0, 0x1F, 0xE0, 0x1F},
    {0x01, 0xE0, 0x01, 0xE0}, {0xE0, 0x01, 0xE0, 0x01}, {0x1F, 0xFE, 0x1F, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F},
    {0x01, 0x1F, 0x01, 0x1F}, {0x1F, 0x01, 0x1F, 0x01}, {0xE0, 0xFE, 0xE0, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0},
    {0x1F, 0x1F, 0x01, 0x01}, {0x01, 0x1F, 0x1F, 0x01}, {0x1F, 0x01, 0x01, 0x1F}, {0x01, 0x01, 0x1F, 0x1F},
    {0xE0, 0xE0, 0x01, 0x01}, {0xFE, 0xFE, 0x01, 0x01}, {0xFE, 0xE0, 0x1F, 0x01}, {0xE0, 0xFE, 0x1F, 0x01},
    {0xFE, 0xE0, 0x01, 0x1F}, {0xE0, 0xFE, 0x01, 0x1F}, {0xE0, 0xE0, 0x1F, 0x1F}, {0xFE, 0xFE, 0x1F, 0x1F},
    {0xFE, 0x1F, 0xE0, 0x01}, {0xE0, 0x1F, 0xFE, 0x01}, {0xFE, 0x01, 0xE0, 0x1F}, {0xE0, 0x01, 0xFE, 0x1F},
    {0x01, 0xE0, 0xE0, 0x01}, {0x1F, 0xFE, 0xE0, 0x01}, {0x1F, 0xE0, 0xFE, 0x01}, {0x01, 0xFE, 0xFE, 0x01},
    {0x1F, 0xE0, 0xE0, 0x1F}, {0x01, 0xFE, 0xE0, 0x1F}, {0x01, 0xE0, 0xFE, 0x1F}, {0x1F, 0xFE, 0xFE, 0x1F},
    {0xE0, 0x01, 0x01, 0xE0}, {0xFE, 0x1F, 0x01, 0xE0}, {0xFE, 0x01, 0x1F, 0xE0}, {0xE0, 0x1F, 0x1F, 0xE0},
    {0xFE, 0x01, 0x01, 0xFE}, {0xE0, 0x1F, 0x01, 0xFE}, {0xE0, 0x01, 0x1F, 0xFE}, {0xFE, 0x1F, 0x1F, 0xFE},
    {0x1F, 0xFE, 0x01, 0xE0}, {0x01, 0xFE, 0x1F, 0xE0}, {0x1F, 0xE0, 0x01, 0xFE}, {0x01, 0xE0, 0x1F, 0xFE},
    {0x01, 0x01, 0xE0, 0xE0}, {0x1F, 0x1F, 0xE0, 0xE0}, {0x1F, 0x01, 0xFE, 0xE0}, {0x01, 0x1F, 0xFE, 0xE0},
    {0x1F, 0x01, 0xE0, 0xFE}, {0x01, 0x1F, 0xE0, 0xFE}, {0x01, 0x01, 0xFE, 0xFE}, {0x1F, 0x1F, 0xFE, 0xFE},
    {0xFE, 0xFE, 0xE0, 0xE0}, {0xE0, 0xFE, 0xFE, 0xE0}, {0xFE, 0xE0, 0xE0, 0xFE}, {0xE0, 0xE0, 0xFE, 0xFE}};
// clang-format on

using WeakKeyTable = std::array<std::array<unsigned char, 8>, 64>;

// The eight 28-bit patterns whose key schedules repeat with a short period:
// constant, alternating (two phases) and two-and-two (four phases).  Bit
// p - 1 holds position p.
constexpr std::uint32_t halfPattern(unsigned k) {
    constexpr unsigned kNibbles[8] = {0x0, 0xF, 0x5, 0xA, 0x3, 0x6, 0xC, 0x9};
    std::uint32_t half = 0;
    for (unsigned i = 0; i < 7; ++i) half |= std::uint32_t{kNibbles[k]} << (4 * i);
    return half;
}

// The key with odd parity whose halves after PC-1 are c and d.
constexpr std::array<unsigned char, 8> keyFromHalves(std::uint32_t c, std::uint32_t d) {
    std::array<unsigned char, 8> key{};
    for (unsigned i = 0; i < 56; ++i) {
        const std::uint32_t bit = i < 28 ? (c >> i) & 1u : (d >> (i - 28)) & 1u;
        const unsigned b = kPc1[i];
        key[(b - 1) / 8] =
            static_cast<unsigned char>(key[(b - 1) / 8] | (bit << (7 - (b - 1) % 8)));
    }
    const std::array<unsigned char, 256> parity = deriveOddParity();
    for (unsigned char &byte : key) byte = parity[byte];
    return key;
}

// Builds the 64 full keys from every pair of half patterns and puts each in
// the place its first four bytes take in kWeakKeyPrefixes.  A prefix that
// matches no pattern pair, or a pair no prefix names, leaves the table
// invalid (all-zero row), which the static check after the definition
// catches.
constexpr WeakKeyTable deriveWeakKeys() {
    WeakKeyTable table{};
    for (unsigned ci = 0; ci < 8; ++ci) {
        for (unsigned di = 0; di < 8; ++di) {
            const std::array<unsigned char, 8> key =
                keyFromHalves(halfPattern(ci), halfPattern(di));
            for (unsigned e = 0; e < 64; ++e) {
                if (key[0] == kWeakKeyPrefixes[e][0] && key[1] == kWeakKeyPrefixes[e][1] &&
                    key[2] == kWeakKeyPrefixes[e][2] && key[3] == kWeakKeyPrefixes[e][3]) {
                    table[e] = key;
                }
            }
        }
    }
    return table;
}

constexpr bool weakKeysComplete(const WeakKeyTable &table) {
    for (unsigned e = 0; e < 64; ++e) {
        if (table[e][0] == 0) return false;
        for (unsigned k = 0; k < 4; ++k) {
            if (table[e][k] != kWeakKeyPrefixes[e][k]) return false;
        }
    }
    return true;
}

// The 64 keys with odd parity, in the order of kWeakKeyPrefixes.
inline constexpr WeakKeyTable kWeakKeyTable = deriveWeakKeys();
static_assert(weakKeysComplete(kWeakKeyTable),
              "every weak-key prefix must name exactly one pair of repeating half patterns");

// Where each kind starts and how many there are in kWeakKeyTable: the 4
// weak keys (encryption equals decryption), the 12 semi-weak keys (6 pairs,
// each followed by its partner: encryption under one equals decryption
// under the other), the 48 possibly weak keys.
inline constexpr std::size_t kWeakKeyCount = 4;
inline constexpr std::size_t kSemiWeakKeyCount = 12;

}  // namespace drelo::des

#endif
