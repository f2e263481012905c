/*
 * Pins the bytes in which a filter saves its names and parameter values, and what loading does
 * with good, out-of-range and damaged input. Small filter classes declare parameters, a container
 * is filled through its setters, saveToData turns it into bytes, and loadFromData reads them into
 * another filter. A damaged record must return 0, log one line and leave the target as it was. A
 * readable record whose value breaks its declaration still loads, with that value converted,
 * clamped or dropped. Where log lines are counted, the LogCapture is set up just before the load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/filter.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace filter_record_test {

// Stands for the brightness filter: the same names and its one parameter.
class BrightnessFilter : public PXFilter {
  PX_FILTER_CLASS(BrightnessFilter)

 public:
  BrightnessFilter() {
    setInternalName("brightness");
    setName(fnd::localizedString("Brightness"));
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        "parameter", "", 1, 0, -1, 1, -100, 100);
  }
};

// Integers take four bytes, low byte first, and a string is its byte length followed by its bytes
// with no terminator. The parts add up to 3 + 14 + 14 + 4 + 13 + 4 + 4 = 56 bytes, the size the
// loader must report.
const fnd::Data kBrightnessRecord = {
    0x46, 0x48, 0x44,                                            // "FHD"
    0x0A, 0x00, 0x00, 0x00,                                      // 10
    0x62, 0x72, 0x69, 0x67, 0x68, 0x74, 0x6E, 0x65, 0x73, 0x73,  // "brightness"
    0x0A, 0x00, 0x00, 0x00,                                      // 10
    0x42, 0x72, 0x69, 0x67, 0x68, 0x74, 0x6E, 0x65, 0x73, 0x73,  // "Brightness"
    0x01, 0x00, 0x00, 0x00,                                      // one entry
    0x09, 0x00, 0x00, 0x00,                                      // 9
    0x70, 0x61, 0x72, 0x61, 0x6D, 0x65, 0x74, 0x65, 0x72,        // "parameter"
    0x00, 0x00, 0x00, 0x00,                                      // float
    0x00, 0x00, 0x80, 0x3F,                                      // 1.0
};

// One value of every type, with the awkward cases: a non-ASCII string, a
// point that float32 cannot hold exactly, an empty byte array.
void fillEveryType(PXFilterParameterValueContainer& c) {
  const uint8_t bytes[5] = {0, 1, 127, 128, 255};
  const float floats[3] = {-1.5f, 0.0f, 3.25f};
  c.setFloatValue_forParameter(-0.125f, "float");
  c.setIntValue_forParameter(-123456, "int");
  c.setStringValue_forParameter("Größe", "string");
  c.setUnsignedCharCArrayValue_count_forParameter(bytes, 5, "bytes");
  // A null pointer is accepted here because the count is 0. The entry still exists afterwards, so
  // it has to survive saving and loading as a present but empty array.
  c.setUnsignedCharCArrayValue_count_forParameter(nullptr, 0, "noBytes");
  c.setCGPointNSArrayValue_forParameter({{0.1, 2.5}, {-3, 4}}, "points");
  c.setIntNSArrayValue_forParameter({7, -8, 9}, "ints");
  c.setFloat32CArrayValue_count_forParameter(floats, 3, "floats");
}

// Saves through a filter rather than a bare container, so the record carries the magic and both
// names too, and cuts made in it can fall in the header.
fnd::Data everyTypeRecord() {
  BrightnessFilter f;
  fillEveryType(*f.parameterValueContainer());
  return f.saveToData();
}

// A target that already holds something, and a snapshot of it to compare with.
struct Target {
  BrightnessFilter filter;
  fnd::Data before;
  // Names and values differ from those of a new filter, so a load that changes only part of it
  // shows in the saved bytes. A damaged record that got as far as "parameter" would overwrite 0.5,
  // and losing "kept" would show that the container was replaced.
  Target() {
    filter.setInternalName("before");
    filter.setName("Before");
    filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, "parameter");
    filter.parameterValueContainer()->setIntValue_forParameter(3, "kept");
    before = filter.saveToData();
  }
};

TEST(FilterRecord, WorkedBrightnessExampleIsByteExact) {
  BrightnessFilter f;
  f.parameterValueContainer()->setFloatValue_forParameter(1.0f, "parameter");
  ASSERT_EQ(f.saveToData(), kBrightnessRecord);

  BrightnessFilter loaded;
  loaded.setInternalName("other");
  loaded.setName("Helligkeit");
  fnd::Data withTail = kBrightnessRecord;
  withTail.insert(withTail.end(), {0xAA, 0xBB});  // what stands behind a record is not its business
  // The result is the number of bytes read, 56 of the 58 passed in, so the tail is not counted.
  EXPECT_EQ(loaded.loadFromData(withTail), 56u);
  EXPECT_EQ(loaded.internalName(), "brightness");
  EXPECT_EQ(loaded.name(), "Brightness") << "the stored name replaces the constructor's";
  EXPECT_EQ(loaded.parameterValueContainer()->getFloatValueForParameter("parameter"), 1.0f);
  EXPECT_EQ(loaded.parameterValueContainer()->parameterCount(), 1u);
}

// An empty container is just a zero entry count. The fixed part of a record is therefore 3 bytes
// of magic plus three 4-byte integers, the two name lengths and the entry count: 15 bytes.
TEST(FilterRecord, EmptyContainerAndEmptyNames) {
  PXFilterParameterValueContainer empty;
  EXPECT_EQ(empty.saveToData(), (fnd::Data{0, 0, 0, 0}));

  BrightnessFilter f;
  EXPECT_EQ(f.saveToData().size(), 15u + 10u + 10u);
  f.setInternalName("");
  f.setName("");
  const fnd::Data bare = {'F', 'H', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(f.saveToData(), bare);
  // The constructor has already given this filter names, so the empty strings must come from the
  // record. A length of 0 is a valid name, not a reason to keep the old one.
  BrightnessFilter loaded;
  EXPECT_EQ(loaded.loadFromData(bare), 15u);
  EXPECT_EQ(loaded.internalName(), "");
  EXPECT_EQ(loaded.name(), "");
}

TEST(FilterRecord, PayloadBytesOfTheAwkwardTypes) {
  struct Case {
    const char* what;
    std::function<void(PXFilterParameterValueContainer&)> fill;
    fnd::Data block;
  };
  // Each block starts with entry count 1, name length 1, the name's one byte and the type number.
  // For the string, type 2 is followed by 7 because ö and ß take two bytes each in UTF-8. The
  // point is written as 00 00 80 3F for 1 and 00 00 00 C0 for -2.
  const Case cases[] = {
      {"string length counts bytes, not characters",
       [](auto& c) { c.setStringValue_forParameter("Größe", "s"); },
       {1, 0, 0, 0, 1, 0, 0, 0, 's', 2, 0, 0, 0, 7, 0, 0, 0, 'G', 'r', 0xC3, 0xB6, 0xC3, 0x9F, 'e'}},
      {"empty byte array writes its count alone",
       [](auto& c) { c.setUnsignedCharCArrayValue_count_forParameter(nullptr, 0, "b"); },
       {1, 0, 0, 0, 1, 0, 0, 0, 'b', 3, 0, 0, 0, 0, 0, 0, 0}},
      {"points are written as float32 pairs",
       [](auto& c) { c.setCGPointNSArrayValue_forParameter({{1, -2}}, "p"); },
       {1, 0, 0, 0, 1, 0, 0, 0, 'p', 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
      {"float array writes count and values",
       [](auto& c) {
         const float v[2] = {1.0f, 0.5f};
         c.setFloat32CArrayValue_count_forParameter(v, 2, "f");
       },
       {1, 0, 0, 0, 1, 0, 0, 0, 'f', 6, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F}},
  };
  for (const auto& c : cases) {
    PXFilterParameterValueContainer container;
    c.fill(container);
    EXPECT_EQ(container.saveToData(), c.block) << c.what;
  }
}

// Compares the loaded container with one filled the same way, then saves it again. Equal bytes on
// the second save also need the entries to be written in the same order.
TEST(FilterRecord, EveryTypeRoundTrips) {
  const fnd::Data record = everyTypeRecord();
  BrightnessFilter loaded;
  EXPECT_EQ(loaded.loadFromData(record), record.size());

  PXFilterParameterValueContainer expected;
  fillEveryType(expected);
  // Points pass through float32 on the way.
  expected.setCGPointNSArrayValue_forParameter({{static_cast<double>(0.1f), 2.5}, {-3, 4}}, "points");
  const auto& got = *loaded.parameterValueContainer();
  EXPECT_TRUE(got == expected);
  const auto points = got.getCGPointNSArrayValueForParameter("points");
  ASSERT_TRUE(points.has_value());
  // 0.1 was rounded to float32 when saved, and widening it to double does not restore it. 2.5 is
  // exact in float32, so y still matches.
  EXPECT_NE((*points)[0].x, 0.1);
  EXPECT_EQ((*points)[0].y, 2.5);
  const auto noBytes = got.getUnsignedCharCArrayValueForParameter("noBytes");
  ASSERT_TRUE(noBytes.has_value()) << "a count-0 array comes back as present";
  EXPECT_EQ(noBytes->size(), 0u);
  EXPECT_EQ(got.valueForParameter("noBytes")->count(), 0);
  EXPECT_EQ(got.getStringValueForParameter("string"), "Größe");

  EXPECT_EQ(loaded.saveToData(), record) << "the same settings save to the same bytes";
}

// A name on both sides takes the block's value and type, a name only in the block is added, and a
// name only in the target stays. That leaves three parameters: common, added and kept.
TEST(FilterRecord, LoadingMergesIntoTheContainer) {
  PXFilterParameterValueContainer block;
  block.setIntValue_forParameter(5, "common");
  block.setStringValue_forParameter("new", "added");
  fnd::Data data = {0xEE, 0xEE, 0xEE};  // the block need not start at 0
  const fnd::Data bytes = block.saveToData();
  data.insert(data.end(), bytes.begin(), bytes.end());
  data.push_back(0xEE);

  PXFilterParameterValueContainer target;
  target.setFloatValue_forParameter(2.0f, "common");
  target.setFloatValue_forParameter(1.0f, "kept");
  // The result is a position in data, not a length: the 3 bytes in front are included, the one
  // behind is not.
  EXPECT_EQ(target.loadFromData_offset(data, 3), 3 + bytes.size());
  EXPECT_EQ(target.parameterCount(), 3u);
  EXPECT_EQ(target.getFloatValueForParameter("kept"), 1.0f);
  // The type is checked by itself because the int getter converts floats, so a value read through
  // it does not tell which type is stored.
  EXPECT_EQ(target.valueForParameter("common")->type(), PXFilterParameterValueTypeInt);
  EXPECT_EQ(target.getIntValueForParameter("common"), 5);
  EXPECT_EQ(target.getStringValueForParameter("added"), "new");
}

// Builders for damaged records: the header of the brightness record, then
// whatever block the case writes.
fnd::Data recordWith(const std::function<void(fnd::BinaryWriter&)>& block) {
  // The magic and both names are valid, so the loader gets as far as the block and the failure
  // comes from what the case wrote there.
  fnd::BinaryWriter w;
  w.writeMagic("FHD");
  w.writeString("brightness");
  w.writeString("Brightness");
  block(w);
  return w.take();
}

// A block of one entry of the given type, followed by raw payload ints.
fnd::Data oneEntry(int32_t type, std::initializer_list<int32_t> payload) {
  return recordWith([&](fnd::BinaryWriter& w) {
    w.writeInt32(1);
    w.writeString("x");
    w.writeInt32(type);
    for (int32_t v : payload) w.writeInt32(v);
  });
}

TEST(FilterRecord, DamagedRecordsAreRejectedWholeAndOnce) {
  struct Case {
    std::string what;
    fnd::Data bytes;
  };
  // Negative lengths and counts must not turn into large sizes, and large ones must not wrap when
  // multiplied: 0x40000000 points of 8 bytes are 2^33 bytes, which is 0 in 32-bit arithmetic.
  // Counts just past the end are tried too: 3 points need 24 bytes where 16 follow, and 2 ints
  // need 8 where 4 follow.
  std::vector<Case> cases = {
      {"empty data", {}},
      {"wrong magic", [] {
         fnd::Data d = kBrightnessRecord;
         d[2] = 'E';
         return d;
       }()},
      {"negative internal name length", {'F', 'H', 'D', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"huge internal name length", {'F', 'H', 'D', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative display name length", {'F', 'H', 'D', 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"negative entry count", recordWith([](auto& w) { w.writeInt32(-1); })},
      {"huge entry count", recordWith([](auto& w) { w.writeInt32(0x7FFFFFFF); })},
      {"more entries than written", recordWith([](auto& w) {
         // The one entry written is complete and would change the target's "parameter" from 0.5 to
         // 1.0. It must not take effect, because the second entry that the count promises cannot
         // be read.
         w.writeInt32(2);
         w.writeString("parameter");
         w.writeInt32(PXFilterParameterValueTypeFloat);
         w.writeFloat32(1.0f);
       })},
      {"negative parameter name length", recordWith([](auto& w) {
         w.writeInt32(1);
         w.writeInt32(-5);
         w.writeInt32(0);
       })},
      {"huge parameter name length", recordWith([](auto& w) {
         w.writeInt32(1);
         w.writeInt32(0x7FFFFFFF);
         w.writeInt32(0);
       })},
      {"unknown type 7", oneEntry(7, {0})},
      {"unknown type -1", oneEntry(-1, {0})},
      {"float with no payload", oneEntry(PXFilterParameterValueTypeFloat, {})},
      {"negative string length", oneEntry(PXFilterParameterValueTypeString, {-1})},
      {"huge string length", oneEntry(PXFilterParameterValueTypeString, {0x7FFFFFFF})},
      {"negative byte count", oneEntry(PXFilterParameterValueTypeUnsignedCharCArray, {-4})},
      {"huge byte count", oneEntry(PXFilterParameterValueTypeUnsignedCharCArray, {0x7FFFFFFF, 0})},
      {"point count past the end", oneEntry(PXFilterParameterValueTypeCGPointNSArray, {3, 0, 0, 0, 0})},
      {"huge point count", oneEntry(PXFilterParameterValueTypeCGPointNSArray, {0x40000000})},
      {"negative int list count", oneEntry(PXFilterParameterValueTypeIntNSArray, {-2147483647 - 1})},
      {"int list count past the end", oneEntry(PXFilterParameterValueTypeIntNSArray, {2, 1})},
      {"negative float count", oneEntry(PXFilterParameterValueTypeFloat32CArray, {-1, 0})},
      {"huge float count", oneEntry(PXFilterParameterValueTypeFloat32CArray, {0x3FFFFFFF, 0})},
  };
  // Cut short at every byte: no prefix of a record is a record.
  const fnd::Data valid = everyTypeRecord();
  // Stops one short of the full size, since the uncut record is valid. Cuts 0 to 2 fall within the
  // magic, later ones in the fields behind it.
  for (size_t n = 0; n < valid.size(); ++n) {
    cases.push_back({"cut at " + std::to_string(n), fnd::Data(valid.begin(), valid.begin() + n)});
  }

  for (const auto& c : cases) {
    Target target;
    fnd::LogCapture log;
    EXPECT_EQ(target.filter.loadFromData(c.bytes), 0u) << c.what;
    EXPECT_EQ(log.count(), 1u) << c.what;
    EXPECT_EQ(target.filter.saveToData(), target.before) << c.what << ": the filter must be left as it was";
  }
}

// The same promise as for whole records, for a container block read at an offset. The target
// shares the name "int" with the block and has one name of its own. It is reused throughout, since
// no failed load may change it.
TEST(FilterRecord, DamagedBlocksLeaveTheContainerAlone) {
  PXFilterParameterValueContainer source;
  fillEveryType(source);
  const fnd::Data block = source.saveToData();
  fnd::Data data = {0x01};
  data.insert(data.end(), block.begin(), block.end());

  PXFilterParameterValueContainer target;
  target.setIntValue_forParameter(1, "int");
  target.setStringValue_forParameter("before", "own");
  const auto before = target.clone();
  // Every cut of the block, and offsets at and past the end of the data.
  for (size_t end = 1; end < data.size(); ++end) {
    fnd::LogCapture log;
    // With end at 1 the offset equals the size and nothing is left to read. Higher values cut the
    // block inside a field or between two of them.
    EXPECT_EQ(target.loadFromData_offset(fnd::Data(data.begin(), data.begin() + end), 1), 0u) << end;
    EXPECT_EQ(log.count(), 1u) << end;
    EXPECT_TRUE(target == *before) << end;
  }
  // The last offset is the largest size_t. Adding the 4 bytes of the entry count to it wraps round
  // to 3, so a bounds check written as a sum would let it through.
  for (size_t offset : {data.size(), data.size() + 1, static_cast<size_t>(-1)}) {
    fnd::LogCapture log;
    EXPECT_EQ(target.loadFromData_offset(data, offset), 0u) << offset;
    EXPECT_EQ(log.count(), 1u) << offset;
    EXPECT_TRUE(target == *before) << offset;
  }
  // The uncut block loads from the same place, so the refusals above came from the cuts and
  // offsets.
  EXPECT_EQ(target.loadFromData_offset(data, 1), data.size());
}

// Two declared parameters, so that one record can break both bounds.
constexpr PXParameterRow kTonalTable[] = {
    {.internalName = "amount", .displayName = "Amount", .controlType = 1, .defaultValue = 0.5, .minValue = 0,
     .maxValue = 1, .neutralValue = 0, .minDisplayValue = 0, .maxDisplayValue = 100},
    {.internalName = "radius", .displayName = "", .controlType = 1, .defaultValue = 2, .minValue = 1, .maxValue = 8,
     .neutralValue = 1, .minDisplayValue = -10, .maxDisplayValue = 10},
};

class TonalFilter : public PXFilter {
  PX_FILTER_CLASS(TonalFilter)

 public:
  TonalFilter() {
    setInternalName("tonal");
    declareParameters(kTonalTable);
  }
};

// Declaring fills the registry in table order but stores no values, which is why the container is
// still empty.
TEST(FilterRecord, DeclaredTablesBecomeRegistryItems) {
  TonalFilter f;
  ASSERT_EQ(f.getFilterParameterRegistryItemCount(), 2u);
  EXPECT_EQ(f.parameterValueContainer()->parameterCount(), 0u);
  for (size_t i = 0; i < 2; ++i) {
    const PXParameterRow& row = kTonalTable[i];
    const auto item = f.getFilterParameterRegistryItemByIndex(i);
    EXPECT_EQ(item->internalName(), row.internalName);
    EXPECT_EQ(item->displayName(), row.displayName);
    EXPECT_EQ(item->controlType(), row.controlType);
    EXPECT_EQ(item->type(), PXFilterParameterValueTypeFloat);
    EXPECT_EQ(item->defaultValue(), row.defaultValue);
    EXPECT_EQ(item->minValue(), row.minValue);
    EXPECT_EQ(item->maxValue(), row.maxValue);
    EXPECT_EQ(item->neutralValue(), row.neutralValue);
    EXPECT_EQ(item->minDisplayValue(), row.minDisplayValue);
    EXPECT_EQ(item->maxDisplayValue(), row.maxDisplayValue);
  }
}

// Finite values are clamped to the declared range, so 1.5 loads as 1 and -3 as 0. NaN and both
// infinities are dropped instead, and a new filter then reads 0.5, the declared default. The
// record counts as read in full either way.
TEST(FilterRecord, LoadingHoldsDeclaredValuesToTheirBounds) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float stored;
    float loaded;  // into a fresh filter
    bool logged;
  };
  const Case cases[] = {
      {0.25f, 0.25f, false}, {0.0f, 0.0f, false}, {1.0f, 1.0f, false}, {1.5f, 1.0f, true},
      {-3.0f, 0.0f, true},   {kNaN, 0.5f, true},  {kInf, 0.5f, true},  {-kInf, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TonalFilter source;
    source.parameterValueContainer()->setFloatValue_forParameter(c.stored, "amount");
    // Keys no table declares keep their value, unless it is not a number.
    source.parameterValueContainer()->setFloatValue_forParameter(c.stored, "undeclared");
    const fnd::Data record = source.saveToData();

    TonalFilter fresh;
    fnd::LogCapture log;
    EXPECT_EQ(fresh.loadFromData(record), record.size());
    // NaN is dropped under both names, yet one line is expected, since the changes to a record are
    // reported together.
    EXPECT_EQ(log.count(), c.logged ? 1u : 0u);
    EXPECT_EQ(fresh.parameterValueContainer()->getFloatValueForParameter("amount"), c.loaded);
    EXPECT_EQ(fresh.parameterValueContainer()->doesParameterExist("undeclared"), std::isfinite(c.stored));
    if (std::isfinite(c.stored)) {
      EXPECT_EQ(fresh.parameterValueContainer()->getFloatValueForParameter("undeclared"), c.stored);
    }

    // A dropped value leaves a filter that held one as it was.
    TonalFilter holding;
    // 0.75 is neither the default nor one of the expected loaded values, so the check can tell a
    // kept value from a replaced one.
    holding.parameterValueContainer()->setFloatValue_forParameter(0.75f, "amount");
    holding.loadFromData(record);
    EXPECT_EQ(holding.parameterValueContainer()->getFloatValueForParameter("amount"),
              std::isfinite(c.stored) ? c.loaded : 0.75f);
  }

  // Both parameters out of bounds: one line for the record, naming both.
  TonalFilter source;
  source.parameterValueContainer()->setFloatValue_forParameter(kNaN, "amount");
  source.parameterValueContainer()->setFloatValue_forParameter(40.0f, "radius");
  TonalFilter fresh;
  fnd::LogCapture log;
  fresh.loadFromData(source.saveToData());
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("amount nan dropped, radius 40 clamped to 8"), 1u) << log.lines()[0];
  EXPECT_EQ(fresh.parameterValueContainer()->getFloatValueForParameter("radius"), 8.0f);
}

// A filter that reads one value of every kind from its records.
bool isStampName(std::string_view name) { return name.starts_with("stamp_"); }
constexpr std::string_view kModes[] = {"line", "dot"};
// The first two numbers after an array's type are the smallest and largest element count, and the
// next two, for colour, the range of each element. So colour takes 3 or 4 floats from 0 to 1, ids
// up to 4 ints, and map exactly 256 bytes.
constexpr PXParameterRow kEveryKindTable[] = {
    pxIntParameter("count", 0, 100),
    pxStringParameter("style", kModes),
    pxParsedStringParameter("pattern", &isStampName),
    pxArrayParameter("colour", PXFilterParameterValueTypeFloat32CArray, 3, 4, 0, 1),
    pxArrayParameter("ids", PXFilterParameterValueTypeIntNSArray, 0, 4),
    pxArrayParameter("map", PXFilterParameterValueTypeUnsignedCharCArray, 256, 256),
};

// Declares two tables one after the other. The second adds to the first, so the cases can use
// amount as well as count.
class EveryKindFilter : public PXFilter {
  PX_FILTER_CLASS(EveryKindFilter)

 public:
  EveryKindFilter() {
    setInternalName("everyKind");
    declareParameters(kTonalTable);
    declareParameters(kEveryKindTable);
  }
};

// A number of the wrong type is converted where it can be, then clamped. Strings and arrays are
// taken whole or dropped, so a single colour component of 2.0 removes all three. Each case that
// changes or drops a value expects one log line.
TEST(FilterRecord, LoadingHoldsEveryDeclaredKindToItsDeclaration) {
  using Set = std::function<void(PXFilterParameterValueContainer&)>;
  const float rgb[3] = {0.1f, 0.2f, 0.3f}, tooBright[3] = {0.1f, 2.0f, 0.3f};
  const float withNaN[3] = {0.1f, std::numeric_limits<float>::quiet_NaN(), 0.3f}, two[2] = {0, 0};
  const std::vector<uint8_t> map256(256, 7), map255(255, 7);
  struct Case {
    const char* what;
    const char* name;
    Set set;
    // What a fresh filter holds after loading: "" for nothing.
    std::function<bool(const PXFilterParameterValueContainer&)> holds;
    bool logged;
  };
  // Checks the stored type as well as the value, because the int getter converts: a float 12.75
  // left as it was would also read as 12. The null check catches a dropped value before its type
  // is asked for.
  const auto intIs = [](const char* n, int32_t v) {
    return [=](const PXFilterParameterValueContainer& c) {
      const auto* value = c.valueForParameter(n);
      return value && value->type() == PXFilterParameterValueTypeInt && c.getIntValueForParameter(n) == v;
    };
  };
  // The same checks for a float, since an int 0 left unconverted would read as 0.0 too.
  const auto floatIs = [](const char* n, float v) {
    return [=](const PXFilterParameterValueContainer& c) {
      const auto* value = c.valueForParameter(n);
      return value && value->type() == PXFilterParameterValueTypeFloat && c.getFloatValueForParameter(n) == v;
    };
  };
  const auto kept = [](const char* n) {
    return [=](const PXFilterParameterValueContainer& c) { return c.doesParameterExist(n); };
  };
  const auto gone = [](const char* n) {
    return [=](const PXFilterParameterValueContainer& c) { return !c.doesParameterExist(n); };
  };
  // 1048576 comes out as 100 for count and as 1.0 for amount. 12.75 becomes 12 and is logged
  // although it lies inside 0 to 100, because its type changed; the int 0 for amount is logged for
  // the same reason.
  const Case cases[] = {
      {"int inside", "count", [](auto& c) { c.setIntValue_forParameter(40, "count"); }, intIs("count", 40), false},
      {"int above", "count", [](auto& c) { c.setIntValue_forParameter(1048576, "count"); }, intIs("count", 100), true},
      {"int below", "count", [](auto& c) { c.setIntValue_forParameter(INT32_MIN, "count"); }, intIs("count", 0), true},
      {"float for an int", "count", [](auto& c) { c.setFloatValue_forParameter(12.75f, "count"); }, intIs("count", 12), true},
      {"NaN for an int", "count", [](auto& c) { c.setFloatValue_forParameter(NAN, "count"); }, gone("count"), true},
      {"string for an int", "count", [](auto& c) { c.setStringValue_forParameter("4", "count"); }, gone("count"), true},
      // The slider's float stored as an int: converted, then held to its bounds.
      {"int for a float", "amount", [](auto& c) { c.setIntValue_forParameter(1048576, "amount"); }, floatIs("amount", 1.0f), true},
      {"int for a float inside", "amount", [](auto& c) { c.setIntValue_forParameter(0, "amount"); }, floatIs("amount", 0.0f), true},
      {"allowed name", "style", [](auto& c) { c.setStringValue_forParameter("dot", "style"); }, kept("style"), false},
      {"other name", "style", [](auto& c) { c.setStringValue_forParameter("../dot", "style"); }, gone("style"), true},
      {"int for a name", "style", [](auto& c) { c.setIntValue_forParameter(1, "style"); }, gone("style"), true},
      {"parsed name", "pattern", [](auto& c) { c.setStringValue_forParameter("stamp_1", "pattern"); }, kept("pattern"), false},
      {"unparsed name", "pattern", [](auto& c) { c.setStringValue_forParameter("xstamp_1", "pattern"); }, gone("pattern"), true},
      {"colour", "colour", [&](auto& c) { c.setFloat32CArrayValue_count_forParameter(rgb, 3, "colour"); }, kept("colour"), false},
      {"short colour", "colour", [&](auto& c) { c.setFloat32CArrayValue_count_forParameter(two, 2, "colour"); }, gone("colour"), true},
      {"colour out of range", "colour", [&](auto& c) { c.setFloat32CArrayValue_count_forParameter(tooBright, 3, "colour"); }, gone("colour"), true},
      {"colour with NaN", "colour", [&](auto& c) { c.setFloat32CArrayValue_count_forParameter(withNaN, 3, "colour"); }, gone("colour"), true},
      {"ids", "ids", [](auto& c) { c.setIntNSArrayValue_forParameter({1, 2}, "ids"); }, kept("ids"), false},
      {"too many ids", "ids", [](auto& c) { c.setIntNSArrayValue_forParameter(std::vector<int32_t>(5, 1), "ids"); }, gone("ids"), true},
      {"ids of another type", "ids", [&](auto& c) { c.setFloat32CArrayValue_count_forParameter(rgb, 3, "ids"); }, gone("ids"), true},
      {"map", "map", [&](auto& c) { c.setUnsignedCharCArrayValue_count_forParameter(map256.data(), 256, "map"); }, kept("map"), false},
      {"short map", "map", [&](auto& c) { c.setUnsignedCharCArrayValue_count_forParameter(map255.data(), 255, "map"); }, gone("map"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EveryKindFilter source;
    c.set(*source.parameterValueContainer());
    const fnd::Data record = source.saveToData();
    EveryKindFilter fresh;
    fnd::LogCapture log;
    // A value that breaks its declaration does not make the record damaged, so the full size is
    // returned even when the value is dropped.
    EXPECT_EQ(fresh.loadFromData(record), record.size());
    EXPECT_EQ(log.count(), c.logged ? 1u : 0u) << (log.count() ? log.lines()[0] : "");
    EXPECT_TRUE(c.holds(*fresh.parameterValueContainer()));
  }
}

}  // namespace
