// DES block function (FIPS 46-3): des_encrypt on the word form of a block
// and desBlock on its bytes, with the round tables they run on.  This unit
// is also delivered alone as a relocatable object, so it needs nothing but
// headers.
#include <bit>
#include <cstdint>

#include "des_round.hpp"
#include "des_tables.hpp"
#include "des_words.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

namespace drelo::des {

constexpr SpTable des_SPtrans = deriveSpTrans();

namespace {

// Each table holds exactly four output bits, and the eight tables hold
// disjoint ones, so their lookups may be combined by xor.
constexpr bool spTablesDisjoint() {
    std::uint32_t seen = 0;
    for (const auto &table : des_SPtrans) {
        std::uint32_t bits = 0;
        for (std::uint32_t entry : table) bits |= entry;
        if (std::popcount(bits) != 4 || (bits & seen) != 0) return false;
        seen |= bits;
    }
    return seen == 0xFFFFFFFFu;
}
static_assert(spTablesDisjoint(), "S-box tables must each fill four distinct output bits");

}  // namespace
}  // namespace drelo::des

namespace {

// The block function proper.  It is noexcept, so desBlock, which wipes its
// words on the way out, needs no unwinding support: this unit is delivered
// alone and must link into C programs without the C++ runtime.
void encryptWords(const std::uint32_t in[2], std::uint32_t out[2], const DesSubkeys &schedule,
                  int direction) noexcept {
    using namespace drelo::des;
    // Both input words are read before anything is written: in may be out.
    Halves h = initialPermutation(in[0], in[1]);
    if (direction != DES_DECRYPT) {
        sixteenRounds<true>(h.first, h.second, schedule);
    } else {
        sixteenRounds<false>(h.first, h.second, schedule);
    }
    finalPermutation(h.second, h.first, out[0], out[1]);
}

}  // namespace

extern "C" DRELO_API int des_encrypt(const std::uint32_t in[2], std::uint32_t out[2],
                                     const DesSubkeys *schedule, int direction) noexcept {
    encryptWords(in, out, *schedule, direction);
    return 0;
}

extern "C" DRELO_API int desBlock(const unsigned char in[8], unsigned char out[8],
                                  const DesSubkeys *schedule, int direction) noexcept {
    using drelo::des::loadWord;
    using drelo::des::storeWord;
    std::uint32_t words[2] = {loadWord(in), loadWord(in + 4)};
    drelo::WipeOnExit<std::uint32_t[2]> wipeWords(words);
    encryptWords(words, words, *schedule, direction);
    storeWord(out, words[0]);
    storeWord(out + 4, words[1]);
    return 0;
}
