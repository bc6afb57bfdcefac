// Token round trips (zemEncodeUrl, then zemDecodeUrl of its token) beside
// floors measured in the same run, so that every figure can be read as a
// ratio on the same machine at the same moment:
//
//   Mode1/<bytes>          mode 1 round trip, key cache warm
//   Mode1Miss/<bytes>      the same with the key cache emptied before each trip
//   Mode1Threads/<bytes>   the warm round trip on 1 and 2 threads at once
//   Mode0Threads/<bytes>   a mode 0 round trip (no key) on 1 and 2 threads
//   Mode0/<bytes>          mode 0 round trip of a large query string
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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dreloCrypt.h"
#include "key_cache.hpp"
#include "key_files.hpp"
#include "querystring.hpp"

namespace {

// The key directory of the run: one key file ABC.des, old enough for the
// key cache to keep it (files changed within the last two seconds are read
// on every call).
class KeyDirectory {
public:
    KeyDirectory() {
        file_ = dir_.writeKeyFile("ABC", drelo::test::makeKeyRecord(drelo::test::sampleKeyAbc()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    const char *path() const { return dir_.path().c_str(); }
    const char *file() const { return file_.c_str(); }

private:
    drelo::test::TempDir dir_;
    std::string file_;
};

const KeyDirectory &keys() {
    static const KeyDirectory k;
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

// Round trips in the given mode; with emptyCache every trip finds the key
// cache empty and reads the key file.
void roundTrips(benchmark::State &state, int mode, bool emptyCache) {
    RoundTrip trip(static_cast<std::size_t>(state.range(0)));
    const char *dir = keys().path();
    for (auto _ : state) {
        if (emptyCache) drelo::clearKeyCache();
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

// The bytes the library enciphers for a query of n bytes: the formatted
// query string and its CRC-32, padded to whole blocks.
std::size_t blockBytes(std::int64_t n) {
    const drelo::ScratchBuffer formatted =
        drelo::formatUrl(query(static_cast<std::size_t>(n)).c_str());
    return (std::strlen(formatted.chars()) + 4 + 8) / 8 * 8;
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

}  // namespace

BENCHMARK_MAIN();
