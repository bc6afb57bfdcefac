// Two-key triple-DES CBC over 256-byte and 16 KiB buffers, enciphering and
// deciphering: des3CBC against OpenSSL's EVP des-ede-cbc.  Each side sets up
// its key once and lets the chain run on from one iteration to the next, so
// both measure the same work: the CBC pass alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dreloCipher.h"

namespace {

constexpr unsigned char kKey1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr unsigned char kKey2[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr unsigned char kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

std::vector<unsigned char> sampleData(std::size_t n) {
    std::vector<unsigned char> data(n);
    std::uint32_t x = 0x9E3779B9u;
    for (unsigned char &b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return data;
}

void projectCbc(benchmark::State &state, int direction) {
    auto data = sampleData(static_cast<std::size_t>(state.range(0)));
    Des3Info info;
    des3InitKey(&info, kKey1, kKey2, kIv);
    for (auto _ : state) {
        des3CBC(&info, data.data(), static_cast<int>(data.size()), direction);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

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
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key, kIv, encipher) != 1) {
        state.SkipWithError("EVP des-ede-cbc set-up failed");
        return;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    for (auto _ : state) {
        int outLen = 0;
        if (EVP_CipherUpdate(ctx.get(), out.data(), &outLen, data.data(),
                             static_cast<int>(data.size())) != 1) {
            state.SkipWithError("EVP_CipherUpdate failed");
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

BENCHMARK(BM_Drelo_Encrypt)->Arg(256)->Arg(16384);
BENCHMARK(BM_OpenSSL_Encrypt)->Arg(256)->Arg(16384);
BENCHMARK(BM_Drelo_Decrypt)->Arg(256)->Arg(16384);
BENCHMARK(BM_OpenSSL_Decrypt)->Arg(256)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
