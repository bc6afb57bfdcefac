#include "args.hpp"

#include <climits>
#include <utility>

#include "input.hpp"
#include "options.hpp"
#include "reports.hpp"
#include "settings.hpp"
#include "status.hpp"

namespace drelode {

namespace {

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Replaces target with a copy of text; false when memory runs out.
bool keepCopy(Buffer &target, const char *text) noexcept {
    target = copyText(text);
    return !target.empty();
}

// Obtains the data: standard input unless -s gave it, then the URL
// decoding under -u.  Returns the status of argument processing.
int obtainData() noexcept {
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
        const InputResult r = urldecode(settings.data.chars(), decoded);
        settings.data = std::move(decoded);  // the undecoded text goes either way
        if (r == InputResult::noMemory) return kStatusNoMemory;
    }
    return settings.data.empty() ? kStatusNoData : kStatusOk;
}

}  // namespace

int parseCryptoMode(const char *text) noexcept {
    const char *p = text;
    while (isSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int parseArgs(int argc, char **argv) noexcept {
    settings = RunSettings{};
    OptionScanner scanner = makeOptionScanner(argc, argv, kOptionString);

    for (int letter = nextOption(scanner); letter != kOptionsEnd; letter = nextOption(scanner)) {
        switch (letter) {
        case 'e': settings.opMode = kOpEncrypt; break;
        case 'd': settings.opMode = kOpDecrypt; break;
        case 'c': settings.cryptoMode = parseCryptoMode(scanner.argument); break;
        case 'C': settings.keepCrypto = true; break;
        case 'h': printUsage(); cleanExit(kStatusUsage);
        case 'i': settings.keyInfo = true; break;
        case 'j': settings.keyInfoOnError = true; break;
        case 'm':
            if (!keepCopy(settings.keyId, scanner.argument)) return kStatusNoMemory;
            break;
        case 'p':
            if (!keepCopy(settings.keyPath, scanner.argument)) return kStatusNoMemory;
            break;
        case 'v': settings.verbose = true; break;
        case 's':
            if (!keepCopy(settings.data, scanner.argument)) return kStatusNoMemory;
            settings.readFromStdin = false;
            break;
        case 'S': printSysInfo(); cleanExit(kStatusOk);
        case 'u': settings.urlDecode = true; break;
        case 'V': printVersion(); cleanExit(kStatusOk);
        case kOptionsError:
        default:
            // The scanner has written its diagnostic; later options are not
            // looked at.
            return kStatusBadOption;
        }
    }

    if (scanner.index < argc) return kStatusOperand;
    if (settings.keyInfo) return settings.keyId.empty() ? kStatusNoKeyId : kStatusOk;
    return obtainData();
}

}  // namespace drelode
