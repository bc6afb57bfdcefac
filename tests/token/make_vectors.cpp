// Writes the shared conformance vectors (tests/vectors/tokens.json) to
// standard output from the cases below: the inputs are written here, the
// expected results are what libdrelotoken gives, and every case states the
// kind of outcome it is meant to show, so that a result of another kind
// stops the generator instead of entering the vectors.  The test
// TokenVectors.FileIsWhatTheGeneratorWrites keeps the file in step.
//
//   drelo_make_vectors tests/vectors > tests/vectors/tokens.json
#include <cstdio>
#include <iostream>
#include <string>

#include "vector_cases.hpp"

using drelo::vectors::Json;

namespace {

// A fixed clock: 2026-01-01 00:00:00 UTC.
constexpr long long kNow = 1767225600;

// Set by main from argv[1] before any case runs. It is handed to the case functions beside the
// input and never put into it, so the recorded inputs keep relative names such as "keys".
std::string root;
// Cases are appended as they run, so the order of the calls below is the order of the entries
// within each section.
Json doc;
// A mismatch only counts here and the run goes on, so one run reports every wrong case; main then
// withholds the whole document.
int failures = 0;

// Compares the kind of outcome only. The exact token or text is not judged here but recorded as
// the library gave it.
void check(const char *section, const std::string &name, const Json &expect,
           const std::string &kind) {
    // A result without an "error" member counts as "ok"; otherwise its error kind is compared, for
    // example "expired" against "invalid token".
    const std::string got =
        expect.contains("error") ? expect["error"]["kind"].get<std::string>() : std::string("ok");
    if (got != kind) {
        std::cerr << section << " " << name << ": meant " << kind << ", got " << expect.dump()
                  << "\n";
        ++failures;
    }
}

// Runs and records one encode case and returns its token, so that decode cases can open exactly
// what the encode section shows. A refused encoding has no token and gives an empty string.
std::string encoded(const std::string &name, const Json &input, const std::string &kind = "ok") {
    const Json expect = drelo::vectors::encodeCase(root, input);
    check("encode", name, expect, kind);
    doc["encode"].push_back({{"name", name}, {"input", input}, {"expect", expect}});
    return expect.contains("token") ? expect["token"].get<std::string>() : std::string();
}

// Unlike encoded, this has no default kind: each decode case must say whether it is meant to open
// or how it is meant to fail.
void decoded(const std::string &name, const Json &input, const std::string &kind) {
    const Json expect = drelo::vectors::decodeCase(root, input);
    check("decode", name, expect, kind);
    doc["decode"].push_back({{"name", name}, {"input", input}, {"expect", expect}});
}

// The same for a token that arrives as already parsed name and value pairs instead of one string.
void fromParams(const std::string &name, const Json &input, const std::string &kind) {
    const Json expect = drelo::vectors::paramsCase(root, input);
    check("params", name, expect, kind);
    doc["params"].push_back({{"name", name}, {"input", input}, {"expect", expect}});
}

// Gives an array of two-element arrays rather than an object, because an object would lose
// repeated names, and the cases on doubled parameters depend on them.
Json pairsOf(const std::string &query) {
    Json pairs = Json::array();
    for (const auto &[n, v] : drelo::vectors::parseForm(query)) pairs.push_back({n, v});
    return pairs;
}

// The token with one character of its DATA text changed.
std::string flipped(std::string token, std::size_t fromEnd) {
    // fromEnd counts from 1, the last character, and must not exceed the token's length.
    char &c = token[token.size() - fromEnd];
    // An 'A' becomes 'B' and anything else becomes 'A', so the result differs from the input
    // whatever character stood there.
    c = c == 'A' ? 'B' : 'A';
    return token;
}

const Json keys = Json::array({"keys"});
// The order counts as data: "keys-next" is second, which lets the rotation cases show a key found
// in a later directory.
const Json keysBoth = Json::array({"keys", "keys-next"});

// Encodes first and keeps the tokens, then decodes them under varying options. Encode calls whose
// result is dropped are the ones meant to be refused.
void encodeAndDecodeCases() {
    const std::string q = "PID=ABC1234&N=12";
    const std::string m0 = encoded("worked example, mode 0", {{"query", q}, {"mode", 0}});
    const std::string m1 =
        encoded("worked example, mode 1", {{"query", q}, {"mode", 1}, {"key_dir", "keys"}});
    const std::string m3 = encoded("worked example, mode 3", {{"query", q}, {"mode", 3}});
    const std::string t1 = encoded(
        "tagged, mode 1", {{"query", q}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}});
    const std::string t0 = encoded(
        "tagged, mode 0", {{"query", q}, {"mode", 0}, {"key_dir", "keys"}, {"integrity", true}});
    // With the clock at 1767225600 and a lifetime of 600, the token expires at 1767226200; the
    // lifetime cases below probe the seconds around that moment.
    const std::string l1 =
        encoded("lifetime, mode 1",
                {{"query", q}, {"mode", 1}, {"key_dir", "keys"}, {"lifetime", 600}, {"now", kNow}});
    // Mode 0 still gets a key directory here: the tag needs a key, as the decode case without one
    // shows by being refused.
    const std::string l0 = encoded(
        "lifetime, mode 0 (tagged: readable, not changeable)",
        {{"query", q}, {"mode", 0}, {"key_dir", "keys"}, {"lifetime", 3600}, {"now", kNow}});
    // Puts the awkward bytes in one query: %FC is a single byte that is not valid UTF-8, %C3%BC is
    // a UTF-8 pair, and there are raw blanks, a plus sign, a real line feed, an empty value, an
    // escaped ampersand and a second '=' inside a value.
    const std::string mixed =
        "PID=ABC1234&NAME=J%FCrgen M%C3%BCller&NOTE=a+b c\nnext "
        "line&EMPTY=&AMP=%26amp;&SUM=1%2B1=2";
    const std::string mx1 =
        encoded("escapes, blanks, plus signs, line feed, UTF-8",
                {{"query", mixed}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}});
    const std::string trailing = encoded(
        "trailing blanks cut before the trailer",
        {{"query", "PID=ABC1234&X=a  "}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}});
    std::string longQuery = "PID=ABC1234";
    // Stops at the first length of 300 or more. The items add 9 to 12 bytes each, so the query
    // goes from 296 to 308 bytes with ITEM26=v182.
    for (int i = 0; longQuery.size() < 300; ++i)
        longQuery += "&ITEM" + std::to_string(i) + "=v" + std::to_string(i * 7);
    const std::string lq = encoded(
        "300-byte query, tagged",
        {{"query", longQuery}, {"mode", 1}, {"key_dir", "keys"}, {"lifetime", 900}, {"now", kNow}});
    // No key directory is given, which mode 1 would refuse as an argument error. Success therefore
    // shows that CRYPTO=0 in the query was followed.
    const std::string crypto0 = encoded("CRYPTO parameter wins over the mode argument",
                                        {{"query", "PID=ABC1234&CRYPTO=0&N=1"}, {"mode", 1}});
    const std::string pidPlus = encoded(
        "PID with + and %, tagged",
        {{"query", "PID=ABC+1%25&N=1"}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}});
    const std::string ringToken =
        encoded("key ring: encodes with current",
                {{"query", q}, {"mode", 1}, {"key_ring", "ring"}, {"integrity", true}});
    const std::string nextToken =
        encoded("made with the next key of a partner",
                {{"query", q}, {"mode", 1}, {"key_dir", "keys-next"}, {"integrity", true}});
    // Names the subdirectory ring/next as a plain key directory; the decode case "ring: next"
    // later opens this token through the ring as a whole.
    const std::string xyzNext = encoded(
        "made with a key staged in ring/next",
        {{"query", "PID=XYZ99&N=1"}, {"mode", 1}, {"key_dir", "ring/next"}, {"integrity", true}});

    encoded("no PID", {{"query", "N=1"}, {"mode", 0}}, "argument");
    encoded("CRYPTO value out of range", {{"query", "PID=ABC&CRYPTO=7"}, {"mode", 0}}, "argument");
    encoded("mode 2 is reserved", {{"query", "PID=ABC"}, {"mode", 2}}, "argument");
    encoded("mode 1 without a key directory", {{"query", "PID=ABC"}, {"mode", 1}}, "argument");
    encoded(
        "mode 3 carries no lifetime",
        {{"query", "PID=ABC"}, {"mode", 3}, {"key_dir", "keys"}, {"lifetime", 60}, {"now", kNow}},
        "argument");
    // EXP%3D99999999999 has no '=' of its own but unescapes to one, and so could pass for an
    // expiry. The final bare % leaves an unfinished escape just where the trailer would be
    // appended.
    encoded("tail that smuggles an EXP",
            {{"query", "PID=ABC1234&N=1&EXP%3D99999999999&Y%"},
             {"mode", 1},
             {"key_dir", "keys"},
             {"lifetime", 60},
             {"now", kNow}},
            "argument");
    encoded("tail that swallows the trailer",
            {{"query", "PID=ABC1234&N=1&X%"},
             {"mode", 1},
             {"key_dir", "keys"},
             {"lifetime", 60},
             {"now", kNow}},
            "argument");
    encoded("query already holds EXP",
            {{"query", "PID=ABC1234&EXP=1999999999"},
             {"mode", 1},
             {"key_dir", "keys"},
             {"lifetime", 60},
             {"now", kNow}},
            "argument");
    // %41 is 'A', so the name only becomes MAC once unescaped; a comparison of the raw text would
    // miss it.
    encoded(
        "a name that reads as MAC",
        {{"query", "PID=ABC1234&M%41C=1"}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}},
        "argument");
    encoded("negative lifetime",
            {{"query", q}, {"mode", 1}, {"key_dir", "keys"}, {"lifetime", -1}, {"now", kNow}},
            "argument");
    // 1767225600 + 9000000000 = 10767225600, which has 11 digits, while the decoder takes an EXP
    // of exactly 10.
    encoded(
        "lifetime past 10-digit time",
        {{"query", q}, {"mode", 1}, {"key_dir", "keys"}, {"lifetime", 9000000000LL}, {"now", kNow}},
        "argument");
    encoded("missing key file", {{"query", "PID=QQQ1"}, {"mode", 1}, {"key_dir", "keys"}}, "key");

    // Every mode except the reserved 2. Decode cases without "modes" use the default, which opens
    // mode 1 and refuses 0 and 3.
    const Json all = Json::array({0, 1, 3});
    decoded("mode 1, default modes", {{"token", m1}, {"key_dirs", keys}}, "ok");
    decoded("mode 0 refused by default", {{"token", m0}, {"key_dirs", keys}}, "invalid token");
    decoded("mode 3 refused by default", {{"token", m3}, {"key_dirs", keys}}, "invalid token");
    decoded("mode 0 accepted when asked", {{"token", m0}, {"modes", all}}, "ok");
    decoded("mode 3 accepted when asked", {{"token", m3}, {"modes", all}}, "ok");
    // The encoder calls a missing key directory an argument error; the decoder reports the token
    // as invalid.
    decoded("mode 1 without a key directory", {{"token", m1}}, "invalid token");
    decoded("tagged mode 1 verified",
            {{"token", t1}, {"key_dirs", keys}, {"require_integrity", true}}, "ok");
    decoded("tagged mode 0 verified",
            {{"token", t0}, {"key_dirs", keys}, {"modes", all}, {"require_integrity", true}}, "ok");
    decoded("tagged mode 0 without a key directory", {{"token", t0}, {"modes", all}},
            "invalid token");
    decoded("untagged under require_integrity",
            {{"token", m1}, {"key_dirs", keys}, {"require_integrity", true}}, "invalid token");
    // The expiry second itself still counts as valid: now = EXP opens, and one second more is
    // expired.
    decoded("lifetime within",
            {{"token", l1}, {"key_dirs", keys}, {"require_expiry", true}, {"now", kNow + 600}},
            "ok");
    decoded("lifetime past",
            {{"token", l1}, {"key_dirs", keys}, {"require_expiry", true}, {"now", kNow + 601}},
            "expired");
    // Leeway moves the limit by its own amount: with 30 seconds, EXP + 30 is the last second that
    // opens.
    decoded("leeway", {{"token", l1}, {"key_dirs", keys}, {"leeway", 30}, {"now", kNow + 630}},
            "ok");
    decoded("past the leeway",
            {{"token", l1}, {"key_dirs", keys}, {"leeway", 30}, {"now", kNow + 631}}, "expired");
    decoded("max_lifetime honoured",
            {{"token", l1}, {"key_dirs", keys}, {"max_lifetime", 600}, {"now", kNow}}, "ok");
    // The token has 600 seconds left at this clock, one more than allowed. It is refused as
    // invalid, not as expired, since its time has not passed.
    decoded("lifetime longer than max_lifetime",
            {{"token", l1}, {"key_dirs", keys}, {"max_lifetime", 599}, {"now", kNow}},
            "invalid token");
    decoded("require_expiry without EXP",
            {{"token", t1}, {"key_dirs", keys}, {"require_expiry", true}}, "invalid token");
    decoded("mode 0 lifetime",
            {{"token", l0},
             {"key_dirs", keys},
             {"modes", all},
             {"require_expiry", true},
             {"now", kNow}},
            "ok");
    decoded("escapes round trip", {{"token", mx1}, {"key_dirs", keys}, {"require_integrity", true}},
            "ok");
    decoded("trailing blanks",
            {{"token", trailing}, {"key_dirs", keys}, {"require_integrity", true}}, "ok");
    decoded("300-byte query",
            {{"token", lq}, {"key_dirs", keys}, {"require_expiry", true}, {"now", kNow}}, "ok");
    decoded("CRYPTO parameter", {{"token", crypto0}, {"modes", all}}, "ok");
    decoded("PID with + and %",
            {{"token", pidPlus}, {"key_dirs", keys}, {"require_integrity", true}}, "ok");
    decoded("rotation: second directory",
            {{"token", nextToken}, {"key_dirs", keysBoth}, {"require_integrity", true}}, "ok");
    decoded("rotation: first directory",
            {{"token", t1}, {"key_dirs", keysBoth}, {"require_integrity", true}}, "ok");
    // "keys" does hold a key for this PID, only not the one used, so the kind is "invalid token";
    // the kind "key" is for a key file that is missing.
    decoded("rotation: old key gone", {{"token", nextToken}, {"key_dirs", keys}}, "invalid token");
    decoded("ring: current",
            {{"token", ringToken}, {"key_ring", "ring"}, {"require_integrity", true}}, "ok");
    decoded("ring: previous", {{"token", t1}, {"key_ring", "ring"}, {"require_integrity", true}},
            "ok");
    decoded("ring: next", {{"token", xyzNext}, {"key_ring", "ring"}, {"require_integrity", true}},
            "ok");
    decoded("key directories and a ring", {{"token", t1}, {"key_ring", "ring"}, {"key_dirs", keys}},
            "argument");
    // Written by hand, because the encoder cannot make a token for a PID without a key file.
    decoded("missing key file",
            {{"token", "PID=QQQ1&CRYPTO=1&DATA=AAAAAAAAAAA%3D"}, {"key_dirs", keys}}, "key");

    // Tampering: none of these opens.
    decoded("tagged, last DATA character changed", {{"token", flipped(t1, 1)}, {"key_dirs", keys}},
            "invalid token");
    decoded("tagged, a middle block changed", {{"token", flipped(t1, 30)}, {"key_dirs", keys}},
            "invalid token");
    decoded("tagged, cut short", {{"token", t1.substr(0, t1.size() - 12)}, {"key_dirs", keys}},
            "invalid token");
    decoded("mode 0 tagged, DATA changed",
            {{"token", flipped(t0, 6)}, {"key_dirs", keys}, {"modes", all}}, "invalid token");
    // The repeated PID has the same value as the first. A duplicate is refused even when both
    // agree, and the CRYPTO case after it shows the same.
    decoded("PID twice", {{"token", "PID=ABC1234&" + t1}, {"key_dirs", keys}}, "invalid token");
    decoded("CRYPTO twice", {{"token", t1 + "&CRYPTO=1"}, {"key_dirs", keys}}, "invalid token");
    decoded("DATA twice", {{"token", t1 + "&DATA=AAAA"}, {"key_dirs", keys}}, "invalid token");
    decoded("empty token", {{"token", ""}, {"key_dirs", keys}}, "invalid token");
    // ZZ are not hexadecimal digits, and the last % has no digits after it at all.
    decoded("bad escape", {{"token", "PID=ABC1234&CRYPTO=1&DATA=%ZZ%"}, {"key_dirs", keys}},
            "invalid token");
    decoded("mode 2 token",
            {{"token", "PID=ABC1234&CRYPTO=2&DATA=AAAA"}, {"key_dirs", keys}, {"modes", all}},
            "invalid token");
    decoded("NUL in the opened text", {{"token", "CRYPTO=3&PID=ABC1234&X=%00"}, {"modes", all}},
            "invalid token");
    decoded("mode 3 plain part repeats PID",
            {{"token", "CRYPTO=3&PID=ABC1234&PID=XYZ1"}, {"modes", all}}, "invalid token");
}

// Tokens with hand-made trailers, made without the convention (a plain
// encoding of a query string that holds EXP or MAC), so that the decoder's
// reading of them is what is shown.
void trailerCases() {
    const Json all = Json::array({0, 1, 3});
    // Calls encodeCase directly, so these helper tokens stay out of the encode section. The query
    // must be one that encodes: without a token the conversion to a string throws.
    auto plain = [](const std::string &query) {
        return drelo::vectors::encodeCase(
                   root, {{"query", query}, {"mode", 1}, {"key_dir", "keys"}})["token"]
            .get<std::string>();
    };
    // The value is text, not a number, so that leading zeros and digits beyond 64 bits reach the
    // token unchanged.
    struct Exp {
        const char *name;
        const char *value;
        const char *kind;
    };
    // The valid value is kNow + 600. The 20-digit one is 2^64 + 100. Several others would be in
    // the past if read as numbers, yet are meant to be "invalid token" and not "expired": the form
    // is judged before the time.
    const Exp exps[] = {
        {"EXP of 10 digits", "1767226200", "ok"},
        {"EXP of 9 digits", "176722620", "invalid token"},
        {"EXP of 11 digits", "17672262000", "invalid token"},
        {"EXP of 13 digits", "0000000000100", "invalid token"},
        {"EXP of 20 digits that wraps to 100 in 64 bits", "18446744073709551716", "invalid token"},
        {"EXP with a leading zero", "0767226200", "invalid token"},
        {"EXP not a number", "17672262x0", "invalid token"},
    };
    for (const Exp &e : exps)
        decoded(e.name,
                {{"token", plain(std::string("PID=ABC1234&N=1&EXP=") + e.value)},
                 {"key_dirs", keys},
                 {"now", kNow}},
                e.kind);
    decoded("EXP not last",
            {{"token", plain("PID=ABC1234&EXP=1767226200&N=1")}, {"key_dirs", keys}, {"now", kNow}},
            "invalid token");
    decoded("EXP twice",
            {{"token", plain("PID=ABC1234&EXP=1767226200&EXP=1767226200")},
             {"key_dirs", keys},
             {"now", kNow}},
            "invalid token");
    // The same trailer opens in the table above without require_expiry. An expiry without a tag
    // could have been written by anyone, so it does not satisfy the option.
    decoded("untagged EXP under require_expiry",
            {{"token", plain("PID=ABC1234&N=1&EXP=1767226200")},
             {"key_dirs", keys},
             {"require_expiry", true},
             {"now", kNow}},
            "invalid token");
    // 32 digits, the length of a tag, so that the cases below do not fail merely for a tag of the
    // wrong size.
    const std::string zeros(32, '0');
    decoded("tag that does not match",
            {{"token", plain("PID=ABC1234&N=1&MAC=" + zeros)}, {"key_dirs", keys}},
            "invalid token");
    decoded("MAC not last",
            {{"token", plain("PID=ABC1234&MAC=" + zeros + "&N=1")}, {"key_dirs", keys}},
            "invalid token");
    decoded("MAC twice",
            {{"token", plain("PID=ABC1234&MAC=" + zeros + "&MAC=" + zeros)}, {"key_dirs", keys}},
            "invalid token");
    decoded("MAC in upper case",
            {{"token", plain("PID=ABC1234&N=1&MAC=ABCDEF0123456789ABCDEF0123456789")},
             {"key_dirs", keys}},
            "invalid token");
    decoded("MAC in a mode 3 token",
            {{"token", "CRYPTO=3&PID=ABC1234&MAC=" + zeros}, {"modes", all}}, "invalid token");
}

// Feeds the decoder pairs as a web framework would hand them over. The tokens are made through
// encodeCase directly and are not recorded as encode cases.
void paramsCases() {
    const std::string q = "PID=ABC1234&N=12&NOTE=a b+c";
    const std::string t1 = drelo::vectors::encodeCase(
        root, {{"query", q}, {"mode", 1}, {"key_dir", "keys"}, {"integrity", true}})["token"];
    const std::string m3 = drelo::vectors::encodeCase(root, {{"query", q}, {"mode", 3}})["token"];
    // A name escaped as %0D%0A in the URL: the decoder reads a line feed,
    // a framework hands over CR LF.
    const std::string crlf = "CRYPTO=3&PID=ABC1234&A%0D%0AB=x%0D%0Ay";
    const Json all = Json::array({0, 1, 3});
    fromParams("parsed token",
               {{"params", pairsOf(t1)}, {"key_dirs", keys}, {"require_integrity", true}}, "ok");
    Json extra = pairsOf(t1);
    extra.push_back({"utm_src", "x"});
    // Json::array is needed here: a bare braced list would select the overload that inserts "lang"
    // and "de" as two separate elements.
    extra.insert(extra.begin(), Json::array({"lang", "de"}));
    fromParams("parameters added by a proxy are ignored", {{"params", extra}, {"key_dirs", keys}},
               "ok");
    Json order = pairsOf(t1);
    // Exchanges the first and third pairs, so the list must hold at least three.
    std::swap(order[0], order[2]);
    fromParams("header parameters in another order", {{"params", order}, {"key_dirs", keys}}, "ok");
    Json twice = pairsOf(t1);
    twice.push_back({"PID", "XYZ1"});
    fromParams("PID twice", {{"params", twice}, {"key_dirs", keys}}, "invalid token");
    Json data2 = pairsOf(t1);
    data2.push_back({"DATA", "AAAA"});
    fromParams("DATA twice", {{"params", data2}, {"key_dirs", keys}}, "invalid token");
    fromParams("mode 3 parameters", {{"params", pairsOf(m3)}, {"modes", all}}, "ok");
    // Goes into the decode section although it is made here, next to its parsed twin, so that both
    // readings of the same name can be compared.
    decoded("mode 3 name with CR LF, raw", {{"token", crlf}, {"modes", all}}, "ok");
    fromParams("mode 3 name with CR LF", {{"params", pairsOf(crlf)}, {"modes", all}}, "ok");
    // The explicit length keeps the bytes after the NUL, where a plain literal would end at "A".
    // Json::array keeps the pairs a list; braces alone would turn pairs that start with a string
    // into an object.
    fromParams(
        "NUL in a value",
        {{"params",
          Json::array({{"PID", "ABC1234"}, {"CRYPTO", "1"}, {"DATA", std::string("A\0B", 3)}})},
         {"key_dirs", keys}},
        "invalid token");
    fromParams("no parameters", {{"params", Json::array()}, {"key_dirs", keys}}, "invalid token");
}

}  // namespace

// Exits with 2 on wrong usage and 1 if any case had another outcome than meant. Standard output
// receives the document only when all cases agree; messages go to standard error.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: drelo_make_vectors VECTOR-DIR > tokens.json\n";
        return 2;
    }
    root = argv[1];
    doc["format"] = 1;
    doc["about"] =
        "dreloCrypt token conventions: shared conformance vectors; see README.md beside this file";
    // Created up front so that each section is an array even if no case were added to it.
    doc["encode"] = Json::array();
    doc["decode"] = Json::array();
    doc["params"] = Json::array();
    encodeAndDecodeCases();
    trailerCases();
    paramsCases();
    if (failures > 0) return 1;
    // The indentation and the final newline are part of the file that the test compares, so
    // changing either means writing tokens.json anew.
    std::cout << doc.dump(1) << "\n";
    return 0;
}
