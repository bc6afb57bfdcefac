// Key contexts of recently used key files, so that a keyed call costs one
// stat() instead of opening and reading the key file and building both DES
// key schedules again.  The rules callers rely on (what counts as a change,
// the one-second re-read, the two-second settling, that failures are never
// cached, wiping) are stated once, under "Keys." in include/dreloCrypt.h;
// this implements them.
//
// The stat runs with the caller's rights, like the open it replaces, but
// only the directories' permissions bind it: a process that switches to a
// user who may not read the file itself keeps using what it read before
// (checking the process's user and group on every call would cost two more
// system calls, a third of a cached call).
#ifndef DRELO_LIB_KEY_CACHE_HPP
#define DRELO_LIB_KEY_CACHE_HPP

#include "dreloCipher.h"

namespace drelo {

// Fills *context with the triple-DES context of the key record of keyId
// (both schedules, chain value at the record's IV), from the cache or by
// loading and checking the record.  Results as loadKeyRecord followed by
// checkKeyRecord: UER_OK, UER_BADPARM, UER_NOFILE, UER_NOKEY, UER_BADKEY.
// The caller wipes *context when done.
int keyContextFor(const char *keyPath, const char *keyId, Des3Info *context) noexcept;

// Copies the record's K1, K2 and IV (KeyCache::kKeyBytes = 24 bytes, one
// after another) of keyId into keys, from the cache or as keyContextFor
// loads them; the same results.  The caller wipes keys when done.
int keyBytesFor(const char *keyPath, const char *keyId, unsigned char *keys) noexcept;

}  // namespace drelo

#endif
