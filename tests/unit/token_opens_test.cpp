// Every token zemEncodeUrl returns opens with zemDecodeUrl under the same
// key directory.  Two kinds of query string used to give tokens that no
// receiver could open: a PID value that loses trailing blanks with the rest
// of the query string, and parameter names whose "%" or "+" the receiver's
// unescaping turns into other names.  Such tokens are now made in a form
// that opens; every token that opened before keeps its bytes.
//
// Each case is encoded, opened, and compared with the token the encoder
// used to make (built here step by step from the library's parts, names as
// written and the header PID as the query string holds it): that token
// either opens, and then the new one is the same, or it does not, and then
// the new one differs.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "dreloCipher.h"
#include "dreloCrypt.h"
#include "keyed_cipher.hpp"
#include "padding.hpp"
#include "platform.hpp"
#include "querystring.hpp"
#include "scratch.hpp"
#include "test_seams.hpp"
#include "token_calls.hpp"

namespace {

using drelo::test::decode;
using drelo::test::encode;
using drelo::test::sampleKeyDir;

using drelo::test::kSampleKeyDir;

std::string escapedCopy(std::string text) {
    text.resize(text.size() * 3 + 1, '\0');
    drelo::urlencode(text.data());
    return text.c_str();
}

// The token as the encoder made it before names could travel escaped: the
// header carries the first 7 characters of the PID value exactly as the
// query string holds them ("+" and "%" escaped), and the enclosed text is
// the query string formatted with its names as written.
std::string earlierToken(const std::string &url, int mode) {
    char pid[8] = {};
    EXPECT_EQ(drelo::zemGetParam(url.c_str(), "PID", pid, 7), UER_OK) << url;
    std::vector<char> query(url.begin(), url.end());
    query.push_back('\0');
    char crypto[2] = {};
    if (drelo::zemGetParam(query.data(), "CRYPTO", crypto, 1) == UER_OK) {
        mode = crypto[0] - '0';
        EXPECT_EQ(drelo::zemDelParam(query.data(), "CRYPTO"), UER_OK);
    }
    drelo::ScratchBuffer f = drelo::formatUrl(query.data(), drelo::NameForm::AsWritten);
    const std::string formatted = f.chars();
    if (mode == 3) return "CRYPTO=3&" + formatted;

    std::vector<unsigned char> block(formatted.begin(), formatted.end());
    block.resize(formatted.size() + 16);
    int len = static_cast<int>(formatted.size());
    const uLong crc = crc32(0L, block.data(), static_cast<uInt>(len));
    for (int shift = 24; shift >= 0; shift -= 8)
        block[static_cast<std::size_t>(len++)] = static_cast<unsigned char>((crc >> shift) & 0xFF);
    if (mode == 1) {
        const std::string keyId = std::string(pid).substr(0, 3);
        EXPECT_EQ(
            drelo::DesProc(keyId.c_str(), block.data(), &len, DES_ENCRYPT, kSampleKeyDir.c_str()),
            UER_OK);
    }
    EXPECT_EQ(drelo::AddPad(block.data(), &len, 3), UER_OK);
    std::string base64(static_cast<std::size_t>(len) / 3 * 4 + 1, '\0');
    HTUU_encode(block.data(), static_cast<std::uint32_t>(len), base64.data());

    std::string header = "PID=";
    for (const char *p = pid; *p != '\0'; ++p)
        header += *p == '+' ? "%2B" : *p == '%' ? "%25" : std::string(1, *p);
    return header + "&CRYPTO=" + std::to_string(mode) + "&DATA=" + escapedCopy(base64.c_str());
}

struct OpensCase {
    std::string url;
    int mode;
    bool mended;         // the earlier token does not open; this one differs
    std::string start;   // modes 0 and 1: the header; mode 3: the whole token
    std::string opened;  // the query string the receiver gets (mode reported apart)
};

const OpensCase kOpensCases[] = {
    // A PID value at the end loses its trailing blanks with the query
    // string; the header now carries it as the enclosed text does.
    {"N=1&PID=ABC ", 0, true, "PID=ABC&CRYPTO=0&DATA=", "N=1&PID=ABC"},
    {"N=1&PID=ABC ", 1, true, "PID=ABC&CRYPTO=1&DATA=", "N=1&PID=ABC"},
    {"N=1&PID=ABC ", 3, false, "CRYPTO=3&N=1&PID=ABC", "N=1&PID=ABC"},
    {"N=1&PID=XYZ12   ", 1, true, "PID=XYZ12&CRYPTO=1&DATA=", "N=1&PID=XYZ12"},
    {"PID=ABC  &CRYPTO=1", 0, true, "PID=ABC&CRYPTO=1&DATA=", "PID=ABC"},
    {"PID=ABC \t ", 0, true, "PID=ABC \t&CRYPTO=0&DATA=", "PID=ABC \t"},
    {"PID=ABC \t ", 1, true, "PID=ABC \t&CRYPTO=1&DATA=", "PID=ABC \t"},
    // Neighbours that always opened: only blanks are cut, blanks before
    // another parameter stay, and blanks after the 7th character do not
    // reach the header.
    {"N=1&PID=ABC\t", 0, false, "PID=ABC\t&CRYPTO=0&DATA=", "N=1&PID=ABC\t"},
    {"N=1&PID=ABC\t", 1, false, "PID=ABC\t&CRYPTO=1&DATA=", "N=1&PID=ABC\t"},
    {"PID=ABC &N=1 ", 0, false, "PID=ABC &CRYPTO=0&DATA=", "PID=ABC &N=1"},
    {"PID=ABC &N=1 ", 1, false, "PID=ABC &CRYPTO=1&DATA=", "PID=ABC &N=1"},
    {"N=1&PID=XYZ1234   ", 1, false, "PID=XYZ1234&CRYPTO=1&DATA=", "N=1&PID=XYZ1234"},
    {"N=1&PID=XYZ1234   ", 3, false, "CRYPTO=3&N=1&PID=XYZ1234", "N=1&PID=XYZ1234"},

    // A name that unescapes to PID and comes first: the names now travel
    // escaped, and the receiver gets them as written.
    {"P%49D=x&PID=ABC1234", 0, true, "PID=ABC1234&CRYPTO=0&DATA=", "P%49D=x&PID=ABC1234"},
    {"P%49D=XYZ9999&PID=XYZ1234", 1, true,
     "PID=XYZ1234&CRYPTO=1&DATA=", "P%49D=XYZ9999&PID=XYZ1234"},
    {"%50ID=x&PID=ABC1234", 1, true, "PID=ABC1234&CRYPTO=1&DATA=", "%50ID=x&PID=ABC1234"},
    // ... unless the token opened anyway: the same PID value, or mode 3,
    // which takes any PID.
    {"P%49D=ABC1234&PID=ABC1234", 0, false,
     "PID=ABC1234&CRYPTO=0&DATA=", "PID=ABC1234&PID=ABC1234"},
    {"P%49D=x&PID=ABC1234", 3, false, "CRYPTO=3&P%49D=x&PID=ABC1234", "PID=x&PID=ABC1234"},
    // A "%" at the end of a name swallows the "=" and "&" after it and with
    // them the PID that follows, in every mode.
    {"X%=&PID=ABC1234", 0, true, "PID=ABC1234&CRYPTO=0&DATA=", "X%=&PID=ABC1234"},
    {"X%=&PID=ABC1234", 1, true, "PID=ABC1234&CRYPTO=1&DATA=", "X%=&PID=ABC1234"},
    {"X%=&PID=ABC1234", 3, true, "CRYPTO=3&X%25=&PID=ABC1234", "X%=&PID=ABC1234"},
    // Once names travel escaped, "+" does too.
    {"+X%=&PID=XYZ&A+=1", 1, true, "PID=XYZ&CRYPTO=1&DATA=", "+X%=&PID=XYZ&A+=1"},
    {"+X%=&PID=XYZ&A+=1", 3, true, "CRYPTO=3&%2BX%25=&PID=XYZ&A%2B=1", "+X%=&PID=XYZ&A+=1"},
    // "%" or "+" that the receiver reads differently without losing the
    // PID: these tokens always opened, and the names arrive unescaped.
    {"A%=1&PID=ABC1234", 0, false, "PID=ABC1234&CRYPTO=0&DATA=", "Aa&PID=ABC1234"},
    {"+A=1&PID=ABC1234&B+=2", 1, false, "PID=ABC1234&CRYPTO=1&DATA=", " A=1&PID=ABC1234&B =2"},
    {"+A=1&PID=ABC1234&B+=2", 3, false, "CRYPTO=3&+A=1&PID=ABC1234&B+=2", " A=1&PID=ABC1234&B =2"},
    // Names that unescape to CRYPTO or DATA.  An enclosed CRYPTO or DATA
    // is text like any other; a plain token's DATA is opened with the key,
    // which a made-up value fails.
    {"CRYPT%4F=2&PID=ABC1234", 0, false, "PID=ABC1234&CRYPTO=0&DATA=", "CRYPTO=2&PID=ABC1234"},
    {"CRYPT%4F=2&PID=ABC1234", 3, false, "CRYPTO=3&CRYPT%4F=2&PID=ABC1234", "CRYPTO=2&PID=ABC1234"},
    {"D%41TA=x&PID=ABC1234", 1, false, "PID=ABC1234&CRYPTO=1&DATA=", "DATA=x&PID=ABC1234"},
    {"D%41TA=x&PID=ABC1234", 3, true, "CRYPTO=3&D%2541TA=x&PID=ABC1234", "D%41TA=x&PID=ABC1234"},
    // Both at once: the PID value ends in blanks and a name hides it.
    {"X%=&PID=ABC  ", 0, true, "PID=ABC&CRYPTO=0&DATA=", "X%=&PID=ABC"},
    // The PID value ends in blanks and a name changes without hiding it:
    // cutting the header is enough, the names travel as written.
    {"A+B=1&PID=ABC ", 0, true, "PID=ABC&CRYPTO=0&DATA=", "A B=1&PID=ABC"},
    {"A+B=1&PID=ABC ", 1, true, "PID=ABC&CRYPTO=1&DATA=", "A B=1&PID=ABC"},
    {"A%42=1&PID=XYZ12  ", 1, true, "PID=XYZ12&CRYPTO=1&DATA=", "AB=1&PID=XYZ12"},
};

TEST(TokenOpens, EveryTokenOpensAndOnlyUnopenableOnesChange) {
    for (const OpensCase &c : kOpensCases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " url [" + c.url + "]");
        const auto e = encode(c.url, c.mode, kSampleKeyDir.c_str());
        EXPECT_EQ(e.rc, UER_OK);
        if (e.rc != UER_OK) continue;
        if (c.mode == 3) {
            EXPECT_EQ(e.token, c.start);
        } else {
            EXPECT_EQ(e.token.rfind(c.start, 0), 0u) << e.token;
        }

        const auto d = decode(e.token, kSampleKeyDir.c_str(), true);
        EXPECT_EQ(d.rc, UER_OK) << e.token;
        EXPECT_EQ(d.url, c.opened);
        const int mode =
            c.start.rfind("CRYPTO=3&", 0) == 0 ? 3 : c.start[c.start.find("CRYPTO=") + 7] - '0';
        EXPECT_EQ(d.mode, mode);

        const std::string earlier = earlierToken(c.url, c.mode);
        const bool earlierOpens = decode(earlier, kSampleKeyDir.c_str(), true).rc == UER_OK;
        EXPECT_EQ(earlierOpens, !c.mended) << earlier;
        if (earlierOpens) {
            EXPECT_EQ(e.token, earlier);
        } else {
            EXPECT_NE(e.token, earlier);
        }
    }
}

// Where cutting the header's PID is enough, the names stay as written: the
// token is the one made from the query string without the trailing blanks.
TEST(TokenOpens, CutHeaderComesBeforeEscapedNames) {
    for (const int mode : {0, 1}) {
        for (const std::string url : {"A+B=1&PID=ABC", "A%42=1&PID=XYZ12", "+X=1&PID=ABC1234"}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " url [" + url + "]");
            const auto trimmed = encode(url, mode, kSampleKeyDir.c_str());
            ASSERT_EQ(trimmed.rc, UER_OK);
            EXPECT_EQ(encode(url + "  ", mode, kSampleKeyDir.c_str()).token, trimmed.token);
        }
    }
}

// A plain token's DATA part must be the enciphered text of a token made for
// the same PID; the encoder opens it under the key directory it is given
// and makes no token that would not open.
TEST(TokenOpens, PlainTokenDataPartIsChecked) {
    const std::string sealed = encode("PID=ABC1234&N=1", 1, kSampleKeyDir.c_str()).token;
    const std::string dataText = sealed.substr(sealed.find("&DATA=") + 6);
    const std::string other = encode("PID=ABC9999&N=1", 1, kSampleKeyDir.c_str()).token;
    const std::string otherData = other.substr(other.find("&DATA=") + 6);
    const std::string unsealed = encode("PID=ABC1234&N=1", 0, kSampleKeyDir.c_str()).token;
    const std::string unsealedData = unsealed.substr(unsealed.find("&DATA=") + 6);
    const std::string noKeys = "/nonexistent-drelo-key-dir";

    struct Row {
        std::string url;
        const char *keyPath;
        int rc;
    };
    const Row rows[] = {
        {"PID=ABC1234&X=1&DATA=" + dataText, kSampleKeyDir.c_str(), UER_OK},
        {"PID=ABC1234&X=1&DATA=" + otherData, kSampleKeyDir.c_str(), UER_BADURL},
        {"PID=ABC1234&X=1&DATA=" + unsealedData, kSampleKeyDir.c_str(), UER_BADURL},
        {"PID=ABC1234&DATA=x", kSampleKeyDir.c_str(), UER_BADURL},
        {"PID=ABC1234&DATA=", kSampleKeyDir.c_str(), UER_BADURL},
        {"PID=ABC1234&X=1&DATA=" + dataText, noKeys.c_str(), UER_NOFILE},
        {"PID=XYZ1234&X=1&DATA=" + dataText, kSampleKeyDir.c_str(), UER_BADURL},
        // Without a key directory the part cannot be checked on Unix; it
        // travels as it always has.  On Windows a null key directory is the
        // registry, which holds no key here, so the part does not open.
        {"PID=ABC1234&DATA=x", nullptr,
         drelo::platform::kNullKeyPathUsesRegistry ? UER_BADURL : UER_OK},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.url);
        const auto e = encode(r.url, 3, r.keyPath);
        EXPECT_EQ(e.rc, r.rc);
        EXPECT_TRUE(e.guardIntact);
        if (r.rc != UER_OK) {
            EXPECT_EQ(e.tokenLen, 1 << 16);
            continue;
        }
        EXPECT_EQ(e.token, earlierToken(r.url, 3));
        if (r.keyPath == nullptr) continue;
        const auto d = decode(e.token, r.keyPath, true);
        ASSERT_EQ(d.rc, UER_OK);
        EXPECT_EQ(d.url, "PID=ABC1234&X=1&N=1");
    }
}

#if defined(DRELO_TEST_SEAMS)
// The checks that pick a token's form allocate scratch memory of their own
// (a plain token's DATA part is opened in full); each of those allocations
// failing in turn gives UER_NOMEM, never a refusal or another form.
TEST(TokenOpens, EveryAllocationFailureIsNoMem) {
    const std::string sealed = encode("PID=ABC1234&N=1", 1, kSampleKeyDir.c_str()).token;
    const std::string dataText = sealed.substr(sealed.find("&DATA=") + 6);
    struct Call {
        std::string url;
        int mode;
    };
    const Call calls[] = {
        {"X%=&PID=ABC1234", 0},
        {"X%=&PID=ABC1234", 1},
        {"X%=&PID=ABC1234", 3},
        {"N=1&PID=ABC  ", 1},
        {"P%49D=ABC1234&PID=ABC1234", 0},
        {"PID=ABC1234&X=1&DATA=" + dataText, 3},
        {"+A%=&PID=ABC1234&DATA=" + dataText, 3},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " url [" + c.url + "]");
        drelo::failAllocation(0);
        const auto good = encode(c.url, c.mode, kSampleKeyDir.c_str());
        ASSERT_EQ(good.rc, UER_OK);
        const long allocations = drelo::allocationCount();
        for (long n = 1; n <= allocations; ++n) {
            drelo::failAllocation(n);
            EXPECT_EQ(encode(c.url, c.mode, kSampleKeyDir.c_str()).rc, UER_NOMEM)
                << "allocation " << n;
        }
        drelo::failAllocation(0);
        EXPECT_EQ(encode(c.url, c.mode, kSampleKeyDir.c_str()).token, good.token);
    }
}
#endif

}  // namespace
