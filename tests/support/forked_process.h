#pragma once
// A second process, forked when this is made, that does its work only when
// told to: it starts from what the test's process holds at the fork (as a
// second window starts from the settings it read when it opened) and acts
// later, between the test's own steps. Fork only where no other thread runs.

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace testsupport {

class ForkedProcess {
 public:
  explicit ForkedProcess(const std::function<void()>& work) {
    int go[2];
    if (::pipe(go) != 0) {
      ADD_FAILURE() << "no pipe for the second process";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go[1]);
      char c = 0;
      const bool told = ::read(go[0], &c, 1) == 1;
      // The test's failures before the fork are not the work's.
      const size_t before = partsOfThisTest();
      if (told) work();
      ::_exit(told && !failedSince(before) ? 0 : 1);
    }
    ::close(go[0]);
    if (pid_ < 0) {
      ::close(go[1]);
      ADD_FAILURE() << "the second process could not be forked";
      return;
    }
    go_ = go[1];
  }
  // A process not told to work ends without working.
  ~ForkedProcess() { end(false); }
  ForkedProcess(const ForkedProcess&) = delete;
  ForkedProcess& operator=(const ForkedProcess&) = delete;

  // Lets it do its work and waits until it ends: true when it ended with
  // status 0 (its expectations held).
  bool work() { return end(true); }

 private:
  static const ::testing::TestResult& result() {
    return *::testing::UnitTest::GetInstance()->current_test_info()->result();
  }
  static size_t partsOfThisTest() { return static_cast<size_t>(result().total_part_count()); }
  static bool failedSince(size_t first) {
    for (size_t i = first; i < partsOfThisTest(); ++i) {
      if (result().GetTestPartResult(static_cast<int>(i)).failed()) return true;
    }
    return false;
  }

  bool end(bool work) {
    if (pid_ <= 0) return false;
    if (work) (void)!::write(go_, "w", 1);
    ::close(go_);
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t pid_ = -1;
  int go_ = -1;
};

}  // namespace testsupport
