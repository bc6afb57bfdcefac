// The names of kinds, reasons and key stages, and the version.
#include "dreloToken.h"

#ifndef DRELO_PROJECT_VERSION
#  error "DRELO_PROJECT_VERSION comes from project() in CMakeLists.txt"
#endif

// The macro has to expand to a string, since it is returned as a pointer to characters.
extern "C" DRELO_API const char *drelo_version(void) noexcept { return DRELO_PROJECT_VERSION; }

// Returns string literals, so the caller must not free them, and a number without a case still
// gets a printable text instead of null.
extern "C" DRELO_API const char *drelo_error_kind_name(int kind) noexcept {
    switch (kind) {
    case DRELO_OK: return "ok";
    case DRELO_INVALID_TOKEN: return "invalid token";
    case DRELO_EXPIRED: return "expired";
    case DRELO_KEY: return "key";
    case DRELO_ARGUMENT: return "argument";
    case DRELO_NOMEM: return "no memory";
    default: return "unknown";
    }
}

// The text alone does not tell a reason from a kind: "expired" and "no memory" are returned by
// both functions. A reason added without a case here is reported as "unknown".
extern "C" DRELO_API const char *drelo_reason_name(int reason) noexcept {
    switch (reason) {
    case DRELO_REASON_NONE: return "none";
    case DRELO_REASON_NULL_ARGUMENT: return "null argument";
    case DRELO_REASON_OPTIONS_SIZE: return "options size";
    case DRELO_REASON_MODE_RANGE: return "mode range";
    // Encoding gives this when the codec answers UER_BADPARM and saw mode 2; with a different mode
    // that code becomes DRELO_REASON_NO_KEY_DIR.
    case DRELO_REASON_MODE_RESERVED: return "mode reserved";
    case DRELO_REASON_NO_KEY_DIR: return "no key dir";
    case DRELO_REASON_TOO_LONG: return "too long";
    // Concerns the query string handed to drelo_encode; a NUL inside a token to be decoded has its
    // own reason, DRELO_REASON_NUL_IN_TOKEN.
    case DRELO_REASON_NUL_BYTE: return "nul byte";
    case DRELO_REASON_NO_PID: return "no pid";
    case DRELO_REASON_BAD_CRYPTO: return "bad crypto";
    case DRELO_REASON_BAD_DATA_PART: return "bad data part";
    case DRELO_REASON_LIFETIME_MODE: return "lifetime mode";
    case DRELO_REASON_LIFETIME_RANGE: return "lifetime range";
    case DRELO_REASON_EXP_PRESENT: return "exp present";
    case DRELO_REASON_MAC_PRESENT: return "mac present";
    // The appended trailer did not read back as written, and no surplus EXP or MAC name accounts
    // for it.
    case DRELO_REASON_OPEN_TAIL: return "open tail";
    // When drelo_encode gives this, it has already set *token_len to the size needed, terminator
    // included.
    case DRELO_REASON_BUFFER_TOO_SMALL: return "buffer too small";
    case DRELO_REASON_BAD_OPTION: return "bad option";
    case DRELO_REASON_KEY_DIRS_AND_RING: return "key dirs and ring";
    case DRELO_REASON_FORMAT: return "format";
    case DRELO_REASON_PADDING: return "padding";
    case DRELO_REASON_CHECKSUM: return "checksum";
    case DRELO_REASON_TAG_MISMATCH: return "tag mismatch";
    case DRELO_REASON_TAG_MISSING: return "tag missing";
    case DRELO_REASON_TAG_MALFORMED: return "tag malformed";
    case DRELO_REASON_MODE_NOT_ACCEPTED: return "mode not accepted";
    case DRELO_REASON_TOKEN_MODE_2: return "token mode 2";
    case DRELO_REASON_NEEDS_KEY: return "needs key";
    case DRELO_REASON_DUPLICATE: return "duplicate";
    case DRELO_REASON_EXP_MALFORMED: return "exp malformed";
    case DRELO_REASON_EXP_MISSING: return "exp missing";
    case DRELO_REASON_LIFETIME_TOO_LONG: return "lifetime too long";
    case DRELO_REASON_NUL_IN_TOKEN: return "nul in token";
    case DRELO_REASON_TOKEN_TOO_LONG: return "token too long";
    case DRELO_REASON_EXPIRED: return "expired";
    case DRELO_REASON_KEY_MISSING: return "key missing";
    case DRELO_REASON_KEY_UNUSABLE: return "key unusable";
    case DRELO_REASON_KEY_INVALID: return "key invalid";
    case DRELO_REASON_NOMEM: return "no memory";
    default: return "unknown";
    }
}

// The three texts match the directory names in kStageNames, so a renamed stage has to change in
// both places. Other numbers do not get "unknown" here, unlike in the two functions above.
extern "C" DRELO_API const char *drelo_key_stage_name(int stage) noexcept {
    switch (stage) {
    case DRELO_STAGE_CURRENT: return "current";
    case DRELO_STAGE_NEXT: return "next";
    case DRELO_STAGE_PREVIOUS: return "previous";
    default: return "";
    }
}
