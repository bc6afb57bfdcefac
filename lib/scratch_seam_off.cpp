// The allocation seam of the shipped library: no allocation fails on purpose.
#include "scratch.hpp"

namespace drelo {

bool allocationAllowed() noexcept { return true; }

}  // namespace drelo
