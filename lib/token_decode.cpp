// zemDecodeUrl: token in, checked query string out.
//
// The decoding runs in four steps, each a function below:
//   1. readHeader      unescape the token in place, read PID and CRYPTO;
//   2. copyPlainPart   mode 3 only: the unescaped token is the result so far;
//   3. openBlock       DATA: Base64, its padding, the cipher in modes 1 and 3,
//                      the CRC-32, the enclosed text and its PID;
//   4. mergeEnclosed   mode 3 only: the enclosed parameters join the plain ones.
// The order is the one peers rely on (the plain part of a mode 3 token is
// written to url before its DATA part is checked).  Every write into url is
// bounded by the capacity the caller passed in *urlLen; a result that does
// not fit gives UER_BADSIZE.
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
#include "token_codec.hpp"

namespace drelo {
namespace {

// What the token's header says.
struct TokenHeader {
    char pid[kPidMaxLen + 1];
    char keyId[kKeyIdLen + 1];
    int mode;
};

// The caller's output buffer.
struct Output {
    char *url;
    std::size_t capacity;
};

// Appends src to the text in dst, whose buffer holds capacity bytes.
[[nodiscard]] bool appendBounded(char *dst, std::size_t capacity, const char *src) noexcept {
    const std::size_t used = std::strlen(dst);
    const std::size_t add = std::strlen(src);
    if (used + add + 1 > capacity) return false;
    std::memcpy(dst + used, src, add + 1);
    return true;
}

// Whether the big-endian CRC-32 at the end of a block of len bytes is the
// checksum of the text before it; *textLen is that text's length (-1 when
// the block cannot hold a checksum).  The checksum is computed whatever the
// block holds.
bool checksumMatches(const unsigned char *block, int len, int *textLen) noexcept {
    if (len < kChecksumLen) {
        *textLen = -1;
        return false;
    }
    *textLen = len - kChecksumLen;
    const unsigned char *p = block + *textLen;
    const uLong carried = (static_cast<uLong>(p[0]) << 24) | (static_cast<uLong>(p[1]) << 16) |
                          (static_cast<uLong>(p[2]) << 8) | static_cast<uLong>(p[3]);
    const uLong computed = crc32(0L, block, static_cast<uInt>(*textLen));
    return computed == carried;
}

// Step 1: unescapes the token in place and reads PID (at most 7
// characters; its first 3 are the key identifier) and the CRYPTO digit.
[[nodiscard]] int readHeader(char *token, TokenHeader *header, DecodeFindings *findings) noexcept {
    if (reformatUrl(token) != std::strlen(token)) findings->nulByte = true;
    if (zemGetParam(token, "PID", header->pid, kPidMaxLen) != UER_OK) return UER_BADURL;
    keyIdFromPid(header->pid, header->keyId);

    char crypto[2];
    if (zemGetParam(token, "CRYPTO", crypto, 1) != UER_OK) return UER_BADURL;
    header->mode = crypto[0] - '0';
    if (header->mode < 0 || header->mode > 3) return UER_BADURL;
    return UER_OK;
}

// Step 2 (mode 3): the unescaped token is the plain part of the result.
// It is reported at once, before the DATA part is looked at.
[[nodiscard]] int copyPlainPart(const char *token, Output out, int *urlLen,
                                int *cryptoMode) noexcept {
    const std::size_t plainLen = std::strlen(token);
    if (plainLen + 1 > out.capacity) return UER_BADSIZE;
    std::memcpy(out.url, token, plainLen + 1);
    if (cryptoMode != nullptr) {
        (void)zemDelParam(out.url, "CRYPTO");  // absent is fine
        *cryptoMode = 3;
    }
    *urlLen = static_cast<int>(std::strlen(out.url));
    return UER_OK;
}

// Step 3: opens the DATA value (already read into data) into block, which
// holds blockCapacity bytes: Base64, its padding, the cipher in modes 1 and
// 3, the checksum.  On success *text is the enclosed text, terminated and
// unescaped in place inside block, and its PID equals the header's.
//
// Once the block is decoded, every step runs whatever the steps before it
// found (a padding that fails its check is left in place, and the next step
// takes the block as it is), and the first failure in the order below
// decides the result.  A token whose padding fails costs the same work as
// one whose checksum fails: the time taken does not tell them apart (no
// timing padding oracle), while the result codes stay what they always
// were.
[[nodiscard]] int openBlock(char *data, const TokenHeader &header, unsigned char *block,
                            std::size_t blockCapacity, const char *keyPath, char **text,
                            DecodeFindings *findings) noexcept {
    // A damaged DATA text can decode to a count above the capacity; no such
    // count may reach the padding check.  Neither depends on a key.
    int blockLen = HTUU_decode(data, block, static_cast<int>(blockCapacity));
    if (blockLen < 0 || static_cast<std::size_t>(blockLen) > blockCapacity) return UER_BADPAD;

    const bool base64PaddingOk = RemovePad(block, &blockLen) == UER_OK;
    int keyRc = UER_OK;
    bool cipherPaddingOk = true;
    if (header.mode == 1 || header.mode == 3) {
        const int rc = DesProc(header.keyId, block, &blockLen, DES_DECRYPT, keyPath);
        cipherPaddingOk = rc != UER_BADPAD;
        if (cipherPaddingOk) keyRc = rc;
    }
    int textLen = -1;
    const bool checksumOk = checksumMatches(block, blockLen, &textLen);
    if (header.mode != 3) findings->blockTextLen = textLen;

    if (!base64PaddingOk) return UER_BADPAD;
    if (header.mode == 2) return UER_BADPARM;
    if (keyRc != UER_OK) return keyRc;
    if (!cipherPaddingOk) return UER_BADPAD;
    if (!checksumOk) return UER_CRC;

    char *enclosed = reinterpret_cast<char *>(block);
    enclosed[textLen] = '\0';
    if (reformatUrl(enclosed) != std::strlen(enclosed)) findings->nulByte = true;

    char innerPid[kPidMaxLen + 1];
    if (zemGetParam(enclosed, "PID", innerPid, kPidMaxLen) != UER_OK) return UER_BADURL;
    if (std::strcmp(innerPid, header.pid) != 0) return UER_BADURL;
    *text = enclosed;
    return UER_OK;
}

// Step 4 (mode 3): the plain parameters without DATA, "&", then the
// enclosed parameters without their PID (the plain part holds it).
[[nodiscard]] int mergeEnclosed(Output out, char *text) noexcept {
    (void)zemDelParam(text, "PID");      // present: openBlock checked it
    (void)zemDelParam(out.url, "DATA");  // present: it was just opened
    if (!appendBounded(out.url, out.capacity, "&") || !appendBounded(out.url, out.capacity, text))
        return UER_BADSIZE;
    return UER_OK;
}

// Reports the token's mode: through cryptoMode when given, else as
// "&CRYPTO=<mode>" appended unless the result already holds CRYPTO.
[[nodiscard]] int reportMode(Output out, int mode, int *cryptoMode) noexcept {
    if (cryptoMode != nullptr) {
        *cryptoMode = mode;
        return UER_OK;
    }
    if (zemFindParam(out.url, "CRYPTO") != nullptr) return UER_OK;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "&CRYPTO=%d", mode);
    return appendBounded(out.url, out.capacity, suffix) ? UER_OK : UER_BADSIZE;
}

}  // namespace
}  // namespace drelo

namespace drelo {

int decodeToken(char *token, int tokenLen, char *url, int *urlLen, int *cryptoMode,
                const char *keyPath, DecodeFindings *findings) noexcept {
    DecodeFindings ignored;
    if (findings == nullptr) findings = &ignored;
    if (token == nullptr || url == nullptr || urlLen == nullptr || tokenLen > *urlLen)
        return UER_BADPARM;
    if (keyPath == nullptr && !platform::kNullKeyPathUsesRegistry) return UER_BADPARM;
    const Output out{url, *urlLen > 0 ? static_cast<std::size_t>(*urlLen) : 0};

    // Sized from the text actually there, not from tokenLen, which a caller
    // may understate.
    const std::size_t tokenChars = std::strlen(token);
    if (tokenChars >= static_cast<std::size_t>(INT_MAX)) return UER_BADPARM;
    ScratchBuffer data(tokenChars + 1);
    if (!data.ok()) return UER_NOMEM;

    TokenHeader header{};
    int rc = readHeader(token, &header, findings);
    if (rc != UER_OK) return rc;

    if (header.mode == 3) {
        rc = copyPlainPart(token, out, urlLen, cryptoMode);
        if (rc != UER_OK) return rc;
    }

    if (zemGetParam(token, "DATA", data.chars(), static_cast<int>(tokenChars)) != UER_OK)
        return header.mode == 3 ? UER_OK : UER_BADURL;

    // The block goes straight into url in modes 0 to 2; in mode 3 url holds
    // the plain part, and the DATA value, escaped once more, decodes into a
    // buffer of its own.
    ScratchBuffer ownBlock;
    unsigned char *block = reinterpret_cast<unsigned char *>(url);
    if (header.mode == 3) {
        if (reformatUrl(data.chars()) != std::strlen(data.chars())) findings->nulByte = true;
        ownBlock = ScratchBuffer(std::strlen(data.chars()) + 1);
        if (!ownBlock.ok()) return UER_NOMEM;
        block = ownBlock.bytes();
    }
    // The decoder is given the DATA text's length as its capacity and stores
    // below both that and three bytes per started group of four characters.
    // In modes 0 to 2 those stores land in url: with an honest tokenLen they
    // always fit; with an understated one the block may not, and then the
    // result cannot fit either.
    const std::size_t blockCapacity = std::strlen(data.chars());
    if (header.mode != 3 && std::min(blockCapacity, (blockCapacity + 3) / 4 * 3) > out.capacity)
        return UER_BADSIZE;

    char *text = nullptr;
    rc = openBlock(data.chars(), header, block, blockCapacity, keyPath, &text, findings);
    if (rc != UER_OK) return rc;

    if (header.mode == 3) {
        rc = mergeEnclosed(out, text);
        if (rc != UER_OK) return rc;
    }
    rc = reportMode(out, header.mode, cryptoMode);
    if (rc != UER_OK) return rc;
    *urlLen = static_cast<int>(std::strlen(url));
    return UER_OK;
}

}  // namespace drelo

extern "C" DRELO_API int zemDecodeUrl(char *token, int tokenLen, char *url, int *urlLen,
                                      int *cryptoMode, const char *keyPath) noexcept {
    return drelo::decodeToken(token, tokenLen, url, urlLen, cryptoMode, keyPath, nullptr);
}
