// The two-mode panels (shadows/highlights and sharpen) and the auto adjust
// panel, driven as a user does on the launched editor.

#include <memory>
#include <string>
#include <vector>

#include "filters/adjust/shadows_highlights.h"
#include "panels/adjust/auto_adjust_panel.h"
#include "panels/adjust/shadows_highlights_panel.h"
#include "panels/adjust/unsharp_mask_panel.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace {

using adjusttest::AdjustPanelTest;
using adjusttest::all;
using adjusttest::findItem;

// Returns the shared preview's own wrapper, so comparing it with a panel's image tests for the
// same object and not just for equal pixels.
std::shared_ptr<PXImageWrapper> onScreen() {
  return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
}

std::vector<std::shared_ptr<PXSlider>> slidersIn(const ui::View& view) {
  auto sliders = all<PXSlider>(view);
  // The tests pick sliders by index, and the tag order makes that stable: in the highlights
  // callout, 0 is the amount and 2 the radius.
  std::sort(sliders.begin(), sliders.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
  return sliders;
}

void move(PXSlider& slider, double value) {
  // The value alone is not enough: the lift is sent with the change, so the panel sees a finished
  // move and not one that is still going on.
  slider.setValue(value);
  slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
}

// ---------------------------------------------------------------- shadows/highlights

class ShadowsHighlightsTest : public AdjustPanelTest {
 protected:
  std::shared_ptr<PXShadowsHighlightsPanelViewController> open() {
    openPhoto();
    return openTool<PXShadowsHighlightsPanelViewController>("shadowsHighlights");
  }
  // The reference points into the container of the filter the panel has now. Fetch it again after
  // a change or a mode switch instead of keeping it.
  static const PXFilterParameterValueContainer& rendered(const PXPanelViewController& panel) {
    return *panel.filter()->parameterValueContainer();
  }
  // Every setting of the container but the named ones is at its default.
  static void expectDefaultsBut(const PXFilterParameterValueContainer& c, std::vector<std::string_view> except) {
    using SH = PXShadowsHighlightsFilter;
    // The quotients are worked out in float, as the checks below are exact: 85.0 / 255 in double
    // would differ from the stored value. Radii are stored as a share of a width of 640, so 5
    // becomes 5 / 640. The flag for the simple mode is not in the table and is checked by the
    // tests themselves.
    const std::pair<std::string_view, float> defaults[] = {
        {SH::kShadowsUpperBoundary, 85.0f / 255},     {SH::kHighlightsLowerBoundary, 170.0f / 255},
        {SH::kShadowsAmount, 0.5f},                   {SH::kShadowsTonalWidth, 0.5f},
        {SH::kShadowsRadiusToWidth, 5.0f / 640},      {SH::kMidtonesContrast, 0},
        {SH::kHighlightsAmount, 0},                   {SH::kHighlightsTonalWidth, 0.5f},
        {SH::kHighlightsRadiusToWidth, 5.0f / 640},
    };
    for (const auto& [name, value] : defaults) {
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      EXPECT_EQ(c.getFloatValueForParameter(name), value) << name;
    }
  }
  // The tests read the alpha of both mode views right after this, so the change gets 0.3 seconds
  // to play out. Settling before and after the renders lets the tap take effect first and the new
  // image arrive last.
  void tapMode(PXTwoModePanelViewController& panel) {
    tap(*panel.uiModeButton());
    settle();
    advanceBy(0.3);
    finishRenders();
    settle();
  }
};

TEST_F(ShadowsHighlightsTest, OpensSimpleWithOneRenderOfTheDefaults) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  // The preview shows the panel's own image object, not a copy of it.
  EXPECT_EQ(onScreen(), panel->image());
  expectDefaultsBut(rendered(*panel), {});
  EXPECT_EQ(rendered(*panel).getIntValueForParameter("isSimpleUIMode"), 1);
  EXPECT_TRUE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  EXPECT_EQ(panel->view()->frame().height(), 255);
  // The simple controls take the lowest 100 points: 155 + 100 = 255, the full height of the panel.
  EXPECT_EQ(panel->simpleModeView()->frame(), gfx::makeRect(0, 155, 375, 100));
  EXPECT_EQ(panel->simpleModeShadowsSlider()->frame(), gfx::makeRect(65, 0, 300, 40));
  EXPECT_EQ(panel->simpleModeShadowsSlider()->value(), 0.5);
  EXPECT_EQ(panel->simpleModeHighlightsSlider()->value(), 0);
  // The thumb at 0 covers nothing of "Highlights": each name is whole and
  // ends before its slider.
  for (const auto& view : panel->simpleModeView()->subviews()) {
    const auto label = std::dynamic_pointer_cast<ui::Label>(view);
    // The sliders are among the subviews too and are passed over.
    if (!label) continue;
    // A name that was wrapped would give two lines, and one cut short would differ from the text,
    // so this one comparison rules out both.
    EXPECT_EQ(label->shownLines(), std::vector<std::string>{label->text()});
    EXPECT_LE(label->frame().maxX(), panel->simpleModeHighlightsSlider()->frame().minX()) << label->text();
  }
  EXPECT_EQ(panel->advanceModeView(), nullptr) << "made on first need";
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("shadows_highlights_simple"));
}

TEST_F(ShadowsHighlightsTest, SimpleModeMovesOnlyTheAmountsAndEverySwitchResets) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  dragSlider(*panel->simpleModeShadowsSlider(), 60);
  dragSlider(*panel->simpleModeHighlightsSlider(), 90);
  settle();
  finishRenders();
  const auto& c = rendered(*panel);
  EXPECT_GT(c.getFloatValueForParameter("shadowsAmount"), 0.5f);
  EXPECT_GT(c.getFloatValueForParameter("highlightsAmount"), 0);
  // Only the two amounts may differ, so a simple slider that also moved a width or a radius would
  // be caught here.
  expectDefaultsBut(c, {"shadowsAmount", "highlightsAmount"});

  // To advanced: every setting and both simple sliders back, and a render.
  const auto before = panel->image();
  tapMode(*panel);
  EXPECT_FALSE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(panel->advanceModeBar(), nullptr);
  // The bar ends at the bottom of the panel as the simple controls did: 195 + 60 = 255.
  EXPECT_EQ(panel->advanceModeBar()->frame(), gfx::makeRect(0, 195, 375, 60));
  EXPECT_EQ(panel->advanceModeView()->alpha(), 1);
  EXPECT_EQ(panel->simpleModeView()->alpha(), 0);
  // The simple sliders are hidden by now but must be back at their defaults, or they would show
  // stale amounts on the way back.
  EXPECT_EQ(panel->simpleModeShadowsSlider()->value(), 0.5);
  EXPECT_EQ(panel->simpleModeHighlightsSlider()->value(), 0);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(panel->image(), before) << "rendered again";
  expectDefaultsBut(rendered(*panel), {});
  EXPECT_EQ(rendered(*panel).getIntValueForParameter("isSimpleUIMode"), 0);

  // And back.
  tapItem(*findItem(*panel->advanceModeBar(), "midtones"));
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  // Midtones has a single slider, so index 0 is the contrast. It is moved off its default of 0 so
  // that the switch back has something to reset.
  move(*slidersIn(*panel->popups()->currentPopupPanel())[0], 0.4);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("midtonesContrast"), 0.4f);
  tapMode(*panel);
  EXPECT_TRUE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr) << "the callout leaves with its mode";
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  // The contrast of 0.4 set in advanced mode must be gone, since simple mode has no control that
  // could show or undo it.
  expectDefaultsBut(rendered(*panel), {});
}

TEST_F(ShadowsHighlightsTest, CalloutsHaveTheirHeightsAndAdvancedStepsReEditInAdvancedMode) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  tapMode(*panel);
  auto bar = panel->advanceModeBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(findItem(*bar, "shadows")->frame().width(), 93);
  struct Callout {
    const char* item;
    double height;
    size_t sliders;
    int firstTag;
  };
  // Each tone has three tags to itself: shadows start at 0, midtones at 3 though they use one,
  // highlights at 6. The range callout lists no sliders because it holds a two-thumb slider, a
  // type of its own, so its first tag is not looked at.
  for (const Callout& c : {Callout{"shadows", 190, 3, 0}, Callout{"midtones", 90, 1, 3},
                           Callout{"highlights", 190, 3, 6}, Callout{"shadowshighlightsrange", 100, 0, 0}}) {
    // Each item is tapped while the callout of the one before is still open, so this also covers
    // going straight from one callout to the next.
    tapItem(*findItem(*bar, c.item));
    advanceBy(0.11);
    auto popup = panel->popups()->currentPopupPanel();
    ASSERT_NE(popup, nullptr) << c.item;
    EXPECT_EQ(popup->frame().size, (gfx::Size{375, c.height})) << c.item;
    auto sliders = slidersIn(*popup);
    ASSERT_EQ(sliders.size(), c.sliders) << c.item;
    if (!sliders.empty()) EXPECT_EQ(sliders[0]->tag(), c.firstTag) << c.item;
  }
  // The range callout is open: its thumbs go in over 255.
  auto range = all<PXTwoThumbSlider>(*panel->popups()->currentPopupPanel());
  ASSERT_EQ(range.size(), 1u);
  EXPECT_EQ(range[0]->thumb1Value(), 85);
  EXPECT_EQ(range[0]->thumbMinimumInterval(), 60);
  // Calls the panel's handler directly with a value on the scale of 255: 204 / 255 = 0.8 is what
  // must be stored.
  panel->thumb2ValueChanged(204);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsLowerBoundary"), 0.8f);
  // The direct call did not come from the slider, so its thumb is moved by hand to agree with the
  // setting before the picture is taken.
  range[0]->setThumb2Value(204);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("shadows_highlights_advanced_range"));

  // Radius 5 is stored over 640; a radius of 20 goes through confirm and
  // comes back on re-edit.
  tapItem(*findItem(*bar, "highlights"));
  advanceBy(0.11);
  auto sliders = slidersIn(*panel->popups()->currentPopupPanel());
  ASSERT_EQ(sliders.size(), 3u);
  EXPECT_EQ(sliders[2]->value(), 5);
  // The slider shows the radius itself while the filter holds 5 / 640, so the two are checked
  // apart.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsRadiusToWidth"), 5.0f / 640);
  move(*sliders[2], 20);
  move(*sliders[0], 0.3);
  settle();
  finishRenders();
  confirm(*panel);
  EXPECT_EQ(window->floatView(), nullptr);
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 0);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsRadiusToWidth"), 20.0f / 640);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsAmount"), 0.3f);
  // Set in the range callout before the highlights one was opened, this shows that changing
  // callouts loses nothing.
  EXPECT_EQ(step.getFloatValueForParameter("highlightsLowerBoundary"), 0.8f);

  auto again = reEditLastStep<PXShadowsHighlightsPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(again->advanceModeBar(), nullptr);
  // Row 2 is highlights and column 2 the radius, as with the tags. The value went through a float
  // share of 640 and back, so it is compared with a tolerance.
  EXPECT_NEAR(again->tonesSlidersValue()[2][2], 20, 1e-4);
  // The same round trip for the boundary: 0.8 as a float times 255 is only nearly 204.
  EXPECT_NEAR(again->highlightsLowerBoundary(), 204, 1e-4);
  tapItem(*findItem(*again->advanceModeBar(), "highlights"));
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = slidersIn(*again->popups()->currentPopupPanel());
  EXPECT_NEAR(reEdited[2]->value(), 20, 1e-4);
  // Narrowed to float first, because 0.3 was stored as one and the slider's double would not equal
  // it otherwise.
  EXPECT_EQ(static_cast<float>(reEdited[0]->value()), 0.3f);
}

TEST_F(ShadowsHighlightsTest, HeadlessWalkInSimpleMode) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  dragSlider(*panel->simpleModeHighlightsSlider(), 70);
  settle();
  finishRenders();
  // Read before confirming, while the panel is open, and narrowed to float as the filter stores
  // it, so both later comparisons can be exact.
  const float amount = static_cast<float>(panel->simpleModeHighlightsSlider()->value());
  EXPECT_GT(amount, 0);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 1);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsAmount"), amount);

  auto again = reEditLastStep<PXShadowsHighlightsPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  EXPECT_EQ(static_cast<float>(again->simpleModeHighlightsSlider()->value()), amount);
  // The shadows slider was not touched, so the step must bring back its default and not 0.
  EXPECT_EQ(again->simpleModeShadowsSlider()->value(), 0.5);
}

// ---------------------------------------------------------------- sharpen

class SharpenTest : public ShadowsHighlightsTest {
 protected:
  std::shared_ptr<PXUnsharpMaskPanelViewController> openSharpen() {
    openPhoto();
    return openTool<PXUnsharpMaskPanelViewController>("unsharpMask");
  }
};

TEST_F(SharpenTest, FirstRenderRadiusToWholePixelsAndSwitchesResetBothModes) {
  auto panel = openSharpen();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 50);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 10.0f / 640);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("threshold"), 0);
  EXPECT_EQ(panel->view()->frame().height(), 150);
  EXPECT_EQ(panel->simpleAmountSlider()->frame(), gfx::makeRect(27, 0, 320, 40));

  tapMode(*panel);
  ASSERT_NE(panel->radiusSlider(), nullptr);
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  // 12.7 tells cutting off from rounding: the filter must get 12 / 640 and the label must read 12,
  // where rounding would give 13.
  move(*panel->radiusSlider(), 12.7);
  move(*panel->amountSlider(), 80);
  move(*panel->thresholdSlider(), 30);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 12.0f / 640);
  EXPECT_EQ(panel->radiusSlider()->label()->text(), "12");
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 80);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("threshold"), 30);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("unsharp_mask_advanced", 250));

  // Back to simple: all three settings at their defaults on both modes' sliders.
  tapMode(*panel);
  EXPECT_TRUE(panel->isSimpleUIMode());
  // Both modes have a slider for the amount. The 80 set in advanced mode must be gone from each,
  // or the next switch would show a number that was not rendered.
  EXPECT_EQ(panel->simpleAmountSlider()->value(), 50);
  EXPECT_EQ(panel->amountSlider()->value(), 50);
  EXPECT_EQ(panel->radiusSlider()->value(), 10);
  EXPECT_EQ(panel->thresholdSlider()->value(), 0);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 10.0f / 640);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 50);
}

TEST_F(SharpenTest, HeadlessWalkOfAnAdvancedStep) {
  auto panel = openSharpen();
  ASSERT_NE(panel, nullptr);
  tapMode(*panel);
  dragSlider(*panel->radiusSlider(), 40);
  settle();
  finishRenders();
  // The drag ends wherever the thumb lands, so the test reads the radius and asks only that it
  // grew from 10 and is a whole number.
  const double radius = panel->radiusValue();
  EXPECT_GT(radius, 10);
  EXPECT_EQ(radius, std::trunc(radius));
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 0);
  // Divided in double and narrowed once, which gives the stored float exactly when the radius is
  // whole.
  EXPECT_EQ(step.getFloatValueForParameter("radiusToWidth"), static_cast<float>(radius / 640));

  auto again = reEditLastStep<PXUnsharpMaskPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(again->radiusSlider(), nullptr);
  EXPECT_NEAR(again->radiusSlider()->value(), radius, 1e-4);
  EXPECT_EQ(again->amountSlider()->value(), 50);
  // The hidden simple slider is filled in too on re-edit, here with the untouched amount of 50.
  EXPECT_EQ(again->simpleAmountSlider()->value(), 50);
}

// ---------------------------------------------------------------- auto adjust

class AutoAdjustTest : public AdjustPanelTest {
 protected:
  std::shared_ptr<PXAutoAdjustPanelViewController> open() {
    openPhoto();
    // Made from its internal name, so this also tests that the name leads to a panel of this type.
    // A name that led elsewhere would give null from the cast.
    auto panel = std::dynamic_pointer_cast<PXAutoAdjustPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("autoAdjust"));
    EXPECT_NE(panel, nullptr) << "made by name";
    // ASSERT_NE cannot be used in a function that returns a value, so the helper records the
    // failure and returns null for the caller to assert on.
    if (!panel) return nullptr;
    root->pushPanel(panel);
    advanceBy(0.5);
    settle();
    return panel;
  }
  // The correction is waited for like a render, with a settle after it so that the panel has the
  // image before the test reads it.
  void tapAndWait(const PXActionBarItem& item) {
    tap(item);
    settle();
    finishRenders();
    settle();
  }
};

TEST_F(AutoAdjustTest, EachTapStartsFromThePreviewAndConfirmAddsNoStep) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->image(), nullptr) << "no render on opening";
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto contrast = findItem(*panel->view(), "autoContrast");
  auto level = findItem(*panel->view(), "autoLevel");
  ASSERT_NE(contrast, nullptr);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(contrast->displayName(), "Auto Contrast");

  tapAndWait(*contrast);
  ASSERT_NE(panel->image(), nullptr);
  // Compared by pixels, as a second tap may well make a new image with the same content.
  const auto once = testsupport::pixelsOf(*panel->image());
  EXPECT_NE(once, testsupport::pixelsOf(*original));
  // If the second tap worked on the panel's image instead of the preview, the contrast would be
  // corrected twice.
  tapAndWait(*contrast);
  EXPECT_EQ(testsupport::pixelsOf(*panel->image()), once) << "two taps give the image of one";
  EXPECT_EQ(onScreen(), panel->image());

  tapAndWait(*level);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("auto_adjust", 520));

  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  // The result is dropped and the preview shows the same object as before the first tap, so
  // nothing is rendered to get back.
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), original);

  tapAndWait(*level);
  const auto corrected = panel->image();
  ASSERT_NE(corrected, nullptr);
  confirm(*panel);
  // The corrected image itself becomes the preview. With no step recorded, the list of edits
  // cannot show that a correction was made.
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), corrected);
  EXPECT_EQ(edits().count(), 0u) << "no step";
  EXPECT_TRUE(panel->isClosed());
}

TEST_F(AutoAdjustTest, CancelRestoresThePreviewAndALateResultIsDropped) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  // Not followed by a wait, so the correction is still outstanding when the panel is cancelled.
  tap(*findItem(*panel->view(), "autoLevel"));
  // Cancelled before the correction lands (the busy indicator is gone as a
  // stand-in would leave it).
  panel->cancelAction();
  settle();
  // The correction is allowed to finish after the cancel, and the settle that follows gives its
  // result the chance to arrive. Without both, the checks would pass before the late result could
  // do any harm.
  finishRenders();
  settle();
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), original);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), original);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

}  // namespace
