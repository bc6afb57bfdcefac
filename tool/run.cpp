#include "run.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

#include "dreloCrypt.h"
#include "token_header.hpp"
#include "reports.hpp"
#include "status.hpp"

namespace drelode {

namespace {

constexpr long long kIntMax = INT_MAX;

// Slack on top of a decrypt result's bound: "&" between the merged parts,
// "&CRYPTO=<digit>" (10), the terminator, and room to spare.
constexpr long long kDecodeMargin = 64;

constexpr unsigned long long kHeaderMax = drelo::token_header::kMaxLen;

// Bytes one input byte can take in the formatted query string.
constexpr unsigned escapedSize(unsigned char c) noexcept {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == ' ') return 1;
    return c == '\n' ? 6 : 3;
}

long long fitsInt(unsigned long long value) noexcept {
    return value > static_cast<unsigned long long>(kIntMax) ? -1 : static_cast<long long>(value);
}

// One call of the library on a fresh copy of the data (the library changes
// its input in place) with outBuf, allocated here with capacity bytes;
// *length comes back as the library left it.  Returns the library's result,
// or false through ok when memory ran out.
int callLibrary(const RunSettings &settings, Buffer &outBuf, int capacity, int *length,
                bool *ok) noexcept {
    *ok = false;
    // One byte more than the capacity stays zero, so the result is a
    // terminated text whatever the library writes within its capacity.
    if (!outBuf.allocate(static_cast<std::size_t>(capacity) + 1)) return UER_NOMEM;
    Buffer input = copyBytes(settings.data.chars(), settings.dataLen);
    if (input.empty()) return UER_NOMEM;
    *ok = true;

    const int inputLen = static_cast<int>(settings.dataLen);
    *length = capacity;
    if (settings.opMode == kOpDecrypt) {
        // The token's crypto mode comes from the token itself; cryptoMode
        // only chooses whether it is reported inside the result ("-c 3 -C")
        // or through the out-parameter.
        int tokenMode = settings.cryptoMode;
        int *modeOut = (settings.cryptoMode == 3 && settings.keepCrypto) ? nullptr : &tokenMode;
        return zemDecodeUrl(input.chars(), inputLen, outBuf.chars(), length, modeOut,
                            settings.keyPathText());
    }
    return zemEncodeUrl(input.chars(), inputLen, outBuf.chars(), length, settings.cryptoMode,
                        settings.keyPathText());
}

// Status 30 for data whose result no int length can carry: the one case of
// that status with a message under -v (a buffer that cannot be allocated
// stays silent).
int dataTooLarge(const RunSettings &settings) noexcept {
    if (settings.verbose) printDataTooLarge();
    return kStatusNoMemory;
}

}  // namespace

int runCodec(const RunSettings &settings) noexcept {
    const long long first = firstCapacity(settings.dataLen);
    if (first < 0) return dataTooLarge(settings);
    if (settings.verbose) printModeLine(settings.opMode);

    // Four times the data length is too small for short query strings (a
    // token carries a header, a checksum and padding) and for inputs that
    // escape heavily.  When the bound computed from the bytes says it may
    // not suffice, the one run gets that bound instead, so UER_BADSIZE
    // cannot happen and the job never runs twice.  The buffer is allocated
    // zeroed by calloc, so pages the result never reaches are never touched.
    const long long bound =
        resultCapacity(settings.opMode, settings.data.chars(), settings.dataLen);
    if (bound < 0) return dataTooLarge(settings);
    const long long capacity = bound > first ? bound : first;

    int length = 0;
    bool ok = false;
    Buffer outBuf;
    const int result = callLibrary(settings, outBuf, static_cast<int>(capacity), &length, &ok);
    if (!ok) return kStatusNoMemory;

    if (result != UER_OK) {
        outBuf.release();
        if (settings.verbose) printLibraryError(result);
        return libraryStatus(result);
    }
    if (settings.verbose) printSuccess(length);
    std::fputs(outBuf.chars(), stdout);
    return kStatusOk;
}

long long firstCapacity(std::size_t dataLen) noexcept {
    if (dataLen > static_cast<std::size_t>(kIntMax)) return -1;
    return fitsInt(4ULL * dataLen);
}

long long resultCapacity(int opMode, const char *data, std::size_t len) noexcept {
    if (len > static_cast<std::size_t>(kIntMax)) return -1;
    const unsigned long long n = len;
    if (opMode == kOpDecrypt) return fitsInt(2 * n + kDecodeMargin);

    unsigned long long text = 0;
    for (std::size_t i = 0; i < len; ++i) text += escapedSize(static_cast<unsigned char>(data[i]));
    const unsigned long long block = text + 4 + 8 + 3;
    const unsigned long long base64 = (block + 2) / 3 * 4;
    return fitsInt(kHeaderMax + 3 * base64 + 1);
}

}  // namespace drelode
