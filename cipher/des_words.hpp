// The word form of DES blocks and keys: word 0 = bytes 0..3, word 1 =
// bytes 4..7, byte 0 in the least significant position.  Built and split
// arithmetically, so the convention is the same on every processor.
#ifndef DRELO_CIPHER_DES_WORDS_HPP
#define DRELO_CIPHER_DES_WORDS_HPP

#include <cstdint>

namespace drelo::des {

inline std::uint32_t loadWord(const unsigned char *p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void storeWord(unsigned char *p, std::uint32_t w) noexcept {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

}  // namespace drelo::des

#endif
