#include "keyed_cipher.hpp"

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "key_cache.hpp"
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

    // Every call starts from the record's IV: the context is a fresh copy.
    Des3Info context;
    WipeOnExit<Des3Info> wipeContext(context);
    const int rc = keyContextFor(keyPath, keyId, &context);
    if (rc != UER_OK) return rc;
    des3CBC(&context, buffer, *len, direction == DES_ENCRYPT ? DES_ENCRYPT : DES_DECRYPT);

    if (direction != DES_ENCRYPT && RemovePad(buffer, len) != UER_OK) return UER_BADPAD;
    return UER_OK;
}

}  // namespace drelo
