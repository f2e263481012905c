/*
 * Checks that a MotionManager takes samples from the current backend at its interval and hands
 * them to the chosen queue until it is stopped, restarted or destroyed. A virtual clock stands in
 * for real time, so advanceBy() decides which timers fire and no test waits. The backend is a
 * process-wide setting: the fixture installs a scripted one and clears it again. The simulated
 * device is shared as well, so the tests that turn it set it back to 0.
 */
#include "platform/motion/motion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/motion/scripted.h"
#include "platform/motion/simulated.h"

namespace motion_test {

using motion::Acceleration;
using motion::AccelerometerData;
using motion::MotionManager;
using motion::ScriptedBackend;

// A fresh virtual clock, an empty main queue and the scripted backend.
class MotionTest : public ::testing::Test {
 protected:
  MotionTest() {
    // Work left on the main queue by an earlier test runs out here, before this test's backend is
    // in place.
    dispatch::runPending();
    motion::setBackend(backend_);
  }
  ~MotionTest() override {
    // The backend goes first, then the remaining work runs while the virtual clock still exists,
    // as members are destroyed after this body.
    motion::setBackend(nullptr);
    dispatch::runPending();
  }
  void advanceBy(double seconds) { clock_->advance(seconds); }

  // The first member, so it is in force before the backend is made and outlasts it.
  dispatch::ScopedVirtualClock clock_;
  std::shared_ptr<ScriptedBackend> backend_ = std::make_shared<ScriptedBackend>();
};

TEST_F(MotionTest, SamplesArriveEveryIntervalOnTheClockInOrderUntilStopped) {
  backend_->push({-1, 0, 0});
  backend_->push({0.5, 0.5, 0});
  MotionManager manager;
  EXPECT_TRUE(manager.isAccelerometerAvailable());
  manager.setAccelerometerUpdateInterval(0.1);
  std::vector<AccelerometerData> got;
  int offMain = 0;
  manager.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData& data) {
    got.push_back(data);
    offMain += !dispatch::isMainThread();
  });
  EXPECT_TRUE(manager.isAccelerometerActive());
  advanceBy(0.099);
  EXPECT_TRUE(got.empty()) << "the first sample comes one interval after the start";
  // The advance passes the ticks at 0.1, 0.2, 0.3 and 0.4. Two samples were scripted, so the other
  // two repeat the last.
  advanceBy(0.301);  // t = 0.4
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(got[0].acceleration, (Acceleration{-1, 0, 0}));
  EXPECT_EQ(got[1].acceleration, (Acceleration{0.5, 0.5, 0}));
  // Used up: the device is held still at the last sample.
  EXPECT_EQ(got[2].acceleration, (Acceleration{0.5, 0.5, 0}));
  EXPECT_EQ(got[3].acceleration, (Acceleration{0.5, 0.5, 0}));
  // The clock went from 0.099 to 0.4 in one call, yet each sample carries the time of its own
  // tick.
  EXPECT_DOUBLE_EQ(got[0].timestamp, 0.1);
  EXPECT_DOUBLE_EQ(got[3].timestamp, 0.4);

  manager.stopAccelerometerUpdates();
  EXPECT_FALSE(manager.isAccelerometerActive());
  advanceBy(1.0);
  EXPECT_EQ(got.size(), 4u);
  // The backend's count shows that it was not asked again either, so the sampling itself has ended
  // and not just the delivery.
  EXPECT_EQ(backend_->deliveredCount(), 4u);
}

TEST_F(MotionTest, ARestartReplacesTheHandlerAndTheIntervalTakesEffectThen) {
  MotionManager manager;
  EXPECT_DOUBLE_EQ(manager.accelerometerUpdateInterval(), MotionManager::kDefaultUpdateInterval);
  // A request below the limit is raised to the shortest interval rather than refused.
  manager.setAccelerometerUpdateInterval(0.001);  // faster than any sensor here
  EXPECT_DOUBLE_EQ(manager.accelerometerUpdateInterval(), MotionManager::kShortestUpdateInterval);
  manager.setAccelerometerUpdateInterval(0.5);
  int first = 0, second = 0;
  manager.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData&) { ++first; });
  advanceBy(1.0);
  // Starting while active replaces the handler. The first gets the ticks at 0.5 and 1.0, the
  // second those at 1.5 and 2.0; were both running, first would reach 4.
  manager.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData&) { ++second; });
  advanceBy(1.0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
}

TEST_F(MotionTest, ADeliveryRunsOnTheGivenQueue) {
  auto queue = dispatch::Queue::create("motion test");
  MotionManager manager;
  manager.setAccelerometerUpdateInterval(0.1);
  // Atomic because the handler runs on the queue while the test reads the counts from its own
  // thread.
  std::atomic<int> onQueue{0}, total{0};
  manager.startAccelerometerUpdates(queue, [&](const AccelerometerData&) {
    onQueue += queue->isCurrent();
    ++total;
  });
  advanceBy(0.3);
  // An empty block run with sync waits behind the deliveries already queued, so the counts below
  // are final.
  queue->sync([] {});
  EXPECT_EQ(total, 3);
  EXPECT_EQ(onQueue, 3);
}

TEST_F(MotionTest, NothingArrivesWithoutASensorAQueueOrAHandler) {
  backend_->setAvailable(false);
  MotionManager none;
  EXPECT_FALSE(none.isAccelerometerAvailable());
  int calls = 0;
  none.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData&) { ++calls; });
  EXPECT_FALSE(none.isAccelerometerActive());

  backend_->setAvailable(true);
  MotionManager manager;
  // Captured from here on, so the count covers just the two refused starts: one without a queue,
  // one without a handler.
  fnd::LogCapture log;
  manager.startAccelerometerUpdates(nullptr, [&](const AccelerometerData&) { ++calls; });
  manager.startAccelerometerUpdates(dispatch::mainQueue(), nullptr);
  EXPECT_EQ(log.countContaining("need a queue and a handler"), 2u);
  EXPECT_FALSE(manager.isAccelerometerActive());
  advanceBy(1.0);
  EXPECT_EQ(calls, 0);
}

TEST_F(MotionTest, AManagerLetGoStopsItsUpdates) {
  int calls = 0;
  {
    MotionManager manager;
    manager.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData&) { ++calls; });
    // Whether a sample falls within this time does not matter; the count is noted afterwards and
    // must then stand still.
    advanceBy(0.05);
  }
  const int before = calls;
  advanceBy(1.0);
  EXPECT_EQ(calls, before);
}

// Skipping unchanged samples, on the simulated device (which tells of its
// turns): one sample an interval after the start, then one at the
// interval's next tick after a turn (two turns within it make one sample,
// of the last), none while it is still, so no timer stays armed. A backend
// that cannot tell still gives every sample.
TEST_F(MotionTest, SkippingUnchangedSamplesLeavesAStillDeviceUnsampled) {
  MotionManager scripted;
  scripted.setAccelerometerUpdateInterval(0.1);
  scripted.setSkipsUnchangedSamples(true);
  int every = 0;
  scripted.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData&) { ++every; });
  advanceBy(0.5);
  // The ticks from 0.1 to 0.5 give five samples although the scripted backend holds still
  // throughout.
  EXPECT_EQ(every, 5);
  scripted.stopAccelerometerUpdates();

  // Clearing the backend brings back the default, the simulated device.
  motion::setBackend(nullptr);
  const auto device = motion::SimulatedDevice::shared();
  device->setQuarterTurns(0);
  MotionManager manager;
  manager.setAccelerometerUpdateInterval(0.1);
  manager.setSkipsUnchangedSamples(true);
  std::vector<AccelerometerData> got;
  manager.startAccelerometerUpdates(dispatch::mainQueue(), [&](const AccelerometerData& data) { got.push_back(data); });
  // Started at t = 0.5, the manager samples once at 0.6 and then rests, since the device does not
  // move.
  advanceBy(1.0);  // t = 1.5
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].timestamp, 0.6, 1e-9);
  EXPECT_EQ(got[0].acceleration, (Acceleration{0, -1, 0}));
  EXPECT_EQ(clock_->armedTimerCount(), 0u) << "a still device is sampled";
  // Resting is not stopping: no timer is armed, yet the manager still counts as active and a turn
  // wakes it.
  EXPECT_TRUE(manager.isAccelerometerActive());

  // The turns come at t = 1.55. The ticks keep to the original grid, so the sample is due at 1.6
  // and not one interval after the turn, at 1.65.
  advanceBy(0.05);
  device->turn(1);
  device->turn(1);
  advanceBy(1.0);  // t = 2.55
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[1].timestamp, 1.6, 1e-9) << "at the interval's next tick";
  EXPECT_EQ(got[1].acceleration, (Acceleration{0, 1, 0}));
  EXPECT_EQ(clock_->armedTimerCount(), 0u);

  manager.stopAccelerometerUpdates();
  // After the stop a turn must neither give a sample nor arm a timer.
  device->turn(1);
  advanceBy(1.0);
  EXPECT_EQ(got.size(), 2u) << "a turn after the stop was sampled";
  EXPECT_EQ(clock_->armedTimerCount(), 0u);
  EXPECT_FALSE(manager.isAccelerometerActive());
  device->setQuarterTurns(0);
}

TEST(SimulatedDevice, IsTheDefaultAndTurnsByQuarters) {
  motion::setBackend(nullptr);
  auto device = motion::SimulatedDevice::shared();
  EXPECT_EQ(motion::backend(), device);
  const struct {
    int turns;
    Acceleration gravity;
  } cases[] = {{0, {0, -1, 0}}, {1, {1, 0, 0}}, {-1, {-1, 0, 0}}, {2, {0, 1, 0}}, {3, {-1, 0, 0}}, {5, {1, 0, 0}},
               {-4, {0, -1, 0}}};
  // Each case starts from 0 and wraps by four: 5 turns equal 1, -1 equals 3, and -4 is upright
  // again. Reading a sample must give the same vector as gravity().
  for (const auto& c : cases) {
    device->setQuarterTurns(0);
    device->turn(c.turns);
    EXPECT_EQ(device->gravity(), c.gravity) << c.turns;
    EXPECT_EQ(device->nextAcceleration(0), c.gravity) << c.turns;
  }
  device->setQuarterTurns(0);
  device->turn(1);
  device->turn(1);
  // Single turns add up; the second does not start again from upright.
  EXPECT_EQ(device->quarterTurns(), 2);
  device->setQuarterTurns(0);
  MotionManager manager;
  EXPECT_TRUE(manager.isAccelerometerAvailable());
}

}  // namespace
