/*
 * Turns a call described as JSON into a call of the C interface and its outcome back into JSON.
 * Each case function builds an options struct from the input, sizes a buffer with the matching
 * bound function, makes the call and returns either the result fields or an error object. The C
 * structs hold bare pointers, so the strings behind them are kept in locals or in DecodeOptions
 * until the call is over. Decoding from a token and from parsed parameters share both the options
 * and the form of the result. The form parser stands apart and calls nothing of the library.
 */
#include "vector_cases.hpp"

#include <cctype>
#include <cstring>

#include "dreloToken.h"

namespace drelo::vectors {
namespace {

Json errorOf(const drelo_error &e) {
    Json error;
    error["kind"] = drelo_error_kind_name(e.kind);
    error["reason"] = drelo_reason_name(e.reason);
    // The time is written for expired tokens alone, so other errors have just kind and reason.
    if (e.kind == DRELO_EXPIRED) error["expired_at"] = e.expired_at;
    return Json{{"error", error}};
}

// A directory of a case: relative to the vectors' folder, or as given when
// there is no folder (the cross-implementation runner's absolute paths).
std::string under(const std::string &root, const std::string &dir) {
    return root.empty() ? dir : root + "/" + dir;
}

// The decode options of a case, with the key directories' paths kept alive
// by the struct itself.
struct DecodeOptions {
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    std::vector<std::string> dirs;
    std::vector<const char *> dirPointers;
    std::string ring;

    DecodeOptions(const std::string &root, const Json &input) {
        if (input.contains("key_dirs"))
            for (const auto &d : input["key_dirs"])
                dirs.push_back(under(root, d.get<std::string>()));
        // A loop of its own, run once dirs is complete: a string added later could move the
        // earlier ones, and short strings keep their characters inside the object, so pointers
        // taken on the way would go stale.
        for (const auto &d : dirs) dirPointers.push_back(d.c_str());
        o.key_dirs = dirPointers.data();
        o.key_dir_count = dirPointers.size();
        if (input.contains("key_ring")) {
            // Stored in the member first, because the option keeps only a pointer to its
            // characters.
            ring = under(root, input["key_ring"].get<std::string>());
            o.key_ring = ring.c_str();
        }
        // The listed modes are added to what the initializer set; a case without the field keeps
        // the initializer's value.
        if (input.contains("modes"))
            for (const auto &m : input["modes"]) o.modes |= DRELO_MODE(m.get<int>());
        o.require_expiry = input.value("require_expiry", false) ? 1 : 0;
        o.require_integrity = input.value("require_integrity", false) ? 1 : 0;
        o.leeway = input.value("leeway", 0LL);
        // A missing field and an explicit null both mean no limit, whereas 0 is a limit and sets
        // the flag.
        if (input.contains("max_lifetime") && !input["max_lifetime"].is_null()) {
            o.has_max_lifetime = 1;
            o.max_lifetime = input["max_lifetime"].get<long long>();
        }
        // The default is written 0LL because value() returns the type of its default; with a plain
        // 0 a time such as 9999999999 would be cut down to an int.
        o.now = input.value("now", 0LL);
    }
};

// The order of the assignments matters: an ordered_json keeps it, writes it out and takes it into
// account when two objects are compared. Fields that do not apply are written as null and not left
// out.
Json decodedOf(const std::string &query, int mode, const drelo_error &e) {
    Json out;
    out["query"] = query;
    out["mode"] = mode;
    out["integrity"] = e.integrity ? "verified" : "none";
    // 0 is a real index, the first directory, so only a negative value becomes null.
    out["key_index"] = e.key_dir >= 0 ? Json(e.key_dir) : Json(nullptr);
    out["key_stage"] =
        e.key_stage != DRELO_STAGE_NONE ? Json(drelo_key_stage_name(e.key_stage)) : Json(nullptr);
    out["expires_at"] = e.expires_at != 0 ? Json(e.expires_at) : Json(nullptr);
    return out;
}

}  // namespace

Json encodeCase(const std::string &root, const Json &input) {
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = input.value("mode", 1);
    // Declared outside the blocks below, since o points into them until drelo_encode returns.
    std::string dir, ring;
    if (input.contains("key_dir")) {
        dir = under(root, input["key_dir"].get<std::string>());
        o.key_dir = dir.c_str();
    }
    if (input.contains("key_ring")) {
        ring = under(root, input["key_ring"].get<std::string>());
        o.key_ring = ring.c_str();
    }
    if (input.contains("lifetime") && !input["lifetime"].is_null()) {
        o.has_lifetime = 1;
        o.lifetime = input["lifetime"].get<long long>();
    }
    o.now = input.value("now", 0LL);
    o.integrity = input.value("integrity", false) ? 1 : 0;
    // The query must be present: operator[] on a const Json does not check for a missing key,
    // unlike value() with its default above.
    const std::string query = input["query"].get<std::string>();
    std::string token(drelo_encode_bound(&o, query.data(), query.size()), '\0');
    std::size_t len = token.size();
    drelo_error e;
    if (drelo_encode(&o, query.data(), query.size(), token.data(), &len, &e) != DRELO_OK)
        return errorOf(e);
    // Cuts the buffer from the bound down to the length written, or the JSON would carry the NUL
    // filling.
    token.resize(len);
    return Json{{"token", token}};
}

Json decodeCase(const std::string &root, const Json &input) {
    DecodeOptions options(root, input);
    const std::string token = input["token"].get<std::string>();
    std::string query(drelo_decode_bound(token.size()), '\0');
    std::size_t len = query.size();
    int mode = -1;
    drelo_error e;
    if (drelo_decode(&options.o, token.data(), token.size(), query.data(), &len, &mode, &e) !=
        DRELO_OK)
        return errorOf(e);
    query.resize(len);
    return decodedOf(query, mode, e);
}

Json paramsCase(const std::string &root, const Json &input) {
    DecodeOptions options(root, input);
    // Names and values lie flat, name first: two pairs give four texts, and the parameters are
    // then made from indexes 0 and 2. They are views into these strings, so the list has to be
    // complete before the first one is taken.
    std::vector<std::string> texts;
    for (const auto &pair : input["params"]) {
        texts.push_back(pair[0].get<std::string>());
        texts.push_back(pair[1].get<std::string>());
    }
    std::vector<drelo_param> params;
    for (std::size_t i = 0; i < texts.size(); i += 2)
        params.push_back(
            {texts[i].data(), texts[i].size(), texts[i + 1].data(), texts[i + 1].size()});
    std::string query(drelo_decode_params_bound(params.data(), params.size()), '\0');
    std::size_t len = query.size();
    int mode = -1;
    drelo_error e;
    if (drelo_decode_params(&options.o, params.data(), params.size(), query.data(), &len, &mode,
                            &e) != DRELO_OK)
        return errorOf(e);
    query.resize(len);
    return decodedOf(query, mode, e);
}

// For example "a=1&&b=x+y%21&c" gives (a, 1), (b, "x y!") and (c, ""). The empty piece between the
// two "&" is dropped, names may repeat, and the order is kept.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string &query) {
    auto unescape = [](const std::string &s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                // Two hex digits make one byte, so %2B gives "+". It goes straight to the output
                // and is not looked at again, so it does not turn into a blank. A "%" without two
                // hex digits after it is kept as it stands.
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    // With at equal to the size the piece is empty and skipped; at then moves past the size and
    // the loop ends. An empty query therefore gives no pairs.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(at, end - at);
        if (!part.empty()) {
            // The split comes before the unescaping, so an escaped "=" never separates. Only the
            // first plain one does: "a=b=c" gives a and "b=c".
            const std::size_t eq = part.find('=');
            if (eq == std::string::npos)
                pairs.emplace_back(unescape(part), "");
            else
                pairs.emplace_back(unescape(part.substr(0, eq)), unescape(part.substr(eq + 1)));
        }
        at = end + 1;
    }
    return pairs;
}

}  // namespace drelo::vectors
