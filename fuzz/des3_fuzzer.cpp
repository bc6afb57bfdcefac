// des3CBC against OpenSSL's two-key triple DES in CBC mode (des-ede-cbc)
// on arbitrary keys, vectors and data, both directions, in one call and
// split at a block boundary into two calls on one context.
//
// Input: [key 1: 8][key 2: 8][iv: 8][split][data...]
//   The data's whole blocks are compared with OpenSSL; a tail of fewer than
//   8 bytes must be left as it was.  split picks the block boundary of the
//   split calls.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dreloCipher.h"
#include "fuzz_support.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// OpenSSL's des-ede-cbc over whole blocks, no padding.
Bytes openssl(const unsigned char *k1k2, const unsigned char *iv, const Bytes &in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    FUZZ_CHECK(ctx != nullptr);
    FUZZ_CHECK(
        EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, k1k2, iv, encrypt ? 1 : 0) == 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(in.size() + 8);
    int n = 0, tail = 0;
    FUZZ_CHECK(
        EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1);
    FUZZ_CHECK(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// des3CBC over buf, in one call (split 0) or as split bytes and the rest.
Bytes ours(const unsigned char *k1, const unsigned char *k2, const unsigned char *iv, Bytes buf,
           int direction, std::size_t split, Des3Info *after) {
    Des3Info ctx;
    FUZZ_CHECK(des3InitKey(&ctx, k1, k2, iv) == 0);
    const int total = static_cast<int>(buf.size());
    // A spare byte past the end, so that even an empty buffer has an
    // address (a null one is a programmer error that ends the process).
    buf.push_back(0xA5);
    if (split == 0) {
        FUZZ_CHECK(des3CBC(&ctx, buf.data(), total, direction) == 0);
    } else {
        FUZZ_CHECK(des3CBC(&ctx, buf.data(), static_cast<int>(split), direction) == 0);
        FUZZ_CHECK(des3CBC(&ctx, buf.data() + split, total - static_cast<int>(split), direction) ==
                   0);
    }
    FUZZ_CHECK(buf.back() == 0xA5);
    buf.pop_back();
    if (after != nullptr) *after = ctx;
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 25) return 0;
    unsigned char keys[16], iv[8];
    std::memcpy(keys, data, 16);
    std::memcpy(iv, data + 16, 8);
    const std::size_t splitChoice = data[24];
    const Bytes message(data + 25, data + size);

    const std::size_t whole = message.size() / 8 * 8;
    const Bytes blocks(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(whole));
    const std::size_t blockCount = whole / 8;
    const std::size_t split = blockCount == 0 ? 0 : (splitChoice % (blockCount + 1)) * 8;
    const unsigned char *k1 = keys;
    const unsigned char *k2 = keys + 8;

    // Enciphering: one call, split calls, and OpenSSL agree; the chaining
    // block ends on the last ciphertext block.
    Des3Info after;
    const Bytes sealed = ours(k1, k2, iv, blocks, DES_ENCRYPT, 0, &after);
    FUZZ_CHECK(sealed == openssl(keys, iv, blocks, true));
    FUZZ_CHECK(ours(k1, k2, iv, blocks, DES_ENCRYPT, split, nullptr) == sealed);
    FUZZ_CHECK(std::memcmp(after.chain, whole == 0 ? iv : sealed.data() + whole - 8, 8) == 0);
    FUZZ_CHECK(std::memcmp(after.iv, iv, 8) == 0);

    // Deciphering gives the blocks back, also in split calls.
    FUZZ_CHECK(ours(k1, k2, iv, sealed, DES_DECRYPT, 0, nullptr) == blocks);
    FUZZ_CHECK(ours(k1, k2, iv, sealed, DES_DECRYPT, split, nullptr) == blocks);

    // Deciphering arbitrary data agrees with OpenSSL.
    FUZZ_CHECK(ours(k1, k2, iv, blocks, DES_DECRYPT, split, nullptr) ==
               openssl(keys, iv, blocks, false));

    // A tail that is not a whole block stays as it was, in both directions.
    if (message.size() != whole) {
        for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
            const Bytes out = ours(k1, k2, iv, message, direction, 0, nullptr);
            const Bytes expected =
                direction == DES_ENCRYPT ? sealed : openssl(keys, iv, blocks, false);
            FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.begin()));
            FUZZ_CHECK(std::equal(message.begin() + static_cast<std::ptrdiff_t>(whole),
                                  message.end(), out.begin() + static_cast<std::ptrdiff_t>(whole)));
        }
    }

    // A count of zero or less changes nothing, not even the chain.
    Des3Info ctx;
    des3InitKey(&ctx, k1, k2, iv);
    Bytes untouched = message;
    untouched.push_back(0xA5);
    des3CBC(&ctx, untouched.data(), -static_cast<int>(splitChoice), DES_ENCRYPT);
    untouched.pop_back();
    FUZZ_CHECK(untouched == message);
    FUZZ_CHECK(std::memcmp(ctx.chain, iv, 8) == 0);

    // The single-block function agrees with the first block of the chain
    // started from a zero vector.
    if (blockCount > 0) {
        unsigned char block[8];
        des3Block(blocks.data(), block, &after.schedule1, &after.schedule2, DES_ENCRYPT);
        const unsigned char zero[8] = {};
        const Bytes first(blocks.begin(), blocks.begin() + 8);
        FUZZ_CHECK(std::memcmp(block, openssl(keys, zero, first, true).data(), 8) == 0);
        des3Block(block, block, &after.schedule1, &after.schedule2, DES_DECRYPT);
        FUZZ_CHECK(std::memcmp(block, blocks.data(), 8) == 0);
    }
    return 0;
}
