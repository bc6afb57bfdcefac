/*
 * The reference of the binding benchmark: the token round trip
 * (zemEncodeUrl, then zemDecodeUrl of its token) made by a C program that
 * calls the library directly, with buffers sized once.
 *
 *   round_trip MODE KEYDIR QUERYFILE BATCHES BATCH_MS
 *
 * Prints one line per batch: the CPU time of one round trip in
 * nanoseconds, of the calling thread and of the whole process.
 * binding_ratios.py runs it beside the bindings' runners.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dreloCrypt.h"
#include "round_trip_batches.h"

struct trip {
    const char *query;
    int queryLen;
    char *url;
    char *token;
    char *out;
    int capacity;
    int mode;
    const char *keyDir;
};

/* One round trip; the query string is copied first because the library
 * removes a CRYPTO parameter from it in place, as every binding does. */
static int roundTrip(void *trip) {
    struct trip *t = trip;
    memcpy(t->url, t->query, (size_t)t->queryLen + 1);
    int tokenLen = t->capacity;
    if (zemEncodeUrl(t->url, t->queryLen, t->token, &tokenLen, t->mode, t->keyDir) != UER_OK)
        return 0;
    int outLen = t->capacity, gotMode = -1;
    if (zemDecodeUrl(t->token, tokenLen, t->out, &outLen, &gotMode, t->keyDir) != UER_OK) return 0;
    return gotMode == t->mode && outLen == t->queryLen &&
           memcmp(t->out, t->query, (size_t)outLen) == 0;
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
    struct trip t = {query, (int)len, NULL, NULL, NULL, (int)len * 4 + 256, atoi(argv[1]), argv[2]};
    t.url = malloc((size_t)len + 1);
    t.token = malloc((size_t)t.capacity);
    t.out = malloc((size_t)t.capacity);
    const int status = runBatches(roundTrip, &t, atoi(argv[4]), atof(argv[5]));
    free(query);
    free(t.url);
    free(t.token);
    free(t.out);
    return status;
}
