/*
 * Carries out the subcommands that work on key files of a plain directory, and passes check and
 * show on to their ring versions when a ring is given. The run functions take a parsed
 * CommandLine, rely on the parser for the number of identifiers, print results to standard output
 * and return an exit code. generateKeyFile, checkKeyFile and showKeyFile take plain values
 * instead, so they serve any directory. The two writers, generate and rotate, draw the keys before
 * they write a key file and touch an existing one only under its KeyLock. Key sets and records
 * built here are wiped on every way out.
 */
#include "commands.hpp"

#include <cstdio>
#include <ctime>
#include <limits>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

#include "dreloCrypt.h"
#include "key_access.hpp"
#include "key_findings.hpp"
#include "key_location.hpp"
#include "key_lock.hpp"
#include "key_record.hpp"
#include "key_report.hpp"
#include "run_support.hpp"
#include "system_random.hpp"
#include "temporary_files.hpp"
#include "wipe.hpp"

namespace drelokey {

namespace {

#if defined(_WIN32)
constexpr bool kFileModesMatter = false;  // access is an ACL matter there
#else
// Lets checkKeyFile add the findings of judgeAccess about who may read or change the file.
constexpr bool kFileModesMatter = true;
#endif

// The read cap for the key files loaded here. Length is judged by the loaded file's size field
// where a longer file matters, as in showKeyFile.
constexpr std::size_t kReadLimit = kInspectionReadLimit;

// The key file path for the command line's directory, or an empty text
// after a complaint when the library could not open it.
std::string reachablePath(const CommandLine &line, const std::string &id) {
    // The empty result is the failure sign, and the complaint is already out: callers just return
    // kExitFailure.
    const std::string path = keyFilePath(line.dir, id);
    const std::string problem = keyFilePathProblem(path);
    if (!problem.empty()) {
        complain(path, problem);
        return {};
    }
    return path;
}

// The verdict of check, printed as a complaint by the commands that need a
// sound record first.  Who may read or change the file is check's matter.
bool recordSoundOrComplain(const CommandLine &line, const std::string &id) {
    // recordSound is settled before findings on access, age and leftovers join the list, so none
    // of those can stop the command. kNoAgeLimit keeps the age warning out of the line printed on
    // failure.
    const CheckVerdict verdict = checkKeyFile(line.dir, id, currentTime(),
                                              temporaryNamesIn(directoryOf(line.dir)), kNoAgeLimit);
    if (verdict.recordSound) return true;
    std::fprintf(stderr, "drelokey: %s\n", verdict.line.c_str());
    return false;
}

// Serves both ways rotate can find nothing: the directory is missing when the lock is taken, or
// the key file is missing when it is read.
void complainNoKeyToRotate(const std::string &path, const std::string &reason) {
    complain(path, "no key to rotate (" + reason + "); drelokey generate makes one");
}

// Only reports; the files are gone by now. It does not affect the exit status.
void reportRemoved(const std::vector<std::string> &leftovers) {
    for (const std::string &removed : leftovers) {
        complain(removed, "removed; an interrupted run left it behind");
    }
}

}  // namespace

// Makes one key file and reports through the result instead of printing. The early returns leave
// the reason in error and outcome at its initial value; fingerprint and madeDirectories are filled
// only after a successful write.
GenerateResult generateKeyFile(const GenerateRequest &request, const RandomFill &random) {
    GenerateResult result;
    result.path = keyFilePath(request.dir, request.id);
    const std::string dir = directoryOf(request.dir);

    KeySet keys;
    // Declared right after what it guards, so it is destroyed first and wipes the keys on each
    // return below.
    drelo::WipeOnExit<KeySet> wipeKeys(keys);
    // Comes before the directory is made, so a failing random source leaves nothing on disk.
    if (!drawKeySet(random, keys, result.error)) return result;
    KeyRecord record = buildRecord(request.marketId, request.creationTime, keys);
    // The record contains the keys as well and needs its own wipe.
    drelo::WipeOnExit<KeyRecord> wipeRecord(record);

    MadeDirectories made;
    if (!makeKeyDirectory(request.dir, request.access, made, result.error)) return result;
    {
        KeyLock lock;  // let go before the directories made are removed again
        // The switch only words the error; whether the write goes ahead is decided by lock.held()
        // below.
        switch (lock.acquire(result.path, kLockPatience, result.error)) {
        case LockOutcome::taken: break;
        case LockOutcome::missingDirectory: result.error = "cannot create: " + result.error; break;
        case LockOutcome::busy:
        case LockOutcome::failed:
        default: break;
        }
        if (lock.held()) {
            // Has to happen under the lock: without it, the temporary file of a run still at work
            // could be taken for a leftover.
            result.removedLeftovers = removeLeftoverTemporaries(dir, result.path);
            // With replace an existing file is exchanged; otherwise it stays and the outcome is
            // exists, for which the caller has its own message.
            const WriteResult written =
                request.replace ? replaceKeyFile(dir, result.path, record, request.access)
                                : placeKeyFile(dir, result.path, record, request.access);
            result.outcome = written.outcome;
            result.error = written.error;
        }
    }
    // Also covers a lock that was not obtained and a file that already exists: directories made
    // for this run are taken back in each case.
    if (result.outcome != WriteOutcome::written) {
        made.undo();
        return result;
    }
    result.fingerprint = fingerprint(record);
    result.madeDirectories = made.list();
    return result;
}

int runGenerate(const CommandLine &line) {
    const std::string &id = line.ids.front();
    if (reachablePath(line, id).empty()) return kExitFailure;

    GenerateRequest request;
    request.dir = line.dir;
    request.id = id;
    // Without -m the record stores the identifier just as it was typed.
    request.marketId = line.marketId.value_or(id);
    request.replace = line.force;
    if (!readAccessOf(line, request.access)) return kExitFailure;
    if (line.creationTime) {
        request.creationTime = *line.creationTime;
    } else {
        const std::int64_t now = currentTime();
        // The record's field ends at 2147483647, and the cast below would change a larger value. A
        // time from -t skips this test because parseEpoch has already held it to that range.
        if (now > std::numeric_limits<std::int32_t>::max()) {
            complain(keyFilePath(line.dir, id),
                     "the current time does not fit the record's 32-bit creation time; give -t");
            return kExitFailure;
        }
        request.creationTime = static_cast<std::int32_t>(now);
    }

    const GenerateResult result = generateKeyFile(request, systemRandomFill());
    for (const MadeDirectory &made : result.madeDirectories) {
        notice(madeDirectoryText(made));
    }
    // Printed before the outcome is judged, since leftovers may have been removed even when the
    // write then failed.
    reportRemoved(result.removedLeftovers);
    if (result.outcome == WriteOutcome::exists) {
        complain(result.path, "already exists; not overwritten (-f replaces it)");
        return kExitFailure;
    }
    if (result.outcome != WriteOutcome::written) {
        complain(result.path, result.error);
        return kExitFailure;
    }
    std::printf("%s fingerprint %s\n", result.path.c_str(), result.fingerprint.c_str());
    return kExitOk;
}

// Lists the temporary files anew on each call. For several identifiers of one directory, list them
// once and use the longer form, as runCheck does.
CheckVerdict checkKeyFile(const std::string &dir, const std::string &id, std::int64_t now) {
    return checkKeyFile(dir, id, now, temporaryNamesIn(directoryOf(dir)));
}

// Collects findings in a fixed order (record, access, age, the caller's own, leftovers) and sums
// them up in one line. recordSound speaks of the record alone, sound of the whole list, so a good
// record in a file with an access error has the first true and the second false.
CheckVerdict checkKeyFile(const std::string &dir, const std::string &id, std::int64_t now,
                          const std::vector<std::string> &temporaryNames, std::int64_t maxAge,
                          const std::vector<Finding> &more) {
    CheckVerdict verdict;
    const std::string path = keyFilePath(dir, id);
    const std::string pathProblem = keyFilePathProblem(path);
    if (!pathProblem.empty()) {
        verdict.line = path + ": error: " + pathProblem;
        return verdict;
    }

    const LoadedFile file = loadKeyFile(path, kReadLimit);
    Inspection inspection = inspectKeyRecord(file, dir, id, now);
    // Must stay ahead of the blocks below, or access errors would count against the record and
    // stop commands that need only a sound one.
    verdict.recordSound = !inspection.hasErrors();
    if (kFileModesMatter && file.outcome == LoadOutcome::loaded) {
        // The loop keeps the returned list alive until it ends, so its elements can be moved out.
        for (Finding &finding : judgeAccess(accessFactsOf(file, directoryOf(dir)))) {
            inspection.findings.push_back(std::move(finding));
        }
    }
    // The creation time is read straight from the loaded bytes; a file cut off before the end of
    // that field has none to read.
    if (file.outcome == LoadOutcome::loaded &&
        file.head.size() >= kCreationTimeOffset + sizeof(std::int32_t)) {
        const std::int64_t created = recordCreationTime(file.head);
        if (overAgeLimit(created, now, maxAge)) {
            inspection.findings.push_back({Severity::warning, overAgeText(created, now, maxAge)});
        }
    }
    // An error passed in here makes the verdict unsound but leaves recordSound as it is.
    inspection.findings.insert(inspection.findings.end(), more.begin(), more.end());
    for (const std::string &leftover : leftoverTemporaries(temporaryNames, path)) {
        inspection.findings.push_back({Severity::warning, leftoverWarningText(leftover)});
    }
    // Asked a second time because the list has grown since recordSound was set.
    verdict.sound = !inspection.hasErrors();
    verdict.line = path + ": " + summarise(inspection);
    return verdict;
}

int runCheck(const CommandLine &line) {
    if (line.ring) return runRingCheck(line);
    // One clock reading and one directory listing serve all identifiers, so their ages are
    // measured against the same moment.
    const std::int64_t now = currentTime();
    const std::vector<std::string> temporaryNames = temporaryNamesIn(directoryOf(line.dir));
    int status = kExitOk;
    for (const std::string &id : line.ids) {
        const CheckVerdict verdict = checkKeyFile(line.dir, id, now, temporaryNames, line.maxAge);
        std::printf("%s\n", verdict.line.c_str());
        // One bad file sets the status but does not end the loop; the remaining identifiers are
        // still checked.
        if (!verdict.sound) status = kExitFailure;
    }
    return status;
}

// Draws on two sources: its own read of the file gives fingerprint, mode and size, and the library
// gives the key information. Both must succeed before anything is printed.
int showKeyFile(const std::string &dir, const std::string &id) {
    const std::string path = keyFilePath(dir, id);
    const std::string problem = keyFilePathProblem(path);
    if (!problem.empty()) {
        complain(path, problem);
        return kExitFailure;
    }

    const LoadedFile file = loadKeyFile(path, kReadLimit);
    if (file.outcome != LoadOutcome::loaded) {
        complain(path, file.reason);
        return kExitFailure;
    }
    if (file.size > static_cast<long long>(kRecordSize)) {
        complain(path, "larger than a key record (" + std::to_string(file.size) +
                           " bytes); the library does not read it");
        return kExitFailure;
    }

    zemKeyInfo info{};
    const int rc = zemGetKeyInfo(&info, dir.c_str(), id.c_str());
    // UER_BADKEY is let through so that the details of a refused record can still be shown; the
    // function then complains and returns failure below.
    if (rc != UER_OK && rc != UER_BADKEY) {
        complain(path, std::string("the library cannot load it (") + zemResultName(rc) + ")");
        return kExitFailure;
    }
    // The report of drelode -i, with what only this tool shows after the
    // creation time.
    drelo::key_report::writeKeyInfoLines(stdout, id.c_str(), dir.c_str(), info);
    std::printf("Fingerprint: %s\nFile mode: %04o\n\n\n", fingerprint(file.head).c_str(),
                file.mode);
    if (rc == UER_BADKEY) {
        complain(path, "the library refuses this record (UER_BADKEY); drelokey check tells why");
        return kExitFailure;
    }
    return kExitOk;
}

int runShow(const CommandLine &line) {
    if (line.ring) return runRingShow(line);
    return showKeyFile(line.dir, line.ids.front());
}

// Replaces a key while keeping the old one: lock, read the current record, draw keys, write the
// new file under a name of its own, keep the old one as .prev, then rename the new one over the
// path. Readers find the old key at the path until that last step.
int runRotate(const CommandLine &line) {
    const std::string &id = line.ids.front();
    const std::string path = reachablePath(line, id);
    if (path.empty()) return kExitFailure;
    // For ABC in keys/ this is keys/ABC.des.prev.
    const std::string previous = path + ".prev";
    const std::string dir = directoryOf(line.dir);
    ReadAccess access;
    if (!readAccessOf(line, access)) return kExitFailure;

    // Held to the end: what is read here is what is kept and replaced.
    KeyLock lock;
    std::string error;
    switch (lock.acquire(path, kLockPatience, error)) {
    case LockOutcome::taken: break;
    case LockOutcome::missingDirectory: complainNoKeyToRotate(path, error); return kExitFailure;
    case LockOutcome::busy:
    case LockOutcome::failed:
    default: complain(path, error); return kExitFailure;
    }
    reportRemoved(removeLeftoverTemporaries(dir, path));

    const LoadedFile current = loadKeyFile(path, kReadLimit);
    switch (current.outcome) {
    case LoadOutcome::loaded: break;
    case LoadOutcome::missing: complainNoKeyToRotate(path, current.reason); return kExitFailure;
    case LoadOutcome::notRegular:
    case LoadOutcome::unreadable: complain(path, current.reason); return kExitFailure;
    }

    // The new record keeps the stored marketId when the library accepts it.
    std::string marketId = id;
    // A file too short to hold the whole field, or a stored name that does not match the
    // identifier, falls back to the identifier as typed.
    if (current.head.size() >= kMarketIdOffset + kTextFieldWidth) {
        const std::string stored = recordMarketId(current.head);
        if (sameIdentifier(stored, id)) marketId = stored;
    }
    const std::int64_t now = currentTime();
    // rotate accepts no -t, so unlike generate it can offer no way round a clock beyond
    // 2147483647.
    if (now > std::numeric_limits<std::int32_t>::max()) {
        complain(path, "the current time does not fit the record's 32-bit creation time");
        return kExitFailure;
    }

    // Drawn before anything on disk changes, so a failing random source
    // leaves the directory as it was.
    KeySet keys;
    drelo::WipeOnExit<KeySet> wipeKeys(keys);
    if (!drawKeySet(systemRandomFill(), keys, error)) {
        complain(path, error);
        return kExitFailure;
    }
    KeyRecord record = buildRecord(marketId, static_cast<std::int32_t>(now), keys);
    drelo::WipeOnExit<KeyRecord> wipeRecord(record);

    // The new file is written first: whatever can fail for want of room or
    // rights (a group the user may not give) fails before anything a
    // reader sees has changed.
    PendingKeyFile fresh;
    const WriteResult written = fresh.write(path, record, access);
    if (written.outcome != WriteOutcome::written) {
        complain(path, written.error);
        return kExitFailure;
    }
    // Tells a .prev name made by this run from one that was there before. If the rename fails,
    // only the former may be removed.
    bool keptNow = false;
    const WriteResult kept = keepAsPrevious(dir, path, previous, &keptNow);
    if (kept.outcome == WriteOutcome::exists) {
        complain(previous,
                 "already exists: the key before the current one is still kept. Delete "
                 "it once no token made under it is in use, then rotate again");
        return kExitFailure;
    }
    if (kept.outcome != WriteOutcome::written) {
        complain(previous, kept.error);
        return kExitFailure;
    }
    // The step that makes the new key current; failures before it leave the key file at the path
    // in place.
    const WriteResult replaced = fresh.renameOver(dir);
    if (replaced.outcome != WriteOutcome::written) {
        // The second name made above goes again: a failed run changes nothing.
        if (keptNow) removeAndWipe(previous);
        complain(path, replaced.error + " (the current key is unchanged)");
        return kExitFailure;
    }
    // The old fingerprint comes from the bytes read at the start, as the path already holds the
    // new key.
    std::printf("%s fingerprint %s (previous key)\n%s fingerprint %s\n", previous.c_str(),
                fingerprint(current.head).c_str(), path.c_str(), fingerprint(record).c_str());
    return kExitOk;
}

// Builds the text of a registry import file with the record as one hex value. The text contains
// the key in readable form, so the caller has to wipe it.
std::string registryFile(const std::string &id, std::span<const unsigned char> record,
                         bool view32) {
    static const char kHex[] = "0123456789abcdef";
    // Regedit's own line layout: values wrapped before 80 columns, each
    // continued line ending in ",\" and the next one indented by two spaces.
    constexpr std::size_t kLineWidth = 76;
    std::string keysPath = drelo::key_record::kRegistryKeysPath;
    // The 32-bit view lies under WOW6432Node, right below the first component (SOFTWARE).
    if (view32) keysPath.insert(keysPath.find('\\') + 1, "WOW6432Node\\");
    // The identifier is appended directly, so keysPath has to end in a backslash.
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + keysPath + id + "]\r\n";
    std::string lineText = std::string("\"") + drelo::key_record::kRegistryValueName + "\"=hex:";
    for (std::size_t i = 0; i < record.size(); ++i) {
        // High half first: the byte 0x3f becomes "3f".
        lineText += kHex[record[i] >> 4];
        lineText += kHex[record[i] & 0x0F];
        // Leaves before the comma, so the value does not end in one and no empty continued line
        // can follow the last byte.
        if (i + 1 == record.size()) break;
        lineText += ',';
        // The next byte needs three characters with its comma. A continued line starts at 2 and
        // reaches 74 after 24 bytes; 74 + 3 = 77 exceeds 76, so it ends there, and the backslash
        // makes it 75 long.
        if (lineText.size() + 3 > kLineWidth) {
            text += lineText + "\\\r\n";
            lineText = "  ";
        }
    }
    text += lineText + "\r\n\r\n";
    return text;
}

int runReg(const CommandLine &line) {
    const std::string &id = line.ids.front();
    const std::string path = reachablePath(line, id);
    if (path.empty()) return kExitFailure;
    // Keeps a record with errors from being written into an import file.
    if (!recordSoundOrComplain(line, id)) return kExitFailure;

    const LoadedFile file = loadKeyFile(path, kReadLimit);
    // The check above read the file on its own and this is a second read, so the file may have
    // been replaced or cut in between. The exact size is required because the whole content is
    // exported.
    if (file.outcome != LoadOutcome::loaded || file.head.size() != kRecordSize) {
        complain(path, "changed while it was read");
        return kExitFailure;
    }
    std::string text = registryFile(id, file.head, line.view32);
#if defined(_WIN32)
    // The text carries its own CRLF line ends.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The string holds the key bytes as hex digits, so it is cleared once written.
    drelo::secureWipe(text.data(), text.size());
    return kExitOk;
}

}  // namespace drelokey
