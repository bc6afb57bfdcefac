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
 * unreadable, takes effect on the very next call.  A process that changes
 * its own user or group keeps the keys it has read until their files
 * change.  A file changed less than two seconds before it was
 * read is not cached (file systems with coarse timestamps), and failures
 * are never cached.  Cached keys are wiped when evicted and when the library
 * is unloaded.  On Windows key files are read on every call, and a null
 * keyPath reads the record from the registry value
 * HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys\<identifier>\des instead, also on
 * every call; on every other platform a null keyPath is UER_BADPARM.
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
 *   - Pointers documented as "must be valid" are not tested.
 */
#ifndef DRELOCRYPT_H
#define DRELOCRYPT_H

#include <time.h>

#include "drelo_export.h"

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

/*
 * zemEncodeUrl - build a token from a query string.
 *
 *   url        in, modified: the query string; must hold a PID parameter.
 *              A CRYPTO parameter in it overrides cryptoMode and is removed
 *              from url in place.  Null: UER_BADPARM.
 *   urlLen     in: length of url.  Only enters a coarse precheck: urlLen
 *              above (4 * *tokenLen + 48) / 3 gives UER_BADPARM.
 *   token      out: buffer for the token.  Null: UER_BADPARM.
 *   tokenLen   in/out, must be valid: in, the capacity of token; out, on
 *              success only, the length of the token written.
 *   cryptoMode in: 0 to 3, else UER_BADPARM (tested before any CRYPTO
 *              parameter of url is looked at).
 *   keyPath    in, may be null: key directory, consulted in mode 1 only.
 *
 * A mode 0/1 token is "PID=%s&CRYPTO=%d&DATA=" (the PID value cut to 7
 * characters) followed by the escaped Base64 text; a mode 3 token is
 * "CRYPTO=3&" followed by the formatted query string.
 *
 * Returns UER_OK, UER_BADPARM, UER_BADURL (no PID, CRYPTO not 0..3),
 * UER_NOMEM, UER_BADSIZE (token does not fit with its terminator), and in
 * mode 1 UER_NOFILE, UER_NOKEY, UER_BADKEY.  On failure *tokenLen keeps the
 * capacity and token may hold a partial token that must not be used.
 */
DRELO_API int zemEncodeUrl(char *url, int urlLen, char *token, int *tokenLen,
                           int cryptoMode, const char *keyPath);

/*
 * zemDecodeUrl - open and check a token, giving back its query string.
 *
 *   token      in, modified: the token; it is URL-unescaped in place before
 *              anything else is read.  Null: UER_BADPARM.
 *   tokenLen   in: length of token; above *urlLen gives UER_BADPARM.
 *   url        out: buffer for the query string.  Null: UER_BADPARM.
 *   urlLen     in/out, must be valid: in, the capacity of url; out, on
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
 */
DRELO_API int zemDecodeUrl(char *token, int tokenLen, char *url, int *urlLen,
                           int *cryptoMode, const char *keyPath);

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
DRELO_API int zemGetKeyInfo(zemKeyInfo *info, const char *keyPath, const char *keyId);

/*
 * zemGetLibVersion - the library version string ("1.1").
 *
 *   versionBuf  out, must be valid: receives the string and its terminator.
 *   versionLen  in/out, must be valid: the capacity of versionBuf.  When it
 *               is too small, it is set to the size needed, versionBuf is
 *               untouched and UER_BADSIZE is returned.  On success it is left
 *               as passed.
 */
DRELO_API int zemGetLibVersion(char *versionBuf, int *versionLen);

#ifdef __cplusplus
}
#endif

#endif /* DRELOCRYPT_H */
