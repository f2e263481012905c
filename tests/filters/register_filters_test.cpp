#include "filters/register_filters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "engine/filter.h"
#include "engine/filter_descriptor.h"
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
