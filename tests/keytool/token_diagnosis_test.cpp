// drelokey inspect end to end: tokens made through libdrelotoken under the
// keys of a ring, then broken the ways links break (another key, tampered,
// expired, a key not in the ring, cut on the way, '+' turned into a blank,
// parameters added), each told apart by the report and its exit status.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "dreloToken.h"
#include "key_files.hpp"
#include "keytool_support.hpp"

namespace {

using drelo::test::TempDir;
using drelode_test::RunResult;
using drelokey_test::drelokey;
using drelokey_test::fingerprintOf;

// A token of query made with the key directory dir; with a lifetime, as if
// made offset seconds from now.
std::string makeToken(const std::string &dir, const std::string &query, long long lifetime = 0,
                      long long offset = 0) {
    drelo_encode_opts options = DRELO_ENCODE_OPTS_INIT;
    options.mode = 1;
    options.key_dir = dir.c_str();
    if (lifetime > 0) {
        options.has_lifetime = 1;
        options.lifetime = lifetime;
        options.now = static_cast<long long>(std::time(nullptr)) + offset;
    }
    std::vector<char> token(4096);
    std::size_t length = token.size();
    drelo_error error{};
    if (drelo_encode(&options, query.data(), query.size(), token.data(), &length, &error) !=
        DRELO_OK) {
        ADD_FAILURE() << "drelo_encode: " << error.message;
        return {};
    }
    return std::string(token.data(), length);
}

// The lines of out that start with prefix, joined.
std::string linesStarting(const std::string &out, const std::string &prefix) {
    std::string found;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) found += line + "\n";
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return found;
}

// The lines of out about the keys tried.
std::string keyLines(const std::string &out) {
    std::string lines = linesStarting(out, "Key");
    const std::string identifier = linesStarting(out, "Key identifier: ");
    const std::size_t at = lines.find(identifier);
    if (!identifier.empty() && at != std::string::npos) lines.erase(at, identifier.size());
    return lines;
}

// Whether out's Expires line is the date at, or a second after, the
// Unix time exp (the token was made within that second), then tail.
bool expiresAt(const std::string &out, std::int64_t exp, const std::string &tail) {
    const std::string line = linesStarting(out, "Expires: ");
    return line == "Expires: " + drelokey::utcText(exp) + tail + "\n" ||
           line == "Expires: " + drelokey::utcText(exp + 1) + tail + "\n";
}

// out without its Expires line.
std::string withoutExpires(const std::string &out) {
    const std::size_t at = out.find("Expires: ");
    if (at == std::string::npos) return out;
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

// A ring whose current key is A and whose staged key is B, previous C;
// and a key directory with a key of the same identifier none of them has.
struct InspectRing {
    TempDir base;
    std::string root = base.path() + "/ring";
    std::string other = base.path() + "/other";
    std::string a, b, c;  // the fingerprints

    InspectRing() {
        const auto run = [&](const std::string &command) {
            EXPECT_EQ(drelokey({command, "-r", root, "ABC"}).status, 0) << command;
        };
        run("add");
        run("promote");
        run("add");
        run("promote");
        run("add");
        c = fingerprintOf(root + "/previous/ABC.des");
        a = fingerprintOf(root + "/current/ABC.des");
        b = fingerprintOf(root + "/next/ABC.des");
        EXPECT_EQ(drelokey({"generate", "-p", other, "ABC"}).status, 0);
        EXPECT_EQ(drelokey({"generate", "-p", other, "XYZ"}).status, 0);
    }
    std::string keyLine(const char *stage, const std::string &fingerprint,
                        const std::string &verdict) const {
        return std::string("Key ") + stage + ": " + root + "/" + stage + "/ABC.des, fingerprint " +
               fingerprint + ": " + verdict + "\n";
    }
    RunResult inspect(const std::string &token, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"inspect", "-r", root, "-s", token};
        args.insert(args.end(), more.begin(), more.end());
        return drelokey(args);
    }
};

const char *const kQuery = "PID=ABC0042&ORDER=7&AMOUNT=12.50&NOTE=a+b&REF=2024-000117";

TEST(Inspect, AValidTokenAndTheKeyThatOpensIt) {
    InspectRing ring;
    // EXP 630 s ahead: "in 10m" for the next 30 seconds.
    const auto made = static_cast<std::int64_t>(std::time(nullptr));
    const std::string token = makeToken(ring.root + "/current", kQuery, 600, 30);
    RunResult r = ring.inspect(token);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(expiresAt(r.out, made + 630, ", in 10m")) << r.out;
    // The other keys' lines are judged in the next test.
    std::string out = withoutExpires(r.out);
    for (const char *stage : {"next", "previous"}) {
        const std::string line = linesStarting(out, std::string("Key ") + stage + ": ");
        EXPECT_NE(line.find(": does not open it: "), std::string::npos) << line;
        out.erase(out.find(line), line.size());
    }
    EXPECT_EQ(out,
              "Mode: 1 (enciphered with the partner's key)\n"
              "PID: ABC0042\n"
              "Key identifier: ABC\n" +
                  ring.keyLine("current", ring.a, "opens it") +
                  "Integrity tag: present, verified\n"
                  "Result: valid (opened with the current key)\n");
    EXPECT_EQ(r.out.find(kQuery), std::string::npos) << "the query only with --show-query";

    // The query string on request; a whole URL, with what a campaign tool
    // added; standard input; a key directory instead of a ring.
    r = ring.inspect("https://shop.example/partner/?" + token + "&utm_source=mail#top",
                     {"--show-query"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nSet aside: utm_source (not part of a mode 1 token: added on the "
                         "way)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("\nQuery: ") + kQuery + "&EXP="), std::string::npos) << r.out;
    drelode_test::RunOptions piped;
    piped.input = "  " + token + "\r\n";
    r = drelokey({"inspect", "-r", ring.root}, piped);
    EXPECT_EQ(r.status, 0) << r.out;
    r = drelokey({"inspect", "-p", ring.root + "/previous", "-s", token});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(keyLines(r.out).rfind("Key: " + ring.root + "/previous/ABC.des, fingerprint " +
                                        ring.c + ": does not open it: ",
                                    0),
              0u)
        << r.out;
}

// What the report says of the key of one stage: "opens it", "opens it
// (expired)", or the reason's name ("padding", "key missing", ...).
std::string verdictOf(const std::string &out, const std::string &stage) {
    const std::string line = linesStarting(out, "Key " + stage + ": ");
    if (line.empty()) return "no line";
    const std::size_t at = line.find(": opens it");
    if (at != std::string::npos) return line.substr(at + 2, line.size() - at - 3);
    const std::string mark = ": does not open it: ";
    const std::size_t reason = line.find(mark);
    if (reason == std::string::npos) return line;
    const std::string rest = line.substr(reason + mark.size());
    return rest.substr(0, rest.find(" ("));
}

// The Base64 text of a token's DATA, and the token with another one.
std::string dataOf(const std::string &token) {
    std::string data = token.substr(token.find("DATA=") + 5);
    for (const auto &[escaped, plain] :
         {std::pair<std::string, std::string>{"%2B", "+"}, {"%2F", "/"}}) {
        for (std::size_t at = data.find(escaped); at != std::string::npos;
             at = data.find(escaped, at)) {
            data.replace(at, 3, plain);
        }
    }
    return data;
}

std::string withData(const std::string &token, const std::string &base64) {
    std::string escaped;
    for (const char c : base64) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    return token.substr(0, token.find("DATA=") + 5) + escaped;
}

// One Base64 character of the DATA text changed.
std::string changedAt(const std::string &token, std::size_t index) {
    std::string base64 = dataOf(token);
    base64[index] = base64[index] == 'Q' ? 'R' : 'Q';
    return withData(token, base64);
}

// Every way a link breaks, each told by the verdict on each key, the
// diagnosis and the result.  A key that is not the token's fails its
// padding, or, once in about 128 tokens, where its noise ends like
// padding, its checksum: both are accepted for such keys.
TEST(Inspect, TellsApartTheWaysALinkBreaks) {
    InspectRing ring;
    const std::string good = makeToken(ring.root + "/current", kQuery, 600, 30);
    const std::size_t base64 = dataOf(good).size();
    const std::string wrong = "padding|checksum";
    const std::string missing = "key missing";
    const std::string changed =
        " does not check: the token was changed after it was made (tampered with, or damaged on "
        "the way)";
    const std::string itsKey =
        "Diagnosis: the current key is the token's (it deciphers it into the token's own text), "
        "but the ";
    struct Case {
        const char *what;
        std::string token;
        int status;
        std::string current, next, previous;  // the verdicts allowed, '|' between them
        std::string telling;                  // the start of the diagnosis, or the result
    };
    const Case cases[] = {
        {"staged key", makeToken(ring.root + "/next", kQuery), 0, wrong, "opens it", wrong,
         "Result: valid (opened with the next key)"},
        {"previous key", makeToken(ring.root + "/previous", kQuery), 0, wrong, wrong, "opens it",
         "Result: valid (opened with the previous key)"},
        {"another key", makeToken(ring.other, kQuery, 600), 1, wrong, wrong, wrong,
         "Diagnosis: it was made under a key that is not among these (none of the keys tried "
         "deciphers it into text of its own)"},
        // A change in its middle garbles two blocks: the checksum fails.
        {"tampered", changedAt(good, base64 / 2), 1, "checksum", wrong, wrong,
         itsKey + "checksum" + changed},
        // In its last block (not the Base64 padding): mostly the padding
        // fails, now and then the checksum.
        {"changed at its end", changedAt(good, base64 - 6), 1, wrong, wrong, wrong, itsKey},
        {"expired", makeToken(ring.root + "/current", kQuery, 600, -7200), 1, "opens it (expired)",
         wrong, wrong, "Result: expired (opened with the current key)"},
        {"a key not in the ring", makeToken(ring.other, "PID=XYZ0001&ORDER=7", 600), 1, missing,
         missing, missing,
         "Diagnosis: no key for the identifier XYZ is there: the token needs a key file XYZ.des "
         "that none of the key directories holds"},
    };
    const auto made = static_cast<std::int64_t>(std::time(nullptr));
    for (const Case &c : cases) {
        const RunResult r = ring.inspect(c.token);
        EXPECT_EQ(r.status, c.status) << c.what << ":\n" << r.out;
        const std::string allowed[] = {c.current, c.next, c.previous};
        const char *const stages[] = {"current", "next", "previous"};
        for (int i = 0; i < 3; ++i) {
            const std::string verdict = verdictOf(r.out, stages[i]);
            EXPECT_NE(("|" + allowed[i] + "|").find("|" + verdict + "|"), std::string::npos)
                << c.what << ", " << stages[i] << ": " << verdict;
        }
        const bool opens = c.telling.rfind("Result", 0) == 0;
        const std::string telling = linesStarting(r.out, opens ? "Result" : "Diagnosis");
        EXPECT_EQ(telling.rfind(c.telling, 0), 0u) << c.what << ":\n" << r.out;
        if (!opens) {
            EXPECT_EQ(linesStarting(r.out, "Result"), "Result: invalid\n") << c.what;
            EXPECT_EQ(linesStarting(r.out, "Expires"),
                      "Expires: unknown (inside the token, which no key opens)\n")
                << c.what;
        }
    }
    // The expired token's date and the time since it expired.
    const RunResult expired = ring.inspect(cases[5].token);
    EXPECT_TRUE(expiresAt(expired.out, made - 6600, ", expired 1h 50m ago")) << expired.out;
    const RunResult staged = ring.inspect(cases[0].token);
    EXPECT_EQ(linesStarting(staged.out, "Expires"), "Expires: never (the token has no EXP)\n");
}

// Cut anywhere near its end, a token is reported as cut, whatever the cut
// lands on (an escape, a Base64 group, the padding).  The library takes a
// DATA text without its last group when what is left happens to end like
// padding: such a token opens, whole, and is reported valid.
TEST(Inspect, ATokenCutOnTheWay) {
    InspectRing ring;
    const std::string good = makeToken(ring.root + "/current", kQuery, 600);
    for (std::size_t lost = 1; lost <= 40; ++lost) {
        const RunResult r = ring.inspect(good.substr(0, good.size() - lost));
        if (r.status == 0) {
            EXPECT_EQ(linesStarting(r.out, "Result"),
                      "Result: valid (opened with the current key)\n");
            continue;
        }
        EXPECT_EQ(r.status, 1) << lost;
        const std::string diagnosis = linesStarting(r.out, "Diagnosis");
        EXPECT_NE(diagnosis.find("the token was cut on the way (its end lost)"), std::string::npos)
            << lost << " characters lost: " << diagnosis;
    }
}

// A '+' of the Base64 text travels as %2B; unescaped once too often it is a
// '+' that query-string parsers read as a blank, or a blank outright.
TEST(Inspect, APlusThatBecameABlank) {
    InspectRing ring;
    std::string good;
    for (int order = 0; good.find("%2B") == std::string::npos && order < 200; ++order) {
        good = makeToken(ring.root + "/current", "PID=ABC0042&ORDER=" + std::to_string(order));
    }
    ASSERT_NE(good.find("%2B"), std::string::npos);
    for (const std::string &into : {std::string(" "), std::string("+")}) {
        std::string broken = good;
        for (std::size_t at = broken.find("%2B"); at != std::string::npos;
             at = broken.find("%2B", at)) {
            broken.replace(at, 3, into);
        }
        const RunResult r = ring.inspect(broken);
        EXPECT_EQ(r.status, 1) << into;
        EXPECT_EQ(linesStarting(r.out, "Diagnosis"),
                  "Diagnosis: its DATA text holds blanks (or '+') where %2B belongs: the link "
                  "was unescaped once too often on the way, and '+' became a blank; mended, it "
                  "opens with the current key\n")
            << r.out;
    }
}

TEST(Inspect, TokensWithoutAKeyAndUsageErrors) {
    InspectRing ring;
    drelo_encode_opts options = DRELO_ENCODE_OPTS_INIT;  // mode 0, no tag
    const std::string query = "PID=ABC0042&ORDER=7";
    char token[256];
    std::size_t length = sizeof token;
    drelo_error error{};
    ASSERT_EQ(drelo_encode(&options, query.data(), query.size(), token, &length, &error), DRELO_OK);
    RunResult r = ring.inspect(std::string(token, length), {"--show-query"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Mode: 0 (readable by anyone: Base64 with a checksum)\n"
              "PID: ABC0042\n"
              "Key identifier: ABC\n"
              "Key: none needed (a token without an integrity tag in this mode opens without a "
              "key: anyone can make one)\n"
              "Expires: never (the token has no EXP)\n"
              "Integrity tag: none\n"
              "Query: PID=ABC0042&ORDER=7\n"
              "Result: valid (opened without a key)\n");

    r = ring.inspect("ORDER=7&AMOUNT=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(linesStarting(r.out, "Diagnosis"),
              "Diagnosis: it has no PID: this is no token (or not all of one)\n");

    struct Usage {
        std::vector<std::string> args;
        std::string message;
    };
    const Usage usages[] = {
        {{"inspect", "-r", ring.root, "-s", " \n"},
         "inspect: no token given (on standard input or with -s)"},
        {{"inspect", "-r", ring.root, "ABC"},
         "inspect: takes no key identifier ('ABC'): the token names its key"},
        {{"inspect", "-r", ring.root, "-p", ring.other, "-s", "x"},
         "inspect: -p DIR and -r RING exclude each other"},
        {{"inspect", "--json"}, "inspect: unknown option --json"},
    };
    for (const Usage &u : usages) {
        r = drelokey(u.args);
        EXPECT_EQ(r.status, 2) << u.message;
        EXPECT_EQ(r.err, "drelokey: " + u.message + "\nTry 'drelokey -h'.\n");
    }
}

}  // namespace
