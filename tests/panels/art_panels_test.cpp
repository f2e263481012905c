// The art panels on the launched editor: opened from the art menu (absurd
// from a history row), their first render, what each control writes, reset,
// re-edit, confirm and undo, their layout, and what they look like.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/art/halftone.h"
#include "filters/art/ink.h"
#include "filters/art/toon.h"
#include "filters/effect/misc_effects.h"
#include "panels/art/absurd_panel.h"
#include "panels/art/halftone_panel.h"
#include "panels/art/ink_panels.h"
#include "panels/art/toon_panels.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/label.h"
#include "shell/shell_controllers.h"
#include "tests/panels/panels_test_util.h"

namespace {

using panelstest::findItem;
using ArtPanelsTest = panelstest::PanelsTest;

// ---- The pattern, on the toon panel

TEST_F(ArtPanelsTest, ToonRendersOnce250msAfterAppearingThenOncePerCompletedDrag) {
  // The render count rises when a render starts, not when it ends, so the checks made straight
  // after a gesture count starts. settle() comes before any check on the finished picture or on
  // the parameters it was rendered with.
  openPhoto();
  auto panel = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(panel, nullptr);
  const std::vector<std::string> shownAtStart = {"75", "50", "50", "75", "50"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(shown(*panel->sliders()[i]), shownAtStart[i]) << i;
  EXPECT_EQ(panel->renderCount(), 0) << "nothing before the first render is due";
  EXPECT_FALSE(panel->panelGadget()->isConfirmActive());
  // 0.3 s is just past the 250 ms delay, so the render has started but its result is still
  // pending. That is why the indicator is checked before settle().
  advanceBy(0.3);
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing()) << "rendering under the busy indicator";
  settle();
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  EXPECT_TRUE(panel->panelGadget()->isConfirmActive());
  // Compares the image pointers: the screen must hold the panel's own image, not an equal copy.
  EXPECT_EQ(onScreen(), panel->image());
  const auto& first = rendered(*panel);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineWidth"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineBlackness"), 2.24f);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineDetail"), 3.24f);
  EXPECT_FLOAT_EQ(floatOf(first, "backgroundQuantization"), 8.0f);
  EXPECT_FLOAT_EQ(floatOf(first, "backgroundDetail"), 1.5f);

  // A tap on the track moves nothing and renders nothing.
  PXSlider& width = *panel->sliders()[0];
  // The tap lands 20 points in from the left end of the track, away from the thumb, whose reading
  // is 75. A slider that jumped to the touch would change its value and fail here.
  const gfx::Rect track = width.convertRectToView(width.bounds(), nullptr);
  tapAt({track.minX() + 20, track.midY()});
  settle();
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_DOUBLE_EQ(width.value(), 1.0);

  // A drag that moves renders once, at its end only.
  const gfx::Point from = thumbOf(width);
  touch(ui::TouchPhase::Began, from);
  for (int i = 1; i <= 6; ++i) {
    // Six moves of 8 points each take the thumb 48 points left. The release comes at the same
    // place as the last move, so the end of the touch adds no movement of its own.
    touch(ui::TouchPhase::Moved, {from.x - 8.0 * i, from.y});
    advanceBy(1.0 / 60);
  }
  EXPECT_EQ(panel->renderCount(), 1) << "no render while the thumb moves";
  touch(ui::TouchPhase::Ended, {from.x - 48, from.y});
  // Checked before settle(): the release itself starts the render, with no delay like the one
  // after opening.
  EXPECT_EQ(panel->renderCount(), 2);
  settle();
  EXPECT_LT(width.value(), 1.0);
  // The slider holds a double and the container a float, so the expected value is narrowed first.
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), static_cast<float>(width.value()));

  // Let go where it was: one more render with the same values.
  const double kept = width.value();
  const gfx::Point at = thumbOf(width);
  touch(ui::TouchPhase::Began, at);
  // With no move between touch down and touch up, the count still goes from 2 to 3. The release is
  // what renders, not a change of value.
  touch(ui::TouchPhase::Ended, at);
  settle();
  EXPECT_EQ(panel->renderCount(), 3);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), static_cast<float>(kept));

  // Reset: one render with the defaults, every thumb back.
  letGo(*panel->sliders()[3], 3.0);
  settle();
  EXPECT_EQ(panel->renderCount(), 4);
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  // The count goes from 4 to 5 although two sliders moved back, so setting the sliders must not
  // start a render for each.
  EXPECT_EQ(panel->renderCount(), 5);
  EXPECT_DOUBLE_EQ(width.value(), 1.0);
  EXPECT_DOUBLE_EQ(panel->sliders()[3]->value(), 8.0);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "backgroundQuantization"), 8.0f);
}

// The first half confirms before the delayed first render is due: confirm has to start that render
// itself and hold the step back until the result is there. The second half cancels with a render
// in flight and checks that neither the screen nor the edits change.
TEST_F(ArtPanelsTest, AConfirmBeforeTheFirstRenderWaitsForItAndALateResultIsDropped) {
  openPhoto();
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->renderCount(), 0);
  // Called directly and without advancing time, so the 250 ms delay cannot have run out. The two
  // checks that follow see the state before the render's result arrives.
  panel->panelGadget()->confirmAction();
  EXPECT_EQ(edits().count(), 0u) << "nothing recorded before the preview shows the look";
  EXPECT_EQ(panel->renderCount(), 1) << "the confirm started the first render";
  settle();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_NE(edits().getUndoFilterAtIndex(0)->historyPreviewImage(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*previewResult()), photo) << "the preview result is the step's look";
  // settle() and the half second have gone past the 250 ms mark by now. A first render still
  // scheduled would have made the count 2.
  EXPECT_EQ(panel->renderCount(), 1) << "the delayed first render does not run after confirm";

  // A cancel while a render is in flight: the late result never shows.
  const auto before = previewResult();
  auto second = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(second, nullptr);
  advanceBy(0.3);
  // Makes sure that the cancel really meets a running render. Without this the checks below could
  // pass with nothing left to drop.
  ASSERT_TRUE(second->isProcessing());
  second->panelGadget()->cancelAction();
  settle();
  // The panel object outlives its cancel through this pointer, so a late result written into it
  // would be seen here.
  EXPECT_EQ(second->image(), nullptr);
  EXPECT_EQ(onScreen(), before);
  EXPECT_EQ(edits().count(), 1u);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

// Opens a recorded step, changes one slider and confirms. The untouched values have to survive the
// way from the record through the sliders into the new step, and the edit list must keep its
// length.
TEST_F(ArtPanelsTest, ToonReEditShowsTheRecordedValuesAndConfirmReplacesTheStep) {
  openPhoto();
  auto step = std::make_shared<PXCartoonFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(0.8f, "outlineWidth");
  c.setFloatValue_forParameter(4.0f, "outlineBlackness");
  c.setFloatValue_forParameter(0.5f, "outlineDetail");
  c.setFloatValue_forParameter(6.0f, "backgroundQuantization");
  c.setFloatValue_forParameter(2.0f, "backgroundDetail");
  auto panel = reEditFromHistory<PXCartoonPanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(shown(*panel->sliders()[0]), "51");
  EXPECT_EQ(shown(*panel->sliders()[1]), "100");
  // Filling the sliders from the record starts no render. A re-edit waits for the same delayed
  // first render as a new panel.
  EXPECT_EQ(panel->renderCount(), 0);
  advanceBy(0.3);
  settle();
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), 0.8f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "backgroundQuantization"), 6.0f);
  // Row 4 is backgroundDetail, the one value that differs from the record when the step is
  // confirmed.
  letGo(*panel->sliders()[4], 1.25);
  settle();
  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u) << "replaced, not appended";
  // The slot holds a new filter object. The recorded one is not changed in place, so other holders
  // of the old step keep its values.
  EXPECT_NE(edits().getUndoFilterAtIndex(0), step);
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "backgroundDetail"), 1.25f);
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "outlineWidth"), 0.8f);

  // A record without "outlineWidth" reads it as 0.
  auto fresh = std::make_shared<PXCartoonPanelViewController>();
  // This panel is not opened in the editor. It takes the step directly, and settingsFromFields()
  // gives back what its controls would write.
  fresh->view();
  auto partial = std::make_shared<PXCartoonFilter>();
  partial->parameterValueContainer()->setFloatValue_forParameter(2.0f, "outlineBlackness");
  fnd::LogCapture log;
  fresh->setReEditFilterData(partial);
  EXPECT_DOUBLE_EQ(fresh->sliders()[0]->value(), 0.0);
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "outlineWidth"), 0.0f);
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "outlineBlackness"), 2.0f);
  // Asks for at least one log line naming the parameter, not an exact number, so reading it more
  // than once is allowed.
  EXPECT_GE(log.countContaining("outlineWidth"), 1u);
}

// ---- Layout

TEST_F(ArtPanelsTest, RowsAndPanelHeights) {
  // labelWidth is the column kept for the slider names. The slider's position and width are both
  // worked out from it, so a wider column means a shorter slider.
  struct Case {
    const char* name;
    double height;
    size_t rows;
    double labelWidth;
  };
  // Rows are 50 points high, so the rows of cartoon (5 * 50 = 250) and absurd (3 * 50 = 150) fill
  // the whole panel. The others have height left over, such as 300 - 4 * 50 = 100 for hatching,
  // which also has colours and a style switch.
  const Case cases[] = {{"cartoon", 250, 5, 100}, {"hatching", 300, 4, 100}, {"woodcut", 200, 3, 100},
                        {"popArt", 236, 3, 100},  {"halftone", 150, 2, 100}, {"absurd", 150, 3, 60}};
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast gives null both when the name makes no panel and when the panel is of another kind.
    // The ASSERT then ends the whole test, not just this round of the loop.
    auto panel = std::dynamic_pointer_cast<PXStylisationPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName(c.name));
    ASSERT_NE(panel, nullptr);
    // The bottom edge lies 60 points above the screen's: cartoon starts at H - 310 and is 250
    // high, so it ends at H - 60.
    EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - c.height - 60, W, c.height));
    ASSERT_EQ(panel->sliders().size(), c.rows);
    for (size_t i = 0; i < c.rows; ++i) {
      const double y = 50.0 * static_cast<double>(i);
      const gfx::Rect label = panel->sliderLabels()[i]->frame();
      EXPECT_EQ(label.origin, (gfx::Point{5, y + 10})) << i;
      EXPECT_EQ(label.height(), 20) << i;
      // Sliders begin at labelWidth + 5, so a name ending by labelWidth + 3 leaves a gap of at
      // least 2 points.
      EXPECT_LE(label.maxX(), c.labelWidth + 3) << i << ": short of its slider";
      // Starting at labelWidth + 5 with a width of W - labelWidth - 15, the slider ends at W - 10
      // for either column width. For 100 that is x = 105 and a width of W - 115.
      EXPECT_EQ(panel->sliders()[i]->frame(), gfx::makeRect(c.labelWidth + 5, y, W - c.labelWidth - 15, 40)) << i;
      // Tags follow the row order, so a slider's tag is also its index in sliders().
      EXPECT_EQ(panel->sliders()[i]->tag(), static_cast<int>(i));
    }
  }
}

// On a light photo the white names of the sliders keep a dark backing, and
// each fits its room before its slider, so that the thumb at the minimum
// covers none of it.
TEST_F(ArtPanelsTest, SliderNamesReadOnALightPhotoAndEndBeforeTheirSliders) {
  const std::filesystem::path white = std::filesystem::path(::testing::TempDir()) / "white_square.png";
  {
    const int w = 1000, h = 1000;
    // Every byte is 255, which makes a fully white picture, the hardest case for white text.
    const std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    auto image = gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX, 1);
    ASSERT_TRUE(fnd::writeFileAtomically(white, gfx::encodePNG(*image)));
  }
  ASSERT_TRUE(openPhotoFile(white.string()));
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  // The photo loads asynchronously. Opening a panel before the toolbar is done with it could put
  // the names over something other than the white picture.
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
  advanceBy(1.0);

  for (const char* name : {"hatching", "popArt", "cartoon"}) {
    SCOPED_TRACE(name);
    auto panel = openAndRender<PXStylisationPanelViewController>(name);
    ASSERT_NE(panel, nullptr);
    advanceBy(1.0);
    const auto shot = host_->screenshot();
    ASSERT_NE(shot, nullptr);
    const fnd::Data px = shot->copyPixels(gfx::PixelLayout::RGBX);
    // Frames are in points and the screenshot is in pixels. At a scale of 2, a box from x = 5 to
    // 100 covers the pixel columns 10 to 199.
    const double scale = shot->pixelWidth() / ui::mainScreen().size.width;
    for (size_t i = 0; i < panel->sliderLabels().size(); ++i) {
      const ui::Label& label = *panel->sliderLabels()[i];
      const PXSlider& slider = *panel->sliders()[i];
      // The label must show one line equal to its full text, so both a cut name and a wrapped one
      // fail.
      EXPECT_EQ(label.shownLines(), std::vector<std::string>{label.text()}) << label.text() << " is cut";
      // The label and the slider are converted to the same space, so their edges can be compared
      // although the frames belong to different views.
      const gfx::Rect box = label.convertRectToView(label.bounds(), nullptr);
      EXPECT_LE(box.maxX(), slider.convertRectToView(slider.bounds(), nullptr).minX()) << label.text();
      // Light pixels are the text's alone: the backing behind it is dark,
      // whatever the photo under it.
      size_t light = 0, all = 0;
      for (int y = int(box.minY() * scale); y < int(box.maxY() * scale); ++y) {
        for (int x = int(box.minX() * scale); x < int(box.maxX() * scale); ++x) {
          // Takes the rows as tightly packed, pixelWidth * 4 bytes each with no padding at the
          // end.
          const uint8_t* p = px.data() + (size_t(y) * shot->pixelWidth() + x) * 4;
          // The weights add up to 1000, so the result stays within 0 to 255: white gives 255 and
          // counts as light, a grey of 160 does not. The comparison adds 0 or 1.
          light += (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 > 160;
          ++all;
        }
      }
      // Guards the division below. An empty box would otherwise give no meaningful share.
      ASSERT_GT(all, 0u);
      // Without a dark backing the white photo would make nearly the whole box light, with a share
      // close to 1. The limit leaves room for the strokes of the letters.
      EXPECT_LT(double(light) / all, 0.4) << label.text() << ": " << light << " light pixels of " << all;
    }
    // Closes the panel before the next name is opened over the same photo.
    tapGadget(*panel, "cancel");
    advanceBy(1.0);
  }
}

// ---- Ink drawing

TEST_F(ArtPanelsTest, InkDrawingWritesInvertedStrokesColoursAndStyle) {
  openPhoto();
  auto panel = openAndRender<PXHatchingPanelViewController>("hatching");
  ASSERT_NE(panel, nullptr);
  {
    const auto& c = rendered(*panel);
    EXPECT_FLOAT_EQ(floatOf(c, "detail"), 4.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "brightness"), 1.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "contrast"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "rotation"), 30.0f);
    EXPECT_EQ(stringOf(c, "style"), "line");
    EXPECT_EQ(stringOf(c, "lutTexFile"), "original");
  }
  // The reading is not the slider's value. The readings in this test fit a scale from 1 to 10 over
  // the slider's 15 to 20: 17.5 gives 1 + 2.5 / 5 * 9 = 5.50, and 19 gives 8.20.
  EXPECT_EQ(shown(*panel->sliders()[2]), "5.50");

  // The stroke slider's ends.
  for (const auto& [at, detail] : {std::pair{15.0, 7.0f}, std::pair{20.0, 2.0f}}) {
    // The slider holds 22 - detail, so it runs against the parameter: 15 writes 22 - 15 = 7 and 20
    // writes 2. A larger stroke means less detail.
    letGo(*panel->sliders()[2], at);
    settle();
    EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "detail"), detail) << at;
  }
  // One render from opening and one for each end of the slider.
  EXPECT_EQ(panel->renderCount(), 3);

  // A colour renders, also tapped again; the selected segment does not.
  auto& colors = *panel->colorChoosableItemGroup();
  tapColor(colors, 3);
  advanceBy(0.05);
  settle();
  EXPECT_EQ(panel->renderCount(), 4);
  EXPECT_EQ(stringOf(rendered(*panel), "lutTexFile"), "lut_hatching_brown.tex");
  advanceBy(0.5);
  tapColor(colors, 3);
  settle();
  // A second tap on the chosen colour takes the count from 4 to 5, unlike the segment below, which
  // renders only when the selection changes.
  EXPECT_EQ(panel->renderCount(), 5);
  advanceBy(0.5);
  auto& styles = *panel->segmentedControl();
  tapSegment(styles, 0);
  settle();
  EXPECT_EQ(panel->renderCount(), 5) << "Line is selected already";
  tapSegment(styles, 1);
  settle();
  EXPECT_EQ(panel->renderCount(), 6);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "dot");

  // Reset: black disc, Line, defaults, one render.
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  // The stroke slider, the colour and the style are all off their defaults here, yet putting them
  // back costs a single render.
  EXPECT_EQ(panel->renderCount(), 7);
  EXPECT_EQ(colors.getChoosedItemTagByIndex(0), 0);
  EXPECT_EQ(styles.selectedSegmentIndex(), 0);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "line");
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "detail"), 4.5f);

  // Re-edit: stroke size 22 - detail; an unknown table keeps the colour.
  auto fresh = std::make_shared<PXHatchingPanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXHatchingFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(3.0f, "detail");
  c.setFloatValue_forParameter(0.5f, "brightness");
  c.setFloatValue_forParameter(1.2f, "contrast");
  c.setFloatValue_forParameter(90.0f, "rotation");
  c.setStringValue_forParameter("dot", "style");
  c.setStringValue_forParameter("lut_elsewhere.tex", "lutTexFile");
  fresh->setReEditFilterData(step);
  EXPECT_DOUBLE_EQ(fresh->sliders()[2]->value(), 19.0);
  EXPECT_EQ(shown(*fresh->sliders()[2]), "8.20");
  // The table name matches none of the panel's colours, so the index keeps the value a new panel
  // starts with, 0. The rest of the record is still taken over.
  EXPECT_EQ(fresh->currentLookupTexIndex(), 0);
  EXPECT_EQ(fresh->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 0);
  EXPECT_EQ(fresh->segmentedControl()->selectedSegmentIndex(), 1);
  // The round trip closes: detail 3 becomes slider 22 - 3 = 19 and is written back as 22 - 19 = 3.
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "detail"), 3.0f);
}

// At its opening values the ink drawing draws strokes, and every control
// moves them: each one changes the picture on its own.
TEST_F(ArtPanelsTest, InkDrawingEveryControlChangesThePictureAtItsDefaults) {
  openPhoto();
  auto panel = openAndRender<PXHatchingPanelViewController>("hatching");
  ASSERT_NE(panel, nullptr);
  const std::vector<uint8_t> defaults = testsupport::pixelsOf(*panel->image());
  // The mean difference of a colour byte from the picture at the defaults.
  const auto change = [&] {
    const std::vector<uint8_t> now = testsupport::pixelsOf(*panel->image());
    // No mean of byte differences can exceed 255, so 256 stands for a picture of another size and
    // can never pass as equal to the defaults.
    if (now.size() != defaults.size()) return 256.0;
    double total = 0;
    for (size_t i = 0; i < now.size(); ++i) {
      // Skips the fourth byte of each pixel, which is not a colour.
      if (i % 4 != 3) total += std::abs(int(now[i]) - int(defaults[i]));
    }
    // Divides by the colour bytes alone: 400 bytes are 100 pixels and so 300 colour bytes.
    return total / double(now.size() / 4 * 3);
  };
  // Each row pairs a test value with the opening value to go back to. For row 2 the opening value
  // is 17.5, since 22 - 17.5 gives the default detail of 4.5.
  const struct {
    int row;
    double value;
    double defaultValue;
  } sliders[] = {{0, 1.0, 1.5}, {1, 1.5, 1.0}, {2, 19.0, 17.5}, {3, 120, 30}};
  for (const auto& c : sliders) {
    const std::string label = panel->sliderLabels()[size_t(c.row)]->text();
    advanceBy(0.5);
    letGo(*panel->sliders()[size_t(c.row)], c.value);
    settle();
    EXPECT_GT(change(), 4.0) << label;
    advanceBy(0.5);
    // Every slider goes back before the next one moves. Otherwise the difference measured for a
    // later slider would include the earlier ones.
    letGo(*panel->sliders()[size_t(c.row)], c.defaultValue);
    settle();
    // Exactly zero is asked for, so rendering the same settings twice has to give the same bytes.
    EXPECT_EQ(change(), 0.0) << label << " back at its default";
  }
  advanceBy(0.5);
  tapSegment(*panel->segmentedControl(), 1);
  settle();
  EXPECT_GT(change(), 4.0) << "Dot";
  advanceBy(0.5);
  // Back to Line first, so that the last check measures the colour alone.
  tapSegment(*panel->segmentedControl(), 0);
  settle();
  advanceBy(0.5);
  tapColor(*panel->colorChoosableItemGroup(), 3);
  settle();
  EXPECT_GT(change(), 4.0) << "brown";
}

// ---- Woodcut

TEST_F(ArtPanelsTest, WoodcutFixedCutAndDetailAndItsGreenDefault) {
  openPhoto();
  auto panel = openAndRender<PXWoodcutPanelViewController>("woodcut");
  ASSERT_NE(panel, nullptr);
  // Used for both the opening render and the one after reset. The style is passed in because the
  // colour carries it here: "style" holds a table name, not a kind of stroke as in the ink
  // drawing.
  const auto expectFixedAndDefaults = [](const PXFilterParameterValueContainer& c, const char* style) {
    EXPECT_FLOAT_EQ(floatOf(c, "cutSize"), 0.009375f);
    EXPECT_FLOAT_EQ(floatOf(c, "detail"), 4.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "brightness"), 1.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "contrast"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "saturation"), 1.0f);
    EXPECT_EQ(stringOf(c, "style"), style);
  };
  expectFixedAndDefaults(rendered(*panel), "lut_hatching_green_black.tex");
  EXPECT_EQ(shown(*panel->sliders()[0]), "25");
  EXPECT_EQ(panel->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 5);

  tapColor(*panel->colorChoosableItemGroup(), 1);
  // Moves a slider as well as the colour, so that reset has both kinds of control to restore.
  letGo(*panel->sliders()[2], 1.6);
  settle();
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_purple_brown.tex");
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 5);
  expectFixedAndDefaults(rendered(*panel), "lut_hatching_green_black.tex");
  tapGadget(*panel, "cancel");
  advanceBy(0.5);

  // Re-edit: "lut_original.tex" is the black disc; confirm writes the fixed
  // values whatever the step held.
  auto fresh = std::make_shared<PXWoodcutPanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXWoodcutFilter>();
  auto& c = *step->parameterValueContainer();
  // The cut size and detail differ on purpose from the values the panel writes. They have no
  // control to hold them, so the panel must replace them.
  c.setFloatValue_forParameter(0.02f, "cutSize");
  c.setFloatValue_forParameter(3.0f, "detail");
  c.setFloatValue_forParameter(2.0f, "brightness");
  c.setFloatValue_forParameter(0.5f, "contrast");
  c.setFloatValue_forParameter(1.5f, "saturation");
  c.setStringValue_forParameter("lut_original.tex", "style");
  fresh->setReEditFilterData(step);
  EXPECT_EQ(fresh->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 0);
  const auto written = fresh->settingsFromFields();
  EXPECT_FLOAT_EQ(floatOf(*written, "cutSize"), 0.009375f);
  EXPECT_FLOAT_EQ(floatOf(*written, "detail"), 4.5f);
  // Brightness has a slider, so the recorded 2.0 is kept, while the cut size of 0.02 and the
  // detail of 3 are not.
  EXPECT_FLOAT_EQ(floatOf(*written, "brightness"), 2.0f);
  EXPECT_EQ(stringOf(*written, "style"), "lut_original.tex");
  // A new panel is needed because the first one now stands at index 0. Only an untouched one shows
  // that an unknown table leaves the default, 5, in place.
  auto other = std::make_shared<PXWoodcutPanelViewController>();
  other->view();
  c.setStringValue_forParameter("lut_unknown.tex", "style");
  other->setReEditFilterData(step);
  EXPECT_EQ(other->currentLookupTexIndex(), 5);
}

// ---- Pop art

TEST_F(ArtPanelsTest, PopArtThumbnailsExclusiveSlidersStylesAndKeptBases) {
  openPhoto();
  auto panel = openFromArtMenu<PXPopArtPanelViewController>("popArt");
  ASSERT_NE(panel, nullptr);
  // Checked before any time passes, so the thumbnails do not wait for the delayed first render.
  EXPECT_EQ(panel->thumbnailPassCount(), 1) << "the six thumbnails at once";
  ASSERT_EQ(panel->styleItems().size(), 6u);
  for (const auto& item : panel->styleItems()) {
    ASSERT_NE(item->image(), nullptr) << item->internalName();
    EXPECT_EQ(item->image()->pixelWidth(), 120) << item->internalName();
  }
  EXPECT_EQ(panel->styleBar()->currentItem()->internalName(), "popart_hot");
  // Items and the style index count in entries of the flat style list.
  for (size_t i = 0; i < panel->styleItems().size(); ++i) EXPECT_EQ(panel->styleItems()[i]->tag(), int(i) * 3) << i;
  EXPECT_EQ(panel->currentStyleIndex(), 0);
  advanceBy(0.3);
  settle();
  ASSERT_EQ(panel->renderCount(), 1);
  {
    const auto& c = rendered(*panel);
    EXPECT_FLOAT_EQ(floatOf(c, "saturation"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "originalColor"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "colorShift"), 0.0f);
    EXPECT_EQ(stringOf(c, "style"), "lut_hatching_brown.tex");
  }

  // Original Color and Color Shift zero each other; each release redraws the
  // thumbnails and renders.
  PXSlider& original = *panel->sliders()[0];
  PXSlider& shift = *panel->sliders()[1];
  // Gives Color Shift a value first, so that the release of Original Color has something to set to
  // zero.
  letGo(shift, 2.0);
  settle();
  letGo(original, 0.4);
  settle();
  // The parameter is the slider's complement: 1 - 0.4 = 0.6. When the other slider later sets this
  // one to 0, the parameter therefore returns to 1, not to 0.
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "originalColor"), 0.6f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "colorShift"), 0.0f);
  EXPECT_DOUBLE_EQ(shift.value(), 0.0);
  letGo(shift, -1.0);
  settle();
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "originalColor"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "colorShift"), -1.0f);
  EXPECT_DOUBLE_EQ(original.value(), 0.0);
  // One pass from opening and one for each of the three releases. The renders add up to 4 in the
  // same way.
  EXPECT_EQ(panel->thumbnailPassCount(), 4);
  EXPECT_EQ(panel->renderCount(), 4);

  // The marked style does nothing; another renders once, thumbnails kept.
  advanceBy(0.5);
  tap(*panel->styleItems()[0]);
  advanceBy(0.2);
  settle();
  EXPECT_EQ(panel->renderCount(), 4);
  tap(*panel->styleItems()[2]);
  advanceBy(0.2);
  settle();
  EXPECT_EQ(panel->renderCount(), 5);
  EXPECT_EQ(panel->thumbnailPassCount(), 4);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_green.tex");
  // Styles step by three in the flat list, so the item at position 2 has index 2 * 3 = 6.
  EXPECT_EQ(panel->currentStyleIndex(), 6);

  // Each kept filter built its base once for all these passes.
  EXPECT_EQ(panel->thumbnailBaseBuildCount(), 1);
  EXPECT_EQ(panel->renderBaseBuildCount(), 1);

  // Reset: Hot, sliders back, thumbnails redrawn, one render.
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->renderCount(), 6);
  EXPECT_EQ(panel->thumbnailPassCount(), 5);
  EXPECT_EQ(panel->styleBar()->currentItem()->internalName(), "popart_hot");
  EXPECT_DOUBLE_EQ(shift.value(), 0.0);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_brown.tex");

  // Confirm records a fresh filter, not the kept one.
  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXPopArtFilter>(edits().getUndoFilterAtIndex(0));
  ASSERT_NE(step, nullptr);
  // The recorded step must not carry the panel's cached base along into the edit list.
  EXPECT_FALSE(step->hasCachedBase());

  // Re-edit: Original Color shows 1 - the recorded value, the style marked.
  auto fresh = std::make_shared<PXPopArtPanelViewController>();
  fresh->view();
  auto recorded = std::make_shared<PXPopArtFilter>();
  auto& c = *recorded->parameterValueContainer();
  c.setFloatValue_forParameter(0.25f, "originalColor");
  c.setFloatValue_forParameter(0.0f, "colorShift");
  c.setFloatValue_forParameter(1.0f, "saturation");
  c.setStringValue_forParameter("lut_hatching_green.tex", "style");
  fresh->setReEditFilterData(recorded);
  // 1 - 0.25 = 0.75, read as 75.
  EXPECT_EQ(shown(*fresh->sliders()[0]), "75");
  EXPECT_EQ(fresh->styleBar()->currentItem()->internalName(), "popart_green");
  EXPECT_EQ(fresh->styleBar()->currentItem()->displayName(), "Green");
  EXPECT_EQ(fresh->currentStyleIndex(), 6);
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "lut_hatching_green.tex");
  c.setStringValue_forParameter("lut_hatching_purple_brown.tex", "style");
  // The same panel takes a second record: the index moves from 6 to 15, which is 5 * 3 and so the
  // last of the six styles. Nothing of the first record's style may remain.
  fresh->setReEditFilterData(recorded);
  EXPECT_EQ(fresh->currentStyleIndex(), 15);
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "lut_hatching_purple_brown.tex");
}

// ---- Halftone

TEST_F(ArtPanelsTest, HalftoneWholePixelSizesAndTheDotLineSwitch) {
  openPhoto();
  auto panel = openAndRender<PXHalftonePanelViewController>("halftone");
  ASSERT_NE(panel, nullptr);
  // Sizes are stored as a share of a width of 640: 0.009375 * 640 = 6 pixels.
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), 0.009375f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "rotation"), 0.0f);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_dot");
  EXPECT_EQ(shown(*panel->sliders()[0]), "3");

  for (const auto& [at, pixels] : {std::pair{7.4, 7.0}, std::pair{7.5, 8.0}}) {
    letGo(*panel->sliders()[0], at);
    settle();
    // The size is rounded to the nearest pixel when it is written: 7.4 gives 7 / 640 and 7.5 gives
    // 8 / 640.
    EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), static_cast<float>(pixels / 640)) << at;
    EXPECT_DOUBLE_EQ(panel->sliders()[0]->value(), at) << "the thumb stays where it was let go";
  }
  advanceBy(0.5);
  tapSegment(*panel->segmentedControl(), 1);
  settle();
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_line");
  // The switch also renames the first row, and reset has to bring back the old name together with
  // the style.
  EXPECT_EQ(panel->sliderLabels()[0]->text(), "Line Size");
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->segmentedControl()->selectedSegmentIndex(), 0);
  EXPECT_EQ(panel->sliderLabels()[0]->text(), "Dot Size");
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_dot");
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), 0.009375f);

  auto fresh = std::make_shared<PXHalftonePanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXHalftoneFilter>();
  step->parameterValueContainer()->setFloatValue_forParameter(0.015625f, "dotSizeToWidth");
  step->parameterValueContainer()->setFloatValue_forParameter(45.0f, "rotation");
  step->parameterValueContainer()->setStringValue_forParameter("halftone_cross", "style");
  fresh->setReEditFilterData(step);
  // 0.015625 * 640 = 10, so the recorded share turns back into whole pixels.
  EXPECT_DOUBLE_EQ(fresh->sliders()[0]->value(), 10.0);
  EXPECT_EQ(shown(*fresh->sliders()[0]), "7");
  // The switch has no segment for this style. The panel keeps the recorded name apart from the
  // switch, so confirming without touching it does not turn the step into dots.
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "halftone_cross") << "rendered as recorded";
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "dotSizeToWidth"), 0.015625f);
  EXPECT_EQ(fresh->segmentedControl()->selectedSegmentIndex(), 0) << "the switch stays";
  EXPECT_EQ(fresh->sliderLabels()[0]->text(), "Dot Size");
}

// ---- Absurd, by the re-edit route, with its walk

TEST_F(ArtPanelsTest, AbsurdReEditBlurInWholePixelsResetAndConfirmInPlace) {
  openPhoto();
  // Taken before the step is opened, for the comparison after undo at the end.
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto step = std::make_shared<PXAbsurdFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(0.0005f, "dilationStrengthToWidth");
  c.setFloatValue_forParameter(7.0f / 640, "blurRadiusToWidth");
  c.setFloatValue_forParameter(0.2f, "saturation");
  auto panel = reEditFromHistory<PXAbsurdPanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(shown(*panel->sliders()[0]), "33");
  EXPECT_DOUBLE_EQ(panel->sliders()[1]->value(), 7.0);
  EXPECT_EQ(shown(*panel->sliders()[2]), "20");
  EXPECT_EQ(panel->renderCount(), 0);
  advanceBy(0.3);
  settle();
  ASSERT_EQ(panel->renderCount(), 1);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dilationStrengthToWidth"), 0.0005f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 7.0f / 640);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "saturation"), 0.2f);

  letGo(*panel->sliders()[1], 6.9);
  settle();
  // The blur drops the fraction, 6.9 to 6, where the halftone size would round up to 7.
  EXPECT_EQ(panel->blurValue(), 6);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 6.0f / 640);

  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dilationStrengthToWidth"), static_cast<float>(0.8 / 640));
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 3.0f / 640);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "saturation"), 0.5f);
  const auto shownImage = panel->image();
  ASSERT_NE(shownImage, nullptr);
  // Checked before the golden, so that the screenshot is known to be of the render after reset.
  EXPECT_EQ(onScreen(), shownImage);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("absurd_panel"));

  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u) << "the step is replaced in place";
  EXPECT_TRUE(edits().getUndoFilterAtIndex(0)->internalName() == "absurd");
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "saturation"), 0.5f);
  // The re-edit state has to end with the confirm. Otherwise a later confirm could replace this
  // step instead of adding its own.
  EXPECT_FALSE(edits().isReEditingFilter());

  // The history sheet closed, undo takes the edited step away: the photo as
  // it came in.
  advanceBy(0.5);
  // The sheet is found by its type among the root's children, and closed so that the toolbar
  // controls below can be tapped.
  for (const auto& child : root->childViewControllers()) {
    if (auto sheet = std::dynamic_pointer_cast<PXHistoryViewController>(child)) tap(*sheet->closeButton());
  }
  advanceBy(0.5);
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  // Undo works under the busy indicator, so the edits and the pixels are read only after it has
  // gone.
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  // A replaced step is still one step: undo removes it altogether and does not bring back the
  // values recorded before the re-edit.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

// ---- A walk per menu panel: open, change, look, confirm, undo

struct Walk {
  // Serves three purposes: it opens the panel, it is compared with the recorded step's internal
  // name, and it names the test case, so it has to be a valid test name.
  const char* internalName;
  const char* golden;
  // Changes one setting as a user would.
  std::function<void(ArtPanelsTest&, PXStylisationPanelViewController&)> change;
};

// The change callbacks are not members of the fixture, so they act through these public methods,
// which pass on to the gestures the fixture inherits.
class ArtPanelWalk : public ArtPanelsTest, public ::testing::WithParamInterface<Walk> {
 public:
  // Drags to the right in five moves of 10 points and releases at the last position, 50 points on.
  // The panel therefore sees a real drag with a single end.
  void dragFirstSlider(PXStylisationPanelViewController& panel) {
    PXSlider& slider = *panel.sliders()[0];
    const gfx::Point from = thumbOf(slider);
    touch(ui::TouchPhase::Began, from);
    for (int i = 1; i <= 5; ++i) {
      touch(ui::TouchPhase::Moved, {from.x + 10.0 * i, from.y});
      advanceBy(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, {from.x + 50, from.y});
  }
  void tapColorOf(PXChoosableItemGroup& group, int tag) { tapColor(group, tag); }
  void tapSegmentOf(ui::SegmentedControl& control, int index) { tapSegment(control, index); }
  void tapView(const ui::View& view) { tap(view); }
};

// Runs one menu panel from opening to undo. The first render is the reference for the change, the
// picture after the change is the reference for the confirm, and the photo is the reference for
// the undo.
TEST_P(ArtPanelWalk, OpenChangeConfirmUndo) {
  const Walk& walk = GetParam();
  openPhoto();
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFromArtMenu<PXStylisationPanelViewController>(walk.internalName);
  ASSERT_NE(panel, nullptr);
  advanceBy(0.3);
  settle();
  ASSERT_EQ(panel->renderCount(), 1);
  const std::vector<uint8_t> first = testsupport::pixelsOf(*panel->image());
  EXPECT_NE(first, photo) << "the look shows";
  EXPECT_EQ(edits().count(), 0u);

  advanceBy(0.5);
  walk.change(*this, *panel);
  advanceBy(0.15);
  settle();
  // The change may cost one render only, so a callback must make a single gesture that renders
  // once.
  EXPECT_EQ(panel->renderCount(), 2);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), first) << "the change shows";
  EXPECT_EQ(onScreen(), panel->image());
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden(walk.golden));

  const auto confirmed = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0)->internalName(), walk.internalName);
  // The same image object moves from the panel to the preview, so confirm does not render the look
  // again.
  EXPECT_EQ(previewResult(), confirmed);
  EXPECT_EQ(root->panelViewControllerStack().back()->view()->frame().height(), 60) << "back on the art menu";

  // The art menu is open again, so the way to undo leads through the bar's control button and the
  // folding toolbar.
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

// Each callback has to move a control off its opening state, since the test requires a new render
// and different pixels. A new case needs the name of a panel in the art menu and a golden of its
// own.
INSTANTIATE_TEST_SUITE_P(
    ArtMenu, ArtPanelWalk,
    ::testing::Values(
        Walk{"cartoon", "toon_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // The cast back is valid because the test body passes itself, an ArtPanelWalk, as
               // the fixture.
               static_cast<ArtPanelWalk&>(t).dragFirstSlider(p);
             }},
        Walk{"hatching", "ink_drawing_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // The panel cast is unchecked and relies on the name in the same entry opening this
               // very type. Tag 3 differs from the opening colour, 0.
               static_cast<ArtPanelWalk&>(t).tapColorOf(
                   *static_cast<PXHatchingPanelViewController&>(p).colorChoosableItemGroup(), 3);
             }},
        Walk{"woodcut", "woodcut_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // Tag 1, because this panel opens on tag 5.
               static_cast<ArtPanelWalk&>(t).tapColorOf(
                   *static_cast<PXWoodcutPanelViewController&>(p).colorChoosableItemGroup(), 1);
             }},
        Walk{"popArt", "pop_art_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // Item 1, because item 0 is marked from the start and tapping the marked style
               // renders nothing.
               static_cast<ArtPanelWalk&>(t).tapView(*static_cast<PXPopArtPanelViewController&>(p).styleItems()[1]);
             }},
        Walk{"halftone", "halftone_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // Segment 1, because the panel opens with segment 0, the dots, selected.
               static_cast<ArtPanelWalk&>(t).tapSegmentOf(
                   *static_cast<PXHalftonePanelViewController&>(p).segmentedControl(), 1);
             }}),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.internalName); });

}  // namespace
