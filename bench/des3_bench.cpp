// Two-key triple-DES CBC from 64 bytes to 1 MiB, enciphering and
// deciphering: des3CBC against OpenSSL's EVP des-ede-cbc, and each decipher
// path (table, AVX2 and AVX-512 bitsliced) called directly.  Each side sets
// up its key once and lets the chain run on from one iteration to the
// next, so all measure the same work: the CBC pass alone.  A path the
// processor lacks reports an error instead of a time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "des_decipher.hpp"
#include "dreloCipher.h"

namespace {

// The two keys differ because, in encipher-decipher-encipher order, equal keys would cancel down
// to a single DES pass.
constexpr unsigned char kKey1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr unsigned char kKey2[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr unsigned char kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

// Fills n bytes from a generator with a fixed seed, so every benchmark of one size starts from
// identical input on each run.
std::vector<unsigned char> sampleData(std::size_t n) {
    std::vector<unsigned char> data(n);
    std::uint32_t x = 0x9E3779B9u;
    for (unsigned char &b : data) {
        x = x * 1664525u + 1013904223u;
        // The top byte is kept because the low bits of a generator modulo 2^32 repeat quickly; the
        // lowest one merely alternates.
        b = static_cast<unsigned char>(x >> 24);
    }
    return data;
}

// Works in place: each iteration's output is the next one's input. Deciphering data that was never
// enciphered is fine here, since no padding is checked.
void projectCbc(benchmark::State &state, int direction) {
    auto data = sampleData(static_cast<std::size_t>(state.range(0)));
    Des3Info info;
    des3InitKey(&info, kKey1, kKey2, kIv);
    for (auto _ : state) {
        des3CBC(&info, data.data(), static_cast<int>(data.size()), direction);
        // These two calls make the compiler treat the buffer as used, so the pass cannot be
        // dropped as dead work.
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void pathDecipher(benchmark::State &state, drelo::des::DecipherPath path,
                  void (*decipher)(Des3Info &, unsigned char *, std::size_t) noexcept) {
    // Must precede any call of decipher: running vector instructions the processor lacks would
    // stop the whole program.
    if (!drelo::des::decipherPathAvailable(path)) {
        state.SkipWithError("path not available on this processor or build");
        return;
    }
    auto data = sampleData(static_cast<std::size_t>(state.range(0)));
    Des3Info info;
    des3InitKey(&info, kKey1, kKey2, kIv);
    for (auto _ : state) {
        // The length is passed in blocks, not bytes: 2048 bytes make 256 DES blocks of 8.
        decipher(info, data.data(), data.size() / DES_BLOCKSIZE);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Writes to a separate buffer, so unlike projectCbc the input stays the same throughout; encipher
// is 1 or 0.
void opensslCbc(benchmark::State &state, int encipher) {
    auto data = sampleData(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(data.size() + 8);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    unsigned char key[16];
    for (int i = 0; i < 8; ++i) {
        key[i] = kKey1[i];
        key[8 + i] = kKey2[i];
    }
    // A null context is caught first, so the initialisation never receives one.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key, kIv, encipher) != 1) {
        state.SkipWithError("EVP des-ede-cbc set-up failed");
        return;
    }
    // With padding on, a deciphering update holds back its last block: the first 64-byte call
    // would yield only 56 bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    for (auto _ : state) {
        int outLen = 0;
        if (EVP_CipherUpdate(ctx.get(), out.data(), &outLen, data.data(),
                             static_cast<int>(data.size())) != 1) {
            state.SkipWithError("EVP_CipherUpdate failed");
            // SkipWithError only records the error; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Drelo_Encrypt(benchmark::State &state) { projectCbc(state, DES_ENCRYPT); }
void BM_Drelo_Decrypt(benchmark::State &state) { projectCbc(state, DES_DECRYPT); }
void BM_OpenSSL_Encrypt(benchmark::State &state) { opensslCbc(state, 1); }
void BM_OpenSSL_Decrypt(benchmark::State &state) { opensslCbc(state, 0); }
// The path tested and the function passed must name the same implementation, here and in the next
// two.
void BM_Table_Decrypt(benchmark::State &state) {
    pathDecipher(state, drelo::des::DecipherPath::table, drelo::des::cbcDecipherTable);
}
void BM_Avx2_Decrypt(benchmark::State &state) {
    pathDecipher(state, drelo::des::DecipherPath::avx2, drelo::des::cbcDecipherAvx2);
}
void BM_Avx512_Decrypt(benchmark::State &state) {
    pathDecipher(state, drelo::des::DecipherPath::avx512, drelo::des::cbcDecipherAvx512);
}

// 64 B to 1 MiB: below, around and far above a bitsliced batch (2 or 4 KiB).
void sizes(benchmark::internal::Benchmark *b) {
    // Sizes must be multiples of 8: pathDecipher's division would drop a remainder that the byte
    // count still includes.
    for (std::int64_t n : {64, 256, 2048, 16384, 1 << 20}) b->Arg(n);
}

BENCHMARK(BM_Drelo_Encrypt)->Apply(sizes);
BENCHMARK(BM_OpenSSL_Encrypt)->Apply(sizes);
BENCHMARK(BM_Drelo_Decrypt)->Apply(sizes);
BENCHMARK(BM_Table_Decrypt)->Apply(sizes);
BENCHMARK(BM_Avx2_Decrypt)->Apply(sizes);
BENCHMARK(BM_Avx512_Decrypt)->Apply(sizes);
BENCHMARK(BM_OpenSSL_Decrypt)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
