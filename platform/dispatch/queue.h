#pragma once
// Serial queues: blocks run one at a time, in the order they were posted.
// Every queue but the main queue has a worker thread of its own; the main
// queue's blocks run on the main thread when the main loop runs
// (main_loop.h).

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace dispatch {

class Queue {
 public:
  using Block = std::function<void()>;

  // A new serial queue with its own worker thread.
  static std::shared_ptr<Queue> create(std::string label);

  // Blocks posted before destruction still run; the destructor waits for
  // them (when the last owner lets go inside one of the queue's own blocks,
  // the worker finishes on its own instead).
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Posts `block` and returns at once. Safe from any thread.
  void async(Block block);

  // Runs `block` on the queue and waits for it. Called from the queue itself
  // (or for the main queue, from the main thread), waiting could never end:
  // the block then runs at once on the calling thread, and a line is logged.
  void sync(const Block& block);

  const std::string& label() const;
  // True while the calling thread is running one of this queue's blocks.
  bool isCurrent() const;
  bool isMain() const;

  // Construction goes through create(); the key keeps it there.
  struct State;
  class Key {
    Key() = default;
    friend class Queue;
    friend const std::shared_ptr<Queue>& mainQueue();
  };
  Queue(Key, std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
  std::thread worker_;  // none for the main queue
};

// The main queue, drained on the main thread by the main loop.
const std::shared_ptr<Queue>& mainQueue();

// A shared background queue of default priority, for work that must not hold
// up the main thread (photo scaling at import). It is serial: one block at a
// time.
const std::shared_ptr<Queue>& globalQueue();

}  // namespace dispatch
