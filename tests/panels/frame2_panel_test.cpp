// The frame panel: items, decorations, callouts, factor, moving the photo,
// confirm, re-edit, the dice's frame, its variants by class name, what it
// looks like, and a walk through it as a user takes it.

#include "tests/panels/frame_panel_test_util.h"

namespace frame2_panel_test {

using namespace frametest;

// Goes through one panel in sequence: shape, second shape, classic frame, square adaptor, no
// frame. Each part starts from the state the last one left, so the order of the blocks matters.
TEST_F(FramePanelsTest, ItemsSetUpBarSliderAndDecorations) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  const double W = ui::mainScreen().size.width;
  EXPECT_EQ(panel->filterDataArray().size(), 21u);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "none_mini");
  EXPECT_EQ(panel->renderCount(), 0) << "a fresh panel renders nothing";
  EXPECT_TRUE(panel->canConfirm());

  chooseFrame(*panel, "shapeHeart");
  ASSERT_NE(panel->frameDecorationActionBar(), nullptr);
  EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->frameDecorationActionBar()), 3);
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "frameSolidColor");
  ASSERT_NE(panel->factorSlider(), nullptr);
  // The slider starts at 170, to the right of the three decoration items. With no decoration bar
  // it starts at 10, as the classic frame shows further down.
  EXPECT_EQ(panel->factorSlider()->frame().minX(), 3 * 50 + 10 + 10);
  EXPECT_EQ(panel->factorSlider()->label()->text(), "50");
  EXPECT_EQ(panel->renderCount(), 1);
  ASSERT_NE(panel->image(), nullptr);
  // A white card with a heart window: white corners, the photo in the middle.
  const auto card = panel->image();
  const auto pixels = testsupport::pixelsOf(*card);
  const int w = static_cast<int>(card->size().width), h = static_cast<int>(card->size().height);
  // Four bytes to a pixel, rows from the top without padding: in an image 100 wide, at(3, 3)
  // points at byte (3 * 100 + 3) * 4 = 1212.
  auto at = [&](int x, int y) { return &pixels[static_cast<size_t>((y * w + x) * 4)]; };
  EXPECT_EQ(at(3, 3)[0], 255);
  EXPECT_EQ(at(3, 3)[1], 255);
  EXPECT_EQ(at(3, 3)[2], 255);
  const uint8_t* middle = at(w / 2, h / 2);
  // One channel below 255 is enough to tell the photo from the white card.
  EXPECT_FALSE(middle[0] == 255 && middle[1] == 255 && middle[2] == 255) << "the photo shows in the window";
  EXPECT_EQ(intOf(*panel->filter(), "frameType"), frameSolidColor);
  EXPECT_EQ(floatOf(*panel->filter(), "factor"), 0.5f);
  EXPECT_GT(floatOf(*panel->filter(), "initZoomScale"), 0);
  EXPECT_EQ(floatOf(*panel->filter(), "zoomScale"), floatOf(*panel->filter(), "initZoomScale"));

  // Another shape keeps bar, decoration and slider value.
  panel->factorSlider()->setValue(0.8);
  // The event is sent by hand to stand for the finger lifting after the value was set.
  panel->factorSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  settle();
  // Kept so that the comparison after the next shape is one of identity: the same bar object must
  // survive, not an equal one built anew.
  const auto decorationBar = panel->frameDecorationActionBar();
  tapItem(*decorationBar, "framePattern");
  settle();
  ASSERT_NE(panel->patternPopupPanel(), nullptr);
  // Tapping the pattern item opened its callout. It is closed and given a second to go before
  // another shape is chosen.
  panel->patternPopupPanel()->hide();
  advanceBy(1.0);
  chooseFrame(*panel, "shapeFlower");
  EXPECT_EQ(panel->frameDecorationActionBar(), decorationBar);
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "framePattern");
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.8);
  EXPECT_EQ(stringOf(*panel->frameFilter(), "shapeName"), "shapeFlower");
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), framePattern);

  // A classic frame: no decorations, the slider across the strip at 0.5.
  chooseFrame(*panel, "frameFilm");
  EXPECT_EQ(panel->frameDecorationActionBar(), nullptr);
  ASSERT_NE(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->factorSlider()->frame().minX(), 10);
  EXPECT_EQ(panel->factorSlider()->frame().width(), W - 20);
  // The 0.8 set for the shapes is not carried over to a classic frame.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.5);
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), frameOverlayTexture);

  chooseFrame(*panel, "frameSquareAdaptor");
  EXPECT_EQ(panel->factorSlider(), nullptr);
  ASSERT_NE(panel->frameDecorationActionBar(), nullptr);
  EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->frameDecorationActionBar()), 2);

  // No frame: both gone, the preview result shown, confirm at once.
  chooseFrame(*panel, "none_mini");
  EXPECT_EQ(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->frameDecorationActionBar(), nullptr);
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview, nullptr);
  // Compares pointers: the preview must show the very image the editor holds, not a copy of it.
  EXPECT_EQ(preview->imageWrapper(), previewResult());
  EXPECT_EQ(preview->getZoomScale(), 0);
  // Held to show that confirming without a frame leaves the result image the same object, even
  // though a step is added to the history.
  const auto before = previewResult();
  EXPECT_TRUE(panel->canConfirm());
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  auto step = edits().getUndoFilterAtIndex(0);
  // Choosing no frame is recorded as a step of its own type, under the same internal name as a
  // real frame.
  EXPECT_NE(std::dynamic_pointer_cast<PXFrameNone>(step), nullptr);
  EXPECT_EQ(step->internalName(), "frame2");
  EXPECT_EQ(previewResult(), before);
}

// Checks that reset returns to no frame and drops the slider, that a repeated choice reuses the
// open callout, and that picks in the pattern callout reach the filter's parameters.
TEST_F(FramePanelsTest, ResetCalloutsAndPatternValues) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  tapGadget(*panel, "reset");
  settle();
  EXPECT_EQ(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "none_mini");
  chooseFrame(*panel, "shapeCircle");
  ASSERT_NE(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->factorSlider()->alpha(), 1);
  // The slider was removed by the reset, so this one is new and begins at the default.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.5);

  // The solid colour decoration twice: one callout.
  const auto decorations = panel->frameDecorationActionBar();
  tapItem(*decorations, "frameSolidColor");
  advanceBy(0.5);
  auto first = panel->colorPopupPanel();
  ASSERT_NE(first, nullptr);
  // Chosen by a direct call while the callout is still open. The panel must answer with the
  // callout it has.
  panel->chooseDecorationItem(*decorations->getChooseListItem("frameSolidColor"));
  EXPECT_EQ(panel->colorPopupPanel(), first);
  // Counted over the whole window, so a second callout would be noticed wherever it was attached.
  EXPECT_EQ(countViews<PXPopupPanel>(*window), 1);
  first->hide();
  advanceBy(1.0);
  settle();

  // Pattern 3 with colour pair 9.
  tapItem(*decorations, "framePattern");
  advanceBy(0.5);
  auto popup = panel->patternPopupPanel();
  ASSERT_NE(popup, nullptr);
  std::shared_ptr<PXChoosableItemGroup> names, pairs;
  for (const auto& sub : popup->subviews()) {
    // Tag 100 marks the group of pattern names, and a group with another tag is taken for the
    // colour pairs. Subviews that are not groups are passed over.
    if (auto g = std::dynamic_pointer_cast<PXChoosableItemGroup>(sub)) (g->tag() == 100 ? names : pairs) = g;
  }
  ASSERT_NE(names, nullptr);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(names->items().size(), 7u);
  EXPECT_EQ(pairs->items().size(), 14u);
  tapInGroup(*names, 3);
  tapInGroup(*pairs, 9);
  settle();
  const auto& f = *panel->frameFilter();
  EXPECT_EQ(stringOf(f, "patternName"), "pattern_shapeHeart_40_distributionCross_20");
  // The floats are compared exactly, so the expected values use the same single-precision division
  // by 255; 141 / 255 is about 0.553.
  EXPECT_EQ(floatsOf(f, "patternColor"), (std::vector<float>{141 / 255.f, 0, 8 / 255.f, 1}));
  EXPECT_EQ(floatsOf(f, "backgroundColor"), (std::vector<float>{190 / 255.f, 0, 47 / 255.f, 1}));
  EXPECT_EQ(intOf(f, "patternColorCount"), 1);
  EXPECT_EQ(intOf(f, "frameType"), framePattern);
  // The icon name keeps the first two parts between underscores here, dropping the sizes and
  // distribution. A name without underscores comes back whole.
  EXPECT_EQ(PXFrame2PanelViewController::patternIconName("pattern_shapeHeart_40_distributionCross_20"),
            "pattern_shapeHeart");
  EXPECT_EQ(PXFrame2PanelViewController::patternIconName("patternPlaid"), "patternPlaid");
}

// Separates scroll changes made while a frame is being set up, which must not render, from later
// zooms and drags, which must. The exact count of 1 comes before the photo is moved at all.
TEST_F(FramePanelsTest, MovingThePhotoRendersButSettingUpDoesNot) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeSquare");
  EXPECT_EQ(panel->renderCount(), 1) << "the set-up's own scroll reports do not render";
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview->imageScrollView(), nullptr);
  const double zoom = preview->getZoomScale();

  preview->setZoomScale(zoom * 2);
  settle();
  // A lower bound, because one zoom may be reported more than once.
  EXPECT_GE(panel->renderCount(), 2);
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "zoomScale"), static_cast<float>(zoom * 2));

  // A drag inside the window moves the photo and renders.
  const int renders = panel->renderCount();
  const gfx::Point before = preview->getContentOffset();
  // Touches are given in window points, so the scroll view's bounds are converted before its
  // middle is used.
  const gfx::Rect area = preview->imageScrollView()->convertRectToView(preview->imageScrollView()->bounds(), nullptr);
  touch(ui::TouchPhase::Began, {area.midX(), area.midY()});
  // Six moves of 8 and 5 points add up to 48 and 30, the point where the finger then lifts.
  for (int i = 1; i <= 6; ++i) {
    touch(ui::TouchPhase::Moved, {area.midX() - 8.0 * i, area.midY() - 5.0 * i});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {area.midX() - 48, area.midY() - 30});
  // Leaves time for any movement after the lift to run out, so that the offset and the filter are
  // read at rest.
  advanceBy(2.0);
  settle();
  EXPECT_NE(preview->getContentOffset(), before);
  EXPECT_GT(panel->renderCount(), renders);
  // The filter stores the offset in pixels while the view reports points: 20 points on a screen of
  // scale 2 are stored as 40.
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "contentOffsetX"),
                  static_cast<float>(preview->getContentOffset().x * screenScale()));
}

// Builds a saved step by hand with values that differ from a fresh frame's, then re-edits it. A
// panel that fell back to its defaults would fail on zoom, offset or factor.
TEST_F(FramePanelsTest, PatternCircleReEditsWithZoomOffsetAndFactor) {
  openPhoto();
  const gfx::Size size = previewResult()->size();
  auto step = PXFrame2PanelViewController::createFilterFromInternalName("shapeCircle");
  ASSERT_NE(step, nullptr);
  step->setInternalName("frame2");
  auto& c = *step->parameterValueContainer();
  c.setIntValue_forParameter(framePattern, "frameType");
  c.setIntValue_forParameter(2, "patternNameIndex");
  c.setIntValue_forParameter(5, "patternColorIndex");
  c.setStringValue_forParameter(PXFrame2PanelViewController::patternNameArray()[2], "patternName");
  const float colour[4] = {0.5f, 0.8f, 0.7f, 1};
  c.setFloat32CArrayValue_count_forParameter(colour, 4, "patternColor");
  c.setFloat32CArrayValue_count_forParameter(colour, 4, "backgroundColor");
  c.setIntValue_forParameter(1, "patternColorCount");
  // The starting zoom depends on both the photo's size and the scroll area this shape leaves, so
  // it is computed from the step rather than written as a constant.
  const PXFrameScrollStart start = frameScrollStart(size, step->getInitRectOfScrollArea(size).size);
  c.setFloatValue_forParameter(static_cast<float>(start.zoom), "initZoomScale");
  // Half as much again as the starting zoom, so restoring the saved zoom can be told from starting
  // over.
  c.setFloatValue_forParameter(static_cast<float>(start.zoom * 1.5), "zoomScale");
  c.setFloatValue_forParameter(40, "contentOffsetX");
  c.setFloatValue_forParameter(30, "contentOffsetY");
  c.setFloatValue_forParameter(0.7f, "factor");
  // With the recorded width equal to the photo's own, the offsets of 40 and 30 pixels are expected
  // back unscaled.
  c.setFloatValue_forParameter(static_cast<float>(size.width), "previewImageWidth");

  auto panel = reEditFromHistory<PXFrame2PanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "shapeCircle");
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "framePattern");
  auto preview = panel->framePreviewView();
  EXPECT_NEAR(preview->getZoomScale(), start.zoom * 1.5, 1e-5);
  EXPECT_NEAR(preview->getContentOffset().x * screenScale(), 40, 1e-3);
  EXPECT_NEAR(preview->getContentOffset().y * screenScale(), 30, 1e-3);
  // The factor was stored as a float, so the slider holds 0.7f widened to double, about
  // 0.69999999. Comparing with the double 0.7 would fail.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.7f);
  ASSERT_NE(panel->image(), nullptr) << "renders once it has appeared";

  // The decoration and its indices must pass from the re-edited filter to the one made for the new
  // shape.
  chooseFrame(*panel, "shapeHeart");
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), framePattern);
  EXPECT_EQ(intOf(*panel->frameFilter(), "patternNameIndex"), 2);
  EXPECT_EQ(intOf(*panel->frameFilter(), "patternColorIndex"), 5);
}

// Covers a saved step that matches no item in the bar. With no current item, confirm must neither
// take it for "no frame" nor swap in another filter.
TEST_F(FramePanelsTest, UnlistedFrameKeepsItsOwnFilterOnConfirm) {
  openPhoto();
  auto step = std::make_shared<PXFrameSquareFilter>();  // no shape: not one of the bar's items
  step->setInternalName("frame2");
  step->parameterValueContainer()->setIntValue_forParameter(frameBlur, "frameType");
  auto panel = reEditFromHistory<PXFrame2PanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentChooseItem(), nullptr);
  ASSERT_NE(panel->image(), nullptr);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto kept = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(std::dynamic_pointer_cast<PXFrameNone>(kept), nullptr);
  // Compares the exact class name, since a cast would also accept a subclass.
  EXPECT_STREQ(kept->className(), "PXFrameSquareFilter");
}

// Rolls the dice many times on a small image and checks both how often a frame comes up and that
// each one is complete: its type, factor, zoom, offset and width.
TEST_F(FramePanelsTest, ShuffleAddsAFrameInSixOfElevenTimesTwentyOfTwentyOne) {
  openPhoto();
  auto factory = PXEditStackServices::shared().shuffleProviderFactory("PXFrame2PanelViewController");
  ASSERT_TRUE(factory);
  // A small photo keeps the many rolls quick.
  const auto photo = testsupport::photoCrop("chelsea.png", 100, 60, 96, 64);
  ASSERT_NE(photo, nullptr);
  // A fixed seed gives the same rolls on every run as far as the shuffle draws from std::rand.
  // Another library's generator may give another sequence, which the tolerance below allows for.
  std::srand(46);
  const int rolls = 400;
  int frames = 0;
  std::set<int> types;
  for (int i = 0; i < rolls; ++i) {
    auto image = photo->clone();
    const gfx::Size size = image->size();
    // Starts the staged list afresh for each roll, which the check for exactly one staged filter
    // relies on.
    edits().startShuffle();
    factory()->shuffle(*image);
    const auto staged = edits().shuffleFilterArray();
    // An empty list is a valid outcome: this roll added no frame.
    if (staged.empty()) continue;
    ++frames;
    ASSERT_EQ(staged.size(), 1u);
    auto frame = std::dynamic_pointer_cast<PXFrame2Filter>(staged[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<PXFrameNone>(frame), nullptr);
    EXPECT_EQ(frame->internalName(), "frame2");
    EXPECT_EQ(frame->name(), "Frame");
    types.insert(intOf(*frame, "frameType"));
    const float factor = floatOf(*frame, "factor");
    EXPECT_GE(factor, 0.5f);
    EXPECT_LE(factor, 1.0f);
    // A shuffled frame must leave the photo at the starting scroll for its own shape, so the start
    // is worked out again from the same size and area.
    const PXFrameScrollStart start = frameScrollStart(size, frame->getInitRectOfScrollArea(size).size);
    EXPECT_FLOAT_EQ(floatOf(*frame, "zoomScale"), static_cast<float>(start.zoom));
    EXPECT_FLOAT_EQ(floatOf(*frame, "initZoomScale"), static_cast<float>(start.zoom));
    EXPECT_FLOAT_EQ(floatOf(*frame, "contentOffsetX"), static_cast<float>(start.offset.x));
    EXPECT_FLOAT_EQ(floatOf(*frame, "contentOffsetY"), static_cast<float>(start.offset.y));
    EXPECT_FLOAT_EQ(floatOf(*frame, "previewImageWidth"), static_cast<float>(size.width));
  }
  // Leaves no filter staged from the last roll.
  edits().startShuffle();
  const double expected = 6.0 / 11 * 20.0 / 21 * rolls;
  // The expectation is 400 * 6/11 * 20/21, about 207.8, with 32 allowed either way, so 176 to 239
  // frames pass.
  EXPECT_NEAR(frames, expected, 0.08 * rolls);
  // Sets must match exactly: each of these five types has to turn up at least once in the 400
  // rolls, and no other type may.
  EXPECT_EQ(types, (std::set<int>{frameBlur, frameSolidColor, framePattern, frameMaskTexture, frameOverlayTexture}));
}

TEST_F(FramePanelsTest, VariantsOpenByClassName) {
  // The unsigned literals match the type of size(), and both tuples must have the same type for
  // the loop's list to be deduced.
  for (const auto& [name, items, internal] :
       {std::tuple{"PXFrameClassicPanelViewController", 5u, "frameClassic"},
        std::tuple{"PXFrameSquarePanelViewController", 21u, "frameSquare"}}) {
    // Made through the registry by name and then cast, so a variant that is not registered, or not
    // derived from the frame panel, stops the test here.
    auto panel = std::dynamic_pointer_cast<PXFrame2PanelViewController>(
        fnd::ClassRegistry<PXPanelViewController>::shared().make(name));
    ASSERT_NE(panel, nullptr) << name;
    EXPECT_EQ(panel->filterDataArray().size(), items);
    EXPECT_EQ(panel->filterInternalName(), internal);
    // Called for its effect alone: asking for the view loads it, and the bar's items are counted
    // afterwards.
    panel->view();
    EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->actionBar()), static_cast<int>(items));
  }
}

TEST_F(FramePanelsTest, HeartOnPatternWithCalloutLooksRight) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  tapItem(*panel->frameDecorationActionBar(), "framePattern");
  advanceBy(0.5);
  settle();
  ASSERT_NE(panel->patternPopupPanel(), nullptr);
  // Gives the callout time to finish appearing, since the whole screen is compared with the stored
  // picture.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("frame_panel_heart_pattern"));
}

TEST_F(FramePanelsTest, WalkOverlayMenuHeartPinchDragConfirmUndo) {
  openPhoto();
  // The pixels are copied because undo is judged by content: the result after it may be a
  // different image object.
  const auto photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview->imageScrollView(), nullptr);
  const double z0 = preview->getZoomScale();
  const gfx::Rect area = preview->imageScrollView()->convertRectToView(preview->imageScrollView()->bounds(), nullptr);

  // Pinch out, then drag.
  window->handleTouches({{0, ui::TouchPhase::Began, {area.midX() - 10, area.midY()}},
                         {1, ui::TouchPhase::Began, {area.midX() + 10, area.midY()}}});
  for (int i = 1; i <= 4; ++i) {
    window->handleTouches({{0, ui::TouchPhase::Moved, {area.midX() - 10 - 5.0 * i, area.midY()}},
                           {1, ui::TouchPhase::Moved, {area.midX() + 10 + 5.0 * i, area.midY()}}});
    advanceBy(1.0 / 60);
  }
  window->handleTouches({{0, ui::TouchPhase::Ended, {area.midX() - 30, area.midY()}},
                         {1, ui::TouchPhase::Ended, {area.midX() + 30, area.midY()}}});
  advanceBy(0.1);
  settle();
  // Asks for only half of the threefold spread, which leaves room for movement used up before the
  // pinch is recognised.
  EXPECT_GT(preview->getZoomScale(), z0 * 1.5);
  // Taken after the pinch has rendered, so a difference later can come only from the drag.
  const auto zoomed = testsupport::pixelsOf(*panel->image());
  touch(ui::TouchPhase::Began, {area.midX(), area.midY()});
  for (int i = 1; i <= 6; ++i) {
    touch(ui::TouchPhase::Moved, {area.midX() + 6.0 * i, area.midY() + 6.0 * i});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {area.midX() + 36, area.midY() + 36});
  advanceBy(2.0);
  settle();
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), zoomed) << "the drag moved the photo";

  const auto shown = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->internalName(), "frame2");
  EXPECT_EQ(step->name(), "Frame") << "the history row's name";
  EXPECT_EQ(stringOf(*step, "shapeName"), "shapeHeart");
  // The confirmed step must carry the zoom reached by the pinch, not the one the frame started
  // with.
  EXPECT_FLOAT_EQ(floatOf(*step, "zoomScale"), static_cast<float>(preview->getZoomScale()));
  // The image the panel last rendered becomes the editor's result itself, as the pointers are
  // compared.
  EXPECT_EQ(previewResult(), shown);

  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  // Undo goes on after the tap returns, so the run loop turns until the busy indicator is gone,
  // with a limit of 60, before the result is read.
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

}  // namespace
