// One two-key triple-DES block (keying option 2: key 1 serves again as key
// 3).  Enciphering is E1(D2(E1(x))), deciphering D1(E2(D1(y))).  This unit is
// also delivered alone as a relocatable object and needs only des_encrypt.
#include <cstdint>

#include "des_words.hpp"
#include "dreloCipher.h"
#include "wipe.hpp"

extern "C" DRELO_API int des3Block(const unsigned char in[8], unsigned char out[8],
                                   const DesSubkeys *schedule1, const DesSubkeys *schedule2,
                                   int direction) noexcept {
    using drelo::des::loadWord;
    using drelo::des::storeWord;
    std::uint32_t words[2] = {loadWord(in), loadWord(in + 4)};
    const int inverse = direction == DES_DECRYPT ? DES_ENCRYPT : DES_DECRYPT;
    des_encrypt(words, words, schedule1, direction);
    des_encrypt(words, words, schedule2, inverse);
    des_encrypt(words, words, schedule1, direction);
    storeWord(out, words[0]);
    storeWord(out + 4, words[1]);
    // Wiped by hand rather than by a guard object: every call above is
    // noexcept and nothing returns early, so this line is reached on every
    // path, and the unit, which is delivered alone, needs nothing more.
    drelo::secureWipe(words, sizeof words);
    return 0;
}
