/* The exceptions (see errors.h). */
#include "errors.h"

static VALUE eError, eInvalidToken, eTokenExpired, eKeyError;
static ID id_code, id_reason, id_expired_at, id_info;

void rd_define_errors(VALUE module) {
    id_code = rb_intern("@code");
    id_reason = rb_intern("@reason");
    id_expired_at = rb_intern("@expired_at");
    id_info = rb_intern("@info");
    /* code: the library's UER_* result behind the failure (0 when none);
     * reason: its one cause, for logs ("padding", "tag mismatch", ...). */
    eError = rb_define_class_under(module, "Error", rb_eStandardError);
    rb_define_attr(eError, "code", 1, 0);
    rb_define_attr(eError, "reason", 1, 0);
    /* A token that must not be trusted; the message is always "invalid
     * token", whichever check failed. */
    eInvalidToken = rb_define_class_under(module, "InvalidToken", eError);
    /* A valid token past its lifetime; expired_at: its EXP (Unix seconds). */
    eTokenExpired = rb_define_class_under(module, "TokenExpired", eInvalidToken);
    rb_define_attr(eTokenExpired, "expired_at", 1, 0);
    /* A key record that cannot be had or used; info: what key_info read of
     * a record failing the validity rule, else nil. */
    eKeyError = rb_define_class_under(module, "KeyError", eError);
    rb_define_attr(eKeyError, "info", 1, 0);
}

void rd_raise_outcome(const drelo_error *e, VALUE info) {
    VALUE klass;
    switch (e->kind) {
    case DRELO_INVALID_TOKEN: klass = eInvalidToken; break;
    case DRELO_EXPIRED: klass = eTokenExpired; break;
    case DRELO_KEY: klass = eKeyError; break;
    case DRELO_NOMEM: rb_memerror();
    default: klass = rb_eArgError; break;
    }
    VALUE exc = rb_exc_new_str(klass, rb_utf8_str_new_cstr(e->message));
    if (klass == rb_eArgError) rb_exc_raise(exc);
    rb_ivar_set(exc, id_code, INT2FIX(e->code));
    rb_ivar_set(exc, id_reason, rb_obj_freeze(rb_str_new_cstr(drelo_reason_name(e->reason))));
    if (klass == eTokenExpired) rb_ivar_set(exc, id_expired_at, LL2NUM(e->expired_at));
    if (klass == eKeyError) rb_ivar_set(exc, id_info, info);
    rb_exc_raise(exc);
}
