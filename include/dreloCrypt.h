/*
 * dreloCrypt - query strings carried inside URLs as checked, optionally
 * enciphered tokens.
 *
 * A sending web application hands a query string that carries a partner
 * identifier PID to zemEncodeUrl and gets a token of the form
 *
 *     PID=<pid>&CRYPTO=<mode>&DATA=<URL-escaped Base64 text>
 *
 * The receiving application hands the token to zemDecodeUrl, which checks it
 * and gives the query string back.  The DATA text carries the whole query
 * string with its CRC-32; in crypto mode 1 it is enciphered with two-key
 * triple DES in CBC mode under the partner's key.
 *
 * Crypto modes:
 *   0  checksummed, not enciphered
 *   1  enciphered with two-key triple DES (CBC) under the partner's key
 *   2  reserved: refused with UER_BADPARM in both directions
 *   3  plain token "CRYPTO=3&<query string>", optionally carrying the
 *      enciphered DATA text of a mode 1 token made for the same PID
 *
 * Keys.  A partner's key set lives in a 38-byte key record.  The key
 * identifier is the first three characters of the PID value; the record is
 * read from the file <keyPath>/<identifier>.des.  On Unix-like systems the
 * library keeps the key schedules of up to 16 recently used key files
 * (least recently used first out) and checks every keyed call against the
 * file with one stat(): the cached schedules are used only while device,
 * inode, size, modification and change time (to the nanosecond where the
 * file system keeps them) are those of the file that was read.  Any other
 * answer, a failing stat included, reads the file again, so a replaced,
 * rewritten, chmod-ed or deleted key file, or a key directory that became
 * unreadable, takes effect on the very next call.  A change that leaves
 * every stamp as it was (a write through a shared mapping, which tmpfs and
 * at times ext4 do not stamp) is seen within a second: an entry read more
 * than a second ago is read again, one read per key file per second.  A
 * process that changes its own user or group keeps the keys it has read
 * until their files change.  A file changed less than two seconds before it
 * was read is not cached (file systems with coarse timestamps), and
 * failures are never cached.  Cached keys are wiped when evicted and when
 * the library is unloaded.  On Windows key files are read on every call,
 * and a null keyPath reads the record from the registry value
 * HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys\<identifier>\des instead, also
 * on every call; on every other platform a null keyPath is UER_BADPARM.
 *
 * Conventions.
 *   - Texts are NUL-terminated 8-bit strings.  A length never counts the
 *     terminator; a capacity is the size of the caller's buffer in bytes,
 *     terminator included.
 *   - Every buffer belongs to the caller.  The library allocates only
 *     scratch memory and releases it before returning on every path.  The
 *     only state it keeps between calls is the key cache described under
 *     "Keys", shared by all threads under a lock.  Nothing it returns needs
 *     to be freed.
 *   - Every failure is reported by a negative result code alone: no
 *     messages, no global error state, the process is never ended.
 *   - Calls on different buffers may run on different threads at once.
 *     Two calls must not share a query string, token or output buffer,
 *     since inputs are modified in place.
 *   - A null pointer where a function needs a buffer or a length is
 *     UER_BADPARM; text buffers must otherwise be valid and terminated.
 *   - After a failure, each function leaves its outputs as its own comment
 *     below says, and nothing else: a caller that gets any result but
 *     UER_OK uses no output the comment does not name.
 *
 * Security notes.
 *   - Mode 1 is deterministic: the CBC chain starts from the key's fixed
 *     IV, so equal query strings under one key give equal tokens.
 *   - CRC-32 is an error check, not a MAC.  Anyone can forge a mode 0
 *     token, and mode 1 ciphertext is malleable.
 *   - Never let a remote party tell UER_BADPAD from UER_CRC (or from
 *     UER_BADURL): distinct answers make a CBC padding oracle.  Show one
 *     generic error and keep the code for the logs.
 *   - Two-key triple DES is for compatibility with existing peers only:
 *     NIST no longer allows new encryption with it, and at most 2^20 blocks
 *     should be enciphered under one key.
 *   - A mode 3 token carries its parameters in the clear beside an
 *     optional enciphered DATA part, and the result merges both: a sender
 *     can put any parameter next to the enciphered ones.  Read values from
 *     the decoded text, never from the first occurrence in the plain part.
 *   - A receiver that expects encryption must check the returned mode: a
 *     mode 0 or mode 3 token opens without any key.
 *   - A round trip changes some query strings on purpose: a trailing
 *     parameter without "=" is dropped, trailing blanks are cut, and
 *     parameter names are unescaped ("+" in a name comes back as a blank)
 *     unless that would change the PID the receiver reads.  Values travel
 *     escaped and come back as they were, "+" included.
 *   - Token lifetime.  Tokens carry no time of their own; the convention
 *     the bindings follow (encode(..., expires_in)) is a last parameter
 *     EXP=<Unix time in seconds> in the enclosed query string.  Only a
 *     mode 1 token can carry a lifetime: in modes 0 and 3 anyone can edit
 *     it.  A receiver that does not know the convention sees EXP as one
 *     more parameter.  From C, append "&EXP=<time>" to the query string
 *     before zemEncodeUrl; after zemDecodeUrl of a mode 1 token, read EXP
 *     from the decoded text and refuse the token when that time is past
 *     (and refuse a mode 0 or 3 token where a lifetime is relied on).
 */
#ifndef DRELOCRYPT_H
#define DRELOCRYPT_H

#include <time.h>

#include "drelo_export.h"

/* The guards' messages and the tables below are laid out by hand. */
/* clang-format off */
/* zemKeyInfo holds a time_t, so a caller must agree with the library on its
 * size.  The 32-bit builds (the Win32 DLL, the Linux i386 shared object)
 * use a 32-bit time_t; a caller compiled for a 64-bit time_t there would
 * read the record with another layout. */
#if defined(_WIN32) && !defined(_WIN64) && !defined(_USE_32BIT_TIME_T)
#  error "dreloCrypt's 32-bit Windows DLL uses a 32-bit time_t in zemKeyInfo: define _USE_32BIT_TIME_T (e.g. /D_USE_32BIT_TIME_T) when building against it"
#endif
#if !defined(_WIN32) && defined(__USE_TIME_BITS64) && defined(__SIZEOF_LONG__) && __SIZEOF_LONG__ == 4
#  error "dreloCrypt's 32-bit builds use a 32-bit time_t in zemKeyInfo: build without -D_TIME_BITS=64"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes.  The values are fixed; callers and the drelode tool rely
 * on them (drelode exits with 100 + the magnitude of a failure). */
#define UER_OK       0  /* success */
#define UER_NOKEY   (-1) /* key file larger than a key record; any registry lookup failure */
#define UER_NOFILE  (-2) /* key file missing or unreadable; identifier holds a path separator */
#define UER_BADPAD  (-3) /* padding of a token's block not valid */
#define UER_BADPARM (-4) /* bad argument: null pointer, crypto mode 2 or out of range,
                            capacity precheck, null keyPath where a key directory is needed */
#define UER_NOMEM   (-5) /* a scratch allocation failed */
#define UER_BADSIZE (-6) /* the caller's output buffer is too small */
#define UER_BADURL  (-7) /* query string or token malformed (missing PID, CRYPTO or DATA,
                            CRYPTO not 0..3, enclosed PID missing or different) */
#define UER_CRC     (-8) /* the CRC-32 carried in a token does not match its contents */
#define UER_BADKEY  (-9) /* key record fails the validity rule (magic, marketId, version,
                            or a record shorter than 38 bytes) */

/* The name of a result code ("UER_OK" to "UER_BADKEY"), or "UER_UNKNOWN"
 * for a value the library never returns.  Inline: adds no symbol to the
 * library. */
static inline const char *zemResultName(int result) {
    switch (result) {
    case UER_OK: return "UER_OK";
    case UER_NOKEY: return "UER_NOKEY";
    case UER_NOFILE: return "UER_NOFILE";
    case UER_BADPAD: return "UER_BADPAD";
    case UER_BADPARM: return "UER_BADPARM";
    case UER_NOMEM: return "UER_NOMEM";
    case UER_BADSIZE: return "UER_BADSIZE";
    case UER_BADURL: return "UER_BADURL";
    case UER_CRC: return "UER_CRC";
    case UER_BADKEY: return "UER_BADKEY";
    default: return "UER_UNKNOWN";
    }
}

/* Key information record, filled by zemGetKeyInfo.  Never holds key
 * material.  Texts are NUL-terminated and cut to their field. */
typedef struct zemKeyInfo {
    char           keyId[16];    /* the identifier the caller passed (at most 15 characters) */
    int            keySize;      /* bytes delivered by the load; 38 for a well-formed record */
    char           id[4];        /* the record's magic as text: "ZEM" for a valid record */
    unsigned short version;      /* the record's version, host byte order */
    char           marketId[6];  /* the identifier stored in the record */
    time_t         creationTime; /* seconds since 1970-01-01 00:00:00 UTC, sign-extended */
} zemKeyInfo;
/* clang-format on */

/*
 * zemEncodeUrl - build a token from a query string.
 *
 *   url        in, modified: the query string; must hold a PID parameter.
 *              A CRYPTO parameter in it overrides cryptoMode and is removed
 *              from url in place.  Null: UER_BADPARM.
 *   urlLen     in: length of url.  Only enters a coarse precheck: urlLen
 *              above (4 * *tokenLen + 48) / 3 gives UER_BADPARM.
 *   token      out: buffer for the token.  Null: UER_BADPARM.
 *   tokenLen   in/out: in, the capacity of token; out, on success only, the
 *              length of the token written.  Null: UER_BADPARM.
 *   cryptoMode in: 0 to 3, else UER_BADPARM (tested before any CRYPTO
 *              parameter of url is looked at).
 *   keyPath    in, may be null: key directory, consulted in mode 1, and in
 *              mode 3 to check a DATA parameter of url (not checked when
 *              null on Unix).
 *
 * A mode 0/1 token is "PID=%s&CRYPTO=%d&DATA=" (the PID value cut to 7
 * characters) followed by the escaped Base64 text; a mode 3 token is
 * "CRYPTO=3&" followed by the formatted query string.  Every token returned
 * opens with zemDecodeUrl under the same key directory: where the receiver
 * would otherwise read another PID than the header's (a PID value ending in
 * blanks, which the formatted query string loses, or parameter names whose
 * "%" or "+" its unescaping changes), the header carries the PID value as
 * the formatted query string does, and only where the receiver would still
 * read another PID are "%" and "+" in names escaped as well.
 *
 * Returns UER_OK, UER_BADPARM, UER_BADURL (no PID, CRYPTO not 0..3; in
 * mode 3, a DATA parameter that does not open for the PID under keyPath),
 * UER_NOMEM, UER_BADSIZE (token does not fit with its terminator), and in
 * mode 1 (in mode 3 with a DATA parameter) UER_NOFILE, UER_NOKEY,
 * UER_BADKEY.
 *
 * State after a failure:
 *   - UER_BADPARM from the argument checks (null pointer, the precheck, a
 *     cryptoMode argument outside 0..3) and UER_BADURL for a missing PID or
 *     a bad CRYPTO value: nothing changed.
 *   - Every other failure: url has lost its CRYPTO parameter if it held
 *     one; token may hold a partial token that must not be used; *tokenLen
 *     still holds the capacity.
 */
DRELO_API int zemEncodeUrl(char *url, int urlLen, char *token, int *tokenLen, int cryptoMode,
                           const char *keyPath) DRELO_NOEXCEPT;

/*
 * zemDecodeUrl - open and check a token, giving back its query string.
 *
 *   token      in, modified: the token; it is URL-unescaped in place before
 *              anything else is read.  Null: UER_BADPARM.
 *   tokenLen   in: length of token; above *urlLen gives UER_BADPARM.
 *   url        out: buffer for the query string.  Null: UER_BADPARM.
 *   urlLen     in/out (null: UER_BADPARM): in, the capacity of url; out, on
 *              success, the length of the query string.  Nothing is ever
 *              written past *urlLen bytes of url; a result that does not fit
 *              with its terminator gives UER_BADSIZE.
 *   cryptoMode out, may be null: receives the token's crypto mode.  When
 *              null, "&CRYPTO=%d" is appended to the result instead, unless
 *              the result already holds a CRYPTO parameter.
 *   keyPath    in: key directory.  Null: UER_BADPARM before anything else
 *              (except on Windows, where null selects the registry).
 *
 * Returns UER_OK, UER_BADPARM (also for mode 2), UER_NOMEM, UER_BADURL,
 * UER_BADPAD, UER_CRC, UER_BADSIZE, and from the key UER_NOFILE, UER_NOKEY,
 * UER_BADKEY.
 *
 * State after a failure (the decoding order makes some outputs appear
 * before the last check):
 *   - UER_BADPARM from the argument checks, and UER_NOMEM for the first
 *     scratch buffer: nothing changed.
 *   - Every later failure: token has been unescaped in place.
 *   - Modes 0 to 2: url may hold decoded bytes; *urlLen and *cryptoMode
 *     are not written.
 *   - Mode 3: once the plain part has been copied, url holds it,
 *     *urlLen its length and *cryptoMode (when given) 3, even when a later
 *     step (the enciphered DATA part: its padding, key, checksum or
 *     enclosed PID) fails; if the merge itself does not fit (UER_BADSIZE),
 *     url holds an unspecified, terminated text within its capacity.
 */
DRELO_API int zemDecodeUrl(char *token, int tokenLen, char *url, int *urlLen, int *cryptoMode,
                           const char *keyPath) DRELO_NOEXCEPT;

/*
 * zemGetKeyInfo - show the descriptive fields of a partner's key record.
 *
 *   info     out: filled from the record (never with key material).
 *   keyPath  in: key directory; null is UER_BADPARM (Windows: registry).
 *   keyId    in: the key identifier naming the key file.
 *
 * info is filled before the validity rule is applied, so a record that
 * fails it still reaches the caller, together with UER_BADKEY.
 *
 * Returns UER_OK, UER_BADPARM (null info, keyPath or keyId), UER_NOFILE,
 * UER_NOKEY (info untouched on these), UER_BADKEY (info filled).
 */
DRELO_API int zemGetKeyInfo(zemKeyInfo *info, const char *keyPath,
                            const char *keyId) DRELO_NOEXCEPT;

/*
 * zemGetLibVersion - the library version string ("1.1"; empty in the
 * Solaris x86 build).
 *
 *   versionBuf  out: receives the string and its terminator.
 *   versionLen  in/out: the capacity of versionBuf.  When it
 *               is too small, it is set to the size needed, versionBuf is
 *               untouched and UER_BADSIZE is returned.  On success it is left
 *               as passed.
 *
 * Returns UER_OK, UER_BADSIZE, or UER_BADPARM for a null argument; nothing
 * else is changed on failure.
 */
DRELO_API int zemGetLibVersion(char *versionBuf, int *versionLen) DRELO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DRELOCRYPT_H */
