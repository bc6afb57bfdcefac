// Key file loader and key validity rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "keystore.hpp"
#include "platform.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::TempDir;

// A value other than zero, so that a loader clearing the buffer on failure would be noticed just
// like one that copies data into it.
constexpr unsigned char kStoreSentinel = 0xA5;
const std::string kSep(1, drelo::platform::kPathSeparator);

// What loadFile did to a record buffer that was filled with a sentinel
// first, so that every byte it wrote, or must not have written, shows.
struct Load {
    // The result code as the loader gave it, before the validity rule has any say.
    int rc;
    // In and out: set to the capacity before the call. After success it holds the number of bytes
    // read, and after a refusal it must still hold the capacity.
    int len;
    std::array<unsigned char, drelo::kKeyRecordSize> buffer;
};

// The buffer has 38 bytes whatever capacity is passed, so a test may pass less than 38 but must
// not pass more.
Load loadFile(const std::string &dir, const std::string &id, int capacity = drelo::kKeyRecordSize) {
    Load r{};
    r.buffer.fill(kStoreSentinel);
    r.len = capacity;
    r.rc = drelo::loadFile(dir.c_str(), id.c_str(), r.buffer.data(), &r.len);
    return r;
}

// The capacity must be the one given to loadFile, since a refused load leaves len at that value.
// The ASSERT in the loop ends this helper at the first changed byte, but not the test that called
// it.
void expectUntouched(const Load &r, int capacity = drelo::kKeyRecordSize) {
    EXPECT_EQ(r.len, capacity) << "len must keep the capacity";
    for (unsigned char b : r.buffer) {
        ASSERT_EQ(b, kStoreSentinel) << "buffer must not be written";
    }
}

// The road every user of a key record takes: a zeroed 38-byte buffer, the
// load, then the validity rule.
int loadAndCheck(const char *dir, const char *id) {
    unsigned char record[drelo::kKeyRecordSize] = {};
    int len = drelo::kKeyRecordSize;
    const int rc = drelo::loadKeyRecord(dir, id, record, &len);
    // A load error is handed on as it is. In the tests below UER_NOKEY or UER_NOFILE therefore
    // means the loader refused, and UER_BADKEY that the file was read but its content failed the
    // rule.
    if (rc != UER_OK) return rc;
    return drelo::checkKeyRecord(record, len, id);
}

// Also takes calls that mix a std::string with a literal. The pointer version above stays separate
// because a null directory cannot be passed through a std::string.
int loadAndCheck(const std::string &dir, const std::string &id) {
    return loadAndCheck(dir.c_str(), id.c_str());
}

// The unchanged default fields form a record that is valid for the identifier ABC, which is why
// most tests store it as ABC.des.
Bytes validRecord() { return makeKeyRecord(KeyFields{}); }

class KeyFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // directory and may write ABC.des without meeting another test's file.
    TempDir dir;
};

TEST_F(KeyFileTest, ValidRecordIsReadWholeAndAccepted) {
    const Bytes record = validRecord();
    dir.writeKeyFile("ABC", record);

    const Load r = loadFile(dir.path(), "ABC");
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.len, 38);
    EXPECT_EQ(Bytes(r.buffer.begin(), r.buffer.end()), record);
    // The loader checks size and access but not content; the rule is applied to the bytes it
    // delivered and to the length it reported.
    EXPECT_EQ(drelo::checkKeyRecord(r.buffer.data(), r.len, "ABC"), UER_OK);
}

// Each case starts from valid fields and changes at most one of them, so a refusal can be traced
// to that field.
TEST_F(KeyFileTest, ValidityRule) {
    struct Case {
        const char *what;
        std::function<void(KeyFields &)> change;
        const char *fileId;   // the record is stored as <fileId>.des
        const char *queryId;  // and looked up with this identifier
        int expected;
    };
    // File name and lookup identifier agree in each case, so a mismatch can only come from the
    // marketId inside the record. That comparison ignores letter case, the one for the magic does
    // not. "AB\0C" needs its explicit length of 4, or the string would end at the NUL and the C
    // behind it would go untested. Versions 0x0200 and 0x0102 each have one byte that looks right,
    // so both bytes must be compared.
    const Case cases[] = {
        {"valid", [](KeyFields &) {}, "ABC", "ABC", UER_OK},
        {"marketId in lower case", [](KeyFields &f) { f.marketId = "abc"; }, "ABC", "ABC", UER_OK},
        {"marketId mixed case", [](KeyFields &f) { f.marketId = "aBc"; }, "ABC", "ABC", UER_OK},
        {"marketId is text up to its NUL",
         [](KeyFields &f) { f.marketId = std::string("AB\0C", 4); }, "AB", "AB", UER_OK},
        {"marketId without NUL, 4-character identifier", [](KeyFields &f) { f.marketId = "ABCD"; },
         "ABCD", "ABCD", UER_OK},
        {"magic in lower case", [](KeyFields &f) { f.magic = "zem"; }, "ABC", "ABC", UER_BADKEY},
        {"magic without its NUL", [](KeyFields &f) { f.magic = "ZEMX"; }, "ABC", "ABC", UER_BADKEY},
        {"magic too short", [](KeyFields &f) { f.magic = "ZE"; }, "ABC", "ABC", UER_BADKEY},
        {"magic empty", [](KeyFields &f) { f.magic = ""; }, "ABC", "ABC", UER_BADKEY},
        {"other marketId", [](KeyFields &f) { f.marketId = "XYZ"; }, "ABC", "ABC", UER_BADKEY},
        {"marketId shorter", [](KeyFields &f) { f.marketId = "AB"; }, "ABC", "ABC", UER_BADKEY},
        {"marketId without NUL, longer", [](KeyFields &f) { f.marketId = "ABCD"; }, "ABC", "ABC",
         UER_BADKEY},
        {"marketId empty", [](KeyFields &f) { f.marketId = ""; }, "ABC", "ABC", UER_BADKEY},
        {"version 0", [](KeyFields &f) { f.version = 0; }, "ABC", "ABC", UER_BADKEY},
        {"version 1", [](KeyFields &f) { f.version = 1; }, "ABC", "ABC", UER_BADKEY},
        {"version 3", [](KeyFields &f) { f.version = 3; }, "ABC", "ABC", UER_BADKEY},
        {"version 2 little-endian (02 00)", [](KeyFields &f) { f.version = 0x0200; }, "ABC", "ABC",
         UER_BADKEY},
        {"version 0x0102", [](KeyFields &f) { f.version = 0x0102; }, "ABC", "ABC", UER_BADKEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeyFields fields;
        c.change(fields);
        const std::string file = dir.writeKeyFile(c.fileId, makeKeyRecord(fields));
        EXPECT_EQ(loadAndCheck(dir.path(), c.queryId), c.expected);
        // The cases use different file names; removing the file keeps a later lookup from finding
        // a record left by an earlier case.
        fs::remove(file);
    }
}

TEST_F(KeyFileTest, FileSizes) {
    const Bytes record = validRecord();
    // Returns the first n bytes of the valid record; n must not exceed 38.
    auto prefix = [&record](std::ptrdiff_t n) { return Bytes(record.begin(), record.begin() + n); };
    Bytes plusOne = record;
    plusOne.push_back(0);

    struct Case {
        const char *what;
        Bytes content;
        // The loader only has an upper limit: a short file loads with UER_OK and its true length,
        // 0 for an empty one. Refusing it is left to the validity rule, which wants exactly 38
        // bytes, hence the two separate expectations.
        int loadRc;   // from loadFile with capacity 38
        int checkRc;  // from load and validity rule together
    };
    const Case cases[] = {
        {"exactly 38 bytes", record, UER_OK, UER_OK},
        {"39 bytes: larger than a record, even though its start is valid", plusOne, UER_NOKEY,
         UER_NOKEY},
        {"4096 bytes", Bytes(4096, 0x41), UER_NOKEY, UER_NOKEY},
        {"empty", Bytes{}, UER_OK, UER_BADKEY},
        {"20 bytes: magic, version, marketId and time all valid", prefix(20), UER_OK, UER_BADKEY},
        {"37 bytes: only the last IV byte missing", prefix(37), UER_OK, UER_BADKEY},
        {"14 bytes: no key material at all", prefix(14), UER_OK, UER_BADKEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is written again for each case, so the new content must replace the old
        // completely: the empty case comes right after the one with 4096 bytes.
        dir.writeKeyFile("ABC", c.content);

        const Load r = loadFile(dir.path(), "ABC");
        EXPECT_EQ(r.rc, c.loadRc);
        if (r.rc == UER_OK) {
            const auto n = static_cast<std::size_t>(r.len);
            // This must stop the test on a mismatch, because the next line uses r.len to form a
            // range in the buffer and a wrong length could run past its end.
            ASSERT_EQ(n, c.content.size());
            EXPECT_EQ(Bytes(r.buffer.begin(), r.buffer.begin() + r.len), c.content);
            // For the 37-byte file this looks at byte 37 alone, for the empty file at all 38
            // bytes, and for a full record at none.
            for (std::size_t i = n; i < r.buffer.size(); ++i) {
                ASSERT_EQ(r.buffer[i], kStoreSentinel)
                    << "byte " << i << " behind the file was written";
            }
        } else {
            expectUntouched(r);
        }
        EXPECT_EQ(loadAndCheck(dir.path(), "ABC"), c.checkRc);
    }
}

TEST_F(KeyFileTest, CapacityBoundsTheFile) {
    dir.writeKeyFile("ABC", validRecord());
    // A file one byte larger than the capacity is refused outright, not cut to 37 bytes, and len
    // stays 37. Zero and negative capacities below get the same answer.
    expectUntouched(loadFile(dir.path(), "ABC", 37), 37);
    EXPECT_EQ(loadFile(dir.path(), "ABC", 37).rc, UER_NOKEY);
    EXPECT_EQ(loadFile(dir.path(), "ABC", 0).rc, UER_NOKEY);
    EXPECT_EQ(loadFile(dir.path(), "ABC", -1).rc, UER_NOKEY);
}

TEST_F(KeyFileTest, MissingFileOrDirectory) {
    const std::string missingDir = dir.file("nowhere");
    const Load noFile = loadFile(dir.path(), "ABC");
    EXPECT_EQ(noFile.rc, UER_NOFILE);
    expectUntouched(noFile);
    // A missing directory and a missing file give the same code, so a caller cannot tell them
    // apart by the result.
    const Load noDir = loadFile(missingDir, "ABC");
    EXPECT_EQ(noDir.rc, UER_NOFILE);
    expectUntouched(noDir);
}

// An identifier names a file inside the key directory and nothing else;
// each of these would reach an existing, valid key file if the separator
// were followed.
TEST_F(KeyFileTest, IdentifierWithSeparatorNeverLeavesTheDirectory) {
    const std::string sub = dir.makeSubdir("sub");
    drelo::test::writeBytes(fs::path(sub) / "ABC.des", validRecord());
    // The empty identifier would lead to this file, so it has to exist for that case to mean
    // anything.
    drelo::test::writeBytes(fs::path(dir.path()) / ".des", validRecord());
    const std::string dirName = fs::path(dir.path()).filename().string();

    struct Case {
        std::string keyDir;
        std::string id;
    };
    // From the key directory, "sub/ABC" leads down to the stored record; from sub, "../sub/ABC"
    // leads up and back to it. With "/" as key directory, substr(1) drops the leading slash of the
    // absolute path, so that joining the two gives that path again.
    const Case cases[] = {
        {dir.path(), "sub/ABC"},
        {sub, "../sub/ABC"},
        {sub, "../" + dirName + "/sub/ABC"},
        {"/", dir.path().substr(1) + "/sub/ABC"},
        {dir.path(), "/ABC"},
        {dir.path(), "ABC/"},
        {dir.path(), ""},  // would name the file ".des"
#ifdef _WIN32
        {dir.path(), "sub\\ABC"},
        {sub, "..\\sub\\ABC"},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("identifier '" + c.id + "' in " + c.keyDir);
        const Load r = loadFile(c.keyDir, c.id);
        EXPECT_EQ(r.rc, UER_NOFILE);
        expectUntouched(r);
    }
    // The file itself is there and readable by its own directory.
    EXPECT_EQ(loadAndCheck(sub, "ABC"), UER_OK);
}

TEST_F(KeyFileTest, TrailingSeparatorIsNotDoubled) {
    dir.writeKeyFile("ABC", validRecord());
    // The directory with no, one and two separators at its end; each form has to find the same
    // file.
    for (const std::string &keyDir : {dir.path(), dir.path() + kSep, dir.path() + kSep + kSep}) {
        SCOPED_TRACE(keyDir);
        const Load r = loadFile(keyDir, "ABC");
        EXPECT_EQ(r.rc, UER_OK);
        EXPECT_EQ(r.len, 38);
    }
}

// Switches the working directory for one test and back.
class WorkingDirectory {
public:
    // The old directory is saved before the change. If the change throws, the destructor does not
    // run, but then there is nothing to restore. The working directory belongs to the whole
    // process, so no other thread may depend on it meanwhile.
    explicit WorkingDirectory(const std::string &to) : saved_(fs::current_path()) {
        fs::current_path(to);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        // The error_code form is used because an exception leaving a destructor would end the
        // program.
        fs::current_path(saved_, ec);
    }
    // A copy would switch the directory back a second time, at a moment nobody expects.
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    fs::path saved_;
};

TEST_F(KeyFileTest, EmptyKeyDirectoryIsTheWorkingDirectory) {
    dir.writeKeyFile("ABC", validRecord());
    // A local of the test body, so it is destroyed before the fixture's dir and the process has
    // left that directory by then.
    WorkingDirectory cd(dir.path());
    const Load r = loadFile("", "ABC");
    EXPECT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.len, 38);
    EXPECT_EQ(loadAndCheck("", "ABC"), UER_OK);
    EXPECT_EQ(loadFile("", "XYZ").rc, UER_NOFILE);
}

// The path buffer holds 255 characters and a NUL.  A key file whose path is
// exactly 255 characters long is read; one character more is refused even
// though the file exists.
TEST_F(KeyFileTest, PathOfAtMost255Characters) {
    // All characters of the final path except the padded directory name; the 4 is ".des". With a
    // temporary path of 20 characters, fixed is 29 and nameLen 226, and 20 + 1 + 226 + 1 + 3 + 4
    // gives 255.
    const std::size_t fixed = dir.path().size() + 1 /* sep */ + 1 /* sep */ + 3 /* ABC */ + 4;
    // Leaves room for a name of at least one character. Without this check 255 - fixed could wrap
    // round to a huge unsigned number.
    if (fixed + 1 > 255) GTEST_SKIP() << "temporary directory path too long for this test";
    const std::size_t nameLen = 255 - fixed;
    ASSERT_LE(nameLen + 1, 255u) << "directory name must stay a legal file name";

    const std::string fits = dir.makeSubdir(std::string(nameLen, 'd'));
    const std::string tooLong = dir.makeSubdir(std::string(nameLen + 1, 'd'));
    drelo::test::writeBytes(fs::path(fits) / "ABC.des", validRecord());
    drelo::test::writeBytes(fs::path(tooLong) / "ABC.des", validRecord());
    // Checks the arithmetic above against the real path; if it were off by one, the two loads
    // below would no longer sit on either side of the limit.
    ASSERT_EQ((fits + kSep + "ABC.des").size(), 255u);

    EXPECT_EQ(loadFile(fits, "ABC").rc, UER_OK);
    // The path is already at the limit, so a second separator would make it 256 characters and the
    // load would fail.
    EXPECT_EQ(loadFile(fits + kSep, "ABC").rc, UER_OK) << "a trailing separator adds nothing";
    const Load r = loadFile(tooLong, "ABC");
    EXPECT_EQ(r.rc, UER_NOFILE);
    expectUntouched(r);
}

TEST_F(KeyFileTest, HugeDirectoryOrIdentifierIsRefused) {
    const std::string hugeDir(100000, 'k');
    const std::string hugeId(100000, 'A');
    struct Case {
        std::string keyDir;
        std::string id;
    };
    // The long parts are tried singly and together, so that neither length check can hide a lack
    // of the other. In the last case 252 letters and the 4 characters of ".des" make 256, over the
    // limit before any directory is counted.
    const Case cases[] = {
        {hugeDir, "ABC"},
        {dir.path(), hugeId},
        {hugeDir, hugeId},
        {dir.path(), std::string(252, 'A')},  // 256 characters with the directory alone
    };
    for (const Case &c : cases) {
        const Load r = loadFile(c.keyDir, c.id);
        EXPECT_EQ(r.rc, UER_NOFILE);
        expectUntouched(r);
    }
}

#ifndef _WIN32

TEST_F(KeyFileTest, DirectoryNamedLikeAKeyFileIsNoKeyFile) {
    // On POSIX systems a directory can be opened for reading, so a successful open does not yet
    // show that there is a key file.
    dir.makeSubdir("ABC.des");
    const Load r = loadFile(dir.path(), "ABC");
    EXPECT_EQ(r.rc, UER_NOFILE);
    expectUntouched(r);
}

// A FIFO must neither block the loader (opening it for reading waits for a
// writer) nor pass for an empty key file.
TEST_F(KeyFileTest, FifoNamedLikeAKeyFileIsNoKeyFileAndDoesNotBlock) {
    const std::string fifo = dir.file("ABC.des");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // The load runs on its own thread so that this one can watch the time. Without launch::async
    // the call might be deferred until get(), and wait_for would then report neither a result nor
    // a timeout.
    auto pending = std::async(std::launch::async, [&] { return loadFile(dir.path(), "ABC"); });
    if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // Release the blocked loader so that the test can end.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // The non-blocking open fails at once if no reader is waiting, so this cleanup cannot hang
        // either. The failure is recorded without leaving the test, because the future still has
        // to be collected.
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "loadFile blocked on a FIFO";
    }
    const Load r = pending.get();
    EXPECT_EQ(r.rc, UER_NOFILE);
    expectUntouched(r);
}

TEST_F(KeyFileTest, SymbolicLinks) {
    // The target's name does not end in .des, so the record can be reached under the identifier
    // ABC only through the link.
    const std::string target = dir.writeFile("real-key", validRecord());
    fs::create_symlink(target, dir.file("ABC.des"));
    EXPECT_EQ(loadAndCheck(dir.path(), "ABC"), UER_OK) << "a link to a key file is followed";

    // A character device reports size 0 and would pass for an empty file.
    fs::create_symlink("/dev/null", dir.file("XYZ.des"));
    const Load r = loadFile(dir.path(), "XYZ");
    // A real empty file loads with UER_OK and length 0, so this code shows that the loader looked
    // at the type of the link's target.
    EXPECT_EQ(r.rc, UER_NOFILE);
    expectUntouched(r);
}

TEST_F(KeyFileTest, UnreadableFile) {
    const std::string file = dir.writeKeyFile("ABC", validRecord());
    fs::permissions(file, fs::perms::none);
    // Root can read a file without any permission bits, and then there is no refusal to observe.
    if (access(file.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read anything";
    const Load r = loadFile(dir.path(), "ABC");
    EXPECT_EQ(r.rc, UER_NOFILE);
    expectUntouched(r);
}

#endif  // !_WIN32

TEST_F(KeyFileTest, IdentifierCaseNamesADifferentFile) {
    dir.writeKeyFile("ABC", validRecord());
    if (fs::exists(dir.file("abc.des"))) GTEST_SKIP() << "file system ignores letter case";
    // Letter case is ignored only when the marketId is compared. The lookup for "abc" fails
    // earlier, at the file name, so that comparison is never reached.
    EXPECT_EQ(loadFile(dir.path(), "abc").rc, UER_NOFILE);
    EXPECT_EQ(loadAndCheck(dir.path(), "abc"), UER_NOFILE);
}

TEST(KeyRecordLoader, NullArguments) {
    unsigned char record[drelo::kKeyRecordSize] = {};
    int len = drelo::kKeyRecordSize;
    // One argument at a time is null while the others are usable, so each check is tested by
    // itself.
    EXPECT_EQ(drelo::loadKeyRecord(".", nullptr, record, &len), UER_BADPARM);
    EXPECT_EQ(drelo::loadKeyRecord(".", "ABC", nullptr, &len), UER_BADPARM);
    EXPECT_EQ(drelo::loadKeyRecord(".", "ABC", record, nullptr), UER_BADPARM);
#ifndef _WIN32
    // Unix builds have no registry: a key directory is required.
    EXPECT_EQ(drelo::loadKeyRecord(nullptr, "ABC", record, &len), UER_BADPARM);
    // The literal nullptr selects the pointer version of loadAndCheck, which hands the null on to
    // loadKeyRecord.
    EXPECT_EQ(loadAndCheck(nullptr, "ABC"), UER_BADPARM);
#endif
    // None of the refused calls may have changed the length.
    EXPECT_EQ(len, drelo::kKeyRecordSize);
}

TEST(KeyRecordCheck, LengthAndArguments) {
    const Bytes record = validRecord();
    struct Case {
        int len;
        int expected;
    };
    // Only 38 passes. The record behind the pointer has 38 bytes in each case, so for 39 and
    // INT_MAX the length must be refused before anything past the end is read.
    const Case cases[] = {{38, UER_OK},     {37, UER_BADKEY}, {14, UER_BADKEY},     {0, UER_BADKEY},
                          {-1, UER_BADKEY}, {39, UER_BADKEY}, {INT_MAX, UER_BADKEY}};
    for (const Case &c : cases) {
        EXPECT_EQ(drelo::checkKeyRecord(record.data(), c.len, "ABC"), c.expected)
            << "len " << c.len;
    }
    // A null pointer is an error of the call and gives UER_BADPARM; an identifier that does not
    // fit, even an empty one, is a verdict on the record and gives UER_BADKEY.
    EXPECT_EQ(drelo::checkKeyRecord(record.data(), 38, nullptr), UER_BADPARM);
    EXPECT_EQ(drelo::checkKeyRecord(nullptr, 38, "ABC"), UER_BADPARM);
    EXPECT_EQ(drelo::checkKeyRecord(record.data(), 38, "ABCD"), UER_BADKEY);
    EXPECT_EQ(drelo::checkKeyRecord(record.data(), 38, ""), UER_BADKEY);
}

TEST(KeyRecordFields, BigEndianReaders) {
    struct Case {
        std::array<unsigned char, 2> version;
        std::uint16_t expectedVersion;
        std::array<unsigned char, 4> time;
        std::int32_t expectedTime;
    };
    // The readers return what is stored without judging it, so invalid versions appear here too.
    // Bytes 02 00 must give 512; read in the wrong order they would give 2. The version is
    // unsigned, so 80 01 stays 0x8001, while the time is signed and ff ff ff ff becomes -1.
    const Case cases[] = {
        {{0x00, 0x02}, 2, {0x5f, 0x5e, 0x10, 0x00}, 1600000000},
        {{0x02, 0x00}, 512, {0x00, 0x00, 0x00, 0x00}, 0},
        {{0x00, 0x03}, 3, {0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {{0xff, 0xff}, 65535, {0x7f, 0xff, 0xff, 0xff}, INT32_MAX},
        {{0x80, 0x01}, 0x8001, {0xff, 0xff, 0xff, 0xff}, -1},
        {{0x12, 0x34}, 0x1234, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
    };
    for (const Case &c : cases) {
        // A new record for each case, so no bytes of the previous one remain.
        Bytes record = validRecord();
        std::copy(c.version.begin(), c.version.end(),
                  record.begin() + drelo::key_record::kVersionOffset);
        std::copy(c.time.begin(), c.time.end(),
                  record.begin() + drelo::key_record::kCreationTimeOffset);
        EXPECT_EQ(drelo::key_record::recordVersion(record.data()), c.expectedVersion);
        EXPECT_EQ(drelo::key_record::recordCreationTime(record.data()), c.expectedTime);
    }
}

// The sample key files are what the other tests, the demo and the tool use;
// they must match the fields the test helpers know them by and be valid.
TEST(SampleKeys, MatchTheirFieldsAndAreValid) {
    const std::string keys = drelo::test::sampleKeyDir();
    // Compares whole files, so a change to a sample file or to its fields in the helpers has to be
    // made in both places.
    EXPECT_EQ(drelo::test::readBytes(fs::path(keys) / "ABC.des"),
              makeKeyRecord(drelo::test::sampleKeyAbc()));
    EXPECT_EQ(drelo::test::readBytes(fs::path(keys) / "XYZ.des"),
              makeKeyRecord(drelo::test::sampleKeyXyz()));
    EXPECT_EQ(loadAndCheck(keys, "ABC"), UER_OK);
    EXPECT_EQ(loadAndCheck(keys, "XYZ"), UER_OK);
    // With equal keys the encrypt, decrypt, encrypt sequence cancels to a single DES encryption.
    EXPECT_NE(drelo::test::sampleKeyAbc().userKey1, drelo::test::sampleKeyAbc().userKey2)
        << "two-key triple DES needs two different keys";

    // One partner's record under another partner's name is refused.
    TempDir dir;
    // The content is a complete, valid record for ABC, so only the comparison of its marketId with
    // the identifier can refuse it.
    dir.writeKeyFile("XYZ", makeKeyRecord(drelo::test::sampleKeyAbc()));
    EXPECT_EQ(loadAndCheck(dir.path(), "XYZ"), UER_BADKEY);
}

}  // namespace
