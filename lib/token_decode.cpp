// zemDecodeUrl: token in, checked query string out.
//
// The token is unescaped in place, its PID, CRYPTO and DATA parameters are
// read by name, DATA is Base64-decoded, its Base64 padding stripped,
// deciphered in modes 1 and 3, and its CRC-32 and enclosed PID checked.
// Mode 3 tokens are plain: the token itself is the result, merged with the
// enclosed parameters of an optional enciphered DATA part.
//
// Every write into url is bounded by the capacity the caller passed in
// *urlLen; a result that does not fit gives UER_BADSIZE.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "keyed_cipher.hpp"
#include "padding.hpp"
#include "platform.hpp"
#include "querystring.hpp"
#include "scratch.hpp"
#include "token.hpp"

namespace drelo {
namespace {

// Appends src to the text in dst, whose buffer holds capacity bytes.
bool appendBounded(char *dst, std::size_t capacity, const char *src) noexcept {
    const std::size_t used = std::strlen(dst);
    const std::size_t add = std::strlen(src);
    if (used + add + 1 > capacity) return false;
    std::memcpy(dst + used, src, add + 1);
    return true;
}

// Verifies the big-endian CRC-32 at the end of a block of len bytes and
// returns the length of the text before it, or -1.
int checkedTextLength(const unsigned char *block, int len) noexcept {
    if (len < kChecksumLen) return -1;
    const int textLen = len - kChecksumLen;
    const unsigned char *p = block + textLen;
    const uLong carried = (static_cast<uLong>(p[0]) << 24) | (static_cast<uLong>(p[1]) << 16) |
                          (static_cast<uLong>(p[2]) << 8) | static_cast<uLong>(p[3]);
    const uLong computed = crc32(0L, block, static_cast<uInt>(textLen));
    return computed == carried ? textLen : -1;
}

}  // namespace
}  // namespace drelo

extern "C" DRELO_API int zemDecodeUrl(char *token, int tokenLen, char *url, int *urlLen,
                                      int *cryptoMode, const char *keyPath) {
    using namespace drelo;
    if (token == nullptr || url == nullptr || tokenLen > *urlLen) return UER_BADPARM;
    if (keyPath == nullptr && !platform::kNullKeyPathUsesRegistry) return UER_BADPARM;
    const int capacityIn = *urlLen;
    const std::size_t capacity = capacityIn > 0 ? static_cast<std::size_t>(capacityIn) : 0;

    // Sized from the text actually there, not from tokenLen, which a caller
    // may understate.
    const std::size_t tokenChars = std::strlen(token);
    if (tokenChars >= static_cast<std::size_t>(INT_MAX)) return UER_BADPARM;
    ScratchBuffer value(tokenChars + 1);
    if (!value.ok()) return UER_NOMEM;
    const int valueMax = static_cast<int>(value.size() - 1);

    reformatUrl(token);

    char pid[kPidMaxLen + 1];
    if (zemGetParam(token, "PID", pid, kPidMaxLen) != UER_OK) return UER_BADURL;
    char keyId[kKeyIdLen + 1];
    keyIdFromPid(pid, keyId);

    char crypto[2];
    if (zemGetParam(token, "CRYPTO", crypto, 1) != UER_OK) return UER_BADURL;
    const int mode = crypto[0] - '0';
    if (mode < 0 || mode > 3) return UER_BADURL;

    if (mode == 3) {
        const std::size_t plainLen = std::strlen(token);
        if (plainLen + 1 > capacity) return UER_BADSIZE;
        std::memcpy(url, token, plainLen + 1);
        if (cryptoMode != nullptr) {
            zemDelParam(url, "CRYPTO");
            *cryptoMode = 3;
        }
        *urlLen = static_cast<int>(std::strlen(url));
    }

    if (zemGetParam(token, "DATA", value.chars(), valueMax) != UER_OK)
        return mode == 3 ? UER_OK : UER_BADURL;

    ScratchBuffer plainBlock;
    unsigned char *block = reinterpret_cast<unsigned char *>(url);
    if (mode == 3) {
        reformatUrl(value.chars());
        plainBlock = ScratchBuffer(std::strlen(value.chars()) + 1);
        if (!plainBlock.ok()) return UER_NOMEM;
        block = plainBlock.bytes();
    }
    // The decoder is given the DATA text's length as its capacity and stores
    // below both that and three bytes per started group of four characters.
    // In modes 0 to 2 those stores land in url: with an honest tokenLen they
    // always fit; with an understated one the block may not, and then the
    // result cannot fit either.
    const std::size_t blockCapacity = std::strlen(value.chars());
    if (mode != 3 && std::min(blockCapacity, (blockCapacity + 3) / 4 * 3) > capacity)
        return UER_BADSIZE;

    // A damaged DATA text can decode to a count above the capacity; no such
    // count may reach the padding check.
    int blockLen = HTUU_decode(value.chars(), block, static_cast<int>(blockCapacity));
    if (blockLen < 0 || static_cast<std::size_t>(blockLen) > blockCapacity) return UER_BADPAD;
    if (RemovePad(block, &blockLen) != UER_OK) return UER_BADPAD;

    if (mode == 1 || mode == 3) {
        const int rc = DesProc(keyId, block, &blockLen, DES_DECRYPT, keyPath);
        if (rc != UER_OK) return rc;
    } else if (mode == 2) {
        return UER_BADPARM;
    }

    const int textLen = checkedTextLength(block, blockLen);
    if (textLen < 0) return UER_CRC;
    char *text = reinterpret_cast<char *>(block);
    text[textLen] = '\0';
    reformatUrl(text);

    char innerPid[kPidMaxLen + 1];
    if (zemGetParam(text, "PID", innerPid, kPidMaxLen) != UER_OK) return UER_BADURL;
    if (std::strcmp(innerPid, pid) != 0) return UER_BADURL;

    if (mode == 3) {
        zemDelParam(text, "PID");
        zemDelParam(url, "DATA");
        if (!appendBounded(url, capacity, "&") || !appendBounded(url, capacity, text))
            return UER_BADSIZE;
    }

    if (cryptoMode == nullptr) {
        if (zemFindParam(url, "CRYPTO") == nullptr) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "&CRYPTO=%d", mode);
            if (!appendBounded(url, capacity, suffix)) return UER_BADSIZE;
        }
    } else {
        *cryptoMode = mode;
    }
    *urlLen = static_cast<int>(std::strlen(url));
    return UER_OK;
}
