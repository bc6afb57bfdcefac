// Key store: the 38-byte key record, its loaders (key file; on Windows also
// the registry) and the key validity rule.
#ifndef DRELO_LIB_KEYSTORE_HPP
#define DRELO_LIB_KEYSTORE_HPP

#include <cstdint>

namespace drelo {

constexpr int kKeyRecordSize = 38;

// Field offsets of the big-endian key record.
constexpr int kMagicOffset = 0;         // 4 bytes: "ZEM\0"
constexpr int kVersionOffset = 4;       // 2 bytes, unsigned
constexpr int kMarketIdOffset = 6;      // 4 bytes, text
constexpr int kCreationTimeOffset = 10; // 4 bytes, signed
constexpr int kUserKey1Offset = 14;     // 8 bytes
constexpr int kUserKey2Offset = 22;     // 8 bytes
constexpr int kIvOffset = 30;           // 8 bytes

// Reads the key file <keyPath><sep><keyId>.des into buffer.  *len: in, the
// capacity; out, on success, the bytes read.  UER_OK, UER_NOFILE (cannot be
// opened, identifier with a separator, path over 255 characters), UER_NOKEY
// (file larger than the capacity).  keyPath and keyId must not be null.
int loadFile(const char *keyPath, const char *keyId, unsigned char *buffer, int *len) noexcept;

// The loader for a key directory that may be null: null is UER_BADPARM on
// the Unix builds and the registry (loadRegistryKey) on Windows.  A null
// keyId is UER_BADPARM.
int loadKeyRecord(const char *keyPath, const char *keyId, unsigned char *buffer, int *len) noexcept;

// The key validity rule for a loaded record of len bytes, checked in this
// order: magic "ZEM\0", marketId equal to keyId ignoring ASCII case,
// version 2; then a record shorter than 38 bytes is refused too, so bytes
// that were never read cannot become key material.  UER_OK or UER_BADKEY.
int checkKeyRecord(const unsigned char *record, int len, const char *keyId) noexcept;

// Big-endian field readers.
std::uint16_t recordVersion(const unsigned char *record) noexcept;
std::int32_t recordCreationTime(const unsigned char *record) noexcept;

}  // namespace drelo

#endif
