// DES key schedule (PC-1, the standard's rotations, PC-2), odd parity and
// the weak-key test, with their tables.
#include <bit>
#include <cstdint>

#include "des_key.hpp"
#include "des_tables.hpp"
#include "des_words.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

namespace drelo::des {

constexpr SkbTable des_skb = deriveSkb();
constexpr std::array<unsigned char, 256> odd_parity = deriveOddParity();
constexpr WeakKeyTable weak_keys = kWeakKeyTable;

namespace {

static_assert(
    [] {
        unsigned total = 0;
        for (unsigned char two : shifts2) total += 1u + two;
        return total == 28;
    }(),
    "the rotations of a key schedule must add up to a full turn of 28 positions");

constexpr Pc1Table kPc1ByNibble = derivePc1();
constexpr SliceGathers kSliceGathers = deriveSliceGathers();

// Rotates a 28-bit half by the standard's left shift of n positions.
constexpr std::uint32_t rotateHalf(std::uint32_t half, unsigned n) noexcept {
    return ((half >> n) | (half << (28 - n))) & 0x0FFFFFFFu;
}

// The des_skb index of slice s of a half.
inline std::uint32_t sliceIndex(std::uint32_t half, const SliceGather &g) noexcept {
    std::uint32_t index = 0;
    for (unsigned r = 0; r < g.count; ++r) index |= (half >> g.runs[r].shift) & g.runs[r].mask;
    return index;
}

}  // namespace

void des_set_odd_parity(unsigned char key[8]) noexcept {
    for (int i = 0; i < 8; ++i) key[i] = odd_parity[key[i]];
}

int des_is_weak_key(const unsigned char key[8]) noexcept {
    for (const auto &weak : weak_keys) {
        if (key[0] == weak[0] && key[1] == weak[1] && key[2] == weak[2] && key[3] == weak[3]) {
            return 1;
        }
    }
    return 0;
}

}  // namespace drelo::des

extern "C" DRELO_API int desGenerateSubkeys(const unsigned char key[8],
                                            DesSubkeys *schedule) noexcept {
    using namespace drelo::des;
    // Key material held in this frame, wiped on the way out.
    struct Halves {
        std::uint32_t w0, w1, c, d;
    } h{loadWord(key), loadWord(key + 4), 0, 0};
    drelo::WipeOnExit<Halves> wipeHalves(h);

    for (unsigned n = 0; n < 8; ++n) {
        const HalfPair &low = kPc1ByNibble[n][(h.w0 >> (4 * n)) & 0xFu];
        const HalfPair &high = kPc1ByNibble[8 + n][(h.w1 >> (4 * n)) & 0xFu];
        h.c |= low.c | high.c;
        h.d |= low.d | high.d;
    }

    for (unsigned round = 0; round < 16; ++round) {
        const unsigned n = 1u + shifts2[round];
        h.c = rotateHalf(h.c, n);
        h.d = rotateHalf(h.d, n);
        std::uint32_t fromC = 0;
        std::uint32_t fromD = 0;
        for (unsigned s = 0; s < 4; ++s) {
            fromC |= des_skb[s][sliceIndex(h.c, kSliceGathers[0][s])];
            fromD |= des_skb[4 + s][sliceIndex(h.d, kSliceGathers[1][s])];
        }
        schedule->subkeys[round][0] = (fromC & 0x0000FFFFu) | (fromD << 16);
        // Word 1 is stored rotated left by 4, where the round function
        // finds its slots in the unrotated half (des_round.hpp).
        schedule->subkeys[round][1] = std::rotl((fromC >> 16) | (fromD & 0xFFFF0000u), 4);
    }
    return 0;
}

extern "C" DRELO_API int desCheckKey(unsigned char key[8]) noexcept {
    drelo::des::des_set_odd_parity(key);
    return drelo::des::des_is_weak_key(key) != 0 ? -2 : 0;
}
