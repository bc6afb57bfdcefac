// zemEncodeUrl: query string in, token out.
//
//   modes 0 and 1: PID=<pid>&CRYPTO=<mode>&DATA=<escaped Base64 of block>
//                  block = text | CRC-32 (big-endian) | [cipher padding,
//                  then enciphered in mode 1] | Base64 padding
//   mode 3:        CRYPTO=3&<formatted query string>
//
// Every token made opens with zemDecodeUrl under the same key directory.
// Where the receiver, which unescapes a token whole before reading it,
// would find another PID than the header's or none, the token is made in
// the form with the fewest changes that it reads as the caller wrote it
// (agreeOnPid, encodePlain); where no form opens, none is made.  Tokens
// that open as they are keep their bytes.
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
#include "platform.hpp"
#include "querystring.hpp"
#include "scratch.hpp"
#include "token.hpp"
#include "token_codec.hpp"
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

// The PID value as a formatted query string made from url carries it: cut
// to kPidMaxLen characters after the trailing blanks of url are cut, which
// shortens the value when PID is the last parameter.  url holds PID.
void pidAsEnclosed(const char *url, char *out) noexcept {
    const char *value = zemFindParam(url, "PID");
    std::size_t len = std::strcspn(value, "&");
    if (value[len] == '\0') {
        while (len > 0 && value[len - 1] == ' ') --len;
    }
    if (len > static_cast<std::size_t>(kPidMaxLen)) len = kPidMaxLen;
    std::memcpy(out, value, len);
    out[len] = '\0';
}

// What the receiver reads in a formatted query string after unescaping it
// whole, as it does before looking up any parameter.
struct ReceivedText {
    bool hasPid = false;
    bool hasData = false;
    char pid[kPidMaxLen + 1] = {};
};

int readAsReceiver(const char *formatted, ReceivedText *seen) noexcept {
    const std::size_t len = std::strlen(formatted);
    ScratchBuffer copy(len + 1);
    if (!copy.ok()) return UER_NOMEM;
    std::memcpy(copy.chars(), formatted, len + 1);
    reformatUrl(copy.chars());
    seen->hasPid = zemGetParam(copy.chars(), "PID", seen->pid, kPidMaxLen) == UER_OK;
    seen->hasData = zemFindParam(copy.chars(), "DATA") != nullptr;
    return UER_OK;
}

// Opens the plain token made from formatted as the receiver will, under
// keyPath, and returns the decoder's result.  Only a token with an
// enciphered DATA part needs this: without one, a plain token opens
// whenever the receiver finds its PID.
int openPlainToken(const char *formatted, const char *keyPath) noexcept {
    const std::size_t textLen = std::strlen(formatted);
    const std::size_t tokenLen = kPlainPrefixLen + textLen;
    // The result is the plain part and the enclosed text, each shorter than
    // the token, an '&' and a terminator.
    if (tokenLen > static_cast<std::size_t>(INT_MAX / 2 - 2)) return UER_BADSIZE;
    ScratchBuffer token(tokenLen + 1);
    if (!token.ok()) return UER_NOMEM;
    std::memcpy(token.chars(), kPlainPrefix, kPlainPrefixLen);
    std::memcpy(token.chars() + kPlainPrefixLen, formatted, textLen + 1);
    ScratchBuffer opened(2 * tokenLen + 2);
    if (!opened.ok()) return UER_NOMEM;
    int openedLen = static_cast<int>(opened.size());
    int mode = 0;
    return zemDecodeUrl(token.chars(), static_cast<int>(tokenLen), opened.chars(), &openedLen,
                        &mode, keyPath);
}

// Whether the plain token made from formatted opens: UER_OK, or the reason
// it does not.  An enciphered DATA part can be checked only under a key
// directory; without one (Unix) it travels unchecked.
int plainTokenOpens(const char *formatted, const ReceivedText &seen, const char *keyPath) noexcept {
    if (!seen.hasPid) return UER_BADURL;
    if (!seen.hasData) return UER_OK;
    if (keyPath == nullptr && !platform::kNullKeyPathUsesRegistry) return UER_OK;
    return openPlainToken(formatted, keyPath);
}

// The code for a plain token whose DATA part does not open: the key step's
// own failures as in mode 1, UER_BADURL for a part that is not an enciphered
// query string made for this PID.
int plainTokenRefusal(int rc) noexcept {
    switch (rc) {
    case UER_NOMEM:
    case UER_BADPARM:
    case UER_NOFILE:
    case UER_NOKEY:
    case UER_BADKEY:
    case UER_BADSIZE: return rc;
    default: return UER_BADURL;
    }
}

// Crypto mode 3.  The names travel as written whenever that token opens,
// which keeps every token made so far; otherwise they travel unescapable,
// and where that does not open either, no token is made.
int encodePlain(const char *url, ScratchBuffer &formatted, bool namesChange, char *token,
                int *tokenLen, const char *keyPath) noexcept {
    ReceivedText seen;
    if (namesChange) {
        const int rc = readAsReceiver(formatted.chars(), &seen);
        if (rc != UER_OK) return rc;
    } else {
        // Names that unescaping leaves alone: the receiver finds the
        // caller's own parameters.
        seen.hasPid = true;
        seen.hasData = zemFindParam(url, "DATA") != nullptr;
    }
    int rc = plainTokenOpens(formatted.chars(), seen, keyPath);
    if (rc != UER_OK && rc != UER_NOMEM && namesChange) {
        formatted = formatUrl(url, NameForm::Unescapable, kBlockSlack);
        if (!formatted.ok()) return UER_NOMEM;
        seen.hasPid = true;
        seen.hasData = zemFindParam(url, "DATA") != nullptr;
        rc = plainTokenOpens(formatted.chars(), seen, keyPath);
    }
    if (rc != UER_OK) return plainTokenRefusal(rc);

    const std::size_t textLen = std::strlen(formatted.chars());
    if (!fits(kPlainPrefixLen + textLen + 1, *tokenLen)) return UER_BADSIZE;
    std::memcpy(token, kPlainPrefix, kPlainPrefixLen);
    std::memcpy(token + kPlainPrefixLen, formatted.chars(), textLen + 1);
    *tokenLen = static_cast<int>(kPlainPrefixLen + textLen);
    return UER_OK;
}

// Crypto modes 0 to 2: the receiver compares the header's PID with the
// first PID it reads in the enclosed text.  When the two differ (the
// header's value ends in blanks that the enclosed text lost, or a name
// unescapes into another PID or hides the caller's), the token takes the
// first of these forms that the receiver reads with one PID in both places,
// the one with the fewest changes first:
//   1. as written: names as written, the header's PID as the query string
//      holds it (every token that opens this way keeps its bytes);
//   2. the header's PID as the enclosed text carries it, names as written;
//   3. that header, and names that travel unescapable.
int agreeOnPid(const char *url, ScratchBuffer &formatted, bool namesChange, char *pid) noexcept {
    char enclosed[kPidMaxLen + 1];
    pidAsEnclosed(url, enclosed);
    bool namesAsWritten = true;
    if (namesChange) {
        // The receiver may read another PID than the caller's own.
        ReceivedText seen;
        const int rc = readAsReceiver(formatted.chars(), &seen);
        if (rc != UER_OK) return rc;
        if (seen.hasPid && std::strcmp(seen.pid, pid) == 0) return UER_OK;
        namesAsWritten = seen.hasPid && std::strcmp(seen.pid, enclosed) == 0;
    }
    if (!namesAsWritten) {
        formatted = formatUrl(url, NameForm::Unescapable, kBlockSlack);
        if (!formatted.ok()) return UER_NOMEM;
    }
    std::memcpy(pid, enclosed, sizeof enclosed);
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

namespace drelo {

int encodeToken(char *url, int urlLen, char *token, int *tokenLen, int cryptoMode,
                const char *keyPath, EncodeFindings *findings) noexcept {
    EncodeFindings ignored;
    if (findings == nullptr) findings = &ignored;
    if (url == nullptr || token == nullptr || tokenLen == nullptr) return UER_BADPARM;
    // Coarse relation between input length and capacity, kept because
    // callers see its UER_BADPARM; the real capacity checks come later.
    if (static_cast<std::int64_t>(urlLen) > (4 * static_cast<std::int64_t>(*tokenLen) + 48) / 3)
        return UER_BADPARM;
    if (cryptoMode < 0 || cryptoMode > 3) return UER_BADPARM;

    char pid[kPidMaxLen + 1];
    if (zemGetParam(url, "PID", pid, kPidMaxLen) != UER_OK) {
        findings->refusal = EncodeFindings::kNoPid;
        return UER_BADURL;
    }

    char crypto[2];
    if (zemGetParam(url, "CRYPTO", crypto, 1) == UER_OK) {
        const int mode = crypto[0] - '0';
        if (mode < 0 || mode > 3) {
            findings->refusal = EncodeFindings::kBadCrypto;
            return UER_BADURL;
        }
        cryptoMode = mode;
        (void)zemDelParam(url, "CRYPTO");  // found just above
    }
    findings->mode = cryptoMode;

    const bool namesChange = namesChangeWhenUnescaped(url);
    // Room for the checksum and both paddings, so that the block is built
    // in the same buffer.
    ScratchBuffer formatted = formatUrl(url, NameForm::AsWritten, kBlockSlack);
    if (!formatted.ok()) return UER_NOMEM;

    if (cryptoMode == 3) return encodePlain(url, formatted, namesChange, token, tokenLen, keyPath);

    const int agreed = agreeOnPid(url, formatted, namesChange, pid);
    if (agreed != UER_OK) return agreed;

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
    const int padded = AddPad(block.bytes(), &blockLen, kBase64Group);
    if (padded != UER_OK) return padded;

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

}  // namespace drelo

extern "C" DRELO_API int zemEncodeUrl(char *url, int urlLen, char *token, int *tokenLen,
                                      int cryptoMode, const char *keyPath) noexcept {
    return drelo::encodeToken(url, urlLen, token, tokenLen, cryptoMode, keyPath, nullptr);
}
