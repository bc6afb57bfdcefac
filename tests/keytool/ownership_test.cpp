// Who may read, change or swap a key, end to end with real modes, owners
// and groups: check run by root and by another user (a child switched to
// "nobody"), and generate/rotate --group giving a web server's group a key
// it can read but not change.  Changing owners needs the superuser, as the
// tests are run in CI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "keytool_support.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelode_test::RunResult;
using drelokey_test::drelokey;
using drelokey_test::modeOf;

constexpr uid_t kStranger = 12345;  // a user id no account has

struct Nobody {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string groupName;
};

// The user "nobody" and its group, or false when the test cannot switch
// to it (not the superuser, or no such user).
bool findNobody(Nobody &nobody) {
    if (geteuid() != 0) return false;
    const passwd *pw = getpwnam("nobody");
    if (pw == nullptr) return false;
    nobody.uid = pw->pw_uid;
    nobody.gid = pw->pw_gid;
    const group *gr = getgrgid(pw->pw_gid);
    nobody.groupName = gr != nullptr ? gr->gr_name : std::to_string(pw->pw_gid);
    return true;
}

// Becomes nobody (in a child process): its group alone, then its user.
void becomeNobody(const Nobody &nobody) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) {
        _exit(125);
    }
}

using drelokey_test::readText;

// check as root on one key file, its mode, owner and directory changed
// one at a time: the line for each.
TEST(Ownership, CheckJudgesModesAndOwnersOfTheFileAndItsDirectory) {
    Nobody nobody;
    if (!findNobody(nobody)) GTEST_SKIP() << "needs the superuser and the user nobody";
    TempDir dir;
    const std::string path = dir.writeKeyFile("ABC", makeKeyRecord(KeyFields{}));
    struct Case {
        unsigned fileMode;
        unsigned dirMode;
        uid_t fileOwner;
        uid_t dirOwner;
        std::string expected;  // after "<path>: "
    };
    const std::string d = "error: directory " + dir.path();
    const Case cases[] = {
        {0600, 0700, 0, 0, "OK"},
        {0400, 0755, 0, 0, "OK"},
        {0640, 0700, 0, 0, "OK; warning: readable by group root (mode 0640)"},
        {0644, 0755, 0, 0, "error: readable by others (mode 0644)"},
        {0620, 0700, 0, 0, "error: writable by group or others (mode 0620)"},
        {0600, 0775, 0, 0, d + " writable by group or others without the sticky bit (mode 0775)"},
        {0600, 01777, 0, 0, "OK"},
        {0600, 0700, kStranger, 0, "error: owned by uid 12345, neither root nor the running user"},
        {0600, 0700, 0, kStranger, d + " owned by uid 12345, neither root nor the running user"},
        // The reported case: a key in an open directory, owned by another user.
        {0600, 0777, nobody.uid, 0,
         d +
             " writable by group or others without the sticky bit (mode 0777); error: owned by "
             "nobody (uid " +
             std::to_string(nobody.uid) + "), neither root nor the running user"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), c.dirMode), 0);
        ASSERT_EQ(chown(path.c_str(), c.fileOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chown(dir.path().c_str(), c.dirOwner, static_cast<gid_t>(-1)), 0);
        const RunResult r = drelokey({"check", "--max-age", "off", "-p", dir.path(), "ABC"});
        EXPECT_EQ(r.out, path + ": " + c.expected + "\n");
        EXPECT_EQ(r.status, c.expected.rfind("error", 0) == 0 ? 1 : 0) << c.expected;
        EXPECT_EQ(r.err, "");
    }
    chmod(dir.path().c_str(), 0700);
}

// check run by nobody: nobody's own key is fine, root's too, a stranger's
// is not.
TEST(Ownership, TheRunningUserAndRootMayOwnTheKey) {
    Nobody nobody;
    if (!findNobody(nobody)) GTEST_SKIP() << "needs the superuser and the user nobody";
    TempDir dir;
    TempDir outputs;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    struct Case {
        const char *id;
        uid_t owner;
        std::string expected;
    };
    const Case cases[] = {
        {"OWN", nobody.uid, "OK"},
        {"ROO", 0, "OK"},
        {"STR", kStranger, "error: owned by uid 12345, neither root nor the running user"},
    };
    std::vector<std::string> args = {"check", "--max-age", "off", "-p", dir.path()};
    std::string expected;
    for (const Case &c : cases) {
        KeyFields fields;
        fields.marketId = c.id;
        const std::string path = dir.writeKeyFile(c.id, makeKeyRecord(fields));
        ASSERT_EQ(chmod(path.c_str(), 0604), 0);  // nobody reads every one of them
        ASSERT_EQ(chown(path.c_str(), c.owner, 0), 0);
        args.push_back(c.id);
        expected += path + ": " + "error: readable by others (mode 0604)" +
                    (c.expected == "OK" ? "" : "; " + c.expected) + "\n";
    }
    const pid_t pid =
        drelokey_test::startDrelokey(args, outputs.file("out"), [&] { becomeNobody(nobody); });
    const int status = drelokey_test::waitForExit(pid);
    // 127: drelokey could not be started as nobody, whom a closed directory
    // above the build tree (a clone under a private mktemp folder) keeps out.
    if (status == 127) GTEST_SKIP() << "the build tree's drelokey is out of nobody's reach";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readText(outputs.file("out")), expected);
}

// The web server's set-up: root owns the key, the server's group reads it
// and cannot change it; check warns about the group only.
TEST(Ownership, GroupOptionGivesAGroupAKeyItCanReadButNotChange) {
    Nobody nobody;
    if (!findNobody(nobody)) GTEST_SKIP() << "needs the superuser and the user nobody";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.file("ABC.des");
    RunResult r = drelokey({"generate", "--group", nobody.groupName, "-p", dir.path(), "ABC"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + " fingerprint " + drelokey_test::fingerprintOf(path) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, nobody.gid);
    EXPECT_EQ(st.st_uid, 0u);

    // As the server: the library reads the key; the file cannot be
    // written, nor anything put in its place.
    const pid_t server = fork();
    if (server == 0) {
        becomeNobody(nobody);
        zemKeyInfo info{};
        if (zemGetKeyInfo(&info, dir.path().c_str(), "ABC") != UER_OK) _exit(1);
        if (open(path.c_str(), O_WRONLY) >= 0) _exit(2);
        if (rename(path.c_str(), dir.file("moved").c_str()) == 0) _exit(3);
        _exit(0);
    }
    EXPECT_EQ(drelokey_test::waitForExit(server), 0);

    r = drelokey({"check", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              path + ": OK; warning: readable by group " + nobody.groupName + " (mode 0640)\n");

    // rotate and generate -f give the group the new key the same way
    // (here by the group's number), and the previous key keeps its own.
    r = drelokey({"rotate", "--group=" + std::to_string(nobody.gid), "-p", dir.path(), "ABC"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &file : {path, path + ".prev"}) {
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
        EXPECT_EQ(st.st_gid, nobody.gid) << file;
    }

    // Without --group, back to the owner alone.
    r = drelokey({"generate", "-f", "-p", dir.path(), "ABC"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(modeOf(path), 0600u);
}

// A name or number that is no group's is refused before anything is
// made: a mistyped number would hand the key to whoever gets that id
// later.  Such a key, made by hand, is an error for check, which names the
// group that reads a key.
TEST(Ownership, AGroupThatDoesNotExistIsRefusedAndCheckNamesTheReadingGroup) {
    gid_t unused = 4242;
    while (getgrgid(unused) != nullptr) ++unused;
    const std::string number = std::to_string(unused);
    struct Case {
        std::vector<std::string> args;  // before "-p DIR ABC"
        std::string message;
    };
    const Case cases[] = {
        {{"generate", "--group", "no-such-group"},
         "--group no-such-group: no group 'no-such-group'"},
        {{"generate", "--group", number},
         "--group " + number + ": no group has the id " + number +
             " (a number is taken only for an existing group)"},
        {{"rotate", "--group=" + number},
         "--group " + number + ": no group has the id " + number +
             " (a number is taken only for an existing group)"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string keys = dir.path() + "/keys";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-p", keys, "ABC"});
        const RunResult r = drelokey(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "drelokey: " + c.message + "\n");
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.message;
    }

    // The number of a group that exists is taken, as chgrp takes it.
    TempDir dir;
    const std::string path = dir.file("ABC.des");
    RunResult r = drelokey({"generate", "--group", std::to_string(getegid()), "-p", dir.path(),
                            "-t", "1600000000", "ABC"});
    ASSERT_EQ(r.status, 0) << r.err;
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    r = drelokey({"check", "--max-age", "off", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path + ": OK; warning: readable by group " + own->gr_name + " (mode 0640)\n");

    if (geteuid() != 0) return;  // only the superuser gives a file any group id
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), unused), 0);
    r = drelokey({"check", "--max-age", "off", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, path + ": error: readable by group id " + number +
                         ", which names no group (mode 0640)\n");
}

// A user who may not give a file the group asked for (one he is not a
// member of) fails before anything changes: rotate leaves no ID.des.prev
// behind, generate no directory it made.
TEST(Ownership, AGroupTheUserCannotGiveChangesNothing) {
    Nobody nobody;
    if (!findNobody(nobody)) GTEST_SKIP() << "needs the superuser and the user nobody";
    TempDir dir;
    TempDir outputs;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string keys = dir.makeSubdir("keys");
    ASSERT_EQ(drelokey({"generate", "-p", keys, "-t", "1600000000", "ABC"}).status, 0);
    const std::string path = keys + "/ABC.des";
    ASSERT_EQ(chown(keys.c_str(), nobody.uid, nobody.gid), 0);
    ASSERT_EQ(chown(path.c_str(), nobody.uid, nobody.gid), 0);
    const drelo::test::Bytes before = readBytes(path);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> namesAfter;  // in keys
    };
    const Case cases[] = {
        {{"rotate", "--group", "root", "-p", keys, "ABC"}, {"ABC.des"}},
        {{"generate", "--group", "root", "-p", keys + "/new/deeper", "XYZ"}, {"ABC.des"}},
    };
    for (const Case &c : cases) {
        const pid_t pid = drelokey_test::startDrelokey(c.args, outputs.file("out"),
                                                       [&] { becomeNobody(nobody); });
        const int status = drelokey_test::waitForExit(pid);
        if (status == 127) GTEST_SKIP() << "the build tree's drelokey is out of nobody's reach";
        EXPECT_EQ(status, 1) << c.args.front();
        EXPECT_EQ(readText(outputs.file("out")), "") << c.args.front();
        EXPECT_EQ(drelokey_test::namesIn(keys), c.namesAfter) << c.args.front();
        EXPECT_EQ(readBytes(path), before) << c.args.front();
    }
}

}  // namespace
