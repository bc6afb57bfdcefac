// drelode: the command-line front end of dreloCrypt.  One run does one job:
// encrypt a query string into a token, decrypt a token, or print a report.
#include <csignal>

#include "actions.hpp"
#include "args.hpp"
#include "status.hpp"

int main(int argc, char **argv) {
    using namespace drelode;
#if defined(SIGPIPE)
    // A closed pipe on standard output is reported like any other write
    // failure (status 40) instead of ending the process silently.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    ParsedArgs parsed = parseArgs(argc, argv);
    const int status = runAction(parsed);
    return flushedStatus(status);
}
