/*
 * Formats drelode's messages with C stdio, querying the library for its version and for a key's
 * record where a text needs them. What the user asked for goes to standard output and diagnostics
 * go to standard error, so a piped result stays free of them. No state is kept between calls.
 * Results of the stdio calls are not checked here: a failed write to standard output leaves the
 * stream's error flag set, and flushedStatus turns that into the exit status at the end of the
 * run.
 */
#include "reports.hpp"

#include <cstdio>
#include <cstring>

#include "dreloCrypt.h"
#include "host.hpp"
#include "key_report.hpp"
#include "status.hpp"

namespace drelode {

// Order matters: kOpEncrypt (0) and kOpDecrypt (1) are used as indexes.
const char *const modeNames[2] = {"encrypt", "decrypt"};

namespace {

// Program identity shown by the usage and version reports.
constexpr const char *kMajorVersion = "1";
constexpr const char *kMinorVersion = "5";
constexpr const char *kReleaseDate = "12.14.1999";
constexpr const char *kAuthor = "by the dreloCrypt developers";

// Capacity the version query is made with, and what stands in for the
// version when the query fails.
constexpr int kVersionCapacity = 10;
constexpr const char *kVersionError = "ERROR!";

// Wrapping the array in a struct lets it be returned by value, so no static buffer is shared
// between calls.
struct LibraryVersion {
    char text[kVersionCapacity];
};

LibraryVersion libraryVersion() noexcept {
    LibraryVersion v = {};
    int capacity = kVersionCapacity;
    // On failure the fallback overwrites whatever the query left in the buffer; with its
    // terminator it takes 7 of the 10 bytes.
    if (zemGetLibVersion(v.text, &capacity) != UER_OK) {
        std::snprintf(v.text, sizeof v.text, "%s", kVersionError);
    }
    // A version that fills all 10 bytes is cut to 9 characters, so "%s" cannot read past the
    // array.
    v.text[sizeof v.text - 1] = '\0';
    return v;
}

}  // namespace

const char *uerName(int resultCode) noexcept { return zemResultName(resultCode); }

// Any value other than kOpDecrypt, say 7, yields "encrypt".
const char *modeName(int opMode) noexcept {
    return opMode == kOpDecrypt ? modeNames[kOpDecrypt] : modeNames[kOpEncrypt];
}

// Each text brings its own line feed. Statuses such as kStatusOk or kStatusNoMemory give null, so
// test the result before printing it.
const char *statusMessage(int status) noexcept {
    switch (status) {
    case kStatusNoData: return "Data error.\n";
    case kStatusNoKeyId: return "Too few arguments. Use -m.\n";
    case kStatusOperand: return "Invalid data.\n";
    case kStatusBadOption: return "Invalid parameter.\n";
    default: return nullptr;
    }
}

void printUsage() noexcept {
    const LibraryVersion version = libraryVersion();
    std::printf(
        "drelode (zemde) %s.%s, %s, %s (dreloCrypt version: %s)\n"
        "Usage: drelode [OPTION]\n"
        "\t-e\t\tencryption mode (default)\n"
        "\t-d\t\tdecryption mode\n"
        "\t-c TYPE\t\tCrypto mode: 0,1,2,3 (default: 1).\n"
        "\t-i\t\trequest key information. Needs -m.\n"
        "\t-j\t\tGet key info even if an error occured.\n"
        "\t-m Key ID\tKey ID\n"
        "\t-p PATH\t\tKeyfile path (default: ./)\n"
        "\t-v\t\tExtra info to STDERR\n"
        "\t-s DATA\t\tDATA from cmdline instead of STDIN\n"
        "\t-S\t\tPrint system information to STDOUT and exit.\n"
        "\t-u\t\tDo URL decode\n"
        "\t-V\t\tDisplay version information and exit.\n"
        "\n",
        kMajorVersion, kMinorVersion, kReleaseDate, kAuthor, version.text);
}

void printVersion() noexcept {
    const LibraryVersion version = libraryVersion();
    std::printf("drelode %s.%s, %s, %s\ndreloCrypt version: %s\n", kMajorVersion, kMinorVersion,
                kReleaseDate, kAuthor, version.text);
}

void printSysInfo() noexcept {
    HostInfo host;
    if (!queryHost(host)) {
        std::printf("Unable to get system information.\n");
        return;
    }
    std::printf(
        "System information:\n*******************\n\nSystem name: %s\nNetwork name: %s\n"
        "OS Release: %s\nOS Version: %s\nMachine: %s\n",
        host.systemName, host.nodeName, host.release, host.version, host.machine);
}

int printKeyInfo(const RunSettings &settings) noexcept {
    // Zeroed, so fields the library leaves unfilled (no key file, key file
    // too large) print as empty texts, 0 and the epoch.
    zemKeyInfo record = {};
    const int result = zemGetKeyInfo(&record, settings.keyPathText(), settings.keyIdText());
    // The messages show the raw code while the caller gets the mapped one: -3 is printed as -3 and
    // returned as 103.
    const int status = libraryStatus(result);
    if (result != UER_OK && settings.verbose) {
        std::fprintf(stderr, "\nAn error occured. Response from dreloCrypt: \"%s (%d)\".\n\n",
                     uerName(result), result);
    }

    const bool noKeyFile = result == UER_NOFILE;
    // Under -j a failed query still prints the record, except for UER_NOFILE, which gets only a
    // line on standard error, and that only with -v. The returned status stays the failure either
    // way.
    if (status == kStatusOk || (settings.keyInfoOnError && !noKeyFile)) {
        drelo::key_report::writeKeyInfoLines(stdout, settings.keyIdText(), settings.keyPathText(),
                                             record);
        std::fputs("\n\n", stdout);
    } else if (settings.keyInfoOnError && settings.verbose && noKeyFile) {
        std::fprintf(stderr, "%s: Key does not exist.\n", settings.keyIdText());
    }
    return status;
}

void printBanner(const RunSettings &settings) noexcept {
    // Widened to match "%llu", since the width of size_t varies by platform.
    const unsigned long long length = settings.dataLen;
    std::fprintf(stderr,
                 "\nZEM Decrypt/Encrypt commandline encryption tool for OXL ZEM 1.5\n\n"
                 "Operation mode: \"%s\".\nProcessing data: \"",
                 modeName(settings.opMode));
    // Written as bytes, not through "%s": printf counts in int, and data of
    // 2 GiB or more would overflow its count (glibc then pads the field
    // with blanks before failing).
    std::fwrite(settings.data.chars(), 1, settings.dataLen, stderr);
    // Closes the quote opened before the data. The estimate is computed in 64 bits, so 600000000
    // bytes print 2400000000 even though runCodec then rejects that size. It is not the buffer
    // size: encrypting one letter estimates 4, while resultCapacity gives 113.
    std::fprintf(stderr,
                 "\".\nData is %llu byte(s).\nCrypto mode is %d, may override by data.\n"
                 "Estimated output length is %llu byte(s).\n",
                 length, settings.cryptoMode, 4ULL * length);
}

// No line feed, so the outcome continues the line, as in "encrypt...Done."
void printModeLine(int opMode) noexcept { std::fprintf(stderr, "%s...", modeName(opMode)); }

void printSuccess(int resultLength) noexcept {
    std::fprintf(stderr, "Done.\nResult is %d byte(s).\n", resultLength);
}

void printLibraryError(int resultCode) noexcept {
    std::fprintf(stderr, "An error occured. Response from dreloCrypt: \"%s (%d)\".\n",
                 uerName(resultCode), resultCode);
}

// Does not look at the verbose setting itself; dataTooLarge in run.cpp tests it before calling.
void printDataTooLarge() noexcept { std::fputs("Data too large.\n", stderr); }

}  // namespace drelode
