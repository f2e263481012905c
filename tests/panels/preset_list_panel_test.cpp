// The preset-list pattern the look panels share: every list's entries and
// the steps they make, the colour and tint tables, the dice's draws and
// contributions, and a walk through each menu panel as a person would take
// it.

#include "tests/panels/look_panel_test_util.h"

namespace preset_list_panel_test {

using namespace looktest;

// Walks four lists through one loop. The filter classes are registered first, because an entry
// that is neither a file nor "none" is looked up in the class registry by name, and makeStep is
// asked to build a step from each entry.
TEST(LookTables, EveryEntryMakesItsLookFromTheBundleOrARegisteredClass) {
  registerAllFilterClasses();
  registerLookPanelClasses();
  const std::filesystem::path bundle = fnd::bundleRoot();
  const std::vector<std::shared_ptr<const PXPresetList>> lists = {
      PXColorFilterList::shared(), PXMonochromeFilter2List::shared(), PXAnalogFilmFilterList::shared(),
      PXMonochromeFilterList::shared()};
  // Paired with lists by position: 23 colour, 12 monochrome, 19 film and 18 legacy entries. A new
  // list needs its count at the same index, and a new entry in a table needs its count raised
  // here.
  const std::vector<size_t> counts = {23, 12, 19, 18};
  for (size_t l = 0; l < lists.size(); ++l) {
    const auto& list = *lists[l];
    EXPECT_EQ(list.entries().size(), counts[l]) << list.internalName();
    for (const PXPresetEntry& entry : list.entries()) {
      // An entry string is one of three things, told apart by its text alone: a bundle file if it
      // ends in .tex or .qtf, the literal "none", or else the name of a filter class.
      const bool file = entry.entry.ends_with(".tex") || entry.entry.ends_with(".qtf");
      if (file) {
        EXPECT_TRUE(std::filesystem::exists(bundle / entry.entry)) << entry.entry;
      } else if (entry.entry != "none") {
        EXPECT_TRUE(fnd::ClassRegistry<PXFilter>::shared().contains(entry.entry)) << entry.entry;
      }
      // The choice is built by hand from entry, name, blend 0.7 and tint 3. The tint goes to all
      // four lists, including those without tints, and must not stop the step from being made.
      auto step = list.makeStep({entry.entry, entry.displayName, 0.7f, 3});
      ASSERT_NE(step, nullptr) << entry.entry;
      EXPECT_EQ(step->internalName(), list.internalName());
      EXPECT_EQ(step->name(), entry.displayName);
      // The step keeps the entry string itself under this key, whether it names a file, a class or
      // "none", so the entry that made a step can be read back from it.
      EXPECT_EQ(stringOf(*step, "currentFilterClassName"), entry.entry);
      EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.7f);
    }
  }
  for (std::string_view tint : PXMonochromeTintLutFilenames) EXPECT_TRUE(std::filesystem::exists(bundle / tint));
  // The pairings that do not follow the file names.
  const auto& colour = PXColorFilterList::shared()->entries();
  // Checked by index, because a swap of two rows would pass the loop above: each row would still
  // make a step with its own entry and name. Row 6 pairs the file numbered 3 with the name
  // numbered 2.
  EXPECT_EQ(colour[6].entry, "lut_japan3.tex");
  EXPECT_EQ(colour[6].displayName, "Japan2");
  EXPECT_EQ(colour[18].displayName, "XProc III");
  EXPECT_EQ(PXMonochromeFilter2List::shared()->entries()[1].displayName, "B2");
  EXPECT_EQ(PXMonochromeFilterList::shared()->entries()[2].displayName, "Silver");
  // A name outside a table never reaches a file or a class.
  fnd::LogCapture log;
  // The table decides, not the form of the name: a relative path, a filter class name and a .tex
  // name are each refused with a null step by a list that has no such entry.
  EXPECT_EQ(PXAnalogFilmFilterList::shared()->makeStep({"../01.qtf", "x", 1, 0}), nullptr);
  EXPECT_EQ(PXMonochromeFilterList::shared()->makeStep({"PXBrightnessFilter", "x", 1, 0}), nullptr);
  EXPECT_EQ(PXMonochromeFilter2List::shared()->makeStep({"lut_enhance.tex", "x", 1, 0}), nullptr);
}

// The tint is stored twice in a step, as an index and as the file name of its table, and the two
// have to agree: index 7 goes with lut_t7.tex.
TEST(LookTables, MonochromeStepsCarryTheirTintAndAnOutOfRangeTintCountsAsNone) {
  registerAllFilterClasses();
  auto step = PXMonochromeFilter2List::shared()->makeStep({"lut_b3.tex", "B4", 0.6f, 7});
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_b3.tex");
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 7);
  EXPECT_EQ(stringOf(*step, "tintLutFilename"), "lut_t7.tex");
  // The valid tints are 0 to 15, so 16 is the first value past the end. It is stored as 0 with the
  // file lut_t0.tex, and the step is still made.
  step = PXMonochromeFilter2List::shared()->makeStep({"none", "B1", 0.6f, 16});
  EXPECT_EQ(step->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 0);
  EXPECT_EQ(stringOf(*step, "tintLutFilename"), "lut_t0.tex");
  // Colour: tables by a lookup filter with its table name, classes without one.
  step = PXColorFilterList::shared()->makeStep({"lut_warm.tex", "Warm", 1, 0});
  EXPECT_STREQ(step->className(), "PXLookupFilter");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_warm.tex");
  step = PXColorFilterList::shared()->makeStep({"PXHDRFilter", "HDR", 1, 0});
  EXPECT_STREQ(step->className(), "PXHDRFilter");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "<none>");
}

// The colour tables fit their names: the middle grey's colour through each.
TEST(LookTables, ColourTablesLeanTheWayTheirNamesSay) {
  // Each rule gets the three channels as 0 to 255 integers. The lambdas capture nothing, which is
  // what lets them convert to a plain function pointer.
  struct Case {
    const char* table;
    bool (*fits)(int r, int g, int b);
  };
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
  // Only the number of cases is compared, so a colour table added to the program fails here until
  // it gets a rule of its own above.
  ASSERT_EQ(std::size(cases), PXColorLookLutFilenames.size());
  for (const Case& c : cases) {
    std::ifstream in(fnd::bundleRoot() / c.table, std::ios::binary);
    // The empty braces make a default iterator, which marks the end of the stream, so the whole
    // file is read. A file that cannot be opened gives no bytes and stops at the size check.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1047u) << c.table;
    // The last 1024 bytes are 256 entries of 4 bytes, one per input level. With 1047 bytes the
    // entries start at byte 23, and the one for level 128 is at 23 + 512 = 535.
    const size_t mid = bytes.size() - 1024 + 4 * 128;
    // Plain char may be signed, so a channel of 200 could read as -56; the cast to uint8_t brings
    // it back to 0 to 255 before it widens to int.
    const int r = uint8_t(bytes[mid]), g = uint8_t(bytes[mid + 1]), b = uint8_t(bytes[mid + 2]);
    EXPECT_TRUE(c.fits(r, g, b)) << c.table << " " << r << "," << g << "," << b;
  }
}

// A tint's table passes through its disc's colour at that colour's own grey
// level: the disc shows what the tint does.
TEST(LookTables, EachTintTablePassesThroughItsDiscColour) {
  // Starts at 1 because index 0 stands for no tint. The file names and the disc colours are
  // parallel arrays, read with the same index.
  for (size_t i = 1; i < PXMonochromeTintLutFilenames.size(); ++i) {
    const auto& disc = PXMonochromeTintColors[i];
    std::ifstream in(fnd::bundleRoot() / PXMonochromeTintLutFilenames[i], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1047u) << i;
    // The weights add up to 1, so the level stays within the channels' own range. A disc of (200,
    // 150, 100) gives 59.8 + 88.05 + 11.4 = 159.25, so level 159, whose entry starts at byte 23 +
    // 636 = 659.
    const int level = int(std::lround(0.299 * disc[0] + 0.587 * disc[1] + 0.114 * disc[2]));
    const size_t at = bytes.size() - 1024 + 4 * size_t(level);
    // Three levels of slack per channel leave room for the rounding of the grey level and of the
    // table's own bytes.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(uint8_t(bytes[at + size_t(c)]), disc[size_t(c)], 3) << "tint " << i << " channel " << c;
  }
}

// Shuffle draws, srand seeded: what each list can contribute.
TEST(LookTables, ShuffleDrawsCoverEveryEntryWithBlendsFromHalfToFull) {
  // A fixed seed makes the run repeat with the same C library, so the coverage and share checks
  // below do not pass or fail by chance from one run to the next.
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
    // Enough draws that missing one of 23 entries is practically impossible, and that the share of
    // untinted draws is steady: its standard deviation is about 0.0075, so the 0.03 allowed below
    // is four of them.
    const int draws = 4400;
    for (int i = 0; i < draws; ++i) {
      const PXPresetChoice choice = c.list->drawShuffleChoice();
      seen.insert(choice.entry);
      EXPECT_GE(choice.blend, 0.5f);
      EXPECT_LE(choice.blend, 1.0f);
      // Finds the drawn entry's row again and compares names, so a draw that mixed the entry of
      // one row with the name of another would fail.
      EXPECT_EQ(c.list->entries()[static_cast<size_t>(c.list->indexOfEntry(choice.entry))].displayName, choice.name);
      tintNone += choice.tint == 0;
      tints.insert(choice.tint);
    }
    EXPECT_EQ(seen.size(), c.entries) << c.list->internalName();
    if (c.list == PXMonochromeFilter2List::shared()) {
      // 5 of 11 draws leave the tint at 0; the others pick one of 1 to 15.
      EXPECT_NEAR(tintNone / double(draws), 5.0 / 11, 0.03);
      // Tint 0 and the tints 1 to 15 make 16 different values, so each of them has to turn up at
      // least once.
      EXPECT_EQ(tints.size(), 16u);
    } else {
      // The colour and film lists have no tints, so their draws must leave the field at 0
      // throughout.
      EXPECT_EQ(tintNone, draws);
    }
  }
}

// The order of a shuffle's draws decides what a seed makes: the monochrome
// look draws its table, its tint, then its blend; the legacy one its entry
// and then its blend, one draw each.
TEST(LookTables, ShuffleDrawsComeInTheirOrder) {
  const auto& mono = *PXMonochromeFilter2List::shared();
  const auto& legacy = *PXMonochromeFilterList::shared();
  // For each seed the list draws once, then the same draws are made by hand from the same seed and
  // the results compared. Swapping two draws in the list would keep the ranges right and still
  // change the look a seed makes.
  for (const unsigned seed : {3u, 11u, 29u, 40u, 77u, 123u}) {
    std::srand(seed);
    const PXPresetChoice drawn = mono.drawShuffleChoice();
    // Takes the number that follows the list's last draw. If the hand-made draws end at the same
    // place in the sequence, the next number matches; an extra or a missing draw shifts it.
    const int after = std::rand();
    std::srand(seed);
    const auto table = mono.entries()[size_t(randomIntInRange(0, 11))];
    // Of the 11 values 0 to 10, the six below 6 draw a second number for the tint and the five
    // from 6 up take none. The count of draws therefore depends on the seed, which is why several
    // seeds are tried.
    const int32_t tint = randomIntInRange(0, 10) < 6 ? randomIntInRange(1, 15) : 0;
    // Computed in double and narrowed to float only at the end, because the result is compared
    // exactly. A draw of 0 gives 0.5 and a draw of 2147483647 gives 1.
    const float blend = float(std::rand() / 2147483647.0 * 0.5 + 0.5);
    EXPECT_EQ(drawn.entry, table.entry) << seed;
    EXPECT_EQ(drawn.tint, tint) << seed;
    EXPECT_EQ(drawn.blend, blend) << seed;
    EXPECT_EQ(after, std::rand()) << seed << ": no draw more";

    std::srand(seed);
    const PXPresetChoice old = legacy.drawShuffleChoice();
    const int afterOld = std::rand();
    std::srand(seed);
    const auto entry = legacy.entries()[size_t(randomIntInRange(0, 17))];
    // The legacy list does not halve and shift its blend: the range is 0 to 1, so a legacy shuffle
    // can give a look that barely shows, unlike the lists whose blend starts at 0.5.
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
  // With a single entry the draw has no choice, so shuffle is sure to reach the failing makeFilter
  // below.
  BrokenList() { entries_.push_back({"gone.qtf", "Gone"}); }
  std::string_view internalName() const override { return "analogFilmFilter"; }

 protected:
  // Null is how a list reports a look it cannot build; shuffle has to take it without touching the
  // image.
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice&) const override { return nullptr; }
};

TEST_F(LookPanelsTest, AShuffleDrawThatCannotBeMadeAddsNothing) {
  openPhoto();
  // A clone, since shuffle is handed the image to work on, and the bytes taken next are the
  // reference for it being left alone.
  auto image = previewResult()->clone();
  const Bytes before = testsupport::pixelsOf(*image);
  edits().startShuffle();
  fnd::LogCapture log;
  BrokenList().shuffle(*image);
  EXPECT_EQ(log.countContaining("cannot be made"), 1u);
  EXPECT_EQ(testsupport::pixelsOf(*image), before);
  // Closing the shuffle is what would record a staged step, so the count is read only afterwards;
  // before it, 0 would prove nothing.
  edits().finishShuffle();
  EXPECT_EQ(edits().count(), 0u);
}

// The dice composes its base look from one of the three registered panels.
TEST_F(LookPanelsTest, TheDiceTakesItsBaseLookFromAPresetPanel) {
  openPhoto();
  std::srand(7);
  std::set<std::string> bases;
  for (int i = 0; i < 6; ++i) {
    edits().shuffle();
    // The renders and the main queue have to run dry before the shuffle is closed, and again after
    // it, so that the step read below belongs to this round.
    finishRenders();
    settle();
    edits().finishShuffle();
    settle();
    // Guards the back() that follows, which is undefined on an empty array.
    ASSERT_GE(edits().count(), 1u);
    const auto& step = edits().filterArray().back();
    bases.insert(step->internalName());
    EXPECT_EQ(stringOf(*step, "currentFilterClassName").empty(), false);
    const float blend = floatOf(*step, "blendFactor");
    EXPECT_GE(blend, 0.5f);
    EXPECT_LE(blend, 1.0f);
  }
  // Checks that no other name came up, not that all three did: six rounds may well miss one of the
  // panels.
  for (const auto& name : bases) {
    EXPECT_TRUE(name == "analogFilmFilter" || name == "colorFilter" || name == "monochromeFilter2") << name;
  }
}

// Open from the menu, change, confirm, undo: the step count and the preview
// at each step, for each menu panel.
TEST_F(LookPanelsTest, HeadlessWalkThroughTheMenuPanels) {
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  struct Walk {
    const char* tool;
    const char* entry;
    const char* name;
  };
  for (const Walk& walk : {Walk{"colorFilter", "lut_mood.tex", "Temple Street"}, Walk{"monochromeFilter2", "lut_b7.tex", "B8"},
                           Walk{"analogFilmFilter", "07.qtf", "07"}}) {
    SCOPED_TRACE(walk.tool);
    auto panel = openTool<PXPresetListPanelViewController>(walk.tool);
    ASSERT_NE(panel, nullptr);
    settle();
    choose(*panel, walk.entry);
    moveSlider(*panel->blendFactorSlider(), 0.9);
    settle();
    const auto shown = panel->image();
    ASSERT_NE(shown, nullptr);
    // More than 10 levels somewhere in the picture, so that rounding in the render cannot pass for
    // a look.
    EXPECT_GT(maxDifference(testsupport::pixelsOf(*shown), photo), 10);
    tapConfirm(*panel);
    ASSERT_EQ(edits().count(), 1u);
    EXPECT_EQ(edits().filterArray()[0]->internalName(), walk.tool);
    EXPECT_EQ(edits().filterArray()[0]->name(), walk.name);
    // Compares pixels with the image the panel showed before confirm, which is why shown was kept:
    // the confirmed result has to be what the user saw.
    EXPECT_EQ(testsupport::pixelsOf(*previewResult()), testsupport::pixelsOf(*shown));
    EXPECT_EQ(root->panelViewControllerStack().back()->isClosed(), false) << "back on the menu";
    tapUndo();
    EXPECT_EQ(edits().count(), 0u);
    // One level of difference is allowed after undo, so this does not ask for the photo's exact
    // bytes.
    EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
    tap(*menuBar().actionBar()->controlButton());  // the menu folds away
    advanceBy(0.5);
  }
}

}  // namespace
