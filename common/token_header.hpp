// The token header "PID=<pid>&CRYPTO=<mode>&DATA=": how long it can be.
// The codec writes it, libdrelotoken and drelode size their buffers by it.
// Header only.
#ifndef DRELO_COMMON_TOKEN_HEADER_HPP
#define DRELO_COMMON_TOKEN_HEADER_HPP

#include <cstddef>

namespace drelo::token_header {

// The header carries at most this many characters of the PID value.
inline constexpr int kPidMaxLen = 7;

// The longest header: "PID=" (4), the PID value with each of its
// characters escaped to three at most ("+" and "%"), "&CRYPTO=" (8), the
// digit and "&DATA=" (6).
inline constexpr std::size_t kMaxLen = 4 + 3 * kPidMaxLen + 8 + 1 + 6;
static_assert(kMaxLen == 40);

}  // namespace drelo::token_header

#endif
