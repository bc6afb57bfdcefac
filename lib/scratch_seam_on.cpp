// The allocation seam of the library's test build: counts scratch
// allocations and fails the one a test asks for, so that every UER_NOMEM
// path can be reached.
#include <atomic>

#include "scratch.hpp"
#include "test_seams.hpp"

namespace drelo {
namespace {
std::atomic<long> g_failAt{0};
std::atomic<long> g_count{0};
}  // namespace

void failAllocation(long n) noexcept {
    g_count.store(0);
    g_failAt.store(n);
}

long allocationCount() noexcept { return g_count.load(); }

bool allocationAllowed() noexcept {
    const long n = g_count.fetch_add(1) + 1;
    const long at = g_failAt.load();
    return !(at > 0 && n == at);
}

}  // namespace drelo
