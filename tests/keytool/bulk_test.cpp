// 10,000 key files made by the generator with the system's random source:
// each passes check, loads in the library and carries a mode 1 round trip;
// no two share a key or an IV.  Then one run of the built program per key
// directory checks them all.  They are spread over 50 key directories:
// every generate reads its directory once (for the temporary files of
// interrupted runs), which over 10,000 keys in one directory would make
// the test quadratic.
//
// Every key file is flushed to the disk when it is written; 10,000 of those
// flushes on a shared disk take minutes, so the files go to a memory file
// system where there is one (/dev/shm), where a flush costs nothing.  The
// flushing itself is tested in key_files_test.cpp.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.hpp"
#include "dreloCrypt.h"
#include "key_files.hpp"
#include "key_record.hpp"
#include "keytool_support.hpp"
#include "system_random.hpp"

namespace {

constexpr int kRecords = 10000;
constexpr int kDirectories = 50;
constexpr std::int32_t kCreated = 1700000000;

// 10,000 distinct identifiers of 1 to 3 characters from digits and capital
// letters (distinct on case-insensitive file systems too).
std::string identifier(int n) {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string id;
    do {
        id += kAlphabet[n % 36];
        n /= 36;
    } while (n > 0);
    return id;
}

// A fresh directory, on /dev/shm when that is a directory, removed with
// its files at the end.
class FastTempDir {
public:
    FastTempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "drelokey-bulk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~FastTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FastTempDir(const FastTempDir &) = delete;
    FastTempDir &operator=(const FastTempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(Bulk, TenThousandGeneratedRecordsAreSoundAndUsable) {
    FastTempDir dirs[kDirectories];
    const drelokey::RandomFill system = [](std::span<unsigned char> out, std::string &error) {
        return drelokey::systemRandom(out, error);
    };
    std::vector<std::string> ids[kDirectories];
    std::set<std::string> fingerprints;
    std::set<drelo::test::Bytes> secrets;
    for (int n = 0; n < kRecords; ++n) {
        const std::string id = identifier(n);
        const FastTempDir &dir = dirs[n % kDirectories];
        ids[n % kDirectories].push_back(id);
        drelokey::GenerateRequest request;
        request.dir = dir.path();
        request.id = id;
        request.marketId = id;
        request.creationTime = kCreated;
        const drelokey::GenerateResult made = drelokey::generateKeyFile(request, system);
        ASSERT_EQ(made.outcome, drelokey::WriteOutcome::written) << id << ": " << made.error;
        fingerprints.insert(made.fingerprint);

        // generate has just read the directory and removed what it found;
        // check's own reading is left to the runs of the program below.
        const drelokey::CheckVerdict verdict =
            drelokey::checkKeyFile(dir.path(), id, kCreated, std::vector<std::string>{});
        ASSERT_TRUE(verdict.sound) << verdict.line;
        ASSERT_EQ(verdict.line, made.path + ": OK");

        zemKeyInfo info{};
        ASSERT_EQ(zemGetKeyInfo(&info, dir.path().c_str(), id.c_str()), UER_OK) << id;
        std::string failure;
        ASSERT_FALSE(drelokey_test::modeOneRoundTrip(dir.path(), id, failure).empty())
            << id << ": " << failure;

        const drelo::test::Bytes record = drelo::test::readBytes(made.path);
        for (std::size_t offset :
             {drelokey::kKey1Offset, drelokey::kKey2Offset, drelokey::kIvOffset}) {
            secrets.insert(drelo::test::Bytes(record.begin() + static_cast<long>(offset),
                                              record.begin() + static_cast<long>(offset) + 8));
        }
    }
    EXPECT_EQ(secrets.size(), 3u * kRecords) << "a key or IV repeated";
    // 32-bit fingerprints of 10,000 records collide with a chance of about 1%.
    EXPECT_GE(fingerprints.size(), kRecords - 2u);

    std::size_t okLines = 0;
    for (int d = 0; d < kDirectories; ++d) {
        // Made in 2023: over the age limit, which is not what is tested here.
        std::vector<std::string> args = {"check", "--max-age", "off", "-p", dirs[d].path()};
        args.insert(args.end(), ids[d].begin(), ids[d].end());
        const drelode_test::RunResult r = drelokey_test::drelokey(args);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
        EXPECT_EQ(r.err, "");
        for (std::size_t at = r.out.find(": OK\n"); at != std::string::npos;
             at = r.out.find(": OK\n", at + 1)) {
            ++okLines;
        }
    }
    EXPECT_EQ(okLines, static_cast<std::size_t>(kRecords));
}

}  // namespace
