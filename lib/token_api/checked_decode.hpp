// The decode road shared by drelo_decode and drelo_decode_params: a token
// opened over the key directories in turn, then held to the caller's rules.
#ifndef DRELO_TOKEN_API_CHECKED_DECODE_HPP
#define DRELO_TOKEN_API_CHECKED_DECODE_HPP

#include <cstddef>

#include "dreloToken.h"
#include "options.hpp"
#include "outcome.hpp"

namespace drelo::api {

// The key directory handed to the library when the caller gave none.  A
// null directory means the registry on Windows and is refused at once
// elsewhere, and an empty one reads key files from the working directory:
// neither may stand for "no key".  This path names no directory on any
// system, so a token that needs a key fails with UER_NOFILE while one that
// needs none opens.
#ifdef _WIN32
inline constexpr char kNoKeyDir[] = "<no key directory>";
#else
inline constexpr char kNoKeyDir[] = "/dev/null";
#endif

// Opens the len bytes of token (no NUL among them is the caller's check)
// and writes the query string to query as drelo_decode does.
int checkedDecode(const drelo_decode_opts &o, const KeyDirs &dirs, const char *token,
                  std::size_t len, char *query, std::size_t *queryLen, int *mode,
                  Outcome &outcome) noexcept;

// Reads the options and key directories of a decode; false with the
// failure in outcome.
bool readDecodeOptions(const drelo_decode_opts *given, drelo_decode_opts *o, KeyDirs *dirs,
                       Outcome &outcome) noexcept;

// The clock of a call: now when given, else the system's.
long long clockOf(long long now) noexcept;

}  // namespace drelo::api

#endif
