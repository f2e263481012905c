#pragma once
// The registry items a filter offers the generic slider panel, checked
// against the values each one is pinned to.

#include <gtest/gtest.h>

#include <span>

#include "engine/filter.h"

namespace slider_items {

struct SliderItem {
  const char* name;
  const char* display;
  double def, min, max, minShown, maxShown;
};

inline void expectSliderItems(const PXFilter& filter, std::span<const SliderItem> items) {
  ASSERT_EQ(filter.getFilterParameterRegistryItemCount(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto item = filter.getFilterParameterRegistryItemByIndex(i);
    const SliderItem& want = items[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(item->internalName(), want.name);
    EXPECT_EQ(item->displayName(), want.display);
    EXPECT_EQ(item->controlType(), 1);
    EXPECT_DOUBLE_EQ(item->defaultValue(), want.def);
    EXPECT_DOUBLE_EQ(item->minValue(), want.min);
    EXPECT_DOUBLE_EQ(item->maxValue(), want.max);
    EXPECT_DOUBLE_EQ(item->minDisplayValue(), want.minShown);
    EXPECT_DOUBLE_EQ(item->maxDisplayValue(), want.maxShown);
  }
}

}  // namespace slider_items
