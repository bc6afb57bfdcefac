// Byte strings for the digest tests: hex text in and out, text as bytes.
#ifndef DRELO_TESTS_DIGEST_TEST_SUPPORT_HPP
#define DRELO_TESTS_DIGEST_TEST_SUPPORT_HPP

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drelo::test {

using Bytes = std::vector<unsigned char>;

inline std::string hexOf(std::span<const unsigned char> bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += kHex[b >> 4];
        s += kHex[b & 0x0F];
    }
    return s;
}

// Lower-case hex digits, two per byte (the tables below are typed so).
inline Bytes bytesFromHex(std::string_view hex) {
    const auto digit = [](char c) {
        return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10);
    };
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    }
    return bytes;
}

inline Bytes bytesOfText(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes repeated(unsigned char value, std::size_t count) { return Bytes(count, value); }

// first, first + 1, ..., count bytes (wrapping at 256).
inline Bytes counting(unsigned char first, std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

}  // namespace drelo::test

#endif
