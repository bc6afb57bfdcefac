// zemGetKeyInfo: which fields reach the caller's record, when, and cut to
// what.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "dreloCrypt.h"
#include "key_files.hpp"

namespace {

using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::TempDir;

// Runs zemGetKeyInfo against key files in temporary directories and checks the return code
// together with what reached the caller's record. Each record starts as sentinelInfo, so
// expectFilled can tell written text from the bytes behind it, and expectUntouched can show that
// nothing was written. The tests keep one pattern: UER_OK and UER_BADKEY both fill the record,
// while UER_NOKEY, UER_NOFILE and UER_BADPARM leave it alone. recordWith and sampleWith derive
// file content and expected result from one default record, so a table row shows just what differs
// from it.
constexpr unsigned char kInfoSentinel = 0xA5;

// A record filled with a sentinel, so that every byte the call writes, or
// must leave alone, shows.
zemKeyInfo sentinelInfo() {
    zemKeyInfo info;
    std::memset(&info, kInfoSentinel, sizeof info);
    return info;
}

void expectUntouched(const zemKeyInfo &info) {
    // An unsigned char view may look into an object of any type, and it covers padding as well as
    // the named fields.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&info);
    for (std::size_t i = 0; i < sizeof info; ++i) {
        ASSERT_EQ(bytes[i], kInfoSentinel) << "byte " << i << " of the record was written";
    }
}

// The text field holds expected and its NUL; the bytes behind the NUL keep
// the sentinel.
template <std::size_t N>
void expectText(const char (&field)[N], const std::string &expected, const char *name) {
    SCOPED_TRACE(name);
    // The text needs room for its NUL too: 15 characters fit a field of 16, 16 do not. This
    // catches a wrong table row before the field is judged.
    ASSERT_LT(expected.size(), N);
    // The search is bounded by N, so a field left without a NUL fails on the next line instead of
    // being read past its end.
    const char *nul = std::find(field, field + N, '\0');
    ASSERT_NE(nul, field + N) << "no NUL inside the field";
    EXPECT_EQ(std::string(field, nul), expected);
    // For "ABC" the text is bytes 0 to 2 and the NUL byte 3, so the check starts at byte 4. Code
    // that pads the rest of the field with zeros fails here.
    for (std::size_t i = expected.size() + 1; i < N; ++i) {
        // Where char is signed, 0xA5 reads as -91 and would not equal the sentinel's 165 without
        // the cast.
        EXPECT_EQ(static_cast<unsigned char>(field[i]), kInfoSentinel)
            << "byte " << i << " behind the NUL";
    }
}

struct Expected {
    std::string keyId;
    int keySize;
    std::string id;
    unsigned version;
    std::string marketId;
    std::int64_t creationTime;
};

// Compares field by field because the text fields keep sentinel bytes behind their NUL. An ASSERT
// inside expectText leaves only that helper, so the remaining fields are still reported.
void expectFilled(const zemKeyInfo &info, const Expected &e) {
    expectText(info.keyId, e.keyId, "keyId");
    EXPECT_EQ(info.keySize, e.keySize);
    expectText(info.id, e.id, "id");
    EXPECT_EQ(info.version, e.version);
    expectText(info.marketId, e.marketId, "marketId");
    EXPECT_EQ(static_cast<std::int64_t>(info.creationTime), e.creationTime);
}

Bytes recordWith(const std::function<void(KeyFields &)> &change) {
    KeyFields f;
    change(f);
    return makeKeyRecord(f);
}

// Must agree with the record that makeKeyRecord builds from a default KeyFields, since the rows
// change both sides separately. keyId echoes the identifier asked for, whereas marketId comes from
// the file.
const Expected kSample{"ABC", 38, "ZEM", 2, "ABC", 1600000000};

Expected sampleWith(const std::function<void(Expected &)> &change) {
    Expected e = kSample;
    change(e);
    return e;
}

TEST(KeyInfo, FieldsOfLoadedRecords) {
    const Bytes valid = makeKeyRecord(KeyFields{});
    Bytes plusOne = valid;
    plusOne.push_back(0);

    struct Case {
        const char *what;
        Bytes content;
        const char *fileId;   // stored as <fileId>.des
        const char *queryId;  // asked for with this identifier
        // Also selects the check in the loop: filled for UER_OK and UER_BADKEY, untouched for
        // anything else.
        int rc;
        Expected expected;  // when the record was loaded
    };
    // Numbers are stored high byte first, so version 0x0200 lies in the file as 02 00 and is
    // expected back as 512. The short files show that keySize is the number of bytes loaded, 20 or
    // 0, and not the nominal 38.
    const Case cases[] = {
        {"valid record", valid, "ABC", "ABC", UER_OK, kSample},
        {"abc.des holding marketId ABC, asked for abc", valid, "abc", "abc", UER_OK,
         sampleWith([](Expected &e) { e.keyId = "abc"; })},
        {"version bytes 00 03: refused, but every field filled",
         recordWith([](KeyFields &f) { f.version = 3; }), "ABC", "ABC", UER_BADKEY,
         sampleWith([](Expected &e) { e.version = 3; })},
        {"version bytes 02 00", recordWith([](KeyFields &f) { f.version = 0x0200; }), "ABC", "ABC",
         UER_BADKEY, sampleWith([](Expected &e) { e.version = 512; })},
        {"lower-case magic", recordWith([](KeyFields &f) { f.magic = "zem"; }), "ABC", "ABC",
         UER_BADKEY, sampleWith([](Expected &e) { e.id = "zem"; })},
        {"magic field without NUL, cut to 3 characters",
         recordWith([](KeyFields &f) { f.magic = "ZEMX"; }), "ABC", "ABC", UER_BADKEY, kSample},
        {"another partner's marketId", recordWith([](KeyFields &f) { f.marketId = "XYZ"; }), "ABC",
         "ABC", UER_BADKEY, sampleWith([](Expected &e) { e.marketId = "XYZ"; })},
        {"marketId field without NUL, read within the field",
         recordWith([](KeyFields &f) { f.marketId = "ABCD"; }), "ABCD", "ABCD", UER_OK,
         sampleWith([](Expected &e) {
             // ABCD takes up the whole four-byte field and leaves no room for a NUL, so the reader
             // has to stop at the field's end or run on into the bytes behind it.
             e.keyId = "ABCD";
             e.marketId = "ABCD";
         })},
        {"marketId without NUL against a shorter identifier",
         recordWith([](KeyFields &f) { f.marketId = "ABCD"; }), "ABC", "ABC", UER_BADKEY,
         sampleWith([](Expected &e) { e.marketId = "ABCD"; })},
        {"marketId text ends at its NUL",
         recordWith([](KeyFields &f) { f.marketId = std::string("AB\0C", 4); }), "AB", "AB", UER_OK,
         sampleWith([](Expected &e) {
             // The explicit length 4 keeps the C behind the NUL, which a plain literal would lose.
             // That C must not reach the caller: expectText wants the byte after AB and its NUL to
             // be sentinel still.
             e.keyId = "AB";
             e.marketId = "AB";
         })},
        {"creation time 80 00 00 00 keeps its sign",
         recordWith([](KeyFields &f) { f.creationTime = INT32_MIN; }), "ABC", "ABC", UER_OK,
         sampleWith([](Expected &e) { e.creationTime = INT32_MIN; })},
        {"creation time FF FF FF FF", recordWith([](KeyFields &f) { f.creationTime = -1; }), "ABC",
         "ABC", UER_OK, sampleWith([](Expected &e) { e.creationTime = -1; })},
        {"creation time 7F FF FF FF", recordWith([](KeyFields &f) { f.creationTime = INT32_MAX; }),
         "ABC", "ABC", UER_OK, sampleWith([](Expected &e) { e.creationTime = INT32_MAX; })},
        {"empty file: refused, size 0, zero fields",
         Bytes{},
         "ABC",
         "ABC",
         UER_BADKEY,
         {"ABC", 0, "", 0, "", 0}},
        {"20-byte file: refused although its fields are valid",
         Bytes(valid.begin(), valid.begin() + 20), "ABC", "ABC", UER_BADKEY,
         sampleWith([](Expected &e) { e.keySize = 20; })},
        {"39-byte file: nothing loaded", plusOne, "ABC", "ABC", UER_NOKEY, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each row keeps ABC.des and abc.des apart even where the file system
        // ignores letter case.
        TempDir dir;
        dir.writeKeyFile(c.fileId, c.content);
        zemKeyInfo info = sentinelInfo();
        EXPECT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), c.queryId), c.rc);
        if (c.rc == UER_OK || c.rc == UER_BADKEY) {
            expectFilled(info, c.expected);
        } else {
            expectUntouched(info);
        }
    }
}

TEST(KeyInfo, CreationTimeIsSignExtended) {
    TempDir dir;
    dir.writeKeyFile("ABC", recordWith([](KeyFields &f) { f.creationTime = INT32_MIN; }));
    zemKeyInfo info = sentinelInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), "ABC"), UER_OK);
    // Widened without its sign, 80 00 00 00 would become 2147483648 and pass as a positive time.
    EXPECT_LT(info.creationTime, 0);
    EXPECT_EQ(info.creationTime, static_cast<time_t>(INT32_MIN));
}

TEST(KeyInfo, LongIdentifierIsCutTo15Characters) {
    struct Case {
        std::string id;
        std::string shown;
    };
    const Case cases[] = {
        {std::string(15, 'K'), std::string(15, 'K')},
        {std::string(16, 'K'), std::string(15, 'K')},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        TempDir dir;
        // The file is stored under the full identifier. UER_BADKEY instead of UER_NOFILE therefore
        // shows that the lookup used the whole name and that only the reported keyId is cut.
        dir.writeKeyFile(c.id, makeKeyRecord(KeyFields{}));
        zemKeyInfo info = sentinelInfo();
        // The record's marketId ABC cannot match so long an identifier.
        EXPECT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), c.id.c_str()), UER_BADKEY);
        // Capturing c by reference is sound because sampleWith runs the lambda before it returns.
        expectFilled(info, sampleWith([&c](Expected &e) { e.keyId = c.shown; }));
    }
}

TEST(KeyInfo, FailuresLeaveTheRecordUntouched) {
    TempDir dir;
    dir.writeKeyFile("ABC", makeKeyRecord(KeyFields{}));
    const std::string sub = dir.makeSubdir("sub");
    // Valid key files exist both here and one level up, so the two identifiers with a slash are
    // refused for their form and not because the target is absent.
    drelo::test::writeBytes(std::filesystem::path(sub) / "ABC.des", makeKeyRecord(KeyFields{}));
    // The 300 letters alone exceed the 255 characters a path may have.
    const std::string longDir = dir.path() + "/" + std::string(300, 'd');

    struct Case {
        const char *what;
        // Only a pointer is kept, so sub and longDir have to outlive the table.
        const char *keyPath;
        std::string keyId;
        int rc;
    };
    const Case cases[] = {
        {"missing key file", dir.path().c_str(), "XYZ", UER_NOFILE},
        {"missing key directory", "/nonexistent-drelo-key-directory", "ABC", UER_NOFILE},
        {"identifier with a slash", dir.path().c_str(), "sub/ABC", UER_NOFILE},
        {"identifier climbing out", sub.c_str(), "../ABC", UER_NOFILE},
        {"path over 255 characters", longDir.c_str(), "ABC", UER_NOFILE},
#ifndef _WIN32
        {"no key directory", nullptr, "ABC", UER_BADPARM},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zemKeyInfo info = sentinelInfo();
        EXPECT_EQ(zemGetKeyInfo(&info, c.keyPath, c.keyId.c_str()), c.rc);
        expectUntouched(info);
    }
}

TEST(KeyInfo, NullArguments) {
    zemKeyInfo info = sentinelInfo();
    // The other arguments are usable in the first two calls, which leaves the null pointer as the
    // only reason for UER_BADPARM.
    EXPECT_EQ(zemGetKeyInfo(nullptr, ".", "ABC"), UER_BADPARM);
    EXPECT_EQ(zemGetKeyInfo(&info, ".", nullptr), UER_BADPARM);
    EXPECT_EQ(zemGetKeyInfo(nullptr, nullptr, nullptr), UER_BADPARM);
    expectUntouched(info);
}

TEST(KeyInfo, SampleKey) {
    const std::string keys = drelo::test::sampleKeyDir();
    zemKeyInfo info = sentinelInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, keys.c_str(), "ABC"), UER_OK);
    expectFilled(info, kSample);

    // Without the refill, a field that the second call failed to write, such as id or version,
    // would pass on the values left by the first.
    info = sentinelInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, keys.c_str(), "XYZ"), UER_OK);
    expectFilled(info, {"XYZ", 38, "ZEM", 2, "XYZ", 1262304000});
}

}  // namespace
