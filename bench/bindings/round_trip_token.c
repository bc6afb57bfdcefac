/*
 * The token round trip through libdrelotoken (drelo_encode, then
 * drelo_decode of its token accepting the one mode), made by a C program
 * with buffers sized once by the library's bounds: what the bindings call,
 * without a binding.
 *
 *   round_trip_token MODE KEYDIR QUERYFILE BATCHES BATCH_MS
 *
 * Prints one line per batch: the CPU time of one round trip in
 * nanoseconds, of the calling thread and of the whole process.
 * binding_ratios.py runs it beside round_trip.c and the bindings' runners.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dreloToken.h"
#include "round_trip_batches.h"

struct trip {
    const char *query;
    size_t queryLen;
    char *token;
    size_t tokenCapacity;
    char *out;
    size_t outCapacity;
    drelo_encode_opts encode;
    drelo_decode_opts decode;
};

static int roundTrip(void *trip) {
    struct trip *t = trip;
    size_t tokenLen = t->tokenCapacity;
    if (drelo_encode(&t->encode, t->query, t->queryLen, t->token, &tokenLen, NULL) != DRELO_OK)
        return 0;
    size_t outLen = t->outCapacity;
    int mode = -1;
    if (drelo_decode(&t->decode, t->token, tokenLen, t->out, &outLen, &mode, NULL) != DRELO_OK)
        return 0;
    return mode == t->encode.mode && outLen == t->queryLen && memcmp(t->out, t->query, outLen) == 0;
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
    const char *keyDirs[] = {argv[2]};
    struct trip t = {
        query, (size_t)len, NULL, 0, NULL, 0, DRELO_ENCODE_OPTS_INIT, DRELO_DECODE_OPTS_INIT};
    t.encode.mode = atoi(argv[1]);
    t.encode.key_dir = argv[2];
    t.decode.key_dirs = keyDirs;
    t.decode.key_dir_count = 1;
    t.decode.modes = DRELO_MODE(t.encode.mode);
    t.tokenCapacity = drelo_encode_bound(&t.encode, query, t.queryLen);
    t.outCapacity = drelo_decode_bound(t.tokenCapacity);
    t.token = malloc(t.tokenCapacity);
    t.out = malloc(t.outCapacity);
    const int status = runBatches(roundTrip, &t, atoi(argv[4]), atof(argv[5]));
    free(query);
    free(t.token);
    free(t.out);
    return status;
}
