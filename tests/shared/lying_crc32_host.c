/*
 * A host program that defines its own crc32, giving a wrong value, and
 * exports it (as a program or another library loaded first may do): the
 * library exports zlib's crc32 too, but its own checksums must still come
 * from its own copy, so that its tokens stay right in any host.
 *
 * Argument: the key directory examples/keys.  Exit status 0 when every
 * check passes; each failure is named on stderr.
 */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "dreloCrypt.h"

#define LIE 0x5EBAD0C5UL

/* zlib's prototype, defined here with a wrong answer and exported (the
 * build hides symbols by default). */
__attribute__((visibility("default"))) unsigned long crc32(unsigned long crc,
                                                           const unsigned char *buf,
                                                           unsigned int len);
unsigned long crc32(unsigned long crc, const unsigned char *buf, unsigned int len) {
    (void)crc;
    (void)buf;
    (void)len;
    return LIE;
}

static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* The README's example, in modes 0 and 1 under examples/keys. */
static const char kQuery[] = "PID=ABC1234&N=12";
static const char kToken0[] = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";
static const char kToken1[] = "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD";

static void roundTrip(int mode, const char *expected, const char *keyDir) {
    char query[sizeof kQuery];
    char token[256];
    char opened[256];
    int tokenLen = (int)sizeof token;
    int openedLen = (int)sizeof opened;
    int gotMode = -1;
    memcpy(query, kQuery, sizeof kQuery);
    check(zemEncodeUrl(query, (int)strlen(query), token, &tokenLen, mode, keyDir) == UER_OK &&
              strcmp(token, expected) == 0,
          mode == 0 ? "mode 0 token" : "mode 1 token");
    memcpy(token, expected, strlen(expected) + 1);
    check(zemDecodeUrl(token, (int)strlen(token), opened, &openedLen, &gotMode, keyDir) == UER_OK &&
              strcmp(opened, kQuery) == 0 && gotMode == mode,
          mode == 0 ? "mode 0 token opens" : "mode 1 token opens");
}

int main(int argc, char **argv) {
    typedef unsigned long (*Crc32)(unsigned long, const unsigned char *, unsigned int);
    Crc32 global;
    if (argc != 2) {
        fprintf(stderr, "usage: %s KEYDIR\n", argv[0]);
        return 2;
    }
    /* The lie must be what the process resolves crc32 to, or this test
     * shows nothing. */
    *(void **)(&global) = dlsym(RTLD_DEFAULT, "crc32");
    check(global != NULL && global(0, (const unsigned char *)"x", 1) == LIE,
          "the host's crc32 is the one the process exports");
    roundTrip(0, kToken0, argv[1]);
    roundTrip(1, kToken1, argv[1]);
    return failures == 0 ? 0 : 1;
}
