// Every finding of check about the record, from records damaged one field
// at a time, and their severity: errors for what the library refuses and
// for unsafe keys, warnings for parity and a creation time in the future.
// (Who may read or change the file: key_access_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "des_keys.hpp"
#include "key_findings.hpp"
#include "key_files.hpp"

namespace {

using drelo::test::Bytes;
using drelo::test::KeyBytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelokey::LoadedFile;
using drelokey::LoadOutcome;

// 1700000000 is 2023-11-14 22:13:20 UTC, so kNow + 1 must be shown as 22:13:21 in the future case
// below.
constexpr std::int64_t kNow = 1700000000;

// Builds the result of a successful load without touching the disk; mode 0600 keeps readability by
// group or others out of the verdicts.
LoadedFile loaded(const Bytes &content) {
    LoadedFile f;
    f.outcome = LoadOutcome::loaded;
    f.size = static_cast<long long>(content.size());
    f.mode = 0600;
    // The head is capped at 39 bytes, one more than a record has, while size keeps the full
    // length. The min also keeps the end iterator inside shorter or empty content.
    f.head.assign(content.begin(),
                  content.begin() + std::min<std::ptrdiff_t>(std::ssize(content), 39));
    return f;
}

// Passes the fixed kNow instead of the clock, so the creation time cases give the same result on
// every run.
std::string verdict(const LoadedFile &f, const std::string &id = "ABC") {
    return drelokey::summarise(drelokey::inspectKeyFile(f, id, kNow));
}

// std::copy checks no bounds: KeyBytes must have room for every byte of a DesKey.
KeyBytes toKeyBytes(const drelokey::DesKey &k) {
    KeyBytes b;
    std::copy(k.begin(), k.end(), b.begin());
    return b;
}

// The whole summary is compared, so an extra finding fails a case just as a lacking one does.
// Errors come before warnings, and "OK; " leads when there are warnings alone.
TEST(Inspection, OneFindingPerDamagedField) {
    struct Case {
        const char *what;
        KeyFields fields;
        const char *expected;
    };
    // Each call starts from fresh fields, so the damage of one case never reaches the next.
    auto with = [](auto change) {
        KeyFields f;  // the sample key ABC: sound, odd parity
        change(f);
        return f;
    };
    // Version 0x0200 is 512, the expected 2 with its two bytes swapped. Flipping one bit of K2
    // turns its odd count of ones in that byte even, which gives the parity warning.
    const Case cases[] = {
        {"sound", KeyFields{}, "OK"},
        {"magic", with([](KeyFields &f) { f.magic = "zem"; }),
         "error: bad magic \"zem\\x00\" (expected \"ZEM\\x00\")"},
        {"version", with([](KeyFields &f) { f.version = 0x0200; }),
         "error: version 512 (expected 2)"},
        {"marketId", with([](KeyFields &f) { f.marketId = "XYZ"; }),
         "error: marketId \"XYZ\" does not match the identifier \"ABC\""},
        {"marketId without NUL", with([](KeyFields &f) { f.marketId = "ABCD"; }),
         "error: marketId \"ABCD\" does not match the identifier \"ABC\""},
        {"marketId in other case", with([](KeyFields &f) { f.marketId = "aBc"; }), "OK"},
        {"weak K1", with([](KeyFields &f) { f.userKey1 = toKeyBytes(drelokey::kWeakKeys[3]); }),
         "error: K1 is a weak DES key"},
        {"semi-weak K2",
         with([](KeyFields &f) { f.userKey2 = toKeyBytes(drelokey::kSemiWeakKeys[7]); }),
         "error: K2 is a semi-weak DES key"},
        {"K1 = K2", with([](KeyFields &f) { f.userKey2 = f.userKey1; }),
         "error: K1 equals K2 (triple DES then works as single DES)"},
        {"parity", with([](KeyFields &f) { f.userKey2[5] ^= 0x01; }),
         "OK; warning: K2 does not have odd parity (the cipher ignores parity bits)"},
        {"future", with([](KeyFields &f) { f.creationTime = kNow + 1; }),
         "OK; warning: creation time in the future (2023-11-14 22:13:21 UTC)"},
        {"now is not the future", with([](KeyFields &f) { f.creationTime = kNow; }), "OK"},
        {"everything at once", with([](KeyFields &f) {
             f.magic = "ZEN";
             f.version = 1;
             f.userKey1 = toKeyBytes(drelokey::kWeakKeys[0]);
             // Zero has no one bits, hence even parity; the weak key must still be recognised, as
             // DES ignores the low bit of each byte.
             f.userKey1[0] = 0x00;  // weak all the same, and bad parity
             // Copied after the damage, so that K2 repeats K1's weakness and bad parity and also
             // equals it.
             f.userKey2 = f.userKey1;
         }),
         "error: bad magic \"ZEN\\x00\" (expected \"ZEM\\x00\"); error: version 1 (expected 2); "
         "error: K1 is a weak DES key; error: K2 is a weak DES key; "
         "error: K1 equals K2 (triple DES then works as single DES); "
         "warning: K1 does not have odd parity (the cipher ignores parity bits); "
         "warning: K2 does not have odd parity (the cipher ignores parity bits)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(verdict(loaded(makeKeyRecord(c.fields))), c.expected) << c.what;
    }
}

// A wrong size does not end the inspection: what the remaining bytes hold is still judged.
TEST(Inspection, SizeAndWhatAShortFileStillShows) {
    Bytes longer = makeKeyRecord(KeyFields{});
    longer.push_back('\n');
    EXPECT_EQ(verdict(loaded(longer)), "error: wrong size: 39 bytes (a key record has 38)");

    // Cut inside K1: the fields before it are still judged, the keys not.
    KeyFields f;
    // A wrong version makes it visible that the fields ahead of the cut are examined; a sound one
    // would add nothing to the summary.
    f.version = 3;
    Bytes shorter = makeKeyRecord(f);
    shorter.resize(20);
    EXPECT_EQ(verdict(loaded(shorter)),
              "error: wrong size: 20 bytes (a key record has 38); error: version 3 (expected 2)");

    // With no bytes at all, the size is the only finding: magic, version and marketId are not
    // reported as bad.
    EXPECT_EQ(verdict(loaded(Bytes{})), "error: wrong size: 0 bytes (a key record has 38)");
}

TEST(Inspection, FilesThatCannotBeLoaded) {
    struct Case {
        LoadOutcome outcome;
        const char *reason;
        const char *expected;
    };
    const Case cases[] = {
        {LoadOutcome::missing, "No such file or directory",
         "error: missing (No such file or directory)"},
        {LoadOutcome::notRegular, "a directory", "error: not a regular file (a directory)"},
        {LoadOutcome::unreadable, "Permission denied", "error: unreadable (Permission denied)"},
    };
    for (const Case &c : cases) {
        // Size, mode and head keep their defaults, and the expected text shows that none of them
        // adds a finding when the outcome is not loaded.
        LoadedFile f;
        f.outcome = c.outcome;
        f.reason = c.reason;
        const drelokey::Inspection inspection = drelokey::inspectKeyFile(f, "ABC", kNow);
        EXPECT_TRUE(inspection.hasErrors());
        EXPECT_EQ(drelokey::summarise(inspection), c.expected);
    }
}

TEST(Inspection, UnprintableBytesAreEscaped) {
    // The length 7 is needed because the text holds a NUL, at which a plain C string would end
    // after "A". The quote (22) and backslash (5c) are printable but escaped too, so quoted output
    // stays unambiguous.
    EXPECT_EQ(drelokey::printable(std::string("A\0\x7f\"\\z\xff", 7)),
              "A\\x00\\x7f\\x22\\x5cz\\xff");
}

}  // namespace
