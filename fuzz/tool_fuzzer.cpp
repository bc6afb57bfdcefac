// drelode's input handling and argument processing, in process: the tool's
// own sources are compiled into this target.
//
// Input: [payload...]
//   1. The payload as standard input (readStream on a memory stream): the
//      data must be every byte but the NULs, and no data for an empty input.
//   2. The payload up to its first NUL as text: urldecode against a model of
//      the -u rules, and parseCryptoMode against a model of atoi.
//   3. The payload split at NUL bytes into an argument vector (at most 16
//      words, each an exact heap copy): the option scanner against a model
//      of the POSIX getopt rules; then parseArgs itself with standard input
//      at end of file, its action, status and settings checked against the
//      model; then the action (every one: the reports of -h, -S and -V,
//      the key report under -i, the encrypt or decrypt run, a refusal) with
//      the key directory set to the fuzz key directory: its status must be
//      the one the action calls for, that of the library called directly
//      with room enough for a key report or a run.
//
// Standard input and output are /dev/null for the whole process.  Run it
// with -close_fd_mask=3 to silence the option diagnostics and reports.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "actions.hpp"
#include "args.hpp"
#include "buffer.hpp"
#include "dreloCrypt.h"
#include "fuzz_support.hpp"
#include "input.hpp"
#include "options.hpp"
#include "settings.hpp"
#include "status.hpp"

namespace {

using namespace drelo::fuzz;

constexpr std::size_t kMaxWords = 16;
constexpr const char *kOptions = "edc:Chijm:p:vs:SuV";

bool modelHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int modelHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The -u rules: "+" is a blank, "%0D" is dropped, "%XY" is the byte XY, a
// "%" without two hexadecimal digits after it fails the whole text.
std::optional<std::string> modelUrldecode(const std::string &t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%') {
            if (i + 2 >= t.size() || !modelHexDigit(static_cast<unsigned char>(t[i + 1])) ||
                !modelHexDigit(static_cast<unsigned char>(t[i + 2])))
                return std::nullopt;
            if (!(t[i + 1] == '0' && t[i + 2] == 'D'))
                out += static_cast<char>(modelHexValue(t[i + 1]) * 16 + modelHexValue(t[i + 2]));
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// atoi's reading, held at the ends of int.
int modelCryptoMode(const std::string &t) {
    std::size_t i = 0;
    while (i < t.size() && std::strchr(" \t\n\v\f\r", t[i]) != nullptr && t[i] != '\0') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    long long v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > 1LL << 40) v = 1LL << 40;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

struct Option {
    int letter;            // the option letter, or '?' for an error
    std::string argument;  // of an option that takes one
    bool operator==(const Option &o) const { return letter == o.letter && argument == o.argument; }
};

// The POSIX getopt rules for the option string, without reordering: the
// options met and the index of the first operand.
std::vector<Option> modelOptions(const std::vector<std::string> &words, int *firstOperand) {
    std::vector<Option> out;
    std::size_t i = 1;
    for (; i < words.size(); ++i) {
        const std::string &w = words[i];
        if (w.size() < 2 || w[0] != '-') break;
        if (w == "--") {
            ++i;
            break;
        }
        bool wordDone = false;
        for (std::size_t k = 1; k < w.size() && !wordDone; ++k) {
            const char letter = w[k];
            const char *entry = letter == ':' ? nullptr : std::strchr(kOptions, letter);
            if (entry == nullptr) {
                out.push_back({'?', ""});
                *firstOperand = -1;
                return out;
            }
            if (entry[1] != ':') {
                out.push_back({letter, ""});
                continue;
            }
            if (k + 1 < w.size()) {
                out.push_back({letter, w.substr(k + 1)});
            } else if (i + 1 < words.size()) {
                out.push_back({letter, words[++i]});
            } else {
                out.push_back({'?', ""});
                *firstOperand = -1;
                return out;
            }
            wordDone = true;
        }
    }
    *firstOperand = static_cast<int>(i);
    return out;
}

void checkInputHandling(const std::vector<std::uint8_t> &payload) {
    // Standard input: every byte but the NULs.
    std::FILE *stream = payload.empty() ? std::fopen("/dev/null", "rb")
                                        : fmemopen(const_cast<std::uint8_t *>(payload.data()),
                                                   payload.size(), "rb");
    FUZZ_CHECK(stream != nullptr);
    drelode::Buffer text;
    const drelode::InputResult r = drelode::readStream(stream, text);
    std::fclose(stream);
    if (payload.empty()) {
        FUZZ_CHECK(r == drelode::InputResult::noData);
        FUZZ_CHECK(text.empty());
    } else {
        FUZZ_CHECK(r == drelode::InputResult::ok);
        std::string expected;
        for (std::uint8_t b : payload)
            if (b != 0) expected += static_cast<char>(b);
        FUZZ_CHECK(!text.empty() && std::string(text.chars()) == expected);
    }

    const std::string first(payload.begin(),
                            std::find(payload.begin(), payload.end(), std::uint8_t{0}));
    ExactText in(first);
    drelode::Buffer decoded;
    const drelode::InputResult u = drelode::urldecode(in.data(), decoded);
    FUZZ_CHECK(in.str() == first);
    const std::optional<std::string> expected = modelUrldecode(first);
    if (!expected) {
        FUZZ_CHECK(u == drelode::InputResult::noData);
        FUZZ_CHECK(decoded.empty());
    } else {
        FUZZ_CHECK(u == drelode::InputResult::ok);
        FUZZ_CHECK(decoded.size() >= expected->size() + 1);
        FUZZ_CHECK(std::memcmp(decoded.chars(), expected->data(), expected->size()) == 0);
        FUZZ_CHECK(decoded.chars()[expected->size()] == '\0');
    }

    FUZZ_CHECK(drelode::parseCryptoMode(in.data()) == modelCryptoMode(first));
}

// The status a run ends with, found by calling the library directly with
// room enough for any result.
int directRunStatus(const std::string &data, int opMode, int cryptoMode, bool keepCrypto,
                    const char *keyPath) {
    ExactText in(data);
    const int length = static_cast<int>(data.size());
    int capacity = 24 * length + 256;
    std::vector<char> out(static_cast<std::size_t>(capacity));
    int mode = 0;
    int rc;
    if (opMode == drelode::kOpDecrypt) {
        rc = zemDecodeUrl(in.data(), length, out.data(), &capacity,
                          (cryptoMode == 3 && keepCrypto) ? nullptr : &mode, keyPath);
    } else {
        rc = zemEncodeUrl(in.data(), length, out.data(), &capacity, cryptoMode, keyPath);
    }
    return drelode::libraryStatus(rc);
}

void checkArguments(const std::vector<std::uint8_t> &payload, const std::string &keyDir) {
    // The argument vector: "drelode", then the payload's NUL-separated words.
    std::vector<std::string> words{"drelode"};
    std::string word;
    for (std::uint8_t b : payload) {
        if (b == 0) {
            if (words.size() >= kMaxWords) break;
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(b);
        }
    }
    if (words.size() < kMaxWords && !word.empty()) words.push_back(word);

    std::vector<ExactText> copies;
    copies.reserve(words.size());
    for (const std::string &w : words) copies.emplace_back(w);
    std::vector<char *> argv;
    for (ExactText &c : copies) argv.push_back(c.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // The scanner against the model.
    int firstOperand = 0;
    const std::vector<Option> expected = modelOptions(words, &firstOperand);
    drelode::OptionScanner scanner = drelode::makeOptionScanner(argc, argv.data(), kOptions);
    std::vector<Option> seen;
    for (;;) {
        const int letter = drelode::nextOption(scanner);
        if (letter == drelode::kOptionsEnd) break;
        seen.push_back({letter, scanner.argument != nullptr ? scanner.argument : ""});
        FUZZ_CHECK(seen.size() <= expected.size());
        if (letter == drelode::kOptionsError) break;
    }
    FUZZ_CHECK(seen == expected);
    if (firstOperand >= 0) FUZZ_CHECK(scanner.index == firstOperand);
    for (std::size_t i = 0; i < words.size(); ++i) FUZZ_CHECK(copies[i].str() == words[i]);

    // What the options ask for; the last occurrence of a setting wins, and
    // -h, -S, -V or an error ends the options.
    drelode::Action expectedAction = drelode::Action::codec;
    int opMode = drelode::kOpEncrypt, cryptoMode = 1;
    bool keepCrypto = false, keyInfo = false, urlDecode = false, haveKeyId = false;
    std::optional<std::string> dataArg;
    bool optionsEnded = false;
    for (const Option &o : expected) {
        switch (o.letter) {
        case 'e': opMode = drelode::kOpEncrypt; break;
        case 'd': opMode = drelode::kOpDecrypt; break;
        case 'c': cryptoMode = modelCryptoMode(o.argument); break;
        case 'C': keepCrypto = true; break;
        case 'i': keyInfo = true; break;
        case 'm': haveKeyId = true; break;
        case 's': dataArg = o.argument; break;
        case 'u': urlDecode = true; break;
        case 'h': expectedAction = drelode::Action::usage; break;
        case 'S': expectedAction = drelode::Action::sysInfo; break;
        case 'V': expectedAction = drelode::Action::version; break;
        case '?': expectedAction = drelode::Action::refuse; break;
        default: break;
        }
        optionsEnded = expectedAction != drelode::Action::codec;
        if (optionsEnded) break;
    }
    std::optional<std::string> data = dataArg;
    if (data && urlDecode) {
        data = modelUrldecode(*data);
        // The decoded data ends at a NUL that "%00" made.
        if (data) data = std::string(data->c_str());
    }
    int expectedStatus = drelode::kStatusOk;
    if (optionsEnded) {
        if (expectedAction == drelode::Action::usage) expectedStatus = drelode::kStatusUsage;
        if (expectedAction == drelode::Action::refuse) expectedStatus = drelode::kStatusBadOption;
    } else if (firstOperand < argc) {
        expectedAction = drelode::Action::refuse;
        expectedStatus = drelode::kStatusOperand;
    } else if (keyInfo) {
        expectedAction = haveKeyId ? drelode::Action::keyInfo : drelode::Action::refuse;
        expectedStatus = haveKeyId ? drelode::kStatusOk : drelode::kStatusNoKeyId;
    } else if (!data) {
        expectedAction = drelode::Action::refuse;
        expectedStatus = drelode::kStatusNoData;
    }

    drelode::ParsedArgs parsed = drelode::parseArgs(argc, argv.data());
    FUZZ_CHECK(parsed.action == expectedAction);
    if (expectedAction == drelode::Action::refuse) FUZZ_CHECK(parsed.status == expectedStatus);
    for (std::size_t i = 0; i < words.size(); ++i) FUZZ_CHECK(copies[i].str() == words[i]);

    drelode::RunSettings &settings = parsed.settings;
    FUZZ_CHECK(settings.keyInfo == keyInfo);
    if (expectedAction == drelode::Action::codec) {
        FUZZ_CHECK(settings.opMode == opMode);
        FUZZ_CHECK(settings.cryptoMode == cryptoMode);
        FUZZ_CHECK(settings.keepCrypto == keepCrypto);
        FUZZ_CHECK(!settings.data.empty() && std::string(settings.data.chars()) == *data);
    }

    // The run, with the key directory the fuzz targets use: its status is
    // the one the action calls for, the library's called directly.
    settings.keyPath = drelode::copyText(keyDir.c_str());
    if (expectedAction == drelode::Action::keyInfo) {
        zemKeyInfo info;
        const int rc = zemGetKeyInfo(&info, keyDir.c_str(), settings.keyIdText());
        expectedStatus = drelode::libraryStatus(rc);
    } else if (expectedAction == drelode::Action::codec) {
        expectedStatus = directRunStatus(*data, opMode, cryptoMode, keepCrypto, keyDir.c_str());
    }
    FUZZ_CHECK(drelode::runAction(parsed) == expectedStatus);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Standard input at end of file, standard output discarded.
    if (std::freopen("/dev/null", "rb", stdin) == nullptr) fail("stdin", __FILE__, __LINE__);
    if (std::freopen("/dev/null", "wb", stdout) == nullptr) fail("stdout", __FILE__, __LINE__);
    for (int c = 0; c < 256; ++c)
        FUZZ_CHECK(drelode::isHexDigit(static_cast<unsigned char>(c)) == modelHexDigit(c));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const KeyDirs &dirs = keyDirs("tool");
    const std::vector<std::uint8_t> payload(data, data + size);
    checkInputHandling(payload);
    checkArguments(payload, dirs.keys);
    return 0;
}
