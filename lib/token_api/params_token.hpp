// The token a web framework's parsed parameters came from, written again
// as the encoder writes it.
#ifndef DRELO_TOKEN_API_PARAMS_TOKEN_HPP
#define DRELO_TOKEN_API_PARAMS_TOKEN_HPP

#include <cstddef>

#include "dreloToken.h"

namespace drelo::api {

// The length of the rebuilt token, at most; 0 when too long for the
// library.
std::size_t paramsTokenBound(const drelo_param *params, std::size_t count) noexcept;

// Writes the token to out (capacity bytes, at least paramsTokenBound) and
// its length to *len.  Returns DRELO_REASON_NONE, _DUPLICATE (PID, CRYPTO
// or DATA twice), _NUL_IN_TOKEN, or _NULL_ARGUMENT (a null text with a
// length).
int writeParamsToken(const drelo_param *params, std::size_t count, char *out, std::size_t capacity,
                     std::size_t *len) noexcept;

}  // namespace drelo::api

#endif
