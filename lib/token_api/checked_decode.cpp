#include "checked_decode.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "bounds.hpp"
#include "dreloCrypt.h"
#include "enclosed_query.hpp"
#include "integrity_tag.hpp"
#include "querystring.hpp"
#include "token.hpp"
#include "token_codec.hpp"
#include "wipe.hpp"
#include "work_buffer.hpp"

namespace drelo::api {
namespace {

// Texts up to this size stay on the stack.
constexpr std::size_t kLocal = 2048;

// Failures after which the next key directory is tried: the key is
// missing or unusable there, or the token does not open under it (a key of
// the wrong generation deciphers to bad padding, a bad checksum, a text
// without its PID, or a tag that does not match).
bool triesNextDir(int reason) noexcept {
    switch (reason) {
    case DRELO_REASON_KEY_MISSING:
    case DRELO_REASON_KEY_UNUSABLE:
    case DRELO_REASON_KEY_INVALID:
    case DRELO_REASON_PADDING:
    case DRELO_REASON_CHECKSUM:
    case DRELO_REASON_FORMAT:
    case DRELO_REASON_TAG_MISMATCH: return true;
    default: return false;
    }
}

// One parameter name as the library splits a text: between two "&", up to
// the first "=" (the whole part when it has none).
struct Name {
    const char *p;
    std::size_t n;
};

bool operator<(const Name &a, const Name &b) noexcept {
    if (a.n != b.n) return a.n < b.n;
    return std::memcmp(a.p, b.p, a.n) < 0;
}

template <typename Visit>
void forEachName(const char *text, Visit visit) noexcept {
    const char *p = text;
    for (;;) {
        const std::size_t partLen = std::strcspn(p, "&");
        const char *eq = static_cast<const char *>(std::memchr(p, '=', partLen));
        visit(Name{p, eq != nullptr ? static_cast<std::size_t>(eq - p) : partLen}, eq != nullptr);
        if (p[partLen] == '\0') return;
        p += partLen + 1;
    }
}

bool nameIs(const Name &name, const char *s) noexcept {
    const std::size_t n = std::strlen(s);
    return name.n == n && std::memcmp(name.p, s, n) == 0;
}

// Whether the part at p starts with the N - 1 characters of name.  The
// comparison stops at the first difference, so a shorter part ends it at
// its terminator, which no name holds; inline, where strncmp was a call for
// each name of each part.
template <std::size_t N>
bool partStartsWith(const char *p, const char (&name)[N]) noexcept {
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (p[i] != name[i]) return false;
    return true;
}

// Whether the unescaped token carries PID, CRYPTO or DATA twice: one walk
// from "&" to "&" (a mode 0 or 1 token has three parameters).
bool headerRepeats(const char *token) noexcept {
    int pid = 0, crypto = 0, data = 0;
    for (const char *p = token;;) {
        switch (*p) {
        case 'P': pid += partStartsWith(p, "PID="); break;
        case 'C': crypto += partStartsWith(p, "CRYPTO="); break;
        case 'D': data += partStartsWith(p, "DATA="); break;
        default: break;
        }
        p = std::strchr(p, '&');
        if (p == nullptr) break;
        ++p;
    }
    return pid > 1 || crypto > 1 || data > 1;
}

// Mode 3 with an enciphered part: whether a name of the plain part comes
// again in the enciphered part.  The result is the plain parameters
// (without CRYPTO and DATA) followed by the enclosed ones (without PID).
// -1 when memory runs out.
int plainRepeatsEnclosed(const char *token, const char *result) noexcept {
    std::size_t plain = 0;
    forEachName(token, [&](const Name &name, bool hasValue) {
        if (!(hasValue && (nameIs(name, "CRYPTO") || nameIs(name, "DATA")))) ++plain;
    });
    Name *names = new (std::nothrow) Name[plain];
    if (names == nullptr) return -1;
    std::size_t i = 0;
    forEachName(token, [&](const Name &name, bool hasValue) {
        if (!(hasValue && (nameIs(name, "CRYPTO") || nameIs(name, "DATA")))) names[i++] = name;
    });
    std::sort(names, names + plain);
    bool repeats = false;
    std::size_t index = 0;
    forEachName(result, [&](const Name &name, bool) {
        if (index++ >= plain && std::binary_search(names, names + plain, name)) repeats = true;
    });
    delete[] names;
    return repeats ? 1 : 0;
}

// The key identifier of the token's header, as the decoder read it from
// the unescaped token.
bool keyIdOf(const char *token, char *keyId) noexcept {
    char pid[kPidMaxLen + 1];
    if (zemGetParam(token, "PID", pid, kPidMaxLen) != UER_OK) return false;
    keyIdFromPid(pid, keyId);
    return true;
}

// The work of the checks on a token that did not open, so that a failing
// padding or checksum costs what a failing tag costs: the passes an opened
// text gets (its unescaping, the trailer and header scans, the tag), over
// the text the DATA block decoded to when the decoder got that far (in
// modes 0 and 1 it is left in the output, opened), else over the token
// once more, with a tag over about as many bytes as its text would have.
// token is the decoder's spent copy, unescaped once already.
void spendCheckWork(char *token, std::size_t len, const char *dir, char *opened,
                    const DecodeFindings &findings) noexcept {
    char keyId[kKeyIdLen + 1];
    if (!keyIdOf(token, keyId)) return;
    const bool repeats = headerRepeats(token);
    char *text = token;
    if (findings.blockTextLen >= 0) {
        text = opened;
        text[findings.blockTextLen] = '\0';
    }
    const std::size_t textLen = reformatUrl(text);
    const Trailer trailer = readTrailer(text, textLen, true);
    // The tag covers the whole decoded text even where a damaged block
    // deciphered to a NUL byte that ends the passes above early.
    const std::size_t tagged = text == token ? std::min(textLen, len / 4 * 3)
                                             : static_cast<std::size_t>(findings.blockTextLen);
    char hex[kTagHexLen];
    (void)tagUnderKeyDir(dir, keyId, 1, text, tagged, hex);
    const bool equal = tagsEqual(hex, token);
    secureWipe(hex, sizeof hex);
    // Kept, so that the compiler leaves the passes in.
    volatile int sink = static_cast<int>(trailer.names) + repeats + equal;
    (void)sink;
}

long long saturatingAdd(long long a, long long b) noexcept {
    return b > 0 && a > LLONG_MAX - b ? LLONG_MAX : a + b;
}

// What an opened token is held to.
struct Verdict {
    int reason = DRELO_REASON_NONE;
    int code = 0;
    Trailer trailer;
};

Verdict judgeOpened(const drelo_decode_opts &o, bool keyless, const char *dir, const char *token,
                    const char *out, std::size_t outLen, int mode,
                    const DecodeFindings &findings) noexcept {
    Verdict v;
    const unsigned accepted = o.modes != 0 ? o.modes : DRELO_MODE(1);
    if (mode < 0 || mode > 3 || (accepted & DRELO_MODE(mode)) == 0) {
        v.reason = DRELO_REASON_MODE_NOT_ACCEPTED;
        return v;
    }
    if (findings.nulByte) {
        v.reason = DRELO_REASON_NUL_IN_TOKEN;
        return v;
    }
    if (headerRepeats(token)) {
        v.reason = DRELO_REASON_DUPLICATE;
        return v;
    }
    if (mode == 3 && zemFindParam(token, "DATA") != nullptr) {
        const int repeats = plainRepeatsEnclosed(token, out);
        if (repeats != 0) {
            v.reason = repeats < 0 ? DRELO_REASON_NOMEM : DRELO_REASON_DUPLICATE;
            v.code = repeats < 0 ? UER_NOMEM : 0;
            return v;
        }
    }
    v.trailer = readTrailer(out, outLen, mode == 0 || mode == 1);
    if (v.trailer.reason != 0) {
        v.reason = v.trailer.reason;
        return v;
    }
    const Trailer &t = v.trailer;
    if (t.hasTag) {
        char keyId[kKeyIdLen + 1] = "";
        (void)keyIdOf(token, keyId);  // an opened token has its PID
        char hex[kTagHexLen];
        const int rc = tagUnderKeyDir(dir, keyId, mode, out, t.tagAt, hex);
        const bool equal = tagsEqual(hex, out + t.tagAt + kTagPrefixLen);
        secureWipe(hex, sizeof hex);
        if (rc != UER_OK) {
            v.reason = keyless ? DRELO_REASON_NEEDS_KEY : reasonOfCode(rc, true);
            v.code = rc;
            return v;
        }
        if (!equal) {
            v.reason = DRELO_REASON_TAG_MISMATCH;
            return v;
        }
    }
    if ((o.require_integrity || o.require_expiry) && !t.hasTag) {
        v.reason = DRELO_REASON_TAG_MISSING;
        return v;
    }
    if (o.require_expiry && !t.hasExp) {
        v.reason = DRELO_REASON_EXP_MISSING;
        return v;
    }
    if (t.hasExp) {
        const long long now = clockOf(o.now);
        if (o.has_max_lifetime && t.exp - now > saturatingAdd(o.max_lifetime, o.leeway)) {
            v.reason = DRELO_REASON_LIFETIME_TOO_LONG;
            return v;
        }
        if (now > t.exp && now - t.exp > o.leeway) v.reason = DRELO_REASON_EXPIRED;
    }
    return v;
}

}  // namespace

long long clockOf(long long now) noexcept {
    if (now != 0) return now;
    // The precise clock: time() may read a coarse one, which can still show
    // the last second a few milliseconds after the caller's own clock has
    // passed it, and a lifetime would then end a second early.
    using namespace std::chrono;
    return static_cast<long long>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool readDecodeOptions(const drelo_decode_opts *given, drelo_decode_opts *o, KeyDirs *dirs,
                       Outcome &outcome) noexcept {
    if (!readOptions(given, o, sizeof(drelo_decode_opts), outcome)) return false;
    const char *bad = nullptr;
    if (o->leeway < 0) bad = "leeway negative";
    if (o->has_max_lifetime && o->max_lifetime < 0) bad = "max_lifetime negative";
    if (o->now < 0) bad = "now negative";
    if ((o->modes & ~0xFu) != 0) bad = "accepted modes outside 0 to 3";
    if (bad != nullptr) {
        outcome.fail(DRELO_ARGUMENT, DRELO_REASON_BAD_OPTION, 0, bad);
        return false;
    }
    return dirs->read(o->key_dirs, o->key_dir_count, o->key_ring, outcome);
}

int checkedDecode(const drelo_decode_opts &o, const KeyDirs &dirs, const char *token,
                  std::size_t len, char *query, std::size_t *queryLen, int *mode,
                  Outcome &outcome) noexcept {
    const std::size_t capacity = decodeBound(len);
    if (capacity == 0 || capacity > static_cast<std::size_t>(INT_MAX))
        return outcome.fail(DRELO_INVALID_TOKEN, DRELO_REASON_TOKEN_TOO_LONG);
    // The caller's buffer takes the opened text directly when it holds any
    // result; it is wiped again on failure.
    const bool direct = query != nullptr && *queryLen >= capacity;
    WorkBuffer<kLocal> work(len + 1);
    WorkBuffer<kLocal> own(direct ? 0 : capacity);
    if (!work.ok() || !own.ok()) return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    char *out = direct ? query : own.chars();

    const bool keyless = dirs.count() == 0;
    // A ring's stages are tried again, three sweeps in all, when every one
    // fails: a promote and the next add between two of the reads could
    // otherwise move a key from a stage not yet read into one already read
    // (a process put aside by the scheduler in the middle of a sweep).
    const std::size_t sweeps = dirs.isRing() ? 3 : 1;
    const std::size_t passes = (keyless ? 1 : dirs.count()) * sweeps;
    int firstReason = DRELO_REASON_NONE, firstCode = 0;
    for (std::size_t i = 0; i < passes; ++i) {
        const std::size_t d = keyless ? 0 : i % dirs.count();
        const char *dir = keyless ? kNoKeyDir : dirs.at(d);
        std::memcpy(work.chars(), token, len);
        work.chars()[len] = '\0';
        int outLen = static_cast<int>(capacity);
        int tokenMode = -1;
        DecodeFindings findings;
        const int rc = decodeToken(work.chars(), static_cast<int>(len), out, &outLen, &tokenMode,
                                   dir, &findings);
        Verdict v;
        if (rc != UER_OK) {
            spendCheckWork(work.chars(), len, dir, out, findings);
            v.code = rc;
            v.reason =
                keyless && rc == UER_NOFILE ? DRELO_REASON_NEEDS_KEY : reasonOfCode(rc, true);
        } else {
            v = judgeOpened(o, keyless, dir, work.chars(), out, static_cast<std::size_t>(outLen),
                            tokenMode, findings);
        }
        drelo_error &e = outcome.error();
        if (v.reason == DRELO_REASON_NONE) {
            const std::size_t resultLen =
                v.trailer.hasTag ? v.trailer.tagAt : static_cast<std::size_t>(outLen);
            if (resultLen + 1 > *queryLen) {
                secureWipe(out, capacity);
                *queryLen = resultLen + 1;
                return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_BUFFER_TOO_SMALL, UER_BADSIZE);
            }
            if (direct)
                secureWipe(query + resultLen, static_cast<std::size_t>(outLen) - resultLen);
            else
                std::memcpy(query, out, resultLen);
            query[resultLen] = '\0';
            *queryLen = resultLen;
            if (mode != nullptr) *mode = tokenMode;
            outcome.succeed();
            e.key_dir = keyless ? -1 : static_cast<int>(d);
            e.key_stage = keyless ? DRELO_STAGE_NONE : dirs.stageOf(d);
            e.expires_at = v.trailer.hasExp ? v.trailer.exp : 0;
            e.integrity = v.trailer.hasTag ? 1 : 0;
            return DRELO_OK;
        }
        if (direct) secureWipe(out, capacity);
        const bool next = triesNextDir(v.reason) && i + 1 < passes;
        if (i == 0) {
            firstReason = v.reason;
            firstCode = v.code;
        }
        if (!next || !triesNextDir(v.reason)) {
            // The first directory's failure stands for a search in which
            // every directory failed alike.
            const bool searched = triesNextDir(v.reason) && i > 0;
            const int reason = searched ? firstReason : v.reason;
            outcome.fail(kindOfReason(reason), reason, searched ? firstCode : v.code);
            e.key_dir = keyless ? -1 : static_cast<int>(searched ? 0 : d);
            e.key_stage = keyless ? DRELO_STAGE_NONE : dirs.stageOf(searched ? 0 : d);
            if (reason == DRELO_REASON_EXPIRED) e.expired_at = v.trailer.exp;
            return e.kind;
        }
    }
    return outcome.fail(DRELO_INVALID_TOKEN, DRELO_REASON_FORMAT);  // not reached
}

}  // namespace drelo::api
