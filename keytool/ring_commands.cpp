// The subcommands of key rings (add, promote, retire, check -r, show -r)
// and list, which reads rings and plain key directories alike.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "commands.hpp"
#include "key_directories.hpp"
#include "key_findings.hpp"
#include "key_listing.hpp"
#include "key_location.hpp"
#include "key_ring.hpp"
#include "run_support.hpp"
#include "temporary_files.hpp"

namespace drelokey {

namespace {

// The ring's key file paths of id are within the library's reach, or
// false after a complaint.
bool ringReachable(const KeyRing &ring, const std::string &id) {
    // Checked before any lock is taken or key file read. The path complained of is the one in
    // previous/, which ringPathProblem tests on behalf of all three stages.
    const std::string problem = ringPathProblem(ring, id);
    if (problem.empty()) return true;
    complain(ring.keyPath(Stage::previous, id), problem);
    return false;
}

// Notices are printed even for a failed change, as leftovers may have been removed before it
// failed. The report is printed only for a finished one, so a failed change reports no key as
// moved.
int finish(const RingChange &change) {
    for (const std::string &line : change.notices) notice(line);
    if (!change.done) {
        notice(change.failure);
        return kExitFailure;
    }
    for (const std::string &line : change.report) std::printf("%s\n", line.c_str());
    return kExitOk;
}

// The record of --from, judged as check judges a key file of id, or false
// after a complaint.
bool recordFromFile(const std::string &file, const std::string &id, std::int64_t now,
                    KeyRecord &record) {
    const LoadedFile loaded = loadKeyFile(file, kInspectionReadLimit);
    if (loaded.outcome != LoadOutcome::loaded) {
        complain(file, loaded.reason);
        return false;
    }
    const Inspection inspection = inspectKeyFile(loaded, id, now);
    if (inspection.hasErrors()) {
        complain(file, "not staged: " + summarise(inspection));
        return false;
    }
    // The copy takes 38 bytes without a length check of its own, so it must stay behind the
    // inspection.
    std::copy_n(loaded.head.begin(), kRecordSize, record.begin());
    return true;
}

// The same test as sameKeyFile in key_ring.cpp; the two must agree, or check would report an
// interrupted promote that promote itself does not see.
bool sameContent(const LoadedFile &a, const LoadedFile &b) {
    return a.outcome == LoadOutcome::loaded && b.outcome == LoadOutcome::loaded &&
           a.size == b.size && a.head == b.head;
}

// The check lines of one identifier's stages; false when one has an error.
bool checkRingIdentifier(const KeyRing &ring, const std::string &id, std::int64_t now,
                         std::int64_t maxAge) {
    if (!ringReachable(ring, id)) return false;
    // All three are loaded before any is judged, because the judgement of previous/ compares them.
    // The fixed indices below rely on the order of kStages.
    LoadedFile files[kStages.size()];
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        files[i] = loadKeyFile(ring.keyPath(kStages[i], id), kInspectionReadLimit);
    }
    const LoadedFile &current = files[0];
    const LoadedFile &next = files[1];
    const LoadedFile &previous = files[2];
    bool sound = true;
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        const Stage stage = kStages[i];
        const std::string dir = ring.directory(stage);
        // Empty next/ and previous/ are normal and leave the result sound; a missing current key
        // goes on to checkKeyFile.
        if (stage != Stage::current && files[i].outcome == LoadOutcome::missing) {
            // No key there, but perhaps what a dead run left.
            const std::string path = ring.keyPath(stage, id);
            for (const std::string &leftover : leftoverTemporaries(dir, path)) {
                std::printf("%s: no key; warning: %s\n", path.c_str(),
                            leftoverWarningText(leftover).c_str());
            }
            continue;
        }
        std::vector<Finding> more;
        // A in current/ and previous/ with B in next/ is the state between promote's two renames.
        // After a finished promote current/ and next/ agree instead, so no warning comes.
        if (stage == Stage::previous && sameContent(previous, current) &&
            next.outcome == LoadOutcome::loaded && !sameContent(next, current)) {
            more.push_back({Severity::warning,
                            "the same key as current/: a promote was interrupted; promote again "
                            "to finish it"});
        }
        // The age limit is for the key tokens are made with; staged and previous keys are exempt.
        const CheckVerdict verdict =
            checkKeyFile(dir, id, now, temporaryNamesIn(dir),
                         stage == Stage::current ? maxAge : kNoAgeLimit, more);
        std::printf("%s\n", verdict.line.c_str());
        if (!verdict.sound) sound = false;
    }
    return sound;
}

}  // namespace

// Settles the whole request before addKey runs, so a refused option or --from file leaves the ring
// untouched. The command line must already name a ring and at least one identifier.
int runAdd(const CommandLine &line) {
    const KeyRing ring(*line.ring);
    AddRequest request;
    request.id = line.ids.front();
    if (!ringReachable(ring, request.id)) return kExitFailure;
    request.marketId = line.marketId.value_or("");
    request.replace = line.force;
    if (!readAccessOf(line, request.access)) return kExitFailure;
    const std::int64_t now = currentTime();
    // A given record is staged as it is, with its own creation time and marketId; those of the
    // command line then play no part.
    if (line.fromFile) {
        KeyRecord record{};
        if (!recordFromFile(*line.fromFile, request.id, now, record)) return kExitFailure;
        request.record = record;
    } else if (line.creationTime) {
        request.creationTime = *line.creationTime;
    } else if (now > std::numeric_limits<std::int32_t>::max()) {
        // The largest value that fits is 2147483647; a later clock would not survive the cast
        // below. A time given with -t skips this test.
        complain(ring.keyPath(Stage::next, request.id),
                 "the current time does not fit the record's 32-bit creation time; give -t");
        return kExitFailure;
    } else {
        request.creationTime = static_cast<std::int32_t>(now);
    }
    return finish(addKey(ring, request, systemRandomFill()));
}

int runPromote(const CommandLine &line) {
    const KeyRing ring(*line.ring);
    const std::string &id = line.ids.front();
    if (!ringReachable(ring, id)) return kExitFailure;
    return finish(promoteKey(ring, id, currentTime()));
}

// Needs no clock: what is retired is chosen by comparing files, not by age.
int runRetire(const CommandLine &line) {
    const KeyRing ring(*line.ring);
    const std::string &id = line.ids.front();
    if (!ringReachable(ring, id)) return kExitFailure;
    return finish(retireKey(ring, id));
}

int runList(const CommandLine &line) {
    const std::string place = line.ring ? *line.ring : directoryOf(line.dir);
    std::string reason;
    if (!isDirectory(place, reason)) {
        complain(place, reason);
        return kExitFailure;
    }
    const std::int64_t now = currentTime();
    const Listing listing = line.ring ? listRing(KeyRing(*line.ring), line.ids, now, line.maxAge)
                                      : listDirectory(line.dir, line.ids, now, line.maxAge);
    const std::string text = line.json ? listingJson(listing) : listingColumns(listing);
    // The listing is printed even when it has errors; those only decide the exit status.
    std::fputs(text.c_str(), stdout);
    return listing.hasErrors() ? kExitFailure : kExitOk;
}

int runRingCheck(const CommandLine &line) {
    const KeyRing ring(*line.ring);
    std::string reason;
    if (!isDirectory(ring.root(), reason)) {
        std::printf("%s: error: no key ring (%s)\n", ring.root().c_str(), reason.c_str());
        return kExitFailure;
    }
    int status = kExitOk;
    // Whoever may write the ring's own directory may swap its stages.
    Inspection ringDirectory;
    ringDirectory.findings = judgeDirectory(ring.root());
    if (!ringDirectory.findings.empty()) {
        std::printf("%s: %s\n", ring.root().c_str(), summarise(ringDirectory).c_str());
        // Warnings about the directory are printed but do not fail the check, and the identifiers
        // are checked either way.
        if (ringDirectory.hasErrors()) status = kExitFailure;
    }
    const std::vector<std::string> ids = line.ids.empty() ? ringIdentifiers(ring) : line.ids;
    // Only possible without identifiers on the command line. A ring with no key at all counts as
    // an error.
    if (ids.empty()) {
        std::printf("%s: error: no key file in current/, next/ or previous/\n",
                    ring.root().c_str());
        return kExitFailure;
    }
    const std::int64_t now = currentTime();
    for (const std::string &id : ids) {
        // No early end: one bad identifier fails the check but does not hide the others.
        if (!checkRingIdentifier(ring, id, now, line.maxAge)) status = kExitFailure;
    }
    return status;
}

int runRingShow(const CommandLine &line) {
    const KeyRing ring(*line.ring);
    const std::string &id = line.ids.front();
    if (!ringReachable(ring, id)) return kExitFailure;
    int status = kExitOk;
    bool shown = false;
    for (const Stage stage : kStages) {
        const std::string dir = ring.directory(stage);
        // A read limit of 0 suffices, since only the outcome matters here. A file that is there
        // but cannot be read is not skipped: showKeyFile deals with it, and its result sets the
        // status.
        if (loadKeyFile(keyFilePath(dir, id), 0).outcome == LoadOutcome::missing) continue;
        std::printf("Stage: %s\n", stageName(stage));
        if (showKeyFile(dir, id) != kExitOk) status = kExitFailure;
        shown = true;
    }
    if (!shown) {
        complain(ring.keyPath(Stage::current, id), "no key of this identifier in the ring");
        return kExitFailure;
    }
    return status;
}

}  // namespace drelokey
