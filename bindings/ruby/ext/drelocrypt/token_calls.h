/* DreloCrypt::Native.encode, .decode and .decode_params: positional
 * arguments, called by the keyword methods of lib/drelocrypt.rb. */
#ifndef DRELOCRYPT_RUBY_TOKEN_CALLS_H
#define DRELOCRYPT_RUBY_TOKEN_CALLS_H

#include <ruby.h>

void rd_define_token_calls(VALUE native, VALUE decoded_class);

#endif
