// NIST CAVP known answers (tests/vectors/nist-tdes, see SOURCES.md there)
// through the single-DES and triple-DES CBC functions, in both directions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dreloCipher.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One record of a .rsp file: its section ("ENCRYPT" or "DECRYPT") and its
// NAME = VALUE lines.
struct RspRecord {
    std::string section;
    // A name repeated within one record keeps its last value, because readRsp assigns through
    // operator[].
    std::map<std::string, std::string> fields;
    // Counted from 1; it is the line of the first NAME = VALUE pair, not of the section header or
    // a comment above it.
    int line = 0;  // where the record starts, for messages
};

// A blank line gives an empty string. The npos test has to come first, since substr would throw if
// started at npos.
std::string trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Reads a CAVP response file: '#' comments, "[SECTION]" headers and
// records of NAME = VALUE lines separated by blank lines.  Lines end in
// CRLF.  A malformed line fails the calling test.
std::vector<RspRecord> readRsp(const std::string &path) {
    // Binary mode hands the CR through on every platform; getline removes only the LF, and trim
    // drops the rest.
    std::ifstream in(path, std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the loop
    // reads nothing, and the caller's record count check ends the test.
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::vector<RspRecord> records;
    std::string section;
    RspRecord current;
    std::string raw;
    int lineNo = 0;
    // Closes the record being read. The check for fields lets several blank lines, or a blank line
    // before a header, pass without adding empty records.
    auto flush = [&] {
        if (!current.fields.empty()) records.push_back(current);
        current = RspRecord{};
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty()) {
            flush();
        } else if (line[0] == '#') {
            // A comment does not flush, so one placed between two fields leaves their record
            // whole.
            continue;
        } else if (line.front() == '[' && line.back() == ']') {
            flush();
            section = line.substr(1, line.size() - 2);
        } else {
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                ADD_FAILURE() << path << ":" << lineNo << ": not NAME = VALUE: " << line;
                continue;
            }
            // The first field fixes the record's section and line; a later header cannot change
            // them.
            if (current.fields.empty()) {
                current.section = section;
                current.line = lineNo;
            }
            // Splits at the first '=', so any further one stays in the value. "KEYs = 01" has it
            // at index 5, and trimming gives "KEYs" and "01".
            current.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    flush();
    return records;
}

// Two digits make one byte, "80" giving 128. Writing the bound as i + 1 < size keeps an empty
// string from wrapping around; an odd last digit fails the expectation and is left out.
Bytes fromHex(const std::string &hex) {
    EXPECT_EQ(hex.size() % 2, 0u) << hex;
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Results are compared as hex so that a mismatch prints readably. The expected bytes pass through
// here too, so the letter case used in the file does not matter.
std::string toHex(const Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string vectorPath(const std::string &name) {
    return std::string(DRELO_VECTOR_DIR) + "/nist-tdes/" + name;
}

// A missing field is reported and comes back empty, so end() is never dereferenced and the
// callers' size checks can stop the test.
Bytes field(const RspRecord &r, const std::string &name) {
    const auto it = r.fields.find(name);
    EXPECT_NE(it, r.fields.end()) << "record at line " << r.line << " has no " << name;
    return it == r.fields.end() ? Bytes{} : fromHex(it->second);
}

struct VectorFile {
    const char *name;
    std::size_t records;  // guards against a parser that silently reads nothing
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would be printed as
// raw bytes, pointer included.
void PrintTo(const VectorFile &file, std::ostream *os) { *os << file.name; }

// GoogleTest accepts only letters, digits and underscores here, and labels must differ within a
// suite: "cavs18/TCBCMMT2.rsp" becomes "cavs18_TCBCMMT2_rsp", apart from "TCBCMMT2_rsp".
std::string fileLabel(const testing::TestParamInfo<VectorFile> &info) {
    std::string label = info.param.name;
    for (char &c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return label;
}

// ---------------------------------------------------------------------------
// Single DES: TECB* through desGenerateSubkeys and desBlock.

class SingleDesKat : public testing::TestWithParam<VectorFile> {};

// Each record is run both ways whatever its section says.
TEST_P(SingleDesKat, BothDirections) {
    const auto records = readRsp(vectorPath(GetParam().name));
    ASSERT_EQ(records.size(), GetParam().records);
    for (const RspRecord &r : records) {
        SCOPED_TRACE(std::string(GetParam().name) + " line " + std::to_string(r.line));
        const Bytes key = field(r, "KEYs");
        const Bytes plain = field(r, "PLAINTEXT");
        const Bytes cipher = field(r, "CIPHERTEXT");
        // The cipher functions take bare pointers without lengths, so the sizes must be settled
        // before the calls.
        ASSERT_EQ(key.size(), 8u);
        ASSERT_EQ(plain.size(), 8u);
        ASSERT_EQ(cipher.size(), 8u);

        DesSubkeys ks;
        ASSERT_EQ(desGenerateSubkeys(key.data(), &ks), 0);
        Bytes out(8);
        EXPECT_EQ(desBlock(plain.data(), out.data(), &ks, DES_ENCRYPT), 0);
        EXPECT_EQ(toHex(out), toHex(cipher));
        // Starts from the file's ciphertext, not from the result above, so an error in one
        // direction cannot cancel out in the other.
        EXPECT_EQ(desBlock(cipher.data(), out.data(), &ks, DES_DECRYPT), 0);
        EXPECT_EQ(toHex(out), toHex(plain));
    }
}

INSTANTIATE_TEST_SUITE_P(Nist, SingleDesKat,
                         testing::Values(VectorFile{"TECBvarkey.rsp", 112},
                                         VectorFile{"TECBvartext.rsp", 128},
                                         VectorFile{"TECBpermop.rsp", 64},
                                         VectorFile{"TECBsubtab.rsp", 38},
                                         VectorFile{"TECBinvperm.rsp", 128}),
                         fileLabel);

// ---------------------------------------------------------------------------
// Triple DES CBC: the one-block TCBC* KAT files (K1 = K2 = K3) and the
// keying-option-2 multi-block messages, through des3InitKey and des3CBC.

class TripleDesCbc : public testing::TestWithParam<VectorFile> {};

TEST_P(TripleDesCbc, BothDirections) {
    const auto records = readRsp(vectorPath(GetParam().name));
    ASSERT_EQ(records.size(), GetParam().records);
    for (const RspRecord &r : records) {
        SCOPED_TRACE(std::string(GetParam().name) + " line " + std::to_string(r.line));
        Bytes key1;
        Bytes key2;
        if (r.fields.count("KEYs") != 0) {
            key1 = key2 = field(r, "KEYs");
        } else {
            key1 = field(r, "KEY1");
            key2 = field(r, "KEY2");
            // des3InitKey takes two keys, so a record can be run only if its third key equals the
            // first.
            ASSERT_EQ(toHex(field(r, "KEY3")), toHex(key1)) << "not keying option 2";
        }
        const Bytes iv = field(r, "IV");
        const Bytes plain = field(r, "PLAINTEXT");
        const Bytes cipher = field(r, "CIPHERTEXT");
        ASSERT_EQ(key1.size(), 8u);
        ASSERT_EQ(key2.size(), 8u);
        ASSERT_EQ(iv.size(), 8u);
        ASSERT_EQ(plain.size(), cipher.size());
        ASSERT_EQ(plain.size() % 8, 0u);
        const int length = static_cast<int>(plain.size());

        Des3Info info;
        ASSERT_EQ(des3InitKey(&info, key1.data(), key2.data(), iv.data()), 0);
        Bytes buffer = plain;
        EXPECT_EQ(des3CBC(&info, buffer.data(), length, DES_ENCRYPT), 0);
        EXPECT_EQ(toHex(buffer), toHex(cipher));

        // Enciphering moves the chain on to the last ciphertext block. Without a fresh start from
        // the IV, the first deciphered block would come out wrong.
        ASSERT_EQ(des3InitKey(&info, key1.data(), key2.data(), iv.data()), 0);
        buffer = cipher;
        EXPECT_EQ(des3CBC(&info, buffer.data(), length, DES_DECRYPT), 0);
        EXPECT_EQ(toHex(buffer), toHex(plain));
    }
}

// Each count covers both sections of its file, since readRsp returns them in one list.
INSTANTIATE_TEST_SUITE_P(
    Nist, TripleDesCbc,
    testing::Values(VectorFile{"TCBCvarkey.rsp", 112}, VectorFile{"TCBCvartext.rsp", 128},
                    VectorFile{"TCBCpermop.rsp", 64}, VectorFile{"TCBCsubtab.rsp", 38},
                    VectorFile{"TCBCinvperm.rsp", 128}, VectorFile{"TCBCMMT2.rsp", 20},
                    VectorFile{"cavs18/TCBCMMT2.rsp", 10}),
    fileLabel);

}  // namespace
