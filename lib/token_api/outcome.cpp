/*
 * Turns the cause of a failed call into the kind, reason, code and text that a drelo_error
 * carries. The constructor picks the record to write and resets it, after which fail or succeed
 * settles the result. A result code from the seed library enters through failWithCode, which maps
 * it to a reason, the reason to a kind, and hands both to fail. Texts come from one table, so a
 * cause reads the same wherever it arises.
 */
#include "outcome.hpp"

#include <cstring>

namespace drelo::api {
namespace {

// A text too long for the field is cut to leave room for the terminator. Bytes past the terminator
// keep their old content.
void setMessage(drelo_error &e, const char *text) noexcept {
    std::size_t n = std::strlen(text);
    if (n >= sizeof e.message) n = sizeof e.message - 1;
    std::memcpy(e.message, text, n);
    e.message[n] = '\0';
}

// The one text of a reason.  Every invalid token has the same text, so
// that a message shown to a visitor does not tell a padding failure from a
// checksum failure; the reason tells it to the logs.
const char *messageOf(int kind, int reason) noexcept {
    // The kind is tested first, so for these three the reason never reaches the text.
    switch (kind) {
    case DRELO_INVALID_TOKEN: return "invalid token";
    case DRELO_EXPIRED: return "token expired";
    case DRELO_NOMEM: return "out of memory";
    default: break;
    }
    switch (reason) {
    case DRELO_REASON_NULL_ARGUMENT: return "null argument";
    case DRELO_REASON_OPTIONS_SIZE: return "options struct of a size this library does not know";
    case DRELO_REASON_MODE_RANGE: return "crypto mode outside 0 to 3";
    case DRELO_REASON_MODE_RESERVED: return "crypto mode 2 is reserved";
    case DRELO_REASON_NO_KEY_DIR: return "a key directory is needed";
    case DRELO_REASON_TOO_LONG: return "text too long";
    case DRELO_REASON_NUL_BYTE: return "text holds a NUL byte";
    case DRELO_REASON_NO_PID: return "query string without PID";
    case DRELO_REASON_BAD_CRYPTO: return "query string with a CRYPTO value other than 0 to 3";
    case DRELO_REASON_BAD_DATA_PART:
        return "crypto mode 3 query string whose DATA part does not open for its PID";
    case DRELO_REASON_LIFETIME_MODE: return "crypto mode 3 tokens carry no lifetime and no tag";
    case DRELO_REASON_LIFETIME_RANGE:
        return "lifetime negative or ending outside 2001-09-09 to 2286-11-20";
    case DRELO_REASON_EXP_PRESENT: return "query string already holds EXP";
    case DRELO_REASON_MAC_PRESENT: return "query string already holds MAC";
    case DRELO_REASON_OPEN_TAIL:
        return "query string ends in a part that would swallow the appended EXP or MAC";
    case DRELO_REASON_BUFFER_TOO_SMALL: return "output buffer too small";
    case DRELO_REASON_BAD_OPTION: return "option out of range";
    case DRELO_REASON_KEY_DIRS_AND_RING: return "give key directories or a key ring, not both";
    case DRELO_REASON_KEY_MISSING: return "key file missing or unreadable";
    case DRELO_REASON_KEY_UNUSABLE:
        return "key record unusable (key file larger than a key record)";
    case DRELO_REASON_KEY_INVALID: return "key record fails the validity rule";
    default: return "bad argument";
    }
}

}  // namespace

// The kind follows from the reason's number, so a new reason must be numbered inside the range of
// its kind: 29 is still an argument error, 30 an invalid token, and 50 a key error unless it is
// DRELO_REASON_EXPIRED.
int kindOfReason(int reason) noexcept {
    if (reason == DRELO_REASON_NONE) return DRELO_OK;
    if (reason < 30) return DRELO_ARGUMENT;
    if (reason < 50) return DRELO_INVALID_TOKEN;
    // Tested before the next range, which would otherwise claim an expired reason numbered below
    // 70.
    if (reason == DRELO_REASON_EXPIRED) return DRELO_EXPIRED;
    if (reason < 70) return DRELO_KEY;
    return DRELO_NOMEM;
}

int reasonOfCode(int code, bool decoding) noexcept {
    switch (code) {
    case UER_NOFILE: return DRELO_REASON_KEY_MISSING;
    case UER_NOKEY: return DRELO_REASON_KEY_UNUSABLE;
    case UER_BADKEY: return DRELO_REASON_KEY_INVALID;
    case UER_NOMEM: return DRELO_REASON_NOMEM;
    case UER_BADPAD: return DRELO_REASON_PADDING;
    case UER_CRC: return DRELO_REASON_CHECKSUM;
    // encodeToken also gives UER_BADURL for a bad CRYPTO value or DATA part; its EncodeFindings
    // tell these apart, this mapping does not.
    case UER_BADURL: return decoding ? DRELO_REASON_FORMAT : DRELO_REASON_NO_PID;
    case UER_BADSIZE: return DRELO_REASON_BUFFER_TOO_SMALL;
    // The library is never handed a null key directory, so UER_BADPARM
    // while opening a token means crypto mode 2.
    case UER_BADPARM: return decoding ? DRELO_REASON_TOKEN_MODE_2 : DRELO_REASON_MODE_RESERVED;
    // UER_OK has no case and lands here too, so only the code of a failed call belongs in this
    // function.
    default: return decoding ? DRELO_REASON_FORMAT : DRELO_REASON_NULL_ARGUMENT;
    }
}

// With a null err the record is own_, so the other methods need no null test. A copied err_ would
// still point into the first object, hence the deleted copying.
Outcome::Outcome(drelo_error *err) noexcept : err_(err != nullptr ? err : &own_) {
    // Field by field: every call starts here, and the message's bytes past
    // its terminator carry nothing.
    err_->kind = DRELO_OK;
    err_->code = 0;
    err_->reason = DRELO_REASON_NONE;
    err_->key_dir = -1;
    err_->expired_at = 0;
    err_->message[0] = '\0';
    err_->expires_at = 0;
    err_->integrity = 0;
    err_->key_stage = DRELO_STAGE_NONE;
}

// Clears expires_at and integrity, which may have been filled before the failure; key_dir,
// expired_at and key_stage keep what was set through error().
int Outcome::fail(int kind, int reason, int code, const char *message) noexcept {
    err_->kind = kind;
    err_->reason = reason;
    err_->code = code;
    err_->expires_at = 0;
    err_->integrity = 0;
    setMessage(*err_, message != nullptr ? message : messageOf(kind, reason));
    return kind;
}

int Outcome::failWithCode(int code, bool decoding) noexcept {
    const int reason = reasonOfCode(code, decoding);
    return fail(kindOfReason(reason), reason, code);
}

// Leaves the remaining fields alone, so details stored through error() reach the caller.
int Outcome::succeed() noexcept {
    err_->kind = DRELO_OK;
    err_->reason = DRELO_REASON_NONE;
    err_->code = UER_OK;
    setMessage(*err_, "ok");
    return DRELO_OK;
}

}  // namespace drelo::api
