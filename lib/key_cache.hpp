// Key contexts of recently used key files, so that a keyed call costs one
// stat() instead of opening and reading the key file and building both DES
// key schedules again.
//
// An entry is served only while the file at its path is provably the one it
// was read from: same device, inode, size, modification and change time
// (nanoseconds where kept).  Any difference, or a failing stat (a file gone
// or a directory no longer searchable), reloads through the normal path,
// so a replaced, rewritten, chmod-ed or deleted key file takes effect on the
// very next call.  A change no stamp shows (a write through a shared mapping
// leaves them all as they were on some file systems) is seen within a
// second: an entry read more than a second ago is read again, one read per
// key file per second.  A file is cached only when its last change was at
// least two seconds before it was opened: file systems with coarse timestamps
// could otherwise give a second write within the same tick the same stamp.
// Failures are never cached.  The cache is bounded (least recently used
// entries go first), shared by all threads under one lock, and wiped entry
// by entry on eviction and as a whole when the library is unloaded.
//
// The stat runs with the caller's rights, like the open it replaces, but
// only the directories' permissions bind it: a process that switches to a
// user who may not read the file itself keeps using what it read before
// (checking the process's user and group on every call would cost two more
// system calls, a third of a cached call).
//
// The Windows registry store, and key files where stamps cannot identify a
// file (Windows), are read on every call.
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
