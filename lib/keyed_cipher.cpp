#include "keyed_cipher.hpp"

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "keystore.hpp"
#include "padding.hpp"
#include "wipe.hpp"

namespace drelo {

int DesProc(const char *keyId, unsigned char *buffer, int *len, int direction,
            const char *keyPath) noexcept {
    if (keyId == nullptr || buffer == nullptr || len == nullptr) return UER_BADPARM;
    // Padding comes first, so the length has grown even when the key fails.
    if (direction == DES_ENCRYPT) {
        const int padded = AddPad(buffer, len, DES_BLOCKSIZE);
        if (padded != UER_OK) return padded;
    }

    unsigned char record[kKeyRecordSize] = {};
    WipeOnExit<decltype(record)> wipeRecord(record);
    int recordLen = kKeyRecordSize;
    int rc = loadKeyRecord(keyPath, keyId, record, &recordLen);
    if (rc != UER_OK) return rc;
    rc = checkKeyRecord(record, recordLen, keyId);
    if (rc != UER_OK) return rc;

    Des3Info context;
    WipeOnExit<Des3Info> wipeContext(context);
    des3InitKey(&context, record + kUserKey1Offset, record + kUserKey2Offset, record + kIvOffset);
    des3CBC(&context, buffer, *len, direction == DES_ENCRYPT ? DES_ENCRYPT : DES_DECRYPT);

    if (direction != DES_ENCRYPT && RemovePad(buffer, len) != UER_OK) return UER_BADPAD;
    return UER_OK;
}

}  // namespace drelo
