// The C interface's runner of the cross-implementation matrix
// (tests/cross/): one JSON request a line on standard input, one JSON
// answer a line on standard output, in the form tests/cross/README.md
// gives.
#include <iostream>
#include <string>

#include "vector_cases.hpp"

using drelo::vectors::Json;

namespace {

// A request with its null fields left out: null takes the default, as an
// absent field does.
Json withoutNulls(const Json &request) {
    Json out = Json::object();
    for (const auto &[key, value] : request.items())
        if (!value.is_null()) out[key] = value;
    return out;
}

Json answer(const Json &request) {
    const Json in = withoutNulls(request);
    const std::string op = in.value("op", "");
    Json out;
    if (op == "encode")
        out = drelo::vectors::encodeCase("", in);
    else if (op == "decode")
        out = drelo::vectors::decodeCase("", in);
    else
        return Json{{"error", "argument"}};
    if (out.contains("error")) return Json{{"error", out["error"]["kind"]}};
    return out;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        Json reply;
        try {
            reply = answer(Json::parse(line));
        } catch (const std::exception &e) {
            reply = Json{{"error", "argument"}, {"detail", e.what()}};
        }
        std::cout << reply.dump() << std::endl;
    }
    return 0;
}
