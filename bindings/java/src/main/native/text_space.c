/*
 * Blocks are carved in order from the local array, with malloc for one that does not fit, and the
 * counters set by init tell release what to wipe and free.
 */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "text_space.h"

#include <stdlib.h>
#include <string.h>

void text_space_init(text_space *space) {
    space->used = 0;
    space->last = 0;
    space->heap_count = 0;
}

void *text_space_take(text_space *space, size_t size) {
    if (size == 0) size = 1;
    /* Rounds up to a multiple of 64: used at 100 gives 128. */
    const size_t start = (space->used + 63) & ~(size_t)63;
    if (start <= sizeof space->local && size <= sizeof space->local - start) {
        space->used = start + size;
        space->last = start;
        return space->local + start;
    }
    /* A block without a table entry could not be wiped or freed later. */
    if (space->heap_count == TEXT_SPACE_HEAP_BLOCKS) return NULL;
    void *block = malloc(size);
    if (block == NULL) return NULL;
    space->heap[space->heap_count].at = block;
    space->heap[space->heap_count].size = size;
    space->heap_count++;
    return block;
}

void text_space_written(text_space *space, const void *block, size_t written) {
    /* This only ever lowers used, so the next take may reuse the tail; heap blocks stay wiped in
       full. */
    if (block == space->local + space->last && written <= space->used - space->last)
        space->used = space->last + written;
}

void text_space_release(text_space *space) {
    /* explicit_bzero: the compiler may not drop a wipe of memory that is
     * never read again. */
    explicit_bzero(space->local, space->used);
    space->used = 0;
    for (size_t i = 0; i < space->heap_count; i++) {
        explicit_bzero(space->heap[i].at, space->heap[i].size);
        free(space->heap[i].at);
    }
    /* Keeps a second release from freeing the blocks again. */
    space->heap_count = 0;
}

void wipe_bytes(void *at, size_t n) { explicit_bzero(at, n); }
