/*
 * Checks the curve model from its control points through the one-channel maps to the interleaved
 * colour map, along with the rules for its point lists. The map tests set points on a channel and
 * compare the bytes read back. The list tests compare pointers, because the model hands out shared
 * list objects and it matters when an object is replaced and when it is refilled. Each test builds
 * its own model, so the tests do not depend on their order.
 */
#include "engine/curve_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

namespace curve_model_test {

using Map = std::array<uint8_t, PXCurveChannelMapSize>;

// The sizes are asserted first because the loop indexes got by want's length. The tolerance of
// 5e-5 is half a unit in the fourth decimal, the precision in which the expected points are
// written.
void expectPointsNear(const PXCurvePoints& got, const PXCurvePoints& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 5e-5) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 5e-5) << "point " << i;
  }
}

// A fresh model for each call, so the map depends on the given points alone. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
Map channelMap(const PXCurvePoints& points) {
  PXCurveModel model;
  model.setInteractablePoints_ofCurveChannel(points, PXCurveChannelAll);
  Map map{};
  EXPECT_TRUE(model.getCurveChannel_colorMap(PXCurveChannelAll, map.data()));
  return map;
}

TEST(CurveModel, ControlPointsOfPinnedChannels) {
  PXCurvePoints out;
  // One segment is four points: start, two handles, end. Each handle lies 0.5 from its end along
  // the straight line, which is 0.5 / sqrt(2) = 0.3536 in x and in y, hence 254.6464 at the far
  // end.
  PXCurveModel::generateControlPoints_fromInteractablePoints(out, {{0, 0}, {255, 255}});
  expectPointsNear(out, {{0, 0}, {0.3536, 0.3536}, {254.6464, 254.6464}, {255, 255}});

  // Both inner points turn sharply, and a handle leaves the 0..255 square.
  const PXCurvePoints four = {{0, 0}, {100, 200}, {200, 0}, {255, 255}};
  // Three segments of four points make twelve, with each inner point listed twice, as the end of
  // one segment and the start of the next. The handles around an inner point mirror each other:
  // 71.2107 to either side of (100, 200), and 33.7243 across and 40.8039 up or down from (200, 0),
  // which puts one at y = -40.8039. The outermost handles again lie 0.5 from their ends.
  PXCurveModel::generateControlPoints_fromInteractablePoints(out, four);
  expectPointsNear(out, {{0, 0},
                         {0.2236, 0.4472},
                         {28.7893, 200},
                         {100, 200},
                         {100, 200},
                         {171.2107, 200},
                         {166.2757, -40.8039},
                         {200, 0},
                         {200, 0},
                         {233.7243, 40.8039},
                         {254.8946, 254.5112},
                         {255, 255}});

  // The output is cleared first, and too few points give no curve.
  PXCurveModel::generateControlPoints_fromInteractablePoints(out, {{10, 10}});
  // out still held the twelve points of the call before, so an empty list shows that it was
  // cleared.
  EXPECT_TRUE(out.empty());
}

TEST(CurveModel, IdentityMapsAndAFreshModelsColorMap) {
  // Opened before the model is made, so the log check at the end covers construction as well.
  fnd::LogCapture log;
  PXCurveModel model;
  std::array<uint8_t, PXCurveColorMapSize> colorMap{};
  model.getColorMap(colorMap.data());
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 4; ++c) ASSERT_EQ(colorMap[i * 4 + c], i) << "entry " << i << " channel " << c;
  }
  EXPECT_EQ(log.count(), 0u);
}

TEST(CurveModel, FadeCurveMap) {
  const Map map = channelMap({{0, 32}, {70, 70}, {255, 255}});
  // From (0, 32) to (70, 70) the curve climbs 38 levels over 70 entries, about 0.54 per entry, so
  // levels repeat: 32 fills entries 0 to 2, and 33 fills entries 3 and 4.
  const uint8_t start[] = {32, 32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};
  for (size_t i = 0; i < std::size(start); ++i) EXPECT_EQ(map[i], start[i]) << "entry " << i;
  EXPECT_EQ(map[70], 70);
  EXPECT_EQ(map[255], 255);
  // Between (70, 70) and the end it runs a few levels below the identity, never above.
  for (int i = 71; i < 255; ++i) {
    EXPECT_LE(map[i], i) << i;
    EXPECT_GE(map[i], i - 6) << i;
  }
}

TEST(CurveModel, ColorMapInterleavesRedGreenBlueThenMaster) {
  PXCurveModel model;
  // Every channel gets end values of its own, so two swapped channels would show up in the first
  // or the last entry.
  model.setInteractablePoints_ofCurveChannel({{0, 255}, {255, 0}}, PXCurveChannelRed);
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {255, 128}}, PXCurveChannelGreen);
  model.setInteractablePoints_ofCurveChannel({{0, 100}, {255, 90}}, PXCurveChannelBlue);
  model.setInteractablePoints_ofCurveChannel({{0, 20}, {255, 30}}, PXCurveChannelAll);
  std::array<uint8_t, PXCurveColorMapSize> colorMap{};
  model.getColorMap(colorMap.data());
  const std::array<uint8_t, 4> first = {255, 0, 100, 20};
  const std::array<uint8_t, 4> last = {0, 128, 90, 30};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(colorMap[c], first[c]) << "channel " << c;
    // Entry i starts at byte 4 * i, so the last one starts at 1020.
    EXPECT_EQ(colorMap[4 * 255 + c], last[c]) << "channel " << c;
  }
  // Entry 128 on the four straight lines: 255 - 128 = 127, 128 * 128 / 255 = 64.25, 100 - 10 * 128
  // / 255 = 94.98 and 20 + 10 * 128 / 255 = 25.02. One level of slack allows for sampling and
  // rounding.
  EXPECT_NEAR(colorMap[4 * 128], 127, 1);
  EXPECT_NEAR(colorMap[4 * 128 + 1], 64, 1);
  EXPECT_NEAR(colorMap[4 * 128 + 2], 95, 1);
  EXPECT_NEAR(colorMap[4 * 128 + 3], 25, 1);
}

// Samples are clamped before they are stored, and entries that no sample
// reaches hold the last level reached instead of whatever was in the buffer.
TEST(CurveModel, MapsStayInRangeAndHaveNoUnreachedEntries) {
  struct Case {
    const char* what;
    PXCurvePoints points;
  };
  // The last two rows break the rising order of x, so their curves stand still or run backwards
  // along x; they too must leave no entry unwritten.
  const Case cases[] = {
      {"a bump far above its neighbours", {{0, 0}, {128, 255}, {140, 0}, {255, 255}}},
      {"ends inside the square", {{60, 90}, {200, 180}}},
      {"equal x (stored data)", {{0, 0}, {100, 50}, {100, 200}, {255, 255}}},
      {"falling x (stored data)", {{0, 0}, {180, 40}, {90, 220}, {255, 255}}},
  };
  for (const Case& c : cases) {
    PXCurveModel model;
    model.setInteractablePoints_ofCurveChannel(c.points, PXCurveChannelBlue);
    // Two fills of the buffer: anything left from before would differ.
    Map zeros;
    zeros.fill(0);
    Map ones;
    ones.fill(0xff);
    ASSERT_TRUE(model.getCurveChannel_colorMap(PXCurveChannelBlue, zeros.data()));
    // The same model is asked twice, so the comparison also shows that reading a map does not
    // change the model.
    ASSERT_TRUE(model.getCurveChannel_colorMap(PXCurveChannelBlue, ones.data()));
    EXPECT_EQ(zeros, ones) << c.what;
  }

  // A curve whose ends lie inside the square is flat out to the edges.
  const Map inside = channelMap({{60, 90}, {200, 180}});
  for (int i = 0; i <= 60; ++i) EXPECT_EQ(inside[i], 90) << i;
  // These two are compared with each other and not with 180: the level reached near x = 200 is
  // carried on to entry 254, and only entry 255 is required to be the end point's own 180.
  EXPECT_EQ(inside[199], inside[254]);
  EXPECT_EQ(inside[255], 180);
}

TEST(CurveModel, SetInteractablePointsCopiesTheCallersList) {
  PXCurveModel model;
  // Holding this pointer keeps the first list object alive after the model has replaced it; it is
  // altered further down.
  const PXCurvePointList before = model.getInteractablePointsOfCurveChannel(PXCurveChannelAll);
  PXCurvePoints mine = {{0, 10}, {128, 200}, {255, 240}};
  model.setInteractablePoints_ofCurveChannel(mine, PXCurveChannelAll);
  // Changed after the call: a model that had kept a reference would now show (128, 0) and a fourth
  // point.
  mine[1] = {128, 0};
  mine.push_back({300, 0});

  const PXCurvePointList stored = model.getInteractablePointsOfCurveChannel(PXCurveChannelAll);
  EXPECT_EQ(*stored, (PXCurvePoints{{0, 10}, {128, 200}, {255, 240}}));
  // The channel has a new list object, and the current list follows it.
  EXPECT_NE(stored, before);
  EXPECT_EQ(model.currentInteractablePoints(), stored);
  // The old object is no longer the model's: changing it changes nothing.
  before->assign({{0, 255}, {255, 0}});
  Map map{};
  model.getCurveChannel_colorMap(PXCurveChannelAll, map.data());
  // 10 is the first y of the stored list; a model still using the old object would give 255.
  EXPECT_EQ(map[0], 10);

  // Setting a channel that is not current leaves the current list alone.
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {255, 100}}, PXCurveChannelGreen);
  EXPECT_EQ(model.currentInteractablePoints(), stored);
}

TEST(CurveModel, ResetRefillsTheSameListObjects) {
  PXCurveModel model;
  model.setInteractablePoints_ofCurveChannel({{0, 50}, {100, 10}, {255, 200}}, PXCurveChannelRed);
  model.setCurrentCurveChannel(PXCurveChannelRed);
  std::array<PXCurvePointList, 4> held;
  // Taken after the red list was set, because setting points replaces a channel's list object,
  // while reset must keep it.
  for (int c = 0; c < 4; ++c) held[c] = model.getInteractablePointsOfCurveChannel(c);
  // Writes through the shared pointer straight into the model's blue list; reset has to undo this
  // change too.
  held[PXCurveChannelBlue]->push_back({255, 0});

  model.reset();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(model.getInteractablePointsOfCurveChannel(c), held[c]) << "channel " << c;
    EXPECT_EQ(*held[c], (PXCurvePoints{{0, 0}, {255, 255}})) << "channel " << c;
  }
  // Reset restores the points but not the choice of channel, which stays red.
  EXPECT_EQ(model.currentCurveChannel(), PXCurveChannelRed);
  EXPECT_EQ(model.currentInteractablePoints(), held[PXCurveChannelRed]);
}

TEST(CurveModel, ChannelsOutsideZeroToThreeAreRefused) {
  PXCurveModel model;
  model.setCurrentCurveChannel(PXCurveChannelGreen);
  fnd::LogCapture log;
  for (const PXCurveChannel bad : {-1, 4, 1000}) {
    Map map;
    // Filled beforehand, so that the check of entry 100 shows that a refused call leaves the
    // buffer alone.
    map.fill(7);
    EXPECT_FALSE(model.getCurveChannel_colorMap(bad, map.data())) << bad;
    EXPECT_EQ(map[100], 7) << bad;
    EXPECT_EQ(model.getInteractablePointsOfCurveChannel(bad), nullptr) << bad;
    model.setInteractablePoints_ofCurveChannel({{0, 0}, {255, 0}}, bad);
    model.setCurrentCurveChannel(bad);
  }
  // Four refused calls for each of three channels, one log line per call: 4 * 3 = 12.
  EXPECT_EQ(log.countContaining("refused channel"), 12u);
  EXPECT_EQ(model.currentCurveChannel(), PXCurveChannelGreen);
  EXPECT_EQ(model.currentInteractablePoints(), model.getInteractablePointsOfCurveChannel(PXCurveChannelGreen));
}

TEST(CurveModel, ModelChangesTellTheSubclass) {
  struct Counting : PXCurveModel {
    int changes = 0;
    void curveModelDidChange() override { ++changes; }
  } model;
  model.setCurrentCurveChannel(PXCurveChannelBlue);
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {255, 0}}, PXCurveChannelRed);
  model.reset();
  model.setCurrentCurveChannel(9);
  // One each for choosing blue, setting the points of red (not the current channel) and reset. The
  // refused channel 9 reports nothing.
  EXPECT_EQ(model.changes, 3);
}

TEST(CurveModel, CurveDataStartsWithoutNameAndWithFourEmptyLists) {
  PXCurveData data;
  EXPECT_FALSE(data.name.has_value());
  for (const auto& list : data.curves) {
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
  }
  // The lists must be separate objects, or points added to one curve would appear in another.
  EXPECT_NE(data.curves[0], data.curves[1]);
}

// The fade filter builds its model on the render queue while the panel's
// lives on the main thread: separate instances share nothing.
TEST(CurveModel, InstancesOnTwoThreadsAgree) {
  std::array<uint8_t, PXCurveColorMapSize> a{};
  std::array<uint8_t, PXCurveColorMapSize> b{};
  const auto work = [](std::array<uint8_t, PXCurveColorMapSize>& out) {
    for (int round = 0; round < 20; ++round) {
      PXCurveModel model;
      model.setInteractablePoints_ofCurveChannel({{0, 32}, {70, 70}, {255, 255}}, PXCurveChannelAll);
      model.getColorMap(out.data());
    }
  };
  // std::thread copies its arguments, so the array has to go through std::ref for the lambda to
  // fill b itself.
  std::thread other(work, std::ref(b));
  work(a);
  // b may be read only after the other thread has ended.
  other.join();
  EXPECT_EQ(a, b);
}

}  // namespace
