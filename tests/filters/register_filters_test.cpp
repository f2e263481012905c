#include "filters/register_filters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_descriptor.h"
#include "filters/adjust/tone_split.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/paths.h"

TEST(FilterRegistry, BuildsRegisteredClassesByNameAndNothingElse) {
  registerAllFilterClasses();
  registerAllFilterClasses();  // a second call changes nothing
  auto& registry = fnd::ClassRegistry<PXFilter>::shared();
  for (const auto& name : registry.names()) {
    auto filter = registry.make(name);
    ASSERT_NE(filter, nullptr) << name;
    EXPECT_EQ(std::string(filter->className()), name) << "a class registered under another class's name";
  }
  EXPECT_NE(registry.make("PXOriginalFilter"), nullptr);
  EXPECT_EQ(registry.make("PXNoSuchFilter"), nullptr);
  EXPECT_EQ(registry.make("../PXOriginalFilter"), nullptr);
}

// Each row is what its class makes, its display name is in the shipped string
// table, and its menu entry has a place of its own and a button picture.
TEST(FilterDescriptors, RowsAgreeWithTheirClassesTheStringTableAndTheBundle) {
  registerAllFilterClasses();
  std::ifstream in(fnd::bundleRoot() / "strings" / "en.json");
  const auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  ASSERT_TRUE(table.is_object());
  std::map<std::string, std::set<int>, std::less<>> positions;
  std::set<std::string, std::less<>> toolNames, classNames;
  for (const PXFilterDescriptor* row : allFilterDescriptors()) {
    const std::string name(row->internalName.empty() ? row->className : row->internalName);
    EXPECT_TRUE(row->make || !row->internalName.empty()) << "a row with neither a class nor a tool";
    if (row->make) {
      const auto filter = row->make();
      ASSERT_NE(filter, nullptr) << name;
      EXPECT_EQ(filter->className(), row->className);
      EXPECT_NE(fnd::ClassRegistry<PXFilter>::shared().make(row->className), nullptr) << name;
      if (!row->internalName.empty()) { EXPECT_EQ(filter->internalName(), row->internalName) << name; }
    }
    // A tool and a class of its own may share a name (the overlay menu's
    // vignette and the vignette correction); two tools or two classes may not.
    if (!row->internalName.empty()) {
      auto& taken = row->menu.group.empty() ? classNames : toolNames;
      EXPECT_TRUE(taken.insert(std::string(row->internalName)).second) << name;
    }
    if (!row->displayName.empty()) { EXPECT_TRUE(table.contains(row->displayName)) << name << ": " << row->displayName; }
    EXPECT_TRUE(!row->gpuSupported || !row->className.empty()) << name;
    if (row->menu.group.empty()) continue;
    EXPECT_FALSE(row->displayName.empty()) << name;
    EXPECT_TRUE(positions[std::string(row->menu.group)].insert(row->menu.position).second)
        << name << ": a second tool at " << row->menu.group << " " << row->menu.position;
    std::string picture(row->internalName);
    std::transform(picture.begin(), picture.end(), picture.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(fnd::bundlePathForResource(picture + "@2x.png")) << name;
  }
  EXPECT_EQ(positions.size(), 6u);
  for (const auto& [group, places] : positions) {
    EXPECT_EQ(*places.rbegin() + 1, static_cast<int>(places.size())) << group << ": the places have a gap";
  }
}

// Every row a panel builds a control from holds together: its label is in
// the string table, its default lies in its bounds and on its slider, and
// the slider's range, taken back through the stated mapping, lies in the
// bounds a loaded record is held to. A key is declared once per class.
TEST(FilterDescriptors, ParameterRowsHoldTogether) {
  std::ifstream in(fnd::bundleRoot() / "strings" / "en.json");
  const auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  ASSERT_TRUE(table.is_object());
  for (const PXFilterDescriptor* descriptor : allFilterDescriptors()) {
    std::set<std::string_view> keys;
    for (const PXParameterRow& row : descriptor->parameters) {
      const std::string name = std::string(descriptor->className) + " " + std::string(row.internalName);
      EXPECT_TRUE(keys.insert(row.internalName).second) << name << " declared twice";
      if (!row.displayName.empty()) {
        EXPECT_TRUE(table.contains(row.displayName)) << name << ": " << row.displayName;
      }
      // A slider a panel of its own builds is labelled with the row's name
      // (the tone split's two boundaries share one two-thumb slider, named
      // by its item).
      const bool toneBoundary =
          row.internalName == PXShadowsUpperBoundaryKey || row.internalName == PXHighlightsLowerBoundaryKey;
      if (row.isRegisteredSlider() && descriptor->menu.ownPanel && !toneBoundary) {
        EXPECT_FALSE(row.displayName.empty()) << name;
      }
      if (row.elementRows) {
        for (int32_t i = 0; i < int32_t(row.maxValue); ++i) {
          const PXParameterRow& element = row.elementRows[i];
          EXPECT_GE(element.defaultValue, element.minValue) << name << " value " << i;
          EXPECT_LE(element.defaultValue, element.maxValue) << name << " value " << i;
          EXPECT_LT(element.minDisplayValue, element.maxDisplayValue) << name << " value " << i;
        }
      }
      const bool number = row.type == PXFilterParameterValueTypeFloat || row.type == PXFilterParameterValueTypeInt;
      if (!number || row.minDisplayValue == row.maxDisplayValue) continue;
      EXPECT_NE(row.sliderPerStored, 0) << name;
      EXPECT_GE(row.defaultValue, row.minValue) << name;
      EXPECT_LE(row.defaultValue, row.maxValue) << name;
      const double shownDefault = row.sliderFromStored(row.defaultValue);
      EXPECT_GE(shownDefault, row.sliderMinimum()) << name;
      EXPECT_LE(shownDefault, row.sliderMaximum()) << name;
      for (const double end : {row.sliderMinimum(), row.sliderMaximum()}) {
        const double stored = row.storedFromSlider(end);
        EXPECT_GE(stored, row.minValue - 1e-12) << name << " slider end " << end;
        EXPECT_LE(stored, row.maxValue + 1e-12) << name << " slider end " << end;
      }
    }
  }
}

// A newcomer given a tool's internal name finds everything of it by that
// name: its family's files and suite, its programs, its panel and its
// panel's suite, and the goldens are named after a suite or a filter.
namespace register_filters_test {

namespace fs = std::filesystem;

const fs::path kSource = FOTAVIA_SOURCE_DIR;

// "popArt" -> "pop_art", "monochromeFilter2" -> "monochrome_filter2",
// "HDR" -> "hdr".
std::string fileStem(std::string_view internalName) {
  std::string stem;
  bool afterLower = false;
  for (const char c : internalName) {
    const bool upper = std::isupper(static_cast<unsigned char>(c));
    if (upper && afterLower) stem += '_';
    stem += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    afterLower = !upper;
  }
  return stem;
}

std::vector<fs::path> filesUnder(const fs::path& folder, std::string_view ending) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(ending)) files.push_back(entry.path());
  }
  return files;
}

std::string textOf(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stems of the files under a folder with this ending, the ending taken off.
std::set<std::string, std::less<>> stemsUnder(const fs::path& folder, std::string_view ending) {
  std::set<std::string, std::less<>> stems;
  for (const auto& file : filesUnder(folder, ending)) {
    const std::string name = file.filename().string();
    stems.insert(name.substr(0, name.size() - ending.size()));
  }
  return stems;
}

bool startsWithOneOf(std::string_view name, const std::set<std::string, std::less<>>& stems) {
  return std::any_of(stems.begin(), stems.end(), [&](const std::string& stem) {
    return name == stem || (name.starts_with(stem) && name[stem.size()] == '_');
  });
}

// Programs the engine and the screen draw with, named by no filter.
constexpr std::string_view kEnginePrograms[] = {
    "base",         "blend",         "base_blend_mode",  "line_blend_mode",  "fill_blend_mode",
    "thumbnailMix", "thumbnailTaps", "ui_backdrop",      "ui_backdrop_blur", "ui_backdrop_down",
    "ui_layer",     "ui_rect",       "ui_shadow"};

TEST(FilterNames, AFamilysFilesAndSuiteCarryItsName) {
  const auto sources = filesUnder(kSource / "filters", ".cpp");
  for (const PXFilterFamily& family : allFilterFamilies()) {
    if (family.name.empty()) continue;
    const std::string name(family.name);
    std::vector<fs::path> own;
    for (const auto& file : sources) {
      const std::string stem = file.stem().string();
      if (stem == name || stem.starts_with(name + "_")) own.push_back(file);
    }
    EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const fs::path& f) {
      return f.stem() == name && fs::exists(fs::path(f).replace_extension(".h"));
    })) << name << ": no filters/<group>/" << name << ".h and .cpp";
    EXPECT_TRUE(fs::exists(kSource / "tests" / "filters" / (name + "_test.cpp"))) << name << ": no suite";
    int tools = 0;
    std::string tool;
    for (const PXFilterDescriptor& row : family.rows) {
      const std::string quoted = "\"" + std::string(row.className.empty() ? row.internalName : row.className) + "\"";
      EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const fs::path& f) {
        return textOf(f).find(quoted) != std::string::npos;
      })) << quoted << " is not in a file of the family " << name;
      if (!row.menu.group.empty()) {
        ++tools;
        tool = fileStem(row.internalName);
      }
    }
    // A numbered tool ("bokeh2") may stand in its family's plain name.
    if (tools == 1) {
      const std::string plain = tool.substr(0, tool.find_last_not_of("0123456789") + 1);
      EXPECT_TRUE(name == tool || name == plain) << "the family of the one tool " << tool << " is named " << name;
    }
  }
}

// A suite left under a name no family or filter file carries any more (a
// family split or renamed) would still build and pass, named for nothing a
// newcomer can find.
TEST(FilterNames, EachSuiteIsNamedForAFamilyOrAFilterFile) {
  std::set<std::string, std::less<>> names = stemsUnder(kSource / "filters", ".cpp");
  for (const PXFilterFamily& family : allFilterFamilies()) names.insert(std::string(family.name));
  // Suites that run every filter through one path.
  for (const char* acrossFamilies : {"film_chains", "damaged_records"}) names.insert(acrossFamilies);
  for (const std::string& suite : stemsUnder(kSource / "tests" / "filters", "_test.cpp")) {
    EXPECT_TRUE(names.contains(suite)) << "tests/filters/" << suite << "_test.cpp";
  }
}

TEST(FilterNames, RowsNameEveryProgramInTheBundle) {
  std::set<std::string, std::less<>> named(std::begin(kEnginePrograms), std::end(kEnginePrograms));
  for (const PXFilterDescriptor* row : allFilterDescriptors()) {
    for (const std::string_view program : row->programs) {
      named.insert(std::string(program));
      EXPECT_TRUE(fs::exists(kSource / "bundle" / (std::string(program) + ".fsh")))
          << row->className << ": " << program << ".fsh";
    }
  }
  for (const std::string& program : stemsUnder(kSource / "bundle", ".fsh")) {
    EXPECT_TRUE(named.contains(program)) << program << ".fsh is named by no descriptor row";
  }
}

TEST(FilterNames, AToolsPanelAndItsSuiteCarryItsName) {
  const auto headers = filesUnder(kSource / "panels", ".h");
  for (const PXFilterFamily& family : allFilterFamilies()) {
    if (family.name.empty()) continue;  // the engine's tools open panels of the history
    for (const PXFilterDescriptor& row : family.rows) {
      if (row.menu.group.empty() || !row.menu.ownPanel) continue;
      std::string panelClass(row.internalName);
      panelClass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(panelClass[0])));
      panelClass = "class PX" + panelClass + "PanelViewController ";
      const std::string own = fileStem(row.internalName) + "_panel";
      const auto header = std::find_if(headers.begin(), headers.end(), [&](const fs::path& h) {
        const std::string stem = h.stem().string();
        return (stem == own || stem.ends_with("_panels")) && textOf(h).find(panelClass) != std::string::npos;
      });
      ASSERT_NE(header, headers.end()) << row.internalName << ": no panels/<group>/" << own << ".h";
      const std::string suite = header->stem().string() + "_test.cpp";
      EXPECT_TRUE(fs::exists(kSource / "tests" / "panels" / suite) ||
                  fs::exists(kSource / "tests" / "panels" / "geometry" / suite))
          << row.internalName << ": no tests/panels/" << suite;
    }
  }
}

TEST(FilterNames, GoldensAreNamedAfterTheirSuiteOrAFilter) {
  std::set<std::string, std::less<>> filterStems = stemsUnder(kSource / "tests" / "filters", "_test.cpp");
  for (const PXFilterDescriptor* row : allFilterDescriptors()) {
    if (!row->internalName.empty()) filterStems.insert(fileStem(row->internalName));
    if (row->make) filterStems.insert(fileStem(row->make()->internalName()));
  }
  for (const std::string& golden : stemsUnder(kSource / "tests" / "filters" / "golden", ".png")) {
    EXPECT_TRUE(startsWithOneOf(golden, filterStems)) << "tests/filters/golden/" << golden << ".png";
  }
  std::set<std::string, std::less<>> panelStems;
  for (const std::string& suite : stemsUnder(kSource / "tests" / "panels", "_test.cpp")) {
    panelStems.insert(suite);
    for (const std::string_view ending : {"_panel", "_panels"}) {
      if (suite.ends_with(ending)) panelStems.insert(suite.substr(0, suite.size() - ending.size()));
    }
  }
  for (const PXFilterDescriptor* row : allFilterDescriptors()) {
    if (row->menu.ownPanel) panelStems.insert(fileStem(row->internalName));
  }
  for (const auto& folder : {kSource / "tests" / "panels" / "golden", kSource / "tests" / "panels" / "geometry" / "golden"}) {
    for (const std::string& golden : stemsUnder(folder, ".png")) {
      EXPECT_TRUE(startsWithOneOf(golden, panelStems)) << folder.string() << "/" << golden << ".png";
    }
  }
}

}  // namespace register_filters_test
