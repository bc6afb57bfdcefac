// Key file reading and writing on the file system: exclusive creation,
// modes under any umask, atomic replacement (with the process killed
// between its steps), keeping the previous file, and the load outcomes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "key_file_io.hpp"
#include "key_files.hpp"
#include "keytool_support.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelokey::LoadOutcome;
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

// The process is killed at a step of the replacement (in a child, so the
// test survives): the key file is then whole, old before the rename and
// new after it, never a mixture.
void killNow() { kill(getpid(), SIGKILL); }

int replaceInChild(const std::string &dir, const std::string &path,
                   const drelokey::ReplaceHooks &hooks) {
    const pid_t pid = fork();
    if (pid == 0) {
        drelokey::replaceKeyFile(dir, path, kNew, hooks);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(ReplaceKeyFile, KilledMidwayLeavesAWholeFile) {
    struct Case {
        const char *step;
        bool beforeRename;
        const Bytes &expected;
    };
    const Case cases[] = {{"after writing the temporary file", true, kOld},
                          {"after the rename", false, kNew}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        const std::string path = dir.writeFile("ABC.des", kOld);
        drelokey::ReplaceHooks hooks;
        (c.beforeRename ? hooks.afterTemporaryWritten : hooks.afterRename) = killNow;
        ASSERT_EQ(replaceInChild(dir.path(), path, hooks), SIGKILL);
        EXPECT_EQ(readBytes(path), c.expected);

        // Before the rename, the new record is complete in its temporary
        // file, which stays behind; after it, nothing else is left.
        const std::vector<std::string> names = namesIn(dir.path());
        ASSERT_EQ(names.size(), c.beforeRename ? 2u : 1u);
        EXPECT_EQ(names[0], "ABC.des");
        if (c.beforeRename) {
            EXPECT_EQ(names[1].rfind("ABC.des.tmp-", 0), 0u) << names[1];
            EXPECT_EQ(readBytes(dir.file(names[1])), kNew);
        }
    }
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
