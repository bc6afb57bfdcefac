/* The exceptions of DreloCrypt and the raising of a failed call's outcome. */
#ifndef DRELOCRYPT_RUBY_ERRORS_H
#define DRELOCRYPT_RUBY_ERRORS_H

#include <ruby.h>

#include "dreloToken.h"

/* Defines DreloCrypt::Error, InvalidToken, TokenExpired and KeyError. */
void rd_define_errors(VALUE module);

/* Raises the exception of a failed outcome: DreloCrypt's for an invalid or
 * expired token and a key, ArgumentError for an argument, NoMemoryError.
 * A KeyError carries info (a DreloCrypt::KeyInfo, or nil). */
NORETURN(void rd_raise_outcome(const drelo_error *e, VALUE info));

#endif
