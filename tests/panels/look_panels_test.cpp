// The look panels on the launched editor: the preset-list pattern (choice,
// blend, the busy flag's one follow-up render, reset, confirm, re-edit,
// thumbnails), the monochrome tints, the analog film chains, the legacy
// monochrome and colour map re-edits, the dice's contributions, what each
// panel looks like, and a walk through each as a person would take it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/slider.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/effect/misc_effects.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/look/analog_film_filter_panel.h"
#include "panels/look/color_filter_panel.h"
#include "panels/look/color_map_panel.h"
#include "panels/look/monochrome_filter2_panel.h"
#include "panels/look/monochrome_filter_panel.h"
#include "panels/look/register_look_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::findItem;

// Used to reach the disc group inside a tint or colour popup, whose place in the view tree the
// tests need not know. With several matches the first in depth-first order wins, and null means
// none.
template <class T>
std::shared_ptr<T> findView(const ui::View& view) {
  // The direct cast comes before the recursion, so a match nearer the root hides those nested
  // inside it.
  for (const auto& sub : view.subviews()) {
    if (auto found = std::dynamic_pointer_cast<T>(sub)) return found;
    if (auto found = findView<T>(*sub)) return found;
  }
  return nullptr;
}

// The most any byte of two equally long buffers differs; 255 for lengths
// that differ.
int maxDifference(const Bytes& a, const Bytes& b) {
  // Empty input is treated like unequal lengths: a render that yields no bytes fails each "at
  // most" check instead of passing with a difference of 0.
  if (a.size() != b.size() || a.empty()) return 255;
  int most = 0;
  // One bad channel decides the result: {10, 200} against {12, 190} gives 10, not the sum 12 or
  // the mean 6.
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// Serves thumbnails, which are plain images; previews and panel images are wrappers and are read
// by testsupport::pixelsOf.
Bytes bytesOf(const gfx::Image& image) {
  const fnd::Data data = image.copyPixels(gfx::PixelLayout::RGBX);
  return Bytes(data.data(), data.data() + data.size());
}

float floatOf(const PXFilter& step, std::string_view key) {
  return step.parameterValueContainer()->getFloatValueForParameter(key);
}
// The fallback lets a test assert that a key was never written, as for the table name of a
// class-based colour look.
std::string stringOf(const PXFilter& step, std::string_view key) {
  return step.parameterValueContainer()->getStringValueForParameter(key).value_or("<none>");
}

class LookPanelsTest : public testsupport::LaunchedEditorTest {
 protected:
  // The base class gets a function pointer, so the lambda can capture nothing; the registrations
  // must not depend on the fixture's own state.
  LookPanelsTest()
      : LaunchedEditorTest(+[] {
          registerHistoryClasses();
          registerLookPanelClasses();
        }) {}

  static std::shared_ptr<PXImageWrapper> previewResult() {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }

  // The render on the queue done and its landing run, the clock standing still.
  void land() {
    // Waiting for the queue must come first: the landing is posted by the render, so running the
    // main loop earlier would find nothing to run. With the clock unmoved, a test can look at the
    // state between a landing and its delayed follow-up.
    filterQueue()->sync([] {});
    dispatch::runPending();
  }

  PXTopPanelViewController& menuBar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  // Menu, "filter", then the tool's item: the panel on top afterwards.
  template <class Panel>
  std::shared_ptr<Panel> openTool(const std::string& tool) {
    // Each tap needs the view the one before it opened, hence half a second after each for the
    // fold-out and the push. The menu has to be folded when this starts.
    tap(*menuBar().actionBar()->controlButton());
    advanceBy(0.5);
    tap(*menuBar().groupItem("filter"));
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    // The tool's item is looked up in the panel now on top of the stack, which is the group's
    // menu; after the tap the top is the tool's own panel.
    auto item = findItem(*menu->view(), tool);
    EXPECT_NE(item, nullptr) << tool;
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    return std::dynamic_pointer_cast<Panel>(root->panelViewControllerStack().back());
  }
  // The menu's undo button.
  void tapUndo() {
    // Starts from the folded menu as openTool does, and leaves the menu open, so a test that goes
    // on to another tool folds it first.
    tap(*menuBar().actionBar()->controlButton());
    advanceBy(0.5);
    tap(*menuBar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
    advanceBy(0.3);
    // The undone preview has to be rendered before a test compares its pixels.
    finishRenders();
    advanceBy(0.5);
  }

  // The 0.15 seconds at the end are longer than the panel's 10 millisecond follow-up delay. Tests
  // that watch that delay call chooseItem directly instead.
  void choose(PXPresetListPanelViewController& panel, const std::string& entry) {
    auto item = panel.actionBar()->getChooseListItem(entry);
    ASSERT_NE(item, nullptr) << entry;
    // Entries further along the strip lie off screen, and a tap goes by position, so the item is
    // brought into view first.
    if (auto strip = panel.actionBar()->scrollView()) {
      strip->scrollRectToVisible(item->convertRectToView(item->bounds(), strip.get()), false);
    }
    tap(*item);
    advanceBy(0.15);
  }
  // Sends one ValueChanged for each call, so a run of calls stands for a drag with that many
  // moves.
  static void moveSlider(PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
  // Settles before finishing renders, since a confirm pressed while a render is owed waits for
  // that render before it records the step. Tests that look at the waiting itself tap the item
  // directly.
  void tapConfirm(PXPanelViewController& panel) {
    tap(*findItem(*panel.panelGadget()->view(), "confirm"));
    settle();
    finishRenders();
    advanceBy(0.5);
  }

  std::shared_ptr<PXImageWrapper> screenshot() {
    const auto shot = host_->screenshot();
    if (!shot) return nullptr;
    // The pixel data stays alive in this scope until the wrapper has been filled from its pointer.
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    auto image = std::make_shared<PXImageWrapper>();
    image->copyPixelData_width_height(pixels.data(), shot->pixelWidth(), shot->pixelHeight());
    return image;
  }

  // A step applied and rendered, as a confirm leaves it.
  void applyStep(std::shared_ptr<PXFilter> step) {
    // The stack grows by one, and the preview is rendered before returning, so previewResult can
    // be read straight away.
    edits().addFilter(std::move(step));
    edits().updatePreviewImage({});
    finishRenders();
  }
  // The history's tap on a step's row: the step's panel, pushed with the
  // step's settings.
  template <class Panel>
  std::shared_ptr<Panel> reEditFromHistory(int row) {
    // The first step sits at row 1. The panel that comes back shows the recorded entry, blend and
    // tint.
    sheet_ = tapSheetRow<PXHistoryViewController>("PXHistoryViewController", row);
    if (!sheet_) return nullptr;
    advanceBy(0.5);
    settle();
    return reEditPanel<Panel>();
  }

  // The colour map's only route: a saved DIY filter holding a colour map
  // member, chosen in the DIY filter panel from the menu, its editor opened
  // with the wrench, and the member's row tapped.
  std::shared_ptr<PXColorMapPanelViewController> openColourMapFromTheDIYEditor(float factor) {
    // The factor goes into the saved member, not into the panel. A test can therefore tell later
    // whether the member still holds its own value.
    auto member = std::make_shared<PXColorMapFilter>();
    member->parameterValueContainer()->setFloatValue_forParameter(factor, "factor");
    EXPECT_TRUE(PXFilterIOManager::sharedSingleton().saveFilterArray_ToFile({member}, "Mapped"));
    auto diyPanel = openTool<PXDIYFilterPanelViewController>("DIYFilter");
    EXPECT_NE(diyPanel, nullptr);
    if (!diyPanel) return nullptr;
    settle();
    finishRenders();
    // Entry 0 is not the saved filter; entry 1 is. Another count would mean leftovers from
    // elsewhere, and the taps below would hit the wrong chain.
    EXPECT_EQ(diyPanel->entries().size(), 2u);
    if (diyPanel->entries().size() != 2) return nullptr;
    tap(*diyPanel->entries()[1].item);
    advanceBy(0.2);
    finishRenders();
    settle();
    tap(*diyPanel->editButton());
    advanceBy(0.3);
    finishRenders();
    advanceBy(0.3);
    settle();
    // Taken from the panel after the editor has opened, and stored before the null check so that
    // the tests can assert it as well.
    diyEditor_ = diyPanel->editor();
    EXPECT_NE(diyEditor_, nullptr);
    if (!diyEditor_) return nullptr;
    diyEditor_->tableView()->layoutIfNeeded();
    tap(*diyEditor_->tableView()->cellForRow({0, 0}));
    finishRenders();
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<PXColorMapPanelViewController>(root->reEditFilterPanelViewController());
  }

  // Set by reEditFromHistory only; null in tests that open their panel from the menu.
  std::shared_ptr<PXHistoryViewController> sheet_;
  std::shared_ptr<PXDIYFilterEditorViewController> diyEditor_;
};

// ---------------------------------------------------------------- the tables

TEST(LookTables, EveryEntryMakesItsLookFromTheBundleOrARegisteredClass) {
  // These are plain tests without the launched editor, so they register the filter classes
  // themselves; the registry check below depends on it.
  registerAllFilterClasses();
  registerLookPanelClasses();
  const std::filesystem::path bundle = fnd::bundleRoot();
  const std::vector<std::shared_ptr<const PXPresetList>> lists = {
      PXColorFilterList::shared(), PXMonochromeFilter2List::shared(), PXAnalogFilmFilterList::shared(),
      PXMonochromeFilterList::shared()};
  // Paired with the lists by index: 23 colour looks, 12 monochrome, 19 analog film and 18 legacy
  // monochrome. An entry added to a table means changing its number here.
  const std::vector<size_t> counts = {23, 12, 19, 18};
  for (size_t l = 0; l < lists.size(); ++l) {
    const auto& list = *lists[l];
    EXPECT_EQ(list.entries().size(), counts[l]) << list.internalName();
    for (const PXPresetEntry& entry : list.entries()) {
      // An entry is one of three things: a table or chain file in the bundle, the word "none", or
      // the name of a registered filter class.
      const bool file = entry.entry.ends_with(".tex") || entry.entry.ends_with(".qtf");
      if (file) {
        EXPECT_TRUE(std::filesystem::exists(bundle / entry.entry)) << entry.entry;
      } else if (entry.entry != "none") {
        EXPECT_TRUE(fnd::ClassRegistry<PXFilter>::shared().contains(entry.entry)) << entry.entry;
      }
      // A choice holds entry, name, blend and tint. The step must carry the list's internal name
      // and the entry, since a re-edit finds its way back to the item by them.
      auto step = list.makeStep({entry.entry, entry.displayName, 0.7f, 3});
      ASSERT_NE(step, nullptr) << entry.entry;
      EXPECT_EQ(step->internalName(), list.internalName());
      EXPECT_EQ(step->name(), entry.displayName);
      EXPECT_EQ(stringOf(*step, "currentFilterClassName"), entry.entry);
      EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.7f);
    }
  }
  // The tint tables belong to no entry, so the loop above does not reach them.
  for (std::string_view tint : PXMonochromeTintLutFilenames) EXPECT_TRUE(std::filesystem::exists(bundle / tint));
  // The pairings that do not follow the file names.
  const auto& colour = PXColorFilterList::shared()->entries();
  // File and label part ways here: the table numbered 3 is shown as "Japan2". Sorting or renaming
  // entries by file would mislabel recorded steps.
  EXPECT_EQ(colour[6].entry, "lut_japan3.tex");
  EXPECT_EQ(colour[6].displayName, "Japan2");
  EXPECT_EQ(colour[18].displayName, "XProc III");
  EXPECT_EQ(PXMonochromeFilter2List::shared()->entries()[1].displayName, "B2");
  EXPECT_EQ(PXMonochromeFilterList::shared()->entries()[2].displayName, "Silver");
  // A name outside a table never reaches a file or a class.
  fnd::LogCapture log;
  // Each stray name has a shape its list accepts: a chain file, a filter class, a table.
  // PXBrightnessFilter is even registered, so it is membership in the table that decides, not
  // whether the name could be resolved.
  EXPECT_EQ(PXAnalogFilmFilterList::shared()->makeStep({"../01.qtf", "x", 1, 0}), nullptr);
  EXPECT_EQ(PXMonochromeFilterList::shared()->makeStep({"PXBrightnessFilter", "x", 1, 0}), nullptr);
  EXPECT_EQ(PXMonochromeFilter2List::shared()->makeStep({"lut_enhance.tex", "x", 1, 0}), nullptr);
}

// The tint number and the table it selects are stored side by side. Tint 7 gives "lut_t7.tex";
// valid numbers run from 0 to 15.
TEST(LookTables, MonochromeStepsCarryTheirTintAndAnOutOfRangeTintCountsAsNone) {
  registerAllFilterClasses();
  auto step = PXMonochromeFilter2List::shared()->makeStep({"lut_b3.tex", "B4", 0.6f, 7});
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_b3.tex");
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 7);
  EXPECT_EQ(stringOf(*step, "tintLutFilename"), "lut_t7.tex");
  // 16 is the first number past the end. It becomes 0 in both places, so the stored number and the
  // stored table name still agree.
  step = PXMonochromeFilter2List::shared()->makeStep({"none", "B1", 0.6f, 16});
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 0);
  EXPECT_EQ(stringOf(*step, "tintLutFilename"), "lut_t0.tex");
  // Colour: tables by a lookup filter with its table name, classes without one.
  step = PXColorFilterList::shared()->makeStep({"lut_warm.tex", "Warm", 1, 0});
  // An entry that is a table becomes a generic lookup filter told which file to use; an entry that
  // is a class becomes that class and gets no table name at all.
  EXPECT_STREQ(step->className(), "PXLookupFilter");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_warm.tex");
  step = PXColorFilterList::shared()->makeStep({"PXHDRFilter", "HDR", 1, 0});
  EXPECT_STREQ(step->className(), "PXHDRFilter");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "<none>");
}

// The colour tables fit their names: the middle grey's colour through each.
TEST(LookTables, ColourTablesLeanTheWayTheirNamesSay) {
  // The captureless lambdas in the cases convert to this plain function pointer; a channel that
  // does not matter is left unnamed.
  struct Case {
    const char* table;
    bool (*fits)(int r, int g, int b);
  };
  // Each rule describes a lean rather than an exact colour. The redscale rule, for example,
  // accepts 180,120,90, because 180 is above 120 + 40 and 120 is above 90 + 20.
  const Case cases[] = {
      {"lut_70s.tex", [](int r, int, int b) { return r > b + 15; }},
      {"lut_instant.tex", [](int r, int g, int b) { return std::abs(r - g) < 15 && std::abs(g - b) < 20; }},
      {"lut_japan1.tex", [](int r, int, int b) { return r > 140 && b >= r; }},
      {"lut_japan3.tex", [](int r, int g, int b) { return g > r && b > r && r > 128; }},
      {"lut_mood.tex", [](int r, int, int b) { return r < 128 && r > b; }},
      {"lut_moodgreen.tex", [](int r, int g, int b) { return g > r && g > b; }},
      {"lut_redscale.tex", [](int r, int g, int b) { return r > g + 40 && g > b + 20; }},
      {"lut_warm.tex", [](int r, int, int b) { return r > b + 15; }},
      {"lut_softwarm1.tex", [](int r, int, int b) { return r > b && r > 128; }},
      {"lut_new1.tex", [](int r, int, int b) { return b > r + 15; }},
      {"lut_purple.tex", [](int r, int g, int b) { return b > g + 15 && r > g; }},
      {"lut_xproc1.tex", [](int r, int, int b) { return b < r; }},
      {"lut_xproc2.tex", [](int, int g, int b) { return b != g; }},
      {"lut_green.tex", [](int r, int g, int b) { return g > r && g > b; }},
      {"lut_lemon.tex", [](int r, int g, int b) { return r > b + 30 && g > b + 30; }},
  };
  // Ties the cases to the table list by number, so a table added without a rule of its own fails
  // here.
  ASSERT_EQ(std::size(cases), PXColorLookLutFilenames.size());
  for (const Case& c : cases) {
    std::ifstream in(fnd::bundleRoot() / c.table, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which the size check then stops.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1047u) << c.table;
    // The last 1024 bytes are 256 entries of four bytes each, after 23 bytes in front. Entry 128
    // starts at 1047 - 1024 + 512 = 535, with red, green and blue in its first three bytes.
    const size_t mid = bytes.size() - 1024 + 4 * 128;
    // Plain char may be signed, so without the cast a channel above 127 could turn negative.
    const int r = uint8_t(bytes[mid]), g = uint8_t(bytes[mid + 1]), b = uint8_t(bytes[mid + 2]);
    EXPECT_TRUE(c.fits(r, g, b)) << c.table << " " << r << "," << g << "," << b;
  }
}

// A tint's table passes through its disc's colour at that colour's own grey
// level: the disc shows what the tint does.
TEST(LookTables, EachTintTablePassesThroughItsDiscColour) {
  // Starts at 1 because tint 0 means no tint and has no disc colour to meet.
  for (size_t i = 1; i < PXMonochromeTintLutFilenames.size(); ++i) {
    const auto& disc = PXMonochromeTintColors[i];
    std::ifstream in(fnd::bundleRoot() / PXMonochromeTintLutFilenames[i], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1047u) << i;
    // The weights add up to 1, so the level stays within 0 to 255 and the index within the table.
    // A disc of 200,150,100 has the level 159.25, rounded to 159, and its entry starts at byte 23
    // + 636 = 659.
    const int level = int(std::lround(0.299 * disc[0] + 0.587 * disc[1] + 0.114 * disc[2]));
    const size_t at = bytes.size() - 1024 + 4 * size_t(level);
    // Three steps of tolerance for each channel leave room for rounding in the level and in the
    // table.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(uint8_t(bytes[at + size_t(c)]), disc[size_t(c)], 3) << "tint " << i << " channel " << c;
  }
}

// Shuffle draws, srand seeded: what each list can contribute.
TEST(LookTables, ShuffleDrawsCoverEveryEntryWithBlendsFromHalfToFull) {
  // A fixed seed makes the counts below the same on each run with the same random generator.
  std::srand(39);
  struct Case {
    std::shared_ptr<const PXPresetList> list;
    size_t entries;
  };
  for (const Case& c : {Case{PXColorFilterList::shared(), 23}, Case{PXAnalogFilmFilterList::shared(), 19},
                        Case{PXMonochromeFilter2List::shared(), 12}}) {
    std::set<std::string> seen;
    int tintNone = 0;
    std::set<int> tints;
    const int draws = 4400;
    for (int i = 0; i < draws; ++i) {
      const PXPresetChoice choice = c.list->drawShuffleChoice();
      seen.insert(choice.entry);
      EXPECT_GE(choice.blend, 0.5f);
      EXPECT_LE(choice.blend, 1.0f);
      // Entry and name have to come from the same row; a pair mixed from two rows would show one
      // look and record another.
      EXPECT_EQ(c.list->entries()[static_cast<size_t>(c.list->indexOfEntry(choice.entry))].displayName, choice.name);
      // The comparison adds 1 for a draw without a tint and 0 otherwise.
      tintNone += choice.tint == 0;
      tints.insert(choice.tint);
    }
    // With 4400 draws for at most 23 entries, an entry that never turns up points to an index
    // range that stops short.
    EXPECT_EQ(seen.size(), c.entries) << c.list->internalName();
    if (c.list == PXMonochromeFilter2List::shared()) {
      // 5 of 11 draws leave the tint at 0; the others pick one of 1 to 15.
      EXPECT_NEAR(tintNone / double(draws), 5.0 / 11, 0.03);
      // Tint 0 and the fifteen real ones. At 5 in 11, about 2000 of the 4400 draws are expected at
      // 0, and the 0.03 allowed is 132 draws either way.
      EXPECT_EQ(tints.size(), 16u);
    } else {
      // The colour and film lists have no tints, so each of their draws has to report 0.
      EXPECT_EQ(tintNone, draws);
    }
  }
}

// The order of a shuffle's draws decides what a seed makes: the monochrome
// look draws its table, its tint, then its blend; the legacy one its entry
// and then its blend, one draw each.
TEST(LookTables, ShuffleDrawsComeInTheirOrder) {
  // The draw is made once by the list, then replayed by hand from the same seed. Equal results
  // show that both take the random numbers in the same order.
  const auto& mono = *PXMonochromeFilter2List::shared();
  const auto& legacy = *PXMonochromeFilterList::shared();
  for (const unsigned seed : {3u, 11u, 29u, 40u, 77u, 123u}) {
    std::srand(seed);
    const PXPresetChoice drawn = mono.drawShuffleChoice();
    // The number that follows the draw. If the replay's next number matches it, the list has used
    // exactly as many numbers as the replay did.
    const int after = std::rand();
    std::srand(seed);
    // Separate statements keep the three draws in sequence. Both ends of the range can be drawn,
    // so 0 to 11 covers the 12 entries.
    const auto table = mono.entries()[size_t(randomIntInRange(0, 11))];
    // The first number decides whether there is a tint: 0 to 5 of the eleven values draw a second
    // number for it, 6 to 10 do not. The blend is therefore the third or the fourth number,
    // depending on this one.
    const int32_t tint = randomIntInRange(0, 10) < 6 ? randomIntInRange(1, 15) : 0;
    // Maps the random number to 0.5 to 1.0. Arithmetic in double with one narrowing at the end
    // must match the list's, as the blends are compared for exact equality.
    const float blend = float(std::rand() / 2147483647.0 * 0.5 + 0.5);
    EXPECT_EQ(drawn.entry, table.entry) << seed;
    EXPECT_EQ(drawn.tint, tint) << seed;
    EXPECT_EQ(drawn.blend, blend) << seed;
    EXPECT_EQ(after, std::rand()) << seed << ": no draw more";

    // The seed is set anew, so the legacy draw does not depend on how many numbers the monochrome
    // one took.
    std::srand(seed);
    const PXPresetChoice old = legacy.drawShuffleChoice();
    const int afterOld = std::rand();
    std::srand(seed);
    const auto entry = legacy.entries()[size_t(randomIntInRange(0, 17))];
    // No lower half is cut off here: the legacy list's blend runs over the whole range from 0 to
    // 1.
    const float oldBlend = float(std::rand() / 2147483647.0);
    EXPECT_EQ(old.entry, entry.entry) << seed;
    EXPECT_EQ(old.name, entry.displayName) << seed;
    EXPECT_EQ(old.blend, oldBlend) << seed;
    EXPECT_EQ(afterOld, std::rand()) << seed << ": no draw more";
  }
}

// A look that cannot be made changes nothing and stages nothing.
class BrokenList : public PXPresetList {
 public:
  // One entry is enough for the draw to succeed, so the failure comes from making the filter and
  // not from an empty table.
  BrokenList() { entries_.push_back({"gone.qtf", "Gone"}); }
  std::string_view internalName() const override { return "analogFilmFilter"; }

 protected:
  // Stands for a chain that cannot be read. Returning null for each choice makes the outcome the
  // same whatever is drawn.
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice&) const override { return nullptr; }
};

// Shuffles a clone, so the pixels can be compared before and after without touching the editor's
// preview. The zero count is read after finishShuffle, when anything staged would have reached the
// stack.
TEST_F(LookPanelsTest, AShuffleDrawThatCannotBeMadeAddsNothing) {
  openPhoto();
  auto image = previewResult()->clone();
  const Bytes before = testsupport::pixelsOf(*image);
  edits().startShuffle();
  fnd::LogCapture log;
  BrokenList().shuffle(*image);
  EXPECT_EQ(log.countContaining("cannot be made"), 1u);
  EXPECT_EQ(testsupport::pixelsOf(*image), before);
  edits().finishShuffle();
  EXPECT_EQ(edits().count(), 0u);
}

// The dice composes its base look from one of the three registered panels.
TEST_F(LookPanelsTest, TheDiceTakesItsBaseLookFromAPresetPanel) {
  openPhoto();
  std::srand(7);
  std::set<std::string> bases;
  for (int i = 0; i < 6; ++i) {
    // Each round is rendered and finished before the next, so the last step on the stack belongs
    // to this round.
    edits().shuffle();
    finishRenders();
    settle();
    edits().finishShuffle();
    settle();
    // Guards the call to back() below, which needs at least one step.
    ASSERT_GE(edits().count(), 1u);
    const auto& step = edits().filterArray().back();
    bases.insert(step->internalName());
    EXPECT_EQ(stringOf(*step, "currentFilterClassName").empty(), false);
    const float blend = floatOf(*step, "blendFactor");
    EXPECT_GE(blend, 0.5f);
    EXPECT_LE(blend, 1.0f);
  }
  // Which of the three looks turned up in six rounds is left open; the test asks only that nothing
  // else did.
  for (const auto& name : bases) {
    EXPECT_TRUE(name == "analogFilmFilter" || name == "colorFilter" || name == "monochromeFilter2") << name;
  }
}

// ---------------------------------------------------------------- colour

TEST_F(LookPanelsTest, ColourOpensOnOriginalWithTheSliderHiddenAndThePreviewUnchanged) {
  // The photo's bytes are taken before the panel opens, as the reference for "unchanged".
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // The layout of the pattern.
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // The height of 126 is the slider's 40 and the bar's 86. With the top at H - 186 the panel ends
  // 60 above the bottom of the screen.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 186, W, 126));
  EXPECT_EQ(panel->blendFactorSlider()->frame(), gfx::makeRect(27, 0, W - 55, 40));
  EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 40, W, 86));
  ASSERT_EQ(panel->filterButtonArray().size(), 23u);
  EXPECT_EQ(panel->filterButtonArray()[1]->frame().width(), 66);
  EXPECT_EQ(panel->filterButtonArray()[1]->displayName(), "Brilliant");

  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  // Original has nothing to blend, so the slider is hidden by its alpha and keeps its frame and
  // value.
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  // Every item shows its look as a thumbnail; Original's is the photo's.
  for (const auto& item : panel->filterButtonArray()) ASSERT_NE(item->image(), nullptr) << item->internalName();
  // Two items with different looks must differ in their thumbnails; identical ones would mean the
  // plain photo was used for both.
  EXPECT_NE(bytesOf(*panel->filterButtonArray()[10]->image()), bytesOf(*panel->filterButtonArray()[0]->image()));

  // Another look shows the slider at its last value.
  choose(*panel, "lut_warm.tex");
  settle();
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  // The panel starts at a full blend, and hiding the slider on Original has not changed that.
  EXPECT_EQ(panel->blendFactorSlider()->value(), 1.0);
  moveSlider(*panel->blendFactorSlider(), 0.4);
  settle();
  choose(*panel, "lut_redscale.tex");
  settle();
  // The blend belongs to the panel and not to the look: 0.4 set on one table is carried over to
  // the next and into its step.
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.4);
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "blendFactor"), 0.4f);
  EXPECT_EQ(stringOf(*panel->filter(), "lutFilename"), "lut_redscale.tex");
  choose(*panel, "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
}

// While a render runs, further changes start nothing and only leave one owed. That one starts 10
// milliseconds after the landing and takes the settings as they are then.
TEST_F(LookPanelsTest, ColourMovesDuringOneRenderCostOneMoreRenderTenMillisecondsLater) {
  openPhoto();
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // Calls chooseItem directly: the choose helper would move the clock past the moment under test.
  panel->chooseItem(*panel->filterButtonArray()[11]);  // Warm
  ASSERT_TRUE(panel->isProcessing());
  // The token goes up by one for each render started, so it counts renders without looking at
  // pixels.
  const uint64_t token = panel->renderToken();
  // Five moves while the panel is busy; only the last, 0.55, should ever be rendered.
  for (double v : {0.9, 0.8, 0.7, 0.6, 0.55}) moveSlider(*panel->blendFactorSlider(), v);
  EXPECT_EQ(panel->renderToken(), token);
  land();
  EXPECT_FALSE(panel->isProcessing());
  // Nine milliseconds stay just short of the delay and two more pass it, which pins it between 9
  // and 11.
  advanceBy(0.009);
  EXPECT_EQ(panel->renderToken(), token);
  advanceBy(0.002);
  EXPECT_EQ(panel->renderToken(), token + 1);
  // Lands the follow-up, then gives a second one time to start. The unchanged token afterwards
  // shows that nothing was owed any more.
  land();
  advanceBy(0.05);
  land();
  EXPECT_EQ(panel->renderToken(), token + 1) << "one render for all five moves";
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "blendFactor"), 0.55f);

  // Reset marks Original at 1.0 and renders.
  panel->resetAction();
  // One more than the follow-up's token: with the panel idle, the reset starts its render at once
  // and not after the delay.
  EXPECT_EQ(panel->renderToken(), token + 2);
  settle();
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->value(), 1.0);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(stringOf(*panel->filter(), "currentFilterClassName"), "PXOriginalFilter");

  // A confirm pressed while a render is owed waits for it and records the
  // newest settings.
  panel->chooseItem(*panel->filterButtonArray()[3]);
  // The render begun by the choice is still running, so this value is only owed when the confirm
  // comes.
  moveSlider(*panel->blendFactorSlider(), 0.75);
  // Tapped directly, because tapConfirm would settle and hide the waiting. The count of 0 right
  // after shows that nothing was recorded yet.
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  EXPECT_EQ(edits().count(), 0u);
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = edits().filterArray()[0];
  EXPECT_EQ(step->internalName(), "colorFilter");
  EXPECT_EQ(step->name(), "70s");
  EXPECT_EQ(stringOf(*step, "currentFilterClassName"), "lut_70s.tex");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_70s.tex");
  EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.75f);
  // The history shows this image in the step's row, so the confirm has to have made it.
  EXPECT_NE(step->historyPreviewImage(), nullptr);
}

// A brightness step goes underneath first, so that the image before the colour step differs from
// the photo and the test can tell which of them the thumbnails used.
TEST_F(LookPanelsTest, ColourReEditFindsATableRecordedAsLutAndThumbnailsTheReEditSlot) {
  openPhoto();
  auto bright = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
  bright->parameterValueContainer()->setFloatValue_forParameter(1.8f, "value");
  applyStep(bright);
  const Bytes afterBrightness = testsupport::pixelsOf(*previewResult());
  // The recorded name ends in ".lut" while the table lists ".tex"; the re-edit has to map the one
  // to the other to find its item.
  auto recorded = PXColorFilterList::shared()->makeStep({"lut_instant.lut", "Instant", 0.35f, 0});
  ASSERT_NE(recorded, nullptr);
  applyStep(recorded);

  // Row 2 is the colour step; row 1 is the brightness step under it.
  auto panel = reEditFromHistory<PXColorFilterPanelViewController>(2);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentFilterClassName(), "lut_instant.tex");
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "lut_instant.tex");
  // Compared with the float 0.35f on purpose: the recorded float widened to double is not the same
  // number as the double 0.35.
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.35f);
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "35");
  // The thumbnails were made over the re-edit slot: the image before this step.
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*previewResult()), afterBrightness), 0);
  // Original's thumbnail should equal this one, made at 60 from the image before the step; a
  // difference of 1 is allowed for rounding.
  auto slotThumb = previewResult()->clone()->generateSquareThumbnailImage(60);
  EXPECT_LE(maxDifference(bytesOf(*panel->filterButtonArray()[0]->image()), bytesOf(*slotThumb)), 1);

  // A recorded look the table does not hold falls back to Original.
  fnd::LogCapture log;
  // The name is a registered class and so could be made, but it is not in the colour table. The
  // panel has to go by its table and end on Original.
  auto stray = std::make_shared<PXOriginalFilter>();
  stray->parameterValueContainer()->setStringValue_forParameter("PXBrightnessFilter", "currentFilterClassName");
  panel->setReEditFilterData(stray);
  EXPECT_EQ(log.countContaining("is not one of this panel's"), 1u);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->currentFilterName(), "Original");
}

// ---------------------------------------------------------------- monochrome

TEST_F(LookPanelsTest, MonochromeOpensOnB1AtPointEightAndConfirmsAsOriginalOrB1) {
  // The panel opens on the plain conversion, entry "none", under the name "Original". The name
  // turns into "B1" only once that same entry is tapped, so two confirms of one look can be named
  // differently.
  openPhoto();
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // The top row is 60 high here to hold the tint button beside the slider: 60 + 86 = 146, again
  // ending 60 above the bottom of the screen.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 206, W, 146));
  EXPECT_EQ(panel->tintButton()->frame(), gfx::makeRect(5, 0, 50, 60));
  EXPECT_EQ(panel->blendFactorSlider()->frame(), gfx::makeRect(75, 0, W - 85, 60));
  EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 60, W, 86));
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.8);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->currentTintIndex(), 0);
  EXPECT_EQ(panel->currentFilterName(), "Original");
  ASSERT_NE(panel->image(), nullptr);
  // The plain conversion at 0.8: greyer than the photo, not grey.
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_EQ(stringOf(*edits().filterArray()[0], "lutFilename"), "none");
  EXPECT_FLOAT_EQ(floatOf(*edits().filterArray()[0], "blendFactor"), 0.8f);

  panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  // Taps the entry that is already marked; the tap alone changes the recorded name.
  choose(*panel, "none");
  settle();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 2u);
  EXPECT_EQ(edits().filterArray()[1]->name(), "B1");
}

// A tint applies to all entries at once, so changing it has to redraw each thumbnail as well as
// the picture shown.
TEST_F(LookPanelsTest, MonochromeTintRedrawsTheThumbnailsAndRendersWithThePopupOpen) {
  openPhoto();
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  std::vector<Bytes> before;
  // Taken as bytes, since the items get new images once the tint changes.
  for (const auto& item : panel->filterButtonArray()) before.push_back(bytesOf(*item->image()));
  const Bytes shownBefore = testsupport::pixelsOf(*panel->image());

  tap(*panel->tintButton());
  advanceBy(0.5);
  auto popup = panel->colorPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto group = findView<PXChoosableItemGroup>(*popup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getChoosedItemTagByIndex(0), 0);
  const uint64_t token = panel->renderToken();
  // The disc of tint 7: the last of the first row.
  const gfx::Rect cell = gfx::makeRect(7 * group->bounds().width() / 8, 0, group->bounds().width() / 8, 50);
  // The discs lie eight to a row, so tint 7 fills the last eighth of the first row's width. The
  // cell is converted out of the group's coordinates, because tapAt wants a point on the screen.
  const gfx::Rect onScreen = group->convertRectToView(cell, nullptr);
  tapAt({onScreen.midX(), onScreen.midY()});
  // The render starts with the tap itself, before any clock time has passed.
  EXPECT_GT(panel->renderToken(), token);
  settle();
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_NE(panel->colorPopupPanel(), nullptr) << "the popup stays open";
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(bytesOf(*panel->filterButtonArray()[i]->image()), before[i]) << i;
  }
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), shownBefore);
  EXPECT_EQ(stringOf(*panel->filter(), "tintLutFilename"), "lut_t7.tex");

  // Reset keeps the tint, renders, and a confirm records what is shown.
  choose(*panel, "lut_b5.tex");
  settle();
  // Reset returns the entry to "none" but leaves the tint alone, and since a tint still shows on
  // "none", it has to render again.
  panel->resetAction();
  EXPECT_TRUE(panel->isProcessing());
  settle();
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  const auto shown = panel->image();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  // Compares the pointers and not the pixels: the confirm hands over the very image the panel was
  // showing, without rendering it again.
  EXPECT_EQ(previewResult(), shown);
  EXPECT_EQ(edits().filterArray()[0]->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 7);
}

// Restores the entry, the blend and the tint of the step, and marks the tint's disc when the popup
// opens.
TEST_F(LookPanelsTest, MonochromeReEditRestoresTheTintOrCountsABadOneAsNone) {
  openPhoto();
  applyStep(PXMonochromeFilter2List::shared()->makeStep({"lut_b2.tex", "B3", 0.5f, 7}));
  auto panel = reEditFromHistory<PXMonochromeFilter2PanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "lut_b2.tex");
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "50");
  tap(*panel->tintButton());
  advanceBy(0.5);
  auto group = findView<PXChoosableItemGroup>(*panel->colorPopupPanel());
  ASSERT_NE(group, nullptr);
  // Exactly one disc is marked; tint 0, the default, must not stay marked beside the restored one.
  EXPECT_EQ(group->getChoosedItemsCount(), 1);
  EXPECT_EQ(group->getChoosedItemTagByIndex(0), 7);

  fnd::LogCapture log;
  auto bad = PXMonochromeFilter2List::shared()->makeStep({"lut_b2.tex", "B3", 0.5f, 0});
  // Written into the step afterwards, because makeStep would already have turned a tint out of
  // range into 0.
  bad->parameterValueContainer()->setIntValue_forParameter(40, "currentTintIndex");
  panel->setReEditFilterData(bad);
  EXPECT_EQ(panel->currentTintIndex(), 0);
  EXPECT_EQ(log.countContaining("tint 0"), 1u);
}

// ---------------------------------------------------------------- analog film

TEST_F(LookPanelsTest, AnalogFilmConfirmsAChainAndReEditsIt) {
  // The panel opens on Original like the colour one, with the slider hidden and the picture
  // unchanged.
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  ASSERT_EQ(panel->filterButtonArray().size(), 19u);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  choose(*panel, "12.qtf");
  settle();
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  moveSlider(*panel->blendFactorSlider(), 0.6);
  settle();
  // Even at a blend of 0.6 the chain has to move some byte by more than 20, far beyond rounding.
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 20);
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().filterArray()[0];
  EXPECT_EQ(step->name(), "12");
  EXPECT_EQ(step->internalName(), "analogFilmFilter");
  // A film look is a DIY chain by class, but it carries the panel's internal name, which sets it
  // apart from a filter saved by the user.
  EXPECT_STREQ(step->className(), "PXDIYFilter");
  EXPECT_EQ(stringOf(*step, "currentFilterClassName"), "12.qtf");
  EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.6f);

  // The step is a shared chain, so the re-edit must recover the file name and the blend from its
  // parameters to mark the right item.
  auto again = reEditFromHistory<PXAnalogFilmFilterPanelViewController>(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->actionBar()->currentItem()->internalName(), "12.qtf");
  EXPECT_EQ(again->blendFactorSlider()->label()->text(), "60");
  EXPECT_EQ(again->blendFactorSlider()->alpha(), 1);
}

// A chain the bundle cannot give falls back to Original: marked, shown and
// recorded as such, with one line of the panel's.
TEST_F(LookPanelsTest, AnalogFilmFallsBackToOriginalWhenAChainCannotBeRead) {
  // The panel opens on the full bundle and only then is the bundle swapped, so the failure comes
  // at the choice and not while opening.
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // The same bundle without "05.qtf".
  testsupport::TempDir partial;
  for (const auto& file : std::filesystem::directory_iterator(fnd::bundleRoot())) {
    // Links each file except one into the new folder; other looks and tables stay readable, and
    // only this chain is gone.
    if (file.path().filename() != "05.qtf") std::filesystem::create_symlink(file.path(), partial.path() / file.path().filename());
  }
  // Declared after the folder, so it is destroyed before it and the variable does not point at a
  // folder already removed.
  ScopedEnv bundle("FOTAVIA_BUNDLE", partial.path().string());
  fnd::LogCapture log;
  choose(*panel, "05.qtf");
  settle();
  // Exactly one line of each text: a second would mean that the fallback itself failed or was
  // tried again.
  EXPECT_EQ(log.countContaining("falling back"), 1u);
  EXPECT_EQ(log.countContaining("cannot be made"), 1u);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  // The confirm must record what is shown. A step still naming the missing chain would fail again
  // at each later render.
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_STREQ(edits().filterArray()[0]->className(), "PXOriginalFilter");
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_EQ(stringOf(*edits().filterArray()[0], "currentFilterClassName"), "PXOriginalFilter");
}

// ---------------------------------------------------------------- legacy monochrome

TEST_F(LookPanelsTest, LegacyMonochromeReEditsByClassNameAndResetConfirmsOriginal) {
  // This panel is reached through the history only, so the step is first put on the stack
  // directly.
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto sepia = PXMonochromeFilterList::shared()->makeStep({"PXSepia3Filter", "Sepia3", 0.4f, 0});
  applyStep(sepia);
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXSepia3Filter");
  EXPECT_EQ(panel->currentFilterName(), "Sepia3");
  // The label shows the blend as a whole percentage, 0.4 as "40".
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "40");
  ASSERT_NE(panel->image(), nullptr);
  // The picture has to be rendered on opening, not only after the first change.
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 10) << "the look is rendered";

  const uint64_t token = panel->renderToken();
  panel->resetAction();
  EXPECT_FALSE(panel->isProcessing()) << "reset renders nothing";
  // The token moves on although no render starts: a render begun earlier still carries the old
  // token, and its landing is then ignored.
  EXPECT_EQ(panel->renderToken(), token + 1) << "a render in flight lands unseen";
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  tapConfirm(*panel);
  // Still one step: the re-edit replaces the recorded sepia with Original instead of adding a
  // second step.
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_STREQ(edits().filterArray()[0]->className(), "PXOriginalFilter");
  EXPECT_EQ(edits().filterArray()[0]->internalName(), "monochromeFilter");
  finishRenders();
  settle();
  // Original in place of the sepia gives back the photo exactly, with no byte of difference.
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 0);
}

// ---------------------------------------------------------------- colour map

TEST_F(LookPanelsTest, ColourMapConfirmLeavesTheDIYMembersAsTheyWere) {
  // The member is saved with the factor 0.25 while the panel starts at 0.5, so any write back into
  // the chain would show up in the member.
  openPhoto();
  auto panel = openColourMapFromTheDIYEditor(0.25f);
  ASSERT_NE(diyEditor_, nullptr);
  const auto diy = diyEditor_->filter();
  const auto member = diy->getFiltersArray().at(0);
  // A copy of the list of shared pointers, so the comparison later asks for the same objects in
  // the same order.
  const auto membersBefore = diy->getFiltersArray();
  const size_t stepsBefore = edits().count();
  ASSERT_NE(panel, nullptr);
  // A single row 50 high, ending 60 above the bottom of the screen like the preset panels.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, ui::mainScreen().size.height - 110, ui::mainScreen().size.width, 50));
  EXPECT_EQ(panel->factorValue(), 0.5) << "the first render matches the slider";
  ASSERT_NE(panel->image(), nullptr);

  moveSlider(*panel->factorSlider(), 0.9);
  EXPECT_EQ(panel->factorValue(), 0.9);
  tap(*findItem(*panel->panelGadget()->view(), "color"));
  advanceBy(0.5);
  auto popup = panel->colorPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto group = findView<PXChoosableItemGroup>(*popup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->items().size(), 28u);
  // Calls the group's callback as a tap on disc 15 would, without working out where the disc lies.
  panel->group_changeChoosedItem(*group, 15);
  EXPECT_EQ(panel->currentColorIndex(), 15);
  settle();
  tapConfirm(*panel);
  EXPECT_TRUE(panel->isClosed());
  // The confirm ends the re-edit without touching the stack; the editor and not the edit history
  // owns this chain.
  EXPECT_FALSE(edits().isReEditingFilter());
  EXPECT_EQ(edits().count(), stepsBefore);
  EXPECT_EQ(diy->getFiltersArray(), membersBefore);
  EXPECT_STREQ(diy->getFiltersArray()[0]->className(), "PXColorMapFilter");
  EXPECT_FLOAT_EQ(member->parameterValueContainer()->getFloatValueForParameter("factor"), 0.25f);
  settle();
  finishRenders();
  advanceBy(0.5);
  // The editor was out of sight while the panel was up and must be fully visible again before its
  // buttons can be tapped.
  EXPECT_EQ(diyEditor_->view()->alpha(), 1) << "the editor is back";

  // The rest of the walk: the editor closed unchanged, the chain applied
  // from its panel, then undone.
  const Bytes photo = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  // Leaves the editor without saving, so the chain applied next is the one from the file, factor
  // 0.25 included.
  tap(*diyEditor_->cancelButton());
  advanceBy(0.5);
  settle();
  finishRenders();
  // Closing the editor uncovers the panel it was opened from, which the stack must now have on
  // top.
  auto diyPanel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(root->panelViewControllerStack().back());
  ASSERT_NE(diyPanel, nullptr);
  tapConfirm(*diyPanel);
  ASSERT_EQ(edits().count(), stepsBefore + 1);
  EXPECT_STREQ(edits().filterArray().back()->className(), "PXDIYFilter");
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 5) << "the chain's colour map is applied";
  tapUndo();
  EXPECT_EQ(edits().count(), stepsBefore);
  // The preview after the undo is rendered anew, so one step of rounding is allowed.
  EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
}

// ---------------------------------------------------------------- goldens

class LookPanelGoldenTest : public LookPanelsTest {
 protected:
  // Callers need not settle after their last change; the waiting here covers both the render and
  // the popup's animation. A failed ASSERT ends only this helper, which is the last call in each
  // golden test.
  void expectGolden(const char* name) {
    advanceBy(1.0);
    settle();
    host_->advance(0.1);
    auto shot = screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(testsupport::matchesGolden(*shot, name, 3));
  }
};

TEST_F(LookPanelGoldenTest, Colour) {
  openPhoto("coffee.png");
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  choose(*panel, "lut_instant.tex");
  // Left unsettled, since expectGolden waits for the follow-up render that this move may owe.
  moveSlider(*panel->blendFactorSlider(), 0.7);
  expectGolden("look_colour");
}

TEST_F(LookPanelGoldenTest, MonochromeWithItsTintPopup) {
  openPhoto("coffee.png");
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  choose(*panel, "lut_b3.tex");
  settle();
  tap(*panel->tintButton());
  advanceBy(0.5);
  auto group = findView<PXChoosableItemGroup>(*panel->colorPopupPanel());
  ASSERT_NE(group, nullptr);
  // Marking the discs and telling the panel are separate steps here: these two calls set the
  // marks, and the callback after them makes the panel take tint 1 and render.
  group->chooseItemByTag(1);
  group->unchooseItemByTag(0);
  panel->group_changeChoosedItem(*group, 1);
  expectGolden("look_monochrome");
}

TEST_F(LookPanelGoldenTest, AnalogFilm) {
  openPhoto("coffee.png");
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // The slider is left alone, so the picture shows the chain at the panel's opening blend.
  choose(*panel, "03.qtf");
  expectGolden("look_analog_film");
}

TEST_F(LookPanelGoldenTest, LegacyMonochrome) {
  openPhoto("coffee.png");
  // Recorded as a step first, because the menu has no way to this panel; the picture then shows
  // its re-edit.
  applyStep(PXMonochromeFilterList::shared()->makeStep({"PXSepia3Filter", "Sepia3", 0.8f, 0}));
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  expectGolden("look_legacy_monochrome");
}

TEST_F(LookPanelGoldenTest, ColourMapWithItsPalette) {
  openPhoto("coffee.png");
  auto panel = openColourMapFromTheDIYEditor(0.5f);
  ASSERT_NE(panel, nullptr);
  // Opens the palette and takes the picture with it showing; the waiting in expectGolden lets it
  // come in fully.
  tap(*findItem(*panel->panelGadget()->view(), "color"));
  expectGolden("look_colour_map");
}

// ---------------------------------------------------------------- walks

// Open from the menu, change, confirm, undo: the step count and the preview
// at each step, for each menu panel.
TEST_F(LookPanelsTest, HeadlessWalkThroughTheMenuPanels) {
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  // Tool, entry and the name expected in the step. The name is given apart from the entry because
  // the two can differ widely, as "lut_mood.tex" and "Temple Street" do.
  struct Walk {
    const char* tool;
    const char* entry;
    const char* name;
  };
  for (const Walk& walk : {Walk{"colorFilter", "lut_mood.tex", "Temple Street"}, Walk{"monochromeFilter2", "lut_b7.tex", "B8"},
                           Walk{"analogFilmFilter", "07.qtf", "07"}}) {
    // Adds the tool's name to each failure inside the loop, which otherwise would not say which
    // panel it was.
    SCOPED_TRACE(walk.tool);
    // Asks for the common base class, so one loop serves three panel classes; the cast works
    // because each derives from it.
    auto panel = openTool<PXPresetListPanelViewController>(walk.tool);
    ASSERT_NE(panel, nullptr);
    settle();
    choose(*panel, walk.entry);
    moveSlider(*panel->blendFactorSlider(), 0.9);
    settle();
    // Holds on to the image, since the panel is gone after the confirm and the recorded preview is
    // compared with it.
    const auto shown = panel->image();
    ASSERT_NE(shown, nullptr);
    EXPECT_GT(maxDifference(testsupport::pixelsOf(*shown), photo), 10);
    tapConfirm(*panel);
    // One step in each round, because the undo at the end of the round before took the count back
    // to 0.
    ASSERT_EQ(edits().count(), 1u);
    EXPECT_EQ(edits().filterArray()[0]->internalName(), walk.tool);
    EXPECT_EQ(edits().filterArray()[0]->name(), walk.name);
    EXPECT_EQ(testsupport::pixelsOf(*previewResult()), testsupport::pixelsOf(*shown));
    EXPECT_EQ(root->panelViewControllerStack().back()->isClosed(), false) << "back on the menu";
    tapUndo();
    EXPECT_EQ(edits().count(), 0u);
    EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
    // Without this the next round's openTool would close the menu with its first tap and not find
    // the group.
    tap(*menuBar().actionBar()->controlButton());  // the menu folds away
    advanceBy(0.5);
  }
}

// The re-edit-only panels by the history's tap: change, confirm, undo.
TEST_F(LookPanelsTest, HeadlessWalkThroughTheLegacyMonochromeReEdit) {
  // The photo is read before the step goes on, as the state the final undo has to give back.
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  applyStep(PXMonochromeFilterList::shared()->makeStep({"PXBW2Filter", "BW2", 1.0f, 0}));
  // The reference for the change: the new look is compared with the recorded one and not with the
  // photo, from which both differ.
  const Bytes bw2 = testsupport::pixelsOf(*previewResult());
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  choose(*panel, "PXSepia5Filter");
  moveSlider(*panel->blendFactorSlider(), 0.5);
  // Renders the choice and the slider move together before the confirm, so the step is recorded
  // with both.
  settle();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Sepia5");
  EXPECT_FLOAT_EQ(floatOf(*edits().filterArray()[0], "blendFactor"), 0.5f);
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*previewResult()), bw2), 5);
  // The history sheet is still up after the re-edit and has to go before the menu's undo button
  // can be tapped.
  sheet_->hide();
  advanceBy(0.5);
  tapUndo();
  // One undo takes the step away altogether: the count goes to 0 and the photo returns, not the
  // BW2 look the re-edit replaced.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
}

}  // namespace
