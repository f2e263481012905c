// What every art panel does through the stylisation panel base, on the
// launched editor: the render pattern (shown on the toon panel), the rows
// and their labels, and a walk per menu panel (open, change, look, confirm,
// undo).

#include "tests/panels/art_panel_test_util.h"

namespace stylisation_panel_test {

using namespace arttest;

// ---- The pattern, on the toon panel

TEST_F(ArtPanelsTest, ToonRendersOnce250msAfterAppearingThenOncePerCompletedDrag) {
  openPhoto();
  auto panel = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(panel, nullptr);
  // The labels show the thumb's place in its range as a percentage, not the stored value: the
  // first slider reads 75 at a value of 1.0, and the fourth also reads 75 at 8.0.
  const std::vector<std::string> shownAtStart = {"75", "50", "50", "75", "50"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(shown(*panel->sliders()[i]), shownAtStart[i]) << i;
  EXPECT_EQ(panel->renderCount(), 0) << "nothing before the first render is due";
  EXPECT_FALSE(panel->panelGadget()->isConfirmActive());
  // Just past the 250 ms delay, so the render has started but its result has not been delivered;
  // the busy indicator can only be seen in this gap.
  advanceBy(0.3);
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing()) << "rendering under the busy indicator";
  settle();
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  EXPECT_TRUE(panel->panelGadget()->isConfirmActive());
  EXPECT_EQ(onScreen(), panel->image());
  const auto& first = rendered(*panel);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineWidth"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineBlackness"), 2.24f);
  EXPECT_FLOAT_EQ(floatOf(first, "outlineDetail"), 3.24f);
  EXPECT_FLOAT_EQ(floatOf(first, "backgroundQuantization"), 8.0f);
  EXPECT_FLOAT_EQ(floatOf(first, "backgroundDetail"), 1.5f);

  // A tap on the track moves nothing and renders nothing.
  PXSlider& width = *panel->sliders()[0];
  // A null target view converts to window coordinates, which is what the touch helpers take.
  const gfx::Rect track = width.convertRectToView(width.bounds(), nullptr);
  // The thumb sits at 75 percent of the track, so 20 points from the left end is well clear of it.
  tapAt({track.minX() + 20, track.midY()});
  settle();
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_DOUBLE_EQ(width.value(), 1.0);

  // A drag that moves renders once, at its end only.
  const gfx::Point from = thumbOf(width);
  // Six moves of 8 points go 48 to the left, and the finger lifts at that same point, so the
  // render counted after the release comes from letting go and not from a last move.
  touch(ui::TouchPhase::Began, from);
  for (int i = 1; i <= 6; ++i) {
    touch(ui::TouchPhase::Moved, {from.x - 8.0 * i, from.y});
    advanceBy(1.0 / 60);
  }
  EXPECT_EQ(panel->renderCount(), 1) << "no render while the thumb moves";
  touch(ui::TouchPhase::Ended, {from.x - 48, from.y});
  // Read before settle: the count goes up when a render starts, not when its result arrives.
  EXPECT_EQ(panel->renderCount(), 2);
  settle();
  EXPECT_LT(width.value(), 1.0);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), static_cast<float>(width.value()));

  // Let go where it was: one more render with the same values.
  const double kept = width.value();
  const gfx::Point at = thumbOf(width);
  // Began and Ended at the same point on the thumb. Unlike the tap on the bare track, this counts
  // as a completed drag, so it renders although no value changed.
  touch(ui::TouchPhase::Began, at);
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
  EXPECT_EQ(panel->renderCount(), 5);
  EXPECT_DOUBLE_EQ(width.value(), 1.0);
  EXPECT_DOUBLE_EQ(panel->sliders()[3]->value(), 8.0);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "backgroundQuantization"), 8.0f);
}

TEST_F(ArtPanelsTest, AConfirmBeforeTheFirstRenderWaitsForItAndALateResultIsDropped) {
  openPhoto();
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->renderCount(), 0);
  // Calls the action itself, since the confirm button is not yet active before the first render.
  // The panel has to remember the confirm, render, and record the step only when the result is in.
  panel->panelGadget()->confirmAction();
  EXPECT_EQ(edits().count(), 0u) << "nothing recorded before the preview shows the look";
  EXPECT_EQ(panel->renderCount(), 1) << "the confirm started the first render";
  settle();
  // Longer than the 250 ms delay, so a first render left scheduled by mistake would have run by
  // now and raised the count to 2.
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_NE(edits().getUndoFilterAtIndex(0)->historyPreviewImage(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*previewResult()), photo) << "the preview result is the step's look";
  EXPECT_EQ(panel->renderCount(), 1) << "the delayed first render does not run after confirm";

  // A cancel while a render is in flight: the late result never shows.
  const auto before = previewResult();
  auto second = openFromArtMenu<PXCartoonPanelViewController>("cartoon");
  ASSERT_NE(second, nullptr);
  advanceBy(0.3);
  // Without a render in flight the cancel would have nothing to drop and the checks below would
  // pass for the wrong reason.
  ASSERT_TRUE(second->isProcessing());
  second->panelGadget()->cancelAction();
  settle();
  EXPECT_EQ(second->image(), nullptr);
  // Compares pointers: the screen has to show the very image it showed before the panel was
  // opened, not an equal copy.
  EXPECT_EQ(onScreen(), before);
  EXPECT_EQ(edits().count(), 1u);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

// A key the filter does not declare: its row is left out (and logged), so a
// panel's own suite sees the missing row instead of a slider with no range.
TEST_F(ArtPanelsTest, AKeyTheFilterDoesNotDeclareGetsNoSliderRow) {
  // A small panel over the real toon filter, with the unknown key put between two good ones, so
  // that a row lost from the middle and one lost from the end give different tags.
  class Undeclared : public PXStylisationPanelViewController {
   public:
    Undeclared() : PXStylisationPanelViewController("Toon", std::make_shared<PXCartoonFilter>(), 200) {}
    std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override {
      return std::make_shared<PXFilterParameterValueContainer>();
    }

   protected:
    std::vector<std::string_view> sliderKeys() const override {
      return {PXCartoonFilter::kOutlineWidth, "noSuchKey", PXCartoonFilter::kBackgroundDetail};
    }
    double fieldValue(int) const override { return 1.5; }
    void storeSliderValue(int, double) override {}
  };
  fnd::LogCapture log;
  auto panel = std::make_shared<Undeclared>();
  // Asking for the view is what builds the rows; until then there are no sliders to count.
  panel->view();
  ASSERT_EQ(panel->sliders().size(), 2u);
  EXPECT_EQ(panel->sliderLabels().size(), 2u);
  for (const auto& slider : panel->sliders()) EXPECT_LT(slider->minimumValue(), slider->maximumValue());
  // The tag stays the key's index in sliderKeys, not the row's place on screen. The second slider
  // shown has tag 2, so fieldValue and storeSliderValue are still asked about the right key after
  // a row is left out.
  EXPECT_EQ(panel->sliders()[1]->tag(), 2);
  EXPECT_EQ(log.countContaining("noSuchKey"), 1u);
}

// ---- Layout

TEST_F(ArtPanelsTest, RowsAndPanelHeights) {
  struct Case {
    const char* name;
    double height;
    size_t rows;
    double labelWidth;
  };
  // Label width is 100 for all but absurd, whose names get 60 and leave more room for the sliders.
  const Case cases[] = {{"cartoon", 250, 5, 100}, {"hatching", 300, 4, 100}, {"woodcut", 200, 3, 100},
                        {"popArt", 236, 3, 100},  {"halftone", 150, 2, 100}, {"absurd", 150, 3, 60}};
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = std::dynamic_pointer_cast<PXStylisationPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName(c.name));
    ASSERT_NE(panel, nullptr);
    // The panel spans the screen's width and ends 60 points above the bottom edge.
    EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - c.height - 60, W, c.height));
    ASSERT_EQ(panel->sliders().size(), c.rows);
    for (size_t i = 0; i < c.rows; ++i) {
      // Rows are 50 points apart. The slider is 40 high from the top of its row, and the 20-point
      // label starts 10 down, which centres it on the slider.
      const double y = 50.0 * static_cast<double>(i);
      const gfx::Rect label = panel->sliderLabels()[i]->frame();
      EXPECT_EQ(label.origin, (gfx::Point{5, y + 10})) << i;
      EXPECT_EQ(label.height(), 20) << i;
      EXPECT_LE(label.maxX(), c.labelWidth + 3) << i << ": short of its slider";
      // The slider starts 5 points after the label's room and ends 10 before the screen's edge. On
      // a 375-point screen, label room of 100 gives x 105 and width 260; room of 60 gives x 65 and
      // width 300. Both end at 365.
      EXPECT_EQ(panel->sliders()[i]->frame(), gfx::makeRect(c.labelWidth + 5, y, W - c.labelWidth - 15, 40)) << i;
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
    // All bytes 255, so the photo is pure white: the hardest ground for white text.
    const std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    auto image = gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX, 1);
    ASSERT_TRUE(fnd::writeFileAtomically(white, gfx::encodePNG(*image)));
  }
  ASSERT_TRUE(openPhotoFile(white.string()));
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  // The photo loads asynchronously, so the panels may be opened only after the toolbar reports
  // that it is done.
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
    // Screenshot pixels per layout point. Frames are in points, so the box below is scaled by this
    // before pixels are read.
    const double scale = shot->pixelWidth() / ui::mainScreen().size.width;
    for (size_t i = 0; i < panel->sliderLabels().size(); ++i) {
      const ui::Label& label = *panel->sliderLabels()[i];
      const PXSlider& slider = *panel->sliders()[i];
      EXPECT_EQ(label.shownLines(), std::vector<std::string>{label.text()}) << label.text() << " is cut";
      const gfx::Rect box = label.convertRectToView(label.bounds(), nullptr);
      EXPECT_LE(box.maxX(), slider.convertRectToView(slider.bounds(), nullptr).minX()) << label.text();
      // Light pixels are the text's alone: the backing behind it is dark,
      // whatever the photo under it.
      size_t light = 0, all = 0;
      for (int y = int(box.minY() * scale); y < int(box.maxY() * scale); ++y) {
        for (int x = int(box.minX() * scale); x < int(box.maxX() * scale); ++x) {
          const uint8_t* p = px.data() + (size_t(y) * shot->pixelWidth() + x) * 4;
          // Brightness in whole numbers, with weights that add up to 1000: white gives 255 and
          // counts as light, a mid grey of 128 does not. The comparison adds 1 or 0.
          light += (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 > 160;
          ++all;
        }
      }
      ASSERT_GT(all, 0u);
      // Letters cover well under 40 percent of their box. With no dark backing the white photo
      // would make nearly the whole box light and the share would come close to 1.
      EXPECT_LT(double(light) / all, 0.4) << label.text() << ": " << light << " light pixels of " << all;
    }
    // Leaves without recording a step, so the next panel opens over the same plain white photo.
    tapGadget(*panel, "cancel");
    advanceBy(1.0);
  }
}

// ---- A walk per menu panel: open, change, look, confirm, undo

struct Walk {
  const char* internalName;
  const char* golden;
  // Changes one setting as a user would.
  std::function<void(ArtPanelsTest&, PXStylisationPanelViewController&)> change;
};

// The changes in the table below are lambdas outside the fixture, so these public methods pass its
// touch helpers on to them.
class ArtPanelWalk : public ArtPanelsTest, public ::testing::WithParamInterface<Walk> {
 public:
  void dragFirstSlider(PXStylisationPanelViewController& panel) {
    PXSlider& slider = *panel.sliders()[0];
    const gfx::Point from = thumbOf(slider);
    touch(ui::TouchPhase::Began, from);
    // Five moves of 10 points to the right, one per 60 Hz frame, with the release at the last
    // point, so the drag ends where the thumb already is.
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

TEST_P(ArtPanelWalk, OpenChangeConfirmUndo) {
  const Walk& walk = GetParam();
  openPhoto();
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFromArtMenu<PXStylisationPanelViewController>(walk.internalName);
  ASSERT_NE(panel, nullptr);
  advanceBy(0.3);
  settle();
  // An assertion that stops the test: with another count here, the 2 expected after the change
  // would say nothing about the change.
  ASSERT_EQ(panel->renderCount(), 1);
  const std::vector<uint8_t> first = testsupport::pixelsOf(*panel->image());
  EXPECT_NE(first, photo) << "the look shows";
  EXPECT_EQ(edits().count(), 0u);

  advanceBy(0.5);
  walk.change(*this, *panel);
  advanceBy(0.15);
  settle();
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
  // The same image object, not just equal pixels: confirm hands over the preview already rendered,
  // which the unchanged pointer proves.
  EXPECT_EQ(previewResult(), confirmed);
  EXPECT_EQ(root->panelViewControllerStack().back()->view()->frame().height(), 60) << "back on the art menu";

  undoFromTheMenu();
  EXPECT_EQ(edits().count(), 0u);
  // Exact bytes, with no tolerance: undoing the only step has to bring back the photo itself.
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

INSTANTIATE_TEST_SUITE_P(
    ArtMenu, ArtPanelWalk,
    ::testing::Values(
        Walk{"cartoon", "cartoon_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // The cast holds because TEST_P builds its tests on ArtPanelWalk, so the object
               // passed as ArtPanelsTest is one.
               static_cast<ArtPanelWalk&>(t).dragFirstSlider(p);
             }},
        Walk{"hatching", "hatching_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               // The panel cast here and in the entries below is unchecked and relies on the
               // internal name in the same Walk opening that class; a name paired with another
               // panel's cast would be undefined behaviour.
               static_cast<ArtPanelWalk&>(t).tapColorOf(
                   *static_cast<PXHatchingPanelViewController&>(p).colorChoosableItemGroup(), 3);
             }},
        Walk{"woodcut", "woodcut_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               static_cast<ArtPanelWalk&>(t).tapColorOf(
                   *static_cast<PXWoodcutPanelViewController&>(p).colorChoosableItemGroup(), 1);
             }},
        Walk{"popArt", "pop_art_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               static_cast<ArtPanelWalk&>(t).tapView(*static_cast<PXPopArtPanelViewController&>(p).styleItems()[1]);
             }},
        Walk{"halftone", "halftone_panel",
             [](ArtPanelsTest& t, PXStylisationPanelViewController& p) {
               static_cast<ArtPanelWalk&>(t).tapSegmentOf(
                   *static_cast<PXHalftonePanelViewController&>(p).segmentedControl(), 1);
             }}),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.internalName); });

}  // namespace
