// Token round trips (zemEncodeUrl, then zemDecodeUrl of its token) beside
// floors measured in the same run, so that every figure can be read as a
// ratio on the same machine at the same moment.  The library measured is
// the shipped shared object, libdreloCrypt, through its public interface
// alone (no test seam, nothing internal).
//
//   Mode1/<bytes>          mode 1 round trip, key cache warm
//   Mode1Miss/<bytes>      the same, each trip under another of more key
//                          directories than the key cache holds, so that
//                          every trip reads its key file
//   Mode1Threads/<bytes>   the warm round trip on 1 and 2 threads at once
//   Mode0Threads/<bytes>   a mode 0 round trip (no key) on 1 and 2 threads
//   Mode0/<bytes>          mode 0 round trip of a large query string
//   Refused/<mode>/<failure>/<bytes>
//                          zemDecodeUrl of a damaged token that fails its
//                          padding check (0) or its checksum (1); the two
//                          must take the same time
//   TaggedRefused/<mode>/<failure>/<bytes>
//                          drelo_decode (libdrelotoken) with require_integrity
//                          of a tagged token that fails its padding (0), its
//                          checksum (1) or its tag (2); the three must take
//                          the same time
//   FloorKeyFile           one key file read: open, fstat, read, close
//   FloorDes3/<bytes>      OpenSSL des-ede-cbc over the bytes, enciphered and
//                          deciphered with a prepared context
//   FloorMode1/<bytes>     two key file reads, OpenSSL des-ede-cbc both ways
//                          with a context built for each direction, and the
//                          CRC-32 of the bytes for each direction
//   FloorMode0/<bytes>     CRC-32 twice, OpenSSL Base64 encode and decode
//
// bench/token_ratios.py runs it with repetitions and prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dreloCrypt.h"
#include "dreloToken.h"
#include "key_files.hpp"

namespace {

// More key directories than the key cache holds entries (16): visited in
// turn, each finds its key evicted since its last visit.
constexpr int kMissDirectories = 17;

// The key directories of the run, each with one key file ABC.des, old
// enough for the key cache to keep it (files changed within the last two
// seconds are read on every call).
class KeyDirectories {
public:
    KeyDirectories() {
        const auto record = drelo::test::makeKeyRecord(drelo::test::sampleKeyAbc());
        for (auto &dir : dirs_) files_.push_back(dir.writeKeyFile("ABC", record));
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    const char *path(std::size_t i = 0) const { return dirs_[i].path().c_str(); }
    const char *file() const { return files_[0].c_str(); }

private:
    std::array<drelo::test::TempDir, kMissDirectories> dirs_;
    std::vector<std::string> files_;
};

const KeyDirectories &keys() {
    static const KeyDirectories k;
    return k;
}

// A query string of exactly n bytes (n >= 16): the PID, then parameters of
// letters and digits with an occasional blank, dot or line feed, the mix a
// web form produces.
std::string query(std::size_t n) {
    std::string q = "PID=ABC1234";
    std::uint32_t x = 0x2545F491u;
    std::size_t sinceName = 0;
    while (q.size() < n) {
        x = x * 1664525u + 1013904223u;
        if (sinceName > 40 && (x >> 28) == 0) {
            q += "&F=";
            sinceName = 0;
            continue;
        }
        const unsigned r = (x >> 24) % 64;
        const char c = r < 52   ? static_cast<char>(r < 26 ? 'a' + r : 'A' + r - 26)
                       : r < 60 ? static_cast<char>('0' + r - 52)
                       : r < 62 ? ' '
                       : r < 63 ? '.'
                                : '\n';
        q += c;
        ++sinceName;
    }
    q.resize(n);
    return q;
}

// Buffers of one round trip, sized once.
struct RoundTrip {
    explicit RoundTrip(std::size_t n) : url(query(n)), token(n * 4 + 256), out(token.size()) {}

    bool run(int mode, const char *keyPath) {
        int tokenLen = static_cast<int>(token.size());
        if (zemEncodeUrl(url.data(), static_cast<int>(url.size()), token.data(), &tokenLen, mode,
                         keyPath) != UER_OK)
            return false;
        int outLen = static_cast<int>(out.size());
        int gotMode = -1;
        if (zemDecodeUrl(token.data(), tokenLen, out.data(), &outLen, &gotMode, keyPath) != UER_OK)
            return false;
        benchmark::DoNotOptimize(out.data());
        return gotMode == mode;
    }

    std::string url;
    std::vector<char> token;
    std::vector<char> out;
};

void setBytes(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Round trips in the given mode; with everyTripMisses each trip uses the
// next key directory, whose key the cache no longer holds.
void roundTrips(benchmark::State &state, int mode, bool everyTripMisses) {
    RoundTrip trip(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        const char *dir = keys().path(everyTripMisses ? next++ % kMissDirectories : 0);
        if (!trip.run(mode, dir)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    setBytes(state);
}

void BM_Mode1(benchmark::State &state) { roundTrips(state, 1, false); }
void BM_Mode1Miss(benchmark::State &state) { roundTrips(state, 1, true); }
void BM_Mode0(benchmark::State &state) { roundTrips(state, 0, false); }

// One key file read as the library does it, without the library.
bool readKeyFileRaw(const char *path, unsigned char (&record)[38]) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    read(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record);
    close(fd);
    return ok;
}

void BM_FloorKeyFile(benchmark::State &state) {
    const char *file = keys().file();
    unsigned char record[38];
    for (auto _ : state) {
        if (!readKeyFileRaw(file, record)) {
            state.SkipWithError("key file read failed");
            break;
        }
        benchmark::DoNotOptimize(record);
    }
}

// The record's two keys as OpenSSL's 16-byte des-ede key, and its IV.
struct OpensslKey {
    OpensslKey() {
        const auto f = drelo::test::sampleKeyAbc();
        for (int i = 0; i < 8; ++i) {
            key[i] = f.userKey1[static_cast<std::size_t>(i)];
            key[8 + i] = f.userKey2[static_cast<std::size_t>(i)];
            iv[i] = f.iv[static_cast<std::size_t>(i)];
        }
    }
    unsigned char key[16];
    unsigned char iv[8];
};

// One CBC pass over n bytes of in into out, in a context set up before
// (key schedule built) and restarted at the IV.
bool cbcPass(EVP_CIPHER_CTX *ctx, const unsigned char *iv, int encipher, const unsigned char *in,
             unsigned char *out, int n) {
    int outLen = 0;
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, encipher) == 1 &&
           EVP_CipherUpdate(ctx, out, &outLen, in, n) == 1;
}

// A context for one direction, built from scratch.
EVP_CIPHER_CTX *freshContext(const OpensslKey &k, int encipher) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return nullptr;
    if (EVP_CipherInit_ex(ctx, EVP_des_ede_cbc(), nullptr, k.key, k.iv, encipher) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return ctx;
}

// The URL-escaped Base64 text after "&DATA=" of a token, decoded.
std::vector<unsigned char> dataBlock(const std::string &token) {
    std::string base64;
    for (std::size_t i = token.find("&DATA=") + 6; i < token.size(); ++i) {
        if (token[i] == '%') {
            base64 += static_cast<char>(std::stoi(token.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            base64 += token[i];
        }
    }
    std::vector<unsigned char> block(base64.size() / 4 * 3 + 3);
    const int n =
        EVP_DecodeBlock(block.data(), reinterpret_cast<const unsigned char *>(base64.data()),
                        static_cast<int>(base64.size()));
    block.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return block;
}

// A token with its block replaced: the header kept, the block encoded and
// escaped as the library does.
std::string withBlock(const std::string &token, const std::vector<unsigned char> &block) {
    std::string base64(block.size() / 3 * 4 + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(base64.data()), block.data(),
                    static_cast<int>(block.size()));
    std::string out = token.substr(0, token.find("&DATA=") + 6);
    for (const char c : std::string(base64.c_str())) {
        out += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    }
    return out;
}

// The mode 1 token of the query of n bytes ("" on failure).
std::string mode1Token(std::int64_t n) {
    RoundTrip trip(static_cast<std::size_t>(n));
    int tokenLen = static_cast<int>(trip.token.size());
    if (zemEncodeUrl(trip.url.data(), static_cast<int>(trip.url.size()), trip.token.data(),
                     &tokenLen, 1, keys().path()) != UER_OK)
        return "";
    return trip.token.data();
}

// The bytes the library enciphers for a query of n bytes: the block of its
// mode 1 token without the Base64 padding.
std::size_t blockBytes(std::int64_t n) {
    const std::vector<unsigned char> block = dataBlock(mode1Token(n));
    return block.empty() ? 0 : block.size() - block.back();
}

void BM_FloorDes3(benchmark::State &state) {
    const OpensslKey k;
    const std::size_t n = blockBytes(state.range(0));
    std::vector<unsigned char> plain(n, 0x41), cipher(n + 8), back(n + 8);
    EVP_CIPHER_CTX *enc = freshContext(k, 1);
    EVP_CIPHER_CTX *dec = freshContext(k, 0);
    for (auto _ : state) {
        if (!cbcPass(enc, k.iv, 1, plain.data(), cipher.data(), static_cast<int>(n)) ||
            !cbcPass(dec, k.iv, 0, cipher.data(), back.data(), static_cast<int>(n))) {
            state.SkipWithError("OpenSSL pass failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    setBytes(state);
}

void BM_FloorMode1(benchmark::State &state) {
    const OpensslKey k;
    const char *file = keys().file();
    const std::size_t n = blockBytes(state.range(0));
    std::vector<unsigned char> plain(n, 0x41), cipher(n + 8), back(n + 8);
    unsigned char record[38];
    for (auto _ : state) {
        bool ok = readKeyFileRaw(file, record);
        uLong crc = crc32(0L, plain.data(), static_cast<uInt>(state.range(0)));
        EVP_CIPHER_CTX *enc = freshContext(k, 1);
        ok = ok && enc != nullptr &&
             cbcPass(enc, k.iv, 1, plain.data(), cipher.data(), static_cast<int>(n));
        EVP_CIPHER_CTX_free(enc);

        ok = ok && readKeyFileRaw(file, record);
        EVP_CIPHER_CTX *dec = freshContext(k, 0);
        ok = ok && dec != nullptr &&
             cbcPass(dec, k.iv, 0, cipher.data(), back.data(), static_cast<int>(n));
        EVP_CIPHER_CTX_free(dec);
        crc ^= crc32(0L, back.data(), static_cast<uInt>(state.range(0)));
        if (!ok) {
            state.SkipWithError("floor step failed");
            break;
        }
        benchmark::DoNotOptimize(crc);
    }
    setBytes(state);
}

void BM_FloorMode0(benchmark::State &state) {
    const std::string text = query(static_cast<std::size_t>(state.range(0)));
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const int n = static_cast<int>(text.size());
    std::vector<unsigned char> base64(static_cast<std::size_t>(n) / 3 * 4 + 8);
    std::vector<unsigned char> back(static_cast<std::size_t>(n) + 8);
    for (auto _ : state) {
        uLong crc = crc32(0L, bytes, static_cast<uInt>(n));
        const int encoded = EVP_EncodeBlock(base64.data(), bytes, n);
        const int decoded = EVP_DecodeBlock(back.data(), base64.data(), encoded);
        crc ^= crc32(0L, back.data(), static_cast<uInt>(n));
        if (decoded < n) {
            state.SkipWithError("OpenSSL Base64 failed");
            break;
        }
        benchmark::DoNotOptimize(crc);
    }
    setBytes(state);
}

// Damaged tokens of a query of n bytes in a mode, each failing one check.
// Mode 0: the Base64 padding byte made invalid, or the first byte of the
// text changed.  Mode 1: the last byte of the second last cipher block
// changed, which garbles the last byte of the cipher padding, or the first
// byte of the first cipher block, which garbles the first two blocks of
// text and leaves the padding alone.
std::string damagedToken(int mode, bool padding, std::int64_t n) {
    RoundTrip trip(static_cast<std::size_t>(n));
    int tokenLen = static_cast<int>(trip.token.size());
    if (zemEncodeUrl(trip.url.data(), static_cast<int>(trip.url.size()), trip.token.data(),
                     &tokenLen, mode, keys().path()) != UER_OK)
        return "";
    const std::string token = trip.token.data();
    std::vector<unsigned char> block = dataBlock(token);
    const std::size_t base64Pad = block.back();
    if (mode == 0 && padding) {
        block.back() = 0x7F;
    } else if (mode == 1 && padding) {
        block[block.size() - base64Pad - 9] ^= 0x5A;
    } else {
        block[0] ^= 0x01;
    }
    return withBlock(token, block);
}

// zemDecodeUrl of a token failing its padding check (range(1) 0) or its
// checksum (1), in the mode range(0), of a query of range(2) bytes.  Each
// call gets a fresh copy of the token (decoding unescapes it in place).
void BM_Refused(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const bool padding = state.range(1) == 0;
    const std::string token = damagedToken(mode, padding, state.range(2));
    std::vector<char> work(token.size() + 1), out(token.size() + 64);
    const int expected = padding ? UER_BADPAD : UER_CRC;
    for (auto _ : state) {
        std::memcpy(work.data(), token.c_str(), token.size() + 1);
        int outLen = static_cast<int>(out.size());
        int gotMode = -1;
        const int rc = zemDecodeUrl(work.data(), static_cast<int>(token.size()), out.data(),
                                    &outLen, &gotMode, keys().path());
        if (rc != expected) {
            state.SkipWithError("the damaged token gave another result");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// A tagged token of a query of n bytes that fails one check under
// drelo_decode: its padding or checksum damaged as damagedToken does it, or
// a genuine CRC over a wrong tag (the query with a MAC of its own, encoded
// without the convention).
std::string damagedTaggedToken(int mode, int failure, std::int64_t n) {
    const std::string q = query(static_cast<std::size_t>(n) - 37);
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = mode;
    o.key_dir = keys().path();
    o.integrity = failure != 2;
    const std::string text = failure == 2 ? q + "&MAC=00112233445566778899aabbccddeeff" : q;
    std::string token(drelo_encode_bound(&o, text.data(), text.size()), '\0');
    std::size_t len = token.size();
    drelo_error err;
    if (drelo_encode(&o, text.data(), text.size(), token.data(), &len, &err) != DRELO_OK) return "";
    token.resize(len);
    if (failure == 2) return token;
    std::vector<unsigned char> block = dataBlock(token);
    const std::size_t base64Pad = block.back();
    if (mode == 0 && failure == 0) {
        block.back() = 0x7F;
    } else if (mode == 1 && failure == 0) {
        block[block.size() - base64Pad - 9] ^= 0x5A;
    } else {
        block[0] ^= 0x01;
    }
    return withBlock(token, block);
}

// drelo_decode under require_integrity of a tagged token failing the check
// range(1) (0 padding, 1 checksum, 2 tag) in the mode range(0), of a query
// of about range(2) bytes.
void BM_TaggedRefused(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const int failure = static_cast<int>(state.range(1));
    const std::string token = damagedTaggedToken(mode, failure, state.range(2));
    const char *dirs[] = {keys().path()};
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    o.key_dirs = dirs;
    o.key_dir_count = 1;
    o.modes = DRELO_MODE(0) | DRELO_MODE(1);
    o.require_integrity = 1;
    std::vector<char> out(drelo_decode_bound(token.size()));
    static const int kReasons[] = {DRELO_REASON_PADDING, DRELO_REASON_CHECKSUM,
                                   DRELO_REASON_TAG_MISMATCH};
    for (auto _ : state) {
        std::size_t len = out.size();
        drelo_error err;
        const int kind =
            drelo_decode(&o, token.data(), token.size(), out.data(), &len, nullptr, &err);
        if (kind != DRELO_INVALID_TOKEN || err.reason != kReasons[failure]) {
            state.SkipWithError("the damaged token gave another result");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_FloorKeyFile);
BENCHMARK(BM_Mode1)->Arg(150)->Arg(300)->Arg(2048);
BENCHMARK(BM_Mode1Miss)->Arg(150)->Arg(300)->Arg(2048);
BENCHMARK(BM_FloorDes3)->Arg(150)->Arg(300)->Arg(2048);
BENCHMARK(BM_FloorMode1)->Arg(150)->Arg(300)->Arg(2048);
BENCHMARK(BM_Mode1)->Name("BM_Mode1Threads")->Arg(300)->Threads(1)->Threads(2)->UseRealTime();
// The same scaling without a key: what the machine allows at the moment.
BENCHMARK(BM_Mode0)->Name("BM_Mode0Threads")->Arg(300)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Mode0)->RangeMultiplier(4)->Range(1 << 10, 16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorMode0)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Refused)->ArgsProduct({{0, 1}, {0, 1}, {300, 1 << 20}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TaggedRefused)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {300, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    keys();  // the key directories settle before the first measurement, not inside it
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
