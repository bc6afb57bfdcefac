// The token calls of the addon (see token_calls.cc for what they return).
#ifndef DRELOCRYPT_NODE_TOKEN_CALLS_HPP
#define DRELOCRYPT_NODE_TOKEN_CALLS_HPP

#include <node_api.h>

#include "addon_data.hpp"
#include "node_values.hpp"

namespace drelonode {

// What a call answers for an argument that holds a NUL byte (the library
// reads texts up to their terminator, so it would cut them silently).
constexpr int kNulInText = 1;
constexpr int kNulInKeyDir = 2;

// Defines encode, encodeAsync, decode, decodeAsync, decodeParams and
// decodeParamsAsync on exports; each is handed the environment's data.
napi_status defineTokenCalls(napi_env env, napi_value exports, AddonData *data);

}  // namespace drelonode

#endif
