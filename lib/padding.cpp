// Block padding: k bytes of value k bring a buffer to a multiple of the block
// size, always at least one byte.  The same scheme pads the cipher's 8-byte
// blocks and Base64's 3-byte groups, and one check strips either.
#include "padding.hpp"

#include <climits>
#include <cstring>

#include "dreloCrypt.h"

namespace drelo {

namespace {
// The check does not know which layer it strips, so it accepts any padding
// up to the larger block size.
constexpr int kMaxPad = 8;
// A padding byte holds its own count.
constexpr int kMaxBlockSize = UCHAR_MAX;
}  // namespace

int AddPad(unsigned char *buffer, int *len, int blockSize) noexcept {
    // Misuse would write before the buffer or divide by zero; refuse it
    // without touching anything.
    if (buffer == nullptr || len == nullptr || *len < 0 || blockSize < 1 ||
        blockSize > kMaxBlockSize)
        return UER_BADPARM;
    const int k = blockSize - *len % blockSize;
    if (*len > INT_MAX - k) return UER_BADPARM;
    std::memset(buffer + *len, k, static_cast<std::size_t>(k));
    *len += k;
    return UER_OK;
}

int RemovePad(const unsigned char *buffer, int *len) noexcept {
    if (buffer == nullptr || len == nullptr) return UER_BADPARM;
    if (*len < 1) return UER_BADPAD;
    // The count byte is read as a signed value: 0x80 and above are negative
    // and so refused like any count above the limit.
    const int v = static_cast<signed char>(buffer[*len - 1]);
    if (v < 0 || v > kMaxPad || v > *len) return UER_BADPAD;
    for (int i = *len - v; i < *len; ++i)
        if (buffer[i] != v) return UER_BADPAD;
    *len -= v;
    return UER_OK;
}

}  // namespace drelo
