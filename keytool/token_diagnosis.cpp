/*
 * Opens a token with one key directory at a time and, when none opens it, puts the reason into
 * words. inspectToken first decodes without a key and stops there on success; otherwise it decodes
 * once per place and keeps each outcome in a KeyAttempt. Where a mode 1 token fails on padding or
 * checksum, keyFits judges whether the key was the right one all the same. A mended form of the
 * token is tried only after no place opened it as given. diagnosis then reads the filled
 * TokenInspection and returns the first explanation that applies. attempts runs parallel to
 * places, and both opener and mendedOpener are indexes into that order.
 */
#include "token_diagnosis.hpp"

#include <algorithm>

#include "dreloCrypt.h"
#include "dreloToken.h"
#include "key_file_io.hpp"
#include "key_findings.hpp"
#include "key_location.hpp"
#include "key_record.hpp"
#include "wipe.hpp"

namespace drelokey {

namespace {

constexpr std::size_t kKeyIdLength = 3;  // the PID's characters that name the key
constexpr std::size_t kCipherBlock = 8;

// Every mode a token may have: inspect tells the mode instead of refusing it.
constexpr unsigned kAnyMode = DRELO_MODE(0) | DRELO_MODE(1) | DRELO_MODE(3);

// Decodes once, with place's directory as the sole key directory, or with none when place is null.
// A failure is not reported apart: it stays in kind and reason for inspectToken and diagnosis to
// read.
KeyAttempt decodeWith(const std::string &token, const KeyPlace *place, std::int64_t now) {
    KeyAttempt attempt;
    drelo_decode_opts options = DRELO_DECODE_OPTS_INIT;
    // options keeps a pointer to this array, and the array one into place->dir, so both must
    // outlive the drelo_decode call.
    const char *dirs[1] = {place != nullptr ? place->dir.c_str() : nullptr};
    if (place != nullptr) {
        attempt.place = *place;
        options.key_dirs = dirs;
        options.key_dir_count = 1;
    }
    options.modes = kAnyMode;
    options.now = now;
    // A bound of 0 is taken as a token too long to decode. The attempt then gets the kind and
    // reason by hand, as the decoder is not called.
    const std::size_t capacity = drelo_decode_bound(token.size());
    if (capacity == 0) {
        attempt.kind = DRELO_INVALID_TOKEN;
        attempt.reason = DRELO_REASON_TOKEN_TOO_LONG;
        return attempt;
    }
    std::vector<char> query(capacity);
    // Goes in as the room in query and is read back as the number of bytes decoded.
    std::size_t length = capacity;
    drelo_error error{};
    attempt.kind = drelo_decode(&options, token.data(), token.size(), query.data(), &length,
                                &attempt.mode, &error);
    attempt.reason = error.reason;
    if (attempt.kind == DRELO_OK) {
        attempt.expiresAt = error.expires_at;
        attempt.integrity = error.integrity;
        attempt.query.assign(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(length));
    } else {
        // The mode is kept for DRELO_OK alone; after any other kind, DRELO_EXPIRED included, it
        // reads -1.
        attempt.mode = -1;
        if (attempt.kind == DRELO_EXPIRED) {
            attempt.expiresAt = error.expired_at;
            attempt.integrity = 1;  // an EXP counts only under a verified tag
        }
    }
    // Runs after success and failure alike and covers the whole capacity, not just length, so no
    // decoded text stays behind in the scratch buffer.
    drelo::secureWipe(query.data(), query.size());
    return attempt;
}

// A query string is printable text: 8 bytes deciphered under a wrong key
// are all printable ASCII once in about 3,000 blocks.
bool printableBlock(const unsigned char *block) {
    return std::all_of(block, block + kCipherBlock,
                       [](unsigned char b) { return b >= 0x20 && b < 0x7F; });
}

// Whether the key in dir is the one a mode 1 token that failed its
// padding or checksum was made under.  zemDecodeUrl leaves what it
// deciphered in its output when a later check fails ("url may hold
// decoded bytes", dreloCrypt.h); under the right key that is the token's
// own text, which starts with its PID, and whose blocks after the first
// two (a change garbles the block it hits and the one after it) are
// mostly printable; under another key it is noise.  Read only for this,
// never shown, and wiped.
bool keyFits(const std::string &token, const std::string &dir, const std::string &pid,
             std::size_t cipherBytes) {
    std::vector<char> in(token.begin(), token.end());
    in.push_back('\0');
    // The output must hold the token's length (zemDecodeUrl's rule).
    std::vector<unsigned char> out(std::max(token.size(), cipherBytes) + kCipherBlock, 0);
    // out has 8 bytes more than the longer of the token and its enciphered part, so the block loop
    // below stays inside it. The value returned in length is not used; the block count comes from
    // cipherBytes.
    int length = static_cast<int>(out.size());
    int mode = -1;
    const int rc = zemDecodeUrl(in.data(), static_cast<int>(token.size()),
                                reinterpret_cast<char *>(out.data()), &length, &mode, dir.c_str());
    bool fits = false;
    // After any other result fits stays false and out is not looked at.
    if (rc == UER_BADPAD || rc == UER_CRC) {
        // The comparison cannot run past out: a mode 1 token itself contains "PID=" and the PID's
        // value, which unescaping never makes longer.
        const std::string start = "PID=" + pid;
        fits = std::equal(start.begin(), start.end(), out.begin(), [](char a, unsigned char b) {
            return static_cast<unsigned char>(a) == b;
        });
        // The last block holds the checksum and the padding.
        const std::size_t blocks = cipherBytes / kCipherBlock;
        std::size_t judged = 0;
        std::size_t printable = 0;
        // Skips the first two blocks and the last. Of 48 bytes, 6 blocks, it judges blocks 2, 3
        // and 4; of 24 bytes, 3 blocks, it judges none, and the PID comparison alone decides.
        for (std::size_t i = 2; i + 1 < blocks; ++i, ++judged) {
            if (printableBlock(out.data() + i * kCipherBlock)) ++printable;
        }
        // More than half must be printable: 2 of 3 blocks will do (4 > 3), 1 of 2 will not (2 > 2
        // fails).
        if (judged > 0 && 2 * printable > judged) fits = true;
    }
    drelo::secureWipe(out.data(), out.size());
    return fits;
}

// The first attempt in place order wins, and an expired token counts as opened.
std::optional<std::size_t> firstOpener(const std::vector<KeyAttempt> &attempts) {
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (attempts[i].opened()) return i;
    }
    return std::nullopt;
}

// False for an empty list, where std::all_of alone would say true and diagnosis would report
// missing key files although no place was tried.
bool allAre(const std::vector<KeyAttempt> &attempts, int reason) {
    return !attempts.empty() &&
           std::all_of(attempts.begin(), attempts.end(),
                       [&](const KeyAttempt &a) { return a.reason == reason; });
}

// The pointer goes into attempts and is good only while that vector is unchanged; null when no
// attempt has the reason.
const KeyAttempt *firstWith(const std::vector<KeyAttempt> &attempts, int reason) {
    for (const KeyAttempt &a : attempts) {
        if (a.reason == reason) return &a;
    }
    return nullptr;
}

// A ring's stage is named by its label, so "next" gives "the next key"; a plain directory has only
// the label "key", so there the file's path tells which one is meant.
std::string keyName(const KeyAttempt &attempt) {
    return attempt.place.label == "key" ? "the key " + attempt.path
                                        : "the " + attempt.place.label + " key";
}

}  // namespace

// Moving an attempt hands over the vector's buffer, so a moved-from attempt holds no text and the
// last owner does the wiping.
KeyAttempt::~KeyAttempt() { drelo::secureWipe(query.data(), query.size()); }

bool KeyAttempt::opened() const noexcept { return kind == DRELO_OK || kind == DRELO_EXPIRED; }

// A keyless opening comes first, since then attempts is empty. Null also when the token opens only
// in its mended form. The pointer goes into this inspection and must not outlive it.
const KeyAttempt *TokenInspection::openedBy() const noexcept {
    if (keyless) return &*keyless;
    return opener ? &attempts[*opener] : nullptr;
}

TokenInspection inspectToken(const std::string &query, const std::vector<KeyPlace> &places,
                             std::int64_t now) {
    TokenInspection inspection;
    inspection.text = readTokenText(query);
    // The first three characters, so "ABC123" gives "ABC"; a shorter PID gives a shorter
    // identifier, not an error.
    if (inspection.text.pid) inspection.keyId = inspection.text.pid->substr(0, kKeyIdLength);

    // When this attempt fails it is dropped, its reason with it; only the attempts with a key are
    // kept for diagnosis.
    KeyAttempt keyless = decodeWith(inspection.text.token, nullptr, now);
    if (keyless.opened()) {
        inspection.keyless = std::move(keyless);
        return inspection;
    }
    inspection.attempts.reserve(places.size());
    for (const KeyPlace &place : places) {
        KeyAttempt attempt = decodeWith(inspection.text.token, &place, now);
        if (inspection.keyId) {
            attempt.path = keyFilePath(place.dir, *inspection.keyId);
            const LoadedFile file = loadKeyFile(attempt.path, kInspectionReadLimit);
            // Only a file of exactly one record's size gets a fingerprint; for any other the field
            // stays empty. The decode above has already set the reason, so this changes nothing in
            // the outcome.
            if (file.outcome == LoadOutcome::loaded &&
                file.size == static_cast<long long>(kRecordSize)) {
                attempt.fingerprint = fingerprint(file.head);
            }
        }
        const bool changedOrOther =
            attempt.reason == DRELO_REASON_PADDING || attempt.reason == DRELO_REASON_CHECKSUM;
        // dataBytes is set only when damageOf found nothing wrong, so for mode 1 keyFits gets a
        // whole number of 8-byte blocks, at least one.
        if (changedOrOther && inspection.text.mode == 1 && inspection.text.dataBytes &&
            inspection.text.pid) {
            attempt.fits = keyFits(inspection.text.token, place.dir, *inspection.text.pid,
                                   *inspection.text.dataBytes);
        }
        inspection.attempts.push_back(std::move(attempt));
    }
    inspection.opener = firstOpener(inspection.attempts);
    // Only the index of the first place that opens the mended text is kept. The attempt itself is
    // a temporary, so its plain text is wiped at once, and the attempts above still tell what
    // happened to the token as given.
    if (!inspection.opener && inspection.text.mended) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (decodeWith(*inspection.text.mended, &places[i], now).opened()) {
                inspection.mendedOpener = i;
                break;
            }
        }
    }
    return inspection;
}

// The library's name for the reason comes first, and stands alone for a reason the switch does not
// list.
std::string reasonText(int reason) {
    const std::string name = drelo_reason_name(reason);
    switch (reason) {
    case DRELO_REASON_PADDING:
        return name + " (made under another key, or cut or changed at its end)";
    case DRELO_REASON_CHECKSUM:
        return name + " (the key fits, but the content was changed after the token was made)";
    case DRELO_REASON_TAG_MISMATCH:
        return name + " (the integrity tag does not match: the token was changed)";
    case DRELO_REASON_TAG_MALFORMED: return name + " (the integrity tag is damaged)";
    case DRELO_REASON_FORMAT:
        return name + " (PID, CRYPTO or DATA missing or malformed, or the enclosed PID differs)";
    case DRELO_REASON_DUPLICATE: return name + " (PID, CRYPTO or DATA given twice)";
    case DRELO_REASON_EXP_MALFORMED: return name + " (its EXP is damaged)";
    case DRELO_REASON_TOKEN_MODE_2: return name + " (crypto mode 2 is reserved)";
    case DRELO_REASON_NEEDS_KEY: return name + " (no key was given)";
    case DRELO_REASON_KEY_MISSING: return name + " (no key file, or it cannot be read)";
    case DRELO_REASON_KEY_UNUSABLE: return name + " (the key file is larger than a key record)";
    case DRELO_REASON_KEY_INVALID:
        return name + " (the key record is not valid; drelokey check tells why)";
    default: return name;
    }
}

// The order of the tests matters, as each one relies on those above it having failed. The PID test
// comes first because keyId and the key file paths exist only when there is a PID.
std::string diagnosis(const TokenInspection &inspection) {
    if (inspection.openedBy() != nullptr) return {};
    const TokenText &text = inspection.text;
    const std::vector<KeyAttempt> &attempts = inspection.attempts;
    if (!text.pid) return "it has no PID: this is no token (or not all of one)";
    if (inspection.mendedOpener) {
        return "its DATA text holds blanks (or '+') where %2B belongs: the link was unescaped "
               "once too often on the way, and '+' became a blank; mended, it opens with " +
               keyName(attempts[*inspection.mendedOpener]);
    }
    // Damage seen in the text itself holds whatever the key, so it goes before the keys' reasons,
    // which would only be its consequences.
    if (!text.damage.empty()) return text.damage;
    // Applies only if every place lacks the file. When some keys were there and failed, the tests
    // below decide.
    if (allAre(attempts, DRELO_REASON_KEY_MISSING)) {
        return "no key for the identifier " + inspection.keyId.value_or("") +
               " is there: the token needs a key file " + inspection.keyId.value_or("") +
               ".des that none of the key directories holds";
    }
    for (const KeyAttempt &attempt : attempts) {
        if (!attempt.fits) continue;
        const std::string head = keyName(attempt) +
                                 " is the token's (it deciphers it into the token's own text), "
                                 "but the ";
        if (attempt.reason == DRELO_REASON_PADDING) {
            return head +
                   "padding does not check: the token was cut on the way (its end lost) "
                   "or changed at its end";
        }
        // keyFits is asked only after a padding or checksum failure, so what is left here is the
        // checksum.
        return head + drelo_reason_name(attempt.reason) +
               " does not check: the token was changed after it was made (tampered with, or "
               "damaged on the way)";
    }
    // keyFits is not run for this reason, so such an attempt never has fits set and must be looked
    // for separately.
    if (const KeyAttempt *fits = firstWith(attempts, DRELO_REASON_TAG_MISMATCH)) {
        return keyName(*fits) +
               " opens the token but its integrity tag does not match: the token was changed "
               "after it was made";
    }
    // No key deciphers it into text of its own.
    const bool noKeyFits = std::all_of(attempts.begin(), attempts.end(), [](const KeyAttempt &a) {
        // A place without the key file does not speak against this: padding under "current", a
        // missing file under "next" and checksum under "previous" still mean that another key made
        // the token.
        return a.reason == DRELO_REASON_PADDING || a.reason == DRELO_REASON_CHECKSUM ||
               a.reason == DRELO_REASON_KEY_MISSING;
    });
    if (noKeyFits && !allAre(attempts, DRELO_REASON_KEY_MISSING)) {
        return "it was made under a key that is not among these (none of the keys tried "
               "deciphers it into text of its own)";
    }
    if (attempts.empty()) return "no key was tried";
    // The reasons are mixed or of another sort, and only the first place's is told: with a padding
    // failure there and an invalid record in the second, the text speaks of padding.
    return "the token does not open: " + reasonText(attempts.front().reason);
}

}  // namespace drelokey
