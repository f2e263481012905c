#include "filters/register_filters.h"

#include <gtest/gtest.h>

#include "engine/filter.h"
#include "platform/foundation/class_registry.h"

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
