/*
 * What the C runners of the binding benchmark share (round_trip.c,
 * round_trip_token.c): reading the query file, and the warm-up and timed
 * batches around a round trip, printed one line per batch as the CPU time
 * of one round trip in nanoseconds, of the calling thread and of the whole
 * process.  Each runner supplies only its round trip.
 */
#ifndef DRELO_BENCH_ROUND_TRIP_BATCHES_H
#define DRELO_BENCH_ROUND_TRIP_BATCHES_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double cpuNanoseconds(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

/* The whole file, terminated; NULL when it cannot be read. */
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
    if (text != NULL) text[*len] = '\0';
    return text;
}

/* Warms up (the key cache, the branch predictors, the page tables), then
 * times batches of about batchMs milliseconds of the calling thread's CPU
 * time.  roundTrip returns nonzero when the trip gave back its query
 * string.  Returns the program's exit status. */
static int runBatches(int (*roundTrip)(void *), void *trip, int batches, double batchMs) {
    const double budget = batchMs * 1e6;
    for (int i = 0; i < 2000; i++) {
        if (!roundTrip(trip)) {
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
            for (int i = 0; i < 256; i++) roundTrip(trip);
            trips += 256;
            now = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        }
        const double processNow = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        printf("%.1f %.1f\n", (now - start) / (double)trips,
               (processNow - processStart) / (double)trips);
    }
    return 0;
}

#endif
