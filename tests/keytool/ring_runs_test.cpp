// Key rings under runs that overlap, die midway or race readers:
//  - add, promote and retire started at the same moment on one key, round
//    after round: no key is lost that no run reported removing, the
//    promotions form one chain, each stage holds one whole key;
//  - runs killed at any moment, and at each step of a change: the ring is
//    valid (whole records only, the keys of the change still there), and
//    the next run removes what the dead one left;
//  - promote over and over while other processes read the ring's files,
//    and open tokens of both keys, trying current, next and previous in
//    turn: they always find both keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dreloCrypt.h"
#include "key_file_io.hpp"
#include "key_files.hpp"
#include "key_generation.hpp"
#include "key_lock.hpp"
#include "key_record.hpp"
#include "key_ring.hpp"
#include "keytool_support.hpp"
#include "system_random.hpp"
#include "temporary_files.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelokey::Stage;
using drelokey_test::drelokey;
using drelokey_test::readText;

// Under AddressSanitizer every drelokey run takes several times as long:
// that build runs a fifth of the rounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRingRunShare = 5;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr int kRingRunShare = 5;
#  else
constexpr int kRingRunShare = 1;
#  endif
#else
constexpr int kRingRunShare = 1;
#endif

constexpr const char *kId = "ABC";

const drelokey::RandomFill kRandom = [](std::span<unsigned char> out, std::string &error) {
    return drelokey::systemRandom(out, error);
};

// A fresh sound record of kId.
Bytes freshRecord() {
    drelokey::KeySet keys;
    std::string error;
    if (!drelokey::drawKeySet(kRandom, keys, error)) throw std::runtime_error(error);
    const drelokey::KeyRecord record = drelokey::buildRecord(kId, 1700000000, keys);
    return Bytes(record.begin(), record.end());
}

struct RingDir {
    TempDir base;
    std::string root = base.path() + "/ring";
    drelokey::KeyRing ring{root};

    RingDir() {
        for (const Stage stage : drelokey::kStages) fs::create_directories(ring.directory(stage));
    }
    std::string path(Stage stage) const { return ring.keyPath(stage, kId); }
    // Sets each stage's file: its record, or none for an empty one.
    void set(const Bytes &current, const Bytes &next, const Bytes &previous) const {
        const Bytes *records[] = {&current, &next, &previous};
        for (std::size_t i = 0; i < 3; ++i) {
            std::error_code ec;
            fs::remove(path(drelokey::kStages[i]), ec);
            if (!records[i]->empty())
                drelo::test::writeBytes(path(drelokey::kStages[i]), *records[i]);
        }
    }
    // A stage's record, or nothing when it has none.
    Bytes get(Stage stage) const {
        return fs::exists(path(stage)) ? readBytes(path(stage)) : Bytes{};
    }
    std::vector<std::string> args(const std::string &command,
                                  std::vector<std::string> more = {}) const {
        std::vector<std::string> words = {command, "-r", root};
        words.insert(words.end(), more.begin(), more.end());
        words.push_back(kId);
        return words;
    }
    // The names in the three stages other than the key files themselves.
    std::vector<std::string> strayNames() const {
        std::vector<std::string> stray;
        for (const Stage stage : drelokey::kStages) {
            for (const std::string &name : drelokey_test::namesIn(ring.directory(stage))) {
                if (name != std::string(kId) + ".des") stray.push_back(name);
            }
        }
        return stray;
    }
};

// Every key file in the ring is a whole record the library accepts.
void expectWholeRecords(const RingDir &ring, const std::string &when) {
    for (const Stage stage : drelokey::kStages) {
        if (!fs::exists(ring.path(stage))) continue;
        EXPECT_EQ(readBytes(ring.path(stage)).size(), 38u) << when << ": " << ring.path(stage);
        zemKeyInfo info{};
        EXPECT_EQ(zemGetKeyInfo(&info, ring.ring.directory(stage).c_str(), kId), UER_OK)
            << when << ": " << ring.path(stage);
    }
}

// The fingerprint and the words after it of each "<path> fingerprint X
// ..." line of out.
std::vector<std::pair<std::string, std::string>> reportedKeys(const std::string &out) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        const std::size_t at = line.find(" fingerprint ");
        constexpr std::size_t kMark = 13, kDigits = 8;  // " fingerprint ", the fingerprint
        if (at != std::string::npos) {
            const std::size_t rest = at + kMark + kDigits + 1;
            keys.emplace_back(line.substr(at + kMark, kDigits),
                              rest < line.size() ? line.substr(rest) : std::string());
        }
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return keys;
}

std::string fingerprintOrNone(const Bytes &record) {
    return record.empty() ? std::string("none") : drelokey::fingerprint(record);
}

// Rounds of six runs released at once, two of each kind.  The lock makes
// them happen one after the other in some order; what they printed must
// account for the ring that is left.
TEST(RingRuns, ConcurrentAddPromoteRetireNeverLoseAKey) {
    RingDir ring;
    ASSERT_EQ(drelokey(ring.args("add")).status, 0);
    ASSERT_EQ(drelokey(ring.args("promote")).status, 0);
    std::set<std::string> alive = {drelokey_test::fingerprintOf(ring.path(Stage::current))};
    const std::vector<std::string> kinds = {"add", "promote", "retire", "add", "promote", "retire"};
    int succeeded = 0;
    for (int round = 0; round < 60 / kRingRunShare; ++round) {
        const std::string currentBefore = fingerprintOrNone(ring.get(Stage::current));
        TempDir outputs;
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        const auto waitAtGate = [&] {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            close(gate[0]);
        };
        std::vector<pid_t> pids;
        for (std::size_t run = 0; run < kinds.size(); ++run) {
            pids.push_back(drelokey_test::startDrelokey(
                ring.args(kinds[run]), outputs.file("out" + std::to_string(run)), waitAtGate));
        }
        close(gate[0]);
        close(gate[1]);

        // The runs took their turns in an order the outputs do not tell: the
        // keys added are counted in before those removed are counted out.
        std::map<std::string, std::string> promotedFrom;  // current before -> after
        std::vector<std::string> removed;
        for (std::size_t run = 0; run < kinds.size(); ++run) {
            const int status = drelokey_test::waitForExit(pids[run]);
            const std::string out = readText(outputs.file("out" + std::to_string(run)));
            ASSERT_TRUE(status == 0 || status == 1) << "round " << round << ": " << status;
            if (status != 0) {
                EXPECT_EQ(out, "") << "round " << round;
                continue;
            }
            ++succeeded;
            const auto keys = reportedKeys(out);
            if (kinds[run] == "add") {
                ASSERT_EQ(keys.size(), 1u) << out;
                EXPECT_TRUE(alive.insert(keys[0].first).second) << "a key added twice";
            } else if (kinds[run] == "promote") {
                std::string before = "none";
                for (const auto &[fingerprint, note] : keys) {
                    if (note == "wiped (the older previous key)") {
                        removed.push_back(fingerprint);
                    } else if (note == "(the current key until now)") {
                        before = fingerprint;
                    } else {
                        EXPECT_EQ(note.rfind("(promoted; ", 0), 0u) << out;
                        EXPECT_TRUE(promotedFrom.emplace(before, fingerprint).second)
                            << "two promotions from one current key: " << out;
                    }
                }
            } else {
                for (const auto &[fingerprint, note] : keys) {
                    if (note == "wiped and removed") removed.push_back(fingerprint);
                }
            }
        }
        for (const std::string &fingerprint : removed) {
            EXPECT_EQ(alive.erase(fingerprint), 1u)
                << "round " << round << ": " << fingerprint << " removed twice, or never added";
        }

        // The promotions of the round form one chain from the current key
        // before it to the current key after it.
        std::string current = currentBefore;
        for (auto link = promotedFrom.find(current); link != promotedFrom.end();
             link = promotedFrom.find(current)) {
            current = link->second;
            promotedFrom.erase(link);
        }
        EXPECT_TRUE(promotedFrom.empty()) << "round " << round << ": a promotion off the chain";
        EXPECT_EQ(fingerprintOrNone(ring.get(Stage::current)), current) << "round " << round;

        std::set<std::string> inRing;
        for (const Stage stage : drelokey::kStages) {
            const Bytes record = ring.get(stage);
            if (!record.empty()) inRing.insert(drelokey::fingerprint(record));
        }
        EXPECT_EQ(inRing, alive) << "round " << round << ": a key lost or left over";
        EXPECT_TRUE(ring.strayNames().empty()) << "round " << round << ": " << ring.strayNames()[0];
        expectWholeRecords(ring, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
    RecordProperty("runs succeeding", succeeded);
}

// The three kinds of change, each from a ring holding current A, next B
// and previous Z: what may be there after it died at any moment.
struct ChangeCase {
    const char *name;
    std::vector<std::string> more;  // the command and its options
    // Whether the stages' records are a state this change may leave.
    bool (*valid)(const Bytes &a, const Bytes &b, const Bytes &z, const Bytes &current,
                  const Bytes &next, const Bytes &previous);
};

const ChangeCase kChanges[] = {
    {"add -f",
     {"add", "-f"},
     [](const Bytes &a, const Bytes &b, const Bytes &z, const Bytes &current, const Bytes &next,
        const Bytes &previous) {
         return current == a && previous == z &&
                (next == b || (next.size() == 38 && next != a && next != z));
     }},
    // The older previous key Z may be gone (set aside) before its place is
    // taken; A and B are in the ring at every moment.
    {"promote",
     {"promote"},
     [](const Bytes &a, const Bytes &b, const Bytes &z, const Bytes &current, const Bytes &next,
        const Bytes &previous) {
         return next == b &&
                ((current == a && (previous == z || previous == a || previous.empty())) ||
                 (current == b && previous == a));
     }},
    {"retire",
     {"retire"},
     [](const Bytes &a, const Bytes &b, const Bytes &z, const Bytes &current, const Bytes &next,
        const Bytes &previous) {
         return current == a && next == b && (previous == z || previous.empty());
     }},
};

// After a dead run: check names what it left, and the next run on the key
// (add -f, which always succeeds) removes it and leaves no lock file.
void expectLeftoversCleared(const RingDir &ring, const std::string &when) {
    std::vector<std::string> leftovers;
    for (const Stage stage : drelokey::kStages) {
        for (const std::string &leftover :
             drelokey::leftoverTemporaries(ring.ring.directory(stage), ring.path(stage))) {
            leftovers.push_back(leftover);
        }
    }
    const drelode_test::RunResult checked = drelokey({"check", "-r", ring.root, "--max-age=off"});
    for (const std::string &leftover : leftovers) {
        EXPECT_NE(checked.out.find("warning: leftover temporary file " + leftover),
                  std::string::npos)
            << when << ": " << checked.out;
    }
    const drelode_test::RunResult next = drelokey(ring.args("add", {"-f"}));
    ASSERT_EQ(next.status, 0) << when << ": " << next.err;
    for (const std::string &leftover : leftovers) {
        EXPECT_NE(next.err.find(leftover + ": removed; an interrupted run left it behind"),
                  std::string::npos)
            << when << ": " << next.err;
    }
    EXPECT_TRUE(ring.strayNames().empty()) << when << ": " << ring.strayNames()[0];
}

TEST(RingRuns, KilledRunsLeaveAValidRing) {
    std::mt19937 random(23);
    const Bytes a = freshRecord();
    const Bytes b = freshRecord();
    const Bytes z = freshRecord();
    for (const ChangeCase &c : kChanges) {
        SCOPED_TRACE(c.name);
        RingDir ring;
        TempDir outputs;
        const std::string out = outputs.file("out");
        std::vector<std::string> args = {c.more.front(), "-r", ring.root};
        args.insert(args.end(), c.more.begin() + 1, c.more.end());
        args.push_back(kId);
        ring.set(a, b, z);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(drelokey_test::waitForExit(drelokey_test::startDrelokey(args, out)), 0);
        const auto runMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count();
        const auto spread = static_cast<unsigned>(std::max<long long>(2 * runMicroseconds, 100));
        int killed = 0;
        for (int round = 0; round < 100 / kRingRunShare; ++round) {
            const std::string when = "round " + std::to_string(round);
            ring.set(a, b, z);
            const pid_t pid = drelokey_test::startDrelokey(args, out);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
            kill(pid, SIGKILL);
            if (drelokey_test::waitForExit(pid) == 128 + SIGKILL) ++killed;
            expectWholeRecords(ring, when);
            EXPECT_TRUE(c.valid(a, b, z, ring.get(Stage::current), ring.get(Stage::next),
                                ring.get(Stage::previous)))
                << when << ": current " << fingerprintOrNone(ring.get(Stage::current)) << ", next "
                << fingerprintOrNone(ring.get(Stage::next)) << ", previous "
                << fingerprintOrNone(ring.get(Stage::previous));
            expectLeftoversCleared(ring, when);
            if (HasFailure()) return;
        }
        RecordProperty(std::string(c.name) + " killed", killed);
    }
}

// The same at each named step, in a child that dies there: the states
// in between, and what the next run makes of them.
const char *gStopAt = nullptr;
void stopHere(const char *step) {
    if (gStopAt != nullptr && std::string(step) == gStopAt) kill(getpid(), SIGKILL);
}

TEST(RingSteps, KilledAtEachStepOfAChange) {
    const Bytes a = freshRecord();
    const Bytes b = freshRecord();
    const Bytes z = freshRecord();
    struct Step {
        const char *change;
        const char *step;
    };
    const Step steps[] = {
        {"add -f", "staged"},
        {"promote", "new current written"},
        {"promote", "new previous written"},
        {"promote", "older previous set aside"},
        {"promote", "previous replaced"},
        {"promote", "current replaced"},
        {"retire", "previous removed"},
    };
    for (const Step &s : steps) {
        const std::string when = std::string(s.change) + ", killed at " + s.step;
        RingDir ring;
        ring.set(a, b, z);
        const pid_t pid = fork();
        if (pid == 0) {
            gStopAt = s.step;
            drelokey::RingHooks hooks;
            hooks.atStep = stopHere;
            const std::string change = s.change;
            if (change == "add -f") {
                drelokey::AddRequest request;
                request.id = kId;
                request.replace = true;
                drelokey::addKey(ring.ring, request, kRandom, hooks);
            } else if (change == "promote") {
                drelokey::promoteKey(ring.ring, kId, 1700000000, hooks);
            } else {
                drelokey::retireKey(ring.ring, kId, hooks);
            }
            _exit(0);  // the step was not reached
        }
        ASSERT_EQ(drelokey_test::waitForExit(pid), 128 + SIGKILL) << when;
        const ChangeCase *c = nullptr;
        for (const ChangeCase &candidate : kChanges) {
            if (std::string(candidate.name) == s.change) c = &candidate;
        }
        ASSERT_NE(c, nullptr);
        expectWholeRecords(ring, when);
        const Bytes current = ring.get(Stage::current);
        const Bytes next = ring.get(Stage::next);
        const Bytes previous = ring.get(Stage::previous);
        EXPECT_TRUE(c->valid(a, b, z, current, next, previous)) << when;
        if (std::string(s.step) == "older previous set aside") {
            EXPECT_TRUE(previous.empty()) << when;
            // Z waits under a temporary name; A and B are in the ring.
            EXPECT_EQ(drelokey::leftoverTemporaries(ring.ring.directory(Stage::previous),
                                                    ring.path(Stage::previous))
                          .size(),
                      2u)
                << when << ": the new previous key and the older one";
        }
        if (std::string(s.change) == "promote") {
            // A promote run again finishes the work, or finds it done.
            const drelode_test::RunResult again = drelokey(ring.args("promote"));
            EXPECT_TRUE(again.status == 0 || again.err.find("nothing staged") != std::string::npos)
                << when << ": " << again.err;
            EXPECT_EQ(ring.get(Stage::current), b) << when;
            EXPECT_EQ(ring.get(Stage::next), b) << when;
            EXPECT_EQ(ring.get(Stage::previous), a) << when;
        }
        expectLeftoversCleared(ring, when);
    }
}

// A reader's loop, in a child: until stopFile exists, look for each key
// (the file's bytes) in current, next and previous in turn, and open each
// token the same way through the library.  A slow reader pauses up to
// 2 ms between its looks, as a reader the system stops for a while does:
// the ring must not depend on how fast its readers are.  Writes the
// number of rounds and of failed looks to the pipe.
void readRing(const RingDir &ring, const std::vector<Bytes> &keys,
              const std::vector<std::string> &tokens, const std::string &stopFile, bool slow,
              int report) {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    long rounds = 0;
    long misses = 0;
    while (!fs::exists(stopFile)) {
        // A reader goes over the stages again when a sweep finds neither
        // key, as libdrelotoken does (three sweeps in all): a slow one can
        // see a promote and the add after it between two of its reads, the
        // staged key moving from a stage it has not read to one it has.
        // Only the first sweep is slowed.
        for (const Bytes &key : keys) {
            bool found = false;
            for (int sweep = 0; sweep < 3 && !found; ++sweep) {
                for (const Stage stage : drelokey::kStages) {
                    if (slow && sweep == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
                    const drelokey::LoadedFile file = drelokey::loadKeyFile(ring.path(stage), 64);
                    if (file.outcome == drelokey::LoadOutcome::loaded && file.head == key) {
                        found = true;
                        break;
                    }
                }
            }
            if (!found) ++misses;
        }
        for (const std::string &token : tokens) {
            if (drelokey_test::openingStage(ring.root, kId, token) == "none") ++misses;
        }
        ++rounds;
    }
    const long counts[2] = {rounds, misses};
    (void)!write(report, counts, sizeof counts);
}

TEST(RingRuns, ReadersFindBothKeysWhilePromoteRunsOverAndOver) {
    RingDir ring;
    TempDir keys;
    ASSERT_EQ(drelokey(ring.args("add")).status, 0);
    ASSERT_EQ(drelokey(ring.args("promote")).status, 0);
    ASSERT_EQ(drelokey(ring.args("add")).status, 0);
    const std::string fileA = keys.file("A.des");
    const std::string fileB = keys.file("B.des");
    fs::copy_file(ring.path(Stage::current), fileA);
    fs::copy_file(ring.path(Stage::next), fileB);
    const std::vector<Bytes> records = {readBytes(fileA), readBytes(fileB)};
    const std::vector<std::string> tokens = {
        drelokey_test::ringToken(ring.ring.directory(Stage::current), kId),
        drelokey_test::ringToken(ring.ring.directory(Stage::next), kId)};
    ASSERT_FALSE(tokens[0].empty() || tokens[1].empty());

    const std::string stopFile = keys.file("stop");
    constexpr int kReaders = 4;  // one fast, three slow
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::vector<pid_t> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            readRing(ring, records, tokens, stopFile, reader > 0, report[1]);
            _exit(0);
        }
        readers.push_back(pid);
    }
    close(report[1]);

    // Each round promotes the staged key, then stages the key that went to
    // previous/ again, so that the two keys swap places round after round.
    const int promotions = 100 / kRingRunShare;
    for (int round = 0; round < promotions; ++round) {
        const drelode_test::RunResult promoted = drelokey(ring.args("promote"));
        ASSERT_EQ(promoted.status, 0) << "round " << round << ": " << promoted.err;
        const std::string back = round % 2 == 0 ? fileA : fileB;
        const drelode_test::RunResult staged = drelokey(ring.args("add", {"--from", back}));
        ASSERT_EQ(staged.status, 0) << "round " << round << ": " << staged.err;
    }
    drelo::test::writeBytes(stopFile, Bytes{1});
    long rounds = 0;
    long misses = 0;
    for (int reader = 0; reader < kReaders; ++reader) {
        long counts[2] = {0, 0};
        ASSERT_EQ(read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
        rounds += counts[0];
        misses += counts[1];
    }
    close(report[0]);
    for (const pid_t pid : readers) EXPECT_EQ(drelokey_test::waitForExit(pid), 0);
    EXPECT_EQ(misses, 0) << "looks that found neither key, in " << rounds << " rounds";
    EXPECT_GE(rounds, promotions) << "the readers hardly ran";
    RecordProperty("reader rounds", static_cast<int>(rounds));
}

}  // namespace
