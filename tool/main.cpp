// drelode: the command-line front end of dreloCrypt.  One run does one job:
// encrypt a query string into a token, decrypt a token, or print a report.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "args.hpp"
#include "reports.hpp"
#include "run.hpp"
#include "settings.hpp"

int main(int argc, char **argv) {
    using namespace drelode;
#if defined(SIGPIPE)
    // A closed pipe on standard output is reported like any other write
    // failure (status 40) instead of ending the process silently.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const int status = parseArgs(argc, argv);
    if (status != 0) {
        const char *message = settings.verbose ? statusMessage(status) : nullptr;
        if (message != nullptr) std::fputs(message, stderr);
        cleanExit(status);
    }
    if (settings.keyInfo) cleanExit(printKeyInfo());

    settings.dataLen = std::strlen(settings.data.chars());
    if (settings.verbose) printBanner();
    cleanExit(runCodec());
}
