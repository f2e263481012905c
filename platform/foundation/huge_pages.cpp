/*
 * Looks for the tunable's name as a substring of GLIBC_TUNABLES; an unset variable, a null
 * pointer, gives false.
 */
#include "platform/foundation/huge_pages.h"

#include <cstdlib>
#include <cstring>

namespace fnd {

bool tunablesAskForHugePages(const char* tunables) {
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr;
}

bool startedWithHugePageAllocations() { return tunablesAskForHugePages(std::getenv("GLIBC_TUNABLES")); }

}  // namespace fnd
