// The key check compares a record's marketId with the key identifier by
// ASCII letters only, whatever the process locale.  Under a Turkish locale
// the C library's case-insensitive comparison pairs "I" with the dotless
// "ı" and "i" with the dotted "İ", so a comparison that followed the locale
// would refuse a key file ABI.des whose marketId is "abi" (and the reverse)
// although both are valid under "C".
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "key_files.hpp"

namespace {

// Switches the whole process to a locale for the life of the object and
// back to "C" afterwards.
class ProcessLocale {
public:
    explicit ProcessLocale(const char *name) : active_(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;
    bool active() const { return active_; }

private:
    bool active_;
};

struct Pairing {
    const char *fileId;    // names the key file and the PID's first characters
    const char *marketId;  // stored in the record
};

// Identifiers whose only difference is the case of the letter I.
const Pairing kPairings[] = {{"ABI", "abi"}, {"abi", "ABI"}, {"IXI", "ixi"}, {"xiX", "XIX"}};

const char *const kTurkishLocales[] = {"tr_TR.ISO-8859-9", "tr_TR.UTF-8"};

void expectKeyUsable(const Pairing &p) {
    drelo::test::TempDir dir;
    drelo::test::KeyFields fields;
    fields.marketId = p.marketId;
    dir.writeKeyFile(p.fileId, drelo::test::makeKeyRecord(fields));

    zemKeyInfo info{};
    EXPECT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), p.fileId), UER_OK) << p.fileId;

    std::string query = std::string("PID=") + p.fileId + "1234&N=12";
    const std::string original = query;
    std::vector<char> token(256);
    int tokenLen = static_cast<int>(token.size());
    ASSERT_EQ(zemEncodeUrl(query.data(), static_cast<int>(query.size()), token.data(), &tokenLen, 1,
                           dir.path().c_str()),
              UER_OK)
        << p.fileId;

    std::vector<char> url(256);
    int urlLen = static_cast<int>(url.size());
    int mode = -1;
    ASSERT_EQ(zemDecodeUrl(token.data(), tokenLen, url.data(), &urlLen, &mode, dir.path().c_str()),
              UER_OK)
        << p.fileId;
    EXPECT_EQ(std::string(url.data(), static_cast<std::size_t>(urlLen)), original);
    EXPECT_EQ(mode, 1);
}

TEST(KeyCheckLocale, AsciiCaseRuleUnderC) {
    ProcessLocale c("C");
    for (const Pairing &p : kPairings) expectKeyUsable(p);
}

TEST(KeyCheckLocale, AsciiCaseRuleUnderTurkishLocales) {
    int tried = 0;
    for (const char *name : kTurkishLocales) {
        ProcessLocale locale(name);
        if (!locale.active()) continue;
        ++tried;
        SCOPED_TRACE(name);
        for (const Pairing &p : kPairings) expectKeyUsable(p);
    }
    if (tried == 0) {
        GTEST_SKIP() << "no Turkish locale installed (make one with "
                        "'localedef -i tr_TR -f ISO-8859-9 tr_TR.ISO-8859-9')";
    }
}

// Letters outside ASCII never match across case, in any locale: the rule
// is about A-Z and a-z only.
TEST(KeyCheckLocale, OnlyAsciiLettersFoldCase) {
    for (const char *name : kTurkishLocales) {
        ProcessLocale locale(name);
        if (!locale.active()) continue;
        drelo::test::TempDir dir;
        drelo::test::KeyFields fields;
        fields.marketId =
            "\xDD"
            "AB";  // Latin-9/Turkish capital dotted I
        dir.writeKeyFile(
            "\xFD"
            "AB",
            drelo::test::makeKeyRecord(fields));
        zemKeyInfo info{};
        EXPECT_EQ(zemGetKeyInfo(&info, dir.path().c_str(),
                                "\xFD"
                                "AB"),
                  UER_BADKEY)
            << name;
    }
}

}  // namespace
