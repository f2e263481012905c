// The DIY filter panel and its editor on the launched editor: the listing of
// saved chains, choosing and confirming, rename and delete, re-edit, the
// editor's member list with delete, move, re-edit, confirm and cancel, what
// both look like, and a person's walk from the history to a changed chain.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "filters/adjust/slider_adjustments.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "history/save_as_diy_filter.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/key.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/new_path_manager.h"
#include "shell/panel_gadget.h"
#include "shell/preview_view_controller.h"
#include "engine/preview_view.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/sliders_panel_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/unsaved_edits.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace diy_filter_panel_test {

using FilterList = PXDIYFilter::FilterList;

using testsupport::findItem;

using testsupport::showsLabel;

// Makes a filter by its registered class name and stores the value under the key the slider
// adjustments share. An unknown name records a failure and gives back null, so the test goes on to
// report it.
std::shared_ptr<PXFilter> adjustment(const char* className, float value) {
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  EXPECT_NE(filter, nullptr) << className;
  if (filter) filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

// Three members whose order changes the picture.
FilterList threeMembers() {
  // The order matters to the tests, which address members by index: brightness 1.4 is 0,
  // saturation 0.2 is 1 and contrast 1.6 is 2.
  return {adjustment("PXBrightnessFilter", 1.4f), adjustment("PXSaturationFilter", 0.2f),
          adjustment("PXContrastFilter", 1.6f)};
}

// Runs each case on the launched editor with chain files in its documents folder. The helpers tap
// as a person would, then move the clock and finish the queued renders, so a test can assert right
// after them. Tests write their chain files before they open the panel, because its entries are
// made from the files found there.
class DIYPanelTest : public testsupport::LaunchedEditorTest {
 protected:
  DIYPanelTest() : LaunchedEditorTest(registerHistoryClasses) {}

  std::filesystem::path documents() const { return PXFilterIOManager::sharedSingleton().DIYFilterFilesPath(); }

  // Converting with a null target gives window coordinates, the ones tapAt() takes and onScreen()
  // compares with the screen's edges.
  gfx::Point centreOf(const gfx::Rect& r, const ui::View& in) const {
    const gfx::Rect w = in.convertRectToView(r, nullptr);
    return {w.midX(), w.midY()};
  }

  // A chain file at that path under Documents (folders made as needed).
  void writeChain(const std::filesystem::path& relative, const FilterList& members) {
    std::string reason;
    const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray(members, reason);
    // ASSERT leaves this helper alone, not the test that called it: the failure is recorded and
    // the test runs on without the file.
    ASSERT_FALSE(bytes.empty()) << reason;
    // A path such as "old/Warm.qtf" needs its folder first; for a file at the top the folder
    // exists already and the call changes nothing.
    std::filesystem::create_directories((documents() / relative).parent_path());
    ASSERT_TRUE(fnd::writeFileAtomically(documents() / relative, bytes));
  }
  // Gives no value for a file that is not there, so tests use it both to compare contents and to
  // ask whether a file exists.
  std::optional<fnd::Data> bytesOf(const std::filesystem::path& relative) const {
    return fnd::readFile(documents() / relative, PXFilterIOManager::kMaxFileBytes);
  }
  size_t membersIn(const std::filesystem::path& relative) const {
    auto chain = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / relative);
    // 999 stands for a file the loader refused. Zero would not do, since a chain of no members is
    // a valid result that one test expects.
    return chain ? chain->getFiltersArray().size() : 999;
  }

  // The panel as the menu item opens it, slid into place and rendered once.
  std::shared_ptr<PXDIYFilterPanelViewController> openPanel() {
    auto panel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("DIYFilter"));
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and callers stop on the null pointer.
    EXPECT_NE(panel, nullptr);
    if (!panel) return nullptr;
    root->pushPanel(panel);
    // The slide is played out before the renders are finished, so that frames are final and
    // thumbnails are there when the test looks at them.
    advanceBy(0.3);
    settle();
    finishRenders();
    advanceBy(0.1);
    return panel;
  }
  // The entry must be near the screen: one scrolled far away has a null item and nothing to tap.
  // at() throws on an index beyond the list.
  void choose(PXDIYFilterPanelViewController& panel, size_t entry) {
    tap(*panel.entries().at(entry).item);
    advanceBy(0.2);
    finishRenders();
  }
  // Needs a chosen chain whose edit button shows. Gives back what the panel holds as its editor
  // afterwards, which is null when none opened, so callers assert on it.
  std::shared_ptr<PXDIYFilterEditorViewController> openEditor(PXDIYFilterPanelViewController& panel) {
    tap(*panel.editButton());
    advanceBy(0.3);
    finishRenders();
    advanceBy(0.3);
    settle();
    return panel.editor();
  }
  // Tapped where it stands: every button of the gadget shows on the screen.
  void tapButton(PXDIYFilterPanelViewController&, const std::shared_ptr<PXActionBarButtonItem>& button) {
    EXPECT_TRUE(onScreen(*button)) << button->internalName();
    tap(*button);
  }
  // Looks at the frame alone. A hidden button passes as well, which lets a test tap the place
  // where one lies and check that nothing happens.
  static bool onScreen(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return r.minX() >= 0 && r.minY() >= 0 && r.maxX() <= W() && r.maxY() <= H();
  }
  // Searches from the root view down, so the message is found wherever on the screen it is shown.
  bool strip(const std::string& text) const { return showsLabel(*root->view(), text); }
  // The strip that scrolls the items: the widest scrolling content in the
  // panel.
  static std::shared_ptr<ui::ScrollView> itemStrip(PXDIYFilterPanelViewController& panel) {
    std::shared_ptr<ui::ScrollView> widest;
    // A strict comparison keeps the first of two equally wide views; with no scroll view in the
    // panel the result is null, which callers check.
    for (const auto& candidate : testsupport::allViews<ui::ScrollView>(*panel.view())) {
      if (!widest || candidate->contentSize().width > widest->contentSize().width) widest = candidate;
    }
    return widest;
  }
  // The items that exist as views.
  static size_t itemViews(PXDIYFilterPanelViewController& panel) {
    // Counts the views that exist now, which can be far fewer than the panel's entries.
    return testsupport::allViews<PXActionBarChooseListItem>(*panel.view()).size();
  }
  // "Chain 0000.qtf" and on, `count` chain files of the same bytes.
  void writeNumberedChains(int count) {
    std::string reason;
    // The chain is turned into bytes once and the same bytes go into each file, so 2000 files cost
    // one encoding.
    const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray({adjustment("PXGammaFilter", 1.2f)}, reason);
    ASSERT_FALSE(bytes.empty()) << reason;
    for (int i = 0; i < count; ++i) {
      char name[32];
      // Padding to four digits makes the order of the names the order of the numbers, so "Chain
      // 0009" comes before "Chain 0010" and file i stands at entry i + 1, after Original.
      std::snprintf(name, sizeof name, "Chain %04d.qtf", i);
      // Unflushed: a test's files need not outlast a power cut.
      ASSERT_TRUE(fnd::writeFileAtomically(documents() / name, bytes, fnd::AtomicWriteOptions{0644, false}));
    }
  }
  std::vector<std::string> itemNames(const PXDIYFilterPanelViewController& panel) const {
    std::vector<std::string> names;
    for (const auto& entry : panel.entries()) names.push_back(entry.item ? entry.item->displayName() : "<none>");
    return names;
  }

  std::shared_ptr<PXHistoryViewController> openHistory() {
    return showScreen<PXHistoryViewController>("PXHistoryViewController");
  }
  static std::string labelOf(ui::TableView& table, int row, int tag = 102) {
    // The layout comes first so that the row has its cell. A row without one gives "<no cell>",
    // and the comparison then fails with a readable text.
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    if (!cell) return "<no cell>";
    return std::static_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(tag))->text();
  }
  void shoot(const char* golden) {
    // Takes the whole screen, not the panel alone, so a slide or message still under way would
    // show as a difference. Callers let a second pass before this.
    const auto shot = host_->screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(testsupport::matchesGolden(*shot, golden, 3));
  }

};

// ---------------------------------------------------------------- the panel

TEST_F(DIYPanelTest, ListsOriginalThenEveryChainFileInWalkOrderAtItsPlace) {
  openPhoto();
  // The files are written out of order, two share the name "Warm", one holds garbage and one has
  // another extension, so that each rule of the listing has something to catch.
  writeChain("Warm.qtf", threeMembers());
  writeChain("Cool.qtf", {adjustment("PXGammaFilter", 1.5f)});
  writeChain("old/Warm.qtf", {adjustment("PXBrightnessFilter", 0.6f)});
  { std::ofstream(documents() / "damaged.qtf") << "PXDIYFILTER garbage"; }
  { std::ofstream(documents() / "curve.crv") << "x"; }
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);

  // The screen is 375 x 667. The panel ends at 481 + 126 = 607, which leaves 60 points below it,
  // and the bar fills the panel under its first 40 points: 40 + 86 = 126.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, 481, 375, 126));
  EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 40, 375, 86));
  // The order is that of the relative paths by byte value: "C", "W", "d", then the "o" of
  // "old/Warm.qtf". "curve.crv" is left out.
  EXPECT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Cool", "Warm", "damaged", "Warm"}));
  const auto& entries = panel->entries();
  // The path relative to Documents keeps its folder and is what tells the two chains named "Warm"
  // apart.
  EXPECT_EQ(entries[4].file, std::filesystem::path("old/Warm.qtf"));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.item->frame().size, (gfx::Size{66, 86})) << entry.item->displayName();
    ASSERT_NE(entry.item->image(), nullptr) << "every item has its thumbnail";
    EXPECT_EQ(entry.item->image()->size(), (gfx::Size{60, 60}));
  }
  // Compares image objects, not pixels: the chain's item does not share Original's thumbnail.
  EXPECT_NE(entries[1].item->image(), entries[0].item->image());
  EXPECT_TRUE(entries[3].unreadable);
  // The refused file still has a filter in its entry, a chain of no members, and not a null
  // pointer.
  EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(entries[3].filter)->getFiltersArray().size(), 0u);

  // Original is chosen and marked; the three buttons are hidden on it.
  EXPECT_EQ(panel->currentFilterItem(), entries[0].item);
  EXPECT_TRUE(entries[0].item->isChosen());
  EXPECT_TRUE(panel->editButton()->isHidden() && panel->renameButton()->isHidden() &&
              panel->deleteButton()->isHidden());
  // Entry 2 is the readable "Warm" at the top, the plain case in which all three buttons show.
  choose(*panel, 2);
  EXPECT_FALSE(panel->editButton()->isHidden() || panel->renameButton()->isHidden() ||
               panel->deleteButton()->isHidden());
  // A file the loader refused can be renamed or deleted, never edited.
  choose(*panel, 3);
  EXPECT_TRUE(panel->editButton()->isHidden());
  EXPECT_FALSE(panel->renameButton()->isHidden());
  // The button is hidden, so the tap lands where it lies. The half second that follows gives an
  // editor time to open, without which its absence would prove nothing.
  tapButton(*panel, panel->editButton());
  advanceBy(0.5);
  EXPECT_EQ(panel->editor(), nullptr);
  choose(*panel, 0);
  EXPECT_TRUE(panel->editButton()->isHidden() && panel->deleteButton()->isHidden());
}

TEST_F(DIYPanelTest, EveryGadgetButtonShowsWholeOnTheScreenWithoutScrolling) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // A chain must be chosen first: on Original the wrench, rename and delete buttons are hidden and
  // the check below would fail.
  choose(*panel, 1);
  const auto bar = panel->panelGadget()->actionBar();
  EXPECT_EQ(bar->scrollView(), nullptr) << "the bar needs no strip";
  std::vector<std::string> names;
  // Carries the right edge of the button before. Buttons may touch but not overlap, and starting
  // at 0 also keeps the first one from beginning left of the bar.
  double right = 0;
  for (const auto& view : bar->contentView()->subviews()) {
    auto button = std::dynamic_pointer_cast<PXActionBarButtonItem>(view);
    // The bar may hold views that are not buttons; they are passed over and take no part in the
    // overlap check.
    if (!button) continue;
    names.push_back(button->internalName());
    EXPECT_FALSE(button->isHidden()) << button->internalName();
    EXPECT_TRUE(onScreen(*button)) << button->internalName();
    EXPECT_GE(button->frame().minX(), right) << button->internalName() << " overlaps the one before";
    right = button->frame().maxX();
    EXPECT_GE(button->frame().size.width, PXDIYFilterPanelViewController::kNarrowestButtonWidth);
    EXPECT_EQ(button->frame().size.height, PXPanelGadget::kButtonDimension.height);
  }
  // The names come in subview order, and the check above has shown that each button lies right of
  // the one before, so this is the order on the screen too.
  EXPECT_EQ(names, (std::vector<std::string>{"confirm", "cancel", "reset", "compare", "showhide", "wrench", "rename",
                                             "delete"}));
  EXPECT_EQ(bar->buttonDimension(), PXPanelGadget::kButtonDimension) << "later buttons get the gadget's size";
}

TEST_F(DIYPanelTest, WithNoFilesConfirmAddsTheOriginalAsAnIdentityCopyStep) {
  openPhoto();
  // The pixels are copied here, before the panel can change anything, to show at the end that the
  // added step draws the same picture.
  const auto before = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(itemNames(*panel), (std::vector<std::string>{"Original"}));
  EXPECT_TRUE(panel->canConfirm());
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->name(), "Original");
  EXPECT_EQ(step->internalName(), "DIYFilter");
  // Even Original is recorded as a DIY step: its internal name is "DIYFilter" and copyFlag is 1,
  // the same marks a confirmed chain carries.
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("copyFlag"), 1);
  EXPECT_NE(ui::imageNamed("diyfilter"), nullptr);
  EXPECT_EQ(testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
  // Another panel may be on top once this one has closed, so both an empty stack and a different
  // last panel are accepted.
  EXPECT_TRUE(root->panelViewControllerStack().empty() ||
              root->panelViewControllerStack().back() != std::static_pointer_cast<PXPanelViewController>(panel));
}

TEST_F(DIYPanelTest, AChosenChainPreviewsAndConfirmAddsItAsACopyWithItsThumbnail) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  const auto base = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), testsupport::pixelsOf(*base)) << "the chain previews";
  // The preview shows the very object the panel holds, not an equal copy; the check after the
  // confirm builds on this.
  EXPECT_EQ(root->currentPreviewViewController()->previewView()->imageWrapper(), panel->image());
  // Held across the confirm: the preview result must then be this same object, which shows that
  // the panel's picture is adopted and not rendered a second time.
  const auto shown = panel->image();
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->name(), "Warm");
  ASSERT_NE(step->historyPreviewImage(), nullptr);
  EXPECT_EQ(step->historyPreviewImage()->size(), (gfx::Size{70, 70}));
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), shown);
  ASSERT_NE(std::dynamic_pointer_cast<PXDIYFilter>(step), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(step)->getFiltersArray().size(), 3u);
  advanceBy(0.5);
  auto sheet = openHistory();
  ASSERT_NE(sheet, nullptr);
  // The step at index 0 of the edit stack stands in row 1, so the step at index n is read from row
  // n + 1.
  EXPECT_EQ(labelOf(*sheet->tableView(), 1), "Copy of \"Warm\"");
}

TEST_F(DIYPanelTest, RenameRefusesUsedAndBadNamesAndMovesTheFileOtherwise) {
  openPhoto();
  writeChain("Cool.qtf", {adjustment("PXGammaFilter", 1.5f)});
  writeChain("Warm.qtf", threeMembers());
  // A folder of the name: the move must not replace it, and fails.
  std::filesystem::create_directories(documents() / "Taken.qtf");
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 2);
  // The item is held from before the renames. A rename has to change this item in place, which the
  // checks on its names and width at the end rely on.
  const auto item = panel->entries()[2].item;
  const double widthBefore = item->frame().width();

  // A text typed into the prompt and what must come of it. The last value is the text the
  // returning prompt offers, which is not always what was typed.
  struct Case {
    std::string typed;
    std::string message;  // of the prompt that comes back; empty: none
    std::string field;
  };
  // 251 bytes and the four of ".qtf" make 255, the usual limit for a file name.
  const std::string badName = "A filter name cannot hold \"/\", be \".\" or \"..\", or be longer than 251 bytes.";
  // Names are trimmed before they are compared: " Cool " comes back as "Cool" and counts as used,
  // and " Warm " is the chain's own name, so nothing happens. Blank input is refused and returns
  // to the field untrimmed, three spaces as three spaces.
  for (const Case& c : {Case{"Original", "Filter name \"Original\" has been used.", "Original"},
                        Case{" Cool ", "Filter name \"Cool\" has been used.", "Cool"},
                        Case{"a/b", badName, "a/b"}, Case{" Warm ", "", ""},
                        Case{"   ", "Please enter a name.", "   "}, Case{"", "Please enter a name.", ""}}) {
    tapButton(*panel, panel->renameButton());
    advanceBy(0.5);
    auto prompt = ui::AlertView::visibleAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title(), "Rename");
    EXPECT_EQ(prompt->message(), "Enter new filter name please.");
    ASSERT_EQ(prompt->numberOfButtons(), 2);
    EXPECT_EQ(prompt->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(prompt->buttonTitleAtIndex(1), "Rename");
    prompt->textField()->setText(c.typed);
    // Button 1 is Rename and button 0 is Cancel, as the titles checked above show.
    prompt->clickButtonAtIndex(1);
    advanceBy(0.5);
    auto again = ui::AlertView::visibleAlert();
    if (c.message.empty()) {
      EXPECT_EQ(again, nullptr) << c.typed;
    } else {
      ASSERT_NE(again, nullptr) << c.typed;
      EXPECT_EQ(again->title(), "Rename");
      EXPECT_EQ(again->message(), c.message);
      EXPECT_EQ(again->textField()->text(), c.field);
      // Cancelled so that the next round starts without a prompt; otherwise visibleAlert() could
      // find this one.
      again->clickButtonAtIndex(0);
      advanceBy(0.5);
    }
    // Holds for each row, the accepted " Warm " included: none of these inputs moves the file.
    EXPECT_TRUE(bytesOf("Warm.qtf")) << c.typed;
    EXPECT_EQ(item->displayName(), "Warm");
  }

  // A failed move says so and keeps every name.
  fnd::LogCapture log;
  // The prompt's handler is called directly with its Rename button. "Taken" passes the check for
  // used names, since the folder is no entry of the panel, and it is the move itself that fails.
  panel->renameAlertView_clickedButtonAtIndex(1, "Taken");
  advanceBy(0.5);
  EXPECT_TRUE(strip("Filter \"Warm\" could not be renamed."));
  EXPECT_EQ(log.countContaining("raname filter file error:"), 1u);
  EXPECT_EQ(item->displayName(), "Warm");
  EXPECT_EQ(panel->currentFilter()->name(), "Warm");
  EXPECT_TRUE(bytesOf("Warm.qtf"));

  // The bytes are read before the move, to show that the file under the new name holds the same
  // content.
  const auto old = bytesOf("Warm.qtf");
  // The spaces around the name are dropped, so the file becomes "Late summer evening.qtf".
  panel->renameAlertView_clickedButtonAtIndex(1, "  Late summer evening  ");
  EXPECT_FALSE(bytesOf("Warm.qtf"));
  EXPECT_EQ(bytesOf("Late summer evening.qtf"), old);
  EXPECT_EQ(panel->currentFilter()->name(), "Late summer evening");
  EXPECT_EQ(item->internalName(), "Late summer evening");
  EXPECT_EQ(log.countContaining("rename filter to [Late summer evening]"), 1u);
  // The item keeps its width; the name too long for it is cut.
  EXPECT_EQ(item->displayName(), "Late summer evening");
  const std::string cut = item->label()->text();
  // The ellipsis U+2026 takes three bytes in UTF-8, so the next line takes three bytes off the end
  // to get the part of the name that is left.
  ASSERT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_TRUE(std::string_view("Late summer evening").starts_with(cut.substr(0, cut.size() - 3))) << cut;
  EXPECT_DOUBLE_EQ(item->frame().width(), widthBefore);
}

TEST_F(DIYPanelTest, DeleteRemovesTheFileAndReturnsToOriginalAndResetConfirmsTheIdentity) {
  openPhoto();
  writeChain("Cool.qtf", {adjustment("PXGammaFilter", 1.5f)});
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);

  // A file that has gone meanwhile: the delete says so and keeps the entry.
  choose(*panel, 1);
  // Removed behind the panel's back, after the choice, so that the panel still offers a chain
  // whose file cannot be deleted.
  std::filesystem::remove(documents() / "Cool.qtf");
  tapButton(*panel, panel->deleteButton());
  advanceBy(0.5);
  auto prompt = ui::AlertView::visibleAlert();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title(), "Delete");
  EXPECT_EQ(prompt->message(), "Are you sure you want to delete Filter \"Cool\"?");
  EXPECT_EQ(prompt->buttonTitleAtIndex(1), "Delete");
  prompt->clickButtonAtIndex(1);
  advanceBy(0.5);
  EXPECT_TRUE(strip("Filter \"Cool\" could not be deleted."));
  // The entry stays after the failed delete, and the order with it, so "Warm" is still entry 2
  // below.
  EXPECT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Cool", "Warm"}));

  choose(*panel, 2);
  tapButton(*panel, panel->deleteButton());
  advanceBy(0.5);
  ui::AlertView::visibleAlert()->clickButtonAtIndex(1);
  advanceBy(0.5);
  EXPECT_FALSE(bytesOf("Warm.qtf"));
  EXPECT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Cool"}));
  // The current item and the current filter are checked apart, because the panel keeps both and a
  // delete has to bring both back to Original.
  EXPECT_EQ(panel->currentFilterItem(), panel->entries()[0].item);
  EXPECT_EQ(panel->currentFilter(), panel->entries()[0].filter);
  EXPECT_TRUE(panel->editButton()->isHidden() && panel->renameButton()->isHidden() &&
              panel->deleteButton()->isHidden());

  // Choose, reset, confirm: the identity with the untouched preview result
  // as its thumbnail.
  choose(*panel, 1);
  // Taken before the reset and compared as an object at the end: confirming the identity must
  // leave this very result in place.
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  advanceBy(0.3);
  // After a reset the panel holds no picture of its own, so the confirm cannot adopt one and has
  // to make the thumbnail from the preview result.
  EXPECT_EQ(panel->image(), nullptr);
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  // The added step is the Original filter and not a chain with no members, although its internal
  // name is "DIYFilter".
  EXPECT_NE(dynamic_cast<PXOriginalFilter*>(step.get()), nullptr);
  EXPECT_EQ(step->internalName(), "DIYFilter");
  ASSERT_NE(step->historyPreviewImage(), nullptr);
  // The expected thumbnail is made from the result on the spot. The two are separate images, so
  // their pixels are compared and not their pointers.
  EXPECT_EQ(step->historyPreviewImage()->copyPixels(gfx::PixelLayout::RGBX),
            result->generateSquareThumbnailImage(PXHistoryThumbnailDimension)->copyPixels(gfx::PixelLayout::RGBX));
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), result);
}

TEST_F(DIYPanelTest, ANewChainKeepsItsMarkThroughARenameAndLosesItWithItsFile) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  auto& marks = PXNewPathManager::sharedSingleton();
  // Marks are dotted paths from the menu down to the item, so the chain's name is the last
  // component and a rename has to rewrite the path.
  marks.addNewPath("filter.DIYFilter.Warm");
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  // The touch took the mark: marked again, as a chain never chosen is.
  marks.addNewPath("filter.DIYFilter.Warm");
  // Called as the prompt would call it, with button 1. The old path must go in the same step as
  // the new one comes, or a mark would stay for a chain that no longer exists.
  panel->renameAlertView_clickedButtonAtIndex(1, "Hot");
  // Counts the path in the stored defaults, not in the manager's memory. Expecting exactly 1 also
  // rules out a path stored twice.
  auto held = [](const char* path) {
    const auto paths = fnd::UserDefaults::shared().getStringArray(PXNewPathManager::kDefaultsKey);
    return std::count(paths.begin(), paths.end(), path);
  };
  EXPECT_EQ(held("filter.DIYFilter.Warm"), 0);
  EXPECT_EQ(held("filter.DIYFilter.Hot"), 1);
  EXPECT_TRUE(marks.componentIsNew("Hot"));
  panel->deleteAlertView_clickedButtonAtIndex(1);
  EXPECT_EQ(held("filter.DIYFilter.Hot"), 0);
  // A path left behind for the deleted chain would keep its parent "DIYFilter" marked, with no
  // item left whose choosing could clear it.
  EXPECT_FALSE(marks.componentIsNew("DIYFilter")) << "the menu item is not marked for good";
}

TEST_F(DIYPanelTest, ReEditMarksTheStepsItemOrOriginalWhenItsFileHasGone) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  // The steps have a name and no members. That is enough here, because the panel finds a step's
  // item by its name.
  auto step = std::make_shared<PXDIYFilter>();
  step->setName("Warm");
  auto gone = std::make_shared<PXDIYFilter>();
  gone->setName("Gone");
  for (const auto& [recorded, found] : {std::pair{step, true}, std::pair{gone, false}}) {
    auto panel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("DIYFilter"));
    ASSERT_NE(panel, nullptr);
    // This panel is not pushed on the root, so nothing else asks for its view and gadget. Both are
    // called here, before the step is set, so that the items and buttons checked below exist.
    panel->view();
    panel->panelGadget();
    panel->setReEditFilterData(recorded);
    if (found) {
      // The current filter is the recorded step, not the entry's filter read from the file: the
      // step may differ from what the file holds now.
      EXPECT_EQ(panel->currentFilter(), recorded) << "the step itself";
      EXPECT_EQ(panel->currentFilterItem(), panel->entries()[1].item);
      EXPECT_TRUE(panel->entries()[1].item->isChosen());
      EXPECT_FALSE(panel->renameButton()->isHidden());
      EXPECT_TRUE(panel->editButton()->isHidden()) << "the step's re-edit holds the edit stack's re-edit";
    } else {
      EXPECT_EQ(panel->currentFilter(), panel->entries()[0].filter);
      // Original is marked on the bar although the panel reports no current item; the two are not
      // kept equal in this case.
      EXPECT_EQ(panel->currentFilterItem(), nullptr);
      EXPECT_TRUE(panel->entries()[0].item->isChosen());
      EXPECT_TRUE(panel->editButton()->isHidden() && panel->renameButton()->isHidden());
    }
  }
}

TEST_F(DIYPanelTest, ADIYStepReEditedFromTheHistoryIsReplacedInPlace) {
  openPhoto();
  writeChain("Cool.qtf", {adjustment("PXGammaFilter", 1.5f)});
  writeChain("Warm.qtf", threeMembers());
  // The chain is put between two adjustments, so that a replacement at the wrong place or an
  // appended step would show in the indices checked at the end.
  edits().addFilter(adjustment("PXBrightnessFilter", 1.2f));
  auto warm = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Warm.qtf");
  ASSERT_NE(warm, nullptr);
  // Sets by hand what the panel sets when it confirms a chain, so the step looks like one added
  // through it.
  warm->parameterValueContainer()->setIntValue_forParameter(1, "copyFlag");
  edits().addFilter(warm);
  edits().addFilter(adjustment("PXContrastFilter", 1.3f));
  edits().updatePreviewImage({});
  finishRenders();
  auto sheet = openHistory();
  ASSERT_NE(sheet, nullptr);
  sheet->tableView()->layoutIfNeeded();
  // Row 2 is the step at index 1, the chain.
  tap(*sheet->tableView()->cellForRow({0, 2}));
  finishRenders();
  advanceBy(0.5);
  finishRenders();
  auto panel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(panel, nullptr) << "a DIY step opens the DIY filter panel";
  EXPECT_EQ(panel->currentFilter(), warm);
  // The files sort as "Cool", "Warm" after Original, so the step named "Warm" belongs to entry 2.
  EXPECT_EQ(panel->currentFilterItem(), panel->entries()[2].item);
  EXPECT_TRUE(panel->editButton()->isHidden());

  // Another chain is chosen while the step is under re-edit; the confirm has to put it into the
  // step's place.
  choose(*panel, 1);
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  finishRenders();
  advanceBy(0.5);
  EXPECT_FALSE(edits().isReEditingFilter());
  ASSERT_EQ(edits().count(), 3u) << "replaced, not added";
  const auto step = edits().getUndoFilterAtIndex(1);
  EXPECT_EQ(step->name(), "Cool");
  EXPECT_EQ(step->internalName(), "DIYFilter");
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("copyFlag"), 1);
  // The history sheet, from which the re-edit began, is shown again, and its row 2 has the new
  // name.
  EXPECT_EQ(sheet->view()->alpha(), 1);
  EXPECT_EQ(labelOf(*sheet->tableView(), 2), "Copy of \"Cool\"");
}

TEST_F(DIYPanelTest, ChainsOfOneNameInASubfolderAndAtTheTopKeepToTheirOwnFiles) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  writeChain("old/Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Warm", "Warm"}));
  // The bytes of the file at the top, which must stay the same while its namesake in the folder is
  // edited and renamed.
  const auto top = bytesOf("Warm.qtf");

  // Edit the one in the subfolder: delete a member and confirm.
  choose(*panel, 2);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->file(), std::filesystem::path("old/Warm.qtf"));
  // Calls the table's delete handler directly with section 0, row 0, without the two taps of a
  // person.
  editor->commitDelete(*editor->tableView(), {0, 0});
  finishRenders();
  advanceBy(0.3);
  tap(*editor->confirmButton());
  advanceBy(0.5);
  finishRenders();
  // Three members less one. A write that went by name alone would have hit the file at the top,
  // which the next line rules out.
  EXPECT_EQ(membersIn("old/Warm.qtf"), 2u);
  EXPECT_EQ(bytesOf("Warm.qtf"), top);

  // Rename it, then delete the top one.
  panel->renameAlertView_clickedButtonAtIndex(1, "Cold");
  // The rename stays in the file's own folder: "old/Warm.qtf" becomes "old/Cold.qtf" and does not
  // move up to Documents.
  EXPECT_TRUE(bytesOf("old/Cold.qtf"));
  EXPECT_FALSE(bytesOf("old/Warm.qtf"));
  EXPECT_EQ(bytesOf("Warm.qtf"), top);
  choose(*panel, 1);
  panel->deleteAlertView_clickedButtonAtIndex(1);
  EXPECT_FALSE(bytesOf("Warm.qtf"));
  EXPECT_EQ(membersIn("old/Cold.qtf"), 2u);
  EXPECT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Cold"}));
}

// ---------------------------------------------------------------- files of every kind

// The bytes of a DIY file's chain as written, and a count or length forged.
fnd::Data int32Bytes(int32_t v) {
  // Uses the writer from the application's own binary code, so a forged number has the byte order
  // of a real one.
  fnd::BinaryWriter writer;
  writer.writeInt32(v);
  return writer.take();
}
// Strings the parts together in the order given, so a forged file reads like its layout: header,
// count, then entries.
fnd::Data joined(std::initializer_list<fnd::Data> parts) {
  fnd::Data out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Eleven letters, a length of 3 in little-endian order and the text "1.0" make 11 + 4 + 3 = 18
// bytes. The four bytes of the step count follow, so a file's entries begin at byte 22.
const fnd::Data kHeader = {'P', 'X', 'D', 'I', 'Y', 'F', 'I', 'L', 'T', 'E', 'R', 3, 0, 0, 0, '1', '.', '0'};

// A step that waits, in the panel's render of its chain, until the test lets
// it go, and counts the steps that ran: the render checks for Cancel between
// two steps.
class PXGateTestFilter : public PXFilter {
  // Gives the class the name under which a chain file records it; the test registers the same name
  // so that the loader can make the steps again.
  PX_FILTER_CLASS(PXGateTestFilter)

 public:
  PXGateTestFilter() { setInternalName("gate"); }
  void process(PXImageWrapper&) override {
    if (!PXIsRenderingPreviewOnThisThread()) return;  // the thumbnails pass by
    std::unique_lock<std::mutex> lock(mutex);
    ++ran;
    // The step is counted before this check, so steps that pass an open gate count as well.
    if (!armed) return;
    // Set under the lock and before the notify, so waitUntilWaiting() sees it whether it starts to
    // wait before or after this point.
    waiting = true;
    changed.notify_all();
    // Waiting gives up the mutex, which lets release() and stepsRun() take it meanwhile. The
    // condition guards against waking without cause.
    changed.wait(lock, [] { return !armed; });
    waiting = false;
  }
  // Also sets the count back to zero, so stepsRun() speaks of the round since the last arm().
  static void arm() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = true;
    ran = 0;
  }
  // Opens the gate for the step that waits and for those behind it, since they too find the gate
  // unarmed.
  static void release() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = false;
    changed.notify_all();
  }
  // The render stands at the gate: an event, waited for without a clock.
  static bool waitUntilWaiting() {
    std::unique_lock<std::mutex> lock(mutex);
    // The minute is a limit for a render that never starts: the result is then false and the test
    // fails instead of hanging.
    return changed.wait_for(lock, std::chrono::minutes(1), [] { return waiting; });
  }
  static size_t stepsRun() {
    std::lock_guard<std::mutex> lock(mutex);
    return ran;
  }

 private:
  // The state is static because the loader makes the steps from the file and the test holds no
  // pointer to the ones that run. The mutex guards the four members below.
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool armed = false;
  static inline bool waiting = false;
  static inline size_t ran = 0;
};

// Damaged files of each kind beside good ones: every good one is listed,
// read and shown; each damaged one is listed, named once in the strip and
// once in the log, and not read or told again when the panel opens again.
TEST_F(DIYPanelTest, EachDamagedFileIsToldOnceAndEveryGoodOneShown) {
  openPhoto();
  writeChain("Good one.qtf", threeMembers());
  writeChain("Good two.qtf", {adjustment("PXGammaFilter", 1.5f)});
  const fnd::Data good = *bytesOf("Good one.qtf");
  // The good file's first entry, and everything behind its count.
  const fnd::Data afterCount(good.begin() + 22, good.end());
  const fnd::Data one = *bytesOf("Good two.qtf");
  // This file has one member, so everything behind its count is exactly one entry, ready to be
  // repeated.
  const fnd::Data firstEntry(one.begin() + 22, one.end());
  // Here the count is true, 51000 with as many whole entries behind it. The chain is refused for
  // its length and not for broken data.
  fnd::Data longChain = joined({kHeader, int32Bytes(51000)});
  for (int i = 0; i < 51000; ++i) longChain.insert(longChain.end(), firstEntry.begin(), firstEntry.end());
  fnd::Data noise(4096);
  uint32_t seed = 12345;
  // A small generator with a fixed seed: the 32-bit product wraps, and the top eight bits become
  // the byte. Each run thus tests the same noise.
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  struct Case {
    std::string name;
    fnd::Data bytes;
  };
  // Some cases claim more than they hold: a name of 2147483647 bytes with 64 there, or that many
  // steps with three there. "Name of 256 bytes" holds all the bytes it claims, so it tests the
  // limit on the length itself.
  const Case cases[] = {
      {"Cut short", fnd::Data(good.begin(), good.end() - 5)},
      {"Huge name length", joined({kHeader, int32Bytes(1), int32Bytes(0x7fffffff), fnd::Data(64, 'P')})},
      {"Name of 256 bytes", joined({kHeader, int32Bytes(1), int32Bytes(256), fnd::Data(256, 'P'), int32Bytes(0)})},
      {"Count 7fffffff", joined({kHeader, int32Bytes(0x7fffffff), afterCount})},
      {"Negative count", joined({kHeader, int32Bytes(-1), afterCount})},
      {"Random bytes", noise},
      {"Empty", {}},
      {"Fifty-one thousand steps", longChain},
  };
  for (const Case& c : cases) ASSERT_TRUE(fnd::writeFileAtomically(documents() / (c.name + ".qtf"), c.bytes));
  // Built with the format text of the message, so that the count below looks for the whole
  // sentence with the file's name in it.
  const auto told = [](const std::string& name) {
    return formatLocalized("%@ could not be read: it is damaged. It is kept as it is.", name);
  };
  // Counts labels instead of asking whether one exists, because a message shown twice is a failure
  // too.
  const auto timesShown = [&](const std::string& text) {
    size_t n = 0;
    for (const auto& label : testsupport::allViews<ui::Label>(*root->view())) n += label->text() == text ? 1 : 0;
    return n;
  };
  const auto openAndScrollThrough = [&] {
    auto panel = openPanel();
    if (!panel) return panel;
    // Every item comes into view once.
    if (const auto strip = itemStrip(*panel)) {
      // Files are read when their items come near the screen. Steps of half the strip's width
      // overlap, so no item is jumped over.
      for (double x = 0; x < strip->contentSize().width; x += strip->bounds().width() / 2) {
        strip->setContentOffset({x, 0});
        finishRenders();
      }
      // Back where the good ones show.
      strip->setContentOffset({0, 0});
      finishRenders();
    }
    return panel;
  };

  // Capturing starts before the panel opens, since the files are read, and their log lines
  // written, while it opens and scrolls.
  fnd::LogCapture log;
  auto panel = openAndScrollThrough();
  ASSERT_NE(panel, nullptr);
  advanceBy(0.3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timesShown(told(c.name)), 1u) << "named in the strip once";
    // The file name appears in a single log line, so neither the thumbnail pass nor scrolling back
    // to the start reports the file again.
    EXPECT_EQ(log.countContaining(c.name + ".qtf"), 1u) << "one line for the file";
    const auto it = std::find_if(panel->entries().begin(), panel->entries().end(),
                                 [&](const auto& entry) { return entry.file == c.name + ".qtf"; });
    ASSERT_NE(it, panel->entries().end()) << "listed, to be renamed or deleted";
    // The entry counts as read although the file was refused, and this is what keeps it from being
    // tried again.
    EXPECT_TRUE(it->read && it->unreadable);
    EXPECT_EQ(bytesOf(c.name + ".qtf"), c.bytes) << "kept as it is";
  }
  // The good files are checked in the same run to show that damaged neighbours do not stop the
  // reading: three members and one.
  for (const auto& [name, members] : {std::pair{"Good one.qtf", 3u}, std::pair{"Good two.qtf", 1u}}) {
    const std::filesystem::path file = name;
    const auto it = std::find_if(panel->entries().begin(), panel->entries().end(),
                                 [&](const auto& entry) { return entry.file == file; });
    ASSERT_NE(it, panel->entries().end()) << file;
    EXPECT_FALSE(it->unreadable) << file;
    EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(it->filter)->getFiltersArray().size(), members) << file;
    EXPECT_NE(it->item->image(), nullptr) << file;
  }
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  // Five seconds let the messages of the first opening leave the screen; the zero expected below
  // would otherwise count them.
  advanceBy(5);
  settle();

  // Met again in this run: not read, logged or told again.
  log.clear();
  panel = openAndScrollThrough();
  ASSERT_NE(panel, nullptr);
  advanceBy(0.3);
  for (const Case& c : cases) EXPECT_EQ(timesShown(told(c.name)), 0u) << c.name;
  EXPECT_EQ(log.countContaining("rejected"), 0u);
  // Original, the two good files and the eight damaged ones: 1 + 2 + 8 = 11 entries. A refused
  // file stays listed.
  EXPECT_EQ(panel->entries().size(), 1 + 2 + std::size(cases));
}

// Only the items on the screen, and a few beyond, exist as views: their
// files are read and their thumbnails made; the others as the strip brings
// them in. Items far from the screen are no views at all, so they hold no
// picture and draw nothing.
TEST_F(DIYPanelTest, OnlyTheItemsInViewAreMadeAndReadAndTheRestAsTheyScrollIn) {
  openPhoto();
  constexpr int kFiles = 60;
  writeNumberedChains(kFiles);
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  const auto& entries = panel->entries();
  ASSERT_EQ(entries.size(), size_t{kFiles} + 1);
  const auto strip = itemStrip(*panel);
  ASSERT_NE(strip, nullptr);
  // An item is 66 wide with a gap of 8 to the next, so places repeat every 74 points.
  const double cell = PXDIYFilterPanelViewController::kItemDimension.width + 8;
  // The items that touch the screen, and as many again beyond its edge, by
  // their places in the strip.
  const auto near = [&](size_t index) {
    // Works out from the layout alone which entries should have a view. At offset 0 in a strip 375
    // wide, entry 4 starts at 5 + 4 x 74 = 301 and touches the screen, while entry 5 starts at 375
    // and counts only through the reach.
    const double offset = strip->contentOffset().x;
    const double reach = PXDIYFilterPanelViewController::kItemsReadAhead * cell;
    const double left = 5 + static_cast<double>(index) * cell;
    return left + PXDIYFilterPanelViewController::kItemDimension.width > offset - reach &&
           left < offset + strip->bounds().width() + reach;
  };
  const auto readCount = [&] {
    // Starts behind the first entry, Original, which has no file to read.
    return std::count_if(entries.begin() + 1, entries.end(), [](const auto& entry) { return entry.read; });
  };
  // Grows over all the calls of checkNear(). A file once read stays read when its view goes, so
  // the read count has to be compared with everything that has ever been near.
  std::set<std::filesystem::path> wereNear;
  const auto checkNear = [&](const char* where) {
    SCOPED_TRACE(where);
    size_t nearCount = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      // Checked in both directions: an entry out of reach must have no item, and one within reach
      // must have its item, file and thumbnail.
      if (!near(i)) {
        EXPECT_EQ(entry.item, nullptr) << "no view far from the screen: " << entry.file;
        continue;
      }
      ++nearCount;
      if (!entry.file.empty()) wereNear.insert(entry.file);
      ASSERT_NE(entry.item, nullptr) << entry.file;
      EXPECT_TRUE(entry.read) << entry.file;
      EXPECT_NE(entry.item->image(), nullptr) << entry.file;
      EXPECT_EQ(entry.item->superview(), strip) << entry.file;
    }
    EXPECT_LT(nearCount, 16u);
    EXPECT_EQ(itemViews(*panel), nearCount) << "the strip's items are those near the screen";
    // Equal numbers mean that no further file was read, since each file that came near was found
    // read above.
    EXPECT_EQ(size_t(readCount()), wereNear.size()) << "the files that came near are read, no others";
  };
  checkNear("at the start");

  // Jumps straight to the end. The items in between do not come near on the way and must stay
  // unread.
  strip->setContentOffset({strip->contentSize().width - strip->bounds().width(), 0});
  finishRenders();
  checkNear("at the end");
  // Entry 30 lies in the middle of the list, out of reach from both ends.
  EXPECT_FALSE(entries[kFiles / 2].read);
  strip->setContentOffset({0, 0});
  finishRenders();
  checkNear("back at the start");

  // A file chosen before it came back from the filter queue is read then.
  const double middle = 5 + kFiles / 2 * cell - strip->bounds().width() / 2;
  // The offset is 5 + 30 x 74 less half the strip's width, 2037.5 for a strip of 375, so entry 30
  // begins at the middle. No renders are finished after the scroll: the item exists at once, while
  // its file still waits to be read.
  strip->setContentOffset({middle, 0});
  ASSERT_NE(entries[kFiles / 2].item, nullptr);
  ASSERT_FALSE(entries[kFiles / 2].read);
  // Called directly, because choose() would finish the queued reads, and the read under test is
  // the one the choice makes itself.
  panel->chooseItem(*entries[kFiles / 2].item);
  EXPECT_TRUE(entries[kFiles / 2].read);
  // The one member shows that the chain came from the file and is not an empty chain put in its
  // place.
  EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter())->getFiltersArray().size(), 1u);
  finishRenders();
  checkNear("in the middle");
  EXPECT_TRUE(entries[kFiles / 2].item->isChosen());

  // Chosen, scrolled away and back: its item is made again, marked.
  strip->setContentOffset({0, 0});
  finishRenders();
  // The choice outlives the view: the panel has no current item now but remembers the entry, as
  // the way back shows.
  EXPECT_EQ(panel->currentFilterItem(), nullptr) << "no view while far away";
  strip->setContentOffset({middle, 0});
  finishRenders();
  ASSERT_NE(panel->currentFilterItem(), nullptr);
  EXPECT_EQ(panel->currentFilterItem(), entries[kFiles / 2].item);
  EXPECT_TRUE(entries[kFiles / 2].item->isChosen());
  // The bar must point at the item made anew as well, or it would go on holding the view that was
  // dropped.
  EXPECT_EQ(panel->actionBar()->currentItem(), entries[kFiles / 2].item);
}

// However many items there are, no view is too large to draw, and the
// strip holds the items near the screen alone, wherever it is scrolled.
TEST_F(DIYPanelTest, TwoThousandItemsMakeNoViewTooLargeToDraw) {
  openPhoto();
  constexpr int kFiles = 2000;
  writeNumberedChains(kFiles);
  fnd::LogCapture log;
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->entries().size(), size_t{kFiles} + 1);
  // The log line looked for at the end belongs to drawing, so a frame has to be drawn here and
  // after each scroll.
  host_->renderFrame();
  const auto strip = itemStrip(*panel);
  ASSERT_NE(strip, nullptr);
  const double end = strip->maximumContentOffset().x;
  // 2001 places of 74 points make about 148000, which is above 2000 x 70 = 140000 even after the
  // strip's own width is taken off. The strip thus really spans all the files.
  EXPECT_GT(end, kFiles * 70.0);
  // Long jumps in both directions, ending at the start, so views made at one place have to be
  // given up at the next.
  for (const double x : {end / 3, end, end / 2, 0.0}) {
    strip->setContentOffset({x, 0});
    finishRenders();
    host_->renderFrame();
    EXPECT_LT(itemViews(*panel), 16u) << "at " << x;
    EXPECT_LE(strip->subviews().size(), 16u) << "at " << x;
  }
  EXPECT_EQ(log.countContaining("too large to draw"), 0u);
  for (const auto& view : testsupport::allViews<ui::View>(*panel->view())) {
    // The strip's length is a content size and not the width of a view, so this holds however many
    // files there are.
    EXPECT_LE(view->bounds().width(), W()) << "no view wider than the screen";
  }
}

// A long chain renders under the busy indicator, which offers Cancel: it
// answers at once (the indicator goes, the choice and picture from before
// come back, the edit stays as it was), and the render stops between two
// steps.
TEST_F(DIYPanelTest, TheBusyIndicatorsCancelStopsALongChainBetweenSteps) {
  // The loader makes filters by class name, so the class must be registered before the panel reads
  // "Long.qtf".
  fnd::registerClass<PXFilter, PXGateTestFilter>("PXGateTestFilter");
  openPhoto();
  FilterList longest;
  // The longest chain the loader accepts, so many steps are left to skip when the render is
  // cancelled at its first.
  for (size_t i = 0; i < PXDIYFilter::kMaxChainSteps; ++i) longest.push_back(std::make_shared<PXGateTestFilter>());
  writeChain("Long.qtf", longest);
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 2);  // Warm
  // The picture before the long render. It is compared as an object below: Cancel must bring back
  // this very one.
  const auto warmImage = panel->image();
  ASSERT_NE(warmImage, nullptr);
  const auto indicator = ActivityIndicator::currentIndicator();

  // However the case ends, the render is let go, so nothing waits on it.
  struct LetGo {
    // Runs on an early return from a failed ASSERT too. The gate opens first and the queue is
    // waited for second; the other way round the wait would never end.
    ~LetGo() {
      PXGateTestFilter::release();
      filterQueue()->sync([] {});
    }
  } letGo;
  // Both ways to cancel, one after the other on the same panel, so the second round also shows
  // that the first left nothing behind.
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Escape" : "a touch");
    PXGateTestFilter::arm();
    // Tapped without choose(), which would finish the renders and so wait for a step that stands
    // at the armed gate.
    tap(*panel->entries()[1].item);
    advanceBy(0.2);
    ASSERT_TRUE(PXGateTestFilter::waitUntilWaiting()) << "the render has begun";
    ASSERT_TRUE(indicator->isShowing());
    ASSERT_TRUE(indicator->offersCancel());
    // The base class's centreOf() has to be named in full, because the fixture's own function of
    // that name, with other parameters, hides it.
    EXPECT_EQ(window->hitTest(LaunchedEditorTest::centreOf(*indicator->cancelButton()), nullptr), indicator->cancelButton())
        << "the one thing a touch reaches";
    // Null for the item's place: while the indicator shows, a touch on the panel reaches no view
    // at all.
    EXPECT_EQ(window->hitTest(LaunchedEditorTest::centreOf(*panel->entries()[2].item), nullptr), nullptr);
    if (byKey) {
      window->keyDown(ui::Key::Escape);
    } else {
      tap(*indicator->cancelButton());
    }
    // Answered on the spot, while the render still stands at its step.
    EXPECT_FALSE(indicator->isShowing());
    // The choice jumps back from "Long" to "Warm", entry 2, both as the panel's current item and
    // as the mark on it.
    EXPECT_EQ(panel->currentFilterItem(), panel->entries()[2].item);
    EXPECT_TRUE(panel->entries()[2].item->isChosen());
    EXPECT_EQ(root->currentPreviewViewController()->previewView()->imageWrapper(), warmImage);
    // The same point that gave null above reaches the item again, so the indicator no longer
    // blocks touches.
    EXPECT_EQ(window->hitTest(LaunchedEditorTest::centreOf(*panel->entries()[2].item), nullptr), panel->entries()[2].item);

    PXGateTestFilter::release();
    // Waits until the filter queue has worked off the cancelled render.
    filterQueue()->sync([] {});
    // Runs what the render has sent to the main loop. A late result would arrive here and replace
    // the picture checked below.
    dispatch::runPending();
    // One step stood at the gate and at most one more may have started. arm() has set the count to
    // zero for this round.
    EXPECT_LE(PXGateTestFilter::stepsRun(), 2u) << "the steps after Cancel never ran";
    EXPECT_EQ(panel->image(), warmImage) << "the dropped render shows nowhere";
    EXPECT_FALSE(indicator->isShowing());
    EXPECT_TRUE(panel->canConfirm());
  }
  // The edit stays as it was until a confirm: Warm, the choice before.
  EXPECT_EQ(edits().count(), 0u);
  // Confirming after two cancelled renders adds the chain that was chosen before them.
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0)->name(), "Warm");
}

// A long name keeps its item to its width, cut with "…" where its label
// would meet the next item's: a label reaches into the gaps either side, so
// a name like "Chain 0234" shows whole, as on the curve bar. No view is
// sized by a name.
TEST_F(DIYPanelTest, ALongNameIsCutShortOfTheNextNameAndKeepsTheItemsWidth) {
  openPhoto();
  // Each character takes three bytes, so the loop ends at 82 x 3 = 246: one more would make 249
  // and pass 247.
  std::string wide;
  while (wide.size() + 3 <= 247) wide += "\xE6\xBC\xA2";  // 漢, 82 of them
  // The first name has 251 bytes, which with ".qtf" makes 255, the usual limit for a file name.
  // One name begins with bytes that are not UTF-8, and the short ones set the limit between whole
  // and cut.
  const std::string names[] = {std::string(251, 'W'), wide, "Warm", "\xFF\xFE not UTF-8 " + std::string(200, 'x'),
                               "Chain 0234", "Late summer evening"};
  for (const auto& name : names) writeChain(name + ".qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  const double width = PXDIYFilterPanelViewController::kItemDimension.width;
  // Below zero, so the first label may begin at the strip's left edge.
  double lastRight = -1;
  for (const auto& entry : panel->entries()) {
    SCOPED_TRACE(entry.filter->name().substr(0, 12));
    ASSERT_NE(entry.item, nullptr);
    EXPECT_EQ(entry.item->frame().width(), width);
    ASSERT_NE(entry.item->label(), nullptr);
    // Converted to the strip's coordinates, since labels of different items can only be compared
    // in the view they share.
    const gfx::Rect label = entry.item->convertRectToView(entry.item->label()->frame(), entry.item->superview().get());
    EXPECT_DOUBLE_EQ(label.midX(), entry.item->frame().midX()) << "centred under its item";
    // 66 + 8 - 2 = 72: a label may reach 3 points into the gap on each side. Neighbouring centres
    // are 74 apart, so 2 points stay free between two names.
    EXPECT_LE(label.width(), width + 8 - 2) << "within the gaps either side";
    EXPECT_GT(label.minX(), lastRight) << "short of the name before it";
    lastRight = label.maxX();
    // The shortened text itself has to fit; otherwise the label would have to clip it once more.
    EXPECT_LE(ui::measureText(entry.item->label()->text(), entry.item->label()->font()).width, label.width());
    EXPECT_EQ(entry.item->internalName(), entry.filter->name()) << "the whole name";
    EXPECT_EQ(entry.item->displayName(), entry.filter->name()) << "the whole name";
    // The size is in bytes. "Chain 0234" has exactly 10 and is shown whole, while "Late summer
    // evening" has 19 and is cut.
    if (entry.filter->name().size() > 10) {
      EXPECT_TRUE(entry.item->label()->text().ends_with("\u2026")) << entry.item->label()->text();
    } else {
      EXPECT_EQ(entry.item->label()->text(), entry.filter->name()) << "a short name is shown whole";
    }
  }
  // The entry is looked up by its full name, and the place found is the same index that choose()
  // uses.
  const auto shown = itemNames(*panel);
  const auto longest = std::find(shown.begin(), shown.end(), names[0]);
  ASSERT_NE(longest, shown.end());
  choose(*panel, static_cast<size_t>(longest - shown.begin()));
  EXPECT_EQ(panel->currentFilter()->name(), names[0]);
}

// ---------------------------------------------------------------- the editor

TEST_F(DIYPanelTest, EditorLayoutTitleAndHeightFollowTheMembers) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  FilterList many;
  // Nine members are more than the screen can show: 9 x 80 + 110 = 830 against a height of 667.
  for (int i = 0; i < 9; ++i) many.push_back(adjustment("PXGammaFilter", 1.0f + 0.05f * i));
  writeChain("Long.qtf", many);
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // The list is asserted first because the indices below rest on it: "Long" is 1 and "Warm" is 2.
  ASSERT_EQ(itemNames(*panel), (std::vector<std::string>{"Original", "Long", "Warm"}));

  choose(*panel, 2);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  // The panel stays in place while the editor is open and is merely made transparent; closing the
  // editor sets it back to 1.
  EXPECT_EQ(panel->view()->alpha(), 0);
  EXPECT_TRUE(showsLabel(*editor->view(), "Edit Filter \"Warm\""));
  EXPECT_EQ(editor->view()->frame().minY(), 667 - 350) << "3 x 80 + 110";
  // The parts add up to the sheet's height: 50 for the title, 3 x 80 = 240 for the rows and 60 for
  // the buttons make 350.
  EXPECT_EQ(editor->tableView()->frame(), gfx::makeRect(0, 50, 375, 240));
  EXPECT_EQ(editor->confirmButton()->frame(), gfx::makeRect(5, 290, 50, 60));
  EXPECT_EQ(editor->cancelButton()->frame(), gfx::makeRect(55, 290, 50, 60));
  EXPECT_EQ(labelOf(*editor->tableView(), 0), editor->filter()->getFiltersArray()[0]->name());
  for (const auto& member : editor->filter()->getFiltersArray()) {
    // Thumbnails are already there when the sheet stands, one for each member and not just for the
    // visible rows.
    ASSERT_NE(member->historyPreviewImage(), nullptr);
    EXPECT_EQ(member->historyPreviewImage()->size(), (gfx::Size{70, 70}));
  }
  tap(*editor->cancelButton());
  advanceBy(0.5);
  EXPECT_EQ(panel->view()->alpha(), 1);
  // Closing the editor may leave renders queued; they are finished before the next chain is
  // chosen.
  finishRenders();

  choose(*panel, 1);
  editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->view()->frame().minY(), 0) << "capped at the screen";
  // What does not fit is taken from the table, which scrolls: 557 points are left for 720 points
  // of rows. Title and buttons keep their places.
  EXPECT_EQ(editor->tableView()->frame().height(), 667 - 110);
  EXPECT_EQ(editor->confirmButton()->frame().minY(), 667 - 60);
}

TEST_F(DIYPanelTest, DeletingAMemberRenewsTheLaterThumbnailsAndShrinksTheSheet) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  // A copy of the list of shared pointers, so the members keep their old indices here after the
  // first is deleted from the chain.
  const FilterList members = editor->filter()->getFiltersArray();
  const auto secondThumb = members[1]->historyPreviewImage();
  const auto thirdThumb = members[2]->historyPreviewImage();
  // The picture in the preview that belongs to the open editor, kept to see it replaced after the
  // delete.
  const auto preview = root->topPreviewViewController()->previewView()->imageWrapper();

  auto& table = *editor->tableView();
  table.layoutIfNeeded();
  auto cell = table.cellForRow({0, 0});
  ASSERT_NE(cell, nullptr);
  // A delete takes two taps as a person makes it: the control at the row's side, then the button
  // this brings out.
  tapAt(centreOf(cell->deleteControlFrame(), *cell));
  advanceBy(0.3);
  tapAt(centreOf(cell->deleteButtonFrame(), *cell));
  EXPECT_TRUE(editor->isDeleting());
  finishRenders();
  // The editor counts as deleting until its renders are done and a short time has passed, so both
  // have to happen before the flag is checked.
  advanceBy(0.11);
  EXPECT_FALSE(editor->isDeleting());
  ASSERT_EQ(editor->filter()->getFiltersArray().size(), 2u);
  // The members behind the deleted one now work on a different picture, so their thumbnails have
  // to be made again.
  EXPECT_NE(members[1]->historyPreviewImage(), secondThumb);
  EXPECT_NE(members[2]->historyPreviewImage(), thirdThumb);
  EXPECT_NE(root->topPreviewViewController()->previewView()->imageWrapper(), preview);
  advanceBy(0.3);
  EXPECT_EQ(editor->view()->frame().minY(), 667 - 280) << "2 x 80 + 120";
  // The sheet is 280 high and the buttons take its last 60 points, which puts them at 220; the
  // table has two rows of 80.
  EXPECT_EQ(editor->confirmButton()->frame().minY(), 220);
  EXPECT_EQ(editor->tableView()->frame().height(), 160);
  EXPECT_EQ(editor->originalFilter()->getFiltersArray().size(), 3u) << "only Confirm changes the chain";

  // Down to none: no render, the height and the preview stay.
  editor->commitDelete(table, {0, 0});
  finishRenders();
  advanceBy(0.5);
  // Read with one member left, as the value the last delete must not change.
  const auto lastPreview = root->topPreviewViewController()->previewView()->imageWrapper();
  editor->commitDelete(table, {0, 0});
  // With no members left there is nothing to render, so the busy indicator does not appear at all.
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  advanceBy(0.5);
  EXPECT_EQ(table.numberOfRows(0), 0);
  EXPECT_EQ(editor->view()->frame().minY(), 667 - 200) << "1 x 80 + 120, kept";
  EXPECT_EQ(root->topPreviewViewController()->previewView()->imageWrapper(), lastPreview);
  tap(*editor->confirmButton());
  advanceBy(0.5);
  // An empty chain is saved as a valid file: it loads with 0 members, where a refused file would
  // give 999.
  EXPECT_EQ(membersIn("Warm.qtf"), 0u);
  EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter())->getFiltersArray().size(), 0u);
}

TEST_F(DIYPanelTest, MovingTheLastMemberFirstRenewsEveryThumbnailAndCancelKeepsTheFile) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  const auto file = bytesOf("Warm.qtf");
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  // The panel's own chain, held to show that the editor works on a copy of it.
  const auto chain = std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter());
  const FilterList before = chain->getFiltersArray();
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  // The members as the editor has them. The indices stay those from before the move, so members[2]
  // is the one that goes to the front.
  const FilterList members = editor->filter()->getFiltersArray();
  std::vector<std::shared_ptr<gfx::Image>> thumbs;
  for (const auto& m : members) thumbs.push_back(m->historyPreviewImage());

  editor->moveRow(*editor->tableView(), {0, 2}, {0, 0});
  finishRenders();
  ASSERT_EQ(editor->filter()->getFiltersArray()[0], members[2]);
  // Moving the last member to the front changes the picture each of the three gets as its input,
  // so no thumbnail may stay.
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(members[i]->historyPreviewImage(), thumbs[i]) << i;
  editor->commitDelete(*editor->tableView(), {0, 1});
  finishRenders();
  advanceBy(0.3);

  // Collects the names in the order they are posted, because the order is part of what is checked.
  std::vector<std::string> posted;
  auto& center = fnd::NotificationCenter::defaultCenter();
  std::vector<uint64_t> tokens;
  for (const char* name : {PXDIYFilterPanelUpdateFilterPreviewImageNotification,
                           PXDIYFilterPanelUpdatePreviewImageNotification, PXDIYFilterPanelShowNotification}) {
    tokens.push_back(center.addObserver(name, nullptr, [&posted, name](const fnd::Notification&) {
      posted.push_back(name);
    }));
  }
  tap(*editor->cancelButton());
  advanceBy(0.5);
  finishRenders();
  // Cancel asks for the preview to be shown again and then for the panel to appear. The
  // notification of a changed chain does not come.
  EXPECT_EQ(posted, (std::vector<std::string>{PXDIYFilterPanelUpdatePreviewImageNotification,
                                              PXDIYFilterPanelShowNotification}));
  // Compares the member pointers: the panel's chain holds the same objects in the same order,
  // untouched by the move and the delete.
  EXPECT_EQ(chain->getFiltersArray(), before);
  EXPECT_EQ(bytesOf("Warm.qtf"), file);
  EXPECT_EQ(panel->view()->alpha(), 1);

  // Confirm tells the panel in the other order's first notification.
  posted.clear();
  // The sheet is opened again on the chain as it was, so this Confirm follows no change, and the
  // notifications are still posted.
  editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  tap(*editor->confirmButton());
  advanceBy(0.5);
  EXPECT_EQ(posted, (std::vector<std::string>{PXDIYFilterPanelUpdateFilterPreviewImageNotification,
                                              PXDIYFilterPanelShowNotification}));
  // The observers write into a local vector through a reference, so they have to go before the
  // test returns.
  for (uint64_t token : tokens) center.removeObserver(token);
}

TEST_F(DIYPanelTest, AMemberReEditOpensItsPanelWithItsValuesAndConfirmReplacesIt) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  const FilterList members = editor->filter()->getFiltersArray();

  editor->tableView()->layoutIfNeeded();
  // Row 1 is the saturation member: rows of the editor start with the first member, unlike those
  // of the history.
  tap(*editor->tableView()->cellForRow({0, 1}));
  finishRenders();
  advanceBy(0.5);
  auto member = std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(member, nullptr) << "saturation has no panel of its own: the slider panel";
  EXPECT_EQ(member->filterInternalName(), members[1]->internalName());
  // The slider keeps a double, which is narrowed before it is compared with the 0.2 the member was
  // made with.
  EXPECT_FLOAT_EQ(static_cast<float>(member->sliderArray()[0]->value()), 0.2f);
  EXPECT_EQ(editor->view()->alpha(), 0);
  EXPECT_TRUE(edits().isReEditingFilter());
  // While a member is open the edit stack knows the editor's chain, which is how a confirm ends in
  // the chain and not among the steps.
  EXPECT_EQ(edits().DIYFilter(), editor->filter());

  slideFirstAndConfirm(*member, 1.8);
  advanceBy(0.5);
  EXPECT_FALSE(edits().isReEditingFilter());
  EXPECT_EQ(editor->view()->alpha(), 1);
  ASSERT_EQ(editor->filter()->getFiltersArray().size(), 3u);
  const auto replaced = editor->filter()->getFiltersArray()[1];
  // The member is replaced by a new object instead of being changed, so the one from before keeps
  // its old value.
  EXPECT_NE(replaced, members[1]);
  EXPECT_FLOAT_EQ(replaced->parameterValueContainer()->getFloatValueForParameter(PXSliderAdjustmentParameter), 1.8f);
  ASSERT_NE(replaced->historyPreviewImage(), nullptr) << "the members are rendered again";
  // The member's panel confirms through the edit stack, yet no step may be added there.
  EXPECT_EQ(edits().count(), 0u) << "the edit stack is not touched";

  tap(*editor->confirmButton());
  advanceBy(0.5);
  // Loaded from the disk and not taken from the panel, to show that the new value has reached the
  // file.
  auto saved = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Warm.qtf");
  ASSERT_NE(saved, nullptr);
  EXPECT_FLOAT_EQ(
      saved->getFiltersArray()[1]->parameterValueContainer()->getFloatValueForParameter(PXSliderAdjustmentParameter),
      1.8f);
}

// The edit stays open with the sheet, and the panel's chain is the file's
// (it showed the edit as if stored).
TEST_F(DIYPanelTest, AFailedWriteIsToldAndTheEditStaysOpen) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  const auto file = bytesOf("Warm.qtf");
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  editor->commitDelete(*editor->tableView(), {0, 2});
  finishRenders();
  advanceBy(0.3);
  // Armed only now, since writeChain() writes through the same function and would have met the
  // fault. Failing before the rename leaves the old file in place.
  fnd::armAtomicWriteFault(fnd::AtomicWriteFault::FailBeforeRename);
  editor->confirmAction(*editor->confirmButton());
  advanceBy(0.5);
  EXPECT_TRUE(strip("DIY Filter \"Warm\" could not be saved."));
  // The bytes are compared, as a file of the right name could still hold a part of the new chain.
  EXPECT_EQ(bytesOf("Warm.qtf"), file);
  EXPECT_NE(editor->view()->superview(), nullptr);
  EXPECT_EQ(editor->filter()->getFiltersArray().size(), 2u);
  // Two members in the editor and three in the panel: the panel takes over the edited list only
  // when the write has succeeded.
  EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter())->getFiltersArray().size(), 3u);
}

TEST_F(DIYPanelTest, ClosedPanelAndEditorRunNothingLater) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  // Weak pointers watch the two controllers without keeping them alive. The strong ones live in
  // the block below, so after it nothing in the test holds them.
  std::weak_ptr<PXDIYFilterPanelViewController> weakPanel;
  std::weak_ptr<PXDIYFilterEditorViewController> weakEditor;
  {
    auto panel = openPanel();
    ASSERT_NE(panel, nullptr);
    choose(*panel, 1);
    auto editor = openEditor(*panel);
    ASSERT_NE(editor, nullptr);
    weakPanel = panel;
    weakEditor = editor;
    // Both close while the editor's render runs.
    editor->commitDelete(*editor->tableView(), {0, 0});
    // No renders are finished between the delete and this call, so the editor closes while its
    // render is still under way; the panel follows at once.
    editor->cancelAction(*editor->cancelButton());
    panel->panelGadget()->cancelAction();
  }
  advanceBy(0.5);
  // The render and what it sends back have to run to their end before the pointers are checked, as
  // either may still hold a controller.
  finishRenders();
  advanceBy(0.5);
  EXPECT_TRUE(weakEditor.expired());
  EXPECT_TRUE(weakPanel.expired());
  // Posts by hand what the two used to listen for. An observer left registered would run here,
  // after its controller has gone.
  auto& center = fnd::NotificationCenter::defaultCenter();
  for (const char* name : {PXDIYFilterPanelUpdateFilterPreviewImageNotification,
                           PXDIYFilterPanelUpdatePreviewImageNotification, PXDIYFilterPanelShowNotification,
                           PXReEditFilterConfirmedNotification, PXPanelCancelledNotification}) {
    center.post(name);
  }
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

// Members moved and deleted live only in the editor until its Confirm:
// closing the window asks first, Cancel leaves the editor, its members and
// the file as they were, and Discard closes.
TEST_F(DIYPanelTest, ClosingTheWindowWithMembersRearrangedAsksFirst) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  const auto file = bytesOf("Warm.qtf");
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  editor->moveRow(*editor->tableView(), {0, 2}, {0, 0});
  finishRenders();
  editor->commitDelete(*editor->tableView(), {0, 1});
  finishRenders();
  advanceBy(0.3);
  const FilterList rearranged = editor->filter()->getFiltersArray();
  ASSERT_EQ(rearranged.size(), 2u);
  // The edit stack itself has nothing unsaved, so the question that follows can only come from the
  // editor's changed members.
  ASSERT_FALSE(edits().hasUnsavedEdits());

  // Asks the application to close, as the window's close button would. False means that it did not
  // close at once and has a question to put first.
  auto ask = [&] {
    EXPECT_FALSE(app_->requestTermination());
    settle();
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_NE(question, nullptr) << "closing with the members changed asks";
    if (question) {
      EXPECT_EQ(question->title(), kDiscardEditsTitle);
      EXPECT_EQ(question->message(), kDiscardToolMessage);
    }
    return question;
  };
  // Taps the button at its place in the window instead of calling its handler. Button 0 is Cancel
  // and button 1 is Discard.
  auto answer = [&](ui::AlertView& question, int button) {
    const gfx::Rect r = question.buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    settle();
  };

  auto question = ask();
  ASSERT_NE(question, nullptr);
  answer(*question, 0);
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_EQ(panel->editor(), editor) << "cancelled, the editor stays open";
  EXPECT_EQ(editor->parentViewController(), root);
  // The member list is the one from before the question, with the move and the delete still in it.
  EXPECT_EQ(editor->filter()->getFiltersArray(), rearranged);
  EXPECT_EQ(editor->tableView()->numberOfRows(0), 2);
  EXPECT_EQ(bytesOf("Warm.qtf"), file);

  // Asked a second time, since a cancelled question must not count as an answer for the next
  // attempt.
  question = ask();
  ASSERT_NE(question, nullptr);
  answer(*question, 1);
  EXPECT_TRUE(app_->isTerminated()) << "discarded, the window closes";
  EXPECT_EQ(bytesOf("Warm.qtf"), file) << "nothing written on the way out";
  dispatch::run();  // takes the quit the termination asked for
}

// ---------------------------------------------------------------- goldens

TEST_F(DIYPanelTest, GoldenPanelWithTwoSavedChains) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  writeChain("Mono.qtf", {adjustment("PXSaturationFilter", 0.0f), adjustment("PXContrastFilter", 1.3f)});
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // "Mono" sorts before "Warm", so the chosen chain is entry 2 and the picture shows an item
  // marked that is not the first.
  choose(*panel, 2);
  // A second lets slides and fades end, so the picture does not depend on a moment in the middle
  // of one.
  advanceBy(1.0);
  shoot("diy_filter_panel");
}

TEST_F(DIYPanelTest, GoldenEditorWithThreeMembers) {
  openPhoto();
  writeChain("Warm.qtf", threeMembers());
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  choose(*panel, 1);
  auto editor = openEditor(*panel);
  ASSERT_NE(editor, nullptr);
  // The same pause for the editor's sheet, which slides in over the panel.
  advanceBy(1.0);
  shoot("diy_filter_editor");
}

// ---------------------------------------------------------------- a walk

// A person's walk: a step through the menus, the history saves it with a
// second one as "Warm", the filter menu opens "DIY Filters", "Warm" is
// chosen and edited (a member deleted, confirmed), and the panel confirms.
TEST_F(DIYPanelTest, HeadlessWalkFromTheHistoryThroughTheDIYPanel) {
  openPhoto();
  addSliderStepsFromMenu("adjust", {"brightness", "contrast"}, 1.5);
  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  // Two steps from the menus are the members of the chain saved next.
  ASSERT_EQ(edits().count(), 2u);

  // History: save as "Warm", close.
  auto sheet = openHistoryFromToolbar<PXHistoryViewController>();
  ASSERT_NE(sheet, nullptr);
  tap(*sheet->saveButton());
  advanceBy(0.5);
  // The text goes to whatever has the focus, here the name field of the save prompt, and Return
  // confirms it as a keyboard user would.
  window->handleText("Warm");
  window->handleKey(ui::Key::Return);
  advanceBy(0.5);
  // The file has to be there before the panel opens, as its entries come from the files.
  ASSERT_EQ(membersIn("Warm.qtf"), 2u);
  tap(*sheet->closeButton());
  advanceBy(4.0);

  // The filter menu, "DIY Filters", "Warm".
  tap(*bar.actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar.groupItem("filter"));
  advanceBy(0.5);
  auto filterMenu = root->panelViewControllerStack().back();
  auto diyItem = findItem(*filterMenu->view(), "DIYFilter");
  ASSERT_NE(diyItem, nullptr);
  // The menu may be wider than the screen. The item is scrolled into view first, because a tap
  // goes to its place on the screen; without a strip there is nothing to scroll.
  if (auto strip = std::dynamic_pointer_cast<PXActionBar>(filterMenu->view())->scrollView()) {
    strip->scrollRectToVisible(diyItem->frame(), false);
  }
  tap(*diyItem);
  advanceBy(0.5);
  settle();
  finishRenders();
  auto panel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(root->panelViewControllerStack().back());
  ASSERT_NE(panel, nullptr) << "the menu item opens the DIY filter panel";
  // Found by its name among the panel's views, as a person would find it, and not by its index in
  // entries().
  auto warm = findItem(*panel->view(), "Warm");
  ASSERT_NE(warm, nullptr);
  tap(*warm);
  advanceBy(0.2);
  finishRenders();

  // The wrench, delete the first member, Confirm.
  const auto chosenRender = panel->image();
  ASSERT_NE(chosenRender, nullptr);
  // "wrench" is the internal name of the panel's edit button, the one openEditor() taps.
  tap(*findItem(*panel->panelGadget()->view(), "wrench"));
  advanceBy(0.3);
  finishRenders();
  advanceBy(0.5);
  auto editor = panel->editor();
  ASSERT_NE(editor, nullptr);
  auto& table = *editor->tableView();
  table.layoutIfNeeded();
  auto cell = table.cellForRow({0, 0});
  ASSERT_NE(cell, nullptr);
  tapAt(centreOf(cell->deleteControlFrame(), *cell));
  advanceBy(0.3);
  tapAt(centreOf(cell->deleteButtonFrame(), *cell));
  finishRenders();
  advanceBy(0.5);
  tap(*editor->confirmButton());
  advanceBy(0.5);
  EXPECT_EQ(panel->view()->alpha(), 1);
  EXPECT_EQ(membersIn("Warm.qtf"), 1u) << "one member fewer";
  finishRenders();
  ASSERT_NE(panel->image(), nullptr);
  // A different object than before: the panel has dropped the picture of the two-member chain.
  EXPECT_NE(panel->image(), chosenRender) << "the panel renders the changed chain again";
  const auto changedRender = panel->image();

  // Confirm the panel: one more step, shown as a copy in the history.
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  settle();
  finishRenders();
  advanceBy(0.5);
  // The two steps from the menus and the chain as one step; its member does not count by itself.
  ASSERT_EQ(edits().count(), 3u);
  // The confirm adopts the picture the panel last rendered, the one of the changed chain.
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), changedRender);
  sheet = openHistoryFromToolbar<PXHistoryViewController>();
  ASSERT_NE(sheet, nullptr);
  // The third step stands in row 3, under its saved name and marked as a copy.
  EXPECT_EQ(labelOf(*sheet->tableView(), 3), "Copy of \"Warm\"");
}

}  // namespace
