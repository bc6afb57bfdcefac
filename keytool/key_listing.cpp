/*
 * Gathers what is known of each key file into a row and renders the rows as columns or JSON.
 * listDirectory and listRing both get their rows from describe, which loads a file once for the
 * fingerprint, the creation time and the findings. listRing also compares the records of two
 * stages, which is why describe hands back more than the row. The Listing carries now and maxAge
 * along, so that both renderings count ages from the moment the rows were judged at.
 */
#include "key_listing.hpp"

#include <algorithm>
#include <cstdio>

#include "json_text.hpp"
#include "key_age.hpp"
#include "key_findings.hpp"
#include "key_location.hpp"
#include "key_record.hpp"

namespace drelokey {

namespace {

// A row together with what listRing needs to decide about it but does not show.
struct Described {
    KeyListing row;
    bool missing = false;
    std::vector<unsigned char> bytes;  // the whole record, when the file is one
};

Described describe(const std::string &dir, const std::string &id, std::optional<Stage> stage,
                   std::int64_t now, std::int64_t maxAge) {
    Described d;
    d.row.id = id;
    d.row.stage = stage;
    d.row.path = keyFilePath(dir, id);
    const std::string pathProblem = keyFilePathProblem(d.row.path);
    // The file is not touched when its path is too long. missing stays false then, so listRing
    // shows the row for next/ and previous/ too.
    if (!pathProblem.empty()) {
        d.row.error = pathProblem;
        return d;
    }
    const LoadedFile file = loadKeyFile(d.row.path, kInspectionReadLimit);
    d.missing = file.outcome == LoadOutcome::missing;
    if (file.outcome == LoadOutcome::loaded) {
        // size is what the file reported and head what was really read; both must match a whole
        // record before it gets a fingerprint. bytes stays empty otherwise, which listRing relies
        // on.
        if (file.size == static_cast<long long>(kRecordSize) && file.head.size() == kRecordSize) {
            d.row.fingerprint = fingerprint(file.head);
            d.bytes = file.head;
        }
        // Needs only the bytes up to the end of the field, so a truncated or oversized file can
        // show a date and an age beside its error, with no fingerprint.
        if (file.head.size() >= kCreationTimeOffset + 4) {
            d.row.created = recordCreationTime(file.head);
        }
    }
    // The library gets "." for an empty dir, while the path in the row keeps the form keyFilePath
    // gave it.
    const Inspection inspection = inspectKeyRecord(file, directoryOf(dir), id, now);
    for (const Finding &finding : inspection.findings) {
        if (finding.severity == Severity::warning) {
            d.row.warnings.push_back(finding.text);
        } else {
            // Errors are joined into one text, since a row is sound exactly when error is empty;
            // warnings stay separate entries.
            d.row.error += (d.row.error.empty() ? "" : "; ") + finding.text;
        }
    }
    // Being over age is a warning, so it never makes Listing::hasErrors true. created is tested
    // first because an empty optional must not be dereferenced.
    if (d.row.created && overAgeLimit(*d.row.created, now, maxAge)) {
        d.row.warnings.push_back(overAgeText(*d.row.created, now, maxAge));
    }
    return d;
}

// The error comes first, then the copy remark, then the warnings. A row with none of them gives an
// empty text.
std::string noteOf(const KeyListing &row) {
    std::vector<std::string> parts;
    if (!row.error.empty()) parts.push_back("error: " + row.error);
    if (row.copyOfCurrent) parts.push_back("copy of current (add replaces it, retire removes it)");
    for (const std::string &warning : row.warnings) parts.push_back("warning: " + warning);
    std::string note;
    for (const std::string &part : parts) note += (note.empty() ? "" : "; ") + part;
    return note;
}

std::string paddedLine(const std::vector<std::pair<std::string, std::size_t>> &cells) {
    std::string line;
    for (const auto &[text, width] : cells) {
        line += text;
        // Text longer than its column is not cut but pushes the rest of the line right; without
        // the test the unsigned subtraction would wrap. "ABC" in a column of 4 gets one space here
        // and the separating one below, 5 characters in all.
        if (text.size() < width) line.append(width - text.size(), ' ');
        line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string jsonStrings(const std::vector<std::string> &texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + jsonString(texts[i]);
    return out + "]";
}

}  // namespace

bool Listing::hasErrors() const noexcept {
    return std::any_of(keys.begin(), keys.end(),
                       [](const KeyListing &k) { return !k.error.empty(); });
}

Listing listDirectory(const std::string &dir, const std::vector<std::string> &ids, std::int64_t now,
                      std::int64_t maxAge) {
    Listing listing;
    listing.place = dir;
    listing.now = now;
    listing.maxAge = maxAge;
    // An identifier asked for by name gets a row even when it has no file, with the missing file
    // as its error. Without ids, only files that are there are found.
    for (const std::string &id : ids.empty() ? identifiersIn(dir) : ids) {
        listing.keys.push_back(describe(dir, id, std::nullopt, now, maxAge).row);
    }
    return listing;
}

Listing listRing(const KeyRing &ring, const std::vector<std::string> &ids, std::int64_t now,
                 std::int64_t maxAge) {
    Listing listing;
    listing.place = ring.root();
    listing.ring = true;
    listing.now = now;
    listing.maxAge = maxAge;
    for (const std::string &id : ids.empty() ? ringIdentifiers(ring) : ids) {
        const Described current =
            describe(ring.directory(Stage::current), id, Stage::current, now, maxAge);
        // Added even when the file is missing: an identifier found only in another stage must
        // still show that it has no current key. The row is copied because current is compared
        // with next/ below.
        listing.keys.push_back(current.row);
        for (const Stage stage : {Stage::next, Stage::previous}) {
            // No age limit is passed for these stages, so only the current key can be reported as
            // over age.
            Described other = describe(ring.directory(stage), id, stage, now, kNoAgeLimit);
            // An absent file is normal in next/ and previous/. One that exists but cannot be read
            // still gets its row.
            if (other.missing) continue;
            // bytes is empty for anything but a whole record, so without the emptiness test a
            // truncated next/ and a missing current/ would compare equal and pass as a copy.
            other.row.copyOfCurrent =
                stage == Stage::next && !other.bytes.empty() && other.bytes == current.bytes;
            listing.keys.push_back(std::move(other.row));
        }
    }
    return listing;
}

std::string listingColumns(const Listing &listing) {
    // The widths leave out the space paddedLine puts after each cell. A date from utcText with a
    // four-digit year takes 23 characters, so it fits into kCreated.
    constexpr std::size_t kId = 4, kStage = 9, kFingerprint = 12, kCreated = 24, kAge = 8;
    std::string text = paddedLine({{"ID", kId},
                                   {"STAGE", kStage},
                                   {"FINGERPRINT", kFingerprint},
                                   {"CREATED", kCreated},
                                   {"AGE", kAge},
                                   {"NOTE", 0}});
    // A creation time gives both CREATED and AGE, so a row has the two together or a dash in each.
    for (const KeyListing &row : listing.keys) {
        text += paddedLine({{row.id, kId},
                            {row.stage ? stageName(*row.stage) : "-", kStage},
                            {row.fingerprint.empty() ? "-" : row.fingerprint, kFingerprint},
                            {row.created ? utcText(*row.created) : "-", kCreated},
                            {row.created ? ageText(listing.now - *row.created) : "-", kAge},
                            {noteOf(row), 0}});
    }
    return text;
}

std::string listingJson(const Listing &listing) {
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    // The value that stands for no limit is written as null, so programs reading the output need
    // not know it.
    std::string text = std::string("{") + jsonString(listing.ring ? "ring" : "directory") + ": " +
                       jsonString(listing.place) + ", \"maxAgeSeconds\": " +
                       (listing.maxAge == kNoAgeLimit ? "null" : number(listing.maxAge)) +
                       ", \"keys\": [";
    for (std::size_t i = 0; i < listing.keys.size(); ++i) {
        const KeyListing &row = listing.keys[i];
        // The separator goes before each row, so no comma follows the last one.
        text += i == 0 ? "\n" : ",\n";
        text += "{\"id\": " + jsonString(row.id);
        text += ", \"stage\": " + (row.stage ? jsonString(stageName(*row.stage)) : "null");
        text += ", \"path\": " + jsonString(row.path);
        text += ", \"fingerprint\": " +
                (row.fingerprint.empty() ? "null" : jsonString(row.fingerprint));
        text += ", \"created\": " + (row.created ? number(*row.created) : "null");
        text += ", \"createdUtc\": " + (row.created ? jsonString(utcText(*row.created)) : "null");
        // Negative for a creation time in the future: created 1300 at now 1000 gives -300.
        text += ", \"ageSeconds\": " + (row.created ? number(listing.now - *row.created) : "null");
        // Both choices are plain character arrays, so the text before them must be a std::string
        // for + to join them.
        text += std::string(", \"copyOfCurrent\": ") + (row.copyOfCurrent ? "true" : "false");
        text += ", \"warnings\": " + jsonStrings(row.warnings);
        text += ", \"error\": " + (row.error.empty() ? "null" : jsonString(row.error)) + "}";
    }
    // Without rows the brackets close on the same line, as "keys": []; otherwise they go on a line
    // of their own.
    return text + (listing.keys.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace drelokey
