#include <cstddef>
#include <cstring>
#include <ctime>

#include "dreloCrypt.h"
#include "keystore.hpp"
#include "wipe.hpp"

namespace {

// Copies the text at src, read no further than srcMax bytes, into the field
// dst of dstSize bytes: up to and including its NUL, cut to dstSize - 1
// characters when longer.  Bytes of dst behind the NUL are left alone.
void copyTextField(char *dst, std::size_t dstSize, const char *src, std::size_t srcMax) noexcept {
    const std::size_t limit = srcMax < dstSize - 1 ? srcMax : dstSize - 1;
    std::size_t n = 0;
    while (n < limit && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

const char *recordText(const unsigned char *record, std::size_t offset) noexcept {
    return reinterpret_cast<const char *>(record + offset);
}

}  // namespace

extern "C" DRELO_API int zemGetKeyInfo(zemKeyInfo *info, const char *keyPath,
                                       const char *keyId) noexcept {
    using namespace drelo;
    if (info == nullptr || keyId == nullptr) return UER_BADPARM;

    // Zeroed first, so that a short file leaves defined bytes behind it;
    // wiped on every way out, although only the descriptive fields leave.
    unsigned char record[kKeyRecordSize] = {};
    WipeOnExit<decltype(record)> wipeRecord(record);
    int recordLen = kKeyRecordSize;
    const int rc = loadKeyRecord(keyPath, keyId, record, &recordLen);
    if (rc != UER_OK) return rc;

    // Every field is filled before the record is judged, so that a caller
    // can show an invalid record together with UER_BADKEY.
    copyTextField(info->keyId, sizeof info->keyId, keyId, sizeof info->keyId);
    info->keySize = recordLen;
    copyTextField(info->id, sizeof info->id, recordText(record, key_record::kMagicOffset),
                  key_record::kTextFieldWidth);
    info->version = key_record::recordVersion(record);
    copyTextField(info->marketId, sizeof info->marketId,
                  recordText(record, key_record::kMarketIdOffset), key_record::kTextFieldWidth);
    info->creationTime = static_cast<time_t>(key_record::recordCreationTime(record));

    return checkKeyRecord(record, recordLen, keyId);
}
