#include "platform/foundation/huge_pages.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kOtherTunable = "glibc.malloc.perturb=0";

TEST(HugePages, TheTunableIsFoundAmongOthers) {
  EXPECT_FALSE(fnd::tunablesAskForHugePages(nullptr));
  EXPECT_FALSE(fnd::tunablesAskForHugePages(""));
  EXPECT_FALSE(fnd::tunablesAskForHugePages(kOtherTunable));
  EXPECT_TRUE(fnd::tunablesAskForHugePages("glibc.malloc.hugetlb=1"));
  EXPECT_TRUE(fnd::tunablesAskForHugePages("glibc.malloc.perturb=0:glibc.malloc.hugetlb=1"));
}

// A child process asks for the restart: the program (this test binary, with
// its arguments) starts again with the tunable added to the ones it had,
// and in the restarted copy (the branch below) asking again returns.
TEST(HugePages, TheProgramStartsAgainOnceKeepingTheOtherTunables) {
  if (std::getenv("FOTAVIA_HUGE_PAGES_TRIED") != nullptr) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    ASSERT_NE(tunables, nullptr);
    EXPECT_TRUE(fnd::tunablesAskForHugePages(tunables));
    EXPECT_NE(std::strstr(tunables, kOtherTunable), nullptr) << tunables;
    fnd::restartWithHugePageAllocations();
    SUCCEED() << "a second restart is not tried";
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("GLIBC_TUNABLES", kOtherTunable, 1);
    fnd::restartWithHugePageAllocations();
    _exit(99);  // not restarted
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "99: not restarted; 1: a check in the restarted copy failed";
}

}  // namespace
