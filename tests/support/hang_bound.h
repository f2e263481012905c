#pragma once
// For tests of the program's end, run in a process of their own: ends that
// process with a status of its own when the scope is not left within the
// patience given, so a hang fails the test instead of holding up the suite.
// It only bounds a hang: the test waits for events, never for this.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

class HangBound {
 public:
  HangBound(double patienceSeconds, int status)
      : thread_([this, patienceSeconds, status] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::duration<double>(patienceSeconds), [this] { return left_; })) {
            std::_Exit(status);
          }
        }) {}
  ~HangBound() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HangBound(const HangBound&) = delete;
  HangBound& operator=(const HangBound&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool left_ = false;
  std::thread thread_;
};

}  // namespace testsupport
