// Shared pieces of the fuzz targets: a check that aborts with a message (so
// libFuzzer records the input), caller buffers followed by guard bytes,
// exact-size heap copies of texts (so ASan sees any read past the NUL), the
// sample key records and the key directories the targets read.
//
// Every target is deterministic: no clock, no unseeded randomness.  The key
// directories are made once per process under $TMPDIR (or /tmp) with a name
// of fixed length, so a path-length limit hits the same inputs in every run,
// and removed again when the process ends normally.
#ifndef DRELO_FUZZ_SUPPORT_HPP
#define DRELO_FUZZ_SUPPORT_HPP

#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dreloCrypt.h"
#include "key_files.hpp"

namespace drelo::fuzz {

// A finding: print what broke and abort, so that the fuzzer keeps the input.
// The message also goes out as the sanitizer's error summary, which
// libFuzzer routes to its own log even when the target's standard error is
// closed (-close_fd_mask=2).
[[noreturn]] inline void fail(const char *what, const char *file, int line) {
    char message[512];
    std::snprintf(message, sizeof message, "fuzz check failed: %s (%s:%d)", what, file, line);
    std::fprintf(stderr, "\n*** %s\n", message);
    std::fflush(stderr);
    __sanitizer_report_error_summary(message);
    std::abort();
}

#define FUZZ_CHECK(cond)                                         \
  do {                                                           \
    if (!(cond)) ::drelo::fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

// Reads fuzz input from the front.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::uint8_t byte() noexcept {
        if (pos_ >= size_) return 0;
        return data_[pos_++];
    }
    // The rest, up to (not including) its first NUL byte.
    std::string textUpToNul() {
        const std::uint8_t *start = data_ + pos_;
        const std::uint8_t *end = data_ + size_;
        const std::uint8_t *nul = std::find(start, end, std::uint8_t{0});
        pos_ = static_cast<std::size_t>(nul - data_) + (nul == end ? 0 : 1);
        return std::string(reinterpret_cast<const char *>(start),
                           static_cast<std::size_t>(nul - start));
    }
    // Everything not read yet.
    std::vector<std::uint8_t> rest() {
        std::vector<std::uint8_t> out(data_ + pos_, data_ + size_);
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A NUL-terminated copy of text in a heap block of exactly its size, so
// that a read past the terminator is a heap overflow ASan reports.
class ExactText {
public:
    explicit ExactText(const std::string &text) : bytes_(text.size() + 1) {
        std::memcpy(bytes_.data(), text.c_str(), text.size() + 1);
    }
    char *data() noexcept { return bytes_.data(); }
    std::string str() const { return std::string(bytes_.data()); }

private:
    std::vector<char> bytes_;
};

// A caller's output buffer of capacity bytes, filled with one byte value and
// followed by guard bytes; anything written at or past the capacity shows
// in intact().
class GuardedBuffer {
public:
    static constexpr std::size_t kGuardBytes = 32;

    GuardedBuffer(std::size_t capacity, unsigned char fill)
        : capacity_(capacity), fill_(fill), bytes_(capacity + kGuardBytes, fill) {}

    char *chars() noexcept { return reinterpret_cast<char *>(bytes_.data()); }
    unsigned char *bytes() noexcept { return bytes_.data(); }
    std::size_t capacity() const noexcept { return capacity_; }

    bool intact() const noexcept {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(capacity_), bytes_.end(),
                           [this](unsigned char c) { return c == fill_; });
    }
    // True when no byte inside the capacity was written either.
    bool untouched() const noexcept {
        return std::all_of(bytes_.begin(), bytes_.end(),
                           [this](unsigned char c) { return c == fill_; });
    }
    // The text at the start, read no further than the capacity.
    std::string text() const {
        const char *p = reinterpret_cast<const char *>(bytes_.data());
        return std::string(p, strnlen(p, capacity_));
    }

private:
    std::size_t capacity_;
    unsigned char fill_;
    std::vector<unsigned char> bytes_;
};

// Every result code the library defines.
inline bool isResultCode(int rc) noexcept { return rc <= UER_OK && rc >= UER_BADKEY; }

// ---------------------------------------------------------------------------
// Key records.

using Record = std::array<unsigned char, 38>;

// A record built by the shared test fixture, as a fixed-size array.
inline Record recordOf(const drelo::test::KeyFields &fields) {
    const drelo::test::Bytes bytes = drelo::test::makeKeyRecord(fields);
    Record rec{};
    std::copy(bytes.begin(), bytes.end(), rec.begin());
    return rec;
}

// The sample keys examples/keys/ABC.des and XYZ.des.
inline Record sampleRecordAbc() { return recordOf(drelo::test::sampleKeyAbc()); }
inline Record sampleRecordXyz() { return recordOf(drelo::test::sampleKeyXyz()); }

// rec with its 4-byte marketId field replaced by text (NUL-padded).
inline Record withMarketId(Record rec, const char *text) {
    std::memset(rec.data() + 6, 0, 4);
    std::memcpy(rec.data() + 6, text, std::min<std::size_t>(std::strlen(text), 4));
    return rec;
}

inline std::vector<unsigned char> bytesOf(const Record &rec, std::size_t n = 38) {
    return std::vector<unsigned char>(
        rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 38)));
}

inline void writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail(("cannot create " + path).c_str(), __FILE__, __LINE__);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        fail(("cannot write " + path).c_str(), __FILE__, __LINE__);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// The working directory of one fuzz process.

// <$TMPDIR or /tmp>/drelo-fuzz-<name>-<pid, 10 digits>, created now and
// removed at normal exit.
inline const std::string &workDir(const char *name) {
    static const std::string dir = [name] {
        const char *tmp = std::getenv("TMPDIR");
        std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
        char leaf[96];
        std::snprintf(leaf, sizeof leaf, "/drelo-fuzz-%s-%010ld", name,
                      static_cast<long>(getpid()));
        std::string path = base + leaf;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (!std::filesystem::create_directories(path, ec))
            fail(("cannot create " + path).c_str(), __FILE__, __LINE__);
        static std::string toRemove;
        toRemove = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(toRemove, ignored);
        });
        return path;
    }();
    return dir;
}

// The key directories the token targets use.
//
//   keys/           several identifiers, each a different case:
//     ABC, XYZ, AB  valid records (ABC and XYZ are the sample keys; AB uses
//                   ABC's key material)
//     A             valid, marketId "a" (matches ignoring case)
//     abc           valid, marketId "ABC", ABC's key material
//     MAG VER VLE   bad magic "zem", version 3, version bytes 02 00
//     MKT           marketId "XXX"
//     SHT EMP       37 bytes, empty
//     BIG           39 bytes
//     DIR FIF       a directory and a FIFO named <id>.des
//     LNK           a symbolic link to ABC.des (marketId ABC: invalid)
//   alt/<n>/ABC.des one variant of the ABC record per directory (kAltKinds)
//   none/           missing: never created
struct KeyDirs {
    std::string keys;
    std::string alt[13];
    std::string missing;
};

// What each alt/<n> directory holds instead of the sample ABC.des.
enum AltKind {
    kAltOtherKey = 0,  // valid, marketId ABC, XYZ's key material
    kAltBadMagic,      // "ZEM" without its NUL: "ZEMX"
    kAltVersion3,
    kAltMarketXyz,
    kAltShort37,
    kAltShort22,  // ends inside userKey2
    kAltEmpty,
    kAltBig39,
    kAltHuge,  // 4096 bytes
    kAltDirectory,
    kAltMissing,
    kAltEqualKeys,    // valid, userKey2 == userKey1
    kAltLowerMarket,  // valid, marketId "abc", the sample key material
    kAltKinds
};

// True when the record an alt directory holds for ABC is valid.
inline bool altKeyValid(int kind) noexcept {
    return kind == kAltOtherKey || kind == kAltEqualKeys || kind == kAltLowerMarket;
}

// The result the keyed cipher step gives for keyId in keys/ (before any
// deciphering): UER_OK for a valid record, else the loader's or the
// validity rule's code.
inline int expectedKeyResult(const std::string &keyId) {
    if (keyId.empty() || keyId.find('/') != std::string::npos) return UER_NOFILE;
    static const struct {
        const char *id;
        int rc;
    } kTable[] = {
        {"ABC", UER_OK},     {"XYZ", UER_OK},     {"AB", UER_OK},      {"A", UER_OK},
        {"abc", UER_OK},     {"MAG", UER_BADKEY}, {"VER", UER_BADKEY}, {"VLE", UER_BADKEY},
        {"MKT", UER_BADKEY}, {"SHT", UER_BADKEY}, {"EMP", UER_BADKEY}, {"BIG", UER_NOKEY},
        {"DIR", UER_NOFILE}, {"FIF", UER_NOFILE}, {"LNK", UER_BADKEY},
    };
    for (const auto &e : kTable) {
        if (keyId == e.id) return e.rc;
    }
    return UER_NOFILE;
}

inline const KeyDirs &keyDirs(const char *targetName) {
    static const KeyDirs dirs = [targetName] {
        namespace fs = std::filesystem;
        const std::string root = workDir(targetName);
        KeyDirs d;
        d.keys = root + "/keys";
        d.missing = root + "/none";
        fs::create_directories(d.keys);

        const Record abc = sampleRecordAbc();
        Record rec;
        auto put = [&d](const char *name, const std::vector<unsigned char> &bytes) {
            writeFile(d.keys + "/" + name, bytes);
        };
        put("ABC.des", bytesOf(abc));
        put("XYZ.des", bytesOf(sampleRecordXyz()));
        put("AB.des", bytesOf(withMarketId(abc, "AB")));
        put("A.des", bytesOf(withMarketId(abc, "a")));
        put("abc.des", bytesOf(abc));
        rec = abc;
        rec[0] = 'z', rec[1] = 'e', rec[2] = 'm';
        put("MAG.des", bytesOf(withMarketId(rec, "MAG")));
        rec = withMarketId(abc, "VER");
        rec[5] = 3;
        put("VER.des", bytesOf(rec));
        rec = withMarketId(abc, "VLE");
        rec[4] = 2, rec[5] = 0;
        put("VLE.des", bytesOf(rec));
        put("MKT.des", bytesOf(withMarketId(abc, "XXX")));
        put("SHT.des", bytesOf(withMarketId(abc, "SHT"), 37));
        put("EMP.des", {});
        std::vector<unsigned char> big = bytesOf(withMarketId(abc, "BIG"));
        big.push_back(0);
        put("BIG.des", big);
        fs::create_directories(d.keys + "/DIR.des");
        if (mkfifo((d.keys + "/FIF.des").c_str(), 0600) != 0)
            fail("cannot create FIF.des", __FILE__, __LINE__);
        fs::create_symlink("ABC.des", d.keys + "/LNK.des");

        for (int kind = 0; kind < kAltKinds; ++kind) {
            const std::string dir = root + "/alt/" + std::to_string(kind);
            d.alt[kind] = dir;
            fs::create_directories(dir);
            const std::string file = dir + "/ABC.des";
            rec = abc;
            switch (kind) {
            case kAltOtherKey: {
                const Record xyz = sampleRecordXyz();
                std::copy(xyz.begin() + 14, xyz.end(), rec.begin() + 14);
                writeFile(file, bytesOf(rec));
                break;
            }
            case kAltBadMagic:
                rec[3] = 'X';
                writeFile(file, bytesOf(rec));
                break;
            case kAltVersion3:
                rec[5] = 3;
                writeFile(file, bytesOf(rec));
                break;
            case kAltMarketXyz: writeFile(file, bytesOf(withMarketId(rec, "XYZ"))); break;
            case kAltShort37: writeFile(file, bytesOf(rec, 37)); break;
            case kAltShort22: writeFile(file, bytesOf(rec, 22)); break;
            case kAltEmpty: writeFile(file, {}); break;
            case kAltBig39: {
                std::vector<unsigned char> b = bytesOf(rec);
                b.push_back(0x55);
                writeFile(file, b);
                break;
            }
            case kAltHuge: {
                std::vector<unsigned char> b = bytesOf(rec);
                b.resize(4096, 0x33);
                writeFile(file, b);
                break;
            }
            case kAltDirectory: fs::create_directories(file); break;
            case kAltMissing: break;
            case kAltEqualKeys:
                std::copy(rec.begin() + 14, rec.begin() + 22, rec.begin() + 22);
                writeFile(file, bytesOf(rec));
                break;
            case kAltLowerMarket: writeFile(file, bytesOf(withMarketId(rec, "abc"))); break;
            default: break;
            }
        }
        return d;
    }();
    return dirs;
}

}  // namespace drelo::fuzz

#endif
