#include "key_cache.hpp"

#include <cstdint>
#include <cstring>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

#include "dreloCrypt.h"
#include "key_cache_store.hpp"
#include "key_identifier.hpp"
#include "keystore.hpp"
#include "platform.hpp"
#include "wipe.hpp"

namespace drelo {

KeyCache g_keyCache;

namespace {

constexpr std::int64_t kSettleNs = 2'000'000'000;
// Changes that leave every stamp as it was (a write through a shared
// mapping) are seen at most this long after the entry was read.
constexpr std::int64_t kRereadAfterNs = 1'000'000'000;

#if !defined(_WIN32)
// Registered when the library is loaded (a static initialiser of the shared
// object, or of the program the archive is linked into), before any thread
// can make a keyed call.  Registered lazily by the first keyed call, a fork()
// in another thread at that moment could hold the lock pthread_atfork waits
// for, and the child would wait forever for the registration's guard.
struct ForkHandlers {
    ForkHandlers() noexcept {
        pthread_atfork([] { g_keyCache.lockForFork(); }, [] { g_keyCache.unlockAfterFork(); },
                       [] { g_keyCache.unlockAfterFork(); });
    }
};
const ForkHandlers g_forkHandlers;
#endif

static_assert(key_record::kUserKey2Offset ==
                      key_record::kUserKey1Offset + key_record::kDesKeyWidth &&
                  key_record::kIvOffset == key_record::kUserKey2Offset + key_record::kDesKeyWidth,
              "K1, K2 and the IV follow one another");

// Fills what the caller asked for (either may be null) from a record that
// passed the validity rule.
void fromRecord(const unsigned char *record, Des3Info *context, unsigned char *keys) noexcept {
    if (context != nullptr)
        des3InitKey(context, record + key_record::kUserKey1Offset,
                    record + key_record::kUserKey2Offset, record + key_record::kIvOffset);
    if (keys != nullptr)
        std::memcpy(keys, record + key_record::kUserKey1Offset, KeyCache::kKeyBytes);
}

// The uncached road: any loader, then the validity rule.
int loadUncached(const char *keyPath, const char *keyId, Des3Info *context,
                 unsigned char *keys) noexcept {
    unsigned char record[kKeyRecordSize] = {};
    WipeOnExit<decltype(record)> wipeRecord(record);
    int len = kKeyRecordSize;
    int rc = loadKeyRecord(keyPath, keyId, record, &len);
    if (rc == UER_OK) rc = checkKeyRecord(record, len, keyId);
    if (rc == UER_OK) fromRecord(record, context, keys);
    return rc;
}

// The key material of keyId, from the cache or by loading and checking the
// record; context and keys as fromRecord.
int keyMaterialFor(const char *keyPath, const char *keyId, Des3Info *context,
                   unsigned char *keys) noexcept {
    if (keyPath == nullptr || !platform::kFileStampsIdentifyFiles)
        return loadUncached(keyPath, keyId, context, keys);

    if (!usableIdentifier(keyId)) return UER_NOFILE;
    char path[kKeyPathCapacity];
    if (!formKeyFilePath(keyPath, keyId, path, sizeof path)) return UER_NOFILE;

    const std::int64_t now = platform::monotonicNs();
    platform::FileStamp current;
    if (platform::currentStamp(path, &current) &&
        g_keyCache.find(path, current, now, kRereadAfterNs, context, keys))
        return UER_OK;

    // Taken before the file is opened: any change made after this moment
    // carries a later time than the one the file shows now.
    const std::int64_t openedAt = platform::wallClockNs();
    unsigned char record[kKeyRecordSize] = {};
    WipeOnExit<decltype(record)> wipeRecord(record);
    int len = kKeyRecordSize;
    platform::FileStamp stamp;
    int rc = readKeyFile(path, record, &len, &stamp);
    if (rc == UER_OK) rc = checkKeyRecord(record, len, keyId);
    if (rc != UER_OK) {
        g_keyCache.forget(path);
        return rc;
    }
    // The cache keeps both forms, whichever the caller asked for.
    Des3Info own;
    WipeOnExit<Des3Info> wipeOwn(own);
    Des3Info *schedule = context != nullptr ? context : &own;
    fromRecord(record, schedule, keys);
    if (openedAt - stamp.lastChangeNs() >= kSettleNs)
        g_keyCache.store(path, stamp, now, *schedule, record + key_record::kUserKey1Offset);
    else
        g_keyCache.forget(path);
    return UER_OK;
}

}  // namespace

int keyContextFor(const char *keyPath, const char *keyId, Des3Info *context) noexcept {
    if (keyId == nullptr || context == nullptr) return UER_BADPARM;
    return keyMaterialFor(keyPath, keyId, context, nullptr);
}

int keyBytesFor(const char *keyPath, const char *keyId, unsigned char *keys) noexcept {
    if (keyId == nullptr || keys == nullptr) return UER_BADPARM;
    return keyMaterialFor(keyPath, keyId, nullptr, keys);
}

}  // namespace drelo
