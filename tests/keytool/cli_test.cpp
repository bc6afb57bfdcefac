// drelokey end to end: the built program run with command lines, its
// standard output, standard error, exit status and the files it leaves
// compared exactly; the keys it makes are read back through the library
// and through drelode.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "des_keys.hpp"
#include "dreloCrypt.h"
#include "key_files.hpp"
#include "key_generation.hpp"
#include "key_location.hpp"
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
using drelokey_test::drelode;
using drelokey_test::drelokey;
using drelokey_test::modeOf;
using drelokey_test::namesIn;

// The samples are read in place or copied into a TempDir first when a test needs to set their file
// mode, so the shipped files stay unchanged.
const std::string kSampleKeys = std::string(DRELO_EXAMPLES_DIR) + "/keys";

using drelokey_test::fingerprintOf;
using drelokey_test::ownGroupName;

// What a generated record must be: the fields asked for, keys with odd
// parity that are neither weak nor equal, accepted by the library.
void expectSoundRecord(const std::string &dir, const std::string &id, const std::string &marketId,
                       std::int32_t creationTime) {
    // Record layout used here: bytes 0-5 the fixed header, 6-9 the marketId, 10-13 the creation
    // time, 14-21 K1, 22-29 K2, and 8 more bytes up to 38.
    const Bytes r = readBytes(drelokey::keyFilePath(dir, id));
    // The size must be settled before the fixed offsets below are used, since a shorter vector
    // would be read past its end. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(r.size(), 38u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{'Z', 'E', 'M', 0, 0, 2}));
    std::string storedMarket(marketId);
    // The marketId field is four bytes filled up with NULs, so "Q" is compared as Q and three
    // NULs. As identifiers have at most 3 characters, the last byte is NUL.
    storedMarket.resize(4, '\0');
    EXPECT_EQ(std::string(r.begin() + 6, r.begin() + 10), storedMarket);
    EXPECT_EQ(drelokey::recordCreationTime(r), creationTime);
    drelokey::KeySet keys;
    std::copy_n(r.begin() + 14, 8, keys.key1.begin());
    std::copy_n(r.begin() + 22, 8, keys.key2.begin());
    EXPECT_TRUE(drelokey::hasOddParity(keys.key1) && drelokey::hasOddParity(keys.key2));
    // An empty string means no problem was found; otherwise the text names it, and gtest prints it
    // on failure.
    EXPECT_EQ(drelokey::keySetProblem(keys), "");

    // The same file is now read through the library's own interface, so an error shared by the
    // tool's writer and its reader would still show up here.
    zemKeyInfo info{};
    EXPECT_EQ(zemGetKeyInfo(&info, dir.c_str(), id.c_str()), UER_OK);
    EXPECT_EQ(info.creationTime, static_cast<time_t>(creationTime));
    std::string failure;
    // The round trip returns the token it made, or an empty string with the reason in failure. It
    // shows that the keys can be used, not just that the record parses.
    EXPECT_FALSE(drelokey_test::modeOneRoundTrip(dir, id, failure).empty()) << failure;
}

// Checks the plain case in full: output line, silence on standard error, file mode, record
// contents, and that a second program can read the result.
TEST(Generate, WritesASoundRecordWithMode0600UnderUmaskZero) {
    TempDir dir;
    RunResult r;
    {
        // The child inherits this umask. With 0 nothing is masked off, so a mode of 0600 can only
        // come from the program itself. The inner block limits the change to this one run.
        drelokey_test::ScopedUmask open(0);
        r = drelokey({"generate", "-p", dir.path(), "-t", "1600000000", "ABC"});
    }
    const std::string path = dir.path() + "/ABC.des";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + " fingerprint " + fingerprintOf(path) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(modeOf(path), 0600u);
    expectSoundRecord(dir.path(), "ABC", "ABC", 1600000000);

    // drelode reads it too.
    const RunResult info = drelode({"-i", "-m", "ABC", "-p", dir.path()});
    EXPECT_EQ(info.status, 0);
    // 1600000000 seconds after the epoch is Sunday 2020-09-13 12:26:40 UTC, so this also checks
    // that the time was stored with the right byte order.
    EXPECT_NE(info.out.find("Creation Time: Sun Sep 13 12:26:40 2020\n"), std::string::npos)
        << info.out;
}

// Runs every case in one directory without -f, so each identifier in the table must be different
// or generate would refuse to overwrite the earlier file.
TEST(Generate, OptionsAndTheirForms) {
    TempDir dir;
    // Taken before the first run, this is the lower bound for the case that stores the current
    // time.
    const std::time_t before = std::time(nullptr);
    struct Case {
        std::vector<std::string> args;  // the key directory is added in front
        std::string id;
        std::string marketId;
        std::int32_t time;  // -1: now
    };
    // The rows cover a marketId differing only in letter case, a value attached to its option, a
    // plus sign, both ends of the 32-bit range, "--" turning "-x" into an identifier, an option
    // after the identifier, and no -t at all.
    const Case cases[] = {
        {{"-m", "abc", "-t", "0", "ABC"}, "ABC", "abc", 0},
        {{"-t-2147483648", "Q"}, "Q", "Q", INT32_MIN},
        {{"-t", "+2147483647", "--", "-x"}, "-x", "-x", INT32_MAX},
        {{"K1", "-t", "5"}, "K1", "K1", 5},  // options after the identifier
        {{"n0w"}, "n0w", "n0w", -1},
    };
    for (const Case &c : cases) {
        // The directory is attached to -p and ends in a slash. The output check below expects
        // exactly one slash before the file name, so the two must not add up to "//".
        std::vector<std::string> args = {"generate", "-p" + dir.path() + "/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = drelokey(args);
        ASSERT_EQ(r.status, 0) << c.id << ": " << r.err;
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // fingerprint that follows is random and is left out.
        EXPECT_EQ(r.out.rfind(dir.path() + "/" + c.id + ".des fingerprint ", 0), 0u) << r.out;
        // INT32_MIN is a real time to check exactly although it is negative; only the marker -1
        // goes to the other branch.
        if (c.time >= 0 || c.time == INT32_MIN) {
            expectSoundRecord(dir.path(), c.id, c.marketId, c.time);
        } else {
            // The exact second is unknown, so the stored time must lie between the clock before
            // the loop and the clock now.
            const auto stored =
                drelokey::recordCreationTime(readBytes(drelokey::keyFilePath(dir.path(), c.id)));
            EXPECT_GE(stored, before);
            EXPECT_LE(stored, std::time(nullptr));
        }
    }
}

// A fresh machine has no key directory: generate makes it for its owner
// alone (0750 for a group), and the directories above it 0755, whatever
// the umask, and says so on standard error.  A directory that is there is
// left as it is.
TEST(Generate, MakesAMissingKeyDirectoryWithSafeModesAndSaysSo) {
    // Umask 0 would let too many permissions through and 077 would cut 0755 and 0750 down to 0700.
    // Getting the same modes under both shows that they are set explicitly.
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        for (const bool forGroup : {false, true}) {
            // The mask appears in decimal in a failure message: 077 is shown as 63.
            SCOPED_TRACE(std::string("umask ") + std::to_string(mask) +
                         (forGroup ? ", --group" : ""));
            TempDir dir;
            const std::string keys = dir.path() + "/etc/zem/keys";
            std::vector<std::string> args = {"generate", "-p", keys + "/", "-t", "1600000000"};
            // An unprivileged process can hand a file only to a group it belongs to, so the test
            // uses its own group.
            if (forGroup) args.insert(args.end(), {"--group", ownGroupName()});
            args.push_back("ABC");
            RunResult r;
            {
                drelokey_test::ScopedUmask scoped(mask);
                r = drelokey(args);
            }
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string path = keys + "/ABC.des";
            EXPECT_EQ(r.out, path + " fingerprint " + fingerprintOf(path) + "\n");
            // One line is expected per directory made, outermost first. The key directory is named
            // without the trailing slash it was given with, and its line carries the group when
            // there is one.
            EXPECT_EQ(r.err, "drelokey: created directory " + dir.path() +
                                 "/etc (mode 0755)\n"
                                 "drelokey: created directory " +
                                 dir.path() +
                                 "/etc/zem (mode 0755)\n"
                                 "drelokey: created directory " +
                                 keys +
                                 (forGroup ? " (mode 0750, group " + ownGroupName() + ")\n"
                                           : std::string(" (mode 0700)\n")));
            EXPECT_EQ(modeOf(dir.path() + "/etc"), 0755u);
            EXPECT_EQ(modeOf(dir.path() + "/etc/zem"), 0755u);
            EXPECT_EQ(modeOf(keys), forGroup ? 0750u : 0700u);
            EXPECT_EQ(modeOf(path), forGroup ? 0640u : 0600u);
            expectSoundRecord(keys, "ABC", "ABC", 1600000000);
            // The age check is off because the fixed creation time in 2020 would be over the
            // limit. In the group case this also shows that 0640 is not an error.
            EXPECT_EQ(drelokey({"check", "--max-age", "off", "-p", keys, "ABC"}).status, 0);

            // The second run finds the directory in place: no message, and its mode stays. In the
            // group case --group is left out on purpose, and 0750 must not fall back to 0700.
            const RunResult again = drelokey({"generate", "-p", keys, "XYZ"});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(again.err, "");
            EXPECT_EQ(modeOf(keys), forGroup ? 0750u : 0700u);
        }
    }
}

TEST(Generate, NeverOverwritesWithoutForceAndReplacesAtomicallyWithIt) {
    TempDir dir;
    const Bytes sample = makeKeyRecord(KeyFields{});
    const std::string path = dir.writeKeyFile("ABC", sample);
    // 0644 differs from the 0600 of a newly made file, so the mode tells below whether the old
    // file was left alone or replaced.
    chmod(path.c_str(), 0644);

    const RunResult refused = drelokey({"generate", "-p", dir.path(), "ABC"});
    // Status 1 stands for a request that was understood but could not be carried out; errors in
    // the command line itself give 2.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "drelokey: " + path + ": already exists; not overwritten (-f replaces it)\n");
    EXPECT_EQ(readBytes(path), sample);
    EXPECT_EQ(modeOf(path), 0644u);

    const RunResult forced = drelokey({"generate", "-f", "-p", dir.path(), "-t", "77", "ABC"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readBytes(path), sample);
    // The replacement has the mode of a new key file and does not take over the 0644 of the one it
    // replaces.
    EXPECT_EQ(modeOf(path), 0600u);
    // A leftover temporary file or a backup copy would show up in this listing.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ABC.des"});
    expectSoundRecord(dir.path(), "ABC", "ABC", 77);
}

// Each row gives a command line and the message it must produce, without the program name in front
// and the hint line behind, which the loop adds.
TEST(CommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Options may stand before the subcommand, but the subcommand still decides whether it takes
    // them: "-r ring generate ABC" is refused as an unknown option of generate. A missing
    // subcommand is reported first, so a lone "-p" is not blamed for its missing argument. The
    // directories named need not exist, because the expected errors concern the arguments alone.
    const Case cases[] = {
        {{}, "no subcommand given"},
        {{"make", "ABC"}, "unknown subcommand 'make'"},
        {{"generate"}, "generate: no key identifier given"},
        {{"generate", "ABC", "XYZ"}, "generate: one key identifier expected, 2 given"},
        {{"generate", ""}, "a key identifier cannot be empty"},
        {{"generate", "ABCD"}, "'ABCD' has 4 characters; a key identifier has 1 to 3"},
        {{"check", "ABC", "a/b"},
         "'a/b' holds a path separator; a key identifier names a file inside the key directory"},
        {{"show", "a\\"},
         "'a\\' holds a path separator; a key identifier names a file inside the key directory"},
        {{"generate", "-m", "XYZ", "ABC"},
         "marketId 'XYZ' differs from the identifier 'ABC'; the library accepts a record only "
         "when they match (letter case aside)"},
        {{"generate", "-m", "ABCD", "ABC"}, "marketId 'ABCD' must have 1 to 3 characters"},
        {{"generate", "-t", "soon", "ABC"},
         "-t 'soon': expected seconds since 1970-01-01 00:00:00 UTC, from -2147483648 to "
         "2147483647"},
        {{"generate", "-t", "2147483648", "ABC"},
         "-t '2147483648': expected seconds since 1970-01-01 00:00:00 UTC, from -2147483648 to "
         "2147483647"},
        {{"generate", "-x", "ABC"}, "generate: unknown option -x"},
        {{"generate", "ABC", "-p"}, "generate: option -p needs an argument"},
        {{"generate", "--32", "ABC"}, "generate: unknown option --32"},
        {{"check", "-f", "ABC"}, "check: unknown option -f"},
        {{"rotate", "-m", "ABC", "ABC"}, "rotate: unknown option -m"},
        {{"reg", "--64", "ABC"}, "reg: unknown option --64"},
        {{"generate", "ABC", "--group"}, "generate: option --group needs an argument"},
        {{"generate", "--group=", "ABC"}, "generate: --group needs a group name"},
        {{"check", "--group", "www", "ABC"}, "check: unknown option --group"},
        {{"reg", "--group=www", "ABC"}, "reg: unknown option --group=www"},
        {{"-p"}, "no subcommand given"},
        {{"-r", "ring"}, "no subcommand given"},
        {{"-r", "ring", "generate", "ABC"}, "generate: unknown option -r"},
        {{"add", "ABC"}, "add: needs a key ring: -r RING"},
        {{"promote", "-p", "keys", "ABC"}, "promote: unknown option -p"},
        {{"retire", "-r", "ring"}, "retire: no key identifier given"},
        {{"add", "-r", "ring", "ABC", "XYZ"}, "add: one key identifier expected, 2 given"},
        {{"show", "-r", "ring", "-p", "keys", "ABC"},
         "show: -p DIR and -r RING exclude each other"},
        {{"-p", "keys", "list", "-r", "ring"}, "list: -p DIR and -r RING exclude each other"},
        {{"rotate", "-r", "ring", "ABC"},
         "rotate: rotate works on a plain key directory; a key ring rotates with add, promote "
         "and retire"},
        {{"add", "-r", "ring", "--from", "k.des", "-t", "5", "ABC"},
         "add: --from stages a key file as it is; -m and -t do not apply"},
        {{"add", "-r", "ring", "--from=", "ABC"}, "add: --from needs a key file"},
        {{"add", "-r", "", "ABC"}, "-r needs a key ring directory"},
        {{"check", "-p", "keys"}, "check: no key identifier given"},
        {{"check", "--max-age", "soon", "ABC"},
         "check: --max-age 'soon': expected days (30 or 30d), hours (12h), minutes (90m) or off"},
        {{"list", "--max-age=0"},
         "list: --max-age '0': expected days (30 or 30d), hours (12h), minutes (90m) or off"},
        {{"list", "--json=yes"}, "list: unknown option --json=yes"},
        {{"check", "--json", "ABC"}, "check: unknown option --json"},
    };
    for (const Case &c : cases) {
        const RunResult r = drelokey(c.args);
        // Status 2 is kept for usage errors, which lets scripts tell them from a failed check or
        // operation, status 1.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "drelokey: " + c.message + "\nTry 'drelokey -h'.\n");
    }
}

TEST(CommandLine, HelpAndVersion) {
    const RunResult help = drelokey({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Only the synopsis at the start is pinned; the text after it can change without touching this
    // test. A new option or subcommand does need a change here.
    EXPECT_EQ(
        help.out.rfind(
            "Usage: drelokey generate [-p DIR] [-m MARKETID] [-t EPOCH] [-f] [--group GROUP] ID\n"
            "       drelokey check    [-p DIR] [--max-age AGE] ID...\n"
            "       drelokey check    -r RING [--max-age AGE] [ID...]\n"
            "       drelokey show     [-p DIR | -r RING] ID\n"
            "       drelokey rotate   [-p DIR] [--group GROUP] ID\n"
            "       drelokey reg      [-p DIR] [--32] ID\n"
            "       drelokey add      -r RING [-m MARKETID] [-t EPOCH] [-f] [--group GROUP]\n"
            "                         [--from FILE] ID\n"
            "       drelokey promote  -r RING ID\n"
            "       drelokey retire   -r RING ID\n"
            "       drelokey list     [-p DIR | -r RING] [--json] [--max-age AGE] [ID...]\n"
            "       drelokey inspect  [-p DIR | -r RING] [-s TOKEN] [--show-query]\n"
            "       drelokey -h | --help | -V | --version\n",
            0),
        0u)
        << help.out;

    const RunResult version = drelokey({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // Two versions are compared, the program's and the one the library reports at run time, each
    // against a value set by the build.
    EXPECT_EQ(version.out,
              std::string("drelokey (dreloCrypt) ") + DRELOKEY_TEST_PROJECT_VERSION +
                  "\nlibrary version (zemGetLibVersion): " + DRELO_TEST_EXPECTED_VERSION +
                  "\nCopyright (c) the dreloCrypt authors.  MIT licence (Expat).\n");
}

// As with GNU programs: --help and --version (and -h, -V) print to
// standard output and exit 0 wherever they stand among the options,
// whatever follows them; after "--" they are identifiers.
TEST(CommandLine, HelpAndVersionActAsInGnuPrograms) {
    // Both outputs serve as the reference for the table, whose rows point at these two locals;
    // they outlive the loop.
    const RunResult help = drelokey({"-h"});
    const RunResult version = drelokey({"-V"});
    ASSERT_EQ(version.status, 0);
    // The first line as GNU's standards have it: the version after the
    // last blank.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              std::string("drelokey (dreloCrypt) ") + DRELOKEY_TEST_PROJECT_VERSION);
    struct Case {
        std::vector<std::string> args;
        const RunResult *expected;
    };
    // Whichever of the two comes first wins: "--help -V" prints the help, "--version --help" the
    // version. What follows is not examined, so "--no-such-option" after "--help" causes no error.
    const Case cases[] = {
        {{"--help"}, &help},
        {{"help"}, &help},
        {{"help", "generate"}, &help},
        {{"-h", "x"}, &help},
        {{"--help", "-V"}, &help},
        {{"generate", "--help"}, &help},
        {{"check", "-p", "keys", "--help", "--no-such-option"}, &help},
        {{"-r", "ring", "add", "-h"}, &help},
        {{"--version"}, &version},
        {{"--version", "--help"}, &version},
        {{"rotate", "ABC", "--version"}, &version},
        {{"list", "-V"}, &version},
    };
    for (const Case &c : cases) {
        const RunResult r = drelokey(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front();
        EXPECT_EQ(r.err, "") << c.args.front();
        EXPECT_EQ(r.out, c.expected->out) << c.args.front();
    }
    // An option met before them is judged first, as getopt does.
    EXPECT_EQ(drelokey({"generate", "-x", "--help"}).status, 2);
    // After "--" the "-h" is a key identifier, so check looks for "-h.des" and fails with 1 for a
    // missing file instead of printing the help.
    const RunResult identifier = drelokey({"check", "-p", "/nonexistent", "--", "-h"});
    EXPECT_EQ(identifier.status, 1);
    EXPECT_EQ(identifier.out, "/nonexistent/-h.des: error: missing (No such file or directory)\n");
}

TEST(Generate, FilesThatCannotBeMade) {
    TempDir dir;
    // A key directory cannot be made below a file.
    const std::string file = dir.writeFile("file", Bytes{1});
    // The parent of the wanted directory is a regular file. The message must name both the key
    // file that was asked for and the path component in the way.
    RunResult r = drelokey({"generate", "-p", file + "/keys", "ABC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + file + "/keys/ABC.des: cannot create the key directory: " +
                         file + " is not a directory\n");
    // The failed run must leave nothing behind, and the file that was in the way must still be
    // there.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});

    // The library opens paths of up to 255 characters; 256 are refused.
    // "/ABC.des" adds 8 characters, with or without a separator at the end
    // of the directory.
    const std::string longDir = dir.path() + "/" + std::string(247 - dir.path().size() - 1, 'd');
    // The name is filled up so that the whole directory path has 247 characters: 247 + 8 = 255,
    // the longest path accepted. This works only while the temporary directory's own path is
    // shorter than 246 characters.
    fs::create_directory(longDir);
    EXPECT_EQ(drelokey({"generate", "-p", longDir, "ABC"}).status, 0);
    // The slash at the end takes the place of the one that would be added, so the path is still
    // 255 characters long. -f is needed because the run before made the file.
    EXPECT_EQ(drelokey({"generate", "-p", longDir + "/", "-f", "ABC"}).status, 0);
    // One more character gives 248 + 8 = 256. This directory does not exist, and the single line
    // expected on standard error shows that it is refused before any directory is made.
    r = drelokey({"generate", "-p", longDir + "e", "ABC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + longDir +
                         "e/ABC.des: the path has 256 characters; the "
                         "library opens key files of up to 255\n");
}

// Builds one file for each kind of finding, then checks that every identifier gets one line and
// that only errors, not warnings, change the exit status.
TEST(Check, OneLinePerFileAndTheExitStatus) {
    TempDir dir;
    dir.writeKeyFile("ABC", makeKeyRecord(KeyFields{}));
    // The mode is set by hand for each file, because a key readable by others is an error of its
    // own and would add to the expected lines.
    chmod(dir.file("ABC.des").c_str(), 0600);
    KeyFields weak;
    weak.marketId = "WK";
    // These bytes have odd parity and differ from K1, so the only fault left to report is that K2
    // is semi-weak.
    weak.userKey2 = {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01};
    dir.writeKeyFile("WK", makeKeyRecord(weak));
    chmod(dir.file("WK.des").c_str(), 0600);
    KeyFields grp;
    // The marketId is in lower case while the file is GRP.des. The line expected for it has no
    // complaint about that, as letter case does not count in the match.
    grp.marketId = "grp";
    dir.writeKeyFile("GRP", makeKeyRecord(grp));
    chmod(dir.file("GRP.des").c_str(), 0640);
    KeyFields bigFields;
    bigFields.marketId = "BIG";
    Bytes big = makeKeyRecord(bigFields);
    // One byte too many, 39 instead of 38, is enough to be refused.
    big.push_back(0);
    dir.writeKeyFile("BIG", big);
    chmod(dir.file("BIG.des").c_str(), 0600);
    fs::create_directory(dir.file("DIR.des"));
    // Unreadable even for the superuser, who may read any file.
    ASSERT_EQ(symlink("LOP.des", dir.file("LOP.des").c_str()), 0);
    KeyFields future;
    future.marketId = "FUT";
    // INT32_MAX is 2038-01-19 03:14:07 UTC, the latest time a record can hold, so it lies in the
    // future until then.
    future.creationTime = INT32_MAX;
    dir.writeKeyFile("FUT", makeKeyRecord(future));
    chmod(dir.file("FUT.des").c_str(), 0600);

    // The records date from 2020, over the age limit; that is tested below.
    const std::string d = dir.path() + "/";
    const std::string groupRead =
        "GRP.des: OK; warning: readable by group " + ownGroupName() + " (mode 0640)\n";
    // The second file gives a warning, yet the status stays 0.
    RunResult r = drelokey({"check", "--max-age", "off", "-p", dir.path(), "ABC", "GRP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, d + "ABC.des: OK\n" + d + groupRead);
    EXPECT_EQ(r.err, "");

    // The age limit is left on here: a creation time in the future has no age that could exceed
    // it.
    r = drelokey({"check", "-p", dir.path(), "FUT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              d + "FUT.des: OK; warning: creation time in the future (2038-01-19 03:14:07 UTC)\n");

    // Good and bad keys are mixed to show that an error does not end the run: the lines come in
    // the order of the arguments, GRP is still reported after the failures, and one error makes
    // the status 1. Findings are the program's result, so they go to standard output and standard
    // error stays empty.
    r = drelokey({"check", "--max-age=off", "-p", dir.path(), "ABC", "WK", "NOP", "BIG", "DIR",
                  "LOP", "GRP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, d + "ABC.des: OK\n" + d + "WK.des: error: K2 is a semi-weak DES key\n" + d +
                         "NOP.des: error: missing (No such file or directory)\n" + d +
                         "BIG.des: error: wrong size: 39 bytes (a key record has 38)\n" + d +
                         "DIR.des: error: not a regular file (a directory)\n" + d +
                         "LOP.des: error: unreadable (Too many levels of symbolic links)\n" + d +
                         groupRead);
    EXPECT_EQ(r.err, "");

    // The shipped samples are sound, kept as key files should be.
    TempDir samples;
    for (const char *name : {"ABC.des", "XYZ.des"}) {
        // Copies are used so that the mode can be set to 0600 whatever the mode of the sample
        // files is.
        fs::copy_file(kSampleKeys + "/" + name, samples.file(name));
        chmod(samples.file(name).c_str(), 0600);
    }
    r = drelokey({"check", "--max-age", "off", "-p", samples.path(), "ABC", "XYZ", "abc"});
    EXPECT_EQ(r.status, 1) << r.out;  // "abc.des" does not exist on a case-sensitive system
    EXPECT_EQ(r.out.find(samples.file("ABC.des") + ": OK\n"), 0u) << r.out;
    EXPECT_NE(r.out.find(samples.file("XYZ.des") + ": OK\n"), std::string::npos) << r.out;
}

// show prints drelode's key report for the same file, then the
// fingerprint and the file mode.
TEST(Show, IsDrelodesReportPlusFingerprintAndMode) {
    TempDir dir;
    for (const char *id : {"ABC", "XYZ"}) {
        fs::copy_file(kSampleKeys + "/" + id + ".des", dir.file(std::string(id) + ".des"));
        chmod(dir.file(std::string(id) + ".des").c_str(), 0640);
        // The expected text is built from drelode's actual output, so the two programs cannot
        // drift apart unnoticed.
        const RunResult report = drelode({"-i", "-m", id, "-p", dir.path()});
        ASSERT_EQ(report.status, 0);
        const RunResult r = drelokey({"show", "-p", dir.path(), id});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The fingerprints are written out instead of computed, so a change in how they are formed
        // fails here.
        const std::string fp = std::string(id) == "ABC" ? "292b3a26" : "b23b5163";
        std::string expected = report.out;
        // The two extra lines belong inside the report, straight after the creation time line, not
        // at its end. If that line were missing, both searches would give npos, npos + 1 wraps to
        // 0, and the comparison below would fail.
        const std::size_t afterTime = expected.find('\n', expected.find("Creation Time: ")) + 1;
        expected.insert(afterTime, "Fingerprint: " + fp + "\nFile mode: 0640\n");
        EXPECT_EQ(r.out, expected);
        // The string looked for is the hex form of the first four bytes of K1 in the ABC sample,
        // the same bytes that the reg test expects in its output.
        EXPECT_EQ(r.out.find("80941aa8"), std::string::npos) << "no key bytes";
    }
}

// Separates three refusals: a record of the right size that the library rejects is still reported,
// while an oversized or missing file gives an error only.
TEST(Show, RecordsTheLibraryRefuses) {
    TempDir dir;
    KeyFields v3;
    v3.version = 3;
    dir.writeKeyFile("ABC", makeKeyRecord(v3));
    chmod(dir.file("ABC.des").c_str(), 0600);
    RunResult r = drelokey({"show", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 1);
    // The report is printed in spite of the failure, so that the user can see the field at fault;
    // status and standard error carry the refusal.
    EXPECT_NE(r.out.find("\nVersion: 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "drelokey: " + dir.file("ABC.des") +
                  ": the library refuses this record (UER_BADKEY); drelokey check tells why\n");

    // This overwrites ABC.des from the step before. With 39 bytes there is no report at all, so
    // standard output must be empty.
    Bytes big = makeKeyRecord(KeyFields{});
    big.push_back(0);
    dir.writeKeyFile("ABC", big);
    r = drelokey({"show", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + dir.file("ABC.des") +
                         ": larger than a key record (39 bytes); the library does not read it\n");

    r = drelokey({"show", "-p", dir.path(), "NOP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + dir.file("NOP.des") + ": No such file or directory\n");
}

// The rotation procedure of the README: after rotate, the receiver keeps
// opening tokens made under the previous key through a second key
// directory holding ID.des.prev as ID.des.
TEST(Rotate, KeepsThePreviousKeyAndItsModeAndOpensOldTokens) {
    TempDir dir;
    // The lower-case marketId and the early time are chosen to be recognisable: after the rotation
    // the first must be carried over and the second replaced by the current time.
    ASSERT_EQ(drelokey({"generate", "-p", dir.path(), "-m", "abc", "-t", "1000", "ABC"}).status, 0);
    const std::string path = dir.file("ABC.des");
    const std::string previous = dir.file("ABC.des.prev");
    // 0640 differs from the mode of a new key, so the checks below can tell that the previous file
    // keeps its mode while the new one gets 0600.
    chmod(path.c_str(), 0640);
    const Bytes old = readBytes(path);
    std::string failure;
    // The token has to be made before the rotation, while the old key is still the current one.
    const std::string oldToken = drelokey_test::modeOneRoundTrip(dir.path(), "ABC", failure);
    ASSERT_FALSE(oldToken.empty()) << failure;

    const std::time_t before = std::time(nullptr);
    RunResult r = drelokey({"rotate", "-p", dir.path(), "ABC"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The kept key is listed first, then the new one, each with its fingerprint. The old one is
    // computed from the bytes saved before the run.
    EXPECT_EQ(r.out, previous + " fingerprint " + drelokey::fingerprint(old) + " (previous key)\n" +
                         path + " fingerprint " + fingerprintOf(path) + "\n");
    EXPECT_EQ(readBytes(previous), old);
    EXPECT_EQ(modeOf(previous), 0640u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ABC.des", "ABC.des.prev"}));
    const Bytes fresh = readBytes(path);
    // The comparison starts at byte 14, where K1 begins. Comparing whole records would prove
    // little, since the creation time in bytes 10-13 changes anyway.
    EXPECT_NE(Bytes(fresh.begin() + 14, fresh.end()), Bytes(old.begin() + 14, old.end()));
    EXPECT_GE(drelokey::recordCreationTime(fresh), before);
    // The time was bounded in the line before and is passed back as it is; what matters here is
    // that "abc" survived and that the new keys are sound.
    expectSoundRecord(dir.path(), "ABC", "abc", drelokey::recordCreationTime(fresh));

    // The old token no longer opens with the new key, but does with the kept one.
    EXPECT_NE(drelo::test::decode(oldToken, dir.path().c_str(), true).rc, UER_OK);
    TempDir second;
    // Keys are looked up as ID.des, so the previous key needs a directory of its own, where it can
    // carry that name.
    fs::copy_file(previous, second.file("ABC.des"));
    EXPECT_EQ(drelo::test::decode(oldToken, second.path().c_str(), true).rc, UER_OK);

    // A second rotation while the previous key is still kept is refused
    // and changes nothing.
    r = drelokey({"rotate", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + previous +
                         ": already exists: the key before the current one is still kept. Delete "
                         "it once no token made under it is in use, then rotate again\n");
    // Both files are compared with their earlier contents, because overwriting the kept key would
    // make tokens still in use impossible to open.
    EXPECT_EQ(readBytes(path), fresh);
    EXPECT_EQ(readBytes(previous), old);

    r = drelokey({"rotate", "-p", dir.path(), "NOP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + dir.file("NOP.des") +
                         ": no key to rotate (No such file or directory); drelokey generate "
                         "makes one\n");
}

TEST(Reg, RegeditFileOfTheSampleKey) {
    // The 38 bytes of the record are split into 22 and 16, with a backslash to continue the line,
    // and lines end in CR LF. Bytes 10-13 read 5f,5e,10,00, which is 1600000000 with the most
    // significant byte first.
    const std::string body =
        "\"des\"=hex:5a,45,4d,00,00,02,41,42,43,00,5f,5e,10,00,80,94,1a,a8,1c,04,04,0d,\\\r\n"
        "  92,57,d9,13,a1,51,b9,25,7b,da,56,59,e3,d1,d5,de\r\n\r\n";
    RunResult r = drelokey({"reg", "-p", kSampleKeys, "ABC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\OXL\\ZEM\\Keys\\ABC]\r\n" + body);

    // --32 changes only the registry path, to the WOW6432Node branch that 32-bit programs see on
    // 64-bit Windows; the value itself must be identical.
    r = drelokey({"reg", "--32", "-p", kSampleKeys, "ABC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OXL\\ZEM\\Keys\\ABC]\r\n" +
            body);
}

TEST(Reg, RefusesKeysThatCheckFindsErrorsIn) {
    TempDir dir;
    KeyFields same;
    // With K1 equal to K2, the encrypt-decrypt-encrypt steps of triple DES cancel down to a single
    // encryption.
    same.userKey2 = same.userKey1;
    // No chmod follows here, so the file mode of 0644 adds a second error. Both must appear on one
    // line, joined by a semicolon.
    dir.writeKeyFile("ABC", makeKeyRecord(same));
    RunResult r = drelokey({"reg", "-p", dir.path(), "ABC"});
    EXPECT_EQ(r.status, 1);
    // Nothing may reach standard output on a refusal, since it is usually redirected into a file
    // that would then be imported.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drelokey: " + dir.file("ABC.des") +
                         ": error: K1 equals K2 (triple DES then works as single DES); error: "
                         "readable by others (mode 0644)\n");
    r = drelokey({"reg", "-p", dir.path(), "NOP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelokey: " + dir.file("NOP.des") +
                         ": error: missing (No such file or directory)\n");
}

}  // namespace
