// encode, decode and decodeParams as index.js calls them: the arguments
// converted into libdrelotoken's options, the call, the result converted
// back.  Every rule of the token format is the library's.
//
// These are the calls an application makes per request, so each gives back
// one value: on success the token or query string, on failure the array
// failureValue() makes (node_values.hpp).  Beside a decoded query string
// the call writes the token's mode, the index and ring stage of the key
// directory that opened it, whether its tag was verified and its EXP into
// the addon's status slots.  Texts come back as strings: UTF-8 for a string
// argument, Latin-1 (one character per byte, which index.js turns into a
// Buffer) for bytes.
//
//   encode(query, keyDir, mode, keyRing, lifetime, integrity, now)
//   decode(token, keyDirs, modes, keyRing, now, leeway, requireExpiry,
//          maxLifetime, requireIntegrity)
//   decodeParams([name, value, ...], keyDirs, modes, ...as decode)
//
// and the same with a callback last (encodeAsync, decodeAsync,
// decodeParamsAsync), called with (result, mode, keyIndex, keyStage,
// integrity, expiresAt).  lifetime and maxLifetime null: none; now 0: the
// clock; modes 0: the library's default (mode 1 alone).  The synchronous
// calls may stop after the modes: no key ring, and every other option at
// its default; each argument read costs a call into Node.
#include "token_calls.hpp"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "addon_data.hpp"
#include "dreloToken.h"
#include "node_values.hpp"
#include "queued_call.hpp"

namespace drelonode {
namespace {

// The most arguments a synchronous token call takes.
constexpr std::size_t kArgs = 9;

// Texts up to this size are converted and written on the calling thread's
// stack; longer ones in storage from malloc.
constexpr std::size_t kLocalBytes = 8192;

napi_value wrongType(napi_env env) {
    napi_throw_type_error(env, nullptr, "drelocrypt: argument of a wrong type");
    return nullptr;
}

enum class CallKind { encode, decode, decodeParams };

// The inputs of a call.  A synchronous call converts a string argument on
// its stack when it fits; a queued call keeps its own copies.
struct Inputs {
    explicit Inputs(char *local, std::size_t localSize) : text(local, localSize) {}

    CallKind kind = CallKind::encode;
    TextArg text;
    // decodeParams: every name and value, one after the other, and the
    // parameters pointing into them.
    WipedBytes paramText;
    std::vector<drelo_param> params;
    KeyDirs keyDirs;
    KeyDirs keyRing;
    drelo_encode_opts encode = DRELO_ENCODE_OPTS_INIT;
    drelo_decode_opts decode = DRELO_DECODE_OPTS_INIT;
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
        if (!in->paramText.allocate(total + 1)) return ArgStatus::noMemory;
        char *arena = in->paramText.data();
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

bool readInt64(napi_env env, napi_value value, long long *out) {
    int64_t v = 0;
    if (napi_get_value_int64(env, value, &v) != napi_ok) return false;
    *out = v;
    return true;
}

// Seconds, or null for none (*has 0).
bool readOptionalSeconds(napi_env env, napi_value value, int *has, long long *out) {
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return false;
    *has = type != napi_null;
    return type == napi_null || readInt64(env, value, out);
}

bool readFlag(napi_env env, napi_value value, int *out) {
    bool v = false;
    if (napi_get_value_bool(env, value, &v) != napi_ok) return false;
    *out = v ? 1 : 0;
    return true;
}

// The options after the text and key directories.  defaults: the
// arguments stop after the mode (mask).
bool readOptions(napi_env env, napi_value *argv, bool defaults, Inputs *in) {
    if (in->kind == CallKind::encode) {
        drelo_encode_opts &o = in->encode;
        if (napi_get_value_int32(env, argv[2], &o.mode) != napi_ok) return false;
        return defaults ||
               (readOptionalSeconds(env, argv[4], &o.has_lifetime, &o.lifetime) &&
                readFlag(env, argv[5], &o.integrity) && readInt64(env, argv[6], &o.now));
    }
    drelo_decode_opts &o = in->decode;
    uint32_t modes = 0;
    if (napi_get_value_uint32(env, argv[2], &modes) != napi_ok) return false;
    o.modes = modes;
    return defaults || (readInt64(env, argv[4], &o.now) && readInt64(env, argv[5], &o.leeway) &&
                        readFlag(env, argv[6], &o.require_expiry) &&
                        readOptionalSeconds(env, argv[7], &o.has_max_lifetime, &o.max_lifetime) &&
                        readFlag(env, argv[8], &o.require_integrity));
}

enum class ReadResult { ok, refused, thrown };

// Reads a call's arguments.  refused: *err says why (a key directory with
// a NUL byte, no memory); thrown: a TypeError is pending.
ReadResult readInputs(napi_env env, napi_value *argv, std::size_t argc, bool queued, Inputs *in,
                      drelo_error *err) {
    ArgStatus status = in->kind == CallKind::decodeParams ? readParams(env, argv[0], in)
                                                          : in->text.read(env, argv[0], queued);
    if (status == ArgStatus::wrongType) return wrongType(env), ReadResult::thrown;
    if (status != ArgStatus::ok) {
        argumentFailure(status, "text", err);
        return ReadResult::refused;
    }
    const bool defaults = argc <= 3;
    struct {
        KeyDirs *dirs;
        napi_value value;
        bool list;
        const char *name;
    } const keys[] = {
        {&in->keyDirs, argv[1], in->kind != CallKind::encode, "keyDir"},
        {&in->keyRing, defaults ? nullptr : argv[3], false, "keyRing"},
    };
    for (const auto &k : keys) {
        if (k.value == nullptr) continue;
        status = k.dirs->read(env, k.value, k.list);
        if (status == ArgStatus::wrongType) return wrongType(env), ReadResult::thrown;
        if (status != ArgStatus::ok) {
            argumentFailure(status, k.name, err);
            return ReadResult::refused;
        }
    }
    if (!readOptions(env, argv, defaults, in)) return wrongType(env), ReadResult::thrown;
    in->encode.key_dir = in->keyDirs.first();
    in->encode.key_ring = in->keyRing.first();
    in->decode.key_dirs = in->keyDirs.list();
    in->decode.key_dir_count = in->keyDirs.count();
    in->decode.key_ring = in->keyRing.first();
    return ReadResult::ok;
}

// The output of a call: the text in a buffer of the bound's size, on the
// caller's stack when it fits (local), from malloc otherwise; wiped when
// the object goes.
class Output {
public:
    Output(char *local, std::size_t localSize) : local_(local), localSize_(localSize) {
        err.kind = DRELO_OK;
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() {
        // The library writes a token or query string and its terminator;
        // after a failure anything up to the capacity may hold bytes.  A
        // buffer from malloc wipes itself whole.
        if (text_ == local_) wipe(text_, err.kind == DRELO_OK ? len + 1 : capacity_);
    }

    // The whole local buffer, for a call that tries it before it knows the
    // size it needs; false when there is none.
    bool useLocal() {
        if (localSize_ == 0) return false;
        text_ = local_;
        capacity_ = localSize_;
        return true;
    }

    // Room for bound bytes; false without memory (err says so).  What an
    // earlier attempt left in the local buffer is wiped.
    bool reserve(std::size_t bound) {
        if (text_ == local_) wipe(local_, capacity_);
        capacity_ = bound;
        if (bound <= localSize_) {
            text_ = local_;
            return true;
        }
        if (heap_.allocate(bound)) {
            text_ = heap_.data();
            return true;
        }
        text_ = nullptr;
        capacity_ = 0;
        argumentFailure(ArgStatus::noMemory, "", &err);
        return false;
    }

    char *text() { return text_; }
    std::size_t *size() {
        len = capacity_;
        return &len;
    }

    napi_status value(napi_env env, bool asString, napi_value *result) const {
        if (err.kind != DRELO_OK) return failureValue(env, err, result);
        return textValue(env, text_, len, asString, result);
    }

    // Filled by the library, or by argumentFailure() for a call refused
    // before it (left as it is until then: 200 bytes to clear per call).
    drelo_error err;
    std::size_t len = 0;
    int mode = -1;

private:
    char *local_;
    std::size_t localSize_;
    char *text_ = nullptr;
    std::size_t capacity_ = 0;
    WipedBytes heap_;
};

void encodeInto(const Inputs &in, Output *out) {
    drelo_encode(&in.encode, in.text.data(), in.text.size(), out->text(), out->size(), &out->err);
}

// An encoding.  A synchronous call tries its local buffer first, which
// holds most tokens, and so spares the bound's pass over the query string;
// when the token does not fit, the library says what it needs and the call
// is made again.  A query string too long for that to pay, and a queued
// call, size the buffer by the bound.
void encode(const Inputs &in, Output *out) {
    const bool local = in.text.size() <= kLocalBytes / 2 && out->useLocal();
    if (!local && !out->reserve(drelo_encode_bound(&in.encode, in.text.data(), in.text.size())))
        return;
    encodeInto(in, out);
    if (local && out->err.kind == DRELO_ARGUMENT &&
        out->err.reason == DRELO_REASON_BUFFER_TOO_SMALL && out->reserve(out->len))
        encodeInto(in, out);
}

void run(const Inputs &in, Output *out) {
    if (in.kind == CallKind::encode) return encode(in, out);
    const std::size_t bound = in.kind == CallKind::decode
                                  ? drelo_decode_bound(in.text.size())
                                  : drelo_decode_params_bound(in.params.data(), in.params.size());
    // 0: too long for the library, which then says so itself.
    if (bound != 0 && !out->reserve(bound)) return;
    if (in.kind == CallKind::decode)
        drelo_decode(&in.decode, in.text.data(), in.text.size(), out->text(), out->size(),
                     &out->mode, &out->err);
    else
        drelo_decode_params(&in.decode, in.params.data(), in.params.size(), out->text(),
                            out->size(), &out->mode, &out->err);
}

bool asString(const Inputs &in) { return in.kind == CallKind::decodeParams || in.text.isString(); }

napi_value callNow(napi_env env, napi_callback_info info, CallKind kind) {
    std::size_t argc = kArgs;
    napi_value argv[kArgs];
    void *raw = nullptr;
    napi_get_cb_info(env, info, &argc, argv, nullptr, &raw);
    if (argc != 3 && argc != (kind == CallKind::encode ? 7 : 9)) return wrongType(env);
    AddonData *data = static_cast<AddonData *>(raw);
    char localText[kLocalBytes];
    Inputs in(localText, sizeof localText);
    in.kind = kind;
    char localOutput[kLocalBytes];
    Output out(localOutput, sizeof localOutput);
    switch (readInputs(env, argv, argc, false, &in, &out.err)) {
    case ReadResult::thrown: return nullptr;
    case ReadResult::refused: break;
    case ReadResult::ok: run(in, &out); break;
    }
    if (out.err.kind == DRELO_OK && kind != CallKind::encode) {
        data->status[kStatusMode] = out.mode;
        data->status[kStatusKeyIndex] = out.err.key_dir;
        data->status[kStatusKeyStage] = out.err.key_stage;
        data->status[kStatusIntegrity] = out.err.integrity;
        data->status[kStatusExpiresAt] = static_cast<double>(out.err.expires_at);
    }
    napi_value result = nullptr;
    if (out.value(env, asString(in), &result) != napi_ok) return nullptr;
    return result;
}

// One call on the thread pool.
class TokenJob {
public:
    static constexpr std::size_t kReplyArgs = 6;
    Inputs inputs{nullptr, 0};
    bool refused = false;

    void run() {
        if (!refused) drelonode::run(inputs, &out);
    }

    napi_status reply(napi_env env, napi_value *args) {
        napi_status status = out.value(env, asString(inputs), &args[0]);
        const double slots[] = {static_cast<double>(out.mode), static_cast<double>(out.err.key_dir),
                                static_cast<double>(out.err.key_stage),
                                static_cast<double>(out.err.integrity),
                                static_cast<double>(out.err.expires_at)};
        for (std::size_t i = 0; i < 5 && status == napi_ok; ++i)
            status = napi_create_double(env, slots[i], &args[i + 1]);
        return status;
    }

    Output out{nullptr, 0};
};

napi_value callLater(napi_env env, napi_callback_info info, CallKind kind) {
    std::size_t argc = kArgs + 1;
    napi_value argv[kArgs + 1];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    const std::size_t expected = kind == CallKind::encode ? 8 : 10;
    napi_valuetype type;
    if (argc != expected || napi_typeof(env, argv[argc - 1], &type) != napi_ok ||
        type != napi_function)
        return wrongType(env);
    std::unique_ptr<TokenJob> job(new (std::nothrow) TokenJob);
    if (!job) {
        napi_throw_error(env, nullptr, "out of memory");
        return nullptr;
    }
    job->inputs.kind = kind;
    switch (readInputs(env, argv, argc - 1, true, &job->inputs, &job->out.err)) {
    case ReadResult::thrown: return nullptr;
    // Answered through the callback, as any other failure.
    case ReadResult::refused: job->refused = true; break;
    case ReadResult::ok: break;
    }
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
