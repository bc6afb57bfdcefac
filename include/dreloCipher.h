/*
 * dreloCipher - the cipher primitives under dreloCrypt's tokens: DES
 * (FIPS 46-3), two-key triple DES in CBC mode (SP 800-67 keying option 2,
 * SP 800-38A CBC) and Base64 (RFC 4648, standard alphabet).
 *
 * Byte conventions: byte 0 of a block or key holds bits 1 to 8 of the
 * standard's 64-bit value, bit 1 being its most significant bit.  The word
 * form of a block (des_encrypt) is word 0 = bytes 0..3 and word 1 = bytes
 * 4..7, each little-endian (byte 0 in the least significant position),
 * built arithmetically so that it is the same on every processor.
 *
 * These functions are exported by the Unix shared objects; the Windows DLLs
 * keep them internal.
 */
#ifndef DRELOCIPHER_H
#define DRELOCIPHER_H

#include <stdint.h>

#include "drelo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define DES_BLOCKSIZE 8
#define DES_ENCRYPT   1
#define DES_DECRYPT   0

/* A DES key schedule: one pair of words per round, round 1 first.  Only
 * desGenerateSubkeys writes it and only des_encrypt reads it. */
typedef struct DesSubkeys {
    uint32_t subkeys[16][2];
} DesSubkeys;

/* Two-key triple-DES CBC context.  The chaining block carries the chain
 * from one des3CBC call to the next. */
typedef struct Des3Info {
    unsigned char iv[DES_BLOCKSIZE];
    DesSubkeys    schedule1;
    DesSubkeys    schedule2;
    unsigned char chain[DES_BLOCKSIZE];
} Des3Info;
/* clang-format on */

/* Builds the schedule of an 8-byte key (parity bits ignored).  Returns 0. */
DRELO_API int desGenerateSubkeys(const unsigned char key[8], DesSubkeys *schedule) DRELO_NOEXCEPT;

/* One DES block on the word form.  in and out may be the same storage.
 * direction DES_DECRYPT (0) deciphers, any other value enciphers.
 * Returns 0. */
DRELO_API int des_encrypt(const uint32_t in[2], uint32_t out[2], const DesSubkeys *schedule,
                          int direction) DRELO_NOEXCEPT;

/* One DES block on bytes; in and out may be the same storage.  Returns 0. */
DRELO_API int desBlock(const unsigned char in[8], unsigned char out[8], const DesSubkeys *schedule,
                       int direction) DRELO_NOEXCEPT;

/* Sets odd parity on the key in place, then answers -2 if the key's first
 * four bytes equal those of a weak, semi-weak or possibly weak key, else 0. */
DRELO_API int desCheckKey(unsigned char key[8]) DRELO_NOEXCEPT;

/* Fills the context from key 1, key 2 and the initialisation vector; the
 * inputs may be overwritten afterwards.  No parity or weak-key check.
 * Returns 0.  Null arguments fail an assertion on the Unix builds. */
DRELO_API int des3InitKey(Des3Info *cryptInfo, const unsigned char *userKey1,
                          const unsigned char *userKey2, const unsigned char *iv) DRELO_NOEXCEPT;

/* E1(D2(E1(x))) for a non-zero direction, D1(E2(D1(y))) for DES_DECRYPT.
 * in and out may be the same storage.  Returns 0. */
DRELO_API int des3Block(const unsigned char in[8], unsigned char out[8],
                        const DesSubkeys *schedule1, const DesSubkeys *schedule2,
                        int direction) DRELO_NOEXCEPT;

/* CBC over the noBytes / 8 whole blocks of buffer, in place; a tail of
 * noBytes % 8 bytes is left unchanged, and noBytes <= 0 does nothing.  The
 * chain continues across calls on the same context.  Returns 0.  On the
 * Unix builds a null argument or a direction other than DES_ENCRYPT or
 * DES_DECRYPT fails an assertion and ends the process. */
DRELO_API int des3CBC(Des3Info *cryptInfo, unsigned char *buffer, int noBytes,
                      int direction) DRELO_NOEXCEPT;

/* Timing.  In x86-64 builds made with GCC or clang (not Windows), des3CBC
 * deciphers calls of 48 blocks or more with a bitsliced triple DES
 * (AVX-512F and VL where the processor has them, else AVX2): no branch and
 * no memory address depends on the key or the data, so its time depends
 * on the length alone.  Everything else is not constant-time: shorter
 * calls, enciphering, the key schedule (des3InitKey, desGenerateSubkeys)
 * and the other functions here use table lookups indexed by key and data,
 * and so does deciphering on processors without AVX2 and on other
 * targets.  The environment variable DRELO_DES3_PATH (table, avx2, avx512)
 * forces one decipher path for every length, for testing. */

/* Base64-encodes length bytes into output, which must hold
 * 4 * ceil(length / 3) + 1 bytes.  Returns the characters written (the NUL
 * not counted); pads with '=' and adds no line breaks. */
DRELO_API int HTUU_encode(const unsigned char *input, uint32_t length, char *output) DRELO_NOEXCEPT;

/* Decodes the Base64 run at the start of text (after leading blanks and
 * tabs) into output, storing nothing at or beyond capacity.  The run ends at
 * the first character outside the alphabet ('=', NUL, anything else).
 * Returns the decoded byte count, which can exceed capacity when the text
 * holds more than fits.  Up to two bytes after the count (within capacity)
 * may be overwritten.  Writes no terminator. */
DRELO_API int HTUU_decode(const char *text, unsigned char *output, int capacity) DRELO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DRELOCIPHER_H */
