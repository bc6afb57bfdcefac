// Triple-DES CBC deciphering and its implementations: the table path
// (des3.cpp), which runs everywhere, and the bitsliced paths for x86-64
// vector units (des_bitslice_avx2.cpp, des_bitslice_avx512.cpp), chosen at
// run time by des3_dispatch.cpp.
#ifndef DRELO_CIPHER_DES_DECIPHER_HPP
#define DRELO_CIPHER_DES_DECIPHER_HPP

#include <cstddef>

#include "dreloCipher.h"

namespace drelo::des {

enum class DecipherPath { table, avx2, avx512 };

// Deciphers blocks whole blocks of buffer in place and advances the chain
// of info, through the path chosen for this process.
void cbcDecipher(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept;

// The same through one given path; the vector paths need a processor that
// has the instructions (decipherPathAvailable).
void cbcDecipherTable(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept;
void cbcDecipherAvx2(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept;
void cbcDecipherAvx512(Des3Info &info, unsigned char *buffer, std::size_t blocks) noexcept;

// True when this build has the path and the processor can run it.
bool decipherPathAvailable(DecipherPath path) noexcept;

// The path cbcDecipher uses: the one DRELO_DES3_PATH names (table, avx2 or
// avx512) when it is available, else the best available.  requested is set
// to the named path, or to the best one when the variable is unset;
// selected != requested means the request could not be met.  Any other
// value is ignored and flagged as unknownName.
struct PathChoice {
    DecipherPath requested;
    DecipherPath selected;
    bool forced;       // DRELO_DES3_PATH named a path
    bool unknownName;  // DRELO_DES3_PATH is set to something else
};
const PathChoice &decipherPathChoice() noexcept;

const char *decipherPathName(DecipherPath path) noexcept;

}  // namespace drelo::des

#endif
