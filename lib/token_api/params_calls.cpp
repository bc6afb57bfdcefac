// drelo_decode_params, drelo_decode_params_bound.
#include "bounds.hpp"
#include "checked_decode.hpp"
#include "dreloToken.h"
#include "options.hpp"
#include "outcome.hpp"
#include "params_token.hpp"
#include "work_buffer.hpp"

using namespace drelo::api;

// Rebuilds the token from the parsed parameters, then opens it through checkedDecode like one
// received whole.
extern "C" DRELO_API int drelo_decode_params(const drelo_decode_opts *given,
                                             const drelo_param *params, std::size_t count,
                                             char *query, std::size_t *query_len, int *mode,
                                             drelo_error *err) noexcept {
    Outcome outcome(err);
    drelo_decode_opts o;
    KeyDirs dirs;
    if (!readDecodeOptions(given, &o, &dirs, outcome)) return outcome.kind();
    // query_len is tested first because the last test reads it. A null query passes only with a
    // capacity of 0, null params only with a count of 0.
    if (query_len == nullptr || (params == nullptr && count > 0) ||
        (query == nullptr && *query_len > 0))
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT);
    // Counts the terminator: a 3-byte name with a 7-byte value gives 1 + 9 + 42 + 2 = 54. The sum
    // starts at 1, so 0 can only mean too long.
    const std::size_t bound = paramsTokenBound(params, count);
    if (bound == 0) return outcome.fail(DRELO_INVALID_TOKEN, DRELO_REASON_TOKEN_TOO_LONG);
    WorkBuffer<2048> token(bound);
    if (!token.ok()) return outcome.fail(DRELO_NOMEM, DRELO_REASON_NOMEM, UER_NOMEM);
    std::size_t len = 0;
    const int reason = writeParamsToken(params, count, token.chars(), token.size(), &len);
    if (reason != DRELO_REASON_NONE) return outcome.fail(kindOfReason(reason), reason);
    return checkedDecode(o, dirs, token.chars(), len, query, query_len, mode, outcome);
}

extern "C" DRELO_API std::size_t drelo_decode_params_bound(const drelo_param *params,
                                                           std::size_t count) noexcept {
    // A null array and a token too long both give 0, which is therefore no usable size.
    if (params == nullptr && count > 0) return 0;
    const std::size_t bound = paramsTokenBound(params, count);
    return bound == 0 ? 0 : decodeBound(bound);
}
