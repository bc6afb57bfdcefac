// The store behind keyContextFor (key_cache.cpp): a bounded table of key
// contexts by key file path, shared by all threads under one lock.  Its one
// instance, g_keyCache, lives in key_cache.cpp; the library's test build
// also reaches it through the key cache seam (key_cache_seam_on.cpp).
#ifndef DRELO_LIB_KEY_CACHE_STORE_HPP
#define DRELO_LIB_KEY_CACHE_STORE_HPP

#include <cstdint>
#include <cstring>
#include <mutex>

#include "dreloCipher.h"
#include "keystore.hpp"
#include "platform.hpp"
#include "wipe.hpp"

namespace drelo {

class KeyCache {
public:
    // A handful of partners per process is the common case; a linear scan
    // of this many entries costs less than one system call.
    static constexpr int kEntries = 16;

    KeyCache() noexcept = default;
    ~KeyCache() { clear(); }
    KeyCache(const KeyCache &) = delete;
    KeyCache &operator=(const KeyCache &) = delete;

    // The record's key bytes (K1, K2 and the IV, one after another), which
    // the integrity tag's key is derived from.
    static constexpr std::size_t kKeyBytes = 3 * key_record::kDesKeyWidth;

    // Copies the context of path into *context and its key bytes into keys
    // (either may be null) when the entry's stamp is the one given and it
    // was loaded less than maxAgeNs before nowNs (a monotonic time).
    bool find(const char *path, const platform::FileStamp &stamp, std::int64_t nowNs,
              std::int64_t maxAgeNs, Des3Info *context, unsigned char *keys) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e == nullptr || !(e->stamp == stamp) || nowNs - e->loadedNs >= maxAgeNs) return false;
        e->lastUse = ++clock_;
        if (context != nullptr) *context = e->context;
        if (keys != nullptr) std::memcpy(keys, e->keys, kKeyBytes);
        return true;
    }

    // Stores the context and key bytes read from path at loadedNs (a
    // monotonic time).
    void store(const char *path, const platform::FileStamp &stamp, std::int64_t loadedNs,
               const Des3Info &context, const unsigned char *keys) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e == nullptr) e = leastRecentlyUsed();
        secureWipe(e, sizeof *e);
        e->used = true;
        e->lastUse = ++clock_;
        e->loadedNs = loadedNs;
        e->pathLen = std::strlen(path);
        std::memcpy(e->path, path, e->pathLen + 1);
        e->stamp = stamp;
        e->context = context;
        std::memcpy(e->keys, keys, kKeyBytes);
    }

    void forget(const char *path) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e != nullptr) secureWipe(e, sizeof *e);
    }

    // Gives the entry of path another stamp, keeping its context and when it
    // was loaded; false when there is no entry.  The test build's key cache
    // seam uses it to turn a change of the file into one no stamp shows.
    bool restamp(const char *path, const platform::FileStamp &stamp) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = locate(path);
        if (e == nullptr) return false;
        e->stamp = stamp;
        return true;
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
    struct Entry {
        bool used = false;
        std::uint64_t lastUse = 0;
        std::int64_t loadedNs = 0;
        std::size_t pathLen = 0;
        char path[kKeyPathCapacity] = {};
        platform::FileStamp stamp;
        Des3Info context = {};
        unsigned char keys[kKeyBytes] = {};
    };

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
    Entry entries_[kEntries] = {};
};

// Initialised at compile time wherever std::mutex allows it (every Unix C++
// library), so that no call can come before its constructor; its destructor
// wipes every key when the library is unloaded.
extern KeyCache g_keyCache;

}  // namespace drelo

#endif
