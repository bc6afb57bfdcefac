// Test helpers for key records and key files: build a 38-byte key record
// from its fields, write arbitrary bytes as <dir>/<id>.des, and own a
// temporary directory that is removed with everything in it.
//
//     drelo::test::TempDir dir;
//     drelo::test::KeyFields fields;          // the sample key ABC
//     fields.version = 3;
//     dir.writeKeyFile("ABC", drelo::test::makeKeyRecord(fields));
//     zemGetKeyInfo(&info, dir.path().c_str(), "ABC");
#ifndef DRELO_TESTS_SUPPORT_KEY_FILES_HPP
#define DRELO_TESTS_SUPPORT_KEY_FILES_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace drelo::test {

using Bytes = std::vector<unsigned char>;
using KeyBytes = std::array<unsigned char, 8>;

constexpr std::size_t kRecordSize = 38;

// The fields of a key record.  The defaults are those of the sample key
// examples/keys/ABC.des.  The text fields are written as their bytes padded
// with NULs to 4 bytes, so "ZEM" gives "ZEM\0" and "ABCD" a field without a
// NUL; a text of more than 4 bytes is a mistake in the test
// (std::invalid_argument).
struct KeyFields {
    std::string magic = "ZEM";
    std::uint16_t version = 2;
    std::string marketId = "ABC";
    std::int32_t creationTime = 1600000000;  // 2020-09-13 12:26:40 UTC
    KeyBytes userKey1 = {0x80, 0x94, 0x1a, 0xa8, 0x1c, 0x04, 0x04, 0x0d};
    KeyBytes userKey2 = {0x92, 0x57, 0xd9, 0x13, 0xa1, 0x51, 0xb9, 0x25};
    KeyBytes iv = {0x7b, 0xda, 0x56, 0x59, 0xe3, 0xd1, 0xd5, 0xde};
};

// The fields of the two sample key files in examples/keys.
inline KeyFields sampleKeyAbc() { return KeyFields{}; }

inline KeyFields sampleKeyXyz() {
    KeyFields f;
    f.marketId = "XYZ";
    f.creationTime = 1262304000;  // 2010-01-01 00:00:00 UTC
    f.userKey1 = {0xa7, 0xd6, 0x2f, 0x8c, 0xd0, 0x20, 0x8c, 0x9e};
    f.userKey2 = {0xf4, 0x3e, 0xf4, 0xd9, 0x9d, 0x97, 0x6b, 0x46};
    f.iv = {0x17, 0x08, 0x8e, 0x81, 0xc1, 0xf1, 0x93, 0x8f};
    return f;
}

// The 38 bytes of a key record, integers big-endian.
inline Bytes makeKeyRecord(const KeyFields &f) {
    Bytes out;
    out.reserve(kRecordSize);
    auto text = [&out](const std::string &s) {
        if (s.size() > 4) throw std::invalid_argument("key record text field over 4 bytes: " + s);
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), 4 - s.size(), 0);
    };
    auto bigEndian = [&out](std::uint32_t v, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
            out.push_back(static_cast<unsigned char>((v >> shift) & 0xFFu));
        }
    };
    text(f.magic);
    bigEndian(f.version, 2);
    text(f.marketId);
    bigEndian(static_cast<std::uint32_t>(f.creationTime), 4);
    out.insert(out.end(), f.userKey1.begin(), f.userKey1.end());
    out.insert(out.end(), f.userKey2.begin(), f.userKey2.end());
    out.insert(out.end(), f.iv.begin(), f.iv.end());
    return out;
}

// Writes bytes as the whole content of the file at path.
inline void writeBytes(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Reads the whole file at path.
inline Bytes readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh, empty directory under the system's temporary directory (or
// under base), removed with its contents when the object goes away.
// Independent of the working directory.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path &base = std::filesystem::temp_directory_path()) {
        namespace fs = std::filesystem;
        std::random_device seed;
        std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("drelo-test-" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                path_ = candidate.string();
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary directory under " + base.string());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The directory, without a trailing separator: usable as a key directory.
    const std::string &path() const { return path_; }

    // <dir>/<name>
    std::string file(const std::string &name) const {
        return (std::filesystem::path(path_) / name).string();
    }

    // Writes bytes as <dir>/<name>; returns the file's path.
    std::string writeFile(const std::string &name, const Bytes &bytes) const {
        const std::string p = file(name);
        writeBytes(p, bytes);
        return p;
    }

    // Writes bytes as the key file <dir>/<keyId>.des; returns its path.
    std::string writeKeyFile(const std::string &keyId, const Bytes &bytes) const {
        return writeFile(keyId + ".des", bytes);
    }

    // Creates the subdirectory <dir>/<name>; returns its path.
    std::string makeSubdir(const std::string &name) const {
        const std::string p = file(name);
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::string path_;
};

#ifdef DRELO_EXAMPLES_DIR
// The directory of the sample key files ABC.des and XYZ.des.
inline std::string sampleKeyDir() { return std::string(DRELO_EXAMPLES_DIR) + "/keys"; }
inline const std::string kSampleKeyDir = sampleKeyDir();
// A key directory that does not exist.
inline constexpr const char *kMissingKeyDir = "/nonexistent-drelo-key-dir";
#endif

}  // namespace drelo::test

#endif
