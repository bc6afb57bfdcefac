/*
 * Carries out the changes of a key ring: staging a key, promoting it and retiring the old one.
 * Each change takes the identifier's lock, clears what interrupted runs left, then loads and
 * judges the stage files it needs before it alters a key file. Its result is collected in a
 * RingChange whose done is set only at the very end, so a return before that means failure, with
 * the reason in failure. The lock is a local object declared ahead of the loaded and pending
 * files, so it is let go after they are destroyed.
 */
#include "key_ring.hpp"

#include <algorithm>

#include "key_directories.hpp"
#include "key_findings.hpp"
#include "key_location.hpp"
#include "key_lock.hpp"
#include "temporary_files.hpp"
#include "wipe.hpp"

namespace drelokey {

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Permission bits a copy of a key file keeps.
constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kGroupReadBit = 0040;

void reach(const RingHooks &hooks, const char *step) {
    if (hooks.atStep != nullptr) hooks.atStep(step);
}

bool isLoaded(const LoadedFile &file) noexcept { return file.outcome == LoadOutcome::loaded; }

// Files that are missing or unreadable equal nothing, not even each other. With no current key, a
// loaded next key therefore counts as staged, and with no previous key, promote keeps the current
// one.
bool sameKeyFile(const LoadedFile &a, const LoadedFile &b) noexcept {
    return isLoaded(a) && isLoaded(b) && a.size == b.size && a.head == b.head;
}

std::string fingerprintLine(const std::string &path, std::span<const unsigned char> record,
                            const std::string &note) {
    return path + " fingerprint " + fingerprint(record) + (note.empty() ? "" : " " + note);
}

// Takes the identifier's lock and removes what interrupted runs left in
// the three stages; false with the failure when the lock cannot be had.
bool lockIdentifier(const KeyRing &ring, const std::string &id, KeyLock &lock, RingChange &change) {
    // All stages of an identifier share the lock of its current/ file, so add, promote and retire
    // exclude one another. The caller owns the lock object and must keep it alive until its last
    // change.
    const std::string lockedKey = ring.keyPath(Stage::current, id);
    std::string error;
    switch (lock.acquire(lockedKey, kLockPatience, error)) {
    case LockOutcome::taken: break;
    case LockOutcome::missingDirectory:
        change.failure = ring.directory(Stage::current) + ": no key ring there (" + error +
                         "); drelokey add -r " + ring.root() + " " + id + " starts one";
        return false;
    case LockOutcome::busy:
    case LockOutcome::failed:
    default: change.failure = lockedKey + ": " + error; return false;
    }
    // Only under the lock may temporaries be taken for leftovers: without it they could belong to
    // a run still at work. The notices stay in change even if the run fails later.
    for (const Stage stage : kStages) {
        for (const std::string &removed :
             removeLeftoverTemporaries(ring.directory(stage), ring.keyPath(stage, id))) {
            change.notices.push_back(removed + ": removed; an interrupted run left it behind");
        }
    }
    return true;
}

// Loads a stage's key file; false with the failure when something is
// there that cannot be read as a file.
bool loadStage(const std::string &path, LoadedFile &file, RingChange &change) {
    file = loadKeyFile(path, kInspectionReadLimit);
    // A missing file is a normal state of a stage, so it passes; callers must test isLoaded before
    // using the contents.
    if (isLoaded(file) || file.outcome == LoadOutcome::missing) return true;
    change.failure = path + ": " + file.reason;
    return false;
}

// The three stage files of one identifier, as promote and retire read them
// under its lock.
struct RingFiles {
    std::string currentPath;
    std::string nextPath;
    std::string previousPath;
    // After loadRingFiles succeeds, each of these is either loaded or missing.
    LoadedFile current;
    LoadedFile next;
    LoadedFile previous;
};

bool loadRingFiles(const KeyRing &ring, const std::string &id, RingFiles &files,
                   RingChange &change) {
    files.currentPath = ring.keyPath(Stage::current, id);
    files.nextPath = ring.keyPath(Stage::next, id);
    files.previousPath = ring.keyPath(Stage::previous, id);
    return loadStage(files.currentPath, files.current, change) &&
           loadStage(files.nextPath, files.next, change) &&
           loadStage(files.previousPath, files.previous, change);
}

// A whole record (38 bytes), the only thing a stage's file is copied as.
bool isWholeRecord(const LoadedFile &file) noexcept {
    // Both lengths are tested because callers go on to read record fields and 38 bytes from head
    // without a bounds check of their own.
    return isLoaded(file) && file.size == static_cast<long long>(kRecordSize) &&
           file.head.size() == kRecordSize;
}

void addLocked(const KeyRing &ring, const AddRequest &request, const KeySet &keys,
               RingChange &change, const RingHooks &hooks) {
    KeyLock lock;
    if (!lockIdentifier(ring, request.id, lock, change)) return;
    const std::string path = ring.keyPath(Stage::next, request.id);
    LoadedFile current;
    LoadedFile next;
    if (!loadStage(ring.keyPath(Stage::current, request.id), current, change) ||
        !loadStage(path, next, change)) {
        return;
    }
    // A next key equal to the current one is the copy promote leaves.
    const bool stagedAlready = isLoaded(next) && !sameKeyFile(next, current);
    // With A in both current/ and next/, nothing is staged and no -f is needed. With B in next/,
    // beside A or without a current key, it is.
    if (stagedAlready && !request.replace) {
        change.failure = path + ": a key is staged already (fingerprint " + fingerprint(next.head) +
                         "); promote it, or add -f to replace it";
        return;
    }

    KeyRecord record{};
    drelo::WipeOnExit<KeyRecord> wipeRecord(record);
    if (request.record) {
        record = *request.record;
    } else {
        std::string marketId = request.marketId;
        // The current record's own marketId is preferred when it matches the identifier, so the
        // new record keeps the spelling stored now. If it does not match, or there is no whole
        // current record, the identifier itself is used.
        if (marketId.empty()) {
            marketId = request.id;
            if (isWholeRecord(current)) {
                const std::string stored = recordMarketId(current.head);
                if (sameIdentifier(stored, request.id)) marketId = stored;
            }
        }
        record = buildRecord(marketId, request.creationTime, keys);
    }
    // Compares all 38 bytes, creation time included. Once staged, such a record could not be told
    // from the copy promote leaves, and promote would refuse it.
    if (isWholeRecord(current) && std::equal(record.begin(), record.end(), current.head.begin())) {
        change.failure = path + ": that key is the current one already; nothing to stage";
        return;
    }

    // Without --group, the group that reads the current key reads the new
    // one too: a web server's group must not lose its key at the next
    // promote because --group was forgotten.
    ReadAccess access = request.access;
    // A negative group means none was given. If the current file is not group-readable, nothing is
    // inherited.
    if (access.group < 0 && isLoaded(current) && (current.mode & kGroupReadBit) != 0) {
        access.group = current.group;
    }
    const std::string dir = ring.directory(Stage::next);
    WriteResult written;
    if (isLoaded(next)) {
        // Made while path still names the old file, and told to wipe it only after the new one has
        // taken the name; if the write fails, the old key is not wiped.
        WipeWhenUnnamed replaced(path);
        written = replaceKeyFile(dir, path, record, access);
        std::string ignored;
        if (written.outcome == WriteOutcome::written) replaced.wipe(ignored);
    } else {
        written = placeKeyFile(dir, path, record, access);
    }
    if (written.outcome != WriteOutcome::written) {
        change.failure = path + ": " + written.error;
        return;
    }
    reach(hooks, "staged");
    change.report.push_back(fingerprintLine(
        path, record,
        stagedAlready ? "(replacing " + fingerprint(next.head) + ", wiped)" : std::string()));
    change.done = true;
}

}  // namespace

// The names double as directory names in KeyRing::directory, so changing one would leave existing
// rings unfound. The last return serves values outside the enumeration.
const char *stageName(Stage stage) noexcept {
    switch (stage) {
    case Stage::current: return "current";
    case Stage::next: return "next";
    case Stage::previous: return "previous";
    }
    return "current";
}

// A separator is added only where one is wanted: on POSIX "ring" and "ring/" both give
// "ring/current", and an empty root gives the relative "current".
std::string KeyRing::directory(Stage stage) const {
    std::string path = root_;
    if (!path.empty() && path.back() != kSeparator) path += kSeparator;
    return path + stageName(stage);
}

std::string KeyRing::keyPath(Stage stage, const std::string &id) const {
    return keyFilePath(directory(stage), id);
}

std::string ringPathProblem(const KeyRing &ring, const std::string &id) {
    // previous/ has the longest name of the three.
    return keyFilePathProblem(ring.keyPath(Stage::previous, id));
}

std::vector<std::string> ringIdentifiers(const KeyRing &ring) {
    std::vector<std::string> ids;
    for (const Stage stage : kStages) {
        const std::vector<std::string> found = identifiersIn(ring.directory(stage));
        ids.insert(ids.end(), found.begin(), found.end());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

RingChange addKey(const KeyRing &ring, const AddRequest &request, const RandomFill &random,
                  const RingHooks &hooks) {
    RingChange change;
    const std::string path = ring.keyPath(Stage::next, request.id);
    // Drawn before anything on disk changes.
    KeySet keys;
    drelo::WipeOnExit<KeySet> wipeKeys(keys);
    std::string error;
    if (!request.record && !drawKeySet(random, keys, error)) {
        change.failure = path + ": " + error;
        return change;
    }

    // The ring's own directory is made like a key directory, for the same
    // owner and group as the three inside it.
    MadeDirectories made;
    bool ready = makeKeyDirectory(ring.root(), request.access, made, error);
    for (const Stage stage : kStages) {
        if (ready) ready = makeKeyDirectory(ring.directory(stage), request.access, made, error);
    }
    if (!ready) {
        change.failure = path + ": " + error;
        return change;
    }
    addLocked(ring, request, keys, change, hooks);  // the lock is let go before any undo
    // The lock file lies in current/, so that directory could not be removed while the lock was
    // held. Only directories made by this run are undone; a ring that was there before keeps its
    // own.
    if (!change.done) {
        made.undo();
        return change;
    }
    std::vector<std::string> notices;
    for (const MadeDirectory &one : made.list()) notices.push_back(madeDirectoryText(one));
    notices.insert(notices.end(), change.notices.begin(), change.notices.end());
    change.notices = std::move(notices);
    return change;
}

// With A in current/, B in next/ and Z in previous/, a run ends with B in current/, A in
// previous/, the copy of B still in next/ and Z wiped. Both new files are written in full first,
// so that what remains is renaming, and a rename that fails has its earlier steps taken back.
RingChange promoteKey(const KeyRing &ring, const std::string &id, std::int64_t now,
                      const RingHooks &hooks) {
    RingChange change;
    KeyLock lock;
    if (!lockIdentifier(ring, id, lock, change)) return change;
    RingFiles files;
    if (!loadRingFiles(ring, id, files, change)) return change;
    const std::string &currentPath = files.currentPath;
    const std::string &nextPath = files.nextPath;
    const std::string &previousPath = files.previousPath;
    const LoadedFile &current = files.current;
    const LoadedFile &next = files.next;
    const LoadedFile &previous = files.previous;
    if (!isLoaded(next)) {
        change.failure = nextPath + ": nothing staged (" + next.reason + "); drelokey add -r " +
                         ring.root() + " " + id + " stages a key";
        return change;
    }
    // Without this test a second promote would push the key just promoted into previous/ and drop
    // the one still accepted there.
    if (sameKeyFile(next, current)) {
        change.failure = nextPath +
                         ": nothing staged: it is the copy of the current key a promote "
                         "leaves; drelokey add stages a new key";
        return change;
    }
    const Inspection inspection = inspectKeyRecord(next, ring.directory(Stage::next), id, now);
    if (inspection.hasErrors()) {
        change.failure = nextPath + ": not promoted: " + summarise(inspection);
        return change;
    }
    // A missing current key passes: the first promote of a ring has nothing to keep.
    if (isLoaded(current) && !isWholeRecord(current)) {
        change.failure = currentPath +
                         ": not a key record, so not kept in previous/ (drelokey check tells "
                         "why); move it away, then promote";
        return change;
    }
    // After an interrupted promote previous/ holds the current key already.
    const bool keepCurrent = isLoaded(current) && !sameKeyFile(previous, current);

    // Everything that can fail for want of room or rights is written first.
    PendingKeyFile newCurrent;
    WriteResult step =
        newCurrent.write(currentPath, next.head, next.mode & kPermissionBits, next.group);
    if (step.outcome != WriteOutcome::written) {
        change.failure = currentPath + ": " + step.error;
        return change;
    }
    reach(hooks, "new current written");
    PendingKeyFile newPrevious;
    // False without a current key, and for a run finishing an interrupted promote (A in current/
    // and previous/, B in next/): previous/ is right already, and only current/ is left to
    // replace.
    if (keepCurrent) {
        step = newPrevious.write(previousPath, current.head, current.mode & kPermissionBits,
                                 current.group);
        if (step.outcome != WriteOutcome::written) {
            change.failure = previousPath + ": " + step.error;
            return change;
        }
    }
    reach(hooks, "new previous written");

    // The older previous key goes aside under a temporary name, to be put
    // back should the promotion fail, and wiped once it has not.
    const std::string previousDir = ring.directory(Stage::previous);
    std::string aside;
    std::string error;
    // aside stays empty unless an older key is really there; putBack and the steps below use that
    // to tell whether there is something to restore or wipe.
    if (keepCurrent && isLoaded(previous)) {
        if (!temporaryNameFor(previousPath, aside, error) ||
            !moveOver(previousDir, previousPath, aside, error)) {
            change.failure = previousPath + ": cannot set the older previous key aside: " + error;
            return change;
        }
        reach(hooks, "older previous set aside");
    }
    const auto putBack = [&] {
        if (aside.empty()) return;
        std::string ignored;
        moveOver(previousDir, aside, previousPath, ignored);
    };
    if (keepCurrent) {
        step = newPrevious.renameOver(previousDir);
        if (step.outcome != WriteOutcome::written) {
            putBack();
            change.failure = previousPath + ": " + step.error;
            return change;
        }
    }
    reach(hooks, "previous replaced");

    // The next key takes effect with this rename; a failure after it is reported, not undone.
    step = newCurrent.renameOver(ring.directory(Stage::current));
    if (step.outcome != WriteOutcome::written) {
        // Takes back the previous/ step. With no older key, the new copy is simply removed.
        // Otherwise the older one is moved back over it, and the copy, taken hold of before that
        // move, is wiped after losing its name.
        if (keepCurrent) {
            if (aside.empty()) {
                removeAndWipe(previousPath);
            } else {
                WipeWhenUnnamed copy(previousPath);
                putBack();
                std::string ignored;
                copy.wipe(ignored);
            }
        }
        change.failure = currentPath + ": " + step.error;
        return change;
    }
    reach(hooks, "current replaced");

    if (!aside.empty()) {
        // The promotion stands whatever happens to the older key, so a failed removal only changes
        // its note: wiped, removed unwiped, or kept under the temporary name.
        const Removal removal = removeAndWipe(aside);
        std::string note = removal.wiped
                               ? "wiped (the older previous key)"
                               : "removed (the older previous key; " + removal.error + ")";
        if (!removal.removed) {
            note = "kept as " + aside + " (the older previous key; " + removal.error + ")";
        }
        change.report.push_back(fingerprintLine(previousPath, previous.head, note));
    }
    if (isLoaded(current)) {
        change.report.push_back(
            fingerprintLine(previousPath, current.head, "(the current key until now)"));
    }
    change.report.push_back(fingerprintLine(
        currentPath, next.head, "(promoted; " + nextPath + " keeps a copy until add or retire)"));
    change.done = true;
    return change;
}

RingChange retireKey(const KeyRing &ring, const std::string &id, const RingHooks &hooks) {
    RingChange change;
    KeyLock lock;
    if (!lockIdentifier(ring, id, lock, change)) return change;
    RingFiles files;
    if (!loadRingFiles(ring, id, files, change)) return change;
    const std::string &nextPath = files.nextPath;
    const std::string &previousPath = files.previousPath;
    const LoadedFile &current = files.current;
    const LoadedFile &next = files.next;
    const LoadedFile &previous = files.previous;
    // Settled before anything is removed. A staged key B beside current A is no copy and stays in
    // next/.
    const bool nextIsCopy = sameKeyFile(next, current);
    if (!isLoaded(previous) && !nextIsCopy) {
        change.failure =
            previousPath + ": nothing to retire (" + previous.reason + "; no copy in next/ either)";
        return change;
    }
    if (isLoaded(previous)) {
        const Removal removal = removeAndWipe(previousPath);
        if (!removal.removed) {
            change.failure = previousPath + ": " + removal.error;
            return change;
        }
        change.report.push_back(fingerprintLine(
            previousPath, previous.head,
            removal.wiped ? "wiped and removed" : "removed (" + removal.error + ")"));
        reach(hooks, "previous removed");
    }
    if (nextIsCopy) {
        const Removal removal = removeAndWipe(nextPath);
        if (removal.removed) {
            change.report.push_back(fingerprintLine(
                nextPath, next.head, "removed (the copy of the current key promote left)"));
        } else if (change.report.empty()) {
            change.failure = nextPath + ": " + removal.error;
            return change;
        } else {
            // The previous key is gone by now, so the run cannot be reported as having changed
            // nothing. A later retire finds the copy again and retries.
            change.notices.push_back(nextPath + ": not removed: " + removal.error);
        }
    }
    change.done = true;
    return change;
}

}  // namespace drelokey
