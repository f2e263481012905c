// Takes two mutexes in one order, then in the other: the thread sanitizer's lock-order detector must call that a
// potential deadlock with the options and suppressions CI runs the suites under. Were the detector turned off, or
// a suppression wide enough to reach our own code, this program would exit quietly and its test would fail.

#include <mutex>
#include <thread>

int main() {
  std::mutex first;
  std::mutex second;
  std::thread([&] {
    std::lock_guard a(first);
    std::lock_guard b(second);
  }).join();
  std::thread([&] {
    std::lock_guard b(second);
    std::lock_guard a(first);
  }).join();
  return 0;
}
