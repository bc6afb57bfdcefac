// Chooses how triple-DES CBC deciphering runs: the table path everywhere,
// or a bitsliced kernel where this build has it and the processor can run
// it (AVX-512F first, then AVX2).  DRELO_DES3_PATH (table, avx2, avx512)
// names a path for testing and measuring; it is read once per process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "des_bitslice.hpp"
#include "des_decipher.hpp"
#include "des_tables.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

namespace drelo::des {
namespace {

#if defined(DRELO_DES3_BITSLICE)
// Below this many blocks the table path is faster than one padded batch:
// a batch costs about as much as 40 (AVX-512) to 48 (AVX2) blocks on the
// table path, whatever number of its lanes carry blocks
// (bench/des3_bench.cpp, BM_Table_Decrypt against BM_Avx*_Decrypt).
constexpr std::size_t kBitsliceMinBlocks = 48;

// The masks of one schedule's subkey bits, read from the stored pairs
// (des_tables.hpp: groupWordOf, groupBitOf; word 1 kept rotated left by 4).
void deriveMasks(const DesSubkeys &ks, bitslice::ScheduleMasks &masks) noexcept {
    for (unsigned r = 0; r < 16; ++r) {
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned word = groupWordOf(j);
            for (unsigned m = 0; m < kGroupBits; ++m) {
                const unsigned bit = (groupBitOf(j, m) + 4 * word) % 32;
                masks.bits[r][kGroupBits * j + m] = 0u - ((ks.subkeys[r][word] >> bit) & 1u);
            }
        }
    }
}

bool cpuHas(DecipherPath path) noexcept {
    __builtin_cpu_init();
    switch (path) {
    case DecipherPath::table: return true;
    case DecipherPath::avx2: return __builtin_cpu_supports("avx2") != 0;
    case DecipherPath::avx512: return __builtin_cpu_supports("avx512f") != 0;
    }
    return false;
}

void decipherBitsliced(DecipherPath path, Des3Info &info, unsigned char *buffer,
                       std::size_t blocks) noexcept {
    // Everything that holds key-derived or intermediate state, wiped on
    // the way out.
    struct Secrets {
        bitslice::ScheduleMasks schedule1;
        bitslice::ScheduleMasks schedule2;
        alignas(64) unsigned char scratch[bitslice::kScratchBytes];
    };
    static_assert(alignof(Secrets) == 64);
    alignas(64) Secrets s;
    drelo::WipeOnExit<Secrets> wipe(s);
    deriveMasks(info.schedule1, s.schedule1);
    deriveMasks(info.schedule2, s.schedule2);
    const bitslice::KernelArgs args{&s.schedule1, &s.schedule2, info.chain, s.scratch};
    if (path == DecipherPath::avx512) {
        bitslice::decipherAvx512(args, buffer, blocks);
    } else {
        bitslice::decipherAvx2(args, buffer, blocks);
    }
}
#else
bool cpuHas(DecipherPath path) noexcept { return path == DecipherPath::table; }
#endif

PathChoice choosePath() noexcept {
    DecipherPath best = DecipherPath::table;
    if (cpuHas(DecipherPath::avx512)) {
        best = DecipherPath::avx512;
    } else if (cpuHas(DecipherPath::avx2)) {
        best = DecipherPath::avx2;
    }
    PathChoice choice{best, best, false, false};
    const char *name = std::getenv("DRELO_DES3_PATH");
    if (name == nullptr) return choice;
    for (DecipherPath p : {DecipherPath::table, DecipherPath::avx2, DecipherPath::avx512}) {
        if (std::strcmp(name, decipherPathName(p)) == 0) {
            choice.requested = p;
            choice.forced = true;
            // A path the processor lacks is never run; the request stays
            // visible as requested != selected.
            if (cpuHas(p)) choice.selected = p;
        }
    }
    choice.unknownName = !choice.forced;
    return choice;
}

}  // namespace

const char *decipherPathName(DecipherPath path) noexcept {
    switch (path) {
    case DecipherPath::table: return "table";
    case DecipherPath::avx2: return "avx2";
    case DecipherPath::avx512: return "avx512";
    }
    return "?";
}

bool decipherPathAvailable(DecipherPath path) noexcept { return cpuHas(path); }

const PathChoice &decipherPathChoice() noexcept {
    static const PathChoice choice = choosePath();
    return choice;
}

#if defined(DRELO_DES3_BITSLICE)
void cbcDecipherAvx2(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
    decipherBitsliced(DecipherPath::avx2, info, buffer, blocks);
}

void cbcDecipherAvx512(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
    decipherBitsliced(DecipherPath::avx512, info, buffer, blocks);
}
#else
// Not built for this target: decipherPathAvailable answers false, and the
// table path stands in should one be called all the same.
void cbcDecipherAvx2(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
    cbcDecipherTable(info, buffer, blocks);
}

void cbcDecipherAvx512(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
    cbcDecipherTable(info, buffer, blocks);
}
#endif

void cbcDecipher(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept {
#if defined(DRELO_DES3_BITSLICE)
    const PathChoice &choice = decipherPathChoice();
    // A forced path takes every length, so that tests reach its partial
    // batches; otherwise short inputs stay on the faster table path.
    if (choice.selected != DecipherPath::table && blocks > 0 &&
        (choice.forced || blocks >= kBitsliceMinBlocks)) {
        decipherBitsliced(choice.selected, info, buffer, blocks);
        return;
    }
#endif
    cbcDecipherTable(info, buffer, blocks);
}

}  // namespace drelo::des
