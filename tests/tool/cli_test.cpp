// drelode end to end: the built program is run with a command line and a
// standard input, and its standard output, standard error and exit status
// are compared exactly.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "key_files.hpp"
#include "process.hpp"

namespace {

using drelode_test::RunOptions;
using drelode_test::RunResult;

const std::string kExampleKeys = std::string(DRELO_EXAMPLES_DIR) + "/keys";
// The version string comes from the build as a macro. The usage and version texts both embed it,
// so a library version that differs from the configured one fails every exact comparison of those
// two texts.
const std::string kLibVersion = DRELO_TEST_EXPECTED_VERSION;

// The worked example of a crypto mode 0 token.
const std::string kQuery0 = "PID=ABC1234&N=12";
// The length can be checked by hand: 26 characters up to and including "DATA=", 28 Base64
// characters for 21 bytes, and 2 more because "/" is written as "%2F". That makes the 56 bytes the
// verbose cases expect as the result size.
const std::string kToken0 = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB";

// Runs the built program once. The options are taken by value, so a caller can pass the same
// RunOptions to several runs without one run's input reaching the next. The input argument
// replaces whatever options.input held.
RunResult drelode(const std::vector<std::string> &args, const std::string &input = "",
                  RunOptions options = {}) {
    options.input = input;
    // Key reports print the creation time as calendar text, and the expected texts are in UTC.
    // Without this entry they would depend on the time zone of the machine running the tests.
    options.env.emplace_back("TZ", "UTC");
    return drelode_test::runProgram(DRELODE_PATH, "drelode", args, options);
}

std::string usageText() {
    return "drelode (zemde) 1.5, 12.14.1999, by the dreloCrypt developers (dreloCrypt version: " +
           kLibVersion +
           ")\n"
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
           "\n";
}

std::string versionText() {
    return "drelode 1.5, 12.14.1999, by the dreloCrypt developers\ndreloCrypt version: " +
           kLibVersion + "\n";
}

// The expected text is built from uname in the test process, which runs on the same machine as the
// child, so the comparison needs no fixed host values. If uname fails here, the tool's own failure
// text is expected instead.
std::string sysInfoText() {
    struct utsname u;
    if (uname(&u) < 0) return "Unable to get system information.\n";
    return std::string("System information:\n*******************\n\nSystem name: ") + u.sysname +
           "\nNetwork name: " + u.nodename + "\nOS Release: " + u.release +
           "\nOS Version: " + u.version + "\nMachine: " + u.machine + "\n";
}

// Expected standard error at the start of a verbose run. The data must be passed as it stands
// after any URL decoding, since both its text and its size are shown. The estimate is four times
// that size whatever the direction: the 16 bytes of kQuery0 give 64, the 56 bytes of kToken0 give
// 224.
std::string banner(const std::string &mode, const std::string &data, int cryptoMode) {
    return "\nZEM Decrypt/Encrypt commandline encryption tool for OXL ZEM 1.5\n\n"
           "Operation mode: \"" +
           mode + "\".\nProcessing data: \"" + data + "\".\nData is " +
           std::to_string(data.size()) + " byte(s).\nCrypto mode is " + std::to_string(cryptoMode) +
           ", may override by data.\nEstimated output length is " +
           std::to_string(4 * data.size()) + " byte(s).\n";
}

// The message for a negative library code. In the cases below the exit status is 100 minus that
// code, so UER_BADURL with -7 goes with status 107 and UER_BADKEY with -9 goes with 109.
std::string libraryError(const std::string &name, int code) {
    return "An error occured. Response from dreloCrypt: \"" + name + " (" + std::to_string(code) +
           ")\".\n";
}

// Expected standard output of -i. The path is printed exactly as given to -p, and the market ID is
// the one stored in the record, which may differ in case from the key ID asked for. The time has a
// day padded to two places ("Jan  1") and is passed without a line end, because the three line
// feeds here complete it.
std::string keyReport(const std::string &keyId, const std::string &path, int size,
                      const std::string &id, int version, const std::string &market,
                      const std::string &time) {
    return "\nKey ID: " + keyId + "\nKey path: " + path + "\nKey size: " + std::to_string(size) +
           "\nID (internal): " + id + "\nVersion: " + std::to_string(version) +
           "\nMarket ID (internal): " + market + "\nCreation Time: " + time + "\n\n\n";
}

// One run and everything it must produce. The tables fill this aggregate by position, so changing
// the order of the fields means changing every table.
struct CliCase {
    const char *name;
    // The words after the program name; argv[0] is supplied by the drelode helper.
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
};

void runCases(const std::vector<CliCase> &cases) {
    // The checks are EXPECT, not ASSERT, so one failing case does not hide those after it. The
    // trace puts the case's name on each failure, which is the one use of that field.
    for (const CliCase &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = drelode(c.args, c.input);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// ------------------------------------------------------------------ reports

TEST(DrelodeReports, UsageVersionAndSystemInformation) {
    // Options act from left to right, and the first of -h, -V and -S ends the run, even inside a
    // word: "-vhV" sets verbose, then prints the usage, and never reaches V. Usage ends with
    // status 10, the other two reports with 0.
    runCases({
        {"-h", {"-h"}, "", 10, usageText(), ""},
        {"-h after -v: no status message", {"-v", "-h"}, "", 10, usageText(), ""},
        {"-h stops before a bad option", {"-h", "-x"}, "", 10, usageText(), ""},
        {"-h stops before an operand", {"-h", "operand"}, "", 10, usageText(), ""},
        {"-h in a word", {"-vhV"}, "", 10, usageText(), ""},
        {"-V", {"-V"}, "", 0, versionText(), ""},
        {"-V before -S", {"-V", "-S"}, "", 0, versionText(), ""},
        {"-V ignores data and stdin", {"-s", "PID=ABC", "-V"}, "PID=X", 0, versionText(), ""},
        {"-S", {"-S"}, "", 0, sysInfoText(), ""},
        {"-S before -V", {"-S", "-V"}, "", 0, sysInfoText(), ""},
        {"-S in a word", {"-dS"}, "", 0, sysInfoText(), ""},
    });
}

// --------------------------------------------------- command line and status

TEST(DrelodeCommandLine, OptionErrorsAndStatusMessages) {
    // Three rules are pinned here. The scanner's own diagnostic appears with or without -v, while
    // the second line needs a -v read before the error. An operand stops the scan, so in "data -v
    // -V" neither option takes effect. Statuses tell the causes apart: 21 for a bad option, 20 for
    // an operand, 4 for -i without -m, 3 for no usable data.
    runCases({
        {"unknown letter", {"-x"}, "", 21, "", "drelode: invalid option -- 'x'\n"},
        {"unknown letter then -V: no version",
         {"-x", "-V"},
         "",
         21,
         "",
         "drelode: invalid option -- 'x'\n"},
        {"-v before a bad option adds the message",
         {"-v", "-x"},
         "",
         21,
         "",
         "drelode: invalid option -- 'x'\nInvalid parameter.\n"},
        {"-v after a bad option is never seen",
         {"-x", "-v"},
         "",
         21,
         "",
         "drelode: invalid option -- 'x'\n"},
        {"bad letter inside a word",
         {"-vdq"},
         "",
         21,
         "",
         "drelode: invalid option -- 'q'\nInvalid parameter.\n"},
        {"colon is no option", {"-:"}, "", 21, "", "drelode: invalid option -- ':'\n"},
        {"long option is letters", {"--verbose"}, "", 21, "", "drelode: invalid option -- '-'\n"},
        {"missing argument", {"-c"}, "", 21, "", "drelode: option requires an argument -- 'c'\n"},
        {"missing argument, verbose",
         {"-v", "-s"},
         "",
         21,
         "",
         "drelode: option requires an argument -- 's'\nInvalid parameter.\n"},
        {"missing argument in a word",
         {"-vm"},
         "",
         21,
         "",
         "drelode: option requires an argument -- 'm'\nInvalid parameter.\n"},
        {"operand", {"data"}, "", 20, "", ""},
        {"operand, verbose", {"-v", "data"}, "", 20, "", "Invalid data.\n"},
        {"operand before the options: none applied", {"data", "-v", "-V"}, "", 20, "", ""},
        {"lone dash is an operand", {"-v", "-"}, "", 20, "", "Invalid data.\n"},
        {"after --, -V is an operand", {"-v", "--", "-V"}, "", 20, "", "Invalid data.\n"},
        {"operand after -s DATA", {"-v", "-s", "PID=ABC", "extra"}, "", 20, "", "Invalid data.\n"},
        {"-i without -m", {"-i"}, "", 4, "", ""},
        {"-i without -m, verbose, data waiting",
         {"-v", "-i", "-s", "PID=ABC"},
         "PID=ABC",
         4,
         "",
         "Too few arguments. Use -m.\n"},
        {"empty standard input", {}, "", 3, "", ""},
        {"empty standard input, verbose", {"-v"}, "", 3, "", "Data error.\n"},
        {"empty standard input after --", {"-v", "--"}, "", 3, "", "Data error.\n"},
    });
}

// ----------------------------------------------------- encrypt and decrypt

TEST(DrelodeCodec, KnownTokensBothWays) {
    // Mode 3 leaves the parameters readable: CRYPTO=3 goes in front, and the space in "a b" is
    // written as "+". Modes 0 and 1 put CRYPTO after the PID instead.
    const std::string mode3Token = "CRYPTO=3&PID=ABC&NOTE=a+b";
    // The input with a NUL needs its explicit length of 17 (8 bytes with the NUL, then 9), since a
    // string built from a plain literal would end at the NUL. The literal is split because
    // "\01234" would be read as the octal escape \012 followed by "34".
    runCases({
        {"mode 0 from -s", {"-c", "0", "-s", kQuery0}, "", 0, kToken0, ""},
        {"mode 0 from stdin", {"-c0"}, kQuery0, 0, kToken0, ""},
        {"NUL bytes in stdin are dropped",
         {"-c", "0"},
         std::string("PID=ABC\0"
                     "1234&N=12",
                     17),
         0,
         kToken0,
         ""},
        {"CRYPTO in the data overrides -c",
         {"-c", "1", "-s", "PID=ABC1234&CRYPTO=0&N=12"},
         "",
         0,
         kToken0,
         ""},
        {"last -c wins", {"-c", "3", "-c0", "-s", kQuery0}, "", 0, kToken0, ""},
        {"last -s wins", {"-c0", "-s", "PID=XYZ", "-s", kQuery0}, "", 0, kToken0, ""},
        {"last of -e/-d wins", {"-d", "-e", "-c0", "-s", kQuery0}, "", 0, kToken0, ""},
        {"decrypt mode 0", {"-d", "-s", kToken0}, "", 0, kQuery0, ""},
        {"decrypt from stdin", {"-d"}, kToken0, 0, kQuery0, ""},
        {"decrypt with -c 3 -C reports the mode in the result",
         {"-d", "-c", "3", "-C", "-s", kToken0},
         "",
         0,
         kQuery0 + "&CRYPTO=0",
         ""},
        {"-C alone changes nothing", {"-d", "-C", "-s", kToken0}, "", 0, kQuery0, ""},
        {"-c 3 alone changes nothing", {"-d", "-c", "3", "-s", kToken0}, "", 0, kQuery0, ""},
        {"mode 3", {"-c", "3", "-s", "PID=ABC&NOTE=a b"}, "", 0, mode3Token, ""},
        {"decrypt mode 3", {"-d", "-s", mode3Token}, "", 0, "PID=ABC&NOTE=a b", ""},
        {"decrypt mode 3 keeping CRYPTO",
         {"-d", "-c3", "-C", "-s", mode3Token},
         "",
         0,
         "CRYPTO=3&PID=ABC&NOTE=a b",
         ""},
    });
}

TEST(DrelodeCodec, VerboseSuccessAndFailure) {
    // Standard output must hold the result alone, while banner and progress go to standard error.
    // The banner is printed before the library looks at the data, so it shows the -c value or its
    // default of 1 even where the data says CRYPTO=0. In the failure cases the progress word is
    // already out and the error follows on the same line.
    runCases({
        {"verbose encrypt",
         {"-v", "-c", "0", "-s", kQuery0},
         "",
         0,
         kToken0,
         banner("encrypt", kQuery0, 0) + "encrypt...Done.\nResult is 56 byte(s).\n"},
        {"verbose decrypt",
         {"-dv", "-s", kToken0},
         "",
         0,
         kQuery0,
         banner("decrypt", kToken0, 1) + "decrypt...Done.\nResult is 16 byte(s).\n"},
        {"banner shows -c, not the data's CRYPTO",
         {"-v", "-c", "1", "-s", "PID=ABC1234&CRYPTO=0&N=12"},
         "",
         0,
         kToken0,
         banner("encrypt", "PID=ABC1234&CRYPTO=0&N=12", 1) +
             "encrypt...Done.\nResult is 56 byte(s).\n"},
        {"verbose failure",
         {"-v", "-c", "0", "-s", "N=12"},
         "",
         107,
         "",
         banner("encrypt", "N=12", 0) + "encrypt..." + libraryError("UER_BADURL", -7)},
        {"decrypt failure",
         {"-v", "-d", "-s", "PID=ABC&CRYPTO=1"},
         "",
         107,
         "",
         banner("decrypt", "PID=ABC&CRYPTO=1", 1) + "decrypt..." + libraryError("UER_BADURL", -7)},
    });
}

TEST(DrelodeCodec, LibraryErrorStatuses) {
    // Holds the damaged key files for this test and removes them at its end. No NOF.des is ever
    // written, which is what the status 102 case relies on.
    drelo::test::TempDir keys;
    drelo::test::KeyFields badMagic;
    badMagic.magic = "ZEX";
    // The market ID matches the file name, so the magic is the one field out of order and status
    // 109 can be put down to it. The record still has its 38 bytes; a wrong size ends with 101
    // instead.
    badMagic.marketId = "BAD";
    keys.writeKeyFile("BAD", drelo::test::makeKeyRecord(badMagic));
    drelo::test::Bytes big = drelo::test::makeKeyRecord({});
    big.push_back('x');  // 39 bytes
    keys.writeKeyFile("BIG", big);
    const std::string dir = keys.path();
    // The worked example's DATA with its last character changed (padding
    // byte 09) or its first (text changed, checksum not).
    const std::string badPad = "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQJ";
    // The first Base64 character carries the top six bits of the first byte. Going from U (20) to
    // V (21) turns "P" into "T", so the text begins "TID" while padding and checksum stay as they
    // were. That makes the checksum comparison the step that fails, giving 108 where the padding
    // case gives 103.
    const std::string badCrc = "PID=ABC1234&CRYPTO=0&DATA=VElEPUFCQzEyMzQmTj0xMj%2F1UjQB";
    // The key file is chosen by the first three characters of the PID, so BIG1234 leads to
    // BIG.des. The run uses the default mode 1, as mode 0 would not need a key.
    const std::string query = "PID=BIG1234&N=12";
    // The verbose cases check the message as well as the status; the others expect empty standard
    // error, because library errors are silent without -v. A mode is refused in the same way
    // whether it comes from -c or from CRYPTO in the data.
    runCases({
        {"101 UER_NOKEY",
         {"-v", "-p", dir, "-s", query},
         "",
         101,
         "",
         banner("encrypt", query, 1) + "encrypt..." + libraryError("UER_NOKEY", -1)},
        {"102 UER_NOFILE", {"-p", dir, "-s", "PID=NOF&N=1"}, "", 102, "", ""},
        {"103 UER_BADPAD",
         {"-v", "-d", "-s", badPad},
         "",
         103,
         "",
         banner("decrypt", badPad, 1) + "decrypt..." + libraryError("UER_BADPAD", -3)},
        {"104 UER_BADPARM: crypto mode 7", {"-c", "7", "-s", kQuery0}, "", 104, "", ""},
        {"104 UER_BADPARM: crypto mode 2",
         {"-v", "-c", "2", "-s", kQuery0},
         "",
         104,
         "",
         banner("encrypt", kQuery0, 2) + "encrypt..." + libraryError("UER_BADPARM", -4)},
        {"104 UER_BADPARM: CRYPTO=2 in the data", {"-c0", "-s", "PID=A&CRYPTO=2"}, "", 104, "", ""},
        {"107 UER_BADURL", {"-s", "N=12"}, "", 107, "", ""},
        {"107 UER_BADURL: plain token whose DATA does not open",
         {"-c", "3", "-p", kExampleKeys, "-s", "PID=ABC1234&DATA=x"},
         "",
         107,
         "",
         ""},
        {"108 UER_CRC",
         {"-v", "-d", "-s", badCrc},
         "",
         108,
         "",
         banner("decrypt", badCrc, 1) + "decrypt..." + libraryError("UER_CRC", -8)},
        {"109 UER_BADKEY",
         {"-v", "-p", dir, "-s", "PID=BAD&N=1"},
         "",
         109,
         "",
         banner("encrypt", "PID=BAD&N=1", 1) + "encrypt..." + libraryError("UER_BADKEY", -9)},
    });
}

TEST(DrelodeCodec, CryptoModeArgumentReadLikeAtoi) {
    // The banner shows how -c was read; the library refuses what is not 0..3.
    struct ModeCase {
        std::string arg;
        int mode;
        int status;
    };
    // Text without a leading number reads as 0 and so encodes in mode 0, while leading blanks and
    // trailing letters are accepted. The eleven-digit number is expected to stop at the largest
    // int, 2147483647, rather than wrap round to a value that might be a permitted mode.
    const ModeCase cases[] = {
        {"x", 0, 0},     {" 3", 3, 0},   {"0xyz", 0, 0},
        {"-1", -1, 104}, {"+7", 7, 104}, {"99999999999", 2147483647, 104},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE("-c '" + c.arg + "'");
        const RunResult r = drelode({"-v", "-c", c.arg, "-s", kQuery0});
        EXPECT_EQ(r.status, c.status);
        // The comparison stops at the end of the banner because what follows differs: a result
        // size for the accepted modes, a library error for the rest. If the output is shorter,
        // substr returns what there is and the comparison fails normally.
        EXPECT_EQ(r.err.substr(0, banner("encrypt", kQuery0, c.mode).size()),
                  banner("encrypt", kQuery0, c.mode));
    }
}

// ---------------------------------------------------------- the data itself

TEST(DrelodeInput, UrlDecodingUnderU) {
    // Decoding waits until all options are read, so -u may follow -s, and the banner shows the
    // decoded data. After decoding, "a b" is written as "a+b" and the token has 22 bytes;
    // undecoded, the plus becomes "%2B" and it has 24. A %00 cuts the data, yet escapes behind it
    // are still checked, hence status 3 for "%00%zz". Data emptied by %00 still reaches the
    // library and gets 107, unlike empty standard input, which gives 3.
    runCases({
        {"+ becomes a space",
         {"-v", "-u", "-c3", "-s", "PID=ABC&N=a+b"},
         "",
         0,
         "CRYPTO=3&PID=ABC&N=a+b",
         banner("encrypt", "PID=ABC&N=a b", 3) + "encrypt...Done.\nResult is 22 byte(s).\n"},
        {"without -u a + stays a +",
         {"-v", "-c3", "-s", "PID=ABC&N=a+b"},
         "",
         0,
         "CRYPTO=3&PID=ABC&N=a%2Bb",
         banner("encrypt", "PID=ABC&N=a+b", 3) + "encrypt...Done.\nResult is 24 byte(s).\n"},
        {"escapes of stdin decoded", {"-u", "-c0"}, "PID%3DABC1234%26N%3D12", 0, kToken0, ""},
        {"-u applies to -s given before it",
         {"-s", "PID%3dABC1234%26N%3d12", "-u", "-c0"},
         "",
         0,
         kToken0,
         ""},
        {"%00 ends the data",
         {"-v", "-u", "-c0", "-s", "PID=ABC1234&N=12%00&X=garbage"},
         "",
         0,
         kToken0,
         banner("encrypt", kQuery0, 0) + "encrypt...Done.\nResult is 56 byte(s).\n"},
        {"only %00 leaves empty data",
         {"-v", "-u", "-c0", "-s", "%00"},
         "",
         107,
         "",
         banner("encrypt", "", 0) + "encrypt..." + libraryError("UER_BADURL", -7)},
        {"one digit after %", {"-v", "-u", "-s", "PID=ABC%4"}, "", 3, "", "Data error.\n"},
        {"% at the very end", {"-u", "-s", "PID=ABC%"}, "", 3, "", ""},
        {"not a hex digit", {"-v", "-u"}, "PID=%GG", 3, "", "Data error.\n"},
        {"bad escape after %00", {"-u", "-s", "PID=ABC%00%zz"}, "", 3, "", ""},
    });

    // Line ends: the banner shows the data exactly as the library gets it.
    struct LineCase {
        std::string escaped;
        std::string data;
    };
    // The spelling of the escape matters: an uppercase %0D is dropped, with or without a line feed
    // after it, whereas a lowercase %0d yields a carriage return. Treating both alike would change
    // the data the library receives.
    const LineCase lines[] = {
        {"PID=ABC&T=x%0D%0Ay", "PID=ABC&T=x\ny"},
        {"PID=ABC&T=x%0d%0Ay", "PID=ABC&T=x\r\ny"},
        {"PID=ABC&T=x%0Dy", "PID=ABC&T=xy"},
    };
    for (const LineCase &c : lines) {
        SCOPED_TRACE(c.escaped);
        const RunResult r = drelode({"-v", "-u", "-c3", "-s", c.escaped});
        EXPECT_EQ(r.status, 0);
        // The expected text stops at "Done." so that the result size need not be worked out for
        // each case, while it still shows that the encoding succeeded.
        const std::string expected = banner("encrypt", c.data, 3) + "encrypt...Done.";
        EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    }
}

TEST(DrelodeInput, StandardInputKeepsItsFinalLineEnd) {
    // 16 bytes of query and one line feed make the 17 bytes expected below. A tool that trimmed
    // the line end while reading would report 16.
    const std::string data = kQuery0 + "\n";
    const RunResult r = drelode({"-v", "-c", "3"}, data);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, banner("encrypt", data, 3).size()), banner("encrypt", data, 3));
    EXPECT_NE(r.err.find("Data is 17 byte(s).\n"), std::string::npos);
}

TEST(DrelodeInput, DashSNeverTouchesStandardInput) {
    // Standard input stays open and never reaches end of file: a run that
    // read it would hang until the time limit.
    RunOptions options;
    // The data sent is itself a warning sign: had "PID=WRONG" been used in place of the -s value,
    // the output would not match kToken0.
    options.holdInputOpen = true;
    options.timeoutMs = 10000;
    const RunResult r = drelode({"-c0", "-s", kQuery0}, "PID=WRONG", options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kToken0);

    // The same options serve again, with the pipe still held open, but with empty input, since the
    // helper changed its own copy.
    const RunResult info = drelode({"-i", "-m", "ABC", "-p", kExampleKeys}, "", options);
    EXPECT_FALSE(info.timedOut) << "-i must not read standard input";
    EXPECT_EQ(info.status, 0);
}

TEST(DrelodeInput, HundredMegabytesOfInput) {
    // 100 MB without a PID: read completely (the banner counts every byte),
    // then refused by the library.
    std::string data(100 * 1024 * 1024, 'a');
    // Replaces two characters by two, so the size stays at 104857600 bytes. Four times that is
    // 419430400, which still fits an int, so the run gets past the tool's size limits and ends
    // with the library's 107 for a missing PID rather than with 30.
    data.replace(0, 2, "N=");
    RunOptions options;
    options.timeoutMs = 120000;
    const RunResult r = drelode({"-c", "0"}, data, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 107);
    EXPECT_EQ(r.out, "");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define DRELODE_SANITIZED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
      __has_feature(memory_sanitizer)
// Clang reports sanitizers through __has_feature. The test sits in a nested #if because a
// preprocessor without that feature could not parse the call, even behind a defined() check in the
// same condition.
#    define DRELODE_SANITIZED 1
#  endif
#endif

TEST(DrelodeInput, OutOfMemoryIsStatus30AndNothingIsProcessed) {
#if defined(DRELODE_SANITIZED)
    GTEST_SKIP() << "sanitizer runtimes do not start under an address-space limit";
#else
    // Under a 64 MB address-space limit a 100 MB input cannot be held: the
    // run must end with the memory status, not process the part it read.
    std::string data = "PID=ABC1234&CRYPTO=0&N=" + std::string(100 * 1024 * 1024, '1');
    // The data starts with a complete mode 0 query, so any part of it that was read would encode
    // without a key and end with status 0. That is how a tool that carried on with a truncated
    // input would be caught.
    RunOptions options;
    options.addressSpaceLimit = 64ULL * 1024 * 1024;
    options.timeoutMs = 120000;
    const RunResult r = drelode({"-v"}, data, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.out, "");
    // Silence despite -v also shows that the banner waits until the data has been read completely.
    EXPECT_EQ(r.err, "") << "status 30 is silent";
#endif
}

// ---------------------------------------------------------- key information

TEST(DrelodeKeyInfo, Reports) {
    drelo::test::TempDir keys;
    // The file is named ABC.des but its record says "abc". It must be accepted for -m ABC, and the
    // report must show the stored spelling.
    drelo::test::KeyFields lower;
    lower.marketId = "abc";          // matches ABC ignoring case
    lower.creationTime = 946684800;  // 2000-01-01 00:00:00 UTC
    keys.writeKeyFile("ABC", drelo::test::makeKeyRecord(lower));
    drelo::test::KeyFields v3;
    // Version 3 is the one thing wrong with this record, since the market ID fits the file name.
    // It has the right size, so its fields can be read and reported even though the key is refused
    // with 109.
    v3.version = 3;
    v3.marketId = "VER";
    v3.creationTime = 0;
    keys.writeKeyFile("VER", drelo::test::makeKeyRecord(v3));
    drelo::test::Bytes big = drelo::test::makeKeyRecord({});
    // The extra byte makes the file fail on its size before any field is filled in. With -j the
    // report therefore shows size 0, empty texts and version 0, and the zero time prints as the
    // start of 1970.
    big.push_back('x');  // 39 bytes
    keys.writeKeyFile("BIG", big);
    const std::string dir = keys.path();
    // With -i the error text has an empty line before and after it, so libraryError, which adds
    // neither, cannot be used here.
    const std::string notFound =
        "\nAn error occured. Response from dreloCrypt: \"UER_NOFILE (-2)\".\n\n";

    // -j prints the report for a key that exists but is refused, and leaves the status at 109 or
    // 101. A missing file gives no report with or without -j; the extra "does not exist" line
    // needs both -j and -v. Error texts go to standard error, so standard output holds a report or
    // nothing.
    runCases({
        {"valid key",
         {"-i", "-m", "ABC", "-p", dir},
         "",
         0,
         keyReport("ABC", dir, 38, "ZEM", 2, "abc", "Sat Jan  1 00:00:00 2000"),
         ""},
        {"valid key, verbose: no banner",
         {"-v", "-i", "-m", "ABC", "-p", dir},
         "",
         0,
         keyReport("ABC", dir, 38, "ZEM", 2, "abc", "Sat Jan  1 00:00:00 2000"),
         ""},
        {"-i ignores -s, -u, -d, -c",
         {"-d", "-u", "-c7", "-s", "%", "-i", "-m", "ABC", "-p", dir},
         "",
         0,
         keyReport("ABC", dir, 38, "ZEM", 2, "abc", "Sat Jan  1 00:00:00 2000"),
         ""},
        {"invalid key, no -j", {"-i", "-m", "VER", "-p", dir}, "", 109, "", ""},
        {"invalid key, -j: full report",
         {"-i", "-j", "-m", "VER", "-p", dir},
         "",
         109,
         keyReport("VER", dir, 38, "ZEM", 3, "VER", "Thu Jan  1 00:00:00 1970"),
         ""},
        {"invalid key, -j -v",
         {"-ijv", "-m", "VER", "-p", dir},
         "",
         109,
         keyReport("VER", dir, 38, "ZEM", 3, "VER", "Thu Jan  1 00:00:00 1970"),
         "\nAn error occured. Response from dreloCrypt: \"UER_BADKEY (-9)\".\n\n"},
        {"oversized key file, -j: unfilled fields print empty and zero",
         {"-i", "-j", "-m", "BIG", "-p", dir},
         "",
         101,
         keyReport("BIG", dir, 0, "", 0, "", "Thu Jan  1 00:00:00 1970"),
         ""},
        {"missing key", {"-i", "-m", "NOF", "-p", dir}, "", 102, "", ""},
        {"missing key, -v", {"-v", "-i", "-m", "NOF", "-p", dir}, "", 102, "", notFound},
        {"missing key, -j: no report", {"-i", "-j", "-m", "NOF", "-p", dir}, "", 102, "", ""},
        {"missing key, -j -v",
         {"-i", "-j", "-v", "-m", "NOF", "-p", dir},
         "",
         102,
         "",
         notFound + "NOF: Key does not exist.\n"},
        {"last -m wins",
         {"-i", "-m", "NOF", "-m", "ABC", "-p", dir},
         "",
         0,
         keyReport("ABC", dir, 38, "ZEM", 2, "abc", "Sat Jan  1 00:00:00 2000"),
         ""},
    });
}

TEST(DrelodeKeyInfo, SampleKey) {
    // Reads the key file shipped with the examples rather than one built by the helpers, so a
    // damaged or replaced sample shows up here.
    runCases({
        {"sample key ABC",
         {"-i", "-m", "ABC", "-p", kExampleKeys},
         "",
         0,
         keyReport("ABC", kExampleKeys, 38, "ZEM", 2, "ABC", "Sun Sep 13 12:26:40 2020"),
         ""},
    });
}

// --------------------------------------------- mode 1 with the sample key

TEST(DrelodeCodec, ModeOneKnownTokensWithSampleKey) {
    // Expected tokens computed independently: the block (text, CRC-32
    // big-endian, padding to 8) enciphered with
    //   openssl enc -des-ede-cbc -nopad -K 80941aa81c04040d9257d913a151b925 -iv 7bda5659e3d1d5de
    // (the keys of examples/keys/ABC.des), padded to 3, Base64-encoded, "+"
    // and "/" escaped.
    struct Known {
        std::string query;
        std::string token;
    };
    // Key and starting vector come from the key file, so a query gives the same token on each run
    // and can be compared exactly. For "PID=ABC", 7 bytes and 4 of checksum are padded to 16, then
    // to 18, which is 24 Base64 characters. For the 16-byte query, 20 bytes become 24, already a
    // multiple of 3, and still gain three bytes: 27, or 36 characters before escaping.
    const Known known[] = {
        {"PID=ABC", "PID=ABC&CRYPTO=1&DATA=IkI1wNSFS7XSNnjsyTPxBwIC"},
        {"PID=ABC1234&N=12", "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD"},
        {"PID=ABC1234&ORDER=4711&AMOUNT=1999",
         "PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9SUJPN8%2FYGB0lJ%2FncX%2FtDiHBjyphVzYN%"
         "2FNFRK4nm9NDfQIC"},
    };
    for (const Known &k : known) {
        runCases({
            {"encrypt", {"-p", kExampleKeys, "-s", k.query}, "", 0, k.token, ""},
            {"decrypt", {"-d", "-p", kExampleKeys, "-s", k.token}, "", 0, k.query, ""},
        });
    }
}

TEST(DrelodeRoundTrip, ShortQueryStringInModeOne) {
    // Four times 7 bytes is less than any mode 1 token; the tool retries
    // with a capacity that always suffices.
    const RunResult enc = drelode({"-v", "-p", kExampleKeys, "-s", "PID=ABC"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    ASSERT_EQ(enc.out.rfind("PID=ABC&CRYPTO=1&DATA=", 0), 0u) << enc.out;
    // 22 characters up to "DATA=" and 24 of Base64 make 46, well above the first attempt's room of
    // 4 x 7 = 28.
    EXPECT_GE(enc.out.size(), 46u);
    // The retry must not show: one banner, one "encrypt..." and the size of the final result.
    EXPECT_EQ(enc.err, banner("encrypt", "PID=ABC", 1) + "encrypt...Done.\nResult is " +
                           std::to_string(enc.out.size()) + " byte(s).\n");

    const RunResult dec = drelode({"-d", "-p", kExampleKeys, "-s", enc.out});
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "PID=ABC");

    // The library removes a CRYPTO parameter from its input in place; the
    // retry must start from the original data, or a mode 0 request would
    // turn into a mode 1 one (and fail here: there is no key "A").  Line
    // feeds grow six-fold when formatted, so 4 x dataLen is too small.
    const std::string grows = "PID=A&CRYPTO=0&X=" + std::string(20, '\n') + "y";
    const RunResult mode0 = drelode({"-p", kExampleKeys, "-s", grows});
    ASSERT_EQ(mode0.status, 0) << mode0.err;
    // The input has 38 bytes, so the first attempt has room for 152. The formatted text is 8 + 20
    // x 6 + 1 = 129 bytes. With the checksum that is 133, at least 180 Base64 characters, and the
    // 20 characters in front bring the token to 200 or more.
    EXPECT_GT(mode0.out.size(), 4 * grows.size()) << "the first attempt must have been too small";
    EXPECT_EQ(mode0.out.rfind("PID=A&CRYPTO=0&DATA=", 0), 0u) << mode0.out;
    const RunResult back = drelode({"-d", "-s", mode0.out});
    EXPECT_EQ(back.status, 0);
    // The six-fold form exists only inside the token: each line feed comes back as a single byte,
    // and CRYPTO=0 is gone from the data.
    EXPECT_EQ(back.out, "PID=A&X=" + std::string(20, '\n') + "y");
}

TEST(DrelodeRoundTrip, ModesZeroOneThree) {
    // The ten-character PID still uses the ABC key, and the last query is long enough to run
    // through many cipher blocks.
    const std::string queries[] = {"PID=ABC1234&N=12", "PID=ABC&ORDER=4711&AMOUNT=1999&CUR=EUR",
                                   "PID=ABCDEFGHIJ&X=1", "PID=ABC&Y=" + std::string(500, 'z')};
    for (const std::string &query : queries) {
        for (const char *mode : {"0", "1", "3"}) {
            SCOPED_TRACE(query + " in mode " + mode);
            const RunResult enc = drelode({"-c", mode, "-p", kExampleKeys}, query);
            ASSERT_EQ(enc.status, 0) << enc.err;
            // A tool that merely copied its input could pass the round trip, so the token must
            // differ from the query.
            EXPECT_NE(enc.out, query);
            const RunResult dec = drelode({"-d", "-p", kExampleKeys}, enc.out);
            EXPECT_EQ(dec.status, 0);
            EXPECT_EQ(dec.out, query);
            const RunResult kept = drelode({"-d", "-c3", "-C", "-p", kExampleKeys, "-s", enc.out});
            EXPECT_EQ(kept.status, 0);
            // Where the kept CRYPTO parameter lands depends on the mode. In mode 3 it stays in
            // front, and the first 9 characters of the token are "CRYPTO=3&"; in modes 0 and 1 it
            // is appended. The std::string makes the test compare text, as mode is a plain
            // pointer.
            EXPECT_EQ(kept.out, mode == std::string("3") ? enc.out.substr(0, 9) + query
                                                         : query + "&CRYPTO=" + mode);
        }
    }
}

// Query strings that the receiver used to read differently from the token's
// header: a PID value ending in blanks, names whose "%" swallows the PID
// after them.  Every mode gives a token that opens to the query string as
// written (trailing blanks cut).
TEST(DrelodeRoundTrip, PidEndingInBlanksAndEscapesInNames) {
    struct Awkward {
        std::string query;
        std::string opened;
    };
    // Only spaces at the very end are cut. In "XYZ12 \t " the last space goes, then the tab stops
    // the cutting, so the space before it survives too. In the third query the "%" has no hex
    // digits after it, and a reader that skipped two characters regardless would jump over the "&"
    // in front of PID.
    const Awkward cases[] = {
        {"N=1&PID=ABC   ", "N=1&PID=ABC"},
        {"N=1&PID=XYZ12 \t ", "N=1&PID=XYZ12 \t"},
        {"X%=&PID=XYZ1234&A+=1", "X%=&PID=XYZ1234&A+=1"},
    };
    for (const Awkward &c : cases) {
        for (const char *mode : {"0", "1", "3"}) {
            SCOPED_TRACE(c.query + " in mode " + mode);
            const RunResult enc = drelode({"-c", mode, "-p", kExampleKeys, "-s", c.query});
            ASSERT_EQ(enc.status, 0) << enc.err;
            const RunResult dec = drelode({"-d", "-p", kExampleKeys, "-s", enc.out});
            EXPECT_EQ(dec.status, 0) << enc.out;
            EXPECT_EQ(dec.out, c.opened) << enc.out;
        }
    }
}

TEST(DrelodeRoundTrip, TamperedModeOneTokenIsRefused) {
    const RunResult enc = drelode({"-p", kExampleKeys, "-s", "PID=ABC1234&N=12"});
    ASSERT_EQ(enc.status, 0);
    std::string otherPid = enc.out;
    // Exactly the 11 characters of "PID=ABC1234" are replaced. ABC.des is still the key and DATA
    // is unchanged, so the contents decipher as before and the refusal comes from the PID in front
    // no longer agreeing with the one inside.
    otherPid.replace(0, 11, "PID=ABC9999");  // same key, other partner
    const RunResult dec = drelode({"-d", "-p", kExampleKeys, "-s", otherPid});
    EXPECT_EQ(dec.status, 107);
    EXPECT_EQ(dec.out, "");
    // With no key directory the run ends at the missing file, 102, before the token's contents can
    // be judged.
    const RunResult noKey = drelode({"-d", "-p", kExampleKeys + "/missing", "-s", enc.out});
    EXPECT_EQ(noKey.status, 102);
}

}  // namespace

namespace {

// Output that cannot be written must not end as success.
TEST(DrelodeOutput, WriteFailureIsStatus40) {
    // Writes to /dev/full fail with "no space left", which stands in for a full disk. The commands
    // cover both reports, both kinds of encoding and the key report, so each way of writing output
    // has to notice the failure.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string keys = kExampleKeys;
    const std::vector<std::string> commands = {"-V", "-S", "-s 'PID=ABC&N=1' -c 0",
                                               "-p '" + keys + "' -s 'PID=ABC&N=1'",
                                               "-i -m ABC -p '" + keys + "'"};
    for (const std::string &args : commands) {
        const std::string line =
            std::string("'") + DRELODE_PATH + "' " + args + " >/dev/full 2>/dev/null";
        // A shell is used for the redirections, which is why paths and data are in single quotes:
        // an unquoted "&" would split the command. The shell passes on the tool's exit status.
        const int raw = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << line;
        EXPECT_EQ(WEXITSTATUS(raw), 40) << line;
    }
}

// A reader that has gone away (drelode ... | head -c0) is a write failure
// like any other: status 40, never death by SIGPIPE (141 in a shell) and
// never 0.  The child starts with SIGPIPE at its default action, so the
// program itself must be what keeps the signal from killing it.
TEST(DrelodeOutput, ClosedPipeIsStatus40) {
    const std::string keys = kExampleKeys;
    const std::vector<std::vector<std::string>> commands = {{"-V"},
                                                            {"-s", "PID=ABC&N=1", "-c", "0"},
                                                            {"-p", keys, "-s", "PID=ABC&N=1"},
                                                            {"-i", "-m", "ABC", "-p", keys}};
    for (const std::vector<std::string> &args : commands) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Closing the read end before the fork means that neither process holds one. If one stayed
        // open, the short output would fit in the pipe's buffer and the write would succeed.
        close(fds[0]);  // no reader from the start
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // An ignored signal stays ignored across exec. If the test runner ignored SIGPIPE, the
            // program would inherit that, and this test would pass without the program doing
            // anything.
            std::signal(SIGPIPE, SIG_DFL);
            dup2(fds[1], STDOUT_FILENO);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, STDERR_FILENO);
            std::vector<char *> argv{const_cast<char *>("drelode")};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(DRELODE_PATH, argv.data());
            // Reached when execv fails. _exit leaves without running the test program's exit
            // handlers or flushing its copied buffers a second time, and 127 cannot be mistaken
            // for the expected 40.
            _exit(127);
        }
        // The parent has no use for the write end; left open, one descriptor would pile up per
        // command.
        close(fds[1]);
        int raw = 0;
        ASSERT_EQ(waitpid(child, &raw, 0), child);
        // The exit status has a meaning only after a normal exit, so death by a signal is ruled
        // out first and the signal is named in the failure.
        ASSERT_TRUE(WIFEXITED(raw)) << args[0] << ": ended by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), 40) << args[0];
    }
}

}  // namespace
