// drelo_encode, drelo_encode_bound.
//
// An untagged token is zemEncodeUrl's.  A tagged one is made on what the
// receiver will read: the query string with "&EXP=<end>" (with a lifetime)
// and "&MAC=" and 32 zeros appended is encoded and opened again, which
// gives R, the text the receiver's decode will return up to "&MAC=", with
// every rule of the format applied (names unescaped, the PID header form,
// blanks cut); the tag over R then replaces the zeros.  Its digits and the
// zeros are letters and digits, which every form writes as they are, so
// the finished token opens as R "&MAC=" tag; it is opened once more to
// make sure.
#include <climits>
#include <cstring>

#include "bounds.hpp"
#include "checked_decode.hpp"
#include "dreloCrypt.h"
#include "enclosed_query.hpp"
#include "integrity_tag.hpp"
#include "options.hpp"
#include "outcome.hpp"
#include "querystring.hpp"
#include "token.hpp"
#include "token_codec.hpp"
#include "wipe.hpp"
#include "work_buffer.hpp"

using namespace drelo;
using namespace drelo::api;

namespace {

constexpr std::size_t kLocal = 2048;

// The effective crypto mode: a CRYPTO parameter of the query string wins
// over the argument (the first character of the first one); -1 for a
// CRYPTO value other than 0 to 3.
int effectiveMode(const char *query, int mode) noexcept {
    const char *value = zemFindParam(query, "CRYPTO");
    if (value == nullptr) return mode;
    return value[0] >= '0' && value[0] <= '3' ? value[0] - '0' : -1;
}

// The outcome of a failed encoding, from the codec's code and what it saw.
int encodeFailure(Outcome &outcome, int rc, const EncodeFindings &seen) noexcept {
    switch (rc) {
    case UER_BADURL:
        if (seen.refusal == EncodeFindings::kNoPid)
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NO_PID, rc);
        if (seen.refusal == EncodeFindings::kBadCrypto)
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_BAD_CRYPTO, rc);
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_BAD_DATA_PART, rc);
    case UER_BADPARM:
        return outcome.fail(DRELO_ARGUMENT,
                            seen.mode == 2 ? DRELO_REASON_MODE_RESERVED : DRELO_REASON_NO_KEY_DIR,
                            rc);
    default: return outcome.failWithCode(rc, false);
    }
}

// The codec on the NUL-terminated text (len bytes; changed in place) into
// out (capacity bytes).
int encodeText(char *text, std::size_t len, int mode, const char *dir, char *out,
               std::size_t capacity, std::size_t *outLen, EncodeFindings *seen) noexcept {
    int n = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    const int rc = encodeToken(text, static_cast<int>(len), out, &n, mode, dir, seen);
    if (rc == UER_OK) *outLen = static_cast<std::size_t>(n);
    return rc;
}

// Why the text opened from a placeholder token does not end in the
// appended trailer: a name the caller wrote that reads as EXP or MAC, or a
// trailing part that swallowed what was appended.
int trailerRefusal(const char *opened, std::size_t len, bool lifetime) noexcept {
    std::size_t exps = 0, macs = 0;
    const char *p = opened;
    const char *end = opened + len;
    while (p <= end) {
        const char *amp =
            static_cast<const char *>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        const char *partEnd = amp != nullptr ? amp : end;
        const std::size_t partLen = static_cast<std::size_t>(partEnd - p);
        if (partLen >= 3 && (partLen == 3 || p[3] == '=')) {
            exps += std::memcmp(p, "EXP", 3) == 0;
            macs += std::memcmp(p, "MAC", 3) == 0;
        }
        if (amp == nullptr) break;
        p = amp + 1;
    }
    if (macs > 1) return DRELO_REASON_MAC_PRESENT;
    if (exps > (lifetime ? 1u : 0u)) return DRELO_REASON_EXP_PRESENT;
    return DRELO_REASON_OPEN_TAIL;
}

// Writes "&EXP=<end>" to out and returns its length.
std::size_t writeExp(char *out, long long end) noexcept {
    std::memcpy(out, kExpPrefix, kExpPrefixLen);
    for (std::size_t i = kExpDigits; i-- > 0; end /= 10)
        out[kExpPrefixLen + i] = static_cast<char>('0' + end % 10);
    return kExpPrefixLen + kExpDigits;
}

// The tagged token: see the top of this file.
int encodeTagged(const drelo_encode_opts &o, const char *query, std::size_t len, int mode,
                 const char *dir, char *out, std::size_t capacity, std::size_t *outLen,
                 Outcome &outcome) noexcept {
    long long end = 0;
    if (o.has_lifetime) {
        const long long now = clockOf(o.now);
        if (o.lifetime < 0 || now < 0 || o.lifetime > kExpMax - now || now + o.lifetime < kExpMin)
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_LIFETIME_RANGE);
        end = now + o.lifetime;
    }
    while (len > 0 && query[len - 1] == ' ') --len;
    // The text with its trailer, and a copy of it: the library changes its
    // input in place.
    const std::size_t textLen =
        len + (o.has_lifetime ? kExpPrefixLen + kExpDigits : 0) + kTagPrefixLen + kTagHexLen;
    WorkBuffer<kLocal> text(textLen + 1);
    WorkBuffer<kLocal> input(textLen + 1);
    WorkBuffer<kLocal> opened(decodeBound(capacity));
    if (!text.ok() || !input.ok() || !opened.ok())
        return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    char *t = text.chars();
    std::memcpy(t, query, len);
    std::size_t n = len;
    if (o.has_lifetime) n += writeExp(t + n, end);
    std::memcpy(t + n, kTagPrefix, kTagPrefixLen);
    n += kTagPrefixLen;
    char *tagDigits = t + n;
    std::memset(tagDigits, '0', kTagHexLen);
    t[textLen] = '\0';

    // The placeholder token, opened as the receiver will open it.
    std::memcpy(input.chars(), t, textLen + 1);
    EncodeFindings seen;
    int rc = encodeText(input.chars(), textLen, mode, dir, out, capacity, outLen, &seen);
    if (rc != UER_OK) return encodeFailure(outcome, rc, seen);
    if (seen.mode == 3) return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_LIFETIME_MODE);
    int openedLen = static_cast<int>(opened.size());
    int openedMode = -1;
    rc = decodeToken(out, static_cast<int>(*outLen), opened.chars(), &openedLen, &openedMode, dir,
                     nullptr);
    if (rc != UER_OK) return outcome.failWithCode(rc, false);
    const std::size_t rLen = static_cast<std::size_t>(openedLen);
    const Trailer trailer = readTrailer(opened.chars(), rLen, true);
    const char *openedTag = opened.chars() + trailer.tagAt + kTagPrefixLen;
    if (trailer.reason != 0 || !trailer.hasTag || trailer.hasExp != o.has_lifetime ||
        (o.has_lifetime && trailer.exp != end) || trailer.names != (o.has_lifetime ? 2u : 1u) ||
        std::memcmp(openedTag, tagDigits, kTagHexLen) != 0)
        return outcome.fail(DRELO_ARGUMENT, trailerRefusal(opened.chars(), rLen, o.has_lifetime));

    char keyId[kKeyIdLen + 1];
    char pid[kPidMaxLen + 1];
    if (zemGetParam(opened.chars(), "PID", pid, kPidMaxLen) != UER_OK)
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NO_PID);
    keyIdFromPid(pid, keyId);
    rc = tagUnderKeyDir(dir, keyId, openedMode, opened.chars(), trailer.tagAt, tagDigits);
    if (rc != UER_OK) return outcome.failWithCode(rc, false);

    // The finished token, and the check that it opens as tagged.
    std::memcpy(input.chars(), t, textLen + 1);
    rc = encodeText(input.chars(), textLen, mode, dir, out, capacity, outLen, &seen);
    if (rc != UER_OK) return encodeFailure(outcome, rc, seen);
    WorkBuffer<kLocal> again(*outLen + 1);
    if (!again.ok()) return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    std::memcpy(again.chars(), out, *outLen + 1);
    char *expected = input.chars();  // R "&MAC=" tag, written over the spent input
    std::memcpy(expected, opened.chars(), trailer.tagAt + kTagPrefixLen);
    std::memcpy(expected + trailer.tagAt + kTagPrefixLen, tagDigits, kTagHexLen);
    openedLen = static_cast<int>(opened.size());
    rc = decodeToken(again.chars(), static_cast<int>(*outLen), opened.chars(), &openedLen,
                     &openedMode, dir, nullptr);
    if (rc != UER_OK || static_cast<std::size_t>(openedLen) != rLen ||
        std::memcmp(opened.chars(), expected, rLen) != 0)
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_OPEN_TAIL);
    return DRELO_OK;
}

}  // namespace

extern "C" DRELO_API int drelo_encode(const drelo_encode_opts *given, const char *query,
                                      std::size_t len, char *token, std::size_t *token_len,
                                      drelo_error *err) noexcept {
    Outcome outcome(err);
    drelo_encode_opts o;
    if (!readOptions(given, &o, sizeof(drelo_encode_opts), outcome)) return outcome.kind();
    if (token_len == nullptr || (query == nullptr && len > 0) ||
        (token == nullptr && *token_len > 0))
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT);
    if (o.mode < 0 || o.mode > 3) return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_MODE_RANGE);
    if (o.key_dir != nullptr && o.key_ring != nullptr)
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_KEY_DIRS_AND_RING);
    if (len > 0 && std::memchr(query, '\0', len) != nullptr)
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NUL_BYTE);
    const bool tagged = o.integrity != 0 || o.has_lifetime != 0;
    const std::size_t extra = tagged ? kTrailerRoom : 0;
    // A caller's buffer that holds the token of any query string of this
    // length takes the token directly; only a smaller one needs the bound
    // of this query string (its line feeds counted).
    std::size_t bound = encodeBoundUncounted(len, extra);
    if (bound == 0 || bound > static_cast<std::size_t>(INT_MAX) || *token_len < bound)
        bound = encodeBound(len > 0 ? query : "", len, extra);
    if (bound == 0 || bound > static_cast<std::size_t>(INT_MAX))
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_TOO_LONG);

    char ringDir[256];
    const char *dir = o.key_dir;
    if (o.key_ring != nullptr) {
        if (!ringCurrent(o.key_ring, ringDir, sizeof ringDir))
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_TOO_LONG, 0, "key ring path too long");
        dir = ringDir;
    }
    WorkBuffer<kLocal> text(len + 1);
    if (!text.ok()) return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    if (len > 0) std::memcpy(text.chars(), query, len);
    text.chars()[len] = '\0';
    // Without a key directory the codec is never handed a mode 1 query
    // string (a null directory is the registry on Windows), and a tag needs
    // a key; mode 3 carries no tag at all, which is the cause to name then.
    if (dir == nullptr) {
        const int mode = effectiveMode(text.chars(), o.mode);
        if (tagged && mode == 3) return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_LIFETIME_MODE);
        if (tagged || mode == 1)
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NO_KEY_DIR, UER_BADPARM);
    }

    const bool direct = *token_len >= bound;
    WorkBuffer<kLocal> own(direct ? 0 : bound);
    if (!own.ok()) return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    char *out = direct ? token : own.chars();
    std::size_t outLen = 0;
    if (tagged) {
        if (encodeTagged(o, query, len, o.mode, dir, out, bound, &outLen, outcome) != DRELO_OK)
            return outcome.kind();
    } else {
        EncodeFindings seen;
        const int rc = encodeText(text.chars(), len, o.mode, dir, out, bound, &outLen, &seen);
        if (rc != UER_OK) return encodeFailure(outcome, rc, seen);
    }
    if (!direct) {
        if (outLen + 1 > *token_len) {
            *token_len = outLen + 1;
            return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_BUFFER_TOO_SMALL, UER_BADSIZE);
        }
        std::memcpy(token, out, outLen + 1);
    }
    *token_len = outLen;
    return outcome.succeed();
}

extern "C" DRELO_API std::size_t drelo_encode_bound(const drelo_encode_opts *o, const char *query,
                                                    std::size_t len) noexcept {
    if (query == nullptr && len > 0) return 0;
    const bool tagged = o != nullptr && (o->integrity != 0 || o->has_lifetime != 0);
    const std::size_t extra = tagged ? kTrailerRoom : 0;
    // A short text's bound is the one for any text of its length, which
    // needs no pass over it and lets drelo_encode write straight into a
    // buffer of that size; a longer one's counts its line feeds, so that a
    // megabyte of text does not ask for twice the room it needs.
    const std::size_t uncounted = encodeBoundUncounted(len, extra);
    if (uncounted != 0 && uncounted <= kShortTokenBound) return uncounted;
    return encodeBound(len > 0 ? query : "", len, extra);
}
