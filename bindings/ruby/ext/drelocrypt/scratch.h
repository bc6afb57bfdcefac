/*
 * The texts of one call (key directories, a copy of the input while the
 * GVL is released, the parameters of decode_params, the output) in one
 * block: on the caller's stack when they fit, else from malloc.  Every
 * byte taken is wiped before the block is given up.
 */
#ifndef DRELOCRYPT_RUBY_SCRATCH_H
#define DRELOCRYPT_RUBY_SCRATCH_H

#include <stddef.h>

/* The part of a call's texts kept on the stack. */
#define RD_STACK_SCRATCH 8192

typedef struct rd_scratch {
    char *base;
    size_t capacity;
    size_t used;
    int on_heap;
} rd_scratch;

/* Gives s room for size bytes in all: stack (of RD_STACK_SCRATCH bytes)
 * when they fit, else one malloc block.  0 when memory ran out. */
int rd_scratch_open(rd_scratch *s, char *stack, size_t size);

/* n bytes of s, 16-byte aligned; null when s was not sized for them. */
void *rd_scratch_take(rd_scratch *s, size_t n);

/* Ends what rd_scratch_close wipes at end, when that is before the end of
 * what was taken: the last part taken is a buffer the library wrote only
 * the start of. */
void rd_scratch_written_to(rd_scratch *s, const char *end);

/* Wipes what was taken and frees a heap block. */
void rd_scratch_close(rd_scratch *s);

/* The bytes rd_scratch_take(s, n) uses at most (n plus alignment). */
#define RD_SCRATCH_SIZE(n) (((n) + 15) & ~(size_t)15)

void rd_wipe(void *p, size_t n);

#endif
