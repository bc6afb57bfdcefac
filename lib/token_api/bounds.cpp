#include "bounds.hpp"

#include <cstdint>
#include <cstring>

namespace drelo::api {
namespace {

// How many of the len bytes at text are line feeds, counted eight bytes at
// a time (memchr would take a call per line feed).
std::size_t countLineFeeds(const char *text, std::size_t len) noexcept {
    const std::uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    std::size_t count = 0, i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        word ^= ones * 0x0Au;  // a line feed becomes a zero byte
        // Bit 7 of each byte set where the byte is not zero.
        const std::uint64_t nonzero = (((word & low7) + low7) | word) & ~low7;
        // The set bits summed into the top byte.
        count += 8 - static_cast<std::size_t>(((nonzero >> 7) * ones) >> 56);
    }
    for (; i < len; i++) count += text[i] == '\n';
    return count;
}

}  // namespace

// The formatted text is at most 3 bytes per byte of the query string (a
// value byte escaped as %XX; names copied, or escaped where "%" and "+" in
// them would change on unescaping), and 6 for a line feed (%0D%0A).  The
// block adds 4 checksum bytes, at most 8 of cipher padding and 3 of Base64
// padding; its Base64 text has 4 characters per 3 bytes, each escaped to at
// most 3 ("+" and "/").  A mode 3 token ("CRYPTO=3&" and the formatted
// text) is shorter than that.  Only line feeds are counted: an exact count
// of every escape would cost more than the larger buffer does.
namespace {

// The capacity of a token whose formatted text is at most text bytes.
std::size_t tokenCapacity(std::size_t text) noexcept {
    constexpr std::size_t kBlockExtra = 4 + 8 + 3;
    const std::size_t block = text + kBlockExtra;
    const std::size_t base64 = (block + 2) / 3 * 4;
    return kMaxHeader + 3 * base64 + 1;
}

}  // namespace

std::size_t encodeBound(const char *query, std::size_t len, std::size_t extra) noexcept {
    // 6 bytes of text per byte, 4/3 for Base64, 3 for its escaping: 24 per
    // byte, plus the fixed parts.
    if (len > kMaxText / 24 - extra) return 0;
    return tokenCapacity(3 * (len + extra) + 3 * countLineFeeds(query, len));
}

std::size_t encodeBoundUncounted(std::size_t len, std::size_t extra) noexcept {
    if (len > kMaxText / 24 - extra) return 0;
    return tokenCapacity(6 * (len + extra));
}

std::size_t decodeBound(std::size_t len) noexcept { return len > kMaxText ? 0 : len + 64; }

}  // namespace drelo::api
