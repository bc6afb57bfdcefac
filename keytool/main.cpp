// drelokey: makes, checks, shows, rotates and exports dreloCrypt key files,
// and keeps key rings.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"

// Parses the arguments, runs the one command they name and returns its exit status, unless
// standard output cannot be written.
int main(int argc, char **argv) {
    using namespace drelokey;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine line;
    std::string error;
    if (!parseCommandLine(args, line, error)) {
        std::fprintf(stderr, "drelokey: %s\nTry 'drelokey -h'.\n", error.c_str());
        return kExitUsage;
    }

    int status = kExitOk;
    // help and version leave status at kExitOk; the other commands set it.
    switch (line.command) {
    case Command::help: printUsage(); break;
    case Command::version: printVersion(); break;
    case Command::generate: status = runGenerate(line); break;
    case Command::check: status = runCheck(line); break;
    case Command::show: status = runShow(line); break;
    case Command::rotate: status = runRotate(line); break;
    case Command::reg: status = runReg(line); break;
    case Command::add: status = runAdd(line); break;
    case Command::promote: status = runPromote(line); break;
    case Command::retire: status = runRetire(line); break;
    case Command::list: status = runList(line); break;
    case Command::inspect: status = runInspect(line); break;
    }
    // Output is buffered, so a full disk may show up only at this flush, and ferror remembers a
    // write that failed earlier. Either turns success into failure, so that a script does not rely
    // on output cut short.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "drelokey: cannot write to standard output\n");
        return kExitFailure;
    }
    return status;
}
