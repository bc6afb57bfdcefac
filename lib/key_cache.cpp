#include "key_cache.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

#include "dreloCrypt.h"
#include "key_identifier.hpp"
#include "keystore.hpp"
#include "platform.hpp"
#include "wipe.hpp"

namespace drelo {
namespace {

// A handful of partners per process is the common case; a linear scan of
// this many entries costs less than one system call.
constexpr int kCacheEntries = 16;
constexpr std::int64_t kSettleNs = 2'000'000'000;

struct Entry {
    bool used = false;
    std::uint64_t lastUse = 0;
    std::size_t pathLen = 0;
    char path[kKeyPathCapacity] = {};
    platform::FileStamp stamp;
    Des3Info context = {};
};

class KeyCache {
public:
    KeyCache() noexcept = default;
    ~KeyCache() { clear(); }
    KeyCache(const KeyCache &) = delete;
    KeyCache &operator=(const KeyCache &) = delete;

    // Copies the context of path into *context when the entry's stamp is
    // the one given.
    bool find(const char *path, const platform::FileStamp &stamp, Des3Info *context) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e == nullptr || !(e->stamp == stamp)) return false;
        e->lastUse = ++clock_;
        *context = e->context;
        return true;
    }

    void store(const char *path, const platform::FileStamp &stamp,
               const Des3Info &context) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e == nullptr) e = leastRecentlyUsed();
        secureWipe(e, sizeof *e);
        e->used = true;
        e->lastUse = ++clock_;
        e->pathLen = std::strlen(path);
        std::memcpy(e->path, path, e->pathLen + 1);
        e->stamp = stamp;
        e->context = context;
    }

    void forget(const char *path) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e != nullptr) secureWipe(e, sizeof *e);
    }

    bool holds(const char *path) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        return locate(path) != nullptr;
    }

    void clear() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        secureWipe(entries_, sizeof entries_);
    }

    // Around fork(): the child gets the lock free even when another thread
    // of the parent held it at that moment.
    void lockForFork() noexcept { mutex_.lock(); }
    void unlockAfterFork() noexcept { mutex_.unlock(); }

private:
    Entry *locate(const char *path) noexcept {
        const std::size_t len = std::strlen(path);
        for (Entry &e : entries_) {
            if (e.used && e.pathLen == len && std::memcmp(e.path, path, len) == 0) return &e;
        }
        return nullptr;
    }

    // A free entry if there is one, else the one unused longest.
    Entry *leastRecentlyUsed() noexcept {
        Entry *oldest = &entries_[0];
        for (Entry &e : entries_) {
            if (!e.used) return &e;
            if (e.lastUse < oldest->lastUse) oldest = &e;
        }
        return oldest;
    }

    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    Entry entries_[kCacheEntries] = {};
};

// Initialised at compile time wherever std::mutex allows it (every Unix
// C++ library), so that no call can come before its constructor; its
// destructor wipes every key when the library is unloaded.
KeyCache g_cache;

void registerForkHandlers() noexcept {
#if !defined(_WIN32)
    static const bool registered = [] {
        pthread_atfork([] { g_cache.lockForFork(); }, [] { g_cache.unlockAfterFork(); },
                       [] { g_cache.unlockAfterFork(); });
        return true;
    }();
    static_cast<void>(registered);
#endif
}

void contextFromRecord(const unsigned char *record, Des3Info *context) noexcept {
    des3InitKey(context, record + kUserKey1Offset, record + kUserKey2Offset, record + kIvOffset);
}

// The uncached road: any loader, then the validity rule.
int loadContext(const char *keyPath, const char *keyId, Des3Info *context) noexcept {
    unsigned char record[kKeyRecordSize] = {};
    WipeOnExit<decltype(record)> wipeRecord(record);
    int len = kKeyRecordSize;
    int rc = loadKeyRecord(keyPath, keyId, record, &len);
    if (rc == UER_OK) rc = checkKeyRecord(record, len, keyId);
    if (rc == UER_OK) contextFromRecord(record, context);
    return rc;
}

}  // namespace

int keyContextFor(const char *keyPath, const char *keyId, Des3Info *context) noexcept {
    if (keyId == nullptr || context == nullptr) return UER_BADPARM;
    if (keyPath == nullptr || !platform::kFileStampsIdentifyFiles)
        return loadContext(keyPath, keyId, context);

    if (!usableIdentifier(keyId)) return UER_NOFILE;
    char path[kKeyPathCapacity];
    if (!formKeyFilePath(keyPath, keyId, path, sizeof path)) return UER_NOFILE;

    registerForkHandlers();
    platform::FileStamp current;
    if (platform::currentStamp(path, &current) && g_cache.find(path, current, context))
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
        g_cache.forget(path);
        return rc;
    }
    contextFromRecord(record, context);
    if (openedAt - stamp.lastChangeNs() >= kSettleNs)
        g_cache.store(path, stamp, *context);
    else
        g_cache.forget(path);
    return UER_OK;
}

void clearKeyCache() noexcept { g_cache.clear(); }

bool keyCacheHolds(const char *keyPath, const char *keyId) noexcept {
    if (keyPath == nullptr || !usableIdentifier(keyId)) return false;
    char path[kKeyPathCapacity];
    return formKeyFilePath(keyPath, keyId, path, sizeof path) && g_cache.holds(path);
}

}  // namespace drelo
