/*
 * The DreloCrypt extension: the library's calls for lib/drelocrypt.rb
 * (DreloCrypt::Native), the result structs, the exceptions, key_info and
 * the versions.
 */
#include <ruby.h>
#include <ruby/encoding.h>
#include <string.h>

#include "dreloToken.h"
#include "errors.h"
#include "gvl.h"
#include "token_calls.h"
#include "values.h"

/* Set once in Init_drelocrypt and registered there with the garbage collector, which does not scan
   C statics by itself. */
static VALUE cKeyInfo;

/* Carries the arguments and the outcome of one lookup through the single pointer that
   rd_without_gvl hands on. Both strings are borrowed and must outlive the call. */
typedef struct key_info_call {
    const char *key_dir;
    const char *key_id;
    zemKeyInfo info;
    int kind;
    drelo_error e;
} key_info_call;

/* Other Ruby threads may be running here, so this may touch only C memory: no VALUE, no allocation
   by Ruby, no raise. */
static void *key_info_without_gvl(void *arg) {
    key_info_call *c = arg;
    c->kind = drelo_key_info(c->key_dir, c->key_id, &c->info, &c->e);
    return NULL;
}

static VALUE key_info_of(const zemKeyInfo *info) {
    /* The values are positional: their order must match the member names given to KeyInfo in
       Init_drelocrypt. */
    return rb_struct_new(cKeyInfo, rb_utf8_str_new_cstr(info->keyId), INT2FIX(info->keySize),
                         rb_utf8_str_new_cstr(info->id), INT2FIX(info->version),
                         rb_utf8_str_new_cstr(info->marketId),
                         LL2NUM((long long)info->creationTime));
}

/* DreloCrypt.key_info(key_id, key_dir): the descriptive fields of a key
 * record, never key bytes.  Reads the key file without the GVL. */
static VALUE key_info(VALUE self, VALUE key_id, VALUE key_dir) {
    (void)self;
    /* Both conversions can raise, and a path object's to_path runs Ruby code, so they come before
       any C memory is held. */
    const VALUE id = rd_path(rd_text(key_id, "key_id"), "key_id");
    const VALUE dir = rd_path(key_dir, "key_dir");
    /* Terminated copies: other threads run while the file is read. */
    char id_copy[16];
    /* The length is in bytes and one byte is kept for the terminator: 15 bytes fit, 16 raise. */
    if (RSTRING_LEN(id) >= (long)sizeof id_copy)
        rb_enc_raise(rb_utf8_encoding(), rb_eArgError, "key_id is longer than %d bytes",
                     (int)sizeof id_copy - 1);
    memcpy(id_copy, RSTRING_PTR(id), (size_t)RSTRING_LEN(id));
    id_copy[RSTRING_LEN(id)] = '\0';
    key_info_call c;
    /* Leaves key_dir null when the argument is nil. */
    memset(&c, 0, sizeof c);
    c.key_id = id_copy;
    char *dir_copy = NULL;
    if (!NIL_P(dir)) {
        const size_t n = (size_t)RSTRING_LEN(dir);
        dir_copy = ruby_xmalloc(n + 1);
        memcpy(dir_copy, RSTRING_PTR(dir), n);
        dir_copy[n] = '\0';
        c.key_dir = dir_copy;
    }
    rd_without_gvl(key_info_without_gvl, &c);
    /* Freed before the outcome is looked at: building the struct can raise and rd_raise_outcome
       does not return, so either would leak the copy. A null pointer is accepted. */
    ruby_xfree(dir_copy);
    if (c.kind == DRELO_OK) return key_info_of(&c.info);
    /* Only a record that was read but failed the validity rule has fields to show; other failures
       carry nil. */
    rd_raise_outcome(&c.e, c.e.reason == DRELO_REASON_KEY_INVALID ? key_info_of(&c.info) : Qnil);
}

/* DreloCrypt.library_version: the seed library's version text ("1.1"). */
static VALUE library_version(VALUE self) {
    (void)self;
    char text[32];
    int len = (int)sizeof text;
    /* A failure gives an empty string, not an exception. */
    if (zemGetLibVersion(text, &len) != UER_OK) return rb_utf8_str_new_cstr("");
    return rb_utf8_str_new_cstr(text);
}

/* DreloCrypt.linked_version: the project version of the libdrelotoken
 * loaded ("1.2.0"). */
static VALUE linked_version(VALUE self) {
    (void)self;
    return rb_utf8_str_new_cstr(drelo_version());
}

void Init_drelocrypt(void) {
    const VALUE module = rb_define_module("DreloCrypt");
    /* decoded_result fills these members by index, 0 for query to 5 for key_stage, so the order
       here must change together with it. */
    const VALUE decoded = rb_struct_define_under(module, "Decoded", "query", "mode", "expires_at",
                                                 "integrity", "key_index", "key_stage", NULL);
    cKeyInfo = rb_struct_define_under(module, "KeyInfo", "key_id", "key_size", "id", "version",
                                      "market_id", "creation_time", NULL);
    rb_gc_register_mark_object(cKeyInfo);
    rd_define_errors(module);
    const VALUE native = rb_define_module_under(module, "Native");
    rd_define_token_calls(native, decoded);
    rb_define_module_function(module, "key_info", key_info, 2);
    rb_define_module_function(module, "library_version", library_version, 0);
    rb_define_module_function(module, "linked_version", linked_version, 0);
}
