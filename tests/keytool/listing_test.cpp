// What list prints, with a fixed clock: the rows of a ring and of a plain
// key directory, their columns and their JSON, and the key age limit they
// warn by.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "json_text.hpp"
#include "key_age.hpp"
#include "key_files.hpp"
#include "key_listing.hpp"
#include "key_ring.hpp"

namespace {

using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::TempDir;

// Pins the text and JSON of key listings by passing in the clock, so ages and dates come out the
// same on any day. The first two tests check the pieces a listing is made of: age limits, ages as
// text and JSON strings. The last two write key records with creation times counted back from
// kListedAt, list them as a ring or as a plain directory, and compare the result.
constexpr std::int64_t kListedAt = 1700000000;  // 2023-11-14 22:13:20 UTC
// 64 bits wide, because 36525 * kOneDay is 3155760000 and would overflow a 32-bit int.
constexpr std::int64_t kOneDay = 86400;

TEST(KeyAge, LimitsAndAgesAsText) {
    struct Limit {
        const char *text;
        std::int64_t seconds;  // -1: refused
    };
    // A bare number means days. Zero is refused, while "off" gives 0, the value for no limit.
    // 36525 days is the largest limit accepted, and a number too long for 64 bits is refused, not
    // wrapped round.
    const Limit limits[] = {
        {"30", 30 * kOneDay},
        {"30d", 30 * kOneDay},
        {"12h", 12 * 3600},
        {"90m", 90 * 60},
        {"off", 0},
        {"1m", 60},
        {"0", -1},
        {"0d", -1},
        {"30s", -1},
        {"d", -1},
        {"12hh", -1},
        {"-5", -1},
        {"36525d", 36525 * kOneDay},
        {"36526", -1},
        {"99999999999999999999", -1},
        {"", -1},
        {"Off", -1},
    };
    for (const Limit &l : limits) {
        const std::optional<std::int64_t> parsed = drelokey::parseAgeLimit(l.text);
        EXPECT_EQ(parsed.value_or(-1), l.seconds) << l.text;
    }
    // A limit is printed in the largest unit that divides it: 36 hours are not whole days, and 90
    // minutes are not whole hours.
    EXPECT_EQ(drelokey::ageLimitText(30 * kOneDay), "30d");
    EXPECT_EQ(drelokey::ageLimitText(36 * 3600), "36h");
    EXPECT_EQ(drelokey::ageLimitText(90 * 60), "90m");

    struct Age {
        std::int64_t seconds;
        const char *text;
    };
    // Ages are rounded down and show at most two units: 7300 s past 45 days are 2 h and 100 s, and
    // the 100 s are dropped.
    const Age ages[] = {{0, "0s"},
                        {59, "59s"},
                        {60, "1m"},
                        {3599, "59m"},
                        {3600, "1h 0m"},
                        {kOneDay - 1, "23h 59m"},
                        {kOneDay, "1d 0h"},
                        {45 * kOneDay + 7300, "45d 2h"},
                        {-1, "in the future"}};
    for (const Age &a : ages) EXPECT_EQ(drelokey::ageText(a.seconds), a.text) << a.seconds;

    // Over the limit means older than it, not as old.
    EXPECT_FALSE(drelokey::overAgeLimit(kListedAt - 30 * kOneDay, kListedAt, 30 * kOneDay));
    EXPECT_TRUE(drelokey::overAgeLimit(kListedAt - 30 * kOneDay - 1, kListedAt, 30 * kOneDay));
    EXPECT_FALSE(drelokey::overAgeLimit(0, kListedAt, drelokey::kNoAgeLimit));
}

TEST(JsonText, EscapesWhatJsonNeedsAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    // The NUL row gives its length, 7, because a string built from the literal alone would end at
    // the NUL. UTF-8 is judged over the whole text: in c3 bc c3 the first two bytes form a valid
    // character, but the cut-off third causes all three to be escaped one by one.
    const Case cases[] = {
        {"keys/ABC.des", "\"keys/ABC.des\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\nline\r", "\"tab\\there\\nline\\r\""},
        {std::string("nul\0x\x1f\x7f", 7), "\"nul\\u0000x\\u001f\\u007f\""},
        {"schl\xc3\xbcssel \xe2\x82\xac \xf0\x9f\x94\x91",
         "\"schl\xc3\xbcssel \xe2\x82\xac \xf0\x9f\x94\x91\""},
        // Not UTF-8: every high byte becomes its own character.
        {"latin\xfc", "\"latin\\u00fc\""},
        {"\xc3\xbc\xc3", "\"\\u00c3\\u00bc\\u00c3\""},
        {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},  // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
    };
    for (const Case &c : cases) EXPECT_EQ(drelokey::jsonString(c.text), c.json) << c.json;
}

// The salt goes into the first IV byte, so records with different salts have different content
// even when their times are equal.
Bytes listedRecord(std::int32_t created, unsigned char salt) {
    KeyFields fields;
    fields.creationTime = created;
    fields.iv[0] = salt;
    return makeKeyRecord(fields);
}

// A ring with current (40 days old), next (a copy of current), previous
// (60 days old), and a second identifier with nothing but a broken next
// key.
TEST(Listing, RingRowsColumnsAndJson) {
    TempDir base;
    const std::string root = base.path() + "/ring";
    for (const char *stage : {"current", "next", "previous"})
        base.makeSubdir(std::string("ring/") + stage);
    const drelokey::KeyRing ring(root);
    const Bytes current = listedRecord(static_cast<std::int32_t>(kListedAt - 40 * kOneDay), 1);
    // The extra 3600 s become the 1h in the expected age "60d 1h".
    const Bytes previous =
        listedRecord(static_cast<std::int32_t>(kListedAt - 60 * kOneDay - 3600), 2);
    drelo::test::writeBytes(root + "/current/ABC.des", current);
    drelo::test::writeBytes(root + "/next/ABC.des", current);
    drelo::test::writeBytes(root + "/previous/ABC.des", previous);
    // Ten zero bytes fail on size, magic, version and identifier at once, and the row must name
    // all four. The .txt file beside it must get no row.
    drelo::test::writeBytes(root + "/next/XY.des", Bytes(10, 0));
    drelo::test::writeBytes(root + "/next/notakey.txt", Bytes(10, 0));
    const std::string fc = drelokey::fingerprint(current);
    const std::string fp = drelokey::fingerprint(previous);

    const drelokey::Listing listing = drelokey::listRing(ring, {}, kListedAt, 30 * kOneDay);
    EXPECT_TRUE(listing.hasErrors());
    // A fingerprint has 8 digits, so five spaces fill the 11-wide column and the gap of two. Only
    // current is warned about its age: next has the copy note instead, and previous has no note at
    // 60 days. XY gets a row for its absent current key but none for previous.
    EXPECT_EQ(
        drelokey::listingColumns(listing),
        "ID   STAGE     FINGERPRINT  CREATED                  AGE      NOTE\n"
        "ABC  current   " +
            fc +
            "     2023-10-05 22:13:20 UTC  40d 0h   warning: 40d 0h "
            "old, over the 30d limit for one key (--max-age); rotate it\n"
            "ABC  next      " +
            fc +
            "     2023-10-05 22:13:20 UTC  40d 0h   copy of current "
            "(add replaces it, retire removes it)\n"
            "ABC  previous  " +
            fp +
            "     2023-09-15 21:13:20 UTC  60d 1h\n"
            "XY   current   -            -                        -        error: missing (No "
            "such file or directory)\n"
            "XY   next      -            -                        -        error: wrong size: "
            "10 bytes (a key record has 38); bad magic \"\\x00\\x00\\x00\\x00\" "
            "(expected \"ZEM\\x00\"); version 0 (expected 2); marketId \"\" does not match "
            "the identifier \"XY\"\n");
    // Naming ABC leaves XY out, and without a limit the 40-day-old key has no warning. The created
    // value 1696544000 is 1700000000 - 40 * 86400. The path goes into the expected text as it is,
    // so it must hold nothing that JSON escapes.
    EXPECT_EQ(
        drelokey::listingJson(drelokey::listRing(ring, {"ABC"}, kListedAt, drelokey::kNoAgeLimit)),
        "{\"ring\": \"" + root +
            "\", \"maxAgeSeconds\": null, \"keys\": [\n"
            "{\"id\": \"ABC\", \"stage\": \"current\", \"path\": \"" +
            root + "/current/ABC.des\", \"fingerprint\": \"" + fc +
            "\", \"created\": 1696544000"
            ", \"createdUtc\": \"2023-10-05 22:13:20 UTC\", \"ageSeconds\": 3456000, "
            "\"copyOfCurrent\": false, \"warnings\": [], \"error\": null},\n"
            "{\"id\": \"ABC\", \"stage\": \"next\", \"path\": \"" +
            root + "/next/ABC.des\", \"fingerprint\": \"" + fc +
            "\", \"created\": 1696544000"
            ", \"createdUtc\": \"2023-10-05 22:13:20 UTC\", \"ageSeconds\": 3456000, "
            "\"copyOfCurrent\": true, \"warnings\": [], \"error\": null},\n"
            "{\"id\": \"ABC\", \"stage\": \"previous\", \"path\": \"" +
            root + "/previous/ABC.des\", \"fingerprint\": \"" + fp +
            "\", \"created\": 1694812400"
            ", \"createdUtc\": \"2023-09-15 21:13:20 UTC\", \"ageSeconds\": 5187600, "
            "\"copyOfCurrent\": false, \"warnings\": [], \"error\": null}\n"
            "]}\n");
}

TEST(Listing, PlainDirectoryRowsWarnForEveryKey) {
    TempDir dir;
    const Bytes old = listedRecord(static_cast<std::int32_t>(kListedAt - 31 * kOneDay), 1);
    drelo::test::writeBytes(dir.file("ABC.des"), old);
    KeyFields xyz;
    // The identifier in the record has to match the file name, or the row would carry an error as
    // XY does above.
    xyz.marketId = "XYZ";
    xyz.creationTime = static_cast<std::int32_t>(kListedAt - 3600);
    drelo::test::writeBytes(dir.file("XYZ.des"), makeKeyRecord(xyz));
    const drelokey::Listing listing =
        drelokey::listDirectory(dir.path(), {}, kListedAt, 30 * kOneDay);
    // A key over the age limit is a warning and does not count as an error.
    EXPECT_FALSE(listing.hasErrors());
    ASSERT_EQ(listing.keys.size(), 2u);
    EXPECT_EQ(listing.keys[0].warnings,
              std::vector<std::string>{
                  "31d 0h old, over the 30d limit for one key (--max-age); rotate it"});
    EXPECT_TRUE(listing.keys[1].warnings.empty());
    EXPECT_FALSE(listing.keys[1].stage.has_value());
    const std::string json = drelokey::listingJson(listing);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix;
    // 2592000 is 30 * 86400.
    EXPECT_EQ(json.rfind("{\"directory\": \"" + dir.path() + "\", \"maxAgeSeconds\": 2592000", 0),
              0u)
        << json;
    EXPECT_NE(json.find("\"stage\": null"), std::string::npos) << json;

    // A directory that does not exist is listed with no keys, and a limit of 0 is printed as null.
    const drelokey::Listing empty = drelokey::listDirectory(dir.file("none"), {}, kListedAt, 0);
    EXPECT_EQ(drelokey::listingJson(empty), "{\"directory\": \"" + dir.file("none") +
                                                "\", \"maxAgeSeconds\": null, \"keys\": []}\n");
}

}  // namespace
