/*
 * Turns a parsed command line into one action and the status of the run. Reports are printed
 * directly, while a codec run first measures its data.
 */
#include "actions.hpp"

#include <cstdio>
#include <cstring>

#include "reports.hpp"
#include "run.hpp"
#include "status.hpp"

namespace drelode {

namespace {

int refuse(const ParsedArgs &parsed) noexcept {
    const char *message = parsed.settings.verbose ? statusMessage(parsed.status) : nullptr;
    // A status that has no message prints nothing and is still returned.
    if (message != nullptr) std::fputs(message, stderr);
    return parsed.status;
}

int encryptOrDecrypt(RunSettings &settings) noexcept {
    // parseArgs leaves the action at codec only once data holds a buffer, so strlen gets no null
    // pointer here.
    settings.dataLen = std::strlen(settings.data.chars());
    if (settings.verbose) printBanner(settings);
    return runCodec(settings);
}

}  // namespace

int runAction(ParsedArgs &parsed) noexcept {
    switch (parsed.action) {
    case Action::usage: printUsage(); return kStatusUsage;
    case Action::sysInfo: printSysInfo(); return kStatusOk;
    case Action::version: printVersion(); return kStatusOk;
    case Action::keyInfo: return printKeyInfo(parsed.settings);
    case Action::codec: return encryptOrDecrypt(parsed.settings);
    case Action::refuse:
    default: return refuse(parsed);
    }
}

}  // namespace drelode
