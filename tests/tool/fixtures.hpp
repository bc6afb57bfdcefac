// Test fixtures for drelode: a key directory of its own in a temporary
// directory, and key records built field by field.
#ifndef DRELODE_TEST_FIXTURES_HPP
#define DRELODE_TEST_FIXTURES_HPP

#include <cstdint>
#include <string>

namespace drelode_test {

// The fields of a 38-byte key record; the defaults make a valid record for
// the identifier "ABC" created at 2000-01-01 00:00:00 UTC.
struct KeyRecord {
    std::string magic = std::string("ZEM", 4);  // 4 bytes, NUL included
    std::uint16_t version = 2;
    std::string marketId = std::string("ABC", 4);
    std::int32_t creationTime = 946684800;
    std::string keyMaterial = "0123456789abcdef!#$%&()*";  // userKey1, userKey2, iv
    std::string bytes() const;  // the record as stored (big-endian integers)
};

// A directory under the system's temporary directory, removed with its
// files at the end of the test.
class TempKeyDir {
public:
    TempKeyDir();
    ~TempKeyDir();
    TempKeyDir(const TempKeyDir &) = delete;
    TempKeyDir &operator=(const TempKeyDir &) = delete;

    const std::string &path() const { return path_; }
    // Writes <path>/<keyId>.des with exactly these bytes.
    void writeKey(const std::string &keyId, const std::string &bytes) const;

private:
    std::string path_;
};

}  // namespace drelode_test

#endif
