/*
 * Judges the content of a loaded key file and puts the verdict into words. inspectKeyFile stops at
 * the load outcome when there is no content to look at, and otherwise checks the size and every
 * field the bytes reach, collecting findings instead of stopping at the first. inspectKeyRecord
 * builds on it and asks the library only when that pass found no error. summarise turns the
 * collected list into one line, while printable and utcText make raw bytes and times fit for the
 * messages.
 */
#include "key_findings.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <span>

#include "des_keys.hpp"
#include "dreloCrypt.h"
#include "key_location.hpp"
#include "key_record.hpp"

namespace drelokey {

namespace {

// Appends straight to the inspection's own list through a reference, so the Inspection must
// outlive this object.
class Findings {
public:
    explicit Findings(Inspection &inspection) : list_(inspection.findings) {}
    void error(std::string text) { list_.push_back({Severity::error, std::move(text)}); }
    void warning(std::string text) { list_.push_back({Severity::warning, std::move(text)}); }

private:
    std::vector<Finding> &list_;
};

// Strength and parity are judged apart, so one key can give both an error and a warning.
void judgeKey(Findings &out, const char *name, std::span<const unsigned char, 8> key) {
    switch (classifyKey(key)) {
    case KeyStrength::weak: out.error(std::string(name) + " is a weak DES key"); break;
    case KeyStrength::semiWeak: out.error(std::string(name) + " is a semi-weak DES key"); break;
    case KeyStrength::sound: break;
    }
    if (!hasOddParity(key)) {
        out.warning(std::string(name) +
                    " does not have odd parity (the cipher ignores parity bits)");
    }
}

// Each check first tests that r reaches the end of its field, and the && keeps the read from
// happening otherwise. A truncated record is therefore judged on the fields it still holds, and a
// field that is cut off gives no finding here; the size error in inspectKeyFile covers it.
void judgeRecord(Findings &out, std::span<const unsigned char> r, const std::string &id,
                 std::int64_t now) {
    if (r.size() >= kMagicOffset + kTextFieldWidth &&
        !std::equal(kRecordMagic.begin(), kRecordMagic.end(), r.begin() + kMagicOffset)) {
        // The explicit length keeps zero bytes in the text, so they show as \x00 instead of ending
        // it.
        const std::string magic(reinterpret_cast<const char *>(r.data()) + kMagicOffset,
                                kTextFieldWidth);
        out.error("bad magic \"" + printable(magic) + "\" (expected \"ZEM\\x00\")");
    }
    if (r.size() >= kVersionOffset + 2 && recordVersion(r) != kRecordVersion) {
        out.error("version " + std::to_string(recordVersion(r)) + " (expected 2)");
    }
    if (r.size() >= kMarketIdOffset + kTextFieldWidth) {
        const std::string marketId = recordMarketId(r);
        if (!sameIdentifier(marketId, id)) {
            out.error("marketId \"" + printable(marketId) + "\" does not match the identifier \"" +
                      printable(id) + "\"");
        }
    }
    // Only a time later than now is reported; a record made in this very second passes.
    if (r.size() >= kCreationTimeOffset + 4 && recordCreationTime(r) > now) {
        out.warning("creation time in the future (" + utcText(recordCreationTime(r)) + ")");
    }
    if (r.size() >= kKey1Offset + kDesKeySize) {
        judgeKey(out, "K1", r.subspan(kKey1Offset).first<kDesKeySize>());
    }
    // K1 is taken below under K2's length check alone, which holds only while K1 ends no later
    // than K2 in the record.
    if (r.size() >= kKey2Offset + kDesKeySize) {
        const auto key2 = r.subspan(kKey2Offset).first<kDesKeySize>();
        judgeKey(out, "K2", key2);
        // With equal keys the decryption in the middle undoes the first encryption, leaving a
        // single one.
        if (sameKey(r.subspan(kKey1Offset).first<kDesKeySize>(), key2)) {
            out.error("K1 equals K2 (triple DES then works as single DES)");
        }
    }
}

}  // namespace

bool Inspection::hasErrors() const noexcept {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding &f) { return f.severity == Severity::error; });
}

Inspection inspectKeyFile(const LoadedFile &file, const std::string &id, std::int64_t now) {
    Inspection inspection;
    Findings out(inspection);
    // An outcome other than loaded gives exactly one error and returns, since head has nothing to
    // judge.
    switch (file.outcome) {
    case LoadOutcome::missing: out.error("missing (" + file.reason + ")"); return inspection;
    case LoadOutcome::notRegular:
        out.error("not a regular file (" + file.reason + ")");
        return inspection;
    case LoadOutcome::unreadable: out.error("unreadable (" + file.reason + ")"); return inspection;
    case LoadOutcome::loaded: break;
    }

    // A wrong size does not end the inspection: the fields are still judged, so one run shows
    // every problem.
    if (file.size != static_cast<long long>(kRecordSize)) {
        out.error("wrong size: " + std::to_string(file.size) + " bytes (a key record has 38)");
    }
    // Leaves out the extra byte read to expose an oversized file: 39 bytes in head are judged as
    // 38, while 20 stay 20.
    const std::size_t judged = std::min(file.head.size(), kRecordSize);
    judgeRecord(out, std::span<const unsigned char>(file.head.data(), judged), id, now);
    return inspection;
}

Inspection inspectKeyRecord(const LoadedFile &file, const std::string &dir, const std::string &id,
                            std::int64_t now) {
    Inspection inspection = inspectKeyFile(file, id, now);
    // Warnings do not hold the library back, but an error does: its cause is already named. The
    // library opens the file again by dir and id, and only its result code is used here; info is
    // just room for its answer.
    if (!inspection.hasErrors()) {
        zemKeyInfo info{};
        const int rc = zemGetKeyInfo(&info, dir.c_str(), id.c_str());
        if (rc != UER_OK) {
            inspection.findings.push_back(
                {Severity::error,
                 std::string("the library refuses it (") + zemResultName(rc) + ")"});
        }
    }
    return inspection;
}

std::string summarise(const Inspection &inspection) {
    // Starting from "OK" makes the first warning join with "; ", as in "OK; warning: ...". With
    // errors the line starts empty, so no separator leads it.
    std::string line = inspection.hasErrors() ? "" : "OK";
    // Errors first, then warnings, each in the order found.
    for (const Severity severity : {Severity::error, Severity::warning}) {
        for (const Finding &f : inspection.findings) {
            if (f.severity != severity) continue;
            if (!line.empty()) line += "; ";
            line += severity == Severity::error ? "error: " : "warning: ";
            line += f.text;
        }
    }
    return line;
}

std::string printable(const std::string &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // A plain char may be negative: byte 0xE9 would then give a negative index into kHex. As
        // unsigned it becomes \xe9.
        const auto b = static_cast<unsigned char>(c);
        // Backslash and quote are escaped too, so the result can stand between quotes and an
        // escape cannot be confused with the same characters in the input.
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            text += c;
        } else {
            text += "\\x";
            text += kHex[b >> 4];
            text += kHex[b & 0x0F];
        }
    }
    return text;
}

std::string utcText(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
#if defined(_WIN32)
    // The Windows function takes its arguments in the opposite order and returns 0 on success,
    // where gmtime_r returns a null pointer on failure.
    const bool ok = gmtime_s(&utc, &t) == 0;
#else
    const bool ok = gmtime_r(&t, &utc) != nullptr;
#endif
    // A time whose year does not fit std::tm is shown as the plain count of seconds.
    if (!ok) return std::to_string(seconds) + " s after the epoch";
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0, so 0 seconds (year 70, month 0) gives 1970-01-01
    // 00:00:00 UTC.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace drelokey
