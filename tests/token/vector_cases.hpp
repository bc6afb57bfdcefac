// Calls of the token conventions library described as JSON, the form the
// shared conformance vectors (tests/vectors/tokens.json) use: the generator
// that writes the vectors and the test that replays them share these, so
// that both read a case the same way.
#ifndef DRELO_TESTS_TOKEN_VECTOR_CASES_HPP
#define DRELO_TESTS_TOKEN_VECTOR_CASES_HPP

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace drelo::vectors {

using Json = nlohmann::ordered_json;

// The outcome of one call, as the vectors write it: either the result
// fields or {"error": {"kind", "reason"}}.
Json encodeCase(const std::string &root, const Json &input);
Json decodeCase(const std::string &root, const Json &input);
Json paramsCase(const std::string &root, const Json &input);

// A query string parsed as the web frameworks do it
// (application/x-www-form-urlencoded): split at "&", then at the first "=",
// "+" as a blank and %XX unescaped.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string &query);

}  // namespace drelo::vectors

#endif
