// The registry key store of the Windows DLLs: loadRegistryKey on its own,
// and the public functions reaching it through a null key directory.  Each
// test writes the registry keys it needs under
// HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys and removes them again; the
// identifiers differ from test to test, as CTest runs tests in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "keystore.hpp"

namespace {

namespace fs = std::filesystem;
using drelo::test::Bytes;
using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::TempDir;

constexpr char kKeysPath[] = "SOFTWARE\\OXL\\ZEM\\Keys";
constexpr unsigned char kSentinel = 0xA5;

// A registry key HKLM\SOFTWARE\OXL\ZEM\Keys\<name>, created for the test and
// deleted with its values (and subkeys) when the object goes away.
class RegistryEntry {
public:
    explicit RegistryEntry(std::string name) : name_(std::move(name)) {
        HKEY key = nullptr;
        const std::string path = std::string(kKeysPath) + "\\" + name_;
        const LONG rc =
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot create registry key " + path);
        RegCloseKey(key);
    }
    RegistryEntry(std::string name, const Bytes &value, DWORD type = REG_BINARY,
                  const char *valueName = "des")
        : RegistryEntry(std::move(name)) {
        setValue(value, type, valueName);
    }
    ~RegistryEntry() {
        const std::string path = std::string(kKeysPath) + "\\" + name_;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    }
    RegistryEntry(const RegistryEntry &) = delete;
    RegistryEntry &operator=(const RegistryEntry &) = delete;

    void setValue(const Bytes &value, DWORD type = REG_BINARY, const char *valueName = "des",
                  const std::string &subkey = "") const {
        std::string path = std::string(kKeysPath) + "\\" + name_;
        if (!subkey.empty()) path += "\\" + subkey;
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot open registry key " + path);
        rc =
            RegSetValueExA(key, valueName, 0, type, value.data(), static_cast<DWORD>(value.size()));
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot set a value under " + path);
    }

private:
    std::string name_;
};

KeyFields fieldsFor(const std::string &marketId) {
    KeyFields f;
    f.marketId = marketId;
    return f;
}

// What loadRegistryKey did to a 38-byte record buffer filled with a
// sentinel first.
struct Load {
    int rc;
    int len;
    Bytes buffer;
};

Load loadFromRegistry(const char *keyId) {
    Load r{0, static_cast<int>(drelo::kKeyRecordSize), Bytes(drelo::kKeyRecordSize, kSentinel)};
    r.rc = drelo::loadRegistryKey(keyId, r.buffer.data(), &r.len);
    return r;
}

zemKeyInfo untouchedInfo() {
    zemKeyInfo info;
    std::memset(&info, 0x5A, sizeof info);
    return info;
}

bool sameBytes(const zemKeyInfo &a, const zemKeyInfo &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(RegistryKeyStore, LoadsAValidRecordWithItsByteCount) {
    const Bytes record = makeKeyRecord(fieldsFor("RGA"));
    RegistryEntry entry("RGA", record);

    const Load r = loadFromRegistry("RGA");
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.len, 38);
    EXPECT_EQ(r.buffer, record);
    EXPECT_EQ(drelo::checkKeyRecord(r.buffer.data(), r.len, "RGA"), UER_OK);

    zemKeyInfo info = untouchedInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, nullptr, "RGA"), UER_OK);
    EXPECT_STREQ(info.keyId, "RGA");
    EXPECT_EQ(info.keySize, 38);
    EXPECT_STREQ(info.id, "ZEM");
    EXPECT_EQ(info.version, 2);
    EXPECT_STREQ(info.marketId, "RGA");
    EXPECT_EQ(info.creationTime, static_cast<time_t>(KeyFields{}.creationTime));
}

// Registry key names ignore letter case, and so does the validity rule's
// comparison of the identifier with the record's marketId.
TEST(RegistryKeyStore, IdentifierInAnotherLetterCase) {
    RegistryEntry entry("RGB", makeKeyRecord(fieldsFor("RGB")));

    const Load r = loadFromRegistry("rgb");
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.len, 38);

    zemKeyInfo info = untouchedInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, nullptr, "rgb"), UER_OK);
    EXPECT_STREQ(info.keyId, "rgb");
    EXPECT_STREQ(info.marketId, "RGB");  // the text stored in the record
}

// Every failure of the lookup is UER_NOKEY, never UER_NOFILE; the capacity
// stays in len, and zemGetKeyInfo leaves the caller's record alone.
TEST(RegistryKeyStore, EveryFailureIsNoKey) {
    RegistryEntry noValue("RGC", makeKeyRecord(fieldsFor("RGC")), REG_BINARY, "other");
    Bytes tooLong = makeKeyRecord(fieldsFor("RGD"));
    tooLong.push_back(0);
    RegistryEntry oversized("RGD", tooLong);
    // A valid record one level further down: only a path separator in the
    // identifier could reach it.
    RegistryEntry parent("RGE");
    parent.setValue(makeKeyRecord(fieldsFor("RGE")), REG_BINARY, "des", "sub");

    const char *const ids[] = {
        "RGZ",       // no such registry key
        "RGC",       // the key has no value "des"
        "RGD",       // 39 bytes do not fit into the record
        "RGE\\sub",  // a separator in the identifier names another key
        "RGE/sub",
        "",  // would name the base key itself
    };
    for (const char *id : ids) {
        SCOPED_TRACE(std::string("identifier '") + id + "'");
        const Load r = loadFromRegistry(id);
        EXPECT_EQ(r.rc, UER_NOKEY);
        EXPECT_EQ(r.len, 38);

        zemKeyInfo info = untouchedInfo();
        const zemKeyInfo before = info;
        EXPECT_EQ(zemGetKeyInfo(&info, nullptr, id), UER_NOKEY);
        EXPECT_TRUE(sameBytes(info, before));
    }
}

TEST(RegistryKeyStore, UnusableArgumentsAreNoKey) {
    RegistryEntry entry("RGG", makeKeyRecord(fieldsFor("RGG")));
    Bytes buffer(38, kSentinel);

    int len = 38;
    EXPECT_EQ(drelo::loadRegistryKey(nullptr, buffer.data(), &len), UER_NOKEY);
    // A null buffer would make the query a size probe that "succeeds".
    EXPECT_EQ(drelo::loadRegistryKey("RGG", nullptr, &len), UER_NOKEY);
    EXPECT_EQ(len, 38);
    len = -1;
    EXPECT_EQ(drelo::loadRegistryKey("RGG", buffer.data(), &len), UER_NOKEY);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(buffer, Bytes(38, kSentinel));
    EXPECT_EQ(drelo::loadRegistryKey("RGG", buffer.data(), nullptr), UER_NOKEY);

    // The capacity is what the caller passes: 37 bytes do not hold the record.
    len = 37;
    EXPECT_EQ(drelo::loadRegistryKey("RGG", buffer.data(), &len), UER_NOKEY);
    EXPECT_EQ(len, 37);
}

// The value's type is not examined, and a value shorter than a record
// loads with its own byte count; the validity rule then refuses it, so
// bytes that were never read cannot become key material.
TEST(RegistryKeyStore, ValueTypeIgnoredAndShortValueRefusedByTheRule) {
    const Bytes record = makeKeyRecord(fieldsFor("RGH"));
    RegistryEntry untyped("RGH", record, REG_NONE);
    const Load r = loadFromRegistry("RGH");
    ASSERT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.len, 38);
    EXPECT_EQ(r.buffer, record);

    Bytes shortOwn = makeKeyRecord(fieldsFor("RGI"));
    shortOwn.resize(14);  // up to creationTime
    RegistryEntry truncated("RGI", shortOwn);
    const Load s = loadFromRegistry("RGI");
    ASSERT_EQ(s.rc, UER_OK);
    EXPECT_EQ(s.len, 14);
    EXPECT_TRUE(std::equal(shortOwn.begin(), shortOwn.end(), s.buffer.begin()));
    EXPECT_EQ(s.buffer[14], kSentinel) << "nothing is written past the value";

    zemKeyInfo info = untouchedInfo();
    EXPECT_EQ(zemGetKeyInfo(&info, nullptr, "RGI"), UER_BADKEY);
    EXPECT_EQ(info.keySize, 14);
    EXPECT_STREQ(info.marketId, "RGI");

    // An empty value loads as zero bytes and is refused the same way.
    RegistryEntry empty("RGJ", Bytes{});
    const Load e = loadFromRegistry("RGJ");
    EXPECT_EQ(e.rc, UER_OK);
    EXPECT_EQ(e.len, 0);
    EXPECT_EQ(zemGetKeyInfo(&info, nullptr, "RGJ"), UER_BADKEY);
}

// "SOFTWARE\OXL\ZEM\Keys\" is 22 characters, so 233 characters of
// identifier fill the 256-character key path with its terminator; one more
// is refused before the registry is asked, even though the key exists.
TEST(RegistryKeyStore, OverlongIdentifierIsRefusedNotTruncated) {
    const std::string fits(233, 'K');
    const std::string tooLong(234, 'K');
    const Bytes record = makeKeyRecord(fieldsFor("KKK"));
    RegistryEntry a(fits, record);
    RegistryEntry b(tooLong, record);

    EXPECT_EQ(loadFromRegistry(fits.c_str()).rc, UER_OK);
    EXPECT_EQ(loadFromRegistry(tooLong.c_str()).rc, UER_NOKEY);
    EXPECT_EQ(loadFromRegistry(std::string(5000, 'K').c_str()).rc, UER_NOKEY);
}

// Identifiers are widened character by character on the 64-bit DLL (and
// passed as they are to the ANSI functions on the 32-bit one): a Latin-1
// letter names the registry key of the same character.
TEST(RegistryKeyStore, EightBitIdentifierNamesTheSameKey) {
    const std::string id = "R\xC9G";  // R, E with acute accent, G
    HKEY key = nullptr;
    const std::wstring path = L"SOFTWARE\\OXL\\ZEM\\Keys\\R\u00C9G";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const Bytes record = makeKeyRecord(fieldsFor(id));
    ASSERT_EQ(RegSetValueExW(key, L"des", 0, REG_BINARY, record.data(),
                             static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const Load r = loadFromRegistry(id.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
#if defined(_WIN64)
    EXPECT_EQ(r.rc, UER_OK);
    EXPECT_EQ(r.buffer, record);
#else
    // The ANSI functions read the identifier in the system's code page.
    EXPECT_TRUE(r.rc == UER_OK || r.rc == UER_NOKEY);
#endif
}

// A null key directory reads the registry; any other, the empty text
// included, reads key files and never the registry.
class KeySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    TempDir dir_;

private:
    fs::path previous_;
};

TEST_F(KeySourceTest, NullDirectoryMeansRegistryEmptyMeansFiles) {
    KeyFields inRegistry = fieldsFor("RGF");
    inRegistry.creationTime = 111;
    KeyFields inFile = fieldsFor("RGF");
    inFile.creationTime = 222;
    RegistryEntry entry("RGF", makeKeyRecord(inRegistry));

    zemKeyInfo info = untouchedInfo();
    ASSERT_EQ(zemGetKeyInfo(&info, nullptr, "RGF"), UER_OK);
    EXPECT_EQ(info.creationTime, 111);

    // No file yet: the empty directory does not fall back to the registry.
    info = untouchedInfo();
    const zemKeyInfo before = info;
    EXPECT_EQ(zemGetKeyInfo(&info, "", "RGF"), UER_NOFILE);
    EXPECT_TRUE(sameBytes(info, before));

    // The empty directory is the current one.
    dir_.writeKeyFile("RGF", makeKeyRecord(inFile));
    ASSERT_EQ(zemGetKeyInfo(&info, "", "RGF"), UER_OK);
    EXPECT_EQ(info.creationTime, 222);
    ASSERT_EQ(zemGetKeyInfo(&info, nullptr, "RGF"), UER_OK);
    EXPECT_EQ(info.creationTime, 111);
}

TEST_F(KeySourceTest, MissingRegistryKeyIsNoKeyInEveryFunction) {
    zemKeyInfo info = untouchedInfo();
    EXPECT_EQ(zemGetKeyInfo(&info, nullptr, "RGY"), UER_NOKEY);
    EXPECT_EQ(zemGetKeyInfo(&info, "", "RGY"), UER_NOFILE);

    char url[] = "PID=RGY0001&ORDER=42";
    char token[512];
    int tokenLen = sizeof token;
    EXPECT_EQ(zemEncodeUrl(url, static_cast<int>(std::strlen(url)), token, &tokenLen, 1, nullptr),
              UER_NOKEY);
    EXPECT_EQ(tokenLen, static_cast<int>(sizeof token));

    // A mode 1 token made with a key file, opened with a null directory.
    RegistryEntry none("RGX");  // the key exists, but holds no value "des"
    dir_.writeKeyFile("RGX", makeKeyRecord(fieldsFor("RGX")));
    char url2[] = "PID=RGX0001&ORDER=42";
    tokenLen = sizeof token;
    ASSERT_EQ(zemEncodeUrl(url2, static_cast<int>(std::strlen(url2)), token, &tokenLen, 1, ""),
              UER_OK);
    char out[512];
    int outLen = sizeof out;
    int mode = -1;
    EXPECT_EQ(zemDecodeUrl(token, tokenLen, out, &outLen, &mode, nullptr), UER_NOKEY);
}

// A mode 1 token made with the registry key opens with the registry key,
// and is byte for byte the token that the same record in a key file gives.
TEST(RegistryKeyStore, TokenRoundTripThroughTheRegistry) {
    const Bytes record = makeKeyRecord(fieldsFor("RGR"));
    RegistryEntry entry("RGR", record);
    TempDir dir;
    dir.writeKeyFile("RGR", record);

    const std::string query = "PID=RGR0042&AMOUNT=12.50&NAME=Jo Smith&BACK=a/b?c";
    auto encodeWith = [&query](const char *keyPath, std::string &token) {
        std::vector<char> url(query.begin(), query.end());
        url.push_back('\0');
        std::vector<char> out(1024, '\0');
        int len = static_cast<int>(out.size());
        const int rc =
            zemEncodeUrl(url.data(), static_cast<int>(query.size()), out.data(), &len, 1, keyPath);
        token.assign(out.data(), rc == UER_OK ? static_cast<std::size_t>(len) : 0);
        return rc;
    };
    auto decodeWith = [](const std::string &token, const char *keyPath, std::string &url,
                         int &mode) {
        std::vector<char> in(token.begin(), token.end());
        in.push_back('\0');
        std::vector<char> out(1024, '\0');
        int len = static_cast<int>(out.size());
        const int rc = zemDecodeUrl(in.data(), static_cast<int>(token.size()), out.data(), &len,
                                    &mode, keyPath);
        url.assign(out.data(), rc == UER_OK ? static_cast<std::size_t>(len) : 0);
        return rc;
    };

    std::string fromRegistry;
    std::string fromFile;
    ASSERT_EQ(encodeWith(nullptr, fromRegistry), UER_OK);
    ASSERT_EQ(encodeWith(dir.path().c_str(), fromFile), UER_OK);
    EXPECT_EQ(fromRegistry.rfind("PID=RGR0042&CRYPTO=1&DATA=", 0), 0u) << fromRegistry;
    EXPECT_EQ(fromRegistry, fromFile);

    std::string plainFromRegistry;
    std::string plainFromFile;
    int mode = -1;
    ASSERT_EQ(decodeWith(fromRegistry, nullptr, plainFromRegistry, mode), UER_OK);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(decodeWith(fromRegistry, dir.path().c_str(), plainFromFile, mode), UER_OK);
    EXPECT_EQ(plainFromRegistry, plainFromFile);
    EXPECT_NE(plainFromRegistry.find("AMOUNT=12.50"), std::string::npos) << plainFromRegistry;

    // A registry record for another market does not open the token.
    RegistryEntry wrong("RGW", makeKeyRecord(fieldsFor("RGR")));
    std::string unused;
    std::string badToken = fromRegistry;
    badToken.replace(0, 7, "PID=RGW");
    EXPECT_EQ(decodeWith(badToken, nullptr, unused, mode), UER_BADKEY);
}

// creationTime is the platform's time_t: 64 bits on the 64-bit DLL, holding
// the record's signed 32-bit value sign-extended; 32 bits (msvcrt's
// default) on the 32-bit DLL.
TEST(RegistryKeyStore, CreationTimeIsSignExtended) {
#if defined(_WIN64)
    static_assert(sizeof(time_t) == 8, "64-bit time_t on Win64");
#else
    static_assert(sizeof(time_t) == 4, "32-bit time_t in the 32-bit DLL");
#endif
    static_assert(sizeof(zemKeyInfo{}.creationTime) == sizeof(time_t), "creationTime is time_t");

    struct Case {
        const char *id;
        std::int32_t stored;
    };
    const Case cases[] = {{"RGM", INT32_MIN}, {"RGN", -1}, {"RGO", INT32_MAX}};
    for (const Case &c : cases) {
        KeyFields f = fieldsFor(c.id);
        f.creationTime = c.stored;
        RegistryEntry entry(c.id, makeKeyRecord(f));
        zemKeyInfo info = untouchedInfo();
        ASSERT_EQ(zemGetKeyInfo(&info, nullptr, c.id), UER_OK);
        EXPECT_EQ(info.creationTime, static_cast<time_t>(c.stored)) << c.id;
        EXPECT_EQ(info.creationTime < 0, c.stored < 0) << c.id;
    }
}

}  // namespace
