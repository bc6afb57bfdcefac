// The DES block core shared by the single-DES block function (desblk) and
// the triple-DES CBC pass (des3): the initial and final permutation
// networks, the round function and sixteen rounds, all inline so that the
// CBC pass can run three DES operations between one initial and one final
// permutation.  The bit arrangement is described in des_tables.hpp; the
// static checks below prove that the networks and the round's byte slots
// agree with the standard's IP and E tables.
#ifndef DRELO_CIPHER_DES_ROUND_HPP
#define DRELO_CIPHER_DES_ROUND_HPP

#include <bit>
#include <cstdint>
#include <cstring>

#include "des_tables.hpp"
#include "des_words.hpp"
#include "dreloCipher.h"

namespace drelo::des {

// The rounds are kept inline in the CBC pass: clang would call them,
// passing the halves through memory.
#if defined(__GNUC__)
#  define DRELO_DES_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#  define DRELO_DES_ALWAYS_INLINE inline
#endif

// The round tables, defined in desblk.cpp.
extern const SpTable des_SPtrans;

// Exchanges the bits of a selected by (mask << shift) with the bits of b
// selected by mask.
constexpr void exchangeBits(std::uint32_t &a, std::uint32_t &b, unsigned shift,
                            std::uint32_t mask) noexcept {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// The two halves of a block between the permutations: first holds bits
// 1..32 of the standard's permuted block (L), second bits 33..64 (R), each
// in the half-word arrangement.
struct Halves {
    std::uint32_t first;
    std::uint32_t second;
};

// IP on the word form.  The exchanges leave L in w1 and R in w0, each with
// bit p at word bit p - 1; the rotation by 3 gives the half-word
// arrangement.
constexpr Halves initialPermutation(std::uint32_t w0, std::uint32_t w1) noexcept {
    exchangeBits(w1, w0, 4, 0x0F0F0F0Fu);
    exchangeBits(w0, w1, 16, 0x0000FFFFu);
    exchangeBits(w1, w0, 2, 0x33333333u);
    exchangeBits(w0, w1, 8, 0x00FF00FFu);
    exchangeBits(w1, w0, 1, 0x55555555u);
    return Halves{std::rotl(w1, 3), std::rotl(w0, 3)};
}

// The inverse of initialPermutation: each exchange undoes itself, so the
// same exchanges run in the opposite order.  Writes the block words.
constexpr void finalPermutation(std::uint32_t first, std::uint32_t second, std::uint32_t &w0,
                                std::uint32_t &w1) noexcept {
    std::uint32_t a = std::rotr(second, 3);
    std::uint32_t b = std::rotr(first, 3);
    exchangeBits(b, a, 1, 0x55555555u);
    exchangeBits(a, b, 8, 0x00FF00FFu);
    exchangeBits(b, a, 2, 0x33333333u);
    exchangeBits(a, b, 16, 0x0000FFFFu);
    exchangeBits(b, a, 4, 0x0F0F0F0Fu);
    w0 = a;
    w1 = b;
}

// One S-box-and-P lookup.  The index sits at bits 2..7 of the slot byte,
// so the masked byte is already the entry's byte offset in the table: no
// shift is needed.
inline std::uint32_t spLookup(unsigned table, std::uint32_t slot) noexcept {
    const unsigned char *base = reinterpret_cast<const unsigned char *>(des_SPtrans[table].data());
    std::uint32_t entry;
    std::memcpy(&entry, base + (slot & 0xFCu), sizeof entry);  // one aligned load
    return entry;
}

// Stops the compiler from folding the round's eight lookups into one chain
// of dependent exclusive-ors.  Enciphering in CBC mode waits on each round
// in turn, and four partial sums combined as a tree finish sooner.
inline void keepPartialSums(std::uint32_t &a, std::uint32_t &b) noexcept {
#if defined(__GNUC__)
    asm("" : "+r"(a), "+r"(b));
#else
    static_cast<void>(a), static_cast<void>(b);
#endif
}

inline void keepPartialSums(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c,
                            std::uint32_t &d) noexcept {
    keepPartialSums(a, b);
    keepPartialSums(c, d);
}

// The round function f(half, subkey) with the subkey pair k.  Word 0 of
// the pair lines up with the half as it is; word 1 is kept rotated left by
// 4 (see desGenerateSubkeys), so its slots are read from the half at byte
// boundaries plus 4, and only the last one, which wraps around the word,
// needs a rotation.
inline std::uint32_t roundFunction(std::uint32_t half, const std::uint32_t k[2]) noexcept {
    const std::uint32_t u = half ^ k[0];
    const std::uint32_t t = half ^ k[1];
    std::uint32_t a = spLookup(0, u) ^ spLookup(2, u >> 8);
    std::uint32_t b = spLookup(4, u >> 16) ^ spLookup(6, u >> 24);
    std::uint32_t c = spLookup(1, t >> 4) ^ spLookup(3, t >> 12);
    std::uint32_t d = spLookup(5, t >> 20) ^ spLookup(7, std::rotl(t, 4));
    keepPartialSums(a, b, c, d);
    std::uint32_t ab = a ^ b;
    std::uint32_t cd = c ^ d;
    keepPartialSums(ab, cd);
    return ab ^ cd;
}

// The round function's two partial sums for the keyed half (u, t) =
// (half ^ k[0], half ^ k[1]); f is their exclusive-or.  Kept apart so that
// the caller can fold them into the next round's keyed half as a tree.
struct PartialSums {
    std::uint32_t ab;
    std::uint32_t cd;
};

inline PartialSums keyedPartialSums(std::uint32_t u, std::uint32_t t) noexcept {
    std::uint32_t a = spLookup(0, u) ^ spLookup(2, u >> 8);
    std::uint32_t b = spLookup(4, u >> 16) ^ spLookup(6, u >> 24);
    std::uint32_t c = spLookup(1, t >> 4) ^ spLookup(3, t >> 12);
    std::uint32_t d = spLookup(5, t >> 20) ^ spLookup(7, std::rotl(t, 4));
    keepPartialSums(a, b, c, d);
    PartialSums p{a ^ b, c ^ d};
    keepPartialSums(p.ab, p.cd);
    return p;
}

// Sixteen rounds on (x, y) = (L, R): x takes round 1, y round 2, and so
// on; afterwards y holds R16 and x L16.  Enciphering uses the pairs in
// round order, deciphering in reverse.
//
// One block alone (CBC enciphering) waits on each round in turn, so the
// chain from one round's lookups to the next round's indices is kept
// short: the half a round updates is combined with the next round's
// subkey while the lookups run, and the next keyed half is then that
// value ^ ab ^ cd, two exclusive-ors after the last lookup instead of four.
template <bool Encipher>
DRELO_DES_ALWAYS_INLINE void sixteenRounds(std::uint32_t &x, std::uint32_t &y,
                                           const DesSubkeys &ks) noexcept {
    const auto key = [&ks](int round) { return ks.subkeys[Encipher ? round : 15 - round]; };
    std::uint32_t u = y ^ key(0)[0];
    std::uint32_t t = y ^ key(0)[1];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // This round updates `to` (x on even rounds, y on odd ones), which
        // enters the next round.
        std::uint32_t &to = (i % 2 == 0) ? x : y;
        const PartialSums p = keyedPartialSums(u, t);
        if (i < 15) {
            const std::uint32_t *next = key(i + 1);
            std::uint32_t nextU = to ^ next[0];
            std::uint32_t nextT = to ^ next[1];
            nextU ^= p.ab;
            nextT ^= p.ab;
            keepPartialSums(nextU, nextT);
            u = nextU ^ p.cd;
            t = nextT ^ p.cd;
        }
        to ^= p.ab ^ p.cd;
    }
}

// Sixteen rounds on two independent blocks at once, (x0, y0) and (x1, y1).
// The rounds of one block wait on each other's table lookups; interleaving
// a second block fills those waits.
template <bool Encipher>
DRELO_DES_ALWAYS_INLINE void sixteenRoundsTwice(std::uint32_t &x0, std::uint32_t &y0,
                                                std::uint32_t &x1, std::uint32_t &y1,
                                                const DesSubkeys &ks) noexcept {
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        const int k1 = Encipher ? i : 15 - i;
        const int k2 = Encipher ? i + 1 : 14 - i;
        x0 ^= roundFunction(y0, ks.subkeys[k1]);
        x1 ^= roundFunction(y1, ks.subkeys[k1]);
        y0 ^= roundFunction(x0, ks.subkeys[k2]);
        y1 ^= roundFunction(x1, ks.subkeys[k2]);
    }
}

// Sixteen rounds on four independent blocks, block b being (x[b], y[b]).
// Four chains of lookups keep the load units busy while deciphering; the
// round loop stays rolled, since unrolled it spills the sixteen live words.
template <bool Encipher>
DRELO_DES_ALWAYS_INLINE void sixteenRoundsFour(std::uint32_t x[4], std::uint32_t y[4],
                                               const DesSubkeys &ks) noexcept {
#pragma GCC unroll 1
    for (int i = 0; i < 16; i += 2) {
        const std::uint32_t *k1 = ks.subkeys[Encipher ? i : 15 - i];
        const std::uint32_t *k2 = ks.subkeys[Encipher ? i + 1 : 14 - i];
        x[0] ^= roundFunction(y[0], k1);
        x[1] ^= roundFunction(y[1], k1);
        x[2] ^= roundFunction(y[2], k1);
        x[3] ^= roundFunction(y[3], k1);
        y[0] ^= roundFunction(x[0], k2);
        y[1] ^= roundFunction(x[1], k2);
        y[2] ^= roundFunction(x[2], k2);
        y[3] ^= roundFunction(x[3], k2);
    }
}

// ---------------------------------------------------------------------------
// Compile-time proof that the networks and the round slots match the
// standard's IP and E under the arrangement of des_tables.hpp.

constexpr bool permutationNetworksMatchStandard() {
    for (unsigned k = 1; k <= 64; ++k) {
        const unsigned b = kIp[k - 1];
        std::uint32_t w[2] = {0, 0};
        w[blockWordOf(b)] = std::uint32_t{1} << blockBitOf(b);
        const Halves h = initialPermutation(w[0], w[1]);
        const std::uint32_t expected = std::uint32_t{1} << halfBitOf((k - 1) % 32 + 1);
        if (k <= 32 ? (h.first != expected || h.second != 0)
                    : (h.second != expected || h.first != 0)) {
            return false;
        }
        std::uint32_t back[2] = {0, 0};
        finalPermutation(h.first, h.second, back[0], back[1]);
        if (back[0] != w[0] || back[1] != w[1]) return false;
    }
    return true;
}
static_assert(permutationNetworksMatchStandard(),
              "the permutation networks must compute IP and its inverse");

constexpr bool roundSlotsMatchExpansion() {
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned m = 0; m < kGroupBits; ++m) {
            // Word 1 of the pair meets the half rotated right by 4.
            const unsigned slot =
                groupWordOf(j) == 0 ? groupBitOf(j, m) : (groupBitOf(j, m) + 4) % 32;
            if (halfBitOf(kE[kGroupBits * j + m]) != slot) return false;
        }
    }
    return true;
}
static_assert(roundSlotsMatchExpansion(), "the round's byte slots must hold the expansion E");

}  // namespace drelo::des

#endif
