// encode, decode and decodeParams as index.js calls them, through the
// binding core shared with the Python and PHP bindings (drelo_calls.h:
// buffer sizes, input copies, the key-rotation loop, the token lifetime,
// tokens rebuilt from parsed parameters).
//
// These are the calls an application makes per request, so each gives back
// one value: the token or query string, or a number when it fails.  A
// negative number is the result code; kNulInText and kNulInKeyDir name an
// argument holding a NUL byte.  Beside it the call writes the token's mode,
// the core's reason for a failure and the EXP of an expired token into the
// addon's status slots.  Texts come back as strings: UTF-8 for a string
// argument, Latin-1 (one character per byte, which index.js turns into a
// Buffer) for bytes.
//
//   encode(query, keyDir, mode, expiresIn, now)
//   decode(token, keyDirs, modeMask, now, leeway, requireExpiry)
//   decodeParams([name, value, ...], keyDirs, modeMask, now, leeway, requireExpiry)
//
// and the same with a callback last (encodeAsync, decodeAsync,
// decodeParamsAsync), called with (result, mode, reason, expiredAt).
// expiresIn -1: no lifetime; now undefined: the clock.  The synchronous
// calls may stop after the mode (mask): no lifetime, and the default rule
// (the clock, no leeway, EXP optional); each argument read costs a call
// into Node.
#include "token_calls.hpp"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "addon_data.hpp"
#include "drelo_calls.h"
#include "queued_call.hpp"

namespace drelonode {
namespace {

// The most arguments a synchronous token call takes.
constexpr std::size_t kArgs = 6;

napi_value number(napi_env env, int value) {
    napi_value result = nullptr;
    napi_create_int32(env, value, &result);
    return result;
}

// The answer to an argument index.js should have refused: a TypeError, or
// the number of a NUL byte index.js turns into its own error.
napi_value argumentAnswer(napi_env env, ArgStatus status, int nulCode) {
    switch (status) {
    case ArgStatus::nulInside: return number(env, nulCode);
    case ArgStatus::noMemory: return number(env, UER_NOMEM);
    default:
        napi_throw_type_error(env, nullptr, "drelocrypt: argument of a wrong type");
        return nullptr;
    }
}

// Seconds as a JavaScript number (index.js checked it is a safe integer);
// undefined is the clock.
bool readSeconds(napi_env env, napi_value value, long long *seconds) {
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return false;
    if (type == napi_undefined) {
        *seconds = static_cast<long long>(std::time(nullptr));
        return true;
    }
    int64_t v = 0;
    if (napi_get_value_int64(env, value, &v) != napi_ok) return false;
    *seconds = v;
    return true;
}

enum class CallKind { encode, decode, decodeParams };

// The inputs of a call.  The synchronous calls read a string argument into
// the environment's scratch buffer (wiped when the call ends); queued calls
// keep their own copies.
struct Inputs {
    CallKind kind = CallKind::encode;
    TextArg text;
    WipedBytes ownText;
    // decodeParams: every name and value, one after the other, and the
    // parameters pointing into them.
    WipedBytes paramText;
    std::vector<drelo_param> params;
    KeyDirs keyDirs;
    int mode = 1;
    unsigned modes = DRELO_ALL_MODES;
    bool hasLifetime = false;
    drelo_lifetime life{};
    drelo_expiry_rule rule{};
};

// The parameters of decodeParams, a flat array of strings, copied as UTF-8
// into one buffer.
ArgStatus readParams(napi_env env, napi_value value, Inputs *in) {
    bool isArray = false;
    uint32_t n = 0;
    if (napi_is_array(env, value, &isArray) != napi_ok || !isArray ||
        napi_get_array_length(env, value, &n) != napi_ok || n % 2 != 0)
        return ArgStatus::wrongType;
    try {
        std::vector<napi_value> texts(n);
        std::vector<std::size_t> lengths(n);
        std::size_t total = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (napi_get_element(env, value, i, &texts[i]) != napi_ok ||
                napi_get_value_string_utf8(env, texts[i], nullptr, 0, &lengths[i]) != napi_ok)
                return ArgStatus::wrongType;
            total += lengths[i] + 1;
        }
        char *arena = static_cast<char *>(std::malloc(total + 1));
        if (arena == nullptr) return ArgStatus::noMemory;
        in->paramText.adopt(arena, total + 1);
        std::size_t at = 0;
        for (uint32_t i = 0; i < n; ++i) {
            napi_get_value_string_utf8(env, texts[i], arena + at, lengths[i] + 1, &lengths[i]);
            at += lengths[i] + 1;
        }
        in->params.resize(n / 2);
        at = 0;
        for (uint32_t i = 0; i < n; i += 2) {
            drelo_param &p = in->params[i / 2];
            p.name = arena + at;
            p.name_len = lengths[i];
            at += lengths[i] + 1;
            p.value = arena + at;
            p.value_len = lengths[i + 1];
            at += lengths[i + 1] + 1;
        }
        return ArgStatus::ok;
    } catch (const std::bad_alloc &) {
        return ArgStatus::noMemory;
    }
}

// Reads a call's arguments.  Returns nullptr when the inputs are complete,
// else the call's answer (or nullptr with an exception pending, which
// *failed tells).
napi_value readInputs(napi_env env, AddonData *data, napi_value *argv, std::size_t argc,
                      bool ownCopy, Inputs *in, bool *failed) {
    *failed = true;
    ArgStatus status;
    if (in->kind == CallKind::decodeParams) {
        status = readParams(env, argv[0], in);
        in->text.isString = true;
    } else {
        status = readText(env, argv[0], &data->scratch, &data->scratchSize, &in->text);
        if (status == ArgStatus::ok && ownCopy) {
            if (!in->ownText.copyOf(in->text.data, in->text.len)) status = ArgStatus::noMemory;
            in->text.data = in->ownText.data();
        }
        if (in->text.isString && (ownCopy || status != ArgStatus::ok))
            wipe(data->scratch, in->text.len);
    }
    if (status != ArgStatus::ok) return argumentAnswer(env, status, kNulInText);
    status = in->keyDirs.read(env, argv[1], in->kind != CallKind::encode);
    if (status != ArgStatus::ok) return argumentAnswer(env, status, kNulInKeyDir);
    bool ok;
    const bool defaults = argc <= 3;
    if (in->kind == CallKind::encode) {
        int64_t seconds = -1;
        ok = napi_get_value_int32(env, argv[2], &in->mode) == napi_ok &&
             (defaults || napi_get_value_int64(env, argv[3], &seconds) == napi_ok);
        in->hasLifetime = seconds >= 0;
        in->life.seconds = seconds;
        ok = ok && (!in->hasLifetime || readSeconds(env, argv[4], &in->life.now));
    } else {
        uint32_t modes = 0;
        ok = napi_get_value_uint32(env, argv[2], &modes) == napi_ok;
        in->modes = modes;
        if (defaults) {
            in->rule = drelo_expiry_default();
        } else {
            int64_t leeway = 0;
            bool required = false;
            ok = ok && readSeconds(env, argv[3], &in->rule.now) &&
                 napi_get_value_int64(env, argv[4], &leeway) == napi_ok &&
                 napi_get_value_bool(env, argv[5], &required) == napi_ok;
            in->rule.leeway = leeway;
            in->rule.required = required;
        }
    }
    if (!ok) return argumentAnswer(env, ArgStatus::wrongType, 0);
    *failed = false;
    return nullptr;
}

// The outcome of a call: the core's status, and on success the text (wiped
// and given back with the object) and the token's mode.  space: where the
// core puts its texts (the caller's stack for a call made now), or null.
struct Output {
    drelo_space *space = nullptr;
    drelo_status status{UER_OK, DRELO_REASON_CODE, 0};
    char *text = nullptr;
    int len = 0;
    std::size_t capacity = 0;
    int mode = -1;

    explicit Output(drelo_space *where) : space(where) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { drelo_give_back(space, text, capacity); }

    napi_status value(napi_env env, bool asString, napi_value *result) const {
        if (status.code != UER_OK) return napi_create_int32(env, status.code, result);
        return textValue(env, text, static_cast<std::size_t>(len), asString, result);
    }
};

void run(const Inputs &in, Output *out) {
    switch (in.kind) {
    case CallKind::encode:
        drelo_encode(out->space, in.text.data, in.text.len, in.mode, in.keyDirs.first(),
                     in.hasLifetime ? &in.life : nullptr, &out->text, &out->len, &out->capacity,
                     &out->status);
        break;
    case CallKind::decode:
        drelo_decode(out->space, in.text.data, in.text.len, in.keyDirs.list(), in.keyDirs.count(),
                     in.modes, &in.rule, &out->text, &out->len, &out->capacity, &out->mode,
                     &out->status);
        break;
    case CallKind::decodeParams:
        drelo_decode_params(out->space, in.params.data(), in.params.size(), in.keyDirs.list(),
                            in.keyDirs.count(), in.modes, &in.rule, &out->text, &out->len,
                            &out->capacity, &out->mode, &out->status);
        break;
    }
}

napi_value callNow(napi_env env, napi_callback_info info, CallKind kind) {
    std::size_t argc = kArgs;
    napi_value argv[kArgs];
    void *raw = nullptr;
    napi_get_cb_info(env, info, &argc, argv, nullptr, &raw);
    AddonData *data = static_cast<AddonData *>(raw);
    Inputs in;
    in.kind = kind;
    bool failed;
    if (napi_value answer = readInputs(env, data, argv, argc, false, &in, &failed); failed)
        return answer;
    drelo_space space;
    drelo_space_open(&space);
    Output out(&space);
    run(in, &out);
    if (in.text.isString && kind != CallKind::decodeParams) wipe(data->scratch, in.text.len);
    data->status[kStatusMode] = out.mode;
    data->status[kStatusReason] = out.status.reason;
    data->status[kStatusExpiredAt] = static_cast<double>(out.status.expired_at);
    napi_value result = nullptr;
    if (out.value(env, in.text.isString, &result) != napi_ok) return nullptr;
    return result;
}

// One call on the thread pool.
class TokenJob {
public:
    static constexpr std::size_t kReplyArgs = 4;
    Inputs inputs;

    void run() { drelonode::run(inputs, &out_); }

    napi_status reply(napi_env env, napi_value *args) {
        napi_status status = out_.value(env, inputs.text.isString, &args[0]);
        if (status == napi_ok) status = napi_create_int32(env, out_.mode, &args[1]);
        if (status == napi_ok) status = napi_create_int32(env, out_.status.reason, &args[2]);
        if (status == napi_ok)
            status = napi_create_double(env, static_cast<double>(out_.status.expired_at), &args[3]);
        return status;
    }

private:
    Output out_{nullptr};
};

napi_value callLater(napi_env env, napi_callback_info info, CallKind kind) {
    std::size_t argc = kArgs + 1;
    napi_value argv[kArgs + 1];
    void *raw = nullptr;
    napi_get_cb_info(env, info, &argc, argv, nullptr, &raw);
    const std::size_t expected = kind == CallKind::encode ? 6 : 7;
    napi_valuetype type;
    if (argc != expected || napi_typeof(env, argv[argc - 1], &type) != napi_ok ||
        type != napi_function)
        return argumentAnswer(env, ArgStatus::wrongType, 0);
    std::unique_ptr<TokenJob> job(new (std::nothrow) TokenJob);
    if (!job) return number(env, UER_NOMEM);
    job->inputs.kind = kind;
    bool failed;
    if (napi_value answer = readInputs(env, static_cast<AddonData *>(raw), argv, argc - 1, true,
                                       &job->inputs, &failed);
        failed)
        return answer;
    return QueuedCall<TokenJob>::queue(env, argv[argc - 1], std::move(job));
}

template <CallKind kind>
napi_value now(napi_env env, napi_callback_info info) {
    return callNow(env, info, kind);
}

template <CallKind kind>
napi_value later(napi_env env, napi_callback_info info) {
    return callLater(env, info, kind);
}

}  // namespace

napi_status defineTokenCalls(napi_env env, napi_value exports, AddonData *data) {
    const napi_property_descriptor calls[] = {
        {"encode", nullptr, now<CallKind::encode>, nullptr, nullptr, nullptr, napi_enumerable,
         data},
        {"encodeAsync", nullptr, later<CallKind::encode>, nullptr, nullptr, nullptr,
         napi_enumerable, data},
        {"decode", nullptr, now<CallKind::decode>, nullptr, nullptr, nullptr, napi_enumerable,
         data},
        {"decodeAsync", nullptr, later<CallKind::decode>, nullptr, nullptr, nullptr,
         napi_enumerable, data},
        {"decodeParams", nullptr, now<CallKind::decodeParams>, nullptr, nullptr, nullptr,
         napi_enumerable, data},
        {"decodeParamsAsync", nullptr, later<CallKind::decodeParams>, nullptr, nullptr, nullptr,
         napi_enumerable, data},
    };
    return napi_define_properties(env, exports, sizeof calls / sizeof calls[0], calls);
}

}  // namespace drelonode
