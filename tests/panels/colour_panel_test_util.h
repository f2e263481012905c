#pragma once
// What the colour balance, selective colour and channel mixer suites and
// the item popups' tracks share: the preview on screen, the open popup's
// sliders, a slider's label text and one pixel of a picture.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "filters/adjust/channel_mixer.h"
#include "filters/adjust/color_balance.h"
#include "filters/adjust/selective_color.h"
#include "panels/adjust/channel_mixer_panel.h"
#include "panels/adjust/color_balance_panel.h"
#include "panels/shared/item_popups.h"
#include "panels/adjust/selective_color_panel.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace colourtest {

using adjusttest::AdjustPanelTest;
using adjusttest::all;
using adjusttest::findItem;
using adjusttest::floatsOf;

inline std::shared_ptr<PXImageWrapper> onScreen() {
  return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
}

// The sliders of the open popup, in tag order.
inline std::vector<std::shared_ptr<PXSlider>> popupSliders(const PXPopupPanel& popup) {
  auto sliders = all<PXSlider>(popup);
  std::sort(sliders.begin(), sliders.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
  return sliders;
}

inline std::string labelOf(const PXSlider& slider) { return slider.label() ? slider.label()->text() : "<none>"; }

// RGB of one pixel of an image.
inline std::array<int, 3> pixelAt(const gfx::Image& image, int x, int y) {
  const fnd::Data data = image.copyPixels(gfx::PixelLayout::RGBX);
  const uint8_t* p = data.data() + (static_cast<size_t>(y) * image.pixelWidth() + x) * 4;
  return {p[0], p[1], p[2]};
}

inline void expectNear(std::array<int, 3> got, std::array<int, 3> want, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 6) << what << " channel " << k;
}

}  // namespace colourtest
