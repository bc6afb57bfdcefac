// The key-information report as drelode -i and drelokey show print it: its
// lines and the creation time text.
#ifndef DRELO_COMMON_KEY_REPORT_HPP
#define DRELO_COMMON_KEY_REPORT_HPP

#include <cstddef>
#include <cstdio>

#include "dreloCrypt.h"

namespace drelo::key_report {

// Local calendar time of t in the 24-character layout of ctime
// ("Thu Jan  1 00:00:00 1970") followed by a line feed, written into buf.
// Day and month names are English whatever the locale.  A time the
// platform cannot convert gives "(unknown time)" and a line feed.
void formatCreationTime(long long t, char *buf, std::size_t size) noexcept;

// Writes to out the report's lines from the empty line before "Key ID" to
// the creation time and its line feed.  keyId and keyPath are shown as the
// user gave them; the record's texts are shown within their fields,
// terminated or not.
void writeKeyInfoLines(std::FILE *out, const char *keyId, const char *keyPath,
                       const zemKeyInfo &info) noexcept;

}  // namespace drelo::key_report

#endif
