// drelo_decode, drelo_decode_bound.
#include <cstring>

#include "bounds.hpp"
#include "checked_decode.hpp"
#include "dreloToken.h"
#include "options.hpp"
#include "outcome.hpp"

using namespace drelo::api;

// The call settles arguments that can be judged without a key, then leaves the opening and its
// outcome to checkedDecode.
extern "C" DRELO_API int drelo_decode(const drelo_decode_opts *given, const char *token,
                                      std::size_t len, char *query, std::size_t *query_len,
                                      int *mode, drelo_error *err) noexcept {
    Outcome outcome(err);
    drelo_decode_opts o;
    KeyDirs dirs;
    if (!readDecodeOptions(given, &o, &dirs, outcome)) return outcome.kind();
    // query_len is tested first because the last condition reads through it. A null query passes
    // when *query_len is 0.
    if (query_len == nullptr || (token == nullptr && len > 0) ||
        (query == nullptr && *query_len > 0))
        return outcome.fail(DRELO_ARGUMENT, DRELO_REASON_NULL_ARGUMENT);
    // The length guard keeps a null token, allowed when len is 0, away from memchr.
    if (len > 0 && std::memchr(token, '\0', len) != nullptr)
        return outcome.fail(DRELO_INVALID_TOKEN, DRELO_REASON_NUL_IN_TOKEN);
    return checkedDecode(o, dirs, len > 0 ? token : "", len, query, query_len, mode, outcome);
}

extern "C" DRELO_API std::size_t drelo_decode_bound(std::size_t token_len) noexcept {
    return decodeBound(token_len);
}
