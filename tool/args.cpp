/*
 * One pass over the options fills a ParsedArgs, a later option overwriting an earlier one. After
 * the pass come the checks for leftover operands, for the key identifier under -i, and for the
 * data, in that order. Failures leave through refused with their status. The text copies move out
 * with the result, so the caller owns them.
 */
#include "args.hpp"

#include <climits>
#include <utility>

#include "input.hpp"
#include "options.hpp"

namespace drelode {

namespace {

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Replaces target with a copy of text; false when memory runs out.
bool keepCopy(Buffer &target, const char *text) noexcept {
    // The assignment frees the previous copy, so a repeated option keeps only its last argument.
    // After a failure the target is empty, not back at its old text.
    target = copyText(text);
    return !target.empty();
}

// Obtains the data: standard input unless -s gave it, then the URL
// decoding under -u.  Returns the status of argument processing.
int obtainData(RunSettings &settings) noexcept {
    if (settings.readFromStdin) {
        switch (readStdin(settings.data)) {
        case InputResult::ok: break;
        case InputResult::noMemory: return kStatusNoMemory;
        case InputResult::noData:
        case InputResult::readError:
        default: return kStatusNoData;
        }
    }
    if (!settings.data.empty() && settings.urlDecode) {
        Buffer decoded;
        // A malformed escape such as "%4" leaves decoded empty, so the data becomes empty too and
        // the final check reports kStatusNoData.
        const InputResult r = urldecode(settings.data.chars(), decoded);
        settings.data = std::move(decoded);  // the undecoded text goes either way
        if (r == InputResult::noMemory) return kStatusNoMemory;
    }
    // Empty means that no buffer is held. A zero-length -s text still owns its terminator byte and
    // passes.
    return settings.data.empty() ? kStatusNoData : kStatusOk;
}

// The value for a command line that ends argument processing with status.
ParsedArgs refused(ParsedArgs &parsed, int status) noexcept {
    parsed.action = Action::refuse;
    parsed.status = status;
    // The settings hold move-only buffers, so the result has to be built by moving; the caller's
    // parsed is drained and must not be read afterwards.
    return std::move(parsed);
}

}  // namespace

int parseCryptoMode(const char *text) noexcept {
    const char *p = text;
    while (isSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Accumulation stops once value exceeds INT_MAX + 1, which keeps the product within long
        // long. "99999999999" stops at 9999999999 and is held at INT_MAX below, while
        // "-2147483648" still gets through exactly.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

ParsedArgs parseArgs(int argc, char **argv) noexcept {
    ParsedArgs parsed;
    RunSettings &settings = parsed.settings;
    OptionScanner scanner = makeOptionScanner(argc, argv, kOptionString);

    for (int letter = nextOption(scanner); letter != kOptionsEnd; letter = nextOption(scanner)) {
        switch (letter) {
        case 'e': settings.opMode = kOpEncrypt; break;
        case 'd': settings.opMode = kOpDecrypt; break;
        case 'c': settings.cryptoMode = parseCryptoMode(scanner.argument); break;
        case 'C': settings.keepCrypto = true; break;
        case 'h': parsed.action = Action::usage; return parsed;
        case 'i': settings.keyInfo = true; break;
        case 'j': settings.keyInfoOnError = true; break;
        case 'm':
            if (!keepCopy(settings.keyId, scanner.argument)) {
                return refused(parsed, kStatusNoMemory);
            }
            break;
        case 'p':
            if (!keepCopy(settings.keyPath, scanner.argument)) {
                return refused(parsed, kStatusNoMemory);
            }
            break;
        case 'v': settings.verbose = true; break;
        case 's':
            if (!keepCopy(settings.data, scanner.argument)) return refused(parsed, kStatusNoMemory);
            settings.readFromStdin = false;
            break;
        case 'S': parsed.action = Action::sysInfo; return parsed;
        case 'u': settings.urlDecode = true; break;
        case 'V': parsed.action = Action::version; return parsed;
        case kOptionsError:
        default:
            // The scanner has written its diagnostic; later options are not
            // looked at.
            return refused(parsed, kStatusBadOption);
        }
    }

    // Options end at the first index the scanner did not consume; anything left there is an
    // operand, refused before any input is read.
    if (scanner.index < argc) return refused(parsed, kStatusOperand);
    // This comes before obtainData, so a key-information run never waits on standard input.
    if (settings.keyInfo) {
        if (settings.keyId.empty()) return refused(parsed, kStatusNoKeyId);
        parsed.action = Action::keyInfo;
        return parsed;
    }
    const int status = obtainData(settings);
    if (status != kStatusOk) return refused(parsed, status);
    return parsed;
}

}  // namespace drelode
