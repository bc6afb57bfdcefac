// Runs of the built drelokey on one key that overlap or die midway.
//  - Pairs of runs started at the same moment: every run either exits 0
//    with what it printed on disk (its new key as ID.des, for rotate the
//    key before it as ID.des.prev) or exits 1 having changed nothing.
//  - Runs killed at any moment (SIGKILL, or SIGXFSZ exactly while the new
//    file is written): ID.des is never empty or torn; temporary files left
//    behind are reported by check and removed by the next run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dreloCrypt.h"
#include "key_file_io.hpp"
#include "key_files.hpp"
#include "key_lock.hpp"
#include "key_record.hpp"
#include "keytool_support.hpp"
#include "temporary_files.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelokey_test::drelokey;
using drelokey_test::fingerprintOf;
using drelokey_test::namesIn;
using drelokey_test::readText;

enum class Kind { generate, generateForce, rotate };

struct KindCase {
    const char *name;
    Kind kind;
    std::vector<std::string> args;  // before "-p DIR ABC"
    int pairs;                      // overlapping pairs tried
};

// Under AddressSanitizer every drelokey run takes several times as long:
// that build tries a fifth of the runs, the release builds all of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRunShare = 5;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr int kRunShare = 5;
#  else
constexpr int kRunShare = 1;
#  endif
#else
constexpr int kRunShare = 1;
#endif

// Rotation lost keys most often; the generate kinds share its locking.
const KindCase kKinds[] = {
    {"generate", Kind::generate, {"generate", "-t", "7"}, 50},
    {"generate -f", Kind::generateForce, {"generate", "-f", "-t", "7"}, 50},
    {"rotate", Kind::rotate, {"rotate"}, 200},
};

std::vector<std::string> argsFor(const KindCase &c, const std::string &dir) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", dir, "ABC"});
    return args;
}

// Sets the key directory up for one run of c: generate finds no key file,
// the others a key and, for rotate, no previous key.
void prepareFor(const KindCase &c, const TempDir &dir, const Bytes &key) {
    std::error_code ec;
    fs::remove(dir.file("ABC.des.prev"), ec);
    fs::remove(dir.file("ABC.des"), ec);
    if (c.kind != Kind::generate) {
        ASSERT_EQ(drelokey::placeKeyFile(dir.path(), dir.file("ABC.des"), key).outcome,
                  drelokey::WriteOutcome::written);
    }
}

// Each pair released at once from a pipe.
TEST(OverlappingRuns, EveryRunSucceedsWithWhatItPrintedOrChangesNothing) {
    const Bytes original = makeKeyRecord(KeyFields{});
    const std::string originalFingerprint = drelokey::fingerprint(original);
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.name);
        int bothSucceeded = 0;
        for (int pair = 0; pair < c.pairs / kRunShare; ++pair) {
            TempDir dir;
            TempDir outputs;
            prepareFor(c, dir, original);
            const std::string path = dir.file("ABC.des");

            int gate[2];
            ASSERT_EQ(pipe(gate), 0);
            const auto waitAtGate = [&] {
                close(gate[1]);
                char byte;
                (void)!read(gate[0], &byte, 1);  // end of file: released
                close(gate[0]);
            };
            pid_t pids[2];
            std::string outs[2];
            for (int run = 0; run < 2; ++run) {
                outs[run] = outputs.file("out" + std::to_string(run));
                pids[run] =
                    drelokey_test::startDrelokey(argsFor(c, dir.path()), outs[run], waitAtGate);
            }
            close(gate[0]);
            close(gate[1]);
            int status[2];
            for (int run = 0; run < 2; ++run) status[run] = drelokey_test::waitForExit(pids[run]);

            const std::string onDisk = fingerprintOf(path);
            int succeeded = 0;
            for (int run = 0; run < 2; ++run) {
                const std::string out = readText(outs[run]);
                ASSERT_TRUE(status[run] == 0 || status[run] == 1)
                    << "pair " << pair << " run " << run << ": status " << status[run];
                if (status[run] != 0) {
                    EXPECT_EQ(out, "") << "pair " << pair;
                    continue;
                }
                ++succeeded;
                const std::string printedNew = out.substr(out.rfind(" fingerprint ") + 13, 8);
                if (c.kind == Kind::rotate) {
                    EXPECT_EQ(out, dir.file("ABC.des.prev") + " fingerprint " +
                                       originalFingerprint + " (previous key)\n" + path +
                                       " fingerprint " + onDisk + "\n")
                        << "pair " << pair;
                    EXPECT_EQ(readBytes(dir.file("ABC.des.prev")), original) << "pair " << pair;
                } else {
                    EXPECT_EQ(out, path + " fingerprint " + printedNew + "\n") << "pair " << pair;
                }
                // Of two -f runs that both succeed, the later one's key stays.
                if (c.kind != Kind::generateForce) {
                    EXPECT_EQ(printedNew, onDisk) << "pair " << pair << ": printed key not on disk";
                }
            }
            if (c.kind == Kind::generateForce) {
                // Both wait their turn and succeed; the key on disk is one
                // that was printed.
                EXPECT_EQ(succeeded, 2) << "pair " << pair;
                const std::string all = readText(outs[0]) + readText(outs[1]);
                EXPECT_NE(all.find(" fingerprint " + onDisk + "\n"), std::string::npos)
                    << "pair " << pair;
            } else {
                EXPECT_EQ(succeeded, 1) << "pair " << pair;
            }
            if (succeeded == 2) ++bothSucceeded;
            const std::vector<std::string> expectedNames =
                c.kind == Kind::rotate ? std::vector<std::string>{"ABC.des", "ABC.des.prev"}
                                       : std::vector<std::string>{"ABC.des"};
            ASSERT_EQ(namesIn(dir.path()), expectedNames) << "pair " << pair;
            zemKeyInfo info{};
            ASSERT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), "ABC"), UER_OK) << "pair " << pair;
        }
        RecordProperty(std::string(c.name) + " pairs both succeeding", bothSucceeded);
    }
}

// The state after a run that died: ID.des as before or whole and new
// (never empty or torn); for rotate, ID.des.prev only ever the old key.
void expectWholeKeyFiles(const KindCase &c, const TempDir &dir, const Bytes &before, int round) {
    const std::string path = dir.file("ABC.des");
    if (c.kind == Kind::generate && !fs::exists(path)) return;
    const Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), 38u) << "round " << round;
    if (after != before) {
        ASSERT_NE(drelokey::recordCreationTime(after), 0) << "round " << round;
    }
    zemKeyInfo info{};
    ASSERT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), "ABC"), UER_OK) << "round " << round;
    if (c.kind == Kind::rotate && fs::exists(dir.file("ABC.des.prev"))) {
        ASSERT_EQ(readBytes(dir.file("ABC.des.prev")), before) << "round " << round;
    }
}

// What a run left behind is reported by check and removed by the next run
// of the same kind, which succeeds and leaves nothing else.
void expectLeftoversReportedAndRemoved(const KindCase &c, const TempDir &dir, const Bytes &before,
                                       int round) {
    const std::string path = dir.file("ABC.des");
    const std::vector<std::string> leftovers = drelokey::leftoverTemporaries(dir.path(), path);
    const drelode_test::RunResult checked = drelokey({"check", "-p", dir.path(), "ABC"});
    for (const std::string &leftover : leftovers) {
        EXPECT_NE(checked.out.find("warning: leftover temporary file " + leftover +
                                   " from an interrupted run"),
                  std::string::npos)
            << "round " << round << ": " << checked.out;
    }
    if (c.kind == Kind::generate) fs::remove(path);
    // A rotation that got as far as keeping the previous key is finished by
    // the next one; otherwise the previous key is deleted, as an operator
    // would once its tokens are gone.
    if (c.kind == Kind::rotate && fs::exists(dir.file("ABC.des.prev")) &&
        readBytes(path) != before) {
        fs::remove(dir.file("ABC.des.prev"));
    }
    const drelode_test::RunResult next = drelokey(argsFor(c, dir.path()));
    ASSERT_EQ(next.status, 0) << "round " << round << ": " << next.err;
    for (const std::string &leftover : leftovers) {
        EXPECT_NE(next.err.find(leftover + ": removed; an interrupted run left it behind"),
                  std::string::npos)
            << "round " << round << ": " << next.err;
    }
    EXPECT_TRUE(drelokey::leftoverTemporaries(dir.path(), path).empty()) << "round " << round;
    EXPECT_FALSE(fs::exists(drelokey::KeyLock::lockPathOf(path))) << "round " << round;
}

// Killed at random moments spread over twice the time a whole run takes.
TEST(KilledRuns, LeaveWholeKeyFilesAndLeftoversTheNextRunRemoves) {
    constexpr int kRounds = 100 / kRunShare;
    const Bytes original = makeKeyRecord(KeyFields{});
    std::mt19937 random(19);
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir outputs;
        const std::string out = outputs.file("out");
        prepareFor(c, dir, original);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(
            drelokey_test::waitForExit(drelokey_test::startDrelokey(argsFor(c, dir.path()), out)),
            0);
        const auto runMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count();
        const auto spread = static_cast<unsigned>(std::max<long long>(2 * runMicroseconds, 100));

        int killed = 0;
        int withLeftovers = 0;
        for (int round = 0; round < kRounds; ++round) {
            prepareFor(c, dir, original);
            const Bytes before = c.kind == Kind::generate ? Bytes{} : original;
            const pid_t pid = drelokey_test::startDrelokey(argsFor(c, dir.path()), out);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
            kill(pid, SIGKILL);
            if (drelokey_test::waitForExit(pid) == 128 + SIGKILL) ++killed;
            expectWholeKeyFiles(c, dir, before, round);
            if (!drelokey::leftoverTemporaries(dir.path(), dir.file("ABC.des")).empty()) {
                ++withLeftovers;
            }
            expectLeftoversReportedAndRemoved(c, dir, before, round);
            if (HasFatalFailure()) return;
        }
        RecordProperty(std::string(c.name) + " killed", killed);
        RecordProperty(std::string(c.name) + " with leftovers", withLeftovers);
    }
}

// With a file size limit of 0 the first write into a file raises SIGXFSZ,
// which ends the run exactly while it writes the new key: the moment that
// once left an empty ID.des behind.
TEST(KilledRuns, WhileWritingTheNewKey) {
    const Bytes original = makeKeyRecord(KeyFields{});
    const auto limitFileSize = [] {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    };
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir outputs;
        prepareFor(c, dir, original);
        const Bytes before = c.kind == Kind::generate ? Bytes{} : original;
        const pid_t pid = drelokey_test::startDrelokey(argsFor(c, dir.path()), outputs.file("out"),
                                                       limitFileSize);
        ASSERT_EQ(drelokey_test::waitForExit(pid), 128 + SIGXFSZ);

        const std::string path = dir.file("ABC.des");
        if (c.kind == Kind::generate) {
            EXPECT_FALSE(fs::exists(path)) << "an empty key file blocks the next generate";
        } else {
            EXPECT_EQ(readBytes(path), original);
        }
        const std::vector<std::string> leftovers = drelokey::leftoverTemporaries(dir.path(), path);
        ASSERT_EQ(leftovers.size(), 1u);
        EXPECT_EQ(readBytes(leftovers[0]), Bytes{});
        expectWholeKeyFiles(c, dir, before, 0);
        expectLeftoversReportedAndRemoved(c, dir, before, 0);
    }
}

}  // namespace
