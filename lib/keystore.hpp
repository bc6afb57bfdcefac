// Key store: the 38-byte key record, its loaders (key file; on Windows also
// the registry) and the key validity rule.
#ifndef DRELO_LIB_KEYSTORE_HPP
#define DRELO_LIB_KEYSTORE_HPP

#include <cstddef>
#include <cstdint>

#include "key_record_layout.hpp"
#include "platform.hpp"

namespace drelo {

// The record's layout and readers live in common/key_record_layout.hpp
// (drelo::key_record); the library counts record lengths in int, as its
// interface does.
constexpr int kKeyRecordSize = static_cast<int>(key_record::kSize);

// Size of the key file path buffer, terminator included.
constexpr int kKeyPathCapacity = 256;

// Forms <keyPath><sep><keyId>.des in path; the separator is left out when
// keyPath already ends in the platform's own.  False, with nothing written,
// when the path and its terminator would not fit into capacity bytes.
bool formKeyFilePath(const char *keyPath, const char *keyId, char *path,
                     std::size_t capacity) noexcept;

// Reads the key file at path into buffer, with *len and the result codes as
// for loadFile below; on success *stamp describes the file that was read
// (where stamps identify files on this platform).
int readKeyFile(const char *path, unsigned char *buffer, int *len,
                platform::FileStamp *stamp) noexcept;

// Reads the key file <keyPath><sep><keyId>.des into buffer.  The separator
// is left out when keyPath already ends in the platform's own; an empty
// keyPath means the current directory (path "<keyId>.des").  *len: in, the
// capacity; out, on success only, the bytes read (a shorter file is read
// whole).  UER_OK; UER_NOFILE when the file cannot be opened or is not a
// regular file, the identifier is empty or holds a separator, or the path
// would need more than 255 characters; UER_NOKEY when the file is larger
// than the capacity (nothing is read).  On failure buffer and *len are
// untouched.  keyPath and keyId must not be null.
[[nodiscard]] int loadFile(const char *keyPath, const char *keyId, unsigned char *buffer,
                           int *len) noexcept;

// The loader for a key directory that may be null: null is UER_BADPARM on
// the Unix builds and the registry (loadRegistryKey) on Windows; otherwise
// loadFile.  A null keyId, buffer or len is UER_BADPARM.
[[nodiscard]] int loadKeyRecord(const char *keyPath, const char *keyId, unsigned char *buffer,
                                int *len) noexcept;

#if defined(_WIN32)
// The registry key store (registry_win.cpp): reads the value "des" of
// HKEY_LOCAL_MACHINE\<key_record::kRegistryKeysPath><keyId> into buffer, with *len
// as for loadFile.  UER_OK or UER_NOKEY.
[[nodiscard]] int loadRegistryKey(const char *keyId, unsigned char *buffer, int *len) noexcept;
#endif

// The key validity rule for a loaded record of len bytes, checked in this
// order: magic "ZEM\0", marketId (text up to its NUL, or all 4 bytes when
// the field holds none) equal to keyId ignoring ASCII case, version 2; then
// a record of any length but 38 bytes is refused too, so bytes that were
// never read cannot become key material.  record must address 38 bytes (the
// callers zero their buffer before loading).  UER_OK or UER_BADKEY;
// UER_BADPARM for a null argument.
[[nodiscard]] int checkKeyRecord(const unsigned char *record, int len, const char *keyId) noexcept;

}  // namespace drelo

#endif
