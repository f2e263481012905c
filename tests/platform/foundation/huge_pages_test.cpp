#include "platform/foundation/huge_pages.h"

#include <gtest/gtest.h>

namespace huge_pages_test {

TEST(HugePages, TheTunableIsFoundAmongOthers) {
  EXPECT_FALSE(fnd::tunablesAskForHugePages(nullptr));
  EXPECT_FALSE(fnd::tunablesAskForHugePages(""));
  EXPECT_FALSE(fnd::tunablesAskForHugePages("glibc.malloc.perturb=0"));
  EXPECT_TRUE(fnd::tunablesAskForHugePages("glibc.malloc.hugetlb=1"));
  EXPECT_TRUE(fnd::tunablesAskForHugePages("glibc.malloc.perturb=0:glibc.malloc.hugetlb=1"));
}

// The suites run the way the program is launched: with the tunable set by
// their environment, not by a restart of their own.
TEST(HugePages, TheTestEnvironmentSetsTheTunable) { EXPECT_TRUE(fnd::startedWithHugePageAllocations()); }

}  // namespace
