/*
 * A C program linked against libdreloCrypt alone: no -lz, no C++ runtime
 * named on its link line.  It calls the library through its public headers
 * and zlib's crc32/get_crc_table through zlib's own prototypes, and checks
 * that those two come from libdreloCrypt (zlib is linked into it) and that
 * no libz.so is loaded at all.
 *
 * Arguments (each optional):
 *   version=TEXT  the version string the library must report (may be empty)
 *   libdir=DIR    the directory the library must have been loaded from
 *
 * Exit status 0 when every check passes; each failure is named on stderr.
 */
#define _GNU_SOURCE /* dladdr, RTLD_NOLOAD */
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dreloCipher.h"
#include "dreloCrypt.h"

/* zlib's prototypes (z_crc_t is a 32-bit unsigned int on these hosts). */
unsigned long crc32(unsigned long crc, const unsigned char *buf, unsigned int len);
const unsigned int *get_crc_table(void);

static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void checkBytes(const unsigned char *got, const unsigned char *want, size_t n,
                       const char *what) {
    check(memcmp(got, want, n) == 0, what);
}

/* Whether file, with links resolved, lies directly in dir. */
static int sameDirectory(const char *file, const char *dir) {
    char *fileReal = realpath(file, NULL);
    char *dirReal = realpath(dir, NULL);
    int same = 0;
    if (fileReal != NULL && dirReal != NULL) {
        char *slash = strrchr(fileReal, '/');
        if (slash != NULL) {
            *slash = '\0';
            same = strcmp(fileReal, dirReal) == 0;
        }
    }
    if (!same) {
        fprintf(stderr, "library file %s is not in %s\n", file, dir);
    }
    free(fileReal);
    free(dirReal);
    return same;
}

static void checkZlib(const char *libdir) {
    static const unsigned char digits[] = "123456789";
    unsigned long part;
    const unsigned int *table = get_crc_table();
    Dl_info where;

    /* The standard CRC-32 check value, whole and in two pieces. */
    check(crc32(0, digits, 9) == 0xCBF43926UL, "crc32 of \"123456789\"");
    part = crc32(0, digits, 4);
    check(crc32(part, digits + 4, 5) == 0xCBF43926UL, "crc32 continued over two calls");
    check(crc32(0, NULL, 0) == 0, "crc32 initial value");

    check(table != NULL && table[0] == 0 && table[1] == 0x77073096U && table[255] == 0x2D02EF8DU,
          "get_crc_table entries 0, 1 and 255");

    /* The table lives in libdreloCrypt's own image, and no libz is mapped. */
    memset(&where, 0, sizeof where);
    check(table != NULL && dladdr(table, &where) != 0 && where.dli_fname != NULL &&
              strstr(where.dli_fname, "libdreloCrypt") != NULL,
          "crc table belongs to libdreloCrypt");
    check(dlopen("libz.so.1", RTLD_LAZY | RTLD_NOLOAD) == NULL, "libz.so.1 is not loaded");
    if (libdir != NULL && where.dli_fname != NULL) {
        check(sameDirectory(where.dli_fname, libdir), "library loaded from the expected directory");
    }
}

static void checkVersion(const char *expected) {
    char buf[10];
    int len = (int)sizeof buf;
    const int needed = (int)strlen(expected) + 1;

    check(zemGetLibVersion(buf, &len) == UER_OK, "zemGetLibVersion, capacity 10");
    check(strcmp(buf, expected) == 0, "version string");
    check(len == (int)sizeof buf, "capacity left as passed on success");

    memset(buf, 'x', sizeof buf);
    len = needed - 1;
    check(zemGetLibVersion(buf, &len) == UER_BADSIZE, "zemGetLibVersion, one byte short");
    check(len == needed, "needed size reported");
    check(buf[0] == 'x', "buffer untouched when too small");
}

static void checkBase64(void) {
    /* RFC 4648, section 10. */
    static const char *const vectors[][2] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    size_t i;
    for (i = 0; i < sizeof vectors / sizeof vectors[0]; ++i) {
        const char *plain = vectors[i][0];
        const char *text = vectors[i][1];
        const uint32_t n = (uint32_t)strlen(plain);
        char encoded[16];
        unsigned char decoded[16];

        memset(encoded, '#', sizeof encoded);
        check(HTUU_encode((const unsigned char *)plain, n, encoded) == (int)strlen(text),
              "HTUU_encode length");
        check(strcmp(encoded, text) == 0, "HTUU_encode text");
        check(HTUU_decode(text, decoded, (int)sizeof decoded) == (int)n, "HTUU_decode count");
        check(memcmp(decoded, plain, n) == 0, "HTUU_decode bytes");
    }
}

static void checkDes(void) {
    /* FIPS 81 appendix B: "Now is t" under key 0123456789ABCDEF. */
    static const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static const unsigned char plain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    static const unsigned char cipher[8] = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};
    unsigned char keyCopy[8];
    unsigned char block[8];
    uint32_t words[2];
    DesSubkeys schedule;
    int i;

    check(desGenerateSubkeys(key, &schedule) == 0, "desGenerateSubkeys");
    check(desBlock(plain, block, &schedule, DES_ENCRYPT) == 0, "desBlock encipher");
    checkBytes(block, cipher, 8, "desBlock known answer");
    check(desBlock(block, block, &schedule, DES_DECRYPT) == 0, "desBlock decipher in place");
    checkBytes(block, plain, 8, "desBlock deciphers back");

    /* Word form: byte 0 in the least significant position of word 0. */
    words[0] = words[1] = 0;
    for (i = 3; i >= 0; --i) {
        words[0] = (words[0] << 8) | plain[i];
        words[1] = (words[1] << 8) | plain[i + 4];
    }
    check(des_encrypt(words, words, &schedule, DES_ENCRYPT) == 0, "des_encrypt");
    for (i = 0; i < 4; ++i) {
        block[i] = (unsigned char)(words[0] >> (8 * i));
        block[i + 4] = (unsigned char)(words[1] >> (8 * i));
    }
    checkBytes(block, cipher, 8, "des_encrypt known answer on the word form");

    /* Odd parity already: unchanged and not weak.  All zero: parity set in
     * place, and the result is the weak key 0101010101010101. */
    memcpy(keyCopy, key, 8);
    check(desCheckKey(keyCopy) == 0, "desCheckKey, ordinary key");
    checkBytes(keyCopy, key, 8, "desCheckKey keeps a key of odd parity");
    memset(keyCopy, 0, sizeof keyCopy);
    check(desCheckKey(keyCopy) == -2, "desCheckKey, weak key");
    for (i = 0; i < 8; ++i) {
        check(keyCopy[i] == 0x01, "desCheckKey sets odd parity in place");
    }
}

static void checkTripleDes(void) {
    /* Two-key triple DES (E1 D2 E1), CBC; the values agree with OpenSSL's
     * des-ede-cbc and des-ede-ecb. */
    static const unsigned char key1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static const unsigned char key2[8] = {0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01};
    static const unsigned char iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
    static const unsigned char plain[24] = "Now is the time for all ";
    static const unsigned char cbc[24] = {0x13, 0x4B, 0x98, 0xF8, 0xEE, 0xB3, 0xF6, 0x07,
                                          0x9F, 0x1A, 0x82, 0xE0, 0x64, 0x0D, 0x5F, 0x2F,
                                          0x8E, 0x09, 0x06, 0x61, 0xC4, 0x28, 0x64, 0xA1};
    static const unsigned char ecb0[8] = {0xB7, 0x83, 0x57, 0x79, 0xEE, 0x26, 0xAC, 0xB7};
    unsigned char buf[24];
    unsigned char block[8];
    Des3Info info;

    check(des3InitKey(&info, key1, key2, iv) == 0, "des3InitKey");
    check(des3Block(plain, block, &info.schedule1, &info.schedule2, DES_ENCRYPT) == 0, "des3Block");
    checkBytes(block, ecb0, 8, "des3Block known answer");

    memcpy(buf, plain, sizeof buf);
    check(des3CBC(&info, buf, (int)sizeof buf, DES_ENCRYPT) == 0, "des3CBC encipher");
    checkBytes(buf, cbc, sizeof buf, "des3CBC known answer");

    /* Deciphering in two calls on a fresh context: the chain carries over. */
    check(des3InitKey(&info, key1, key2, iv) == 0, "des3InitKey again");
    check(des3CBC(&info, buf, 8, DES_DECRYPT) == 0, "des3CBC decipher, first block");
    check(des3CBC(&info, buf + 8, 16, DES_DECRYPT) == 0, "des3CBC decipher, the rest");
    checkBytes(buf, plain, sizeof buf, "des3CBC round trip");
}

static void checkTokens(void) {
    /* A crypto mode 0 token both ways; mode 0 needs no key. */
    static const char expected[] = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";
    char url[64] = "PID=ABC1234&N=12";
    char token[128];
    int tokenLen = (int)sizeof token;
    int urlLen;
    int mode = -1;
    zemKeyInfo info;

    check(zemEncodeUrl(url, (int)strlen(url), token, &tokenLen, 0, NULL) == UER_OK,
          "zemEncodeUrl, mode 0");
    check(tokenLen == (int)strlen(expected) && strcmp(token, expected) == 0,
          "mode 0 token text and length");

    memset(url, 0, sizeof url);
    urlLen = (int)sizeof url;
    check(zemDecodeUrl(token, (int)strlen(token), url, &urlLen, &mode, ".") == UER_OK,
          "zemDecodeUrl, mode 0");
    check(strcmp(url, "PID=ABC1234&N=12") == 0 && urlLen == 16 && mode == 0,
          "mode 0 token opens to its query string");

    /* Unix builds refuse a null key directory before reading anything. */
    check(zemGetKeyInfo(&info, NULL, "ABC") == UER_BADPARM, "zemGetKeyInfo, null keyPath");
}

int main(int argc, char **argv) {
    const char *version = NULL;
    const char *libdir = NULL;
    int i;

    for (i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "version=", 8) == 0) {
            version = argv[i] + 8;
        } else if (strncmp(argv[i], "libdir=", 7) == 0) {
            libdir = argv[i] + 7;
        } else {
            fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    checkZlib(libdir);
    if (version != NULL) {
        checkVersion(version);
    }
    checkBase64();
    checkDes();
    checkTripleDes();
    checkTokens();

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    puts("all checks passed");
    return 0;
}
