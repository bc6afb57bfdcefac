// The key cache seam of the library's test build: lets tests empty the
// cache, see what it holds, and hide a key file's change from it.
#include "key_cache_store.hpp"
#include "key_identifier.hpp"
#include "keystore.hpp"
#include "platform.hpp"
#include "test_seams.hpp"

namespace drelo {

void clearKeyCache() noexcept { g_keyCache.clear(); }

bool keyCacheHolds(const char *keyPath, const char *keyId) noexcept {
    if (keyPath == nullptr || !usableIdentifier(keyId)) return false;
    char path[kKeyPathCapacity];
    return formKeyFilePath(keyPath, keyId, path, sizeof path) && g_keyCache.holds(path);
}

bool hideKeyFileChange(const char *keyPath, const char *keyId) noexcept {
    if (keyPath == nullptr || !usableIdentifier(keyId)) return false;
    char path[kKeyPathCapacity];
    platform::FileStamp now;
    return formKeyFilePath(keyPath, keyId, path, sizeof path) &&
           platform::currentStamp(path, &now) && g_keyCache.restamp(path, now);
}

}  // namespace drelo
