/*
 * Drives the geometry tools from a test and reads back what they draw. A press or slide changes an
 * open panel, confirm writes its setting to the slot and lets the queued work finish, and
 * targetPixels with paintedBox then tells where the photo lies in the preview. Time passes only
 * when a test advances the base fixture's clock, so after a press without waiting the animation
 * has yet to run. A filter from slotFilter has to be put into the edits before a tool is opened,
 * or the tool will not start from it.
 */
#pragma once
// What the rotate, straighten and perspective suites share: the tools' fixture
// (presses, slides, confirm, screenshots against goldens), slot filters
// made by class, and read-backs of a preview's render target.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "filters/geometry/geometry_filters.h"
#include "filters/register_filters.h"
#include "panels/geometry/register_geometry_panels.h"
#include "panels/geometry/rotate2_panel.h"
#include "panels/geometry/straight_panel.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "shell/panel_gadget.h"
#include "tests/panels/geometry/geometry_tool_test.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace geometrytest {

inline constexpr double kPi = std::numbers::pi;

// Composed turns in float leave small remainders where the identity has 0 or 1, so each element
// may be off by 1e-5. The first one further off is named in the failure.
inline ::testing::AssertionResult nearIdentity(const PXMatrix4& m) {
  PXMatrix4 id;
  matrixIdentity(id.data());
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(m[i] - id[i]) > 1e-5) return ::testing::AssertionFailure() << "element " << i << " is " << m[i];
  }
  return ::testing::AssertionSuccess();
}

// Bytes of a render target, first row first.
inline std::vector<uint8_t> targetPixels(PXRenderTarget& target) {
  // Four bytes per pixel; the sides are widened to size_t before they are multiplied.
  std::vector<uint8_t> bytes(size_t(target.size().width) * size_t(target.size().height) * 4);
  EXPECT_TRUE(target.fillPixelDataToBuffer(bytes.data()));
  return bytes;
}

// The box of pixels that are neither the view's grey nor that grey darkened
// outside a grid.
inline gfx::Rect paintedBox(const std::vector<uint8_t>& bytes, int w, int h) {
  // The box starts inside out, so the first painted pixel sets all four edges. x1 still at -1 at
  // the end means nothing was painted, and the result is an empty rectangle.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
      // The differences of the three channels are summed: 53, 52, 50 is off by 4 and counts as
      // grey, 60, 51, 51 is off by 9 and counts as painted.
      const bool grey = std::abs(p[0] - 51) + std::abs(p[1] - 51) + std::abs(p[2] - 51) <= 6;
      const bool darkened = std::abs(p[0] - 25) + std::abs(p[1] - 25) + std::abs(p[2] - 25) <= 6;
      if (!grey && !darkened) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  // Both edges are inclusive, hence the + 1: columns 225 to 524 are 300 wide.
  return x1 < 0 ? gfx::Rect{} : gfx::makeRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// A type of -1 leaves the perspective type unset, since 0 is itself a valid type.
inline std::shared_ptr<PXFilter> slotFilter(const char* className,
                                            std::initializer_list<std::pair<const char*, float>> floats,
                                            int type = -1) {
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  for (const auto& [name, value] : floats) filter->parameterValueContainer()->setFloatValue_forParameter(value, name);
  if (type >= 0) filter->parameterValueContainer()->setIntValue_forParameter(type, "perspectiveCorrectionType");
  return filter;
}

class TurnToolsTest : public geometrytest::GeometryToolTest {
 protected:
  // Pass false for wait to look at a running animation; otherwise half a second goes by, longer
  // than a turn or flip takes.
  void press(PXRotate2PanelViewController& panel, const char* item, bool wait = true) {
    auto button = findItem(*panel.view(), item);
    ASSERT_NE(button, nullptr) << item;
    touchMiddleOf(*button);
    if (wait) advanceTo(now() + 0.5);
  }
  void confirm(PXPanelViewController& panel) {
    ASSERT_TRUE(panel.confirmAction());
    settle();
    advanceTo(now() + 0.5);
  }
  void slide(PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
  void expectGolden(ui::HeadlessHost& host, const std::string& name) {
    const auto shot = host.screenshot();
    ASSERT_NE(shot, nullptr);
    // Halving each side leaves a quarter of the pixels to compare.
    const auto half = gfx::scaleImage(*shot, shot->pixelWidth() / 2, shot->pixelHeight() / 2, 1);
    const fnd::Data pixels = half->copyPixels(gfx::PixelLayout::RGBX);
    PXImageWrapper image;
    image.copyPixelData_width_height(pixels.data(), half->pixelWidth(), half->pixelHeight());
    EXPECT_TRUE(testsupport::matchesGolden(image, name, 3)) << name;
  }
};

}  // namespace geometrytest
