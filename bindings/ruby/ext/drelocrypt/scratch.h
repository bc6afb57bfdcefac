/*
 * The texts of one call (key directories, a copy of the input while the
 * GVL is released, the parameters of decode_params, the output) in one
 * block: on the caller's stack when they fit, else from malloc.  Every
 * byte taken is wiped before the block is given up.
 *
 * Opening, taking and closing are inline: a short call does little else,
 * and a call into the extension's own functions costs as much as the
 * work.
 */
#ifndef DRELOCRYPT_RUBY_SCRATCH_H
#define DRELOCRYPT_RUBY_SCRATCH_H

#include <stddef.h>
#include <stdlib.h>

/* The part of a call's texts kept on the stack. */
#define RD_STACK_SCRATCH 8192

typedef struct rd_scratch {
    char *base;
    size_t capacity;
    size_t used;
    int on_heap;
} rd_scratch;

/* The bytes rd_scratch_take(s, n) uses at most (n plus alignment). */
#define RD_SCRATCH_SIZE(n) (((n) + 15) & ~(size_t)15)

void rd_wipe(void *p, size_t n);

/* Gives s room for size bytes in all: stack (of RD_STACK_SCRATCH bytes)
 * when they fit, else one malloc block.  0 when memory ran out. */
static inline int rd_scratch_open(rd_scratch *s, char *stack, size_t size) {
    s->used = 0;
    s->on_heap = size > RD_STACK_SCRATCH;
    s->capacity = s->on_heap ? size : RD_STACK_SCRATCH;
    s->base = s->on_heap ? malloc(size) : stack;
    return s->base != NULL;
}

/* n bytes of s, 16-byte aligned; null when s was not sized for them. */
static inline void *rd_scratch_take(rd_scratch *s, size_t n) {
    const size_t size = RD_SCRATCH_SIZE(n);
    if (size > s->capacity - s->used) return NULL;
    void *p = s->base + s->used;
    s->used += size;
    return p;
}

/* Ends what rd_scratch_close wipes at end, when that is before the end of
 * what was taken: the last part taken is a buffer the library wrote only
 * the start of. */
static inline void rd_scratch_written_to(rd_scratch *s, const char *end) {
    const size_t used = (size_t)(end - s->base);
    if (used < s->used) s->used = used;
}

/* Wipes what was taken and frees a heap block. */
static inline void rd_scratch_close(rd_scratch *s) {
    if (s->base == NULL) return;
    rd_wipe(s->base, s->used < s->capacity ? s->used : s->capacity);
    if (s->on_heap) free(s->base);
    s->base = NULL;
}

#endif
