#include "node_values.hpp"

#include "drelo_calls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drelonode {

void wipe(void *bytes, std::size_t len) { drelo_wipe(bytes, len); }

bool WipedBytes::copyOf(const char *bytes, std::size_t len) {
    reset();
    bytes_ = static_cast<char *>(std::malloc(len + 1));
    if (bytes_ == nullptr) return false;
    std::memcpy(bytes_, bytes, len);
    bytes_[len] = '\0';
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

namespace {

// Grows *scratch to hold at least size bytes; what it held is wiped first.
bool reserve(char **scratch, std::size_t *scratchSize, std::size_t size) {
    if (*scratchSize >= size) return true;
    if (*scratch != nullptr) {
        wipe(*scratch, *scratchSize);
        std::free(*scratch);
    }
    *scratch = static_cast<char *>(std::malloc(size));
    *scratchSize = *scratch != nullptr ? size : 0;
    return *scratch != nullptr;
}

}  // namespace

ArgStatus readText(napi_env env, napi_value value, char **scratch, std::size_t *scratchSize,
                   TextArg *text) {
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return ArgStatus::wrongType;
    if (type == napi_string) {
        // One conversion when the text fits the scratch buffer with room
        // for a whole character to spare (a character is never cut, so a
        // full buffer may hide the rest); else the size is asked first.
        std::size_t len = 0;
        if (*scratchSize >= 64 &&
            napi_get_value_string_utf8(env, value, *scratch, *scratchSize, &len) == napi_ok &&
            len + 5 < *scratchSize) {
            *text = TextArg{*scratch, len, true};
        } else {
            if (napi_get_value_string_utf8(env, value, nullptr, 0, &len) != napi_ok)
                return ArgStatus::wrongType;
            if (!reserve(scratch, scratchSize, len + 64)) return ArgStatus::noMemory;
            napi_get_value_string_utf8(env, value, *scratch, *scratchSize, &len);
            *text = TextArg{*scratch, len, true};
        }
    } else {
        bool isTyped = false;
        napi_typedarray_type kind;
        std::size_t length = 0;
        void *data = nullptr;
        if (napi_is_typedarray(env, value, &isTyped) != napi_ok || !isTyped ||
            napi_get_typedarray_info(env, value, &kind, &length, &data, nullptr, nullptr) !=
                napi_ok ||
            kind != napi_uint8_array)
            return ArgStatus::wrongType;
        *text = TextArg{length ? static_cast<const char *>(data) : "", length, false};
    }
    if (std::memchr(text->data, '\0', text->len) != nullptr) return ArgStatus::nulInside;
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
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return ArgStatus::wrongType;
    std::size_t len = 0;
    if (type == napi_null || type == napi_undefined) return ArgStatus::ok;  // none
    if (type == napi_string &&
        napi_get_value_string_utf8(env, value, inline_, sizeof inline_, &len) == napi_ok &&
        len + 5 < sizeof inline_) {
        // Room for a whole character to spare: nothing was left out.
        single_ = inline_;
        count_ = 1;
        return std::memchr(inline_, '\0', len) == nullptr ? ArgStatus::ok : ArgStatus::nulInside;
    }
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

}  // namespace drelonode
