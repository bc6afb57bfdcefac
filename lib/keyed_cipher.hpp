// The keyed cipher step: load and check a partner's key record, then run
// two-key triple DES in CBC mode over a buffer in place.
#ifndef DRELO_LIB_KEYED_CIPHER_HPP
#define DRELO_LIB_KEYED_CIPHER_HPP

namespace drelo {

// Enciphers (DES_ENCRYPT: pads to 8 first) or deciphers (DES_DECRYPT: strips
// the padding after) the *len bytes of buffer with the key record of keyId.
// buffer needs room for 8 more bytes when enciphering.  UER_OK, UER_BADPARM
// (a null keyId, buffer or len; a null keyPath on Unix), UER_NOFILE,
// UER_NOKEY, UER_BADKEY, UER_BADPAD.
[[nodiscard]] int DesProc(const char *keyId, unsigned char *buffer, int *len, int direction,
                          const char *keyPath) noexcept;

}  // namespace drelo

#endif
