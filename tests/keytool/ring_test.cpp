// Key rings end to end: the built drelokey's add, promote, retire, list,
// check and show on real rings, their output, exit status and the files
// they leave, and tokens of every key opened by a reader that tries
// current/, next/ and previous/ in that order.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "key_record.hpp"
#include "keytool_support.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::readBytes;
using drelo::test::TempDir;
using drelode_test::RunResult;
using drelokey_test::drelokey;
using drelokey_test::fingerprintOf;
using drelokey_test::modeOf;
using drelokey_test::namesIn;
using drelokey_test::openingStage;
using drelokey_test::ownGroupName;
using drelokey_test::ringToken;

// A ring directory inside a temporary directory, with its stages' paths.
struct Ring {
    TempDir base;
    std::string root = base.path() + "/ring";
    std::string current = root + "/current/ABC.des";
    std::string next = root + "/next/ABC.des";
    std::string previous = root + "/previous/ABC.des";

    RunResult run(const std::string &command, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {command, "-r", root};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("ABC");
        return drelokey(args);
    }
    std::vector<std::string> names(const char *stage) const { return namesIn(root + "/" + stage); }
};

std::string promotedLine(const Ring &ring, const std::string &fingerprint) {
    return ring.current + " fingerprint " + fingerprint + " (promoted; " + ring.next +
           " keeps a copy until add or retire)\n";
}

// The life of a shared key in one ring: staged, promoted, kept as the
// previous key, wiped.  At every step each token opens exactly while its
// key is in the ring, and with the stage that holds it.
TEST(Ring, AddPromoteRetireKeepTokensOpenWhileTheirKeyIsInTheRing) {
    Ring ring;
    RunResult r = ring.run("add");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = fingerprintOf(ring.next);
    EXPECT_EQ(r.out, ring.next + " fingerprint " + first + "\n");
    EXPECT_EQ(r.err, "drelokey: created directory " + ring.root +
                         " (mode 0700)\n"
                         "drelokey: created directory " +
                         ring.root +
                         "/current (mode 0700)\n"
                         "drelokey: created directory " +
                         ring.root +
                         "/next (mode 0700)\n"
                         "drelokey: created directory " +
                         ring.root + "/previous (mode 0700)\n");
    for (const char *stage : {"", "/current", "/next", "/previous"}) {
        EXPECT_EQ(modeOf(ring.root + stage), 0700u) << stage;
    }
    EXPECT_EQ(modeOf(ring.next), 0600u);
    const std::string tokenA = ringToken(ring.root + "/next", "ABC");
    ASSERT_FALSE(tokenA.empty());
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenA), "next") << "accepted before it is used";

    // The first promotion: there is no current key to keep.
    r = ring.run("promote");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, promotedLine(ring, first));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fingerprintOf(ring.current), first);
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenA), "current");
    EXPECT_TRUE(ring.names("previous").empty());

    // Nothing is staged now: the copy next/ keeps is no new key.
    r = ring.run("promote");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + ring.next +
                         ": nothing staged: it is the copy of the current key a promote leaves; "
                         "drelokey add stages a new key\n");

    r = ring.run("add");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the ring's directories are there";
    const std::string second = fingerprintOf(ring.next);
    EXPECT_NE(second, first);
    const std::string tokenB = ringToken(ring.root + "/next", "ABC");
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenB), "next");
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenA), "current");

    r = ring.run("promote");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ring.previous + " fingerprint " + first + " (the current key until now)\n" +
                         promotedLine(ring, second));
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenA), "previous");
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenB), "current");
    EXPECT_EQ(readBytes(ring.next), readBytes(ring.current));

    // A third key pushes the first out of the ring: wiped, its tokens gone.
    ASSERT_EQ(ring.run("add").status, 0);
    const std::string third = fingerprintOf(ring.next);
    r = ring.run("promote");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ring.previous + " fingerprint " + first + " wiped (the older previous key)\n" +
                         ring.previous + " fingerprint " + second +
                         " (the current key until now)\n" + promotedLine(ring, third));
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenA), "none");
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenB), "previous");
    for (const char *stage : {"current", "next", "previous"}) {
        EXPECT_EQ(ring.names(stage), std::vector<std::string>{"ABC.des"}) << stage;
    }

    r = ring.run("retire");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ring.previous + " fingerprint " + second + " wiped and removed\n" + ring.next +
                         " fingerprint " + third +
                         " removed (the copy of the current key promote left)\n");
    EXPECT_EQ(openingStage(ring.root, "ABC", tokenB), "none");
    EXPECT_TRUE(ring.names("previous").empty());
    EXPECT_TRUE(ring.names("next").empty());
    EXPECT_EQ(fingerprintOf(ring.current), third);

    r = ring.run("retire");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + ring.previous +
                         ": nothing to retire (No such file or directory; no copy in next/ "
                         "either)\n");

    // Every stage is a plain key directory the library reads.
    zemKeyInfo info{};
    EXPECT_EQ(zemGetKeyInfo(&info, (ring.root + "/current").c_str(), "ABC"), UER_OK);
}

// --group and the umask: the ring's directories 0750 for the group, the
// keys 0640 with it, through every move; a key keeps its own mode.
TEST(Ring, ModesAndGroupAreKeptThroughEveryStage) {
    Ring ring;
    const std::string group = ownGroupName();
    RunResult r;
    {
        drelokey_test::ScopedUmask strict(077);
        r = ring.run("add", {"--group", group});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("created directory " + ring.root + "/next (mode 0750, group " + group + ")\n"),
        std::string::npos)
        << r.err;
    for (const char *stage : {"", "/current", "/next", "/previous"}) {
        EXPECT_EQ(modeOf(ring.root + stage), 0750u) << stage;
    }
    EXPECT_EQ(modeOf(ring.next), 0640u);
    ASSERT_EQ(ring.run("promote").status, 0);
    EXPECT_EQ(modeOf(ring.current), 0640u);

    // Without --group the group that reads the current key reads the new
    // one too, so that a forgotten --group cannot lock a web server out.
    ASSERT_EQ(ring.run("add").status, 0);
    EXPECT_EQ(modeOf(ring.next), 0640u);
    ASSERT_EQ(chmod(ring.current.c_str(), 0440), 0);
    ASSERT_EQ(ring.run("promote").status, 0);
    EXPECT_EQ(modeOf(ring.previous), 0440u) << "the key before keeps its mode";
    EXPECT_EQ(modeOf(ring.current), 0640u);
    struct stat st {};
    ASSERT_EQ(stat(ring.previous.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, getegid());
    // A current key its owner alone reads: so does the next one.
    ASSERT_EQ(chmod(ring.current.c_str(), 0600), 0);
    ASSERT_EQ(ring.run("add").status, 0);
    EXPECT_EQ(modeOf(ring.next), 0600u);
}

TEST(Ring, AddRefusesToDropAStagedKeyAndStagesAPartnersKeyFile) {
    Ring ring;
    ASSERT_EQ(ring.run("add", {"-t", "1600000000"}).status, 0);
    const Bytes staged = readBytes(ring.next);
    EXPECT_EQ(drelokey::recordCreationTime(staged), 1600000000);

    RunResult r = ring.run("add");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + ring.next + ": a key is staged already (fingerprint " +
                         drelokey::fingerprint(staged) +
                         "); promote it, or add -f to replace it\n");
    EXPECT_EQ(readBytes(ring.next), staged);

    r = ring.run("add", {"-f", "-m", "abc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ring.next + " fingerprint " + fingerprintOf(ring.next) + " (replacing " +
                         drelokey::fingerprint(staged) + ", wiped)\n");
    EXPECT_EQ(drelokey::recordMarketId(readBytes(ring.next)), "abc");
    ASSERT_EQ(ring.run("promote").status, 0);

    // The partner's copy of the receiver's key: staged as it is, with the
    // same fingerprint on both sides; the stored marketId's letter case
    // carries over to keys the ring makes.
    TempDir partner;
    KeyFields fields;
    fields.marketId = "abc";
    const std::string partnerFile = partner.writeFile("from-partner.des", makeKeyRecord(fields));
    r = ring.run("add", {"--from", partnerFile});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ring.next + " fingerprint " + fingerprintOf(partnerFile) + "\n");
    EXPECT_EQ(readBytes(ring.next), readBytes(partnerFile));
    EXPECT_EQ(modeOf(ring.next), 0600u);

    // What cannot be staged, each refused before anything changes.
    KeyFields weak = fields;
    weak.userKey1 = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    const std::string weakFile = partner.writeFile("weak.des", makeKeyRecord(weak));
    KeyFields other = fields;
    other.marketId = "XYZ";
    const std::string otherFile = partner.writeFile("other.des", makeKeyRecord(other));
    struct Case {
        std::vector<std::string> more;
        std::string message;
    };
    const Case cases[] = {
        {{"--from", weakFile}, weakFile + ": not staged: error: K1 is a weak DES key"},
        {{"--from", otherFile},
         otherFile + ": not staged: error: marketId \"XYZ\" does not match the identifier \"ABC\""},
        {{"--from", partner.file("none.des")},
         partner.file("none.des") + ": No such file or directory"},
        {{"-f", "--from", ring.current},
         ring.next + ": that key is the current one already; nothing to stage"},
    };
    for (const Case &c : cases) {
        r = ring.run("add", c.more);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, "drelokey: " + c.message + "\n");
        EXPECT_EQ(readBytes(ring.next), readBytes(partnerFile)) << c.message;
    }
    ASSERT_EQ(ring.run("promote").status, 0);
    ASSERT_EQ(ring.run("add", {"-t", "5"}).status, 0);
    EXPECT_EQ(drelokey::recordMarketId(readBytes(ring.next)), "abc");
}

// promote refuses a next key the library would not use, and changes
// nothing then.
TEST(Ring, PromoteRefusesAKeyThatIsNotSound) {
    Ring ring;
    ASSERT_EQ(ring.run("add").status, 0);
    ASSERT_EQ(ring.run("promote").status, 0);
    const Bytes current = readBytes(ring.current);
    KeyFields same;
    same.userKey2 = same.userKey1;
    Bytes big = makeKeyRecord(KeyFields{});
    big.push_back(0);
    struct Case {
        Bytes next;
        std::string reason;
    };
    const Case cases[] = {
        {makeKeyRecord(same), "error: K1 equals K2 (triple DES then works as single DES)"},
        {big, "error: wrong size: 39 bytes (a key record has 38)"},
        {Bytes(38, 0),
         "error: bad magic \"\\x00\\x00\\x00\\x00\" (expected \"ZEM\\x00\"); "
         "error: version 0 (expected 2); error: marketId \"\" does not match the "
         "identifier \"ABC\"; error: K1 is a weak DES key; error: K2 is a weak "
         "DES key; error: K1 equals K2 (triple DES then works as single DES); warning: K1 "
         "does not have odd parity (the cipher ignores parity bits); warning: K2 "
         "does not have odd parity (the cipher ignores parity bits)"},
    };
    for (const Case &c : cases) {
        drelo::test::writeBytes(ring.next, c.next);
        const RunResult r = ring.run("promote");
        EXPECT_EQ(r.status, 1) << c.reason;
        EXPECT_EQ(r.err, "drelokey: " + ring.next + ": not promoted: " + c.reason + "\n");
        EXPECT_EQ(readBytes(ring.current), current);
        EXPECT_TRUE(ring.names("previous").empty());
    }
    fs::remove(ring.next);
    const RunResult r = ring.run("promote");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + ring.next + ": nothing staged (No such file or directory); " +
                         "drelokey add -r " + ring.root + " ABC stages a key\n");

    TempDir none;
    const RunResult missing = drelokey({"promote", "-r", none.path() + "/ring", "ABC"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "drelokey: " + none.path() +
                               "/ring/current: no key ring there (No such file or directory); "
                               "drelokey add -r " +
                               none.path() + "/ring ABC starts one\n");
    EXPECT_TRUE(fs::is_empty(none.path())) << "promote and retire make no directories";
}

TEST(Ring, CheckAndShowTakeEveryStage) {
    Ring ring;
    const std::time_t now = std::time(nullptr);
    // current 40 days old (over the 30-day limit), next and previous older
    // still: only the key that makes tokens is judged by age.
    ASSERT_EQ(ring.run("add", {"-t", std::to_string(now - 50 * 86400)}).status, 0);
    ASSERT_EQ(ring.run("promote").status, 0);
    ASSERT_EQ(ring.run("add", {"-t", std::to_string(now - 40 * 86400)}).status, 0);
    ASSERT_EQ(ring.run("promote").status, 0);
    ASSERT_EQ(ring.run("add", {"-t", std::to_string(now - 60 * 86400)}).status, 0);

    RunResult r = drelokey({"check", "-r", ring.root});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(ring.current +
                         ": OK; warning: 40d 0h old, over the 30d limit for one "
                         "key (--max-age); rotate it\n" +
                         ring.next + ": OK\n" + ring.previous + ": OK\n"),
              0u)
        << r.out;
    r = drelokey({"check", "-r", ring.root, "--max-age", "41d", "ABC", "XYZ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ring.current + ": OK\n" + ring.next + ": OK\n" + ring.previous + ": OK\n" +
                         ring.root +
                         "/current/XYZ.des: error: missing (No such file or "
                         "directory)\n");

    // A promote that got as far as keeping the current key in previous/.
    fs::copy_file(ring.current, ring.previous, fs::copy_options::overwrite_existing);
    r = drelokey({"check", "-r", ring.root, "--max-age=off", "ABC"});
    EXPECT_EQ(r.out, ring.current + ": OK\n" + ring.next + ": OK\n" + ring.previous +
                         ": OK; warning: the same key as current/: a promote was interrupted; "
                         "promote again to finish it\n");
    // Whoever may write the ring's own directory may swap its stages.
    ASSERT_EQ(chmod(ring.root.c_str(), 0770), 0);
    r = drelokey({"check", "-r", ring.root, "--max-age=off"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(ring.root + ": error: directory " + ring.root +
                         " writable by group or others without the sticky bit (mode 0770)\n"),
              0u)
        << r.out;
    ASSERT_EQ(chmod(ring.root.c_str(), 0700), 0);

    // show: the report of each stage that holds a file.
    r = drelokey({"show", "-r", ring.root, "ABC"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const char *stage : {"current", "next", "previous"}) {
        const RunResult plain = drelokey({"show", "-p", ring.root + "/" + stage, "ABC"});
        expected += std::string("Stage: ") + stage + "\n" + plain.out;
    }
    EXPECT_EQ(r.out, expected);
    r = drelokey({"show", "-r", ring.root, "XYZ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + ring.root +
                         "/current/XYZ.des: no key of this identifier in the ring\n");

    TempDir empty;
    r = drelokey({"check", "-r", empty.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, empty.path() + ": error: no key file in current/, next/ or previous/\n");
    r = drelokey({"check", "-r", empty.path() + "/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, empty.path() + "/none: error: no key ring (No such file or directory)\n");
}

// list, run by hand: the columns' header, a row per stage, JSON that
// carries the same, and the exit status.  The exact texts, with a fixed
// clock, are in listing_test.cpp.
TEST(Ring, ListShowsEveryStage) {
    Ring ring;
    ASSERT_EQ(ring.run("add").status, 0);
    ASSERT_EQ(ring.run("promote").status, 0);
    ASSERT_EQ(ring.run("add").status, 0);
    RunResult r = drelokey({"list", "-r", ring.root});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("ID   STAGE     FINGERPRINT  CREATED                  AGE      NOTE\n"
                          "ABC  current   " +
                              fingerprintOf(ring.current) + "     ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\nABC  next      " + fingerprintOf(ring.next) + "     "),
              std::string::npos)
        << r.out;
    r = drelokey({"-r", ring.root, "list", "--json", "XYZ"});
    EXPECT_EQ(r.status, 1) << "no current key for XYZ";
    EXPECT_EQ(r.out.rfind("{\"ring\": \"" + ring.root + "\", \"maxAgeSeconds\": 2592000, " +
                              "\"keys\": [\n{\"id\": \"XYZ\", \"stage\": \"current\", ",
                          0),
              0u)
        << r.out;

    // A plain key directory lists as well, with no stage.
    r = drelokey({"list", "-p", ring.root + "/next"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nABC  -         " + fingerprintOf(ring.next)), std::string::npos)
        << r.out;
    r = drelokey({"list", "-p", ring.base.path() + "/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + ring.base.path() + "/none: No such file or directory\n");
}

}  // namespace
