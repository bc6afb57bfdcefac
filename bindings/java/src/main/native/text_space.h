/*
 * text_space.h - memory for one call's texts.
 *
 * A call's texts (the query string, the token, the opened text and their
 * UTF-16 forms) go into a space on the caller's stack when they fit and
 * into malloc'd memory otherwise; every byte handed out is wiped before
 * the space is given up, whether the call succeeded or not.
 */
#ifndef DRELO_JNI_TEXT_SPACE_H
#define DRELO_JNI_TEXT_SPACE_H

#include <stddef.h>

/* Texts up to this size in all come from the stack. */
#define TEXT_SPACE_LOCAL 8192

/* Up to this many blocks may come from malloc in one call. */
#define TEXT_SPACE_HEAP_BLOCKS 6

typedef struct text_space {
    size_t used; /* bytes of local handed out */
    size_t last; /* where the last block from local starts */
    size_t heap_count;
    struct {
        void *at;
        size_t size;
    } heap[TEXT_SPACE_HEAP_BLOCKS];
    _Alignas(64) unsigned char local[TEXT_SPACE_LOCAL];
} text_space;

void text_space_init(text_space *space);

/* size bytes (at least one) from the space, on a 64-byte boundary; null
 * when malloc fails. */
void *text_space_take(text_space *space, size_t size);

/* Says that only the first written bytes of block, the last one taken
 * from the space, hold anything: a block on the stack is wiped that far.
 * (The caller wipes what else a library call wrote into the block.) */
void text_space_written(text_space *space, const void *block, size_t written);

/* Wipes every byte handed out and frees the heap blocks. */
void text_space_release(text_space *space);

/* Wipes n bytes at at (memory a text was in that is not a space's). */
void wipe_bytes(void *at, size_t n);

#endif /* DRELO_JNI_TEXT_SPACE_H */
