#include "platform/dispatch/queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/once.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "tests/support/hang_bound.h"

namespace queue_test {

using dispatch::mainQueue;
using dispatch::Queue;

constexpr double kPatience = 30.0;  // seconds of wall time before a wait counts as hung

// Blocks left on the main queue by one test must not run in the next.
class MainQueueTest : public ::testing::Test {
 protected:
  MainQueueTest() { dispatch::runPending(); }
  ~MainQueueTest() override { dispatch::runPending(); }
};

TEST(Queue, RunsBlocksOneAtATimeInPostingOrder) {
  auto queue = Queue::create("com.fotavia.test.order");
  EXPECT_EQ(queue->label(), "com.fotavia.test.order");
  std::vector<int> order;  // touched only by the queue's blocks
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 500; ++i) {
    queue->async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  bool onQueue = false;
  size_t seen = 0;
  queue->sync([&] {
    onQueue = queue->isCurrent();
    seen = order.size();
  });
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_EQ(seen, 500u);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(Queue, SyncFromItsOwnBlockRunsInPlaceInsteadOfDeadlocking) {
  auto queue = Queue::create("com.fotavia.test.reentrant");
  fnd::LogCapture log;
  std::vector<int> order;
  queue->sync([&] {
    order.push_back(1);
    queue->sync([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(log.count(), 1u);
}

TEST(Queue, DestructionRunsEveryBlockAlreadyPosted) {
  auto queue = Queue::create("com.fotavia.test.drain");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  int ran = 0;
  queue->async([opened] { opened.wait(); });
  for (int i = 0; i < 100; ++i) queue->async([&ran] { ++ran; });

  std::promise<void> destroying;
  std::thread destroyer([&] {
    destroying.set_value();
    queue.reset();  // waits for the worker
  });
  destroying.get_future().wait();
  gate.set_value();
  destroyer.join();
  EXPECT_EQ(ran, 100);
}

// What the test below checks, as the process's exit status (0: all held).
int endTheQueues() {
  auto render = Queue::create("com.fotavia.test.render");
  auto album = Queue::create("com.fotavia.test.album");
  auto mail = Queue::create("com.fotavia.test.mail", Queue::AtExit::Leave);
  std::promise<void> neverOpened;
  mail->async([closed = neverOpened.get_future().share()] { closed.wait(); });
  std::atomic<int> rendered{0};
  std::atomic<int> written{0};
  std::atomic<int> answered{0};
  render->async([&] {
    while (!render->isClosing()) std::this_thread::yield();  // the end has begun
    mainQueue()->sync([&] { ++answered; });
    album->async([&] { ++written; });
    ++rendered;
  });
  render->async([&] { ++rendered; });
  // Runs while the end serves the main queue: too late to post.
  mainQueue()->async([&] { render->async([&] { rendered += 100; }); });
  dispatch::finishQueues();
  render->async([&] { rendered += 100; });
  album->sync([&] { written += 100; });
  dispatch::finishQueues();  // once only
  return (rendered != 2 ? 1 : 0) | (written != 1 ? 2 : 0) | (answered != 1 ? 4 : 0) | (album->isClosing() ? 0 : 8) |
         (mail->isClosing() ? 16 : 0);
}

// The program's end (in a process of its own: it ends every queue): what was
// queued runs, with what it hands on to another queue and a wait for the main
// queue; posts from outside the queues are dropped from then on, a sync among
// them too; a queue left to outlive main is not waited for.
TEST(Queue, TheProgramsEndFinishesQueuedWorkBeforeItReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit: the status alone tells what the queues did.
  EXPECT_EXIT(std::_Exit(endTheQueues()), ::testing::ExitedWithCode(0), "");
}

enum class First { Post, Close };

// A thread outside the queues (a webcam's stream, say) posts a block that
// waits on the main queue, as the program's end begins. Ordered by the
// seams, one way or the other; the status tells what became of it (0: the
// post came first, was taken and ran while the end served the main queue,
// or came second and was dropped, its block let go on the poster's thread).
int postRacingTheClose(First first) {
  auto stream = Queue::create("com.fotavia.test.stream");
  std::promise<void> judged, closing, closed;
  std::shared_future<void> closingBegun = closing.get_future().share();
  std::shared_future<void> closedDone = closed.get_future().share();
  dispatch::detail::EndingSeams seams;
  seams.taking = [&](const std::string& label) {
    if (label != stream->label()) return;
    judged.set_value();
    closingBegun.wait();  // the close tries to begin meanwhile
  };
  std::atomic<int> ran{0};
  std::atomic<int> taken{-1};
  auto letGo = std::make_shared<int>(0);
  std::weak_ptr<int> heldByBlock = letGo;
  std::atomic<bool> letGoOnPoster{false};
  const auto post = [&] {
    taken = stream->async([&ran, held = std::move(letGo)] { mainQueue()->sync([&ran] { ++ran; }); }) ? 1 : 0;
    letGoOnPoster = heldByBlock.expired();
  };
  std::thread poster;
  if (first == First::Post) {
    seams.closing = [&] { closing.set_value(); };
    dispatch::detail::setEndingSeams(seams);
    poster = std::thread(post);
    judged.get_future().wait();
  } else {
    // The queues are closed before the post looks at them.
    seams.closed = [&] { closed.set_value(); };
    dispatch::detail::setEndingSeams(seams);
    poster = std::thread([&] {
      closedDone.wait();
      post();
    });
  }
  {
    const testsupport::HangBound bound(kPatience, 3);
    dispatch::finishQueues();
    poster.join();
  }
  dispatch::detail::setEndingSeams({});
  if (first == First::Post) return taken == 1 && ran == 1 ? 0 : 1;
  return taken == 0 && ran == 0 && letGoOnPoster ? 0 : 2;
}

// A post racing the program's end from outside the queues is wholly before
// the close (taken, and the end serves the main queue while it runs) or
// wholly after (dropped), never taken once the end has stopped waiting: it
// would run with nothing serving the main queue, and the end would hang.
TEST(Queue, APostRacingTheProgramsEndIsTakenAndRunOrDropped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(postRacingTheClose(First::Post)), ::testing::ExitedWithCode(0), "") << "post, then close";
  EXPECT_EXIT(std::_Exit(postRacingTheClose(First::Close)), ::testing::ExitedWithCode(0), "") << "close, then post";
}

TEST_F(MainQueueTest, LastOwnerLettingGoInsideTheQueuesOwnBlockIsClean) {
  auto holder = Queue::create("com.fotavia.test.self");
  std::atomic<bool> finished{false};
  holder->async([&] {
    std::shared_ptr<Queue> last = std::move(holder);
    last.reset();  // the destructor runs on the queue's own worker
    finished = true;
  });
  EXPECT_TRUE(dispatch::runUntil([&] { return finished.load(); }, kPatience));
}

TEST_F(MainQueueTest, BlocksFromWorkerThreadsRunOnTheMainThreadInTheirOrder) {
  constexpr int kThreads = 4, kPerThread = 100;
  struct Run {
    int thread, index;
    bool onMain;
  };
  std::vector<Run> runs;  // main thread only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        mainQueue()->async([&, t, i] { runs.push_back({t, i, dispatch::isMainThread()}); });
      }
    });
  }
  EXPECT_TRUE(dispatch::runUntil([&] { return runs.size() == kThreads * kPerThread; }, kPatience));
  for (auto& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  for (const Run& run : runs) {
    EXPECT_TRUE(run.onMain);
    EXPECT_EQ(run.index, next[static_cast<size_t>(run.thread)]++);
  }
}

TEST_F(MainQueueTest, WorkerSyncOntoTheMainQueueCompletesWhileTheLoopRuns) {
  int value = 0;  // main thread only
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    mainQueue()->sync([&] {
      value = 42;
      ranOnMain = dispatch::isMainThread();
    });
    done = true;
  });
  EXPECT_TRUE(dispatch::runUntil([&] { return done.load(); }, kPatience));
  worker.join();
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(ranOnMain);
}

TEST_F(MainQueueTest, RunPendingRunsOnlyWhatWasWaiting) {
  std::vector<char> order;
  mainQueue()->async([&] {
    order.push_back('a');
    mainQueue()->async([&] { order.push_back('b'); });
  });
  EXPECT_EQ(dispatch::runPending(), 1u);
  EXPECT_EQ(order, std::vector<char>{'a'});
  EXPECT_EQ(dispatch::runPending(), 1u);
  EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
}

TEST_F(MainQueueTest, QuitFromAnotherThreadEndsRun) {
  int ran = 0;
  mainQueue()->async([&] { ++ran; });
  std::thread worker([] {
    mainQueue()->async([] {});
    dispatch::quit();
  });
  dispatch::run();
  worker.join();
  EXPECT_EQ(ran, 1);
}

// The deadline each sleep of the main loop was given (none: until woken).
class WaitRecord {
 public:
  WaitRecord() {
    dispatch::detail::setMainLoopWaitObserver([this](std::optional<std::chrono::steady_clock::time_point> wakeAt) {
      wakeAts.push_back(wakeAt);
      if (onWait) onWait();
    });
  }
  ~WaitRecord() { dispatch::detail::setMainLoopWaitObserver(nullptr); }
  std::vector<std::optional<std::chrono::steady_clock::time_point>> wakeAts;
  std::function<void()> onWait;
};

TEST_F(MainQueueTest, AnIdleLoopSleepsUntilWorkOrItsEndInsteadOfPolling) {
  {
    // The first sleep of run() posts the block that quits it.
    WaitRecord waits;
    waits.onWait = [] { mainQueue()->async([] { dispatch::quit(); }); };
    dispatch::run();
    ASSERT_EQ(waits.wakeAts.size(), 1u);
    EXPECT_FALSE(waits.wakeAts[0].has_value()) << "run() must sleep until woken, not for a few milliseconds";
  }
  {
    // A timer's block reaches the sleeping loop as a posted block.
    WaitRecord waits;
    dispatch::after(0.05, mainQueue(), [] { dispatch::quit(); });
    dispatch::run();
    ASSERT_FALSE(waits.wakeAts.empty());
    for (const auto& wakeAt : waits.wakeAts) EXPECT_FALSE(wakeAt.has_value());
  }
  {
    // runFor on the real clock sleeps to its end in one wait, unless woken.
    WaitRecord waits;
    const auto before = std::chrono::steady_clock::now();
    dispatch::runFor(0.05);
    ASSERT_FALSE(waits.wakeAts.empty());
    for (const auto& wakeAt : waits.wakeAts) {
      ASSERT_TRUE(wakeAt.has_value());
      EXPECT_GE(*wakeAt - before, std::chrono::milliseconds(50));
    }
  }
}

// A pipe as the loop's input source, and a thread that acts while the loop
// sleeps.
class InputSourceTest : public MainQueueTest {
 protected:
  InputSourceTest() { EXPECT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~InputSourceTest() override {
    dispatch::setInputSource({});
    if (helper_.joinable()) helper_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  void inThread(std::function<void()> act) {
    if (helper_.joinable()) helper_.join();
    helper_ = std::thread(std::move(act));
  }
  void send(char c) { EXPECT_EQ(::write(pipe_[1], &c, 1), 1); }
  // One byte from the pipe, or 0.
  char receive() {
    char c = 0;
    return ::read(pipe_[0], &c, 1) == 1 ? c : 0;
  }

  int pipe_[2] = {-1, -1};
  std::thread helper_;
};

// Each sleep of a loop with an input source ends for what another thread
// does meanwhile (input written, a block posted, a signal's flag raised and
// its wake), never on a deadline; input already read ahead is taken without
// sleeping.
TEST_F(InputSourceTest, TheSleepingLoopWakesForInputWorkAndASignalOnly) {
  std::atomic<bool> flag{true};  // read ahead before the loop starts
  WaitRecord waits;
  std::vector<std::string> got;  // what woke the loop, and after how many sleeps
  auto note = [&](const std::string& what) { got.push_back(what + "@" + std::to_string(waits.wakeAts.size())); };
  dispatch::setInputSource({pipe_[0], [&] { return flag.load(); }, [&] {
                              while (const char c = receive()) note(std::string(1, c));
                              if (flag.exchange(false)) note("flag");
                            }});
  waits.onWait = [&] {
    switch (waits.wakeAts.size()) {
      case 1: inThread([&] { send('a'); }); break;
      case 2: inThread([&] { mainQueue()->async([&] { note("block"); }); }); break;
      case 3:
        inThread([&] {
          flag = true;
          dispatch::wakeFromSignal();
        });
        break;
      default: dispatch::quit();
    }
  };
  dispatch::run();
  EXPECT_EQ(got, (std::vector<std::string>{"flag@0", "a@1", "block@2", "flag@3"}));
  EXPECT_EQ(waits.wakeAts.size(), 4u);
  for (const auto& wakeAt : waits.wakeAts) EXPECT_FALSE(wakeAt.has_value()) << "a sleep with a deadline: a poll";
}

// A loop nested inside the source's read (a block that waits for work) does
// not read again, even with input waiting: the outer loop reads it after.
TEST_F(InputSourceTest, ALoopNestedInTheReadLeavesTheInputAlone) {
  std::vector<char> got;
  int reading = 0;
  int nested = 0;
  dispatch::setInputSource({pipe_[0], nullptr, [&] {
                              nested += reading++ > 0 ? 1 : 0;
                              while (const char c = receive()) {
                                got.push_back(c);
                                if (c == 'a') {
                                  send('b');
                                  bool posted = false;
                                  inThread([&] { mainQueue()->async([&] { posted = true; }); });
                                  EXPECT_TRUE(dispatch::runUntil([&] { return posted; }, 10));
                                  EXPECT_TRUE(got == std::vector<char>{'a'}) << "the nested loop read";
                                  break;
                                }
                                if (c == 'b') dispatch::quit();
                              }
                              --reading;
                            }});
  send('a');
  dispatch::run();
  EXPECT_EQ(got, (std::vector<char>{'a', 'b'}));
  EXPECT_EQ(nested, 0);
}

TEST_F(MainQueueTest, LoopCallsOffTheMainThreadDoNothing) {
  mainQueue()->async([] {});
  fnd::LogCapture log;
  size_t ran = 99;
  std::thread worker([&] { ran = dispatch::runPending(); });
  worker.join();
  EXPECT_EQ(ran, 0u);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(dispatch::runPending(), 1u);
}

// Several threads at once post, wait for and delay work on shared queues;
// run under ThreadSanitizer, this is the check that the layer is race-free.
TEST_F(MainQueueTest, ManyThreadsPostSyncAndDelayAtOnce) {
  auto a = Queue::create("com.fotavia.test.hammer.a");
  auto b = Queue::create("com.fotavia.test.hammer.b");
  int countA = 0, countB = 0;  // each touched only on its own queue
  int mainCount = 0;           // main thread only
  std::atomic<int> delayedRan{0};
  std::atomic<int> onceRan{0};
  dispatch::OnceFlag onceFlag;
  constexpr int kThreads = 6, kRounds = 150;

  std::vector<std::thread> threads;
  std::atomic<int> finishedThreads{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto& queue = (i + t) % 2 ? a : b;
        int& count = (i + t) % 2 ? countA : countB;
        queue->async([&count] { ++count; });
        if (i % 10 == 0) queue->sync([&count] { ++count; });
        dispatch::after(0.0005 * (i % 4), queue, [&count, &delayedRan] {
          ++count;
          ++delayedRan;
        });
        if (i % 25 == 0) mainQueue()->async([&mainCount] { ++mainCount; });
        dispatch::once(onceFlag, [&] { ++onceRan; });
      }
      ++finishedThreads;
    });
  }
  const int delayedTotal = kThreads * kRounds;
  EXPECT_TRUE(dispatch::runUntil(
      [&] { return finishedThreads.load() == kThreads && delayedRan.load() == delayedTotal; },
      kPatience));
  for (auto& thread : threads) thread.join();
  dispatch::runPending();

  int total = 0;
  a->sync([&] { total += countA; });
  b->sync([&] { total += countB; });
  const int syncs = kThreads * ((kRounds + 9) / 10);
  EXPECT_EQ(total, kThreads * kRounds * 2 + syncs);
  EXPECT_EQ(mainCount, kThreads * ((kRounds + 24) / 25));
  EXPECT_EQ(onceRan.load(), 1);
}

}  // namespace
