/*
 * Checks the container that holds a filter's parameter values, then the filter around it. Values
 * go in through typed setters and come out through typed getters, and the cases pin what happens
 * when type, presence or count does not fit. The filter cases use a small class with two float
 * parameters to follow the registry, the caching flag and cloning, which builds a new object of
 * the same class and copies names and values into it. The last case makes a filter by its class
 * name, after registering the engine's classes.
 */
#include "engine/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace filter_test {

// Counts cleanups per object, so the tests can tell when switching caching cleans and that a clone
// starts at 0.
class CountingFilter : public PXFilter {
  PX_FILTER_CLASS(CountingFilter)

 public:
  CountingFilter() {
    setInternalName("counting");
    setName("Counting");
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        "amount", "Amount", 1, 0.5, 0, 1, 0, 100);
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        "radius", "", 1, 2, 1, 8, -10, 10);
  }
  void cleanCachedResources() override { ++cleanCalls; }
  int cleanCalls = 0;
};

// Forgets its own PX_FILTER_CLASS, so it would clone into a CountingFilter.
class ForgetfulFilter : public CountingFilter {};

// The thumbnail type stays opaque to the engine model, so any non-null
// pointer stands for an image here; it is never dereferenced.
std::shared_ptr<gfx::Image> someThumbnail() {
  // The aliasing constructor shares ownership of the static int and hands out the same address as
  // an image pointer. The deleter does nothing, since a static must not be deleted.
  static int owner = 0;
  return std::shared_ptr<gfx::Image>(std::shared_ptr<int>(&owner, [](int*) {}),
                                     reinterpret_cast<gfx::Image*>(&owner));
}

TEST(FilterParameterValueContainer, EachSetterStoresItsTypeAndCount) {
  PXFilterParameterValueContainer c;
  const uint8_t bytes[3] = {1, 2, 3};
  const float floats[2] = {0.25f, -4.0f};
  c.setFloatValue_forParameter(1.5f, "f");
  c.setIntValue_forParameter(-7, "i");
  c.setStringValue_forParameter("text", "s");
  c.setUnsignedCharCArrayValue_count_forParameter(bytes, 3, "b");
  c.setCGPointNSArrayValue_forParameter({{1, 2}, {3, 4}}, "p");
  c.setIntNSArrayValue_forParameter({5, 6, 7}, "il");
  c.setFloat32CArrayValue_count_forParameter(floats, 2, "fa");

  struct Expect {
    const char* name;
    PXFilterParameterValueType type;
    int32_t count;
  };
  // The two C array types count their elements, 3 bytes and 2 floats. The point list and the int
  // list count as 1 although they hold two points and three ints here, and so does the string.
  const Expect table[] = {
      {"f", PXFilterParameterValueTypeFloat, 1},
      {"i", PXFilterParameterValueTypeInt, 1},
      {"s", PXFilterParameterValueTypeString, 1},
      {"b", PXFilterParameterValueTypeUnsignedCharCArray, 3},
      {"p", PXFilterParameterValueTypeCGPointNSArray, 1},
      {"il", PXFilterParameterValueTypeIntNSArray, 1},
      {"fa", PXFilterParameterValueTypeFloat32CArray, 2},
  };
  for (const auto& e : table) {
    const PXFilterParameterValue* v = c.valueForParameter(e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ(v->type(), e.type) << e.name;
    EXPECT_EQ(v->count(), e.count) << e.name;
    EXPECT_EQ(v->name(), e.name);
    EXPECT_TRUE(c.doesParameterExist(e.name));
  }
  EXPECT_EQ(c.parameterCount(), 7u);

  EXPECT_EQ(c.getFloatValueForParameter("f"), 1.5f);
  EXPECT_EQ(c.getIntValueForParameter("i"), -7);
  EXPECT_EQ(c.getStringValueForParameter("s"), "text");
  auto b = c.getUnsignedCharCArrayValueForParameter("b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(std::vector<uint8_t>(b->begin(), b->end()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(b->data(), bytes) << "the container keeps a copy, not the caller's buffer";
  auto fa = c.getFloat32CArrayValueForParameter("fa");
  ASSERT_TRUE(fa.has_value());
  EXPECT_EQ(std::vector<float>(fa->begin(), fa->end()), (std::vector<float>{0.25f, -4.0f}));
  EXPECT_EQ(c.getCGPointNSArrayValueForParameter("p"), (std::vector<gfx::Point>{{1, 2}, {3, 4}}));
  EXPECT_EQ(c.getIntNSArrayValueForParameter("il"), (std::vector<int32_t>{5, 6, 7}));

  c.removeParameter("s");
  c.removeParameter("never there");
  EXPECT_FALSE(c.doesParameterExist("s"));
  EXPECT_EQ(c.parameterCount(), 6u);
}

// Getters that return an optional tell an empty value from no value: a stored empty one is
// present, a missing name is not. The float and int getters cannot show this, as a missing name
// reads as 0 there.
TEST(FilterParameterValueContainer, MissingIsDistinctFromEmpty) {
  PXFilterParameterValueContainer c;
  c.setUnsignedCharCArrayValue_count_forParameter(nullptr, 0, "noBytes");
  c.setFloat32CArrayValue_count_forParameter(nullptr, 0, "noFloats");
  c.setStringValue_forParameter("", "emptyText");
  c.setIntNSArrayValue_forParameter({}, "noInts");

  auto bytes = c.getUnsignedCharCArrayValueForParameter("noBytes");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
  auto floats = c.getFloat32CArrayValueForParameter("noFloats");
  ASSERT_TRUE(floats.has_value());
  EXPECT_TRUE(floats->empty());
  EXPECT_EQ(c.getStringValueForParameter("emptyText"), "");
  EXPECT_EQ(c.getIntNSArrayValueForParameter("noInts"), std::vector<int32_t>{});

  EXPECT_FALSE(c.getUnsignedCharCArrayValueForParameter("missing").has_value());
  EXPECT_FALSE(c.getFloat32CArrayValueForParameter("missing").has_value());
  EXPECT_FALSE(c.getStringValueForParameter("missing").has_value());
  EXPECT_FALSE(c.getCGPointNSArrayValueForParameter("missing").has_value());
  EXPECT_FALSE(c.getIntNSArrayValueForParameter("missing").has_value());
}

TEST(FilterParameterValueContainer, GettersOfAnotherTypeConvertOrYieldEmpty) {
  PXFilterParameterValueContainer c;
  c.setIntValue_forParameter(-3, "int");
  c.setStringValue_forParameter("2.5", "text");
  const float f[] = {1.0f};
  c.setFloat32CArrayValue_count_forParameter(f, 1, "floats");

  struct IntCase {
    float stored;
    int32_t expected;
  };
  // Floats are cut towards zero, values beyond the int range stop at its ends, and NaN gives 0. In
  // C++ a plain cast of 3e9 or NaN to int32_t is undefined, so the getter has to treat these
  // values apart.
  const IntCase truncations[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {3e9f, std::numeric_limits<int32_t>::max()},
      {-3e9f, std::numeric_limits<int32_t>::min()},
      {std::nanf(""), 0},
  };
  for (const auto& t : truncations) {
    c.setFloatValue_forParameter(t.stored, "float");
    EXPECT_EQ(c.getIntValueForParameter("float"), t.expected) << t.stored;
  }

  fnd::LogCapture log;
  EXPECT_EQ(c.getFloatValueForParameter("int"), -3.0f);
  EXPECT_EQ(log.countContaining("getFloatValueForParameter error[int]"), 1u) << "not a float: logged, then converted";
  // The text 2.5 is not parsed as a number; a string reads as 0.
  EXPECT_EQ(c.getFloatValueForParameter("text"), 0.0f);
  EXPECT_EQ(log.countContaining("getFloatValueForParameter error[text]"), 1u);
  // Drops the float getter's two lines, so the final count of 0 covers the other getters alone.
  log.clear();
  EXPECT_EQ(c.getIntValueForParameter("text"), 0);
  EXPECT_EQ(c.getIntValueForParameter("missing"), 0);
  EXPECT_FALSE(c.getStringValueForParameter("int").has_value());
  EXPECT_FALSE(c.getUnsignedCharCArrayValueForParameter("floats").has_value());
  EXPECT_FALSE(c.getFloat32CArrayValueForParameter("int").has_value());
  EXPECT_FALSE(c.getCGPointNSArrayValueForParameter("floats").has_value());
  EXPECT_FALSE(c.getIntNSArrayValueForParameter("int").has_value());
  EXPECT_EQ(log.count(), 0u) << "only the float getter logs";
}

// Two identical calls give two identical lines: the error is not held back after the first time,
// and both calls still return 0.
TEST(FilterParameterValueContainer, MissingFloatLogsOncePerCall) {
  PXFilterParameterValueContainer c;
  fnd::LogCapture log;
  EXPECT_EQ(c.getFloatValueForParameter("strength"), 0.0f);
  EXPECT_EQ(c.getFloatValueForParameter("strength"), 0.0f);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"getFloatValueForParameter error[strength]",
                                                   "getFloatValueForParameter error[strength]"}));
}

// The entry goes from four floats to one int under the same name. Type and count follow the new
// value, and the container still holds one parameter.
TEST(FilterParameterValueContainer, ASetterReplacesAValueOfAnyType) {
  PXFilterParameterValueContainer c;
  const float floats[4] = {1, 2, 3, 4};
  c.setFloat32CArrayValue_count_forParameter(floats, 4, "x");
  c.setIntValue_forParameter(9, "x");  // the array's buffer is freed (LeakSanitizer would tell)
  EXPECT_TRUE(c.doesParameterExist("x"));
  EXPECT_EQ(c.valueForParameter("x")->type(), PXFilterParameterValueTypeInt);
  EXPECT_EQ(c.valueForParameter("x")->count(), 1);
  EXPECT_FALSE(c.getFloat32CArrayValueForParameter("x").has_value());
  EXPECT_EQ(c.getIntValueForParameter("x"), 9);
  EXPECT_EQ(c.parameterCount(), 1u);
}

// A refused call returns false and logs one line. All three use a name that already has a value,
// so a setter that removed the old entry before checking would fail the last line.
TEST(FilterParameterValueContainer, RefusesArraysItCannotHoldOrSave) {
  PXFilterParameterValueContainer c;
  c.setIntValue_forParameter(1, "keep");
  fnd::LogCapture log;
  EXPECT_FALSE(c.setUnsignedCharCArrayValue_count_forParameter(nullptr, 4, "keep"));
  EXPECT_FALSE(c.setFloat32CArrayValue_count_forParameter(nullptr, 1, "keep"));
  const uint8_t byte = 0;
  // 0x80000000 is one more than the largest int32_t, the type in which counts are reported. Only
  // one byte lies behind the pointer, so the count must be refused before anything is copied.
  EXPECT_FALSE(c.setUnsignedCharCArrayValue_count_forParameter(&byte, 0x80000000u, "keep"));
  EXPECT_EQ(log.count(), 3u);
  EXPECT_EQ(c.getIntValueForParameter("keep"), 1) << "a refused value leaves the old one";
}

// Equality is checked first, then the copy gets a same-size replacement, a change of type, a new
// value and a removal. The source must show none of them.
TEST(FilterParameterValueContainer, CloneIsADeepIndependentCopy) {
  PXFilterParameterValueContainer source;
  const uint8_t bytes[3] = {10, 20, 30};
  const float floats[2] = {0.5f, 1.5f};
  source.setUnsignedCharCArrayValue_count_forParameter(bytes, 3, "map");
  source.setFloat32CArrayValue_count_forParameter(floats, 2, "weights");
  source.setCGPointNSArrayValue_forParameter({{0, 0}, {1, 1}}, "curve");
  source.setStringValue_forParameter("name", "label");
  source.setFloatValue_forParameter(0.75f, "amount");

  auto copy = source.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(*copy == source);
  // Addresses are compared because equal content alone would also pass if both containers shared
  // one buffer.
  EXPECT_NE(copy->getUnsignedCharCArrayValueForParameter("map")->data(),
            source.getUnsignedCharCArrayValueForParameter("map")->data());
  EXPECT_NE(copy->getFloat32CArrayValueForParameter("weights")->data(),
            source.getFloat32CArrayValueForParameter("weights")->data());

  const uint8_t other[3] = {99, 98, 97};
  copy->setUnsignedCharCArrayValue_count_forParameter(other, 3, "map");
  copy->setIntValue_forParameter(3, "weights");
  copy->setFloatValue_forParameter(0.0f, "amount");
  copy->removeParameter("curve");
  auto map = source.getUnsignedCharCArrayValueForParameter("map");
  EXPECT_EQ(std::vector<uint8_t>(map->begin(), map->end()), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(source.getFloat32CArrayValueForParameter("weights")->size(), 2u);
  EXPECT_EQ(source.getFloatValueForParameter("amount"), 0.75f);
  EXPECT_TRUE(source.doesParameterExist("curve"));
  EXPECT_FALSE(*copy == source);
}

// A new filter can cache, does not limit its resolution and has an empty container although two
// parameters are registered: the default 0.5 is kept in the registry item, not among the values.
TEST(Filter, FreshFilterAndItsRegistry) {
  CountingFilter f;
  EXPECT_TRUE(f.canCacheResources());
  EXPECT_FALSE(f.needLimitResolution());
  ASSERT_NE(f.parameterValueContainer(), nullptr);
  EXPECT_EQ(f.parameterValueContainer()->parameterCount(), 0u) << "registration stores no values";
  EXPECT_EQ(f.historyPreviewImage(), nullptr);

  ASSERT_EQ(f.getFilterParameterRegistryItemCount(), 2u);
  auto amount = f.getFilterParameterRegistryItemByIndex(0);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->internalName(), "amount");
  EXPECT_EQ(amount->displayName(), "Amount");
  EXPECT_EQ(amount->type(), PXFilterParameterValueTypeFloat);
  EXPECT_EQ(amount->controlType(), 1);
  EXPECT_EQ(amount->defaultValue(), 0.5);
  EXPECT_EQ(amount->minValue(), 0.0);
  EXPECT_EQ(amount->maxValue(), 1.0);
  EXPECT_EQ(amount->minDisplayValue(), 0.0);
  EXPECT_EQ(amount->maxDisplayValue(), 100.0);
  // Lookup by name and by index give the same object, and the case of a name matters, so Radius
  // finds nothing.
  EXPECT_EQ(f.getFilterParameterRegistryItemByInternalName("radius"), f.getFilterParameterRegistryItemByIndex(1));
  EXPECT_EQ(f.getFilterParameterRegistryItemByInternalName("Radius"), nullptr);

  fnd::LogCapture log;
  // The valid indexes are 0 and 1. One past the end gives null and one log line.
  EXPECT_EQ(f.getFilterParameterRegistryItemByIndex(2), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

// Switching caching on cleans nothing. Each switch to off cleans, even when caching is already
// off, so an override of cleanCachedResources must stand being called again with nothing left to
// free.
TEST(Filter, SwitchingCachingOffAlwaysCleans) {
  CountingFilter f;
  f.setCanCacheResources(true);
  EXPECT_EQ(f.cleanCalls, 0);
  f.setCanCacheResources(false);
  f.setCanCacheResources(false);
  EXPECT_EQ(f.cleanCalls, 2);
  EXPECT_FALSE(f.canCacheResources());
}

// The filter keeps the very object it is given, so a caller that holds on to it shares its values
// with the filter. Null is replaced by an empty container, so the getter still returns an object.
TEST(Filter, ContainerSetterTakesTheObjectItself) {
  CountingFilter f;
  auto c = std::make_shared<PXFilterParameterValueContainer>();
  f.setParameterValueContainer(c);
  EXPECT_EQ(f.parameterValueContainer(), c);
  f.setParameterValueContainer(nullptr);
  ASSERT_NE(f.parameterValueContainer(), nullptr);
  EXPECT_EQ(f.parameterValueContainer()->parameterCount(), 0u);
}

// Moves the source away from its starting state to see what a clone takes over. Names and values
// are copied, the values into a container of its own. Flags and registry items come from the new
// object's constructor, and the preview image stays behind.
TEST(Filter, CloneRebuildsTheClassAndCopiesNamesAndValues) {
  CountingFilter source;
  source.setInternalName("renamed");
  source.setName("Renamed");
  source.setNeedLimitResolution(true);
  source.setCanCacheResources(false);
  source.setHistoryPreviewImage(someThumbnail());
  source.parameterValueContainer()->setFloatValue_forParameter(0.25f, "amount");
  source.parameterValueContainer()->setStringValue_forParameter("not set by the constructor", "extra");

  auto copy = source.clone();
  ASSERT_NE(copy, nullptr);
  auto* counting = dynamic_cast<CountingFilter*>(copy.get());
  ASSERT_NE(counting, nullptr);
  EXPECT_STREQ(copy->className(), "CountingFilter");
  EXPECT_EQ(copy->internalName(), "renamed");
  EXPECT_EQ(copy->name(), "Renamed");
  EXPECT_EQ(copy->historyPreviewImage(), nullptr);
  EXPECT_TRUE(copy->canCacheResources()) << "flags come from the constructor";
  EXPECT_FALSE(copy->needLimitResolution());
  EXPECT_EQ(counting->cleanCalls, 0);
  EXPECT_EQ(copy->getFilterParameterRegistryItemCount(), 2u);
  EXPECT_NE(copy->getFilterParameterRegistryItemByIndex(0), source.getFilterParameterRegistryItemByIndex(0));
  EXPECT_EQ(copy->parameterValueContainer()->getStringValueForParameter("extra"), "not set by the constructor");
  EXPECT_NE(copy->parameterValueContainer(), source.parameterValueContainer());
  EXPECT_TRUE(*copy->parameterValueContainer() == *source.parameterValueContainer());
}

// The class name comes from the base here, so a clone made by that name would have the wrong type.
// The result is null and one log line instead of a CountingFilter.
TEST(Filter, CloneOfASubclassWithoutItsOwnClassMacroFails) {
  ForgetfulFilter f;
  fnd::LogCapture log;
  EXPECT_EQ(f.clone(), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

TEST(OriginalFilter, NamesAndRegistration) {
  // Registration comes before make, which looks the class up by name. Calling it twice checks that
  // a repeated registration still leaves the class usable.
  registerEngineFilterClasses();
  registerEngineFilterClasses();
  auto made = fnd::ClassRegistry<PXFilter>::shared().make("PXOriginalFilter");
  ASSERT_NE(made, nullptr);
  ASSERT_NE(dynamic_cast<PXOriginalFilter*>(made.get()), nullptr);
  EXPECT_STREQ(made->className(), "PXOriginalFilter");
  EXPECT_EQ(made->internalName(), "PXOriginalFilter");
  EXPECT_EQ(made->name(), "Original");
  EXPECT_EQ(made->getFilterParameterRegistryItemCount(), 0u);
  auto copy = made->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<PXOriginalFilter*>(copy.get()), nullptr);
}

}  // namespace
