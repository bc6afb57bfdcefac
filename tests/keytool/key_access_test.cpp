// Who may read, change or swap a key file, as check judges it from the
// modes and owners of the file and its directory (the facts are made up
// here; cli_test.cpp runs check on real files with real owners).
#include <gtest/gtest.h>

#include <grp.h>

#include <string>

#include "key_access.hpp"

namespace {

using drelokey::AccessFacts;

// Judges made-up file facts and compares the exact verdict text, then checks how group names and
// numbers are resolved. In the access test a row gets its facts from facts(), sometimes with a
// field changed, and verdict() sends them through judgeAccess and summarise as one chain. The
// group test asks the machine's real group database instead, so it first has to find an unused id
// there. The two tests share no state.
constexpr long long kRunning = 1000;
constexpr long long kOther = 33;

// The defaults pass: the running user owns the file, and root owns its directory with mode 0755. A
// row that gives only a file mode thus shows what that mode alone leads to. The file's group stays
// unset, so 0640 is reported as readable by "its group".
AccessFacts facts(unsigned fileMode, long long fileOwner = kRunning, unsigned dirMode = 0755,
                  long long dirOwner = 0) {
    AccessFacts f;
    f.fileMode = fileMode;
    f.fileOwner.id = fileOwner;
    f.directory = "/etc/zem/keys";
    f.directoryKnown = true;
    f.directoryMode = dirMode;
    f.directoryOwner.id = dirOwner;
    f.runningUser = kRunning;
    return f;
}

// Findings are joined by "; " and OK comes first when none is an error, so one comparison covers
// severity, wording and order.
std::string verdict(const AccessFacts &f) {
    drelokey::Inspection inspection;
    inspection.findings = drelokey::judgeAccess(f);
    return drelokey::summarise(inspection);
}

TEST(Access, ModesAndOwnersOfTheFileAndItsDirectory) {
    struct Case {
        const char *what;
        AccessFacts facts;
        const char *expected;
    };
    AccessFacts named = facts(0600, kOther);
    named.fileOwner.name = "www-data";
    // Mode 0777 and owner 33 would each be an error, so the OK expected below can come only from
    // directoryKnown being false.
    AccessFacts unknownDirectory = facts(0600, kRunning, 0777, kOther);
    unknownDirectory.directoryKnown = false;
    AccessFacts namedGroup = facts(0640);
    namedGroup.fileGroup = {33, "www-data"};
    AccessFacts unnamedGroup = facts(0640);
    unnamedGroup.fileGroup = {4242, ""};
    // Directory findings come first, then who can write the file, who can read it and who owns it.
    // Reading by others hides the milder finding about the group: 0644 gives one error and no
    // warning. The sticky bit decides for an open directory: 0777 is an error, 01777 is OK.
    const Case cases[] = {
        {"owner alone", facts(0600), "OK"},
        {"read-only", facts(0400), "OK"},
        {"owned by root", facts(0600, 0), "OK"},
        {"a group reads it", namedGroup, "OK; warning: readable by group www-data (mode 0640)"},
        {"a group id without a group reads it", unnamedGroup,
         "error: readable by group id 4242, which names no group (mode 0640)"},
        {"its group, unknown", facts(0640), "OK; warning: readable by its group (mode 0640)"},
        {"others read it", facts(0604), "error: readable by others (mode 0604)"},
        {"others and group read it", facts(0644), "error: readable by others (mode 0644)"},
        {"a group writes it", facts(0620), "error: writable by group or others (mode 0620)"},
        {"others write it", facts(0602), "error: writable by group or others (mode 0602)"},
        {"everyone", facts(0666),
         "error: writable by group or others (mode 0666); error: readable by others (mode 0666)"},
        {"another owner", facts(0600, kOther),
         "error: owned by uid 33, neither root nor the running user"},
        {"another owner, named", named,
         "error: owned by www-data (uid 33), neither root nor the running user"},
        {"open directory", facts(0600, kRunning, 0777),
         "error: directory /etc/zem/keys writable by group or others without the sticky bit "
         "(mode 0777)"},
        {"group-writable directory", facts(0600, kRunning, 0775),
         "error: directory /etc/zem/keys writable by group or others without the sticky bit "
         "(mode 0775)"},
        {"sticky directory", facts(0600, kRunning, 01777), "OK"},
        {"directory of the running user", facts(0600, kRunning, 0700, kRunning), "OK"},
        {"directory of another user", facts(0600, kRunning, 0755, kOther),
         "error: directory /etc/zem/keys owned by uid 33, neither root nor the running user"},
        {"directory not examined", unknownDirectory, "OK"},
        {"all at once", facts(0646, kOther, 0757, kOther),
         "error: directory /etc/zem/keys writable by group or others without the sticky bit "
         "(mode 0757); error: directory /etc/zem/keys owned by uid 33, neither root nor the "
         "running user; error: writable by group or others (mode 0646); error: readable by "
         "others (mode 0646); error: owned by uid 33, neither root nor the running user"},
    };
    for (const Case &c : cases) EXPECT_EQ(verdict(c.facts), c.expected) << c.what;
}

// A number is a group id only when a group has it: a mistyped number
// would hand the key to whoever is given that id later.
TEST(Access, GroupsByNameOrByTheNumberOfAnExistingGroup) {
    // Counts up from 4242 to the first id without a group, so the refusal also holds on machines
    // where 4242 is taken.
    gid_t unused = 4242;
    while (getgrgid(unused) != nullptr) ++unused;
    struct Case {
        std::string name;
        long long id;       // -1: refused
        std::string error;  // when refused
    };
    // The last number does not fit a 32-bit gid_t. Cut to 32 bits it would become 3755744309, so
    // it must be refused and quoted as typed.
    const Case cases[] = {
        {"root", 0, ""},
        {"0", 0, ""},
        {std::to_string(unused), -1,
         "no group has the id " + std::to_string(unused) +
             " (a number is taken only for an existing group)"},
        {"no-such-group-here", -1, "no group 'no-such-group-here'"},
        {"12345678901", -1,
         "no group has the id 12345678901 (a number is taken only for an existing group)"},
    };
    for (const Case &c : cases) {
        long long id = -1;
        std::string error;
        EXPECT_EQ(drelokey::groupIdOf(c.name, id, error), c.id >= 0) << c.name;
        // The id is compared only after success and the error only after a refusal.
        if (c.id >= 0) {
            EXPECT_EQ(id, c.id) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
    EXPECT_EQ(drelokey::groupText(0), "root");
    EXPECT_EQ(drelokey::groupText(unused), std::to_string(unused));
}

}  // namespace
