/* A call's scratch block (see scratch.h). */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "scratch.h"

#include <stdlib.h>
#include <string.h>

void rd_wipe(void *p, size_t n) {
    if (p != NULL && n > 0) explicit_bzero(p, n);
}

int rd_scratch_open(rd_scratch *s, char *stack, size_t size) {
    s->used = 0;
    s->on_heap = size > RD_STACK_SCRATCH;
    s->capacity = s->on_heap ? size : RD_STACK_SCRATCH;
    s->base = s->on_heap ? malloc(size) : stack;
    return s->base != NULL;
}

void *rd_scratch_take(rd_scratch *s, size_t n) {
    const size_t size = RD_SCRATCH_SIZE(n);
    if (size > s->capacity - s->used) return NULL;
    void *p = s->base + s->used;
    s->used += size;
    return p;
}

void rd_scratch_written_to(rd_scratch *s, const char *end) {
    const size_t used = (size_t)(end - s->base);
    if (used < s->used) s->used = used;
}

void rd_scratch_close(rd_scratch *s) {
    if (s->base == NULL) return;
    rd_wipe(s->base, s->used < s->capacity ? s->used : s->capacity);
    if (s->on_heap) free(s->base);
    s->base = NULL;
}
