// Key file paths on Windows: the backslash is the separator that is
// appended, and only a trailing backslash makes it unnecessary; a key
// directory written with slashes still works, since Windows takes both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dreloCrypt.h"
#include "key_files.hpp"
#include "keystore.hpp"

namespace {

using drelo::test::KeyFields;
using drelo::test::makeKeyRecord;
using drelo::test::TempDir;

int load(const std::string &keyDir, const char *keyId, int *len) {
    unsigned char buffer[38] = {};
    *len = 38;
    return drelo::loadFile(keyDir.c_str(), keyId, buffer, len);
}

TEST(WindowsKeyFilePath, SlashOrBackslashDirectories) {
    TempDir dir;
    const std::string keys = dir.makeSubdir("keys");
    dir.writeFile("keys\\ABC.des", makeKeyRecord(KeyFields{}));
    std::string slashed = keys;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');

    // keys, keys\ and keys/ (which becomes keys/\ABC.des) all name the file.
    for (const std::string &keyDir : {keys, keys + "\\", keys + "/", slashed, slashed + "/"}) {
        SCOPED_TRACE(keyDir);
        int len = 0;
        EXPECT_EQ(load(keyDir, "ABC", &len), UER_OK);
        EXPECT_EQ(len, 38);
    }
    // Both separators are refused inside an identifier.
    for (const char *id : {"keys\\ABC", "keys/ABC", "..\\keys\\ABC"}) {
        SCOPED_TRACE(id);
        int len = 0;
        EXPECT_EQ(load(dir.path(), id, &len), UER_NOFILE);
        EXPECT_EQ(len, 38);
    }
}

// A directory ending in a slash gets a backslash appended: with a path of
// 255 characters that way the file is read, one more character is refused,
// whereas the same directory ending in a backslash needs no extra one.
TEST(WindowsKeyFilePath, TrailingSlashIsNotTheSeparator) {
    TempDir dir;
    // <dir>\<name><end>\ABC.des: 1 + name + 1 + 1 + 7 characters after <dir>.
    const std::size_t fixed = dir.path().size() + 10;
    if (fixed + 1 > 255) GTEST_SKIP() << "temporary directory path too long for this test";
    const std::string name(255 - fixed, 'd');
    const std::string sub = dir.makeSubdir(name);
    dir.writeFile(name + "\\ABC.des", makeKeyRecord(KeyFields{}));

    int len = 0;
    // sub\ + ABC.des: 254 characters; sub/ + \ABC.des: 255 characters.
    EXPECT_EQ(load(sub + "\\", "ABC", &len), UER_OK);
    EXPECT_EQ(load(sub + "/", "ABC", &len), UER_OK);
    // One character longer: sub\\ + ABC.des is 255, sub\/ + \ABC.des is 256.
    EXPECT_EQ(load(sub + "\\\\", "ABC", &len), UER_OK);
    EXPECT_EQ(load(sub + "\\/", "ABC", &len), UER_NOFILE);
    EXPECT_EQ(len, 38);
}

}  // namespace
