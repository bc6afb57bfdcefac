// The shared conformance vectors (tests/vectors/tokens.json) replayed
// through the C interface: every case gives exactly the recorded outcome.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "vector_cases.hpp"

using drelo::vectors::Json;

namespace {

const std::string kRoot = DRELO_VECTOR_DIR;

Json loadVectors() {
    std::ifstream in(kRoot + "/tokens.json");
    // If the file cannot be opened the parser sees empty input and throws, which fails the test
    // instead of replaying nothing.
    return Json::parse(in);
}

void replay(const char *section, Json (*call)(const std::string &, const Json &)) {
    const Json doc = loadVectors();
    ASSERT_EQ(doc["format"], 1);
    // An empty section would otherwise pass without a single case being run.
    ASSERT_FALSE(doc[section].empty());
    for (const auto &c : doc[section]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // Compares parsed values, so the file's spacing plays no part here, but the order of an
        // object's fields does.
        EXPECT_EQ(call(kRoot, c["input"]), c["expect"]);
    }
}

TEST(TokenVectors, EncodeCases) { replay("encode", drelo::vectors::encodeCase); }
TEST(TokenVectors, DecodeCases) { replay("decode", drelo::vectors::decodeCase); }
TEST(TokenVectors, ParsedParameterCases) { replay("params", drelo::vectors::paramsCase); }

// Every token of an encode case opens again with the options it was made
// for (the vectors' decode cases pick some; this covers all).
TEST(TokenVectors, EveryEncodedTokenOpens) {
    const Json doc = loadVectors();
    for (const auto &c : doc["encode"]) {
        // Cases that expect an error have no token to open.
        if (!c["expect"].contains("token")) continue;
        SCOPED_TRACE(c["name"].get<std::string>());
        const Json &in = c["input"];
        Json options{{"token", c["expect"]["token"]}, {"modes", Json::array({0, 1, 3})}};
        // Encoding names one directory and decoding takes a list, so the name becomes a list of
        // one.
        if (in.contains("key_dir")) options["key_dirs"] = Json::array({in["key_dir"]});
        if (in.contains("key_ring")) options["key_ring"] = in["key_ring"];
        // The case's own clock is used again, so that a token with a lifetime is not judged by
        // today's time.
        if (in.contains("now")) options["now"] = in["now"];
        const Json got = drelo::vectors::decodeCase(kRoot, options);
        ASSERT_FALSE(got.contains("error")) << got.dump();
    }
}

#if !defined(_WIN32)
std::string readAll(FILE *f) {
    std::string out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    return out;
}

TEST(TokenVectors, FileIsWhatTheGeneratorWrites) {
    if (std::string(DRELO_MAKE_VECTORS).empty())
        GTEST_SKIP() << "no generator in an emulated build";
    const std::string command = std::string(DRELO_MAKE_VECTORS) + " " + kRoot;
    // Closes the pipe on every way out, a failed assertion included; a unique_ptr does not call
    // its deleter on null, so a failed popen is left alone.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    const std::string generated = readAll(pipe.get());
    std::ifstream in(kRoot + "/tokens.json");
    std::stringstream committed;
    committed << in.rdbuf();
    // The whole text is compared, so a change in layout alone fails here although the replayed
    // cases would still pass.
    EXPECT_EQ(generated, committed.str())
        << "regenerate: drelo_make_vectors tests/vectors > tests/vectors/tokens.json";
}
#endif

}  // namespace
