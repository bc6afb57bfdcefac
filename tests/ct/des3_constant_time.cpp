// Constant-time check of a triple-DES decipher path, run under valgrind's
// memcheck (scripts/stages/65-constant-time.sh).  The key schedules, the
// chaining block and the ciphertext are marked undefined; memcheck then
// reports every branch and every memory address that depends on them.  A
// path that never branches on and never indexes memory with secret data
// runs clean.  The table path indexes its S-box tables with key and data,
// so run with "table" it must be reported: that shows the check can see.
//
// Usage: des3_constant_time avx2|avx512|table
// Exit status 0 when the path ran and gave the table path's plaintext;
// memcheck's own --error-exitcode reports what it found.
#include <valgrind/memcheck.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "des_decipher.hpp"
#include "dreloCipher.h"

namespace {

using drelo::des::DecipherPath;

// Three AVX2 batches and a partial one: full and padded batches both run.
constexpr std::size_t kBlocks = 3 * 256 + 5;

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s avx2|avx512|table\n", argv[0]);
        return 2;
    }
    const char *name = argv[1];
    DecipherPath path = DecipherPath::table;
    void (*decipher)(Des3Info &, unsigned char *, std::size_t) noexcept =
        drelo::des::cbcDecipherTable;
    if (std::strcmp(name, "avx2") == 0) {
        path = DecipherPath::avx2;
        decipher = drelo::des::cbcDecipherAvx2;
    } else if (std::strcmp(name, "avx512") == 0) {
        path = DecipherPath::avx512;
        decipher = drelo::des::cbcDecipherAvx512;
    } else if (std::strcmp(name, "table") != 0) {
        std::fprintf(stderr, "unknown path %s\n", name);
        return 2;
    }
    if (!drelo::des::decipherPathAvailable(path)) {
        std::printf("SKIPPED: the %s path is not available here\n", name);
        return 77;
    }

    const unsigned char key1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const unsigned char key2[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    const unsigned char iv[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    Des3Info info;
    des3InitKey(&info, key1, key2, iv);
    std::vector<unsigned char> buffer(8 * kBlocks);
    unsigned x = 0x2545F491u;
    for (unsigned char &b : buffer) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 23);
    }
    Des3Info reference = info;
    std::vector<unsigned char> expected = buffer;
    drelo::des::cbcDecipherTable(reference, expected.data(), kBlocks);

    // Everything secret from here on: both schedules, the chain, the data.
    VALGRIND_MAKE_MEM_UNDEFINED(&info.schedule1, sizeof info.schedule1);
    VALGRIND_MAKE_MEM_UNDEFINED(&info.schedule2, sizeof info.schedule2);
    VALGRIND_MAKE_MEM_UNDEFINED(info.chain, sizeof info.chain);
    VALGRIND_MAKE_MEM_UNDEFINED(buffer.data(), buffer.size());
    decipher(info, buffer.data(), kBlocks);
    VALGRIND_MAKE_MEM_DEFINED(buffer.data(), buffer.size());
    VALGRIND_MAKE_MEM_DEFINED(info.chain, sizeof info.chain);

    if (buffer != expected || std::memcmp(info.chain, reference.chain, 8) != 0) {
        std::printf("FAILED: the %s path does not give the table path's plaintext\n", name);
        return 1;
    }
    std::printf("%s: %zu blocks deciphered\n", name, kBlocks);
    return 0;
}
