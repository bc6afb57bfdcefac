// libdrelotoken's calls (dreloToken.h) with options, lifetimes, parsed
// parameters and buffer sizes from the fuzzer's bytes.
//
// Input: [encode flags][decode flags][lifetime][capacity][text...]
//   encode flags  bits 0-1 mode (0, 1, 3, 2), bit 2 integrity, bit 3 a
//                 lifetime, bits 4-5 the key directory (keys/, alt/0 with
//                 another ABC key, a missing one, none)
//   decode flags  bits 0-3 the accepted modes (0: the default), bit 4
//                 require_integrity, bit 5 require_expiry, bit 6
//                 max_lifetime, bit 7 a second key directory (alt/0)
//   lifetime      seconds (times 97), also the leeway
//   capacity      the caller's buffer: 0 (a sizing call), the bound, or a
//                 fraction of it
//   text          a query string to encode, a token to decode, and
//                 "name=value" pairs split at "&" for decode_params
//
// Checks: every outcome is a known kind with a terminated message; nothing
// is written past a capacity; a short buffer is answered with the capacity
// a roomy call needs; a tagged token made opens under the same key with
// the same rules and gives back a verified, unexpired text; results never
// exceed their bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dreloToken.h"
#include "fuzz_support.hpp"

namespace {

using namespace drelo::fuzz;

constexpr long long kNow = 1767225600;

void checkOutcome(int kind, const drelo_error &e) {
    FUZZ_CHECK(kind >= DRELO_OK && kind <= DRELO_NOMEM);
    FUZZ_CHECK(kind == e.kind);
    FUZZ_CHECK(std::memchr(e.message, '\0', sizeof e.message) != nullptr);
    FUZZ_CHECK(e.message[0] != '\0');
}

// The capacity a flag asks for, given the bound.
std::size_t capacityOf(std::uint8_t flag, std::size_t bound) {
    switch (flag % 4) {
    case 0: return 0;
    case 1: return bound;
    case 2: return bound / 2;
    default: return bound > 0 ? bound - 1 - flag / 4 % (bound) : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const KeyDirs &dirs = keyDirs("token_api");
    Input in(data, size);
    const std::uint8_t ef = in.byte(), df = in.byte(), life = in.byte(), cap = in.byte();
    const std::vector<std::uint8_t> rest = in.rest();
    const std::string text(rest.begin(), rest.end());

    static const int kModes[] = {0, 1, 3, 2};
    const char *keyDirChoices[] = {dirs.keys.c_str(), dirs.alt[kAltOtherKey].c_str(),
                                   dirs.missing.c_str(), nullptr};
    drelo_encode_opts eo = DRELO_ENCODE_OPTS_INIT;
    eo.mode = kModes[ef & 3];
    eo.integrity = (ef >> 2) & 1;
    eo.has_lifetime = (ef >> 3) & 1;
    eo.lifetime = life * 97LL;
    eo.now = kNow;
    eo.key_dir = keyDirChoices[(ef >> 4) & 3];

    const char *decodeDirs[] = {eo.key_dir != nullptr ? eo.key_dir : dirs.keys.c_str(),
                                dirs.alt[kAltOtherKey].c_str()};
    drelo_decode_opts dopt = DRELO_DECODE_OPTS_INIT;
    dopt.key_dirs = decodeDirs;
    dopt.key_dir_count = (df >> 7) ? 2 : 1;
    dopt.modes = df & 0xF;
    dopt.require_integrity = (df >> 4) & 1;
    dopt.require_expiry = (df >> 5) & 1;
    dopt.has_max_lifetime = (df >> 6) & 1;
    dopt.max_lifetime = life * 50LL;
    dopt.leeway = life;
    dopt.now = kNow + life;

    // Encoding, into a buffer of the fuzzer's size.
    const std::size_t bound = drelo_encode_bound(&eo, text.data(), text.size());
    std::string token;
    {
        drelo_error e;
        GuardedBuffer out(bound, 0xA5);
        std::size_t len = bound;
        const int kind = drelo_encode(&eo, text.data(), text.size(), out.chars(), &len, &e);
        checkOutcome(kind, e);
        FUZZ_CHECK(out.intact());
        if (kind == DRELO_OK) {
            FUZZ_CHECK(len < bound && out.chars()[len] == '\0');
            token.assign(out.chars(), len);
            const std::size_t capacity = capacityOf(cap, bound);
            GuardedBuffer small(capacity, 0x5A);
            std::size_t smallLen = capacity;
            drelo_error se;
            const int smallKind = drelo_encode(&eo, text.data(), text.size(),
                                               capacity ? small.chars() : nullptr, &smallLen, &se);
            checkOutcome(smallKind, se);
            FUZZ_CHECK(small.intact());
            if (capacity > len) {
                FUZZ_CHECK(smallKind == DRELO_OK && smallLen == len);
                FUZZ_CHECK(std::memcmp(small.chars(), token.data(), len) == 0);
            } else {
                FUZZ_CHECK(smallKind == DRELO_ARGUMENT &&
                           se.reason == DRELO_REASON_BUFFER_TOO_SMALL && smallLen == len + 1);
            }
        }
    }

    // A token made opens under the same key with the rules it was made for.
    if (!token.empty()) {
        drelo_decode_opts same = DRELO_DECODE_OPTS_INIT;
        const char *own[] = {eo.key_dir != nullptr ? eo.key_dir : dirs.keys.c_str()};
        same.key_dirs = own;
        same.key_dir_count = 1;
        same.modes = 0xF;
        same.now = kNow;
        const bool tagged = eo.integrity || eo.has_lifetime;
        same.require_integrity = tagged;
        same.require_expiry = eo.has_lifetime;
        std::string out(drelo_decode_bound(token.size()), '\0');
        std::size_t len = out.size();
        int mode = -1;
        drelo_error e;
        const int kind =
            drelo_decode(&same, token.data(), token.size(), out.data(), &len, &mode, &e);
        checkOutcome(kind, e);
        // An untagged token may carry what its receiver refuses (a name EXP
        // or MAC of the caller's own, a plain part repeating PID): only a
        // tagged one was opened by the encoder itself.
        if (tagged) {
            FUZZ_CHECK(kind == DRELO_OK);
            FUZZ_CHECK(e.integrity == 1);
            if (eo.has_lifetime) FUZZ_CHECK(e.expires_at == kNow + eo.lifetime);
        }
        if (kind == DRELO_OK) FUZZ_CHECK(len < out.size());
    }

    // The input itself as a token, under the fuzzer's rules.
    {
        const std::size_t dbound = drelo_decode_bound(text.size());
        const std::size_t capacity = capacityOf(cap, dbound);
        GuardedBuffer out(capacity, 0x3C);
        std::size_t len = capacity;
        drelo_error e;
        const int kind = drelo_decode(&dopt, text.data(), text.size(),
                                      capacity ? out.chars() : nullptr, &len, nullptr, &e);
        checkOutcome(kind, e);
        FUZZ_CHECK(out.intact());
        if (kind == DRELO_OK) FUZZ_CHECK(len < capacity && len < dbound);
    }

    // The input as parsed parameters.
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::size_t at = 0;
        while (at <= text.size() && pairs.size() < 64) {
            std::size_t end = text.find('&', at);
            if (end == std::string::npos) end = text.size();
            const std::string part = text.substr(at, end - at);
            const std::size_t eq = part.find('=');
            pairs.emplace_back(part.substr(0, eq),
                               eq == std::string::npos ? "" : part.substr(eq + 1));
            at = end + 1;
        }
        std::vector<drelo_param> params;
        for (const auto &[n, v] : pairs) params.push_back({n.data(), n.size(), v.data(), v.size()});
        const std::size_t pbound = drelo_decode_params_bound(params.data(), params.size());
        GuardedBuffer out(pbound, 0x77);
        std::size_t len = pbound;
        drelo_error e;
        const int kind = drelo_decode_params(&dopt, params.data(), params.size(),
                                             pbound ? out.chars() : nullptr, &len, nullptr, &e);
        checkOutcome(kind, e);
        FUZZ_CHECK(out.intact());
        if (kind == DRELO_OK) FUZZ_CHECK(len < pbound);
    }
    return 0;
}
