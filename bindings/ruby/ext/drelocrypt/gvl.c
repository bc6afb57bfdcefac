/* See gvl.h. */
#include "gvl.h"

#include <ruby.h>
#include <ruby/thread.h>

typedef struct rd_released {
    void *(*f)(void *);
    void *arg;
    int ran;
} rd_released;

static void *run(void *p) {
    rd_released *r = p;
    r->f(r->arg);
    r->ran = 1;
    return NULL;
}

void rd_without_gvl(void *(*f)(void *), void *arg) {
    rd_released r = {f, arg, 0};
    /* A library call ends by itself, soon: no unblocking function. */
    rb_thread_call_without_gvl2(run, &r, NULL, NULL);
    if (!r.ran) run(&r);
}
