// drelokey inspect: the report on one token, for a support desk.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "dreloToken.h"
#include "key_age.hpp"
#include "key_findings.hpp"
#include "key_location.hpp"
#include "key_ring.hpp"
#include "run_support.hpp"
#include "token_diagnosis.hpp"
#include "token_text.hpp"
#include "wipe.hpp"

namespace drelokey {

namespace {

// A token is a few hundred bytes; a whole URL with it a few thousand.
constexpr std::size_t kLongestInput = 1 << 20;

// Standard input, whole; false after a complaint when it cannot be read or
// is longer than any token.
bool readStandardInput(std::string &input) {
    // Reads in blocks and tests the total after each one, so an endless stream is given up at most
    // one block past the limit. Input of exactly 1048576 bytes is still accepted.
    char buffer[4096];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        input.append(buffer, n);
        if (input.size() > kLongestInput) {
            complain("standard input", "longer than " + std::to_string(kLongestInput) +
                                           " bytes: no token is that long");
            return false;
        }
        // A short count means either end of input or a read error. The loop ends for both, and
        // ferror below tells them apart.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(stdin)) {
        complain("standard input", "cannot be read");
        return false;
    }
    return true;
}

std::string modeText(int mode) {
    switch (mode) {
    case 0: return "0 (readable by anyone: Base64 with a checksum)";
    case 1: return "1 (enciphered with the partner's key)";
    case 2: return "2 (reserved: no token is made in it)";
    case 3: return "3 (plain parameters with an enciphered DATA part)";
    default: return std::to_string(mode);
    }
}

// One report line for a tried key. Without a file path it names the directory that was searched.
// The label "key" is the one runInspect gives to a single key directory, and any other label is a
// ring stage, which is added after "Key".
std::string keyLine(const KeyAttempt &attempt) {
    const std::string where = attempt.path.empty() ? attempt.place.dir : attempt.path;
    std::string line = attempt.place.label == "key" ? "Key: " + where
                                                    : "Key " + attempt.place.label + ": " + where;
    if (!attempt.fingerprint.empty()) line += ", fingerprint " + attempt.fingerprint;
    if (attempt.kind == DRELO_OK) return line + ": opens it";
    // An expired token still proves that the key fits, so this counts as opening it and gives no
    // reason text.
    if (attempt.kind == DRELO_EXPIRED) return line + ": opens it (expired)";
    return line + ": does not open it: " + reasonText(attempt.reason);
}

// Whether the token has expired is taken from the result kind, not worked out again from now. The
// kind also decides the direction of the subtraction: with exp 90 seconds ahead of now, ageText
// gets 90, and with exp 90 seconds past it gets 90 as well.
std::string expiryText(const KeyAttempt &opened, std::int64_t now) {
    if (opened.expiresAt == 0) return "never (the token has no EXP)";
    const std::int64_t exp = opened.expiresAt;
    if (opened.kind == DRELO_EXPIRED) {
        return utcText(exp) + ", expired " + ageText(now - exp) + " ago";
    }
    return utcText(exp) + ", in " + ageText(exp - now);
}

void printLine(const std::string &label, const std::string &value) {
    std::printf("%s: %s\n", label.c_str(), value.c_str());
}

}  // namespace

// Reads the token, tries it against the key places and prints the report from the mode down to the
// result. Only a token that opens and has not expired gives kExitOk. An expired one is reported in
// full but still returns kExitFailure, so a script can rely on the status alone.
int runInspect(const CommandLine &line) {
    std::string input;
    if (line.token) {
        input = *line.token;
    } else if (!readStandardInput(input)) {
        return kExitFailure;
    }
    const std::string query = queryStringOf(input);
    // The raw input is overwritten as soon as the query string has been taken from it. Nothing
    // after this line may read input.
    drelo::secureWipe(input.data(), input.size());
    if (query.empty()) {
        std::fprintf(stderr,
                     "drelokey: inspect: no token given (on standard input or with -s)\n"
                     "Try 'drelokey -h'.\n");
        return kExitUsage;
    }

    std::vector<KeyPlace> places;
    if (line.ring) {
        const KeyRing ring(*line.ring);
        // Each stage of the ring becomes one place, and its stage name serves as the label in the
        // key lines and in the result.
        for (const Stage stage : kStages)
            places.push_back({stageName(stage), ring.directory(stage)});
    } else {
        places.push_back({"key", line.dir});
    }
    // The clock is read once, so that the inspection and the expiry text judge the token at the
    // same moment.
    const std::int64_t now = currentTime();
    const TokenInspection inspection = inspectToken(query, places, now);
    const TokenText &text = inspection.text;
    const KeyAttempt *opened = inspection.openedBy();

    // The mode found by opening the token comes first. A negative one means it is not known from
    // there, and the mode digit in the text is used instead. When nothing opened the token, the
    // digit is only a claim, and the line says so.
    if (opened != nullptr && opened->mode >= 0) {
        printLine("Mode", modeText(opened->mode));
    } else if (opened != nullptr && text.mode) {
        printLine("Mode", modeText(*text.mode));
    } else if (text.mode) {
        printLine("Mode", modeText(*text.mode) + ", as the token says");
    } else {
        printLine("Mode", "unknown (no CRYPTO digit)");
    }
    printLine("PID", text.pid ? printable(*text.pid) : "none");
    if (inspection.keyId) printLine("Key identifier", printable(*inspection.keyId));
    if (!text.ignored.empty()) {
        std::string names;
        for (const std::string &name : text.ignored)
            names += (names.empty() ? "" : ", ") + printable(name);
        // This reads text.mode without a test, so names may be set aside only when the token's
        // mode is known.
        printLine("Set aside", names + " (not part of a mode " + std::to_string(*text.mode) +
                                   " token: added on the way)");
    }
    if (inspection.keyless) {
        printLine("Key",
                  "none needed (a token without an integrity tag in this mode opens "
                  "without a key: anyone can make one)");
    }
    for (const KeyAttempt &attempt : inspection.attempts)
        std::printf("%s\n", keyLine(attempt).c_str());

    if (opened != nullptr) {
        printLine("Expires", expiryText(*opened, now));
        printLine("Integrity tag", opened->integrity != 0 ? "present, verified" : "none");
        if (line.showQuery) {
            if (opened->kind == DRELO_OK) {
                std::fputs("Query: ", stdout);
                // Written by length, because printing it as a C string would stop at a zero byte.
                std::fwrite(opened->query.data(), 1, opened->query.size(), stdout);
                std::fputs("\n", stdout);
            } else {
                printLine("Query",
                          "not shown (the library gives no query string of an expired "
                          "token)");
            }
        }
        const std::string by = inspection.keyless ? std::string("without a key")
                                                  : "with the " + opened->place.label + " key";
        printLine("Result", std::string(opened->kind == DRELO_OK ? "valid" : "expired") +
                                " (opened " + by + ")");
        return opened->kind == DRELO_OK ? kExitOk : kExitFailure;
    }
    // Expiry and integrity tag can be read only from an opened token, so here they are reported as
    // unknown and the diagnosis takes their place.
    printLine("Expires", "unknown (inside the token, which no key opens)");
    printLine("Integrity tag", "unknown (inside the token, which no key opens)");
    printLine("Diagnosis", diagnosis(inspection));
    printLine("Result", "invalid");
    return kExitFailure;
}

}  // namespace drelokey
