// The fingerprint is the first 8 digits of the SHA-256 of the whole file
// (the values below are the ones sha256sum prints for the sample keys).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "key_files.hpp"
#include "key_record.hpp"

namespace {

TEST(Fingerprint, SampleKeysAndAShortText) {
    using drelo::test::makeKeyRecord;
    EXPECT_EQ(drelokey::fingerprint(makeKeyRecord(drelo::test::sampleKeyAbc())), "292b3a26");
    EXPECT_EQ(drelokey::fingerprint(makeKeyRecord(drelo::test::sampleKeyXyz())), "b23b5163");
    const std::string abc = "abc";
    EXPECT_EQ(drelokey::fingerprint(
                  std::span(reinterpret_cast<const unsigned char *>(abc.data()), abc.size())),
              "ba7816bf");
}

}  // namespace
