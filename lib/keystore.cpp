#include "keystore.hpp"

#include <cstring>

#include "dreloCrypt.h"
#include "key_identifier.hpp"
#include "platform.hpp"

namespace drelo {
namespace {

constexpr char kKeyFileExtension[] = ".des";

}  // namespace

// The separator is left out when keyPath is empty as well: an empty
// directory is the current one, and "/ABC.des" would name a file in the
// root instead.
bool formKeyFilePath(const char *keyPath, const char *keyId, char *path,
                     std::size_t capacity) noexcept {
    const std::size_t dirLen = std::strlen(keyPath);
    const std::size_t idLen = std::strlen(keyId);
    const std::size_t extLen = sizeof kKeyFileExtension - 1;
    const bool addSeparator = dirLen > 0 && keyPath[dirLen - 1] != platform::kPathSeparator;
    const std::size_t sepLen = addSeparator ? 1 : 0;
    // Each term is checked on its own so that the sum cannot wrap around.
    if (dirLen >= capacity || idLen >= capacity) return false;
    if (dirLen + sepLen + idLen + extLen >= capacity) return false;

    char *out = path;
    std::memcpy(out, keyPath, dirLen);
    out += dirLen;
    if (addSeparator) *out++ = platform::kPathSeparator;
    std::memcpy(out, keyId, idLen);
    out += idLen;
    std::memcpy(out, kKeyFileExtension, sizeof kKeyFileExtension);  // with its NUL
    return true;
}

int readKeyFile(const char *path, unsigned char *buffer, int *len,
                platform::FileStamp *stamp) noexcept {
    const std::size_t capacity = *len > 0 ? static_cast<std::size_t>(*len) : 0;
    std::size_t got = 0;
    switch (platform::readRegularFile(path, buffer, capacity, &got, stamp)) {
    case platform::ReadOutcome::ok:
        // A negative capacity holds not even an empty file.
        if (*len < 0) return UER_NOKEY;
        *len = static_cast<int>(got);
        return UER_OK;
    case platform::ReadOutcome::tooLarge: return UER_NOKEY;
    case platform::ReadOutcome::unusable: break;
    }
    return UER_NOFILE;
}

int loadFile(const char *keyPath, const char *keyId, unsigned char *buffer, int *len) noexcept {
    if (!usableIdentifier(keyId)) return UER_NOFILE;
    char path[kKeyPathCapacity];
    if (!formKeyFilePath(keyPath, keyId, path, sizeof path)) return UER_NOFILE;
    platform::FileStamp stamp;
    return readKeyFile(path, buffer, len, &stamp);
}

int loadKeyRecord(const char *keyPath, const char *keyId, unsigned char *buffer,
                  int *len) noexcept {
    if (keyId == nullptr || buffer == nullptr || len == nullptr) return UER_BADPARM;
    if (keyPath == nullptr) {
#if defined(_WIN32)
        return loadRegistryKey(keyId, buffer, len);
#else
        return UER_BADPARM;
#endif
    }
    return loadFile(keyPath, keyId, buffer, len);
}

int checkKeyRecord(const unsigned char *record, int len, const char *keyId) noexcept {
    if (record == nullptr || keyId == nullptr) return UER_BADPARM;

    if (std::memcmp(record + key_record::kMagicOffset, key_record::kMagic,
                    sizeof key_record::kMagic) != 0) {
        return UER_BADKEY;
    }

    // The field is text up to its NUL; a damaged field without one is taken
    // as its four bytes, and nothing beyond the field is read.
    char marketId[key_record::kTextFieldWidth + 1] = {};
    std::memcpy(marketId, record + key_record::kMarketIdOffset, key_record::kTextFieldWidth);
    if (!identifiersMatch(marketId, keyId)) return UER_BADKEY;

    if (key_record::recordVersion(record) != key_record::kValidVersion) return UER_BADKEY;

    // A short record passed the loader, but its missing bytes were never
    // read and must not become key material.
    if (len != kKeyRecordSize) return UER_BADKEY;
    return UER_OK;
}

}  // namespace drelo
