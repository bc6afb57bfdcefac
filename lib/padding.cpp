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
    // Every one of the last kMaxPad bytes (as many as the buffer holds) is
    // looked at whatever the count says, and the verdict is taken once at the
    // end: where the padding goes wrong does not change the work done.
    unsigned bad = static_cast<unsigned>(v < 0) | static_cast<unsigned>(v > kMaxPad) |
                   static_cast<unsigned>(v > *len);
    const int window = *len < kMaxPad ? *len : kMaxPad;
    for (int i = 1; i <= window; ++i) {
        bad |= static_cast<unsigned>(i <= v) & static_cast<unsigned>(buffer[*len - i] != v);
    }
    if (bad != 0) return UER_BADPAD;
    *len -= v;
    return UER_OK;
}

}  // namespace drelo
