#include "node_values.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__OpenBSD__)
#  include <strings.h>
#  define DRELONODE_EXPLICIT_BZERO 1
#endif

namespace drelonode {

void wipe(void *bytes, std::size_t len) {
    if (bytes == nullptr || len == 0) return;
#if defined(DRELONODE_EXPLICIT_BZERO)
    explicit_bzero(bytes, len);
#else
    volatile unsigned char *v = static_cast<volatile unsigned char *>(bytes);
    while (len-- > 0) *v++ = 0;
#endif
}

bool WipedBytes::allocate(std::size_t len) {
    reset();
    bytes_ = static_cast<char *>(std::malloc(len == 0 ? 1 : len));
    if (bytes_ == nullptr) return false;
    len_ = len;
    return true;
}

void WipedBytes::reset() {
    if (bytes_ != nullptr) {
        wipe(bytes_, len_);
        std::free(bytes_);
    }
    bytes_ = nullptr;
    len_ = 0;
}

TextArg::~TextArg() { wipe(local_, localUsed_); }

ArgStatus TextArg::read(napi_env env, napi_value value, bool copyBytes) {
    // A string is tried first (a value of another type answers
    // napi_string_expected): one call into Node for the usual argument.
    // It is converted at once when it fits the local buffer with room for a
    // whole character to spare (a character is never cut, so a full buffer
    // may hide the rest); else its length is asked first.
    std::size_t len = 0;
    napi_status status = localSize_ > 0
                             ? napi_get_value_string_utf8(env, value, local_, localSize_, &len)
                             : napi_get_value_string_utf8(env, value, nullptr, 0, &len);
    if (status == napi_ok) {
        isString_ = true;
        if (localSize_ > 0) {
            localUsed_ = len + 1;
            if (len + 5 < localSize_) {
                data_ = local_;
                len_ = len;
                return ArgStatus::ok;
            }
            if (napi_get_value_string_utf8(env, value, nullptr, 0, &len) != napi_ok)
                return ArgStatus::wrongType;
        }
        if (!own_.allocate(len + 1)) return ArgStatus::noMemory;
        napi_get_value_string_utf8(env, value, own_.data(), len + 1, &len);
        data_ = own_.data();
        len_ = len;
        return ArgStatus::ok;
    }
    if (status != napi_string_expected) return ArgStatus::wrongType;
    bool isTyped = false;
    napi_typedarray_type kind;
    std::size_t length = 0;
    void *bytes = nullptr;
    if (napi_is_typedarray(env, value, &isTyped) != napi_ok || !isTyped ||
        napi_get_typedarray_info(env, value, &kind, &length, &bytes, nullptr, nullptr) != napi_ok ||
        kind != napi_uint8_array)
        return ArgStatus::wrongType;
    len_ = length;
    if (length == 0) return ArgStatus::ok;
    if (!copyBytes) {
        data_ = static_cast<const char *>(bytes);
        return ArgStatus::ok;
    }
    if (!own_.allocate(length)) return ArgStatus::noMemory;
    std::memcpy(own_.data(), bytes, length);
    data_ = own_.data();
    return ArgStatus::ok;
}

ArgStatus KeyDirs::add(napi_env env, napi_value value) {
    napi_valuetype type;
    std::size_t len = 0;
    if (napi_typeof(env, value, &type) != napi_ok || type != napi_string ||
        napi_get_value_string_utf8(env, value, nullptr, 0, &len) != napi_ok)
        return ArgStatus::wrongType;
    std::string &dir = dirs_.emplace_back(len, '\0');
    napi_get_value_string_utf8(env, value, dir.data(), len + 1, &len);
    return dir.find('\0') == std::string::npos ? ArgStatus::ok : ArgStatus::nulInside;
}

ArgStatus KeyDirs::read(napi_env env, napi_value value, bool allowList) noexcept {
    // A string first, as TextArg::read does.
    std::size_t len = 0;
    const napi_status status =
        napi_get_value_string_utf8(env, value, inline_, sizeof inline_, &len);
    if (status == napi_ok && len + 5 < sizeof inline_) {
        // Room for a whole character to spare: nothing was left out.
        single_ = inline_;
        count_ = 1;
        return std::memchr(inline_, '\0', len) == nullptr ? ArgStatus::ok : ArgStatus::nulInside;
    }
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return ArgStatus::wrongType;
    if (type == napi_null || type == napi_undefined) return ArgStatus::ok;  // none
    try {
        bool isArray = false;
        if (allowList && napi_is_array(env, value, &isArray) == napi_ok && isArray) {
            uint32_t n = 0;
            napi_get_array_length(env, value, &n);
            for (uint32_t i = 0; i < n; ++i) {
                napi_value entry;
                if (napi_get_element(env, value, i, &entry) != napi_ok) return ArgStatus::wrongType;
                const ArgStatus status = add(env, entry);
                if (status != ArgStatus::ok) return status;
            }
        } else {
            const ArgStatus status = add(env, value);
            if (status != ArgStatus::ok) return status;
        }
        // Pointers are taken once every string is in place.
        for (const std::string &dir : dirs_) pointers_.push_back(dir.c_str());
        list_ = pointers_.data();
        count_ = pointers_.size();
        return ArgStatus::ok;
    } catch (const std::bad_alloc &) {
        return ArgStatus::noMemory;
    }
}

namespace {

// Whether every byte is below 0x80, eight at a time.
bool isAscii(const char *bytes, std::size_t len) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < len; ++i) high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080u) == 0;
}

// The class index.js throws for a failure: the library's kinds, and for
// argument errors the language's own, RangeError for a value outside its
// range, TypeError for anything else the caller gave wrongly.
const char *errorClassOf(const drelo_error &err) {
    switch (err.kind) {
    case DRELO_INVALID_TOKEN: return "InvalidTokenError";
    case DRELO_EXPIRED: return "ExpiredTokenError";
    case DRELO_KEY: return "KeyError";
    case DRELO_ARGUMENT:
        switch (err.reason) {
        case DRELO_REASON_MODE_RANGE:
        case DRELO_REASON_MODE_RESERVED:
        case DRELO_REASON_TOO_LONG:
        case DRELO_REASON_LIFETIME_RANGE:
        case DRELO_REASON_BAD_OPTION: return "RangeError";
        default: return "TypeError";
        }
    default: return "DreloError";
    }
}

void setMessage(drelo_error *err, const char *text) {
    std::snprintf(err->message, sizeof err->message, "%s", text);
}

}  // namespace

napi_status textValue(napi_env env, const char *bytes, std::size_t len, bool asString,
                      napi_value *result) {
    // ASCII reads the same as UTF-8 and Latin-1, and V8 makes a string of
    // Latin-1 with one copy where UTF-8 is decoded first: tokens (but for a
    // mode 3 token's parameter names, which go in as written) and most
    // query strings are ASCII.
    if (asString && !isAscii(bytes, len)) return napi_create_string_utf8(env, bytes, len, result);
    return napi_create_string_latin1(env, bytes, len, result);
}

napi_status failureValue(napi_env env, const drelo_error &err, napi_value *result) {
    napi_value items[5];
    napi_status status =
        napi_create_string_utf8(env, errorClassOf(err), NAPI_AUTO_LENGTH, &items[0]);
    if (status == napi_ok) status = napi_create_int32(env, err.code, &items[1]);
    if (status == napi_ok)
        status = napi_create_string_utf8(env, drelo_reason_name(err.reason), NAPI_AUTO_LENGTH,
                                         &items[2]);
    if (status == napi_ok)
        status = napi_create_string_utf8(env, err.message, NAPI_AUTO_LENGTH, &items[3]);
    if (status == napi_ok)
        status = napi_create_double(env, static_cast<double>(err.expired_at), &items[4]);
    if (status == napi_ok) status = napi_create_array_with_length(env, 5, result);
    for (uint32_t i = 0; i < 5 && status == napi_ok; ++i)
        status = napi_set_element(env, *result, i, items[i]);
    return status;
}

void argumentFailure(ArgStatus status, const char *name, drelo_error *err) {
    std::memset(err, 0, sizeof *err);
    err->key_dir = -1;
    if (status == ArgStatus::noMemory) {
        err->kind = DRELO_NOMEM;
        err->code = UER_NOMEM;
        err->reason = DRELO_REASON_NOMEM;
        setMessage(err, "out of memory");
        return;
    }
    err->kind = DRELO_ARGUMENT;
    err->reason = DRELO_REASON_NUL_BYTE;
    char text[sizeof err->message];
    std::snprintf(text, sizeof text, "%s must not contain NUL bytes", name);
    setMessage(err, text);
}

}  // namespace drelonode
