/*
 * Checks delayed blocks, timers and queues, mostly on a virtual clock that the tests step by hand,
 * so that due times can be compared exactly in nanoseconds. A test schedules blocks that record
 * dispatch::now(), steps the clock with advance() or runFor(), then compares what ran and when.
 * Many blocks capture the test's locals by reference, so that work has to be finished or
 * invalidated before the test returns. The RealClock tests run on wall time instead, so they
 * expect no exact times and wait through runUntil().
 */
#include "platform/dispatch/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"

namespace timer_test {

using dispatch::fromSeconds;
using dispatch::mainQueue;
using dispatch::Nanoseconds;
using dispatch::Queue;
using dispatch::Timer;

constexpr double kPatience = 30.0;  // seconds of wall time before a wait counts as hung

// Every test runs on a fresh virtual clock starting at 0, with an empty main queue.
class VirtualTimeTest : public ::testing::Test {
 protected:
  // The member clock_ is built before this body runs and destroyed after the destructor's body, so
  // both drains happen under the virtual clock, and blocks left by one test do not reach the next.
  VirtualTimeTest() { dispatch::runPending(); }
  ~VirtualTimeTest() override { dispatch::runPending(); }
  Nanoseconds now() const { return clock_->now(); }

  dispatch::ScopedVirtualClock clock_;
};

TEST_F(VirtualTimeTest, DelayedWorkRunsAtItsTimeAndNotBefore) {
  std::vector<Nanoseconds> ranAt;
  dispatch::after(0.25, mainQueue(), [&] { ranAt.push_back(dispatch::now()); });

  clock_->advance(0.2);
  // 0.2 + 0.0499999 leaves the clock 100 ns short of the due time; the step of 0.0000001 further
  // down closes exactly that gap.
  clock_->advance(0.0499999);
  dispatch::runPending();
  EXPECT_TRUE(ranAt.empty());
  EXPECT_EQ(now(), fromSeconds(0.2499999));

  clock_->advance(0.0000001);
  ASSERT_EQ(ranAt.size(), 1u);
  EXPECT_EQ(ranAt[0], fromSeconds(0.25));
  // A delayed block runs once, so ten more seconds must add no second entry.
  clock_->advance(10);
  EXPECT_EQ(ranAt.size(), 1u);
}

// A single advance(1.0) has to stop at each due time on the way: a1 and a2 share 0.1 and keep
// their posting order, and the block that a1 schedules at 0.1 + 0.05 = 0.15 still runs ahead of b
// at 0.2. Each block sees its own due time as now(), not the end of the step.
TEST_F(VirtualTimeTest, DueWorkRunsInDueOrderThenPostingOrderEachAtItsTime) {
  std::vector<std::pair<std::string, Nanoseconds>> runs;
  auto record = [&](std::string name) {
    return [&runs, name] { runs.emplace_back(name, dispatch::now()); };
  };
  dispatch::after(0.3, mainQueue(), record("c"));
  dispatch::after(0.1, mainQueue(), [&, record] {
    record("a1")();
    dispatch::after(0.05, mainQueue(), record("a1+0.05"));  // due inside the same step
  });
  dispatch::after(0.1, mainQueue(), record("a2"));
  dispatch::after(0.2, mainQueue(), record("b"));
  mainQueue()->async(record("posted"));  // already waiting: runs before time moves

  clock_->advance(1.0);
  const std::vector<std::pair<std::string, Nanoseconds>> expected = {
      {"posted", fromSeconds(0)},     {"a1", fromSeconds(0.1)}, {"a2", fromSeconds(0.1)},
      {"a1+0.05", fromSeconds(0.15)}, {"b", fromSeconds(0.2)},  {"c", fromSeconds(0.3)},
  };
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(now(), fromSeconds(1.0));
}

TEST_F(VirtualTimeTest, RepeatingTimerFiresOnEveryIntervalUntilInvalidated) {
  std::vector<Nanoseconds> fires;
  // Declared before it is assigned, because the block reaches the timer through this variable to
  // invalidate it from inside its own firing.
  std::shared_ptr<Timer> timer;
  timer = Timer::schedule(mainQueue(), 0.1, 0.1, [&] {
    fires.push_back(dispatch::now());
    if (fires.size() == 6) timer->invalidate();
  });
  ASSERT_TRUE(timer);
  // Steps of 0.1 add up exactly: no firing is lost to rounding.
  for (int i = 0; i < 3; ++i) clock_->advance(0.1);
  ASSERT_EQ(fires.size(), 3u);
  // Goes from 0.3 to 0.65 in one step, which covers the firings at 0.4, 0.5 and 0.6. The sixth one
  // invalidates the timer, so the 5 seconds that follow add nothing.
  clock_->advance(0.35);
  clock_->advance(5);
  const std::vector<Nanoseconds> expected = {fromSeconds(0.1), fromSeconds(0.2), fromSeconds(0.3),
                                             fromSeconds(0.4), fromSeconds(0.5), fromSeconds(0.6)};
  EXPECT_EQ(fires, expected);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(VirtualTimeTest, FirstFiringNowNeedsNoTimeToPass) {
  int fires = 0;
  auto timer = Timer::schedule(mainQueue(), 0, 1.0, [&] { ++fires; });
  dispatch::runPending();
  EXPECT_EQ(fires, 1);
  clock_->advance(3.0);
  // One firing at 0 without any step, then one each at 1, 2 and 3 seconds, the last exactly at the
  // end of the step.
  EXPECT_EQ(fires, 4);
  timer->invalidate();
}

TEST_F(VirtualTimeTest, InvalidatedTimerNeverRunsAndLetsGoOfItsBlock) {
  auto captured = std::make_shared<int>(0);
  // An interval of 0 makes a one-shot timer.
  auto timer = Timer::schedule(mainQueue(), 0.5, 0, [captured] { ++*captured; });
  EXPECT_TRUE(timer->isValid());
  // One reference is the local variable and the other belongs to the block held by the timer.
  // Invalidating must drop the block at once, even while the test still holds the timer itself.
  EXPECT_EQ(captured.use_count(), 2);
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(captured.use_count(), 1);
  clock_->advance(1.0);
  EXPECT_EQ(*captured, 0);

  // A one-shot timer is spent once it has run.
  auto once = Timer::schedule(mainQueue(), 0.5, 0, [captured] { ++*captured; });
  clock_->advance(0.5);
  EXPECT_EQ(*captured, 1);
  EXPECT_FALSE(once->isValid());
}

TEST_F(VirtualTimeTest, WorkerQueueWorkRunsAtItsTimeAndItsReplyLandsBeforeAdvanceReturns) {
  auto render = Queue::create("com.fotavia.test.render");
  Nanoseconds renderedAt{-1};  // written on the worker, read after advance()
  bool replied = false;
  Nanoseconds repliedAt{-1};
  dispatch::after(0.5, render, [&] {
    renderedAt = dispatch::now();
    // The reply is posted while the clock stands at 0.5. It must also run at 0.5, although the
    // step goes on to 1.0, so time may not move on until the worker and its reply are done.
    mainQueue()->async([&] {
      replied = true;
      repliedAt = dispatch::now();
    });
  });
  clock_->advance(0.4);
  EXPECT_FALSE(replied);
  clock_->advance(0.6);
  EXPECT_TRUE(replied);
  EXPECT_EQ(renderedAt, fromSeconds(0.5));
  EXPECT_EQ(repliedAt, fromSeconds(0.5));
}

TEST_F(VirtualTimeTest, RunForStepsTheVirtualClock) {
  bool ran = false;
  dispatch::after(2.0, mainQueue(), [&] { ran = true; });
  dispatch::runFor(1.999);
  EXPECT_FALSE(ran);
  dispatch::runFor(0.001);
  EXPECT_TRUE(ran);
  EXPECT_EQ(now(), fromSeconds(2.0));
}

TEST_F(VirtualTimeTest, SchedulingFromManyThreadsWhileTimeAdvances) {
  auto worker = Queue::create("com.fotavia.test.timers");
  constexpr int kThreads = 4, kPerThread = 100;
  std::atomic<int> ran{0}, early{0};
  std::atomic<int> scheduled{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Spreads the delays from 0.01 to 0.07 s, shifted by t so that the threads do not all ask
        // for the same ones.
        const double delay = 0.01 * (1 + (i + t) % 7);
        // Read before after() is called: if the clock moves in between, the true due time is only
        // later, so this stays a valid lower bound.
        const Nanoseconds earliest = dispatch::now() + fromSeconds(delay);
        // Copies earliest, a local of the loop body that is gone by the time the block runs; the
        // counters are shared by reference and therefore atomic.
        auto check = [&, earliest] {
          if (dispatch::now() < earliest) ++early;
          ++ran;
        };
        dispatch::after(delay, i % 2 ? mainQueue() : worker, check);
        ++scheduled;
      }
    });
  }
  while (scheduled.load() < kThreads * kPerThread) clock_->advance(0.005);
  for (auto& thread : threads) thread.join();
  // Longer than the longest delay of 0.07 s, so whatever was still waiting when the threads ended
  // comes due here.
  clock_->advance(1.0);
  EXPECT_EQ(ran.load(), kThreads * kPerThread);
  EXPECT_EQ(early.load(), 0);
}

TEST(RealClock, DelayedWorkWaitsForItsTime) {
  const Nanoseconds start = dispatch::now();
  Nanoseconds ranAt{0};
  bool ran = false;
  dispatch::after(0.02, mainQueue(), [&] {
    ranAt = dispatch::now();
    ran = true;
  });
  EXPECT_TRUE(dispatch::runUntil([&] { return ran; }, kPatience));
  // Only a lower bound: on a real clock the block may run late, but never early.
  EXPECT_GE(ranAt - start, fromSeconds(0.02));
}

TEST(RealClock, RepeatingTimerOnAWorkerStopsWhenInvalidated) {
  auto queue = Queue::create("com.fotavia.test.tick");
  std::atomic<int> ticks{0};
  auto timer = Timer::schedule(queue, 0.001, 0.001, [&] { ++ticks; });
  EXPECT_TRUE(dispatch::runUntil([&] { return ticks.load() >= 5; }, kPatience));
  timer->invalidate();
  queue->sync([] {});  // a tick posted before the invalidation has been dropped or has run
  // Taken after the sync, so it is the final count; ten more intervals of real time must not
  // change it.
  const int settled = ticks.load();
  dispatch::runFor(0.01);
  EXPECT_EQ(ticks.load(), settled);
}

TEST(Timer, RefusesAMissingQueueOrBlock) {
  fnd::LogCapture log;
  EXPECT_EQ(Timer::schedule(nullptr, 1, 0, [] {}), nullptr);
  EXPECT_EQ(Timer::schedule(mainQueue(), 1, 0, nullptr), nullptr);
  // One log line for each refused call.
  EXPECT_EQ(log.count(), 2u);
}

}  // namespace
