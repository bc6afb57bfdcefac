// zemEncodeUrl: query string in, token out.
//
//   modes 0 and 1: PID=<pid>&CRYPTO=<mode>&DATA=<escaped Base64 of block>
//                  block = text | CRC-32 (big-endian) | [cipher padding,
//                  then enciphered in mode 1] | Base64 padding
//   mode 3:        CRYPTO=3&<formatted query string>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "keyed_cipher.hpp"
#include "padding.hpp"
#include "querystring.hpp"
#include "scratch.hpp"
#include "token.hpp"
#include "wipe.hpp"

namespace drelo {
namespace {

constexpr char kPlainPrefix[] = "CRYPTO=3&";
constexpr std::size_t kPlainPrefixLen = sizeof kPlainPrefix - 1;

// Writes the token header into out (room for 64 bytes) and returns its
// length.  A "+" or "%" in the PID value is written as %2B or %25: the
// receiver unescapes the whole token before it reads PID, so only an
// escaped value comes back as the value the enclosed text carries.  Every
// other PID value is written unchanged.
std::size_t writeHeader(char *out, const char *pid, int mode) noexcept {
    std::size_t n = 0;
    auto put = [&](const char *s) {
        while (*s != '\0') out[n++] = *s++;
    };
    put("PID=");
    for (const char *p = pid; *p != '\0'; ++p) {
        if (*p == '+') {
            put("%2B");
        } else if (*p == '%') {
            put("%25");
        } else {
            out[n++] = *p;
        }
    }
    put("&CRYPTO=");
    out[n++] = static_cast<char>('0' + mode);
    put("&DATA=");
    out[n] = '\0';
    return n;
}

bool fits(std::size_t needed, int capacity) noexcept {
    return capacity > 0 && needed <= static_cast<std::size_t>(capacity);
}

int encodePlain(const ScratchBuffer &formatted, char *token, int *tokenLen) noexcept {
    const std::size_t textLen = std::strlen(formatted.chars());
    if (!fits(kPlainPrefixLen + textLen + 1, *tokenLen)) return UER_BADSIZE;
    std::memcpy(token, kPlainPrefix, kPlainPrefixLen);
    std::memcpy(token + kPlainPrefixLen, formatted.chars(), textLen + 1);
    *tokenLen = static_cast<int>(kPlainPrefixLen + textLen);
    return UER_OK;
}

void appendChecksum(unsigned char *block, int *len) noexcept {
    const uLong crc = crc32(0L, block, static_cast<uInt>(*len));
    unsigned char *p = block + *len;
    p[0] = static_cast<unsigned char>((crc >> 24) & 0xFF);
    p[1] = static_cast<unsigned char>((crc >> 16) & 0xFF);
    p[2] = static_cast<unsigned char>((crc >> 8) & 0xFF);
    p[3] = static_cast<unsigned char>(crc & 0xFF);
    *len += kChecksumLen;
}

}  // namespace
}  // namespace drelo

extern "C" DRELO_API int zemEncodeUrl(char *url, int urlLen, char *token, int *tokenLen,
                                      int cryptoMode, const char *keyPath) {
    using namespace drelo;
    if (url == nullptr || token == nullptr) return UER_BADPARM;
    // Coarse relation between input length and capacity, kept because
    // callers see its UER_BADPARM; the real capacity checks come later.
    if (static_cast<std::int64_t>(urlLen) > (4 * static_cast<std::int64_t>(*tokenLen) + 48) / 3)
        return UER_BADPARM;
    if (cryptoMode < 0 || cryptoMode > 3) return UER_BADPARM;

    char pid[kPidMaxLen + 1];
    if (zemGetParam(url, "PID", pid, kPidMaxLen) != UER_OK) return UER_BADURL;

    char crypto[2];
    if (zemGetParam(url, "CRYPTO", crypto, 1) == UER_OK) {
        const int mode = crypto[0] - '0';
        if (mode < 0 || mode > 3) return UER_BADURL;
        cryptoMode = mode;
        zemDelParam(url, "CRYPTO");
    }

    // Room for the checksum and both paddings, so that the block is built
    // in the same buffer.
    ScratchBuffer formatted = formatUrl(url, kBlockSlack);
    if (!formatted.ok()) return UER_NOMEM;

    if (cryptoMode == 3) return encodePlain(formatted, token, tokenLen);

    char header[64];
    const std::size_t headerLen = writeHeader(header, pid, cryptoMode);
    if (!fits(headerLen + 1, *tokenLen)) return UER_BADSIZE;
    std::memcpy(token, header, headerLen + 1);

    char keyId[kKeyIdLen + 1];
    keyIdFromPid(pid, keyId);

    const std::size_t textLen = std::strlen(formatted.chars());
    // A block this large could never fit an int-sized token capacity; the
    // limit also keeps every length below in int range.
    if (textLen > static_cast<std::size_t>(INT_MAX / 2)) return UER_BADSIZE;

    ScratchBuffer block = std::move(formatted);
    int blockLen = static_cast<int>(textLen);
    appendChecksum(block.bytes(), &blockLen);

    if (cryptoMode == 1) {
        const int rc = DesProc(keyId, block.bytes(), &blockLen, DES_ENCRYPT, keyPath);
        if (rc != UER_OK) return rc;
    } else if (cryptoMode == 2) {
        return UER_BADPARM;
    }
    AddPad(block.bytes(), &blockLen, kBase64Group);

    // Base64 and escaping run a piece at a time straight into the token: the
    // encoded text needs no buffer of its own, and each piece is escaped
    // while it is still in the cache.  Every piece is a multiple of 3 bytes
    // (so is the padded block), so the pieces' encodings joined are the
    // block's.
    constexpr std::size_t kPiece = 3 * 1024;
    char encoded[kPiece / 3 * 4 + 1];
    WipeOnExit<decltype(encoded)> wipeEncoded(encoded);
    const std::size_t total = static_cast<std::size_t>(blockLen);
    std::size_t written = headerLen;
    for (std::size_t at = 0; at < total; at += kPiece) {
        const std::size_t n = total - at < kPiece ? total - at : kPiece;
        const auto chars = static_cast<std::size_t>(
            HTUU_encode(block.bytes() + at, static_cast<std::uint32_t>(n), encoded));
        // Escaping at most triples a piece; only near the end of the
        // capacity is its exact length worth a pass of its own.
        if (!fits(written + 3 * chars + 1, *tokenLen) &&
            !fits(written + urlencodedLength(encoded, chars) + 1, *tokenLen))
            return UER_BADSIZE;
        written += urlencodeTo(token + written, encoded, chars);
    }
    *tokenLen = static_cast<int>(written);
    return UER_OK;
}
