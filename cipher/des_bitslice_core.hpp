// Bitsliced triple-DES CBC deciphering, generic over the vector unit.
//
// A batch of Lanes blocks is turned on its side: slice j, one vector, holds
// bit j of every block of the batch, one block per lane.  The standard's
// permutations (IP, E, P, IP^-1) then only choose which slice goes where,
// known at compile time, and the S-boxes are Boolean circuits applied to
// all lanes at once (des_sbox_circuits.hpp).  No table is indexed and no
// branch is taken on key or data, so the time taken depends on the block
// count alone.
//
// Only for the kernel units, each built for its instruction set: the Ops
// class supplies the vector type and operations, and everything here is a
// template or a compile-time constant, so nothing compiled for one
// instruction set can be shared with code built for another.
//
// Ops provides: V, kLanes (a multiple of 64), load / store (unaligned,
// kLanes / 8 bytes), fn<TT>(a, b, c), bitXor, splat (a 32-bit mask to every
// lane), and for the transposition splat64 (a 64-bit mask to every 64-bit
// lane) and shiftRight64<S> / shiftLeft64<S> (each 64-bit lane shifted).
#ifndef DRELO_CIPHER_DES_BITSLICE_CORE_HPP
#define DRELO_CIPHER_DES_BITSLICE_CORE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "des_bitslice.hpp"
#include "des_sbox_circuits.hpp"
#include "des_tables.hpp"

namespace drelo::des::bitslice {

// Slice holding the standard's block bit n (1..64) once blocks are loaded
// as little-endian 64-bit words: bit 1 is the top bit of byte 0.
constexpr unsigned sliceOfBlockBit(unsigned n) { return 8 * ((n - 1) / 8) + 7 - (n - 1) % 8; }

// Plain arrays: no library code is instantiated in the kernel units.
struct SliceMaps {
    unsigned char ip[64];    // half bit i (L 0..31, R 32..63) <- slice
    unsigned char e[48];     // expansion bit -> half bit (0..31)
    unsigned char pInv[32];  // S-box output bit (0..31) -> half bit
};

constexpr SliceMaps deriveSliceMaps() {
    SliceMaps m{};
    for (unsigned i = 0; i < 64; ++i) m.ip[i] = static_cast<unsigned char>(sliceOfBlockBit(kIp[i]));
    for (unsigned i = 0; i < 48; ++i) m.e[i] = static_cast<unsigned char>(kE[i] - 1);
    for (unsigned i = 0; i < 32; ++i) m.pInv[kP[i] - 1] = static_cast<unsigned char>(i);
    return m;
}
inline constexpr SliceMaps kMaps = deriveSliceMaps();

template <class Ops>
struct Kernel {
    using V = typename Ops::V;
    static constexpr std::size_t kLanes = Ops::kLanes;
    static constexpr std::size_t kRowBytes = kLanes / 8;  // one vector

    // The scratch layout (see kScratchBytes).
    struct Scratch {
        V half[2][32];                         // the two halves of the Feistel state
        V rows[64];                            // blocks as loaded, then as deciphered
        unsigned char cipher[8 + kLanes * 8];  // the chain block, then the batch
    };
    static_assert(sizeof(Scratch) <= kScratchBytes);

    // Transposes, within each 64-bit lane word, the 64 x 64 bit matrix
    // whose row i is word i of rows: afterwards bit j of word w of rows[i]
    // is bit i of word w of the former rows[j].  Each stage exchanges the
    // off-diagonal quarter blocks of every 2s x 2s square.
    static void transpose(V rows[64]) noexcept {
        transposeStage<32>(rows);
        transposeStage<16>(rows);
        transposeStage<8>(rows);
        transposeStage<4>(rows);
        transposeStage<2>(rows);
        transposeStage<1>(rows);
    }

    template <unsigned S>
    static void transposeStage(V rows[64]) noexcept {
        constexpr std::uint64_t kLow = [] {
            std::uint64_t m = 0;
            for (unsigned b = 0; b < 64; ++b) {
                if ((b & S) == 0) m |= std::uint64_t{1} << b;
            }
            return m;
        }();
        const V mask = Ops::splat64(kLow);
        for (unsigned i = 0; i < 64; ++i) {
            if ((i & S) != 0) continue;
            // t = ((rows[i] >> S) ^ rows[i + S]) & mask
            const V t =
                Ops::template fn<0x28>(Ops::template shiftRight64<S>(rows[i]), rows[i + S], mask);
            rows[i + S] = Ops::bitXor(rows[i + S], t);
            rows[i] = Ops::bitXor(rows[i], Ops::template shiftLeft64<S>(t));
        }
    }

    // S-box J on the expansion of half `in` under subkey masks k, its
    // output spread by P into half `out`.
    template <unsigned J>
    static void sboxStep(const V in[32], V out[32], const std::uint32_t *k) noexcept {
        V x[6];
        for (unsigned m = 0; m < 6; ++m)
            x[m] = Ops::bitXor(in[kMaps.e[6 * J + m]], Ops::splat(k[6 * J + m]));
        V o[4];
        if constexpr (J == 0) sbox0<Ops>(x, o);
        if constexpr (J == 1) sbox1<Ops>(x, o);
        if constexpr (J == 2) sbox2<Ops>(x, o);
        if constexpr (J == 3) sbox3<Ops>(x, o);
        if constexpr (J == 4) sbox4<Ops>(x, o);
        if constexpr (J == 5) sbox5<Ops>(x, o);
        if constexpr (J == 6) sbox6<Ops>(x, o);
        if constexpr (J == 7) sbox7<Ops>(x, o);
        for (unsigned m = 0; m < 4; ++m) {
            V &target = out[kMaps.pInv[4 * J + m]];
            target = Ops::bitXor(target, o[m]);
        }
    }

    // out ^= f(in, k)
    static void round(const V in[32], V out[32], const std::uint32_t *k) noexcept {
        sboxStep<0>(in, out, k);
        sboxStep<1>(in, out, k);
        sboxStep<2>(in, out, k);
        sboxStep<3>(in, out, k);
        sboxStep<4>(in, out, k);
        sboxStep<5>(in, out, k);
        sboxStep<6>(in, out, k);
        sboxStep<7>(in, out, k);
    }

    // Sixteen rounds on (x, y) = (L, R), subkeys in round order or in
    // reverse; afterwards x holds L16 and y R16.
    static void sixteenRounds(V x[32], V y[32], const ScheduleMasks &ks, bool reverse) noexcept {
        for (int i = 0; i < 16; i += 2) {
            round(y, x, ks.bits[reverse ? 15 - i : i]);
            round(x, y, ks.bits[reverse ? 14 - i : i + 1]);
        }
    }

    // One batch: the ciphertext is at s.cipher + 8, the block before it at
    // s.cipher; out receives the plaintext of `blocks` blocks.
    static void batch(const KernelArgs &args, Scratch &s, unsigned char *out,
                      std::size_t blocks) noexcept {
        // Row i holds blocks i * W .. i * W + W - 1 (W = kLanes / 64), so
        // lane word w of every slice belongs to the blocks i * W + w.
        for (unsigned i = 0; i < 64; ++i) s.rows[i] = Ops::load(s.cipher + 8 + i * kRowBytes);
        transpose(s.rows);
        V(&l)[32] = s.half[0];
        V(&r)[32] = s.half[1];
        for (unsigned i = 0; i < 32; ++i) {
            l[i] = s.rows[kMaps.ip[i]];
            r[i] = s.rows[kMaps.ip[32 + i]];
        }
        // D1 E2 D1; each operation starts from the exchanged halves of the
        // one before, as the final and initial permutations between cancel.
        sixteenRounds(l, r, *args.schedule1, true);
        sixteenRounds(r, l, *args.schedule2, false);
        sixteenRounds(l, r, *args.schedule1, true);
        // IP^-1 of R16 L16.
        for (unsigned i = 0; i < 32; ++i) {
            s.rows[kMaps.ip[i]] = r[i];
            s.rows[kMaps.ip[32 + i]] = l[i];
        }
        transpose(s.rows);
        // Plaintext = deciphered block ^ the ciphertext block before it.
        if (blocks == kLanes) {
            for (unsigned i = 0; i < 64; ++i) {
                Ops::store(out + i * kRowBytes,
                           Ops::bitXor(s.rows[i], Ops::load(s.cipher + i * kRowBytes)));
            }
        } else {
            for (unsigned i = 0; i < 64; ++i) {
                s.rows[i] = Ops::bitXor(s.rows[i], Ops::load(s.cipher + i * kRowBytes));
            }
            std::memcpy(out, s.rows, blocks * 8);
        }
    }

    static void decipher(const KernelArgs &args, unsigned char *buffer,
                         std::size_t blocks) noexcept {
        Scratch &s = *reinterpret_cast<Scratch *>(args.scratch);
        std::memcpy(s.cipher, args.chain, 8);
        while (blocks > 0) {
            const std::size_t n = blocks < kLanes ? blocks : kLanes;
            std::memcpy(s.cipher + 8, buffer, n * 8);
            if (n < kLanes) std::memset(s.cipher + 8 + n * 8, 0, (kLanes - n) * 8);
            batch(args, s, buffer, n);
            // The last ciphertext block chains into the next batch.
            std::memcpy(s.cipher, s.cipher + 8 * n, 8);
            buffer += n * 8;
            blocks -= n;
        }
        std::memcpy(args.chain, s.cipher, 8);
    }
};

}  // namespace drelo::des::bitslice

#endif
