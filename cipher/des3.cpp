// Two-key triple DES in CBC mode: the context set-up and the CBC pass.
//
// The pass runs the three DES operations of a block between one initial
// and one final permutation: the final permutation of one operation and the
// initial permutation of the next cancel, leaving only the exchange of the
// halves.  The result is the same as three des_encrypt calls (des3Block).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "des_assert.hpp"
#include "des_decipher.hpp"
#include "des_round.hpp"
#include "des_words.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

#define DES3_ASSERT(expr) DRELO_DES_ASSERT("des3", "des3.cpp", (expr), #expr)

namespace {

using drelo::des::Halves;
using drelo::des::loadWord;
using drelo::des::storeWord;

// Triple DES on the word form: E1 D2 E1 when enciphering, D1 E2 D1 when
// deciphering.
template <bool Encipher>
inline void tripleBlock(std::uint32_t &w0, std::uint32_t &w1, const DesSubkeys &ks1,
                        const DesSubkeys &ks2) noexcept {
    using drelo::des::sixteenRounds;
    Halves h = drelo::des::initialPermutation(w0, w1);
    sixteenRounds<Encipher>(h.first, h.second, ks1);
    // The next operation starts from the swapped halves of this one's output.
    sixteenRounds<!Encipher>(h.second, h.first, ks2);
    sixteenRounds<Encipher>(h.first, h.second, ks1);
    drelo::des::finalPermutation(h.second, h.first, w0, w1);
}

void cbcEncipher(Des3Info &info, unsigned char *buffer, int blocks) noexcept {
    std::uint32_t chain0 = loadWord(info.chain);
    std::uint32_t chain1 = loadWord(info.chain + 4);
    for (int i = 0; i < blocks; ++i, buffer += DES_BLOCKSIZE) {
        chain0 ^= loadWord(buffer);
        chain1 ^= loadWord(buffer + 4);
        tripleBlock<true>(chain0, chain1, info.schedule1, info.schedule2);
        storeWord(buffer, chain0);
        storeWord(buffer + 4, chain1);
    }
    storeWord(info.chain, chain0);
    storeWord(info.chain + 4, chain1);
}

// Two blocks of triple DES at once (see sixteenRoundsTwice).
template <bool Encipher>
inline void tripleBlockPair(std::uint32_t w[4], const DesSubkeys &ks1,
                            const DesSubkeys &ks2) noexcept {
    using drelo::des::sixteenRoundsTwice;
    Halves a = drelo::des::initialPermutation(w[0], w[1]);
    Halves b = drelo::des::initialPermutation(w[2], w[3]);
    sixteenRoundsTwice<Encipher>(a.first, a.second, b.first, b.second, ks1);
    sixteenRoundsTwice<!Encipher>(a.second, a.first, b.second, b.first, ks2);
    sixteenRoundsTwice<Encipher>(a.first, a.second, b.first, b.second, ks1);
    drelo::des::finalPermutation(a.second, a.first, w[0], w[1]);
    drelo::des::finalPermutation(b.second, b.first, w[2], w[3]);
}

// Four blocks of triple DES at once (see sixteenRoundsFour).
template <bool Encipher>
inline void tripleBlockFour(std::uint32_t w[8], const DesSubkeys &ks1,
                            const DesSubkeys &ks2) noexcept {
    using drelo::des::sixteenRoundsFour;
    std::uint32_t l[4];
    std::uint32_t r[4];
    for (int b = 0; b < 4; ++b) {
        const Halves h = drelo::des::initialPermutation(w[2 * b], w[2 * b + 1]);
        l[b] = h.first;
        r[b] = h.second;
    }
    sixteenRoundsFour<Encipher>(l, r, ks1);
    sixteenRoundsFour<!Encipher>(r, l, ks2);
    sixteenRoundsFour<Encipher>(l, r, ks1);
    for (int b = 0; b < 4; ++b) drelo::des::finalPermutation(r[b], l[b], w[2 * b], w[2 * b + 1]);
}

}  // namespace

namespace drelo::des {

// Deciphering has no chain between the block operations (each block needs
// only the ciphertext before it), so blocks go through four at a time, then
// two, then one.
void cbcDecipherTable(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
    // The chaining block, the kept ciphertext of the blocks in hand and the
    // blocks being worked on; all wiped on the way out.
    struct Words {
        std::uint32_t chain[2];
        std::uint32_t kept[8];
        std::uint32_t work[8];
    } w{{loadWord(info.chain), loadWord(info.chain + 4)}, {}, {}};
    drelo::WipeOnExit<Words> wipeWords(w);
    // Deciphers n (4, 2 or 1) blocks loaded into w.work and w.kept.
    const auto finish = [&w, &buffer](std::size_t n) {
        storeWord(buffer, w.work[0] ^ w.chain[0]);
        storeWord(buffer + 4, w.work[1] ^ w.chain[1]);
        for (std::size_t k = 2; k < 2 * n; ++k)
            storeWord(buffer + 4 * k, w.work[k] ^ w.kept[k - 2]);
        w.chain[0] = w.kept[2 * n - 2];
        w.chain[1] = w.kept[2 * n - 1];
        buffer += n * DES_BLOCKSIZE;
    };
    const auto load = [&w, &buffer](std::size_t n) {
        for (std::size_t k = 0; k < 2 * n; ++k) w.kept[k] = w.work[k] = loadWord(buffer + 4 * k);
    };
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        load(4);
        tripleBlockFour<false>(w.work, info.schedule1, info.schedule2);
        finish(4);
    }
    if (i + 2 <= blocks) {
        load(2);
        tripleBlockPair<false>(w.work, info.schedule1, info.schedule2);
        finish(2);
        i += 2;
    }
    if (i < blocks) {
        load(1);
        tripleBlock<false>(w.work[0], w.work[1], info.schedule1, info.schedule2);
        finish(1);
    }
    storeWord(info.chain, w.chain[0]);
    storeWord(info.chain + 4, w.chain[1]);
}

}  // namespace drelo::des

extern "C" DRELO_API int des3InitKey(Des3Info *cryptInfo, const unsigned char *userKey1,
                                     const unsigned char *userKey2,
                                     const unsigned char *iv) noexcept {
    DES3_ASSERT(cryptInfo);
    DES3_ASSERT(userKey1);
    DES3_ASSERT(userKey2);
    DES3_ASSERT(iv);
    std::memcpy(cryptInfo->iv, iv, DES_BLOCKSIZE);
    std::memcpy(cryptInfo->chain, iv, DES_BLOCKSIZE);
    if (desGenerateSubkeys(userKey1, &cryptInfo->schedule1) != 0) return -1;
    if (desGenerateSubkeys(userKey2, &cryptInfo->schedule2) != 0) return -1;
    return 0;
}

extern "C" DRELO_API int des3CBC(Des3Info *cryptInfo, unsigned char *buffer, int noBytes,
                                 int direction) noexcept {
    DES3_ASSERT(cryptInfo);
    DES3_ASSERT(buffer);
    DES3_ASSERT(direction == DES_ENCRYPT || direction == DES_DECRYPT);
    // Whole blocks only; a tail shorter than a block stays as it is.
    const int blocks = noBytes > 0 ? noBytes / DES_BLOCKSIZE : 0;
    if (direction == DES_ENCRYPT) {
        cbcEncipher(*cryptInfo, buffer, blocks);
    } else {
        drelo::des::cbcDecipher(*cryptInfo, buffer, static_cast<std::size_t>(blocks));
    }
    return 0;
}
