// The history sheet on the launched editor: its rows, its layout on the
// default screen, delete, move and re-edit of steps, the save of the chain
// as a DIY filter, and what it looks like over the editor.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "editor/chain_rendering.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "filters/adjust/slider_adjustments.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "history/save_as_diy_filter.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/key.h"
#include "platform/ui/text_field.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/new_path_manager.h"
#include "shell/panel_gadget.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/sliders_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace history_sheet_test {

using testsupport::findItem;
using testsupport::showsLabel;

// Fixture for the sheet tests. Table row 0 is the original photo and the step with undo index i
// sits on row i + 1, so tests here subtract one when they go from a row to getUndoFilterAtIndex.
// With no steps, a row carrying kEmptyText takes their place.
class HistoryTest : public testsupport::LaunchedEditorTest {
 protected:
  // The base fixture gets the history registration function because the sheet is asked for by its
  // class name as a string, and that name has to be registered before a test opens it.
  HistoryTest() : LaunchedEditorTest(registerHistoryClasses) {}

  // Needs an open photo. The values lie well away from a neutral 1, so each step changes the
  // picture, and the three classes differ, so a wrong order shows up in stepNames().
  void addThreeSteps() {
    addStep("PXBrightnessFilter", 1.3f);
    addStep("PXContrastFilter", 1.4f);
    addStep("PXSaturationFilter", 0.5f);
  }

  // The sheet as the history button opens it, slid into place.
  std::shared_ptr<PXHistoryViewController> openSheet() {
    return showScreen<PXHistoryViewController>("PXHistoryViewController");
  }
  // Distance in points from the top of the screen to the sheet's upper edge. It falls as the sheet
  // grows and is 0 when the sheet fills the screen.
  static double top(PXHistoryViewController& sheet) { return sheet.view()->frame().minY(); }

  // The dice, with a preset that darkens and no overlay: one staged step.
  void rollTheDice() {
    // The provider has two duties: process the working image, so that the rolled picture shows the
    // look, and hand the same step to the filter manager, so that the look can later be applied as
    // a step. Without the second, the picture would change with no step staged behind it.
    class Darken : public PXShuffleProvider {
     public:
      void shuffle(PXImageWrapper& image) override {
        auto step = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
        step->parameterValueContainer()->setFloatValue_forParameter(0.3f, PXSliderAdjustmentParameter);
        step->process(image);
        PXFilterManager::sharedSingleton().addShuffleFilter(step);
      }
    };
    auto& services = PXEditStackServices::shared();
    // The same provider goes under each preset class name, so the roll has the same outcome
    // whichever of these presets the shuffle picks.
    for (std::string_view preset : PXShufflePresetPanelClassNames)
      services.registerShuffleProvider(std::string(preset), [] { return std::make_shared<Darken>(); });
    // The render must finish before the providers are removed and before a test asks for the
    // staged look or its image.
    edits().shuffle();
    finishRenders();
    // The services object is shared by the whole process, so providers left in it would also
    // answer a later roll.
    services.removeAllShuffleProviders();
  }

  // Reads the text a row shows. The layout comes first so that cells exist for the current rows,
  // and a missing cell gives a marker text, which makes the comparison fail with a readable
  // message instead of a crash. The cast is unchecked: the view under kLabelTag has to be a label.
  static std::string labelOf(ui::TableView& table, int row) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    if (!cell) return "<no cell>";
    return std::static_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(PXHistoryViewController::kLabelTag))
        ->text();
  }
  // Returns null both for a missing cell and for an icon view without an image, so a test that
  // compares it with a named image must also check that the image is not null.
  static std::shared_ptr<gfx::Image> iconOf(ui::TableView& table, int row) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    if (!cell) return nullptr;
    return std::static_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(PXHistoryViewController::kIconTag))
        ->image();
  }
  // Turns a rectangle in a view's own coordinates into its centre in window coordinates, which is
  // what the touch helpers take. The null target view means the window.
  gfx::Point centreOf(const gfx::Rect& r, const ui::View& in) const {
    const gfx::Rect w = in.convertRectToView(r, nullptr);
    return {w.midX(), w.midY()};
  }
};

// Shown in two cases: as the sole row when there is no photo, and on row 1 below the original when
// the photo has no steps yet.
const std::string kEmptyText = "Edit history will be shown up here.\nYou can Delete/Move/Re-edit it.";

// Walks through the three states of the table: no photo gives 1 row, a photo without steps gives
// 2, and a photo with two steps gives 3. The save button and the editable rows are checked in each
// state, since both depend on there being steps.
TEST_F(HistoryTest, RowsFollowThePhotoAndItsSteps) {
  {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto& table = *sheet->tableView();
    EXPECT_EQ(table.numberOfRows(0), 1) << "no photo";
    EXPECT_EQ(labelOf(table, 0), kEmptyText);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(sheet->canEditRowAtIndex(0));
    sheet->hide();
    // The sheet leaves the view tree when its slide out ends, so the time has to pass before the
    // next sheet is opened.
    advanceBy(0.3);
  }
  openPhoto();
  {
    auto sheet = openSheet();
    auto& table = *sheet->tableView();
    ASSERT_EQ(table.numberOfRows(0), 2) << "the original and the empty row";
    EXPECT_EQ(labelOf(table, 0), "Original Photo");
    EXPECT_EQ(iconOf(table, 0), ui::imageNamed("photo"));
    EXPECT_EQ(labelOf(table, 1), kEmptyText);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(sheet->canEditRowAtIndex(1));
    sheet->hide();
    advanceBy(0.3);
  }
  addStep("PXBrightnessFilter", 1.3f);
  // A DIY filter is itself one step, whatever it holds, so it takes one row. The copyFlag of 1 set
  // below turns its label from the bare name into Copy of "Dusk".
  auto diy = std::make_shared<PXDIYFilter>();
  diy->setName("Dusk");
  diy->addSubFilter(fnd::ClassRegistry<PXFilter>::shared().make("PXContrastFilter"));
  diy->parameterValueContainer()->setIntValue_forParameter(1, "copyFlag");
  edits().addFilter(diy);
  // The filter was put into the list directly, so the render has to be asked for here. The empty
  // callback means that nobody waits for the result; finishRenders does the waiting.
  edits().updatePreviewImage({});
  finishRenders();

  auto sheet = openSheet();
  auto& table = *sheet->tableView();
  ASSERT_EQ(table.numberOfRows(0), 3);
  EXPECT_EQ(labelOf(table, 1), edits().getUndoFilterAtIndex(0)->name());
  EXPECT_EQ(iconOf(table, 1), ui::imageNamed("brightness"));
  EXPECT_EQ(labelOf(table, 2), "Copy of \"Dusk\"");
  EXPECT_EQ(iconOf(table, 2), ui::imageNamed("diyfilter"));
  // If the image were missing, both sides of the comparison above would be null and it would pass,
  // so the icon is also checked on its own.
  ASSERT_NE(iconOf(table, 2), nullptr);
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
  EXPECT_TRUE(sheet->canEditRowAtIndex(2));
  EXPECT_FALSE(sheet->canEditRowAtIndex(0));
}

// Layout arithmetic on the 375 by 667 screen: 4 rows of 80 points make a table of 320, and the 50
// points above it and 70 below bring the sheet to 440. The sheet stands on the bottom edge, so its
// top is 667 - 440 = 227. The buttons start 10 points below the table, at 50 + 320 + 10 = 380.
TEST_F(HistoryTest, SheetHeightFollowsTheRowsUpToTheScreen) {
  openPhoto();
  addThreeSteps();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->sheetHeight(), 440);
  EXPECT_EQ(top(*sheet), 227);
  EXPECT_EQ(sheet->closeButton()->frame().origin, (gfx::Point{100, 380}));
  EXPECT_EQ(sheet->saveButton()->frame().origin, (gfx::Point{225, 380}));
  EXPECT_EQ(sheet->tableView()->frame(), gfx::makeRect(0, 50, 375, 320));
  // "Save as DIY Filter" is wider than its 50-point button and still centred
  // under its icon.
  sheet->view()->window()->layoutIfNeeded();
  // Hides the fixture's method of the same name within this test and gives just the horizontal
  // middle of a view in window coordinates, so a label and the button that holds it can be
  // compared directly.
  auto centreOf = [](const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr).midX(); };
  for (const auto& button : {sheet->closeButton(), sheet->saveButton()}) {
    ASSERT_NE(button->label(), nullptr);
    EXPECT_NEAR(centreOf(*button->label()), centreOf(*button), 0.5) << button->displayName();
  }
  sheet->hide();
  advanceBy(0.3);
  // Hiding has to detach both the view and the controller. A controller left among the root's
  // children would keep the closed sheet alive.
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(sheet->parentViewController(), nullptr);

  // Eight steps and the original make 9 rows, or 720 points. With the 120 points around the table
  // the sheet would need 840, more than the 667 there are, so it stops at the screen height and
  // the table gets 667 - 120 = 547 and scrolls.
  for (int i = 0; i < 5; ++i) addStep("PXGammaFilter", 1.1f + 0.1f * i);
  sheet = openSheet();
  EXPECT_EQ(sheet->sheetHeight(), H());
  EXPECT_EQ(top(*sheet), 0);
  auto& table = *sheet->tableView();
  EXPECT_EQ(table.frame().height(), 547);
  // The scroll to the newest row is animated, so the offset is read after it has had time to end.
  advanceBy(1.0);
  // Scrolled to (0, 8 x 80 - 1, 375, 80): the newest row, up to its last line.
  EXPECT_EQ(table.rectForRow({0, 8}).minY(), 640);
  // Works out to 172: the rectangle to be shown ends at 639 + 80 = 719, and 719 - 547 = 172 brings
  // that edge to the bottom of the table. This is one point short of the furthest offset, 720 -
  // 547 = 173.
  EXPECT_EQ(table.contentOffset().y, 8 * 80 - 1 + 80 - 547);
}

// Follows a delete through its phases: the step leaves the list at once, the table shows the
// original alone while the render runs, and 100 ms after the render the empty row appears and the
// sheet shrinks.
TEST_F(HistoryTest, DeletingTheOnlyStepShrinksTheSheetAfterItsRender) {
  openPhoto();
  addStep("PXBrightnessFilter", 1.3f);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto& table = *sheet->tableView();
  table.layoutIfNeeded();
  auto cell = table.cellForRow({0, 1});
  ASSERT_NE(cell, nullptr);
  // Deleting takes two taps: the control on the row brings out the Delete button, and after its
  // animation the button does the work.
  tapAt(centreOf(cell->deleteControlFrame(), *cell));
  advanceBy(0.3);
  tapAt(centreOf(cell->deleteButtonFrame(), *cell));
  // Checked before any render is finished, since the list changes in the tap itself and the
  // picture follows.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_TRUE(sheet->isDeleting());
  EXPECT_EQ(table.numberOfRows(0), 1) << "only the original while the render runs";

  finishRenders();
  // The two advances stand on either side of the 100 ms wait: at 99 ms the table still has one
  // row, and at 101 ms the delete is over.
  advanceBy(0.099);
  EXPECT_EQ(table.numberOfRows(0), 1) << "until 100 ms after the render";
  advanceBy(0.002);
  EXPECT_FALSE(sheet->isDeleting());
  EXPECT_EQ(table.numberOfRows(0), 2);
  EXPECT_EQ(labelOf(table, 1), kEmptyText);
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  // The sheet's change of height is animated. At its end there are two rows, so the table is 160
  // high, the buttons start at 50 + 160 + 10 = 220, and the sheet stands 160 + 120 = 280 above the
  // bottom edge.
  advanceBy(0.25);
  EXPECT_EQ(H() - top(*sheet), 280);
  EXPECT_EQ(sheet->closeButton()->frame().minY(), 220);
  EXPECT_EQ(table.frame().height(), 160);
}

TEST_F(HistoryTest, AStepDroppedOnTheOriginalLandsFirstAndADropInPlaceRendersNothing) {
  openPhoto();
  addThreeSteps();
  const std::vector<std::string> before = stepNames();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto& table = *sheet->tableView();

  // Drags a row by its grip in ten small moves with a sixtieth of a second after each, so that the
  // table sees a moving finger and not a jump. From row 3 to row 0 the distance is -3 x 80 = -240
  // points. An ASSERT in here leaves just the lambda, and the test goes on after the call.
  auto drag = [&](int fromRow, int toRow) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, fromRow});
    ASSERT_NE(cell, nullptr);
    const gfx::Point grip = centreOf(cell->reorderControlFrame(), *cell);
    const double dy = (toRow - fromRow) * PXHistoryViewController::kRowHeight;
    touch(ui::TouchPhase::Began, grip);
    for (int i = 1; i <= 10; ++i) {
      touch(ui::TouchPhase::Moved, {grip.x, grip.y + dy * i / 10});
      advanceBy(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, {grip.x, grip.y + dy});
    advanceBy(0.3);
  };

  // The capture is in place before either drag, so the count of the move message below covers the
  // drop in place as well as the real move.
  fnd::LogCapture log;
  drag(3, 3);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing()) << "a drop in place renders nothing";
  EXPECT_EQ(stepNames(), before);

  // Row 3 holds index 2. Row 0 is the original and has no index of its own, so a drop there is
  // taken as index 0 and the dragged step becomes the first one, with the photo still on top.
  drag(3, 0);
  EXPECT_EQ(log.countContaining("move index0 2 to index1 0"), 1u);
  // The order is right before the render has finished. The labels are read later, once the render
  // and the row animation are over.
  EXPECT_EQ(stepNames(), (std::vector<std::string>{before[2], before[0], before[1]}));
  finishRenders();
  advanceBy(0.3);
  EXPECT_EQ(labelOf(table, 1), edits().getUndoFilterAtIndex(0)->name());
  EXPECT_EQ(labelOf(table, 0), "Original Photo");
}

// A row's Delete button stands beside its grip (it lay over the grip): with
// the button showing, a touch on the grip lifts the row and one on the
// button deletes it.
TEST_F(HistoryTest, ARowsDeleteButtonAndGripEachTakeTheirOwnTouch) {
  openPhoto();
  addThreeSteps();
  const std::vector<std::string> before = stepNames();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto& table = *sheet->tableView();
  // Brings out a row's Delete button and returns the cell. EXPECT with an early return is used
  // because gtest's ASSERT macros need a function that returns void; the caller asserts on the
  // returned cell instead.
  auto reveal = [&](int row) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    EXPECT_NE(cell, nullptr) << row;
    if (!cell) return cell;
    tapAt(centreOf(cell->deleteControlFrame(), *cell));
    advanceBy(0.3);
    EXPECT_TRUE(cell->showsDeleteConfirmation()) << row;
    return cell;
  };

  auto cell = reveal(3);
  ASSERT_NE(cell, nullptr);
  // The two areas may share an edge but not overlap, so a touch at the centre of one cannot fall
  // inside the other.
  EXPECT_LE(cell->deleteButtonFrame().maxX(), cell->reorderControlFrame().minX());
  {
    // The row with its Delete button out.
    const auto shot = host_->screenshot();
    // Cuts the row out of the full screenshot. The row's place is in points and the pixels are in
    // screen scale, so both y and height are multiplied: at a scale of 2, a row 80 points high
    // that starts at 500 becomes 160 pixel rows from row 1000.
    ASSERT_NE(shot, nullptr);
    const double scale = ui::mainScreen().scale;
    const gfx::Rect row = cell->convertRectToView(cell->bounds(), nullptr);
    const int x = 0, y = int(row.minY() * scale), w = shot->pixelWidth(), h = int(row.height() * scale);
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    // The source pointer is moved to the first pixel of the row, y x w + x pixels of 4 bytes each.
    // The stride stays that of the whole screenshot, w x 4, so each step down lands on the next
    // line of the same picture.
    const auto crop = gfx::Image::createFromPixels(pixels.data() + (size_t(y) * w + x) * 4, size_t(w) * 4, w, h,
                                                   gfx::PixelLayout::RGBX);
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(testsupport::matchesGolden(*crop, "history_row_delete", 3));
  }

  const gfx::Point grip = centreOf(cell->reorderControlFrame(), *cell);
  // Two rows up, -160 points: from row 3 to row 1, which makes the third step the first.
  const double dy = -2 * PXHistoryViewController::kRowHeight;
  touch(ui::TouchPhase::Began, grip);
  // Touching the grip is enough to put the Delete button away, before the finger has moved.
  EXPECT_FALSE(cell->showsDeleteConfirmation());
  for (int i = 1; i <= 10; ++i) {
    touch(ui::TouchPhase::Moved, {grip.x, grip.y + dy * i / 10});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {grip.x, grip.y + dy});
  EXPECT_EQ(stepNames(), (std::vector<std::string>{before[2], before[0], before[1]})) << "the grip moved the row";
  finishRenders();
  advanceBy(0.3);

  // After the move the order is before[2], before[0], before[1], so row 2, index 1, now holds
  // before[0]. Deleting it leaves before[2] and before[1].
  cell = reveal(2);
  ASSERT_NE(cell, nullptr);
  tapAt(centreOf(cell->deleteButtonFrame(), *cell));
  EXPECT_EQ(stepNames(), (std::vector<std::string>{before[2], before[1]})) << "the button deleted its row";
  finishRenders();
}

// Works by object identity: a cancelled re-edit has to leave the same filter object in the list,
// and a confirmed one has to put a new object in its place while the other steps stay as they are.
TEST_F(HistoryTest, ReEditConfirmReplacesTheStepAndRenewsLaterThumbnails) {
  openPhoto();
  addThreeSteps();
  const auto first = edits().getUndoFilterAtIndex(0);
  const auto second = edits().getUndoFilterAtIndex(1);
  // Holding the old thumbnails keeps them alive, so a new image cannot be given the address of a
  // freed one, and a difference in pointers later really means a new picture.
  const auto oldFirstThumb = first->historyPreviewImage();
  const auto oldThirdThumb = edits().getUndoFilterAtIndex(2)->historyPreviewImage();
  ASSERT_NE(oldFirstThumb, nullptr);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);

  // Cancel changes nothing.
  sheet->tableView()->layoutIfNeeded();
  // A tap on row 1 starts the re-edit of index 0. The render has to finish and the panel has to
  // slide in before the panel can be asked for.
  tap(*sheet->tableView()->cellForRow({0, 1}));
  finishRenders();
  advanceBy(0.5);
  auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(panel, nullptr) << "brightness has no panel of its own: the slider panel";
  // During a re-edit the sheet is made transparent and not closed, so the same sheet comes back
  // when the panel goes.
  EXPECT_EQ(sheet->view()->alpha(), 0);
  // The panel opens on the value the step was made with and not on the filter's default, so a
  // confirm without a change would keep the look.
  EXPECT_FLOAT_EQ(static_cast<float>(panel->sliderArray()[0]->value()), 1.3f);
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  advanceBy(0.25);
  EXPECT_EQ(sheet->view()->alpha(), 1);
  settle();
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), first);
  EXPECT_EQ(edits().count(), 3u);
  // The flag has to be down again, or the next filter added would still count as the outcome of
  // this re-edit.
  EXPECT_FALSE(edits().isReEditingFilter());

  // Confirm replaces the step in place and renders every later one again.
  sheet->tableView()->layoutIfNeeded();
  tap(*sheet->tableView()->cellForRow({0, 1}));
  finishRenders();
  advanceBy(0.5);
  panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(panel, nullptr);
  slideFirstAndConfirm(*panel, 0.4);
  advanceBy(0.25);
  EXPECT_EQ(sheet->view()->alpha(), 1);
  ASSERT_EQ(edits().count(), 3u);
  const auto replaced = edits().getUndoFilterAtIndex(0);
  EXPECT_NE(replaced, first);
  EXPECT_FLOAT_EQ(replaced->parameterValueContainer()->getFloatValueForParameter(PXSliderAdjustmentParameter), 0.4f);
  // The contrast step keeps its object; a re-edit of one step does not rebuild the rest of the
  // list.
  EXPECT_EQ(edits().getUndoFilterAtIndex(1), second);
  EXPECT_NE(replaced->historyPreviewImage(), oldFirstThumb);
  // Saturation was not edited, but its thumbnail shows the picture after it, and that picture now
  // starts from another brightness.
  EXPECT_NE(edits().getUndoFilterAtIndex(2)->historyPreviewImage(), oldThirdThumb) << "later steps follow";
  EXPECT_EQ(labelOf(*sheet->tableView(), 1), replaced->name());
}

// Thumbnails follow the preview of each render: the first step edited from
// the history, undone and redone, and the sheet opened again shows the
// chain as a fresh render draws it; a sheet opened after a render's image
// is shown but before its thumbnails are drawn shows none of the chain
// before, then the right ones as they come.
TEST_F(HistoryTest, RowsShowTheChainsThumbnailsAfterReEditUndoRedoAndWhenOpenedMidRender) {
  openPhoto();
  addThreeSteps();
  // Gives the picture on a row, or null when the row has no cell or no picture yet. The last part
  // of the test relies on telling null from a picture.
  const auto thumbnailOf = [](PXHistoryViewController& sheet, int row) -> std::shared_ptr<gfx::Image> {
    sheet.tableView()->layoutIfNeeded();
    auto cell = sheet.tableView()->cellForRow({0, row});
    if (!cell) return nullptr;
    return std::static_pointer_cast<ui::ImageView>(
               cell->contentView()->viewWithTag(PXHistoryViewController::kThumbnailTag))
        ->image();
  };
  // Compares the rows with a chain rendered anew, in two ways: the row must show the very image
  // object its step holds, and that image must match the fresh one in its pixels. The first finds
  // a row that was not refreshed, the second a step whose own thumbnail is out of date.
  const auto expectRowsShowTheChain = [&](PXHistoryViewController& sheet, const std::string& when) {
    SCOPED_TRACE(when);
    // Kept results are dropped first so that the chain is really computed again. Otherwise an
    // outdated result could be used for both sides, and the comparison would prove nothing.
    PXEditChain::dropKeptStepResults();
    auto fresh = edits().editChain();
    ASSERT_NE(fresh->generatePreviewImageAfterFiltered(), nullptr);
    // Starts at 1 because row 0 is the original, which has no step. Row r is compared with step r
    // - 1.
    for (int row = 1; row <= int(edits().count()); ++row) {
      const auto shown = thumbnailOf(sheet, row);
      ASSERT_NE(shown, nullptr) << "row " << row;
      EXPECT_EQ(shown, edits().getUndoFilterAtIndex(size_t(row - 1))->historyPreviewImage()) << "row " << row;
      const auto want = fresh->steps()[size_t(row - 1)]->historyPreviewImage();
      ASSERT_NE(want, nullptr);
      const fnd::Data got = shown->copyPixels(gfx::PixelLayout::RGBX), wanted = want->copyPixels(gfx::PixelLayout::RGBX);
      ASSERT_EQ(got.size(), wanted.size()) << "row " << row;
      int worst = 0;
      // Keeps the largest difference found in a single channel byte. A difference of up to 2 in
      // 255 is let through as rounding; a thumbnail of another brightness would differ by much
      // more.
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(wanted[i])));
      EXPECT_LE(worst, 2) << "row " << row << " is not the chain's thumbnail";
    }
  };

  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->tableView()->layoutIfNeeded();
  tap(*sheet->tableView()->cellForRow({0, 1}));
  finishRenders();
  advanceBy(0.5);
  auto panel = reEditPanel<PXSlidersPanelViewController>();
  ASSERT_NE(panel, nullptr);
  slideFirstAndConfirm(*panel, 0.4);
  advanceBy(0.25);
  settle();
  expectRowsShowTheChain(*sheet, "the first step re-edited");
  sheet->hide();
  advanceBy(0.5);
  settle();
  // Undo and redo each get their own finished render, so the redo starts from a picture that
  // already shows the undo.
  edits().undo();
  finishRenders();
  edits().redo();
  finishRenders();
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  expectRowsShowTheChain(*sheet, "then undone and redone");
  sheet->hide();
  advanceBy(0.5);
  settle();

  // The first step changed again, and two renders asked for while the
  // queue is held: the first shows its image and leaves the thumbnails to
  // the second, which is held until the sheet is open.
  std::vector<std::shared_ptr<gfx::Image>> older;
  // Takes the thumbnails of the chain before the change, one for each step in order, so that
  // older[row - 1] belongs to the same row as below. Holding the images also keeps their addresses
  // from being used again.
  for (const auto& step : edits().filterArray()) older.push_back(step->historyPreviewImage());
  // The filter added between the begin and the end of a re-edit takes the place of the chosen
  // step, so the number of rows stays the same and the older thumbnails still line up.
  ASSERT_TRUE(edits().beginReEditFilter(edits().getUndoFilterAtIndex(0)));
  auto changed = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
  changed->parameterValueContainer()->setFloatValue_forParameter(0.7f, PXSliderAdjustmentParameter);
  edits().addFilter(changed);
  edits().endReEditFilter();
  // Each hold lasts until released, or until the test ends early: a promise
  // dropped unkept releases it too, so a failed test does not hang.
  std::promise<void> releaseFirst, releaseSecond;
  // A shared future is used because a lambda that holds one can be copied, while a plain future
  // would make it movable only. The queue then holds, in this order: first wait, first render,
  // second wait, second render.
  filterQueue()->async([held = releaseFirst.get_future().share()] { held.wait(); });
  edits().updatePreviewImage([] {});
  filterQueue()->async([held = releaseSecond.get_future().share()] { held.wait(); });
  edits().updatePreviewImage([] {});
  // Read while the first render is still held back, so any change from this image means that the
  // first render has delivered its result.
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  releaseFirst.set_value();
  ASSERT_TRUE(dispatch::runUntil([&] { return PXCoreDataManager::sharedSingleton().previewResultImage() != before; }, 30));
  // The sheet is opened while the second render still waits. The pointer is cleared and then
  // looked up among the root's children, so the sheet closed above cannot be mistaken for the new
  // one.
  EXPECT_TRUE(showScreenNamed("PXHistoryViewController"));
  advanceBy(0.3);
  sheet.reset();
  for (const auto& child : root->childViewControllers()) {
    if (auto found = std::dynamic_pointer_cast<PXHistoryViewController>(child)) sheet = found;
  }
  ASSERT_NE(sheet, nullptr);
  for (int row = 1; row <= int(edits().count()); ++row) {
    const auto shown = thumbnailOf(*sheet, row);
    // A row may be blank here or already show a new picture; what it may not show is the picture
    // from before the change.
    EXPECT_TRUE(shown == nullptr || shown != older[size_t(row - 1)]) << "row " << row << " shows the older chain";
  }
  // The hold has to go before finishRenders, since the second render stands behind it in the queue
  // and could not finish otherwise.
  releaseSecond.set_value();
  finishRenders();
  settle();
  expectRowsShowTheChain(*sheet, "opened between the image and its thumbnails");
}

// A look rolled with the dice, then a step re-edited from the history and
// cancelled: the screen comes back to the applied steps, and the export
// holds what the screen shows, not the look the screen left.
TEST_F(HistoryTest, AReEditLeavesARolledLookThatTheExportWouldOtherwiseApply) {
  openPhoto();
  addThreeSteps();
  rollTheDice();
  ASSERT_TRUE(edits().isShuffleStaged());

  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->tableView()->layoutIfNeeded();
  // Row 2 is the contrast step. Any step would serve, since the re-edit is cancelled; the plain
  // panel type is enough to reach its cancel item.
  tap(*sheet->tableView()->cellForRow({0, 2}));
  finishRenders();
  advanceBy(0.5);
  auto panel = root->reEditFilterPanelViewController();
  ASSERT_NE(panel, nullptr);
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  advanceBy(0.25);
  settle();
  sheet->hide();
  advanceBy(0.5);
  settle();

  const auto shown = PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
  EXPECT_EQ(shown, PXCoreDataManager::sharedSingleton().previewResultImage()) << "the screen shows the applied steps";
  EXPECT_FALSE(edits().isShuffleStaged()) << "a look no longer shown stays staged";
  bool exported = false;
  // The completion runs while finishRenders waits, and it writes to a local variable by reference,
  // so the render has to finish inside this test.
  edits().processImageSize_completionBlock({612, 612}, [&](std::shared_ptr<gfx::Image> image) { exported = image != nullptr; });
  finishRenders();
  EXPECT_TRUE(exported);
  // Applying a staged look adds its steps to the list, so a count above 3 would show that the
  // export had taken the look in.
  EXPECT_EQ(edits().count(), 3u) << "the export applied a look the screen did not show";
}

// A look rolled with the dice and applied: its steps show in the history as
// confirmed ones do, each with the picture right after it.
TEST_F(HistoryTest, StepsOfAnAppliedRollShowTheirThumbnails) {
  openPhoto();
  addStep("PXContrastFilter", 1.4f);
  rollTheDice();
  ASSERT_TRUE(edits().isShuffleStaged());
  // The rolled picture is fetched before finishShuffle, while the look is still staged; it is the
  // reference for the comparison at the end.
  const auto rolled = edits().shuffleImage();
  edits().finishShuffle();  // as the menu bar does before it opens a tool
  // One contrast step and one rolled step, which is why rows 1 and 2 are looked at below.
  ASSERT_EQ(edits().count(), 2u);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->tableView()->layoutIfNeeded();
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    auto cell = sheet->tableView()->cellForRow({0, row});
    ASSERT_NE(cell, nullptr);
    auto thumbnail =
        std::static_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(PXHistoryViewController::kThumbnailTag));
    EXPECT_NE(thumbnail->image(), nullptr) << "a row with no picture";
  }
  const auto last = edits().getUndoFilterAtIndex(1)->historyPreviewImage();
  ASSERT_NE(last, nullptr);
  const auto expected = rolled->generateSquareThumbnailImage(PXHistoryThumbnailDimension);
  ASSERT_NE(expected, nullptr);
  // Compared byte for byte with no tolerance, since the thumbnail is expected to be scaled down
  // from this same picture and not rendered a second time.
  EXPECT_EQ(last->copyPixels(gfx::PixelLayout::RGBX), expected->copyPixels(gfx::PixelLayout::RGBX))
      << "the rolled step's thumbnail is the rolled picture";
}

// Closes the sheet while the render of a delete is still pending. The delete itself must stand,
// but neither the render nor the notification centre may keep the sheet alive or act on it
// afterwards.
TEST_F(HistoryTest, AClosedSheetRunsNothingLater) {
  openPhoto();
  addThreeSteps();
  std::weak_ptr<PXHistoryViewController> weak;
  {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    weak = sheet;
    // Calls the table's delete handler directly, without the taps, so that the sheet can be hidden
    // before the render has had a chance to finish.
    sheet->commitDelete(*sheet->tableView(), {0, 2});
    sheet->hide();
  }
  advanceBy(0.3);
  // The inner block has dropped the test's own pointer, so if the sheet still exists here,
  // something else owns it.
  EXPECT_TRUE(weak.expired()) << "the pending render does not keep the sheet";
  finishRenders();
  advanceBy(0.2);
  // Three steps less the one on row 2. The render that finishes after the sheet has gone leaves
  // the list alone.
  EXPECT_EQ(edits().count(), 2u);
  // The observer went with the sheet: the notification renders nothing.
  fnd::NotificationCenter::defaultCenter().post(PXReEditFilterConfirmedNotification);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

// With one step the rows are 0 and 1. A delete on row 5 and a move to row 7 each log one message
// and change nothing. A tap on row 0, the original, is ordinary use and logs nothing, so the count
// is 2 and not 3.
TEST_F(HistoryTest, RowsOutsideTheStepListAreIgnored) {
  openPhoto();
  addStep("PXBrightnessFilter", 1.3f);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  fnd::LogCapture log;
  sheet->commitDelete(*sheet->tableView(), {0, 5});
  sheet->moveRow(*sheet->tableView(), {0, 1}, {0, 7});
  sheet->didSelectRow(*sheet->tableView(), {0, 0});
  EXPECT_EQ(edits().count(), 1u);
  EXPECT_EQ(log.countContaining("holds no step"), 2u);
  EXPECT_FALSE(edits().isReEditingFilter());
}

// A row finds its icon by the filter's internal name in lower case, so a newly registered filter
// without a matching image would leave its row with no icon. Filters with an empty internal name
// are passed over.
TEST_F(HistoryTest, EveryInternalNameOfARegisteredFilterHasItsHistoryIcon) {
  auto& registry = fnd::ClassRegistry<PXFilter>::shared();
  for (const auto& name : registry.names()) {
    const auto filter = registry.make(name);
    ASSERT_NE(filter, nullptr);
    if (filter->internalName().empty()) continue;
    std::string lower = filter->internalName();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(ui::imageNamed(lower), nullptr) << name << " carries \"" << filter->internalName() << "\"";
  }
  for (const char* name : {"close", "save_as_diyfilter", "camera", "photo", "diyfilter"}) {
    EXPECT_NE(ui::imageNamed(name), nullptr) << name;
  }
}

// Adds what the save tests need: the folder of the saved files, their bytes, the list of items
// marked as new, and the message strip. Most of these tests call the saver's alert handler
// directly, with the button index and the typed text, and so leave out the prompt.
class SaveTest : public HistoryTest {
 protected:
  std::filesystem::path documents() const { return PXFilterIOManager::sharedSingleton().DIYFilterFilesPath(); }
  // Gives an empty optional when the file cannot be read, so it serves both to compare contents
  // and to ask whether a file was written.
  std::optional<fnd::Data> bytesOf(const char* file) const {
    return fnd::readFile(documents() / file, PXFilterIOManager::kMaxFileBytes);
  }
  // Reads the stored list itself and not the manager's view of it, so a mark that was not written
  // to the defaults would be noticed.
  std::vector<std::string> newPaths() const {
    return fnd::UserDefaults::shared().getStringArray(PXNewPathManager::kDefaultsKey);
  }
  // Looks for the text under the whole root view. The message shows for a limited time, so a test
  // has to let an older one go before it can say that a text is absent.
  bool strip(const std::string& text) const { return showsLabel(*root->view(), text); }
  // Each test gets its own saver, as gtest builds a new fixture object for each test, so a name
  // kept from one flow does not reach another test.
  std::shared_ptr<PXSaveAsDIYFilter> saver = std::make_shared<PXSaveAsDIYFilter>();
};

TEST_F(SaveTest, ATrimmedNameIsSavedMarkedNewOnceAndAnnounced) {
  openPhoto();
  addThreeSteps();
  // Index 1 is the Save button and 0 is Cancel. The blanks and the line break around the name are
  // cut off, so the file is Sunset.qtf and the mark and the message use the bare name too.
  saver->saveAlertView_clickedButtonAtIndex(1, " Sunset \n");
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  const auto saved = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Sunset.qtf");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->getFiltersArray().size(), 3u);
  // The file is read back and compared with the live steps in order, by class and by slider value,
  // so a lost value or a changed order is found.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(saved->getFiltersArray()[i]->className(), edits().getUndoFilterAtIndex(i)->className());
    EXPECT_FLOAT_EQ(saved->getFiltersArray()[i]->parameterValueContainer()->getFloatValueForParameter(
                        PXSliderAdjustmentParameter),
                    edits().getUndoFilterAtIndex(i)->parameterValueContainer()->getFloatValueForParameter(
                        PXSliderAdjustmentParameter));
  }
  advanceBy(0.3);
  EXPECT_TRUE(strip("DIY Filter \"Sunset\" saved."));

  // Cancel on the name prompt, and a case that differs, ask nothing.
  saver->saveAlertView_clickedButtonAtIndex(0, "Sunset");
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  saver->saveAlertView_clickedButtonAtIndex(1, "sunset");
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_TRUE(bytesOf("sunset.qtf"));
  const std::vector<std::string> paths = newPaths();
  // std::count compares exactly, so an entry for the lower case "sunset" is not counted here.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "filter.DIYFilter.Sunset"), 1);
}

TEST_F(SaveTest, AnExistingNameAsksAndOnlyOverwriteReplacesTheFile) {
  openPhoto();
  addThreeSteps();
  saver->saveAlertView_clickedButtonAtIndex(1, "Sunset");
  const auto old = bytesOf("Sunset.qtf");
  ASSERT_TRUE(old);
  // Leaves two steps, so the number of steps in the file tells later whether it is the old one
  // with three or the new one with two.
  edits().removeUndoFilterAtIndex(0);

  saver->saveAlertView_clickedButtonAtIndex(1, " Sunset ");
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Overwrite");
  EXPECT_EQ(alert->message(), "Do you want to overwrite filter \"Sunset\"?");
  ASSERT_EQ(alert->numberOfButtons(), 2);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "Overwrite");
  EXPECT_EQ(saver->filterName(), "Sunset");
  // A real tap at the centre of the button, so the alert's own handling is covered as well as the
  // saver's answer to Cancel.
  tapAt({alert->buttonFrameInWindow(0).midX(), alert->buttonFrameInWindow(0).midY()});
  advanceBy(0.5);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "Cancel ends the flow";
  EXPECT_EQ(bytesOf("Sunset.qtf"), old);

  // A failed overwrite keeps the old file, says so and marks nothing new;
  // the name prompt comes back with the name.
  PXNewPathManager::sharedSingleton().userTouchComponent("Sunset");
  const std::vector<std::string> unmarked = newPaths();
  advanceBy(4.0);  // the first save's strip has gone
  saver->saveAlertView_clickedButtonAtIndex(1, "Sunset");
  // Armed after the question is up, so it strikes the write that Overwrite starts. It works once:
  // the second Overwrite further down succeeds with nothing disarmed.
  fnd::armAtomicWriteFault(fnd::AtomicWriteFault::FailBeforeRename);
  ui::AlertView::visibleAlert()->clickButtonAtIndex(1);
  advanceBy(0.5);
  EXPECT_EQ(bytesOf("Sunset.qtf"), old);
  EXPECT_TRUE(strip("DIY Filter \"Sunset\" could not be saved."));
  EXPECT_FALSE(strip("DIY Filter \"Sunset\" saved."));
  EXPECT_EQ(newPaths(), unmarked);
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Save");
  ASSERT_NE(alert->textField(), nullptr);
  EXPECT_EQ(alert->textField()->text(), "Sunset");

  alert->clickButtonAtIndex(1);  // Save again: asked about the file once more
  advanceBy(0.5);
  ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_EQ(ui::AlertView::visibleAlert()->title(), "Overwrite");
  ui::AlertView::visibleAlert()->clickButtonAtIndex(1);
  advanceBy(0.5);
  const auto replaced = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Sunset.qtf");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->getFiltersArray().size(), 2u);
  const std::vector<std::string> paths = newPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "filter.DIYFilter.Sunset"), 1);
}

TEST_F(SaveTest, ANameThatCannotBeAFileNameWritesNothing) {
  openPhoto();
  addThreeSteps();
  // Each text breaks the rule in its own way: a path separator, the two special folder names, too
  // long a name, a NUL inside, and nothing but blanks. The NUL case gives its length of 3, since a
  // string built from the bare literal would end at the NUL.
  for (const std::string& typed : {std::string("a/b"), std::string(" .. "), std::string("."), std::string(252, 'x'),
                                   std::string("a\0b", 3), std::string(" \n\t")}) {
    std::string reason;
    EXPECT_FALSE(PXSaveAsDIYFilter::filterNameFromTypedText(typed, reason)) << typed;
    // Compares two truth values, so it checks both directions: blanks alone get this reason, and
    // the other texts get a different one.
    EXPECT_EQ(reason == "Please enter a name.", typed == " \n\t") << "blanks alone are no name";
    saver->saveAlertView_clickedButtonAtIndex(1, typed);
    advanceBy(0.5);
    auto prompt = ui::AlertView::visibleAlert();
    ASSERT_NE(prompt, nullptr) << "the name prompt comes back";
    EXPECT_EQ(prompt->title(), "Save");
    // Told why, what was typed kept to mend (as a field holds it: no NUL, no
    // line break).
    EXPECT_EQ(prompt->message(), reason);
    // The expected text is sent through a text field of its own, so the test follows whatever the
    // field does to the typed characters and does not repeat those rules here.
    const auto asTyped = std::make_shared<ui::TextField>();
    asTyped->setText(typed);
    EXPECT_EQ(prompt->textField()->text(), asTyped->text()) << "to mend";
    prompt->clickButtonAtIndex(0);
    advanceBy(0.5);
  }
  std::string reason;
  // The longest name that passes: 251 characters and the 4 of ".qtf" make 255, a usual limit for a
  // file name. The 252 above would make 256.
  EXPECT_EQ(PXSaveAsDIYFilter::filterNameFromTypedText(std::string(251, 'x'), reason), std::string(251, 'x'));
  EXPECT_TRUE(fnd::listFilesRecursively(documents()).empty());
}

// An edit of more steps than a DIY filter holds (a saved chain applied
// again and again) is refused whole, said why, and the prompt keeps the name:
// no file is written that could not be read back.
TEST_F(SaveTest, AnEditOfMoreStepsThanAFilterHoldsIsRefusedAndSaysWhy) {
  openPhoto();
  // Half the limit of 1000 is 500 steps. The filter built from them goes into the edit twice, and
  // the DIY steps count along with what they hold: 2 x (500 + 1) = 1002, just over the bound.
  PXDIYFilter::FilterList half;
  for (size_t i = 0; i < PXDIYFilter::kMaxChainSteps / 2; ++i) {
    auto step = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
    step->parameterValueContainer()->setFloatValue_forParameter(1.0f, PXSliderAdjustmentParameter);
    half.push_back(step);
  }
  auto chain = std::make_shared<PXDIYFilter>();
  chain->setName("Half");
  chain->setFiltersArray(half);
  edits().addFilter(chain);
  // A clone, so that the edit holds two separate step objects and not the same one twice.
  edits().addFilter(chain->clone());
  saver->saveAlertView_clickedButtonAtIndex(1, "Twice");
  advanceBy(0.5);
  EXPECT_FALSE(bytesOf("Twice.qtf"));
  EXPECT_TRUE(strip("DIY Filter \"Twice\" could not be saved."));
  EXPECT_TRUE(strip("A DIY filter holds at most 1000 steps, counting those inside its own DIY steps."));
  auto prompt = ui::AlertView::visibleAlert();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->textField()->text(), "Twice");
  const auto marked = newPaths();
  EXPECT_EQ(std::find(marked.begin(), marked.end(), "filter.DIYFilter.Twice"), marked.end()) << "nothing saved, nothing new";

  // One step fewer at the top is within the bound and saves.
  prompt->clickButtonAtIndex(0);
  advanceBy(0.5);
  // Takes back the second DIY step. One with its 500 inner steps is left, 501 in all, and that
  // fits.
  edits().undo();
  finishRenders();
  saver->saveAlertView_clickedButtonAtIndex(1, "Once");
  EXPECT_TRUE(bytesOf("Once.qtf"));
}

// The name is compared with the path relative to the documents folder, less the extension. A file
// in a subfolder therefore does not block the same name at the top.
TEST_F(SaveTest, AFileInASubfolderMatchesOnlyItsRelativePath) {
  std::filesystem::create_directories(documents() / "old");
  { std::ofstream(documents() / "old" / "Sunset.qtf") << "x"; }
  EXPECT_FALSE(PXSaveAsDIYFilter::DIYFilterFileExists("Sunset"));
  EXPECT_TRUE(PXSaveAsDIYFilter::DIYFilterFileExists("old/Sunset"));
  { std::ofstream(documents() / "Sunset.QTF") << "x"; }
  EXPECT_FALSE(PXSaveAsDIYFilter::DIYFilterFileExists("Sunset")) << "the extension compares exactly";
}

// The whole flow from the sheet's button, typed into the prompt's field.
TEST_F(SaveTest, TheSaveButtonAsksForANameAndSavesWhatIsTyped) {
  openPhoto();
  addThreeSteps();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  tap(*sheet->saveButton());
  advanceBy(0.5);
  auto prompt = ui::AlertView::visibleAlert();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title(), "Save");
  EXPECT_EQ(prompt->message(), "Enter filter name please.");
  EXPECT_EQ(prompt->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(prompt->buttonTitleAtIndex(1), "Save");
  // The text goes to the window and not to the field, so this also shows that the prompt's field
  // takes the typing without being tapped first. Return acts as the Save button.
  window->handleText("  ");
  window->handleKey(ui::Key::Return);
  advanceBy(0.5);
  prompt = ui::AlertView::visibleAlert();
  ASSERT_NE(prompt, nullptr) << "a name of blanks asks again";
  EXPECT_EQ(prompt->message(), "Please enter a name.");
  EXPECT_EQ(prompt->textField()->text(), "  ") << "what was typed stays";
  // The field still holds the two blanks, so it is emptied to make " Sunset " the whole of what is
  // typed.
  prompt->textField()->setText("");
  window->handleText(" Sunset ");
  window->handleKey(ui::Key::Return);
  advanceBy(0.5);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_TRUE(bytesOf("Sunset.qtf"));
  EXPECT_TRUE(strip("DIY Filter \"Sunset\" saved."));
}

// The dice, then the history sheet's Save as DIY Filter: the file holds the
// look the screen shows, as the share sheet's does, and the sheet lists its
// steps once they are applied (the button was greyed with the look alone,
// and the file left the look out beside steps).
TEST_F(SaveTest, SaveKeepsTheRolledLookTheScreenShows) {
  openPhoto();
  for (bool withAStep : {false, true}) {
    SCOPED_TRACE(withAStep ? "a step and the look" : "the look alone");
    // Both passes start from an empty edit, so the steps saved in the first are not counted in the
    // second.
    edits().reset();
    finishRenders();
    if (withAStep) addStep("PXContrastFilter", 1.4f);
    rollTheDice();
    ASSERT_TRUE(edits().isShuffleStaged());
    // Read before saving, because saving applies the look and leaves nothing staged. With the one
    // rolled step this is 1 for the look alone and 2 with the contrast step.
    const size_t expected = edits().shuffleFilterArray().size() + (withAStep ? 1 : 0);
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    tap(*sheet->saveButton());
    advanceBy(0.5);
    // Each pass uses its own name, or the second would meet the first file and be asked about
    // overwriting it.
    window->handleText(withAStep ? "Both" : "Look");
    window->handleKey(ui::Key::Return);
    advanceBy(0.5);
    const auto saved =
        PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / (withAStep ? "Both.qtf" : "Look.qtf"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getFiltersArray().size(), expected);
    EXPECT_FALSE(edits().isShuffleStaged());
    EXPECT_EQ(edits().count(), expected);
    // The extra row is the original. For the second pass this makes 3 rows, a sheet of 3 x 80 +
    // 120 = 360 points and a top at 667 - 360 = 307.
    EXPECT_EQ(sheet->tableView()->numberOfRows(0), static_cast<int>(expected) + 1) << "the applied look is listed";
    EXPECT_EQ(top(*sheet), ui::mainScreen().size.height - sheet->sheetHeight()) << "the sheet grew to its rows";
    sheet->hide();
    advanceBy(0.5);
    settle();
  }
}

TEST_F(SaveTest, GoldenNamePromptOverTheSheet) {
  openPhoto();
  addThreeSteps();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  advanceBy(1.0);
  tap(*sheet->saveButton());
  window->handleText("Sunset");
  // Gives the prompt time to come to rest, so the picture does not depend on how far an animation
  // has got.
  advanceBy(1.0);
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "history_name_prompt", 3));
}

// A person's walk: a photo, two steps through the menus, then the history:
// delete, move, re-edit and confirm, save, close.
TEST_F(SaveTest, HeadlessWalkThroughTheHistory) {
  openPhoto();
  // The steps go in through the menus and sliders, and the sheet is opened from the toolbar below,
  // so the walk covers the way in that the other tests shorten with direct calls.
  addSliderStepsFromMenu("adjust", {"brightness", "contrast", "gamma"}, 1.5);
  ASSERT_EQ(stepNames(), (std::vector<std::string>{"brightness", "contrast", "gamma"}));

  auto sheet = openHistoryFromToolbar<PXHistoryViewController>();
  ASSERT_NE(sheet, nullptr) << "the history button opens the sheet";
  auto& table = *sheet->tableView();
  table.layoutIfNeeded();
  ASSERT_EQ(table.numberOfRows(0), 4);

  // Delete "contrast".
  auto cell = table.cellForRow({0, 2});
  tapAt(centreOf(cell->deleteControlFrame(), *cell));
  advanceBy(0.3);
  tapAt(centreOf(cell->deleteButtonFrame(), *cell));
  finishRenders();
  advanceBy(0.5);
  EXPECT_EQ(stepNames(), (std::vector<std::string>{"brightness", "gamma"}));
  EXPECT_EQ(table.numberOfRows(0), 3);

  // Move "gamma" first.
  table.layoutIfNeeded();
  cell = table.cellForRow({0, 2});
  const gfx::Point grip = centreOf(cell->reorderControlFrame(), *cell);
  touch(ui::TouchPhase::Began, grip);
  for (int i = 1; i <= 10; ++i) {
    // Ten moves of 8 points add up to 80, one row, which carries "gamma" from row 2 to row 1.
    touch(ui::TouchPhase::Moved, {grip.x, grip.y - 8.0 * i});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {grip.x, grip.y - 80});
  finishRenders();
  advanceBy(0.5);
  EXPECT_EQ(stepNames(), (std::vector<std::string>{"gamma", "brightness"}));

  // Re-edit "brightness" and confirm.
  const auto brightness = edits().getUndoFilterAtIndex(1);
  // The rows have changed places, so the layout runs again before a cell is looked up. Row 2 is
  // now "brightness".
  table.layoutIfNeeded();
  tap(*table.cellForRow({0, 2}));
  finishRenders();
  advanceBy(0.5);
  auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(panel, nullptr);
  slideFirstAndConfirm(*panel, 0.7);
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 2u);
  EXPECT_NE(edits().getUndoFilterAtIndex(1), brightness);
  EXPECT_FLOAT_EQ(edits().getUndoFilterAtIndex(1)->parameterValueContainer()->getFloatValueForParameter(
                      PXSliderAdjustmentParameter),
                  0.7f);
  EXPECT_EQ(sheet->view()->alpha(), 1);

  // Save as " Sunset ", then close.
  tap(*sheet->saveButton());
  advanceBy(0.5);
  window->handleText(" Sunset ");
  window->handleKey(ui::Key::Return);
  advanceBy(0.5);
  const auto saved = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Sunset.qtf");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->getFiltersArray().size(), 2u);
  EXPECT_EQ(saved->getFiltersArray()[0]->internalName(), "gamma");
  // The re-edited value has to be in the file too, which shows that the save takes the list as it
  // stands after the confirm.
  EXPECT_FLOAT_EQ(saved->getFiltersArray()[1]->parameterValueContainer()->getFloatValueForParameter(
                      PXSliderAdjustmentParameter),
                  0.7f);
  tap(*sheet->closeButton());
  advanceBy(0.5);
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(sheet->parentViewController(), nullptr);
  // Closing the sheet takes nothing back: the moved and the re-edited step both stay in the edit.
  EXPECT_EQ(edits().count(), 2u);
}

TEST_F(HistoryTest, GoldenSheetOverTheEditor) {
  openPhoto();
  addThreeSteps();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // Waits for the slide in and the scroll to the newest row to end before the picture is taken.
  advanceBy(1.0);
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "history_sheet", 3));
}

}  // namespace
