// Block padding shared by the cipher layer (8-byte blocks) and the Base64
// layer (3-byte groups): k bytes of value k, 1 <= k <= block size.
#ifndef DRELO_LIB_PADDING_HPP
#define DRELO_LIB_PADDING_HPP

namespace drelo {

// Appends the padding for blockSize at buffer + *len and grows *len.
// buffer must have room for blockSize more bytes.  UER_OK; UER_BADPARM, with
// nothing written, for a negative *len or a blockSize outside 1..255.
[[nodiscard]] int AddPad(unsigned char *buffer, int *len, int blockSize) noexcept;

// Checks and strips padding: the last byte v (signed) must be 0..8 and the
// last v bytes must all equal v.  UER_OK with *len reduced, or UER_BADPAD
// with *len unchanged (also for an empty buffer or one shorter than v);
// UER_BADPARM for a null argument.  The same bytes are looked at whatever
// they hold.
[[nodiscard]] int RemovePad(const unsigned char *buffer, int *len) noexcept;

}  // namespace drelo

#endif
