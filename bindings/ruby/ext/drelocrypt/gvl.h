/* Running a library call without the GVL. */
#ifndef DRELOCRYPT_RUBY_GVL_H
#define DRELOCRYPT_RUBY_GVL_H

/* Runs f(arg) with the GVL released, so that other Ruby threads run
 * meanwhile.  Unlike rb_thread_call_without_gvl this never raises: an
 * interrupt (Thread#raise, Thread#kill, a signal) that arrives meanwhile is
 * handled at Ruby's next check, after the caller has wiped and freed its
 * memory.  When one is pending already, f runs with the GVL held. */
void rd_without_gvl(void *(*f)(void *), void *arg);

#endif
