/*
 * Drives an expandable group by taps and direct calls, and checks its frames, alphas and change
 * reports before, during and after the animation. The fixture supplies icons from a bundle of its
 * own and counts ValueChanged events. Animations run on the virtual clock, so a test must settle
 * before it relies on the expanded or collapsed state. The last test covers PXValueLayer, which
 * needs no window.
 */
#include "controls/expandable_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "tests/controls/controls_test_util.h"
#include "tests/platform/ui/ui_pixels.h"

namespace expandable_group_test {

using controlstest::solidImage;

class ExpandableGroupTest : public controlstest::ControlsTest {
 protected:
  ExpandableGroupTest() {
    // The icons must be in the bundle before a group adds its items; only t0 to t3 exist, so a
    // group here has at most four.
    for (const char* name : {"t0", "t1", "t2", "t3"}) bundle_.add(name, solidImage(30, 30));
  }
  std::shared_ptr<PXExpandableGroup> makeGroup(PXExpandDirection direction, int items) {
    auto group = PXExpandableGroup::initWithCollapseFrame_expandDirection(gfx::makeRect(20, 400, 40, 40), direction);
    for (int i = 0; i < items; ++i) group->addItem("t" + std::to_string(i));
    // With no items, "t0" matches nothing and the call has no effect.
    group->setCurrentItem("t0");
    group->addAction([this](ui::Control&) { ++changes_; }, ui::ControlEvent::ValueChanged);
    window_->addSubview(group);
    return group;
  }
  // Lets an expand or collapse animation finish.
  void settle() { advance(PXExpandableGroup::kAnimationDuration + 0.01); }
  static gfx::Point centreOf(const ui::View& view) {
    // A null target converts to window coordinates, which is what tap expects.
    return view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr);
  }

  controlstest::ScopedBundle bundle_;
  int changes_ = 0;
};

TEST_F(ExpandableGroupTest, ExpandsUpwardKeepingItsBottomEdge) {
  auto group = makeGroup(kPXExpandDirectionUp, 4);
  tap({40, 420});
  // Four items take 40 + 3 * 50 = 190 points. The bottom edge stays at 440, so the top moves to
  // 250, at once and not step by step. Item 0 stays at the bottom, at 190 - 40 = 150.
  EXPECT_EQ(group->frame(), gfx::makeRect(20, 250, 40, 190));
  EXPECT_TRUE(group->isCollapsed());  // until the animation ends
  settle();
  EXPECT_FALSE(group->isCollapsed());
  EXPECT_DOUBLE_EQ(group->itemButtons()[0]->frame().minY(), 150);
  EXPECT_DOUBLE_EQ(group->itemButtons()[3]->frame().minY(), 0);
  EXPECT_EQ(group->backgroundView()->frame(), gfx::makeRect(0, 0, 40, 190));
  EXPECT_EQ(group->currentItemBackView()->frame(), gfx::makeRect(0, 150, 40, 40));
  EXPECT_DOUBLE_EQ(group->currentItemBackView()->alpha(), 1);
  for (const auto& button : group->itemButtons()) EXPECT_DOUBLE_EQ(button->alpha(), 1);

  // Item 2 sits 50 points above item 1; choosing it reports and collapses.
  tap(centreOf(*group->itemButtons()[2]));
  EXPECT_EQ(group->currentItem(), "t2");
  EXPECT_EQ(changes_, 1);
  settle();
  EXPECT_TRUE(group->isCollapsed());
  EXPECT_EQ(group->frame(), gfx::makeRect(20, 400, 40, 40));
  EXPECT_DOUBLE_EQ(group->itemButtons()[2]->alpha(), 1);
  EXPECT_DOUBLE_EQ(group->itemButtons()[0]->alpha(), 0);
  // Collapsed, the subviews lie on top of each other, and alpha alone decides which item shows.
  for (const auto& view : group->subviews()) EXPECT_EQ(view->frame(), gfx::makeRect(0, 0, 40, 40));
}

TEST_F(ExpandableGroupTest, ExpandsToTheRight) {
  auto group = makeGroup(kPXExpandDirectionRight, 3);
  group->expand();
  // Three items take 40 + 2 * 50 = 140 points, and the left edge stays at 20.
  EXPECT_EQ(group->frame(), gfx::makeRect(20, 400, 140, 40));
  settle();
  EXPECT_DOUBLE_EQ(group->itemButtons()[2]->frame().minX(), 100);
  // Choosing the current item again still reports a change.
  tap(centreOf(*group->itemButtons()[0]));
  EXPECT_EQ(changes_, 1);
  settle();
  EXPECT_EQ(group->frame(), gfx::makeRect(20, 400, 40, 40));
}

TEST_F(ExpandableGroupTest, TapsAndCallsDuringAnAnimationAreIgnored) {
  auto group = makeGroup(kPXExpandDirectionUp, 4);
  group->expand();
  advance(0.1);
  EXPECT_TRUE(group->isAnimating());
  tap(centreOf(*group->itemButtons()[3]));
  group->collapse();
  EXPECT_EQ(changes_, 0);
  settle();
  // The collapse asked for in mid-animation is dropped, not queued: the group ends up expanded.
  EXPECT_FALSE(group->isCollapsed());
  EXPECT_EQ(group->currentItem(), "t0");
}

TEST_F(ExpandableGroupTest, SetCurrentItemShowsItWithoutReporting) {
  auto group = makeGroup(kPXExpandDirectionUp, 3);
  group->setCurrentItem("unknown");
  EXPECT_EQ(group->currentItem(), "t0");
  group->setCurrentItem("t1");
  EXPECT_EQ(group->currentItem(), "t1");
  EXPECT_EQ(group->currentItemIndex(), 1);
  EXPECT_DOUBLE_EQ(group->itemButtons()[1]->alpha(), 1);
  EXPECT_DOUBLE_EQ(group->itemButtons()[0]->alpha(), 0);
  EXPECT_EQ(changes_, 0);

  group->setEnabled(false);
  // Disabling reaches the item buttons, while the group goes on calling itself enabled.
  EXPECT_TRUE(group->isEnabled());
  EXPECT_FALSE(group->itemButtons()[1]->isEnabled());
}

TEST_F(ExpandableGroupTest, AGroupWithoutItemsDoesNotExpand) {
  auto group = makeGroup(kPXExpandDirectionUp, 0);
  group->expand();
  EXPECT_FALSE(group->isAnimating());
  // The length rule seen above, 40 + 50 * (n - 1), would give -10 for no items, so expanding must
  // stop before it touches the frame.
  EXPECT_EQ(group->frame(), gfx::makeRect(20, 400, 40, 40));
  settle();
  EXPECT_TRUE(group->isCollapsed());
}

TEST(ValueLayer, TickStandsAtTheValue) {
  dispatch::ScopedVirtualClock clock;
  PXValueLayer layer(gfx::makeRect(0, 0, 100, 9));
  layer.setMinValue(0);
  layer.setMaxValue(10);
  layer.setValue(5);
  // The tick runs from 1.5 to 97.5 on a width of 100: 1.5 + 0.5 * 96 = 49.5 for the middle value.
  EXPECT_DOUBLE_EQ(layer.tickX(), 49.5);
  layer.setValue(10);
  EXPECT_DOUBLE_EQ(layer.tickX(), 97.5);
  // Equal limits put the tick at the start instead of dividing by zero.
  layer.setMaxValue(0);
  EXPECT_DOUBLE_EQ(layer.tickX(), 1.5);
  layer.setContentScaleFactor(2);
  const uitest::Pixels pixels = uitest::drawn(layer);
  // The tick reaches above the line, at x 1.5 points (pixels 2..3).
  EXPECT_GT(pixels.alpha(3, 6), 0);
  // The same row at x 30 points is empty, so what was found above belongs to the tick and not to
  // the line.
  EXPECT_EQ(pixels.alpha(60, 6), 0);
}

}  // namespace
