// The allocation seam of the shipped library: no allocation fails on purpose.
#include "scratch.hpp"

namespace drelo {

void failAllocation(long) noexcept {}
long allocationCount() noexcept { return 0; }
bool allocationAllowed() noexcept { return true; }

}  // namespace drelo
