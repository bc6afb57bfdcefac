// Reads a key that a .reg file from drelokey installed back out of the
// Windows registry, for the registry export stage.
//
//   drelokey_registry_probe view64 ID KEYDIR QUERY TOKEN
//       The DLL with a null key directory finds the key ID in the registry:
//       zemGetKeyInfo succeeds with the fields of KEYDIR\ID.des, encoding
//       QUERY in crypto mode 1 gives TOKEN (made from the key file by the
//       Unix drelode), and TOKEN opens back into QUERY.
//   drelokey_registry_probe view32 ID KEYDIR
//       The 32-bit registry view holds the bytes of KEYDIR\ID.des as the
//       value "des" of SOFTWARE\OXL\ZEM\Keys\ID, and the 64-bit DLL, which
//       reads its own view, does not find it.
//
// Prints one line per check and exits 0 when all pass.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dreloCrypt.h"

namespace {

int failures = 0;
int passes = 0;

void report(bool ok, const std::string &what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? passes : failures)++;
}

std::vector<unsigned char> readFile(const std::string &path) {
    std::vector<unsigned char> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return bytes;
}

bool sameInfo(const zemKeyInfo &a, const zemKeyInfo &b) {
    return std::strcmp(a.keyId, b.keyId) == 0 && a.keySize == b.keySize &&
           std::strcmp(a.id, b.id) == 0 && a.version == b.version &&
           std::strcmp(a.marketId, b.marketId) == 0 && a.creationTime == b.creationTime;
}

void view64(const std::string &id, const std::string &keyDir, const std::string &query,
            const std::string &token) {
    zemKeyInfo fromRegistry{};
    zemKeyInfo fromFile{};
    const int rc = zemGetKeyInfo(&fromRegistry, nullptr, id.c_str());
    report(rc == UER_OK, "zemGetKeyInfo with a null key directory gives " + std::to_string(rc));
    zemGetKeyInfo(&fromFile, keyDir.c_str(), id.c_str());
    report(sameInfo(fromRegistry, fromFile), "the registry record has the key file's fields");

    for (const char *dir : {static_cast<const char *>(nullptr), keyDir.c_str()}) {
        const std::string source = dir == nullptr ? "the registry" : "the key file";
        std::vector<char> url(query.begin(), query.end());
        url.push_back('\0');
        std::vector<char> out(4096, '\0');
        int outLen = static_cast<int>(out.size());
        const int erc =
            zemEncodeUrl(url.data(), static_cast<int>(query.size()), out.data(), &outLen, 1, dir);
        report(erc == UER_OK && token == out.data(),
               "mode 1 token from " + source + " equals drelode's: " + out.data());
    }

    std::vector<char> in(token.begin(), token.end());
    in.push_back('\0');
    std::vector<char> plain(4096, '\0');
    int plainLen = static_cast<int>(plain.size());
    int mode = -1;
    const int drc = zemDecodeUrl(in.data(), static_cast<int>(token.size()), plain.data(), &plainLen,
                                 &mode, nullptr);
    report(drc == UER_OK && mode == 1 && query == plain.data(),
           "the token opens with the registry key into " + std::string(plain.data()));
}

void view32(const std::string &id, const std::string &keyDir) {
    const std::vector<unsigned char> file = readFile(keyDir + "\\" + id + ".des");
    report(file.size() == 38, "the key file has 38 bytes");

    const std::string path = "SOFTWARE\\OXL\\ZEM\\Keys\\" + id;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key);
    std::vector<unsigned char> value(64);
    DWORD size = static_cast<DWORD>(value.size());
    DWORD type = 0;
    if (rc == ERROR_SUCCESS) {
        rc = RegQueryValueExA(key, "des", nullptr, &type, value.data(), &size);
        RegCloseKey(key);
    }
    value.resize(rc == ERROR_SUCCESS ? size : 0);
    report(rc == ERROR_SUCCESS && type == REG_BINARY && value == file,
           "the 32-bit view holds the key file's bytes as REG_BINARY");

    zemKeyInfo info{};
    const int infoRc = zemGetKeyInfo(&info, nullptr, id.c_str());
    report(infoRc == UER_NOKEY,
           "the 64-bit DLL does not see the 32-bit view's key: " + std::to_string(infoRc));
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "view64") {
        view64(args[1], args[2], args[3], args[4]);
    } else if (args.size() == 3 && args[0] == "view32") {
        view32(args[1], args[2]);
    } else {
        std::fprintf(stderr,
                     "usage: drelokey_registry_probe view64 ID KEYDIR QUERY TOKEN\n"
                     "       drelokey_registry_probe view32 ID KEYDIR\n");
        return 2;
    }
    std::printf("probe %s: %d passed, %d failed\n", args[0].c_str(), passes, failures);
    return failures == 0 ? 0 : 1;
}
