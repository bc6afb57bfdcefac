// Two-key triple DES in CBC mode: the context set-up and the CBC pass.
//
// The pass runs the three DES operations of a block between one initial
// and one final permutation: the final permutation of one operation and the
// initial permutation of the next cancel, leaving only the exchange of the
// halves.  The result is the same as three des_encrypt calls (des3Block).
#include <cstdint>
#include <cstring>

#include "des_assert.hpp"
#include "des_round.hpp"
#include "des_words.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

#define DES3_ASSERT(expr) DRELO_DES_ASSERT("des3", "des3.cpp", (expr), #expr)

namespace {

using drelo::des::Halves;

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
    using drelo::des::loadWord;
    using drelo::des::storeWord;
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

// Deciphering has no chain between the block operations (each block needs
// only the ciphertext before it), so blocks go through two at a time.
void cbcDecipher(Des3Info &info, unsigned char *buffer, int blocks) noexcept {
    using drelo::des::loadWord;
    using drelo::des::storeWord;
    // The chaining block, the kept ciphertext of the blocks in hand and the
    // blocks being worked on; all wiped on the way out.
    struct Words {
        std::uint32_t chain[2];
        std::uint32_t kept[4];
        std::uint32_t work[4];
    } w{{loadWord(info.chain), loadWord(info.chain + 4)}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    drelo::WipeOnExit<Words> wipeWords(w);
    int i = 0;
    for (; i + 2 <= blocks; i += 2, buffer += 2 * DES_BLOCKSIZE) {
        for (int k = 0; k < 4; ++k) w.kept[k] = w.work[k] = loadWord(buffer + 4 * k);
        tripleBlockPair<false>(w.work, info.schedule1, info.schedule2);
        storeWord(buffer, w.work[0] ^ w.chain[0]);
        storeWord(buffer + 4, w.work[1] ^ w.chain[1]);
        storeWord(buffer + 8, w.work[2] ^ w.kept[0]);
        storeWord(buffer + 12, w.work[3] ^ w.kept[1]);
        w.chain[0] = w.kept[2];
        w.chain[1] = w.kept[3];
    }
    if (i < blocks) {
        w.kept[0] = w.work[0] = loadWord(buffer);
        w.kept[1] = w.work[1] = loadWord(buffer + 4);
        tripleBlock<false>(w.work[0], w.work[1], info.schedule1, info.schedule2);
        storeWord(buffer, w.work[0] ^ w.chain[0]);
        storeWord(buffer + 4, w.work[1] ^ w.chain[1]);
        w.chain[0] = w.kept[0];
        w.chain[1] = w.kept[1];
    }
    storeWord(info.chain, w.chain[0]);
    storeWord(info.chain + 4, w.chain[1]);
}

}  // namespace

extern "C" DRELO_API int des3InitKey(Des3Info *cryptInfo, const unsigned char *userKey1,
                                     const unsigned char *userKey2, const unsigned char *iv) {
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
                                 int direction) {
    DES3_ASSERT(cryptInfo);
    DES3_ASSERT(buffer);
    DES3_ASSERT(direction == DES_ENCRYPT || direction == DES_DECRYPT);
    // Whole blocks only; a tail shorter than a block stays as it is.
    const int blocks = noBytes > 0 ? noBytes / DES_BLOCKSIZE : 0;
    if (direction == DES_ENCRYPT) {
        cbcEncipher(*cryptInfo, buffer, blocks);
    } else {
        cbcDecipher(*cryptInfo, buffer, blocks);
    }
    return 0;
}
