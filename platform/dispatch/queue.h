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

  // What finishQueues() does with a queue.
  enum class AtExit {
    Finish,  // its blocks run to their end and its worker is joined
    Leave,   // left running: its blocks wait on something outside the program
             // (a mail program the person may keep open) and touch nothing
             // but the main queue
  };

  // A new serial queue with its own worker thread.
  static std::shared_ptr<Queue> create(std::string label, AtExit atExit = AtExit::Finish);

  // Blocks posted before destruction still run; the destructor waits for
  // them (when the last owner lets go inside one of the queue's own blocks,
  // the worker finishes on its own instead; after finishQueues() there is
  // nothing left to wait for).
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Posts `block` and returns at once. Safe from any thread. Once the
  // program ends its queues (finishQueues()), a block that would not run is
  // dropped, with a log line: false then, and the block is destroyed on the
  // calling thread before the call returns.
  bool async(Block block);

  // Runs `block` on the queue and waits for it. Called from the queue itself
  // (or for the main queue, from the main thread), waiting could never end:
  // the block then runs at once on the calling thread, and a line is logged.
  // A block the ending program drops is not waited for.
  void sync(const Block& block);

  const std::string& label() const;
  // True while the calling thread is running one of this queue's blocks.
  bool isCurrent() const;
  bool isMain() const;
  // True once the queue takes no more work from outside it: finishQueues()
  // has begun, or the queue is being destroyed.
  bool isClosing() const;

  // Construction goes through create(); the key keeps it there.
  struct State;
  class Key {
    Key() = default;
    friend class Queue;
    friend const std::shared_ptr<Queue>& mainQueue();
  };
  Queue(Key, std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;  // holds the worker thread (none for the main queue)
};

// The main queue, drained on the main thread by the main loop.
const std::shared_ptr<Queue>& mainQueue();

// A shared background queue of default priority, for work that must not hold
// up the main thread (photo scaling at import). It is serial: one block at a
// time.
const std::shared_ptr<Queue>& globalQueue();

// Ends the program's background work before main returns, so that nothing
// runs while its statics are destroyed. From the call on, the queues take no
// block posted from outside them (from the main thread, a timer, a device's
// thread): such a block is dropped. What is queued runs to its end, together
// with what it hands on to other queues (a render's photo on its way to the
// album), while the calling thread serves the main queue (a block may wait
// for one of its own there). Then every worker ends and is joined, those of
// queues made later included; queues made with AtExit::Leave are left. Main
// thread only; later calls do nothing.
void finishQueues();

}  // namespace dispatch
