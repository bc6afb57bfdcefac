// DES constants as printed in FIPS 46-3, and the compile-time derivation of
// the lookup tables that the key schedule and the block function run on.
//
// The standard's tables below are typed in exactly as the standard prints
// them (1-based bit numbers, bit 1 being the most significant bit of the
// 64-bit block or key), so each can be checked against the document line by
// line.  Everything the code looks up at run time is computed from them by
// constexpr functions in this header; nothing derived is typed by hand.
//
// Internal arrangement (the only contract is with this header's users):
//
//   Block words.  Word 0 = bytes 0..3, word 1 = bytes 4..7, byte 0 in the
//   least significant position (see dreloCipher.h).
//
//   Half words.  After the initial permutation network (des_round.hpp) and a
//   rotation left by 3, a 32-bit half L or R of the standard holds its bit
//   number p (1..32) at word bit (p + 2) mod 32.  With that rotation the six
//   expansion bits feeding S-box 1, 3, 5 and 7 sit at bits 2..7 of word
//   bytes 0, 1, 2 and 3, and those of S-box 2, 4, 6 and 8 four bits higher
//   (at the same places once the half is rotated right by 4).  A round
//   therefore needs eight byte-sized table indices, with no per-bit work.
//
//   Subkey pair.  Word 0 holds the subkey bits for S-boxes 1, 3, 5, 7 and
//   word 1 those for S-boxes 2, 4, 6, 8, at bits 2..7 of bytes 0..3, in the
//   same order as the expansion bits they are combined with (the first of
//   the six bits at bit 2).  All other bits are zero.  The stored schedule
//   keeps word 1 rotated left by 4 so that it lines up with the unrotated
//   half (desGenerateSubkeys, des_round.hpp).
//
//   Key halves.  C and D are 28-bit words with the standard's position p
//   (1..28) at bit p - 1.  The standard's left shift of a half is then a
//   28-bit rotation right.
#ifndef DRELO_CIPHER_DES_TABLES_HPP
#define DRELO_CIPHER_DES_TABLES_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "des_key_facts.hpp"

namespace drelo::des {

// ---------------------------------------------------------------------------
// FIPS 46-3 tables.

// clang-format off
// Initial permutation IP: output bit i is input bit kIp[i - 1].
inline constexpr std::array<unsigned char, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7};

// Expansion E: output bit i is bit kE[i - 1] of the 32-bit half.
inline constexpr std::array<unsigned char, 48> kE = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1};

// Permutation P: output bit i is bit kP[i - 1] of the S-box outputs.
inline constexpr std::array<unsigned char, 32> kP = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

// S-boxes S1..S8, indexed [box][row][column].
inline constexpr unsigned char kSbox[8][4][16] = {
    {{14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
     { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
     { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
     {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13}},
    {{15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
     { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
     { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
     {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9}},
    {{10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
     {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
     {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
     { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12}},
    {{ 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
     {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
     {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
     { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14}},
    {{ 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
     {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
     { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
     {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3}},
    {{12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
     {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
     { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
     { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13}},
    {{ 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
     {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
     { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
     { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12}},
    {{13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
     { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
     { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
     { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}}};

// Permuted choice 2: subkey bit i is bit kPc2[i - 1] of C || D.
inline constexpr std::array<unsigned char, 48> kPc2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

// Left shifts of C and D before each round: 1 when the round shifts by
// two positions, 0 when by one (the standard's 1,1,2,2,2,2,2,2,1,2,...).
inline constexpr std::array<unsigned char, 16> shifts2 = {
    0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0};
// clang-format on

// ---------------------------------------------------------------------------
// The internal arrangement, as functions the derivations and checks share.

// Word (0 or 1) and bit of standard block or key bit b (1..64) in word form.
constexpr unsigned blockWordOf(unsigned b) { return (b - 1) / 32; }
constexpr unsigned blockBitOf(unsigned b) {
    const unsigned inWord = (b - 1) % 32;
    return 8 * (inWord / 8) + 7 - inWord % 8;
}

// Bit of a half word that holds bit p (1..32) of the standard's half.
constexpr unsigned halfBitOf(unsigned p) { return (p + 2) % 32; }

// Where the m-th (0..5) expansion or subkey bit of S-box j (0..7) sits:
// which word of the subkey pair, and which bit of it.
constexpr unsigned groupWordOf(unsigned j) { return j % 2; }
constexpr unsigned groupBitOf(unsigned j, unsigned m) { return 8 * (j / 2) + 2 + m; }

// Number of the standard's subkey bits per S-box.
inline constexpr unsigned kGroupBits = 6;

// ---------------------------------------------------------------------------
// Round tables.

using SpTable = std::array<std::array<std::uint32_t, 64>, 8>;

// Table j merges S-box j + 1 with P: entry v, whose bit m is expansion bit
// m + 1 of that S-box's six, is the S-box output spread by P to the bits of
// a half word.  The eight tables use disjoint bits.
constexpr SpTable deriveSpTrans() {
    SpTable table{};
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned v = 0; v < 64; ++v) {
            const unsigned b1 = v & 1u;
            const unsigned b6 = (v >> 5) & 1u;
            const unsigned row = (b1 << 1) | b6;
            // Bits 2..5 of the standard's six, bit 2 most significant.
            const unsigned column = ((v >> 1) & 1u) << 3 | ((v >> 2) & 1u) << 2 |
                                    ((v >> 3) & 1u) << 1 | ((v >> 4) & 1u);
            const unsigned out = kSbox[j][row][column];
            std::uint32_t word = 0;
            for (unsigned n = 0; n < 4; ++n) {
                if (((out >> (3 - n)) & 1u) == 0) continue;
                const unsigned prePosition = 4 * j + 1 + n;  // bit of the S-box outputs
                for (unsigned q = 1; q <= 32; ++q) {
                    if (kP[q - 1] == prePosition) word |= std::uint32_t{1} << halfBitOf(q);
                }
            }
            table[j][v] = word;
        }
    }
    return table;
}

// ---------------------------------------------------------------------------
// Key schedule tables.

// One half's PC-2 inputs: the 24 of its 28 positions that PC-2 reads, in
// ascending order.  Six consecutive ones form a slice, looked up in one
// des_skb table; the other four positions never reach a subkey.
struct HalfUse {
    std::array<unsigned char, 24> positions;
};

constexpr HalfUse halfUse(unsigned half) {
    HalfUse use{};
    unsigned n = 0;
    for (unsigned p = 1; p <= 28; ++p) {
        for (unsigned i = 0; i < 48; ++i) {
            if (kPc2[i] == p + 28 * half) {
                use.positions[n++] = static_cast<unsigned char>(p);
                break;
            }
        }
    }
    return use;
}

// A run of consecutive half positions within a slice: the slice index
// gets (half >> shift) & mask.  A slice needs at most three runs.
struct SliceRun {
    unsigned shift;
    std::uint32_t mask;
};
struct SliceGather {
    std::array<SliceRun, 3> runs;
    unsigned count;
};
using SliceGathers = std::array<std::array<SliceGather, 4>, 2>;

constexpr SliceGathers deriveSliceGathers() {
    SliceGathers gathers{};
    for (unsigned half = 0; half < 2; ++half) {
        const HalfUse use = halfUse(half);
        for (unsigned s = 0; s < 4; ++s) {
            SliceGather &g = gathers[half][s];
            unsigned m = 0;
            while (m < kGroupBits) {
                const unsigned start = m;
                while (m + 1 < kGroupBits &&
                       use.positions[6 * s + m + 1] == use.positions[6 * s + m] + 1) {
                    ++m;
                }
                ++m;
                const unsigned firstBit = use.positions[6 * s + start] - 1u;
                std::uint32_t mask = 0;
                for (unsigned k = start; k < m; ++k) mask |= std::uint32_t{1} << k;
                g.runs[g.count++] = SliceRun{firstBit - start, mask};
            }
        }
    }
    return gathers;
}

using SkbTable = std::array<std::array<std::uint32_t, 64>, 8>;

// Tables 0..3 take the slices of C, 4..7 those of D.  An entry carries the
// subkey bits its slice gives through PC-2: the low 16 bits go to the low
// (C) or high (D) half of pair word 0, the high 16 bits to the same half of
// pair word 1.  C feeds S-boxes 1..4 (bytes 0, 1 of both words), D feeds
// S-boxes 5..8 (bytes 2, 3).
constexpr SkbTable deriveSkb() {
    SkbTable table{};
    for (unsigned half = 0; half < 2; ++half) {
        const HalfUse use = halfUse(half);
        for (unsigned s = 0; s < 4; ++s) {
            for (unsigned v = 0; v < 64; ++v) {
                std::uint32_t pair[2] = {0, 0};
                for (unsigned m = 0; m < kGroupBits; ++m) {
                    if (((v >> m) & 1u) == 0) continue;
                    const unsigned position = use.positions[6 * s + m] + 28 * half;
                    for (unsigned i = 0; i < 48; ++i) {
                        if (kPc2[i] != position) continue;
                        const unsigned j = i / kGroupBits;
                        pair[groupWordOf(j)] |= std::uint32_t{1} << groupBitOf(j, i % kGroupBits);
                    }
                }
                table[4 * half + s][v] = half == 0 ? ((pair[0] & 0xFFFFu) | (pair[1] << 16))
                                                   : ((pair[0] >> 16) | (pair[1] & 0xFFFF0000u));
            }
        }
    }
    return table;
}

// PC-1 by nibbles: entry [n][v] is the C and D bits that nibble n of the
// key words (n = 0..7 word 0, 8..15 word 1, each from the least
// significant nibble up) contributes when it has value v.
struct HalfPair {
    std::uint32_t c;
    std::uint32_t d;
};
using Pc1Table = std::array<std::array<HalfPair, 16>, 16>;

constexpr Pc1Table derivePc1() {
    Pc1Table table{};
    for (unsigned n = 0; n < 16; ++n) {
        for (unsigned v = 0; v < 16; ++v) {
            HalfPair pair{0, 0};
            for (unsigned i = 0; i < 56; ++i) {
                const unsigned b = kPc1[i];
                const unsigned bit = blockBitOf(b);
                if (blockWordOf(b) * 8 + bit / 4 != n || ((v >> (bit % 4)) & 1u) == 0) continue;
                if (i < 28) {
                    pair.c |= std::uint32_t{1} << i;
                } else {
                    pair.d |= std::uint32_t{1} << (i - 28);
                }
            }
            table[n][v] = pair;
        }
    }
    return table;
}

// Permuted choice 1, odd parity and the weak keys: common/des_key_facts.hpp.

}  // namespace drelo::des

#endif
