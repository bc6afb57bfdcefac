// The token calls of the addon (see token_calls.cc for what they return).
#ifndef DRELOCRYPT_NODE_TOKEN_CALLS_HPP
#define DRELOCRYPT_NODE_TOKEN_CALLS_HPP

#include <node_api.h>

#include "addon_data.hpp"

namespace drelonode {

// Defines encode, encodeAsync, decode, decodeAsync, decodeParams and
// decodeParamsAsync on exports; each is handed the environment's data.
napi_status defineTokenCalls(napi_env env, napi_value exports, AddonData *data);

}  // namespace drelonode

#endif
