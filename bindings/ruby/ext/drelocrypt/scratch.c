/* The wipe of a call's scratch block (see scratch.h). */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "scratch.h"

#include <string.h>

void rd_wipe(void *p, size_t n) {
    if (p != NULL && n > 0) explicit_bzero(p, n);
}
