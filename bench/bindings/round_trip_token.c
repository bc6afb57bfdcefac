/*
 * The token round trip of round_trip.c made through libdrelotoken, the
 * library the Go and Ruby bindings wrap (drelo_encode, then drelo_decode of
 * its token accepting the token's mode, one key directory), with buffers
 * sized once.  Same arguments and output as round_trip.c.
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
    const char *keyDir;
};

static int roundTrip(const struct trip *t) {
    drelo_encode_opts eo = DRELO_ENCODE_OPTS_INIT;
    eo.mode = t->mode;
    eo.key_dir = t->keyDir;
    size_t tokenLen = t->capacity;
    drelo_error e;
    if (drelo_encode(&eo, t->query, t->queryLen, t->token, &tokenLen, &e) != DRELO_OK) return 0;
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    const char *dirs[1] = {t->keyDir};
    o.key_dirs = dirs;
    o.key_dir_count = 1;
    o.modes = DRELO_MODE(t->mode);
    size_t outLen = t->capacity;
    int gotMode = -1;
    if (drelo_decode(&o, t->token, tokenLen, t->out, &outLen, &gotMode, &e) != DRELO_OK) return 0;
    return gotMode == t->mode && outLen == t->queryLen && memcmp(t->out, t->query, outLen) == 0;
}

static char *readFile(const char *path, long *len) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *len = ftell(f);
    rewind(f);
    char *text = malloc((size_t)*len + 1);
    if (text != NULL && fread(text, 1, (size_t)*len, f) != (size_t)*len) {
        free(text);
        text = NULL;
    }
    fclose(f);
    return text;
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s MODE KEYDIR QUERYFILE BATCHES BATCH_MS\n", argv[0]);
        return 2;
    }
    long len = 0;
    char *query = readFile(argv[3], &len);
    if (query == NULL) {
        perror(argv[3]);
        return 2;
    }
    struct trip t = {query, (size_t)len, NULL, NULL, (size_t)len * 4 + 256, atoi(argv[1]), argv[2]};
    t.token = malloc(t.capacity);
    t.out = malloc(t.capacity);
    const int batches = atoi(argv[4]);
    const double budget = atof(argv[5]) * 1e6;
    /* Warm-up: the key cache, the branch predictors, the page tables. */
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
    free(query);
    free(t.token);
    free(t.out);
    return 0;
}
