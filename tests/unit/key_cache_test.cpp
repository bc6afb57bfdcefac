// The key cache: what it keeps, and that no change to a key file, its
// permissions or its directory is missed on the next call.
//
// Only files whose last change is two seconds old are cached, and a file's
// change time cannot be set back; the suite therefore writes its key files
// once and waits for them to settle before its first test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <grp.h>
#  include <fcntl.h>
#  include <pwd.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "keystore.hpp"
#include "platform.hpp"
#include "test_seams.hpp"
#include "token_calls.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::TempDir;

// A valid record for identifier id whose keys and IV depend on variant.
Bytes recordFor(const std::string &id, unsigned variant) {
    KeyFields f;
    f.marketId = id;
    for (std::size_t i = 0; i < 8; ++i) {
        f.userKey1[i] = static_cast<unsigned char>(f.userKey1[i] ^ (variant * 37 + i));
        f.userKey2[i] = static_cast<unsigned char>(f.userKey2[i] ^ (variant * 91 + 3 * i));
        f.iv[i] = static_cast<unsigned char>(f.iv[i] ^ (variant * 13));
    }
    return drelo::test::makeKeyRecord(f);
}

std::string queryFor(const std::string &id) { return "PID=" + id + "1234&Q=cache me"; }

// The mode 1 token of id's query under the key file in dir ("" on failure)
// and the result code.
struct Sealed {
    int rc;
    std::string token;
};

Sealed seal(const std::string &dir, const std::string &id) {
    const auto e = drelo::test::encode(queryFor(id), 1, dir.c_str());
    return {e.rc, e.rc == UER_OK ? e.token : std::string()};
}

// The token a freshly written key file with this record gives: read from a
// directory of its own, just written, so never from the cache.
std::string referenceToken(const std::string &id, const Bytes &record) {
    TempDir fresh;
    fresh.writeKeyFile(id, record);
    const Sealed s = seal(fresh.path(), id);
    EXPECT_EQ(s.rc, UER_OK);
    return s.token;
}

bool holds(const std::string &dir, const std::string &id) {
    return drelo::keyCacheHolds(dir.c_str(), id.c_str());
}

// Identifiers of the suite's settled key files, one per test that changes
// one, so that no test sees another's change.
const char *const kSettledIds[] = {"REN", "REW", "DEL", "IVS", "BAD", "THR", "MAP"};
constexpr int kLruIds = 20;  // more than the cache holds

std::string lruId(int i) { return "L" + std::to_string(10 + i); }

class KeyCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        locked_ = new TempDir;
        // A file system whose stamps never show a write through a mapping.
        mapped_ = fs::is_directory("/dev/shm") ? new TempDir("/dev/shm") : new TempDir;
        mapped_->writeKeyFile("MAP", recordFor("MAP", 0));
        for (const char *id : kSettledIds) dir_->writeKeyFile(id, recordFor(id, 0));
        for (int i = 0; i < kLruIds; ++i) dir_->writeKeyFile(lruId(i), recordFor(lruId(i), 0));
        locked_->writeKeyFile("DIR", recordFor("DIR", 0));
        locked_->writeKeyFile("CHM", recordFor("CHM", 0));
#ifndef _WIN32
        handOverToNobody();
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    }

    static void TearDownTestSuite() {
#ifndef _WIN32
        chmod(locked_->path().c_str(), 0700);
#endif
        delete dir_;
        delete locked_;
        delete mapped_;
        dir_ = locked_ = mapped_ = nullptr;
    }

    void TearDown() override { drelo::clearKeyCache(); }

#ifndef _WIN32
    // Running as root, permissions bind nobody: the permission tests switch
    // a child process to the user "nobody", who must own the files it
    // changes.
    static void handOverToNobody() {
        if (geteuid() != 0) return;
        const passwd *pw = getpwnam("nobody");
        if (pw == nullptr) return;
        nobodyUid_ = pw->pw_uid;
        nobodyGid_ = pw->pw_gid;
        for (const std::string &p :
             {locked_->path(), locked_->file("DIR.des"), locked_->file("CHM.des")})
            if (chown(p.c_str(), nobodyUid_, nobodyGid_) != 0) nobodyUid_ = 0;
    }

    static uid_t nobodyUid_;
    static gid_t nobodyGid_;
#endif

    static TempDir *dir_;     // settled key files
    static TempDir *locked_;  // settled key files whose permissions change
    static TempDir *mapped_;  // a settled key file rewritten through a mapping
};

TempDir *KeyCacheTest::dir_ = nullptr;
TempDir *KeyCacheTest::locked_ = nullptr;
TempDir *KeyCacheTest::mapped_ = nullptr;
#ifndef _WIN32
uid_t KeyCacheTest::nobodyUid_ = 0;
gid_t KeyCacheTest::nobodyGid_ = 0;
#endif

// Replacing the file by rename and rewriting it in place (same inode, same
// size) both bring the new key on the very next call.
TEST_F(KeyCacheTest, ReplacedOrRewrittenKeyFileIsReadOnTheNextCall) {
    if (!drelo::platform::kFileStampsIdentifyFiles) GTEST_SKIP() << "key files are not cached here";
    struct Case {
        const char *what;
        const char *id;
        std::function<void(const std::string &file, const Bytes &record)> replace;
    };
    const Case cases[] = {
        {"renamed over", "REN",
         [](const std::string &file, const Bytes &record) {
             const std::string next = file + ".next";
             drelo::test::writeBytes(next, record);
             fs::rename(next, file);
         }},
        {"rewritten in place", "REW",
         [](const std::string &file, const Bytes &record) {
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.write(reinterpret_cast<const char *>(record.data()),
                     static_cast<std::streamsize>(record.size()));
             ASSERT_TRUE(f.good());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Sealed before = seal(dir_->path(), c.id);
        ASSERT_EQ(before.rc, UER_OK);
        ASSERT_TRUE(holds(dir_->path(), c.id)) << "a settled key file must be cached";
        EXPECT_EQ(seal(dir_->path(), c.id).token, before.token) << "served from the cache";

        const Bytes next = recordFor(c.id, 1);
        c.replace(dir_->file(std::string(c.id) + ".des"), next);
        const Sealed after = seal(dir_->path(), c.id);
        ASSERT_EQ(after.rc, UER_OK);
        EXPECT_NE(after.token, before.token);
        EXPECT_EQ(after.token, referenceToken(c.id, next));
        EXPECT_FALSE(holds(dir_->path(), c.id)) << "a file changed just now is not cached";
    }
}

TEST_F(KeyCacheTest, DeletedKeyFileFailsOnTheNextCall) {
    ASSERT_EQ(seal(dir_->path(), "DEL").rc, UER_OK);
    fs::remove(dir_->file("DEL.des"));
    EXPECT_EQ(seal(dir_->path(), "DEL").rc, UER_NOFILE);
    EXPECT_FALSE(holds(dir_->path(), "DEL"));
}

// Each call starts from the record's IV: a cached context carries no chain
// value from one call to the next, in either direction.
TEST_F(KeyCacheTest, EveryCallStartsFromTheRecordsIv) {
    if (!drelo::platform::kFileStampsIdentifyFiles) GTEST_SKIP() << "key files are not cached here";
    const std::string reference = referenceToken("IVS", recordFor("IVS", 0));
    for (int i = 0; i < 3; ++i) {
        const Sealed s = seal(dir_->path(), "IVS");
        ASSERT_EQ(s.rc, UER_OK);
        EXPECT_EQ(s.token, reference) << "call " << i;
        const auto d = drelo::test::decode(s.token, dir_->path().c_str(), true);
        EXPECT_EQ(d.rc, UER_OK);
        EXPECT_EQ(d.url, queryFor("IVS"));
    }
    EXPECT_TRUE(holds(dir_->path(), "IVS"));
}

// A failure is never cached, and the entry of a file that turned bad goes.
TEST_F(KeyCacheTest, FailuresAreNotCached) {
    if (!drelo::platform::kFileStampsIdentifyFiles) GTEST_SKIP() << "key files are not cached here";
    ASSERT_EQ(seal(dir_->path(), "BAD").rc, UER_OK);
    ASSERT_TRUE(holds(dir_->path(), "BAD"));
    Bytes damaged = recordFor("BAD", 0);
    damaged[drelo::key_record::kVersionOffset + 1] = 3;
    drelo::test::writeBytes(dir_->file("BAD.des"), damaged);
    EXPECT_EQ(seal(dir_->path(), "BAD").rc, UER_BADKEY);
    EXPECT_FALSE(holds(dir_->path(), "BAD"));
    EXPECT_EQ(seal(dir_->path(), "NONE").rc, UER_NOFILE);
    EXPECT_FALSE(holds(dir_->path(), "NONE"));
}

TEST_F(KeyCacheTest, FreshlyWrittenFileIsReadOnEveryCall) {
    TempDir fresh;
    fresh.writeKeyFile("NEW", recordFor("NEW", 0));
    EXPECT_EQ(seal(fresh.path(), "NEW").rc, UER_OK);
    EXPECT_FALSE(holds(fresh.path(), "NEW"));
}

// The cache is bounded: the least recently used entries make room, the one
// in use stays.
TEST_F(KeyCacheTest, LeastRecentlyUsedEntriesAreEvicted) {
    if (!drelo::platform::kFileStampsIdentifyFiles) GTEST_SKIP() << "key files are not cached here";
    ASSERT_EQ(seal(dir_->path(), "IVS").rc, UER_OK);
    for (int i = 0; i < kLruIds; ++i) {
        ASSERT_EQ(seal(dir_->path(), lruId(i)).rc, UER_OK);
        ASSERT_EQ(seal(dir_->path(), "IVS").rc, UER_OK);  // kept in use
    }
    EXPECT_TRUE(holds(dir_->path(), "IVS"));
    EXPECT_TRUE(holds(dir_->path(), lruId(kLruIds - 1)));
    EXPECT_FALSE(holds(dir_->path(), lruId(0)));
    int held = 0;
    for (int i = 0; i < kLruIds; ++i) held += holds(dir_->path(), lruId(i)) ? 1 : 0;
    EXPECT_LT(held, kLruIds);
    drelo::clearKeyCache();
    EXPECT_FALSE(holds(dir_->path(), "IVS"));
}

#ifndef _WIN32

// Writes record over the file through a shared mapping, which on some file
// systems (tmpfs always, ext4 at times) changes none of the times stat shows.
void rewriteThroughMapping(const std::string &file, const Bytes &record) {
    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *map = mmap(nullptr, record.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    std::memcpy(map, record.data(), record.size());
    munmap(map, record.size());
}

// A change that no stamp shows cannot be seen by stat: an entry is read
// again once it is a second old, so the new key is in use a second after
// the entry was read, and not before.  Whether a write through a mapping
// changes the stamps depends on the file system (here it does), so the
// seam gives the entry the file's new stamp: the change is stamp-less
// whatever the file system does.
TEST_F(KeyCacheTest, ChangeNoStampShowsIsSeenWithinASecond) {
    using Clock = std::chrono::steady_clock;  // the cache's clock (CLOCK_MONOTONIC)
    constexpr auto kReread = std::chrono::seconds(1);
    const std::string dir = mapped_->path();
    const std::string file = mapped_->file("MAP.des");
    const Bytes next = recordFor("MAP", 1);
    const std::string nextToken = referenceToken("MAP", next);

    const Clock::time_point beforeRead = Clock::now();
    const Sealed before = seal(dir, "MAP");
    const Clock::time_point afterRead = Clock::now();
    ASSERT_EQ(before.rc, UER_OK);
    ASSERT_TRUE(holds(dir, "MAP")) << "a settled key file must be cached";
    ASSERT_NE(before.token, nextToken);

    drelo::platform::FileStamp stampBefore, stampAfter;
    ASSERT_TRUE(drelo::platform::currentStamp(file.c_str(), &stampBefore));
    rewriteThroughMapping(file, next);
    ASSERT_TRUE(drelo::platform::currentStamp(file.c_str(), &stampAfter));
    ASSERT_TRUE(drelo::hideKeyFileChange(dir.c_str(), "MAP"));

    // Calls every 10 ms until the new key is in use (1.5 s at most): every
    // call that ended less than a second after the read began gets the old
    // key; every call that began more than a second after it ended gets the
    // new one.
    int oldWithinTheSecond = 0;
    bool seen = false;
    while (!seen && Clock::now() < afterRead + kReread + std::chrono::milliseconds(500)) {
        const Clock::time_point start = Clock::now();
        const Sealed s = seal(dir, "MAP");
        const Clock::time_point end = Clock::now();
        ASSERT_EQ(s.rc, UER_OK);
        const auto sinceRead =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - beforeRead);
        if (s.token == nextToken) {
            ASSERT_GE(end, beforeRead + kReread)
                << "the new key was in use " << sinceRead.count() << " ms after the read";
            seen = true;
        } else {
            ASSERT_EQ(s.token, before.token);
            ASSERT_LE(start, afterRead + kReread)
                << "the old key was still in use " << sinceRead.count() << " ms after the read";
            if (end < beforeRead + kReread) ++oldWithinTheSecond;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(seen) << "the new key was not in use 1.5 s after the read";
    EXPECT_GT(oldWithinTheSecond, 0) << "no call came within the second to see the old key";
    // Read again, the file is cached again only if it still looks settled:
    // where the mapping left its stamps as they were.
    EXPECT_EQ(holds(dir, "MAP"), stampAfter == stampBefore);
}

// Runs body where permissions bind: in this process for an ordinary user,
// in a child switched to "nobody" for root.  body returns an empty text on
// success, else what went wrong.
void runWithoutPrivileges(uid_t nobodyUid, gid_t nobodyGid,
                          const std::function<std::string()> &body) {
    if (geteuid() != 0) {
        const std::string failure = body();
        EXPECT_EQ(failure, "");
        return;
    }
    if (nobodyUid == 0) GTEST_SKIP() << "running as root and no user 'nobody' to switch to";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 || setuid(nobodyUid) != 0)
            _exit(3);
        const std::string failure = body();
        if (!failure.empty()) std::fprintf(stderr, "as nobody: %s\n", failure.c_str());
        _exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to the user 'nobody'";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's message above";
}

// chmod 000 on the key file and on its directory: the next call fails as
// an uncached one would.
TEST_F(KeyCacheTest, PermissionChangesAreSeenOnTheNextCall) {
    const std::string dir = locked_->path();
    struct Case {
        const char *what;
        const char *id;
        std::string target;  // what loses its permissions
    };
    const Case cases[] = {
        {"key file chmod 000", "CHM", locked_->file("CHM.des")},
        {"directory chmod 000", "DIR", dir},  // last: it locks the other out
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runWithoutPrivileges(nobodyUid_, nobodyGid_, [&]() -> std::string {
            if (seal(dir, c.id).rc != UER_OK) return "the settled key file does not load";
            if (!holds(dir, c.id)) return "the settled key file was not cached";
            if (chmod(c.target.c_str(), 0) != 0) return "chmod failed";
            if (access(locked_->file(std::string(c.id) + ".des").c_str(), R_OK) == 0)
                return "";  // rights that read anything: nothing to see
            const int rc = seal(dir, c.id).rc;
            if (rc != UER_NOFILE)
                return "next call gave " + std::to_string(rc) + ", not UER_NOFILE";
            if (holds(dir, c.id)) return "the entry survived";
            return "";
        });
    }
}

#endif  // !_WIN32

// Round trips on several threads hit one cached key while another thread
// replaces its file and empties the cache: every result comes from one of
// the two records, whole (ThreadSanitizer runs this).
TEST_F(KeyCacheTest, ConcurrentRoundTripsWhileTheKeyFileChanges) {
    if (!drelo::platform::kFileStampsIdentifyFiles) GTEST_SKIP() << "key files are not cached here";
    const std::string dir = dir_->path();
    const Bytes records[2] = {recordFor("THR", 0), recordFor("THR", 1)};
    const std::string tokens[2] = {referenceToken("THR", records[0]),
                                   referenceToken("THR", records[1])};
    ASSERT_EQ(seal(dir, "THR").token, tokens[0]);

    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (unsigned i = 1; !stop.load(); ++i) {
            const std::string next = dir_->file("THR.next");
            drelo::test::writeBytes(next, records[i % 2]);
            fs::rename(next, dir_->file("THR.des"));
            if (i % 3 == 0) drelo::clearKeyCache();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    constexpr int kThreads = 3;
    constexpr int kRounds = 150;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const Sealed s = seal(dir, t == 0 ? "IVS" : "THR");
                const bool known =
                    t == 0 ? s.rc == UER_OK
                           : s.rc == UER_OK && (s.token == tokens[0] || s.token == tokens[1]);
                const auto d = drelo::test::decode(s.token, dir.c_str(), true);
                // The file may change between sealing and opening; a wrong key
                // shows as a padding or checksum failure, never as garbage.
                const bool opened = d.rc == UER_OK ? d.url == queryFor(t == 0 ? "IVS" : "THR")
                                                   : (d.rc == UER_BADPAD || d.rc == UER_CRC);
                if (!known || !opened) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto &w : workers) w.join();
    stop = true;
    changer.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
