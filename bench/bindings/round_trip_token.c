/*
 * The second reference of the binding benchmark: the same round trip
 * through libdrelotoken (drelo_encode, then drelo_decode of its token),
 * the C interface the Java and C# bindings call, with buffers sized once.
 * Same arguments and output as round_trip.c.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dreloToken.h"

static double cpuNanoseconds(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

struct trip {
    const char *query;
    size_t queryLen;
    char *token;
    char *out;
    size_t capacity;
    int mode;
    drelo_encode_opts encode;
    drelo_decode_opts decode;
};

static int roundTrip(struct trip *t) {
    size_t tokenLen = t->capacity;
    if (drelo_encode(&t->encode, t->query, t->queryLen, t->token, &tokenLen, NULL) != DRELO_OK)
        return 0;
    size_t outLen = t->capacity;
    int gotMode = -1;
    if (drelo_decode(&t->decode, t->token, tokenLen, t->out, &outLen, &gotMode, NULL) != DRELO_OK)
        return 0;
    return gotMode == t->mode && outLen == t->queryLen && memcmp(t->out, t->query, outLen) == 0;
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s MODE KEYDIR QUERYFILE BATCHES BATCH_MS\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[3], "rb");
    if (f == NULL) {
        perror(argv[3]);
        return 2;
    }
    static char query[1 << 16];
    const size_t len = fread(query, 1, sizeof query, f);
    fclose(f);
    const char *dirs[1] = {argv[2]};
    struct trip t;
    memset(&t, 0, sizeof t);
    t.query = query;
    t.queryLen = len;
    t.mode = atoi(argv[1]);
    t.encode = (drelo_encode_opts)DRELO_ENCODE_OPTS_INIT;
    t.encode.mode = t.mode;
    t.encode.key_dir = argv[2];
    t.decode = (drelo_decode_opts)DRELO_DECODE_OPTS_INIT;
    t.decode.key_dirs = dirs;
    t.decode.key_dir_count = 1;
    t.decode.modes = DRELO_MODE(t.mode);
    t.capacity = drelo_encode_bound(&t.encode, query, len);
    t.token = malloc(t.capacity);
    t.out = malloc(t.capacity);
    const int batches = atoi(argv[4]);
    const double budget = atof(argv[5]) * 1e6;
    for (int i = 0; i < 2000; i++) {
        if (!roundTrip(&t)) {
            fprintf(stderr, "round trip failed\n");
            return 1;
        }
    }
    for (int b = 0; b < batches; b++) {
        long trips = 0;
        const double start = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        double now = start;
        while (now - start < budget) {
            for (int i = 0; i < 256; i++) roundTrip(&t);
            trips += 256;
            now = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        }
        const double processNow = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        printf("%.1f %.1f\n", (now - start) / (double)trips,
               (processNow - processStart) / (double)trips);
    }
    free(t.token);
    free(t.out);
    return 0;
}
