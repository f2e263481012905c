// The channel mixer panel, driven as a user does on the launched editor.

#include "tests/panels/colour_panel_test_util.h"

namespace channel_mixer_panel_test {

using namespace colourtest;

// Drives the channel mixer from its three output items through their slider popups to the rendered
// filter, the reset and the confirmed history step. Each output is a row of four values, and the
// identity has a 1 where output and input match and 0 elsewhere. The first test covers limits, the
// hold at the default and a reset with a popup open; the second confirms one dragged value and
// finds it again in a re-edit. Popups open and renders finish with a delay, so the tests advance
// the clock or wait before they read results.
class ChannelMixerTest : public AdjustPanelTest {};

TEST_F(ChannelMixerTest, IdentityFirstAndTheGreenPopupHoldsItsDefault) {
  openPhoto();
  auto panel = openTool<PXChannelMixerPanelViewController>("channelMixer");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  // Exact float comparison is fine here, because 0 and 1 are represented exactly.
  const auto identity = [](const PXFilterParameterValueContainer& c) {
    return floatsOf(c, "redParameters") == std::vector<float>{1, 0, 0, 0} &&
           floatsOf(c, "greenParameters") == std::vector<float>{0, 1, 0, 0} &&
           floatsOf(c, "blueParameters") == std::vector<float>{0, 0, 1, 0};
  };
  EXPECT_TRUE(identity(*panel->filter()->parameterValueContainer()));
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->frame().width(), 125);

  tapItem(*items[1]);
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 4u);
  std::vector<std::string> labels;
  for (const auto& s : sliders) labels.push_back(labelOf(*s));
  // The labels show the value times 100, so the green row 0, 1, 0, 0 reads as 0, 100, 0, 0.
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "100", "0", "0"}));
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("channel_mixer_green_popup"));

  // Dragged to just short of two thirds, the second slider holds at 1.
  auto& green = *sliders[1];
  EXPECT_EQ(green.defaultValue(), 1);
  // Starting below the default makes the drag cross it, which is the case where the thumb holds.
  green.setValue(0.8);
  drag(thumbOf(green), 30, 0, 6);  // past the default by less than 15 points
  settle();
  EXPECT_EQ(green.value(), 1);
  EXPECT_EQ(labelOf(green), "100");

  // The ends: 200 for the inputs, 100 for the fourth value.
  dragSlider(*sliders[0], 400);
  dragSlider(*sliders[3], 400);
  settle();
  EXPECT_EQ(sliders[0]->value(), 2);
  EXPECT_EQ(labelOf(*sliders[0]), "200");
  EXPECT_EQ(sliders[3]->value(), 1);
  EXPECT_EQ(labelOf(*sliders[3]), "100");

  // The blue output's first slider at 0.5.
  tapItem(*items[2]);
  // The green popup is still open, so the blue one replaces it only after 100 ms; 0.11 seconds is
  // just past that.
  advanceBy(0.11);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto& blueFromRed = *popupSliders(*popup)[0];
  // Tag 20 confirms that this is the blue popup and not the green one still closing: output row 2,
  // first slider.
  ASSERT_EQ(blueFromRed.tag(), 20);
  blueFromRed.setValue(0.5);
  // Sends the change and the release together, standing in for a finished drag that lands on
  // exactly 0.5.
  blueFromRed.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  settle();
  finishRenders();
  EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), "blueParameters"),
            (std::vector<float>{0.5f, 0, 1, 0}));

  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  // The reset restores the panel's own rows, and the screen goes back to the unedited preview,
  // while the slider still shows 0.5.
  EXPECT_EQ(panel->parameters()[2], (PXColourRowsPanelViewController::Row{0, 0, 1, 0}));
  EXPECT_EQ(onScreen(), PXCoreDataManager::sharedSingleton().previewResultImage());
  EXPECT_EQ(blueFromRed.value(), 0.5) << "the open popup keeps its sliders";
  // Confirmed now, the step is the identity and the photo stays as it was;
  // its history row shows that photo.
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_TRUE(identity(*step->parameterValueContainer()));
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), before);
  ASSERT_NE(step->historyPreviewImage(), nullptr);
  // Compared by pixels, since the history row holds its own thumbnail and not the preview image
  // itself.
  EXPECT_EQ(step->historyPreviewImage()->copyPixels(gfx::PixelLayout::RGBX),
            before->generateSquareThumbnailImage(PXHistoryThumbnailDimension)->copyPixels(gfx::PixelLayout::RGBX));
}

TEST_F(ChannelMixerTest, HeadlessWalkConfirmsAndReEditsTheStep) {
  openPhoto();
  auto panel = openTool<PXChannelMixerPanelViewController>("channelMixer");
  ASSERT_NE(panel, nullptr);
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  tapItem(*items[0]);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  auto& redFromGreen = *popupSliders(*panel->popups()->currentPopupPanel())[1];
  dragSlider(redFromGreen, 50);
  settle();
  finishRenders();
  // Read from the slider instead of being worked out from the 50 points, so the test doesn't
  // depend on the track's length. The cast matches the float kept in the container, which makes
  // the exact comparisons below valid.
  const float value = static_cast<float>(redFromGreen.value());
  EXPECT_GT(value, 0);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(floatsOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "redParameters"),
            (std::vector<float>{1, value, 0, 0}));

  auto again = reEditLastStep<PXChannelMixerPanelViewController>();
  ASSERT_NE(again, nullptr);
  tapItem(*all<PXActionBarChooseListItem>(*again->view())[0]);
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  EXPECT_EQ(static_cast<float>(popupSliders(*again->popups()->currentPopupPanel())[1]->value()), value);
}

}  // namespace
