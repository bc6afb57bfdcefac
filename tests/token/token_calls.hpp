// Helpers of libdrelotoken's tests: calls with std::string in and out.
#ifndef DRELO_TESTS_TOKEN_TOKEN_CALLS_HPP
#define DRELO_TESTS_TOKEN_TOKEN_CALLS_HPP

#include <string>
#include <vector>

#include "dreloToken.h"

namespace drelo::token_tests {

// Both paths are objects that last for the whole run, so the option structs may hold pointers into
// them; DecodeOptions takes the address of this one by default.
inline const std::string kKeys = std::string(DRELO_VECTOR_DIR) + "/keys";
inline const std::string kKeysNext = std::string(DRELO_VECTOR_DIR) + "/keys-next";
inline constexpr long long kNow = 1767225600;

struct Encoded {
    int kind;
    // Filled only when kind is DRELO_OK, empty otherwise.
    std::string token;
    drelo_error err;
};

struct Decoded {
    int kind;
    std::string query;
    int mode;
    drelo_error err;
};

// The result points into dir, so the caller's string must outlive its use. An empty dir becomes a
// null key_dir, which is why passing "" for mode 0 leaves no pointer behind.
inline drelo_encode_opts encodeOptions(int mode, const std::string &dir, bool integrity = false) {
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = mode;
    o.key_dir = dir.empty() ? nullptr : dir.c_str();
    o.integrity = integrity ? 1 : 0;
    return o;
}

inline Encoded encode(const drelo_encode_opts &o, const std::string &query) {
    Encoded e{};
    std::string out(drelo_encode_bound(&o, query.data(), query.size()), '\0');
    // Goes in as the room in the buffer and comes back as the length written.
    std::size_t len = out.size();
    e.kind = drelo_encode(&o, query.data(), query.size(), out.data(), &len, &e.err);
    if (e.kind == DRELO_OK) e.token.assign(out.data(), len);
    return e;
}

// Decode options over the given directories (kept alive by the caller).
struct DecodeOptions {
    // Backs o.key_dirs; a copy of the struct would still point at the original's list.
    std::vector<const char *> dirs;
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;

    explicit DecodeOptions(std::initializer_list<const std::string *> keyDirs = {&kKeys},
                           unsigned modes = DRELO_MODE(1)) {
        for (const std::string *d : keyDirs) dirs.push_back(d->c_str());
        // Taken after the last push_back, since growing the vector can move its array.
        o.key_dirs = dirs.data();
        o.key_dir_count = dirs.size();
        o.modes = modes;
    }
};

inline Decoded decode(const drelo_decode_opts &o, const std::string &token) {
    Decoded d{};
    std::string out(drelo_decode_bound(token.size()), '\0');
    std::size_t len = out.size();
    d.mode = -1;
    d.kind = drelo_decode(&o, token.data(), token.size(), out.data(), &len, &d.mode, &d.err);
    if (d.kind == DRELO_OK) d.query.assign(out.data(), len);
    return d;
}

}  // namespace drelo::token_tests

#endif
