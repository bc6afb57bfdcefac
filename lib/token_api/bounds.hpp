// Capacities that always hold a call's result: the one home of the token
// format's size rules outside the codec itself.
#ifndef DRELO_TOKEN_API_BOUNDS_HPP
#define DRELO_TOKEN_API_BOUNDS_HPP

#include <cstddef>

#include "token_header.hpp"

namespace drelo::api {

inline constexpr std::size_t kMaxHeader = token_header::kMaxLen;

// Bytes a tagged encoding appends to the query string: "&EXP=" and 10
// digits, "&MAC=" and 32 hex digits.
inline constexpr std::size_t kTrailerRoom = 5 + 10 + 5 + 32;

// The largest text the library's int lengths carry with room to spare.
inline constexpr std::size_t kMaxText = 0x7FFFFFFF - 128;

// A capacity (terminator included) that holds the token of the len bytes
// at query, whatever its crypto mode, with extra bytes appended to it; 0
// when the library's int lengths cannot carry it.
std::size_t encodeBound(const char *query, std::size_t len, std::size_t extra) noexcept;

// Up to this size drelo_encode_bound gives the bound of any text of the
// length (the bindings keep texts of up to 8 KB on the stack).
inline constexpr std::size_t kShortTokenBound = 8192;

// The same without looking at the text: every byte taken as a line feed.
std::size_t encodeBoundUncounted(std::size_t len, std::size_t extra) noexcept;

// A capacity that holds the opened text of a token of len bytes; 0 when
// len is too long.  Opening never lengthens: unescaping shrinks the token,
// Base64 gives 3 bytes for 4 characters, a mode 3 merge puts the enclosed
// text in place of the longer DATA parameter; the margin is for the
// terminator and "&CRYPTO=n".
std::size_t decodeBound(std::size_t len) noexcept;

}  // namespace drelo::api

#endif
