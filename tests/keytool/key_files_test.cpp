// Key file reading and writing on the file system: exclusive creation,
// modes and groups under any umask, atomic placing and replacement (with
// the process killed between their steps), keeping the previous file, the
// load outcomes, the leftovers of interrupted runs and the key's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "key_file_io.hpp"
#include "key_files.hpp"
#include "key_lock.hpp"
#include "keytool_support.hpp"
#include "temporary_files.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelokey::LoadOutcome;
using drelokey::LockOutcome;
using drelokey::ReadAccess;
using drelokey::WriteOutcome;
using drelokey_test::modeOf;
using drelokey_test::namesIn;
using drelokey_test::ScopedUmask;

const Bytes kOld(38, 0x11);
const Bytes kNew(38, 0x22);

TEST(CreateKeyFile, ModeIsExactly0600UnderAnyUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        ScopedUmask scoped(mask);
        TempDir dir;
        const std::string path = dir.file("ABC.des");
        ASSERT_EQ(drelokey::createKeyFile(path, kNew).outcome, WriteOutcome::written);
        EXPECT_EQ(modeOf(path), 0600u) << "umask " << std::oct << mask;
        EXPECT_EQ(readBytes(path), kNew);
        ASSERT_EQ(drelokey::replaceKeyFile(dir.path(), path, kOld).outcome, WriteOutcome::written);
        EXPECT_EQ(modeOf(path), 0600u) << "replaced, umask " << std::oct << mask;
        const std::string placed = dir.file("XYZ.des");
        ASSERT_EQ(drelokey::placeKeyFile(dir.path(), placed, kOld).outcome, WriteOutcome::written);
        EXPECT_EQ(modeOf(placed), 0600u) << "placed, umask " << std::oct << mask;
    }
}

// --group: mode 0640 and the group asked for, from the file's first
// moment, whatever the umask; the process's own group always works, and
// the superuser may give any.
TEST(ReadAccess, GroupReadableFilesCarryTheirGroup) {
    std::vector<gid_t> groups = {getegid()};
    if (geteuid() == 0) groups.push_back(4242);
    for (const gid_t group : groups) {
        for (mode_t mask : {mode_t{0}, mode_t{077}}) {
            ScopedUmask scoped(mask);
            TempDir dir;
            ReadAccess access;
            access.group = group;
            const std::string placed = dir.file("ABC.des");
            ASSERT_EQ(drelokey::placeKeyFile(dir.path(), placed, kNew, access).outcome,
                      WriteOutcome::written);
            const std::string replaced = dir.writeFile("XYZ.des", kOld);
            ASSERT_EQ(drelokey::replaceKeyFile(dir.path(), replaced, kNew, access).outcome,
                      WriteOutcome::written);
            for (const std::string &path : {placed, replaced}) {
                struct stat st {};
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0640u) << path << ", umask " << std::oct << mask;
                EXPECT_EQ(st.st_gid, group) << path;
                EXPECT_EQ(readBytes(path), kNew);
            }
        }
    }
}

TEST(CreateKeyFile, NeverTouchesWhatIsThere) {
    TempDir dir;
    const std::string existing = dir.writeFile("ABC.des", kOld);
    chmod(existing.c_str(), 0644);
    const drelokey::WriteResult r = drelokey::createKeyFile(existing, kNew);
    EXPECT_EQ(r.outcome, WriteOutcome::exists);
    EXPECT_EQ(readBytes(existing), kOld);
    EXPECT_EQ(modeOf(existing), 0644u);

    // A symbolic link is not followed, dangling or not.
    const std::string target = dir.file("target");
    const std::string link = dir.file("XYZ.des");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(drelokey::createKeyFile(link, kNew).outcome, WriteOutcome::exists);
    EXPECT_FALSE(fs::exists(target));

    // A missing directory is a failure with its reason.
    const drelokey::WriteResult missing = drelokey::createKeyFile(dir.file("no/ABC.des"), kNew);
    EXPECT_EQ(missing.outcome, WriteOutcome::failed);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
}

TEST(PlaceKeyFile, NeverReplacesAndLeavesOnlyTheKeyFile) {
    TempDir dir;
    const std::string path = dir.file("ABC.des");
    ASSERT_EQ(drelokey::placeKeyFile(dir.path(), path, kNew).outcome, WriteOutcome::written);
    EXPECT_EQ(readBytes(path), kNew);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ABC.des"});

    const drelokey::WriteResult again = drelokey::placeKeyFile(dir.path(), path, kOld);
    EXPECT_EQ(again.outcome, WriteOutcome::exists);
    EXPECT_EQ(readBytes(path), kNew);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ABC.des"}) << "temporary file gone";

    // Neither through a symbolic link, dangling or not.
    const std::string link = dir.file("XYZ.des");
    ASSERT_EQ(symlink(dir.file("target").c_str(), link.c_str()), 0);
    EXPECT_EQ(drelokey::placeKeyFile(dir.path(), link, kNew).outcome, WriteOutcome::exists);
    EXPECT_FALSE(fs::exists(dir.file("target")));
}

TEST(ReplaceKeyFile, LeavesOnlyTheNewFile) {
    TempDir dir;
    const std::string path = dir.writeFile("ABC.des", kOld);
    chmod(path.c_str(), 0644);
    ASSERT_EQ(drelokey::replaceKeyFile(dir.path(), path, kNew).outcome, WriteOutcome::written);
    EXPECT_EQ(readBytes(path), kNew);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ABC.des"});

    // Over a directory the rename fails; the temporary file goes away.
    fs::create_directory(dir.file("DIR.des"));
    const drelokey::WriteResult r = drelokey::replaceKeyFile(dir.path(), dir.file("DIR.des"), kNew);
    EXPECT_EQ(r.outcome, WriteOutcome::failed);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ABC.des", "DIR.des"}));
}

// The process is killed at a step of a write (in a child, so the test
// survives): the key file is then whole, as it was before the new file got
// its name (the old record, or no file) and new after it, never a mixture
// or an empty file.
void killNow() { kill(getpid(), SIGKILL); }

int writeInChild(bool replace, const std::string &dir, const std::string &path,
                 const drelokey::ReplaceHooks &hooks) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (replace) {
            drelokey::replaceKeyFile(dir, path, kNew, {}, hooks);
        } else {
            drelokey::placeKeyFile(dir, path, kNew, {}, hooks);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(WriteKeyFile, KilledMidwayLeavesAWholeFileOrNone) {
    struct Case {
        const char *step;
        bool replace;
        bool beforeNaming;
    };
    const Case cases[] = {{"replace, after writing the temporary file", true, true},
                          {"replace, after the rename", true, false},
                          {"place, after writing the temporary file", false, true},
                          {"place, after the link", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        const std::string path = dir.file("ABC.des");
        if (c.replace) dir.writeFile("ABC.des", kOld);
        drelokey::ReplaceHooks hooks;
        (c.beforeNaming ? hooks.afterTemporaryWritten : hooks.afterRename) = killNow;
        ASSERT_EQ(writeInChild(c.replace, dir.path(), path, hooks), SIGKILL);
        if (c.beforeNaming && !c.replace) {
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(readBytes(path), c.beforeNaming ? kOld : kNew);
        }

        // Before the naming, the new record is complete in its temporary
        // file, which stays behind until the next run removes it; after
        // it, nothing else is left.
        const std::vector<std::string> leftovers = drelokey::leftoverTemporaries(dir.path(), path);
        ASSERT_EQ(leftovers.size(), c.beforeNaming ? 1u : 0u);
        if (c.beforeNaming) {
            EXPECT_EQ(leftovers[0].rfind(path + ".tmp-", 0), 0u) << leftovers[0];
            EXPECT_EQ(readBytes(leftovers[0]), kNew);
            EXPECT_EQ(modeOf(leftovers[0]), 0600u);
        }
        EXPECT_EQ(drelokey::removeLeftoverTemporaries(dir.path(), path), leftovers);
        EXPECT_EQ(namesIn(dir.path()).size(), fs::exists(path) ? 1u : 0u);
    }
}

// Only the names a write of this very key file uses count as its leftovers.
TEST(Leftovers, OnlyTheKeysOwnTemporaryNames) {
    TempDir dir;
    const std::string path = dir.file("ABC.des");
    const std::vector<std::string> ours = {"ABC.des.tmp-0123abcd", "ABC.des.tmp-ffffffff"};
    const std::vector<std::string> others = {
        "ABC.des",
        "ABC.des.prev",
        "ABC.des.lock",
        "ABC.des.tmp-0123ABCD",
        "ABC.des.tmp-0123abc",
        "ABC.des.tmp-0123abcde",
        "ABC.des.tmp-0123abcg",
        "XABC.des.tmp-01234567",
        "BC.des.tmp-01234567",
        "abc.des.tmp-01234567"};  // another key where case matters
    for (const std::string &name : ours) dir.writeFile(name, kNew);
    for (const std::string &name : others) dir.writeFile(name, kOld);
    // A directory of that name is not a file to remove.
    fs::create_directory(dir.file("ABC.des.tmp-89abcdef"));

    const std::vector<std::string> expected = {path + ".tmp-0123abcd", path + ".tmp-89abcdef",
                                               path + ".tmp-ffffffff"};
    EXPECT_EQ(drelokey::leftoverTemporaries(dir.path(), path), expected);
    EXPECT_EQ(drelokey::removeLeftoverTemporaries(dir.path(), path),
              (std::vector<std::string>{path + ".tmp-0123abcd", path + ".tmp-ffffffff"}));
    for (const std::string &name : others) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_TRUE(fs::is_directory(dir.file("ABC.des.tmp-89abcdef")));

    // A missing directory has none.
    EXPECT_TRUE(drelokey::leftoverTemporaries(dir.file("none"), dir.file("none/ABC.des")).empty());
}

// The key's lock excludes other processes while it is held, waits for
// them as long as it is told, is free again when its holder dies, and
// leaves no lock file behind once released.
TEST(KeyLock, ExcludesOtherProcessesUntilReleasedOrKilled) {
    TempDir dir;
    const std::string path = dir.file("ABC.des");
    const std::string lockPath = drelokey::KeyLock::lockPathOf(path);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        drelokey::KeyLock lock;
        std::string error;
        const char result =
            lock.acquire(path, std::chrono::milliseconds(0), error) == LockOutcome::taken ? 'y'
                                                                                          : 'n';
        (void)!write(ready[1], &result, 1);
        pause();  // killed by the test
        _exit(0);
    }
    close(ready[1]);
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    ASSERT_EQ(result, 'y');
    EXPECT_TRUE(fs::exists(lockPath));

    drelokey::KeyLock lock;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.acquire(path, std::chrono::milliseconds(300), error), LockOutcome::busy);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(error,
              "another drelokey run has held this key's lock for 0.3 s; nothing was changed");
    EXPECT_FALSE(lock.held());

    // Killed, the holder leaves its lock file, unlocked: it is taken over.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(fs::exists(lockPath));
    ASSERT_EQ(lock.acquire(path, std::chrono::milliseconds(0), error), LockOutcome::taken) << error;
    EXPECT_TRUE(lock.held());

    // Now the other way round: a second process is kept out.
    const pid_t intruder = fork();
    if (intruder == 0) {
        drelokey::KeyLock second;
        std::string ignored;
        _exit(second.acquire(path, std::chrono::milliseconds(50), ignored) == LockOutcome::busy
                  ? 0
                  : 1);
    }
    int status = -1;
    waitpid(intruder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was taken twice";

    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(lockPath));
}

// A lock file planted as a symbolic link is not followed.
TEST(KeyLock, RefusesASymbolicLink) {
    TempDir dir;
    const std::string path = dir.file("ABC.des");
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), drelokey::KeyLock::lockPathOf(path).c_str()),
              0);
    drelokey::KeyLock lock;
    std::string error;
    EXPECT_EQ(lock.acquire(path, std::chrono::milliseconds(0), error), LockOutcome::failed);
    EXPECT_NE(error.find("cannot open the lock file"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));

    // Where the directory is missing, that is what the outcome says.
    EXPECT_EQ(lock.acquire(dir.file("none/ABC.des"), std::chrono::milliseconds(0), error),
              LockOutcome::missingDirectory);
    EXPECT_EQ(error, "No such file or directory");
}

TEST(KeepAsPrevious, SameContentAndModeAndNeverOverwrites) {
    TempDir dir;
    const std::string path = dir.writeFile("ABC.des", kOld);
    const std::string previous = dir.file("ABC.des.prev");
    chmod(path.c_str(), 0640);
    ASSERT_EQ(drelokey::keepAsPrevious(dir.path(), path, previous).outcome, WriteOutcome::written);
    EXPECT_EQ(readBytes(previous), kOld);
    EXPECT_EQ(modeOf(previous), 0640u);

    // Still the same file under both names (an interrupted rotation): accepted.
    EXPECT_EQ(drelokey::keepAsPrevious(dir.path(), path, previous).outcome, WriteOutcome::written);

    // Once the current file has been replaced, the kept one is not.
    ASSERT_EQ(drelokey::replaceKeyFile(dir.path(), path, kNew).outcome, WriteOutcome::written);
    EXPECT_EQ(drelokey::keepAsPrevious(dir.path(), path, previous).outcome, WriteOutcome::exists);
    EXPECT_EQ(readBytes(previous), kOld);
}

TEST(LoadKeyFile, OutcomesAndReasons) {
    TempDir dir;
    const std::string file = dir.writeFile("ABC.des", Bytes(50, 0x33));
    chmod(file.c_str(), 0640);
    const drelokey::LoadedFile loaded = drelokey::loadKeyFile(file, 39);
    EXPECT_EQ(loaded.outcome, LoadOutcome::loaded);
    EXPECT_EQ(loaded.size, 50);
    EXPECT_EQ(loaded.head, Bytes(39, 0x33)) << "no more than asked for";
    EXPECT_EQ(loaded.mode, 0640u);

    fs::create_directory(dir.file("DIR.des"));
    ASSERT_EQ(mkfifo(dir.file("FIF.des").c_str(), 0600), 0);
    ASSERT_EQ(symlink("LOP.des", dir.file("LOP.des").c_str()), 0);
    dir.writeFile("plain", Bytes{1});

    struct Case {
        std::string path;
        LoadOutcome outcome;
        const char *reason;
    };
    const Case cases[] = {
        {dir.file("NON.des"), LoadOutcome::missing, "No such file"},
        {dir.file("plain/ABC.des"), LoadOutcome::missing, "Not a directory"},
        {dir.file("DIR.des"), LoadOutcome::notRegular, "a directory"},
        // A FIFO without a writer must not block the load.
        {dir.file("FIF.des"), LoadOutcome::notRegular, "a FIFO"},
        {dir.file("LOP.des"), LoadOutcome::unreadable, "symbolic links"},
    };
    for (const Case &c : cases) {
        const drelokey::LoadedFile r = drelokey::loadKeyFile(c.path, 39);
        EXPECT_EQ(r.outcome, c.outcome) << c.path;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.path << ": " << r.reason;
    }

    // Permission is no obstacle for the superuser.
    if (geteuid() != 0) {
        chmod(file.c_str(), 0);
        const drelokey::LoadedFile denied = drelokey::loadKeyFile(file, 39);
        EXPECT_EQ(denied.outcome, LoadOutcome::unreadable);
        EXPECT_NE(denied.reason.find("Permission denied"), std::string::npos) << denied.reason;
    }
}

}  // namespace
