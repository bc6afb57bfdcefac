// Constants of the token format shared by encoding and decoding.
#ifndef DRELO_LIB_TOKEN_HPP
#define DRELO_LIB_TOKEN_HPP

#include "token_header.hpp"

namespace drelo {

// The header carries at most this many characters of the PID value.
constexpr int kPidMaxLen = token_header::kPidMaxLen;
// The key identifier is the first characters of the PID value.
constexpr int kKeyIdLen = 3;
// Bytes of the big-endian CRC-32 after the protected text.
constexpr int kChecksumLen = 4;
// Room the protected block may need beyond the text: checksum, at most 8
// bytes of cipher padding and at most 3 bytes of Base64 padding.
constexpr int kBlockSlack = kChecksumLen + 8 + 3 + 1;
// Base64 padding groups.
constexpr int kBase64Group = 3;

// The key identifier of a PID value: its first kKeyIdLen characters, fewer
// when the value is shorter.  out holds kKeyIdLen + 1 bytes.
inline void keyIdFromPid(const char *pid, char *out) noexcept {
    int i = 0;
    for (; i < kKeyIdLen && pid[i] != '\0'; ++i) out[i] = pid[i];
    out[i] = '\0';
}

}  // namespace drelo

#endif
