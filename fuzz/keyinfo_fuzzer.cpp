// zemGetKeyInfo on arbitrary key file bytes and identifiers.
//
// Input: [flags][identifier...][NUL][key file bytes...]
//   flags bits 0-1  the key directory: as it is, with a trailing slash, a
//                   missing directory, or null
//   flags bit 2     leave the key file out
//
// The bytes are written as <dir>/<identifier>.des when the identifier can
// name a file; the file is removed again after the call.  A key file
// reachable through "../" lies next to the key directory, so an identifier
// that climbs out of it would find one.
//
// Oracles: the result code follows from the identifier, the path length and
// the bytes (loader and validity rule modelled here); the record is filled
// field by field exactly from the bytes, every text terminated inside its
// field with the bytes behind the NUL untouched; nothing outside the
// record is written; a refused load leaves the record untouched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include "dreloCrypt.h"
#include "fuzz_support.hpp"

namespace {

using namespace drelo::fuzz;

constexpr unsigned char kFill = 0xA5;
constexpr std::size_t kPad = 32;

struct Dirs {
    std::string keys;
    std::string keysWithSlash;
    std::string missing;
};

const Dirs &dirs() {
    static const Dirs d = [] {
        const std::string root = workDir("keyinfo");
        Dirs out;
        out.keys = root + "/keys";
        out.keysWithSlash = out.keys + "/";
        out.missing = root + "/none";
        std::filesystem::create_directories(out.keys);
        // Decoys one level up, found only by an identifier holding "../".
        writeFile(root + "/ABC.des", bytesOf(sampleRecordAbc()));
        writeFile(root + "/A.des", bytesOf(withMarketId(sampleRecordAbc(), "../A")));
        return out;
    }();
    return d;
}

// The text of a field of width bytes: up to its NUL, or all of it.
std::string fieldText(const unsigned char *p, std::size_t width) {
    const char *c = reinterpret_cast<const char *>(p);
    return std::string(c, strnlen(c, width));
}

// A text field of zemKeyInfo holds text cut to size - 1 characters and its
// NUL; the bytes behind the NUL are those the caller left there.
void checkTextField(const char *field, std::size_t size, const std::string &text,
                    const unsigned char *before) {
    const std::string cut = text.substr(0, size - 1);
    FUZZ_CHECK(std::memcmp(field, cut.c_str(), cut.size() + 1) == 0);
    for (std::size_t i = cut.size() + 1; i < size; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(field[i]) == before[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Dirs &d = dirs();
    Input input(data, size);
    const std::uint8_t flags = input.byte();
    const std::string keyId = input.textUpToNul();
    std::vector<std::uint8_t> file = input.rest();
    if (file.size() > 64) file.resize(64);

    const char *keyPaths[] = {d.keys.c_str(), d.keysWithSlash.c_str(), d.missing.c_str(), nullptr};
    const int pathChoice = flags & 3;
    const char *keyPath = keyPaths[pathChoice];
    const bool withFile = (flags & 4) == 0;

    // Can the identifier name a file in the key directory?  The loader
    // refuses an empty one, one with a slash, and a path of more than 255
    // characters.
    const std::size_t pathLen = d.keys.size() + 1 + keyId.size() + 4;
    const bool usable = !keyId.empty() && keyId.find('/') == std::string::npos && pathLen <= 255;
    const bool nameable =
        !keyId.empty() && keyId.find('/') == std::string::npos && keyId.size() + 4 <= 255;
    const std::string filePath = d.keys + "/" + keyId + ".des";
    const bool written = withFile && nameable;
    if (written) writeFile(filePath, file);

    // The record sits between guard bytes; every byte starts as kFill.
    std::vector<unsigned char> storage(kPad + sizeof(zemKeyInfo) + kPad, kFill);
    auto *info = reinterpret_cast<zemKeyInfo *>(storage.data() + kPad);
    ExactText id(keyId);
    const int rc = zemGetKeyInfo(info, keyPath, id.data());
    if (written) unlink(filePath.c_str());

    for (std::size_t i = 0; i < kPad; ++i) {
        FUZZ_CHECK(storage[i] == kFill);
        FUZZ_CHECK(storage[kPad + sizeof(zemKeyInfo) + i] == kFill);
    }
    FUZZ_CHECK(id.str() == keyId);

    // The result the arguments call for.
    int expected = UER_OK;
    if (keyPath == nullptr) {
        expected = UER_BADPARM;
    } else if (pathChoice == 2 || !usable || !written) {
        expected = UER_NOFILE;
    } else if (file.size() > 38) {
        expected = UER_NOKEY;
    } else {
        unsigned char record[38] = {};
        if (!file.empty()) std::memcpy(record, file.data(), file.size());
        const std::string marketId = fieldText(record + 6, 4);
        const bool valid = std::memcmp(record, "ZEM", 4) == 0 &&
                           strcasecmp(marketId.c_str(), keyId.c_str()) == 0 && record[4] == 0 &&
                           record[5] == 2 && file.size() == 38;
        expected = valid ? UER_OK : UER_BADKEY;
    }
    FUZZ_CHECK(rc == expected);

    if (rc != UER_OK && rc != UER_BADKEY) {
        for (std::size_t i = 0; i < sizeof(zemKeyInfo); ++i) FUZZ_CHECK(storage[kPad + i] == kFill);
        return 0;
    }

    // Filled from the bytes read, the rest of the record taken as zero.
    unsigned char record[38] = {};
    if (!file.empty()) std::memcpy(record, file.data(), file.size());
    unsigned char before[16];
    std::memset(before, kFill, sizeof before);
    checkTextField(info->keyId, sizeof info->keyId, keyId, before);
    FUZZ_CHECK(info->keySize == static_cast<int>(file.size()));
    checkTextField(info->id, sizeof info->id, fieldText(record, 4), before);
    FUZZ_CHECK(info->version == static_cast<unsigned short>((record[4] << 8) | record[5]));
    checkTextField(info->marketId, sizeof info->marketId, fieldText(record + 6, 4), before);
    const std::uint32_t rawTime = (std::uint32_t{record[10]} << 24) |
                                  (std::uint32_t{record[11]} << 16) |
                                  (std::uint32_t{record[12]} << 8) | std::uint32_t{record[13]};
    FUZZ_CHECK(info->creationTime == static_cast<time_t>(static_cast<std::int32_t>(rawTime)));
    return 0;
}
