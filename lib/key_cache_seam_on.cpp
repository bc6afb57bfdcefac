// The key cache seam of the library's test build: lets tests empty the
// cache and see what it holds.
#include "key_cache_store.hpp"
#include "key_identifier.hpp"
#include "keystore.hpp"
#include "test_seams.hpp"

namespace drelo {

void clearKeyCache() noexcept { g_keyCache.clear(); }

bool keyCacheHolds(const char *keyPath, const char *keyId) noexcept {
    if (keyPath == nullptr || !usableIdentifier(keyId)) return false;
    char path[kKeyPathCapacity];
    return formKeyFilePath(keyPath, keyId, path, sizeof path) && g_keyCache.holds(path);
}

}  // namespace drelo
