// DIY filters and DIY files: the CPU suite (files, records, chains). The blend
// of process() on pixels is checked by the GL suite, diy_filter_blend_test.cpp.

#include "engine/diy_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/filter_io_manager.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"


namespace diy_filter_test {

namespace fs = std::filesystem;

// Stands for the brightness filter of the colour filters while that one is
// not registered; a real one, once registered, is used instead.
class PXBrightnessFilter : public PXFilter {
  PX_FILTER_CLASS(PXBrightnessFilter)
};

// A step that says which one it is through its container.
class PXTestTagFilter : public PXFilter {
  PX_FILTER_CLASS(PXTestTagFilter)

 public:
  // The internal name is written into the record, so it is part of the bytes that the file tests
  // compare.
  PXTestTagFilter() { setInternalName("tag"); }
};

// Lacks its own PX_FILTER_CLASS, so it cannot be cloned.
class UnclonableFilter : public PXTestTagFilter {};

// Counts the steps a reader builds, to show what a refusal costs.
class PXCountedFilter : public PXFilter {
  PX_FILTER_CLASS(PXCountedFilter)

 public:
  PXCountedFilter() { ++made; }
  // The count is shared by the whole process and also rises for steps a test makes itself, so a
  // test has to set it to zero just before the part it measures.
  static inline size_t made = 0;
};

void registerClasses() {
  registerEngineFilterClasses();
  auto& registry = fnd::ClassRegistry<PXFilter>::shared();
  if (!registry.contains("PXBrightnessFilter")) {
    fnd::registerClass<PXFilter, PXBrightnessFilter>("PXBrightnessFilter");
  }
  fnd::registerClass<PXFilter, PXTestTagFilter>("PXTestTagFilter");
  fnd::registerClass<PXFilter, PXCountedFilter>("PXCountedFilter");
}

std::shared_ptr<PXFilter> brightness() {
  // Made through the registry, so the tests work with whichever brightness class is registered
  // under that name.
  auto f = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
  f->setInternalName("brightness");
  f->setName("Brightness");
  // A fresh container holds nothing but the one value set here. A default parameter of a real
  // brightness filter would otherwise add bytes to the record and break the comparison with
  // kBrightnessRecord.
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  container->setFloatValue_forParameter(1.0f, "parameter");
  f->setParameterValueContainer(container);
  return f;
}

std::shared_ptr<PXFilter> tag(int32_t n) {
  auto f = std::make_shared<PXTestTagFilter>();
  f->parameterValueContainer()->setIntValue_forParameter(n, "tag");
  return f;
}

// The class check does not stop the test, so after a mismatch the value is still read and both
// failures are reported.
int32_t tagOf(const std::shared_ptr<PXFilter>& f) {
  EXPECT_STREQ(f->className(), "PXTestTagFilter");
  return f->parameterValueContainer()->getIntValueForParameter("tag");
}

std::shared_ptr<PXDIYFilter> diy(std::string_view name, PXDIYFilter::FilterList steps) {
  auto f = std::make_shared<PXDIYFilter>();
  f->setName(name);
  f->setFiltersArray(steps);
  return f;
}

// Gives null for a step of another class. The pointer is borrowed, so the shared pointer must
// outlive its use.
PXDIYFilter* asDIY(const std::shared_ptr<PXFilter>& f) { return dynamic_cast<PXDIYFilter*>(f.get()); }

fnd::Data concat(std::initializer_list<fnd::Data> parts) {
  fnd::Data out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Just the characters, with no length in front and no terminator. A caller that needs a length
// prefix writes it with int32().
fnd::Data text(std::string_view s) { return fnd::Data(s.begin(), s.end()); }

fnd::Data int32(int32_t v) {
  fnd::BinaryWriter w;
  w.writeInt32(v);
  return w.take();
}

// The table is 56 bytes long. The tests that embed it write that length in front of it, as 0x38 or
// as int32(56), so a change of size here has to be made there too.
const fnd::Data kBrightnessRecord = {
    0x46, 0x48, 0x44, 0x0A, 0x00, 0x00, 0x00, 0x62, 0x72, 0x69, 0x67, 0x68, 0x74, 0x6E,
    0x65, 0x73, 0x73, 0x0A, 0x00, 0x00, 0x00, 0x42, 0x72, 0x69, 0x67, 0x68, 0x74, 0x6E,
    0x65, 0x73, 0x73, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x70, 0x61, 0x72,
    0x61, 0x6D, 0x65, 0x74, 0x65, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
};

// Magic, then the version as a length of 3 and its characters: 11 + 4 + 3 = 18 bytes. The chain's
// count follows directly.
const fnd::Data kFileHeader = concat({text("PXDIYFILTER"), {0x03, 0x00, 0x00, 0x00}, text("1.0")});

// A DIY file whose chain is DIY filters nested `levels` deep, the file's own
// chain counting as the first level, written by hand so that it does not
// depend on the writer under test.
fnd::Data nestedFile(int levels) {
  // The empty DIY record: "FHD", "DIYFilter", no display name, no values.
  const fnd::Data bareDIY = concat({text("FHD"), int32(9), text("DIYFilter"), int32(0), int32(0)});
  // Built from the inside out, starting with the innermost chain, which is nothing but a count of
  // zero.
  fnd::Data chain = int32(0);
  // One level needs no wrapping, so nestedFile(1) is the header and a zero count, and
  // nestedFile(3) wraps twice.
  for (int level = levels; level > 1; --level) {
    const fnd::Data record = concat({bareDIY, chain});
    // A chain of one entry: count, class name with its length, record with its length. The first
    // wrap has a record of 24 + 4 = 28 bytes and gives a chain of 4 + 4 + 11 + 4 + 28 = 51 bytes.
    // The record length has to be taken anew on each pass because it grows with the depth.
    chain = concat({int32(1), int32(11), text("PXDIYFilter"), int32(static_cast<int32_t>(record.size())), record});
  }
  return concat({kFileHeader, chain});
}

PXDIYFilter::FilterList nestedChain(int levels) {
  PXDIYFilter::FilterList chain;
  // The display name stays empty to match the zero name length in nestedFile(), as the two are
  // compared byte for byte. One level gives an empty list.
  for (int level = levels; level > 1; --level) chain = {diy("", chain)};
  return chain;
}

std::optional<fnd::Data> contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no value, which keeps it apart from a file that is there
  // but empty.
  if (!in) return std::nullopt;
  return fnd::Data(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const fnd::Data& bytes) {
  // Truncation matters because tests write one path again and again: without it a short case would
  // keep the tail of a longer one before it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


// Each test gets Documents and a bundle of its own.
class DIYFiles : public ::testing::Test {
 protected:
  void SetUp() override { registerClasses(); }

  fs::path documents() const {
    // Creating a directory that exists does nothing, so this can run on each call and a test can
    // use the path without preparing it.
    fs::create_directories(home_.path() / "Documents");
    return home_.path() / "Documents";
  }
  fs::path bundle() const { return bundle_.path(); }
  // The manager is one object for the whole run. The tests are kept apart by the environment
  // variables below, not by a manager of their own.
  PXFilterIOManager& io() { return PXFilterIOManager::sharedSingleton(); }

  std::vector<std::string> documentNames() const {
    std::vector<std::string> names;
    // The directory is listed in no particular order, so a test that compares more than emptiness
    // has to sort the names first.
    for (const auto& entry : fs::directory_iterator(documents())) names.push_back(entry.path().filename());
    return names;
  }

 private:
  // The order of these members matters: they are built from top to bottom, and the two environment
  // members read the paths of the directories, so the directories must come first.
  testsupport::TempDir home_;
  testsupport::TempDir bundle_;
  ScopedEnv homeEnv_{"FOTAVIA_HOME", home_.path().string()};
  ScopedEnv bundleEnv_{"FOTAVIA_BUNDLE", bundle_.path().string()};
};

TEST_F(DIYFiles, WorkedBrightnessChainIsTheDocumentedFileAndReadsBack) {
  fnd::LogCapture log;
  ASSERT_TRUE(io().saveFilterArray_ToFile({brightness()}, "worked"));
  // The whole log is compared, so the wording, with its odd spelling, is fixed by this test.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Save filter \"worked\" successed."});
  EXPECT_EQ(io().DIYFilterFilesPath(), documents());

  // After the header come a count of 1, a class name length of 0x12 = 18, the name, a record
  // length of 0x38 = 56 and the record: 18 + 4 + 4 + 18 + 4 + 56 = 104 bytes.
  const fnd::Data expected =
      concat({kFileHeader, {0x01, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00}, text("PXBrightnessFilter"),
              {0x38, 0x00, 0x00, 0x00}, kBrightnessRecord});
  ASSERT_EQ(expected.size(), 104u);
  EXPECT_EQ(contentOf(documents() / "worked.qtf"), expected);

  log.clear();
  auto loaded = io().loadQTFFileFromDIYDir("worked.qtf");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(log.count(), 0u);
  // The file has no field for the chain's own name, so the name comes from the file name without
  // its extension.
  EXPECT_EQ(loaded->name(), "worked");
  EXPECT_EQ(loaded->internalName(), "DIYFilter");
  EXPECT_EQ(loaded->parameterValueContainer()->parameterCount(), 0u) << "a file holds no blend factor";
  ASSERT_EQ(loaded->getFiltersArray().size(), 1u);
  const auto& step = loaded->getFiltersArray()[0];
  EXPECT_STREQ(step->className(), "PXBrightnessFilter");
  EXPECT_EQ(step->internalName(), "brightness");
  EXPECT_EQ(step->name(), "Brightness");
  EXPECT_EQ(step->parameterValueContainer()->getFloatValueForParameter("parameter"), 1.0f);
  // Saving the step that was read gives the same record, so nothing in it was lost or added on the
  // way.
  EXPECT_EQ(step->saveToData(), kBrightnessRecord);
}

TEST_F(DIYFiles, EmptyChainIsTheHeaderAndACountOfZero) {
  ASSERT_TRUE(io().saveFilterArray_ToFile({}, "empty"));
  EXPECT_EQ(contentOf(documents() / "empty.qtf"), concat({kFileHeader, int32(0)}));
  ASSERT_EQ(concat({kFileHeader, int32(0)}).size(), 22u);

  auto loaded = io().loadQTFFileFromDIYDir("empty.qtf");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->name(), "empty");
  EXPECT_TRUE(loaded->getFiltersArray().empty());
}

TEST_F(DIYFiles, TwoWordFileNameIsTheDisplayName) {
  ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1)}, "warm fade"));
  EXPECT_TRUE(fs::is_regular_file(documents() / "warm fade.qtf"));
  // Takes a full path, whereas loadQTFFileFromDIYDir takes a bare name inside Documents.
  auto loaded = io().loadQTFFile(documents() / "warm fade.qtf");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->name(), "warm fade");
}

TEST_F(DIYFiles, NestedChainRoundTripsThroughAFile) {
  // Three levels in all: the file's chain, "inner" and "innermost". Tags 1 to 4 differ, so a step
  // that lands in the wrong chain or order shows.
  auto inner = diy("inner", {tag(2), diy("innermost", {tag(3)})});
  inner->parameterValueContainer()->setFloatValue_forParameter(0.5f, "blendFactor");
  ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1), inner, tag(4)}, "nested"));

  auto loaded = io().loadQTFFileFromDIYDir("nested.qtf");
  ASSERT_NE(loaded, nullptr);
  const auto& chain = loaded->getFiltersArray();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(tagOf(chain[0]), 1);
  EXPECT_EQ(tagOf(chain[2]), 4);
  PXDIYFilter* second = asDIY(chain[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->className(), "PXDIYFilter");
  EXPECT_EQ(second->internalName(), "DIYFilter");
  EXPECT_EQ(second->name(), "inner");
  // A nested step has a record of its own, and its blend factor and name travel in it. The
  // outermost chain has no such record in the file.
  EXPECT_EQ(second->parameterValueContainer()->getFloatValueForParameter("blendFactor"), 0.5f);
  ASSERT_EQ(second->getFiltersArray().size(), 2u);
  EXPECT_EQ(tagOf(second->getFiltersArray()[0]), 2);
  PXDIYFilter* third = asDIY(second->getFiltersArray()[1]);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->name(), "innermost");
  ASSERT_EQ(third->getFiltersArray().size(), 1u);
  EXPECT_EQ(tagOf(third->getFiltersArray()[0]), 3);

  // What was read writes the same bytes again.
  const auto first = contentOf(documents() / "nested.qtf");
  // The list belongs to the loaded filter, which has to stay alive until this save is done.
  ASSERT_TRUE(io().saveFilterArray_ToFile(chain, "again"));
  EXPECT_EQ(contentOf(documents() / "again.qtf"), first);
}

TEST_F(DIYFiles, DIYRecordIsTheFilterRecordFollowedByTheChain) {
  auto filter = diy("Mine", {brightness()});
  filter->parameterValueContainer()->setFloatValue_forParameter(1.0f, "blendFactor");
  // Behind the magic come the internal name, the display name and one parameter, written as name,
  // type and value. A type of 0 goes with the float set above. The chain then follows in the same
  // form as in a file. That makes 51 bytes for the filter part and 86 for the chain, 137 in all.
  const fnd::Data expected = concat({text("FHD"), int32(9), text("DIYFilter"), int32(4), text("Mine"), int32(1),
                                     int32(11), text("blendFactor"), int32(0), {0x00, 0x00, 0x80, 0x3F}, int32(1),
                                     int32(18), text("PXBrightnessFilter"), int32(56), kBrightnessRecord});
  ASSERT_EQ(filter->saveToData(), expected);

  PXDIYFilter loaded;
  // A step that is there before the read shows whether loading replaces the list or adds to it.
  loaded.addSubFilter(tag(9));
  fnd::Data withTail = concat({expected, {0xAA}});
  fnd::LogCapture log;
  // The return value is the number of bytes read, not the size of the buffer. This lets a record
  // stand in front of other data, and lets a caller notice bytes left over.
  EXPECT_EQ(loaded.loadFromData(withTail), expected.size());
  EXPECT_EQ(log.count(), 0u);
  EXPECT_EQ(loaded.name(), "Mine");
  EXPECT_EQ(loaded.parameterValueContainer()->getFloatValueForParameter("blendFactor"), 1.0f);
  // The name and the parameters take the values from the record, while the chain grows: tag 9
  // stays first and the brightness step comes after it.
  ASSERT_EQ(loaded.getFiltersArray().size(), 2u) << "read steps are appended";
  EXPECT_EQ(tagOf(loaded.getFiltersArray()[0]), 9);
  EXPECT_EQ(loaded.getFiltersArray()[1]->saveToData(), kBrightnessRecord);

  // A damaged record changes nothing.
  fnd::Data cut(expected.begin(), expected.end() - 1);
  auto untouched = diy("Untouched", {tag(7)});
  log.clear();
  EXPECT_EQ(untouched->loadFromData(cut), 0u);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(untouched->name(), "Untouched");
  EXPECT_EQ(untouched->parameterValueContainer()->parameterCount(), 0u);
  ASSERT_EQ(untouched->getFiltersArray().size(), 1u);
}

TEST_F(DIYFiles, RegisteredByName) {
  // Files refer to steps by class name, so a nested DIY step can be read because the class is
  // registered under this name.
  auto made = fnd::ClassRegistry<PXFilter>::shared().make("PXDIYFilter");
  ASSERT_NE(asDIY(made), nullptr);
  EXPECT_STREQ(made->className(), "PXDIYFilter");
  EXPECT_EQ(made->internalName(), "DIYFilter");
  EXPECT_EQ(made->name(), "");
  EXPECT_TRUE(asDIY(made)->getFiltersArray().empty());
}

TEST(DIYFilter, CloneCopiesEveryStepDeeply) {
  auto nested = diy("nested", {tag(2)});
  auto source = diy("source", {tag(1), nested});
  source->parameterValueContainer()->setFloatValue_forParameter(0.25f, "blendFactor");

  auto copy = source->clone();
  PXDIYFilter* c = asDIY(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name(), "source");
  EXPECT_EQ(c->internalName(), "DIYFilter");
  EXPECT_EQ(c->parameterValueContainer()->getFloatValueForParameter("blendFactor"), 0.25f);
  ASSERT_EQ(c->getFiltersArray().size(), 2u);
  // Comparing the pointers shows that the step is another object. The edits further down then show
  // that the two do not share a container either.
  EXPECT_NE(c->getFiltersArray()[0], source->getFiltersArray()[0]);
  PXDIYFilter* copiedNested = asDIY(c->getFiltersArray()[1]);
  ASSERT_NE(copiedNested, nullptr);
  EXPECT_NE(copiedNested, nested.get());
  ASSERT_EQ(copiedNested->getFiltersArray().size(), 1u);
  EXPECT_NE(copiedNested->getFiltersArray()[0], nested->getFiltersArray()[0]);

  // The copies at both levels are changed, and the nested copy also gets another step. If a level
  // were shared with the source, the checks below would see 10 or 20, or a second step.
  c->getFiltersArray()[0]->parameterValueContainer()->setIntValue_forParameter(10, "tag");
  copiedNested->getFiltersArray()[0]->parameterValueContainer()->setIntValue_forParameter(20, "tag");
  copiedNested->addSubFilter(tag(30));
  EXPECT_EQ(tagOf(source->getFiltersArray()[0]), 1);
  EXPECT_EQ(tagOf(nested->getFiltersArray()[0]), 2);
  EXPECT_EQ(nested->getFiltersArray().size(), 1u);

  // A step that cannot be cloned fails the clone instead of vanishing from it.
  source->addSubFilter(std::make_shared<UnclonableFilter>());
  fnd::LogCapture log;
  // The result is null for the whole chain, although the two steps in front could be cloned. A
  // shorter copy would give another picture without a sign of it.
  EXPECT_EQ(source->clone(), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

TEST(DIYFilter, ChainListIsSharedByGetterAndCopiedBySetter) {
  // This test does not use the fixture, so it registers the classes itself: loadFromData() further
  // down makes the steps by name.
  registerClasses();
  auto a = tag(1);
  auto b = tag(2);
  PXDIYFilter::FilterList list{a, b};
  PXDIYFilter filter;
  filter.setFiltersArray(list);
  // Both edits touch the caller's list after the call. The filter must still hold two steps with
  // the first one being a, so it cannot refer to this list.
  list.push_back(tag(3));
  list[0] = tag(4);
  ASSERT_EQ(filter.getFiltersArray().size(), 2u);
  EXPECT_EQ(filter.getFiltersArray()[0], a) << "the same filter objects, in a list of its own";
  EXPECT_EQ(filter.getFiltersArray()[1], b);

  // The edit stack replaces a re-edited step in place through the getter.
  auto replacement = tag(5);
  // The getter hands out a reference to the filter's own list. If it returned a copy, the
  // assignment would be lost and the next check would fail.
  filter.getFiltersArray()[1] = replacement;
  EXPECT_EQ(filter.getFiltersArray()[1], replacement);

  fnd::LogCapture log;
  filter.addSubFilter(nullptr);
  // The null is turned away by addSubFilter() with a log line, so the list is as long as before.
  EXPECT_EQ(filter.getFiltersArray().size(), 2u);
  EXPECT_EQ(log.count(), 1u);

  // A null put in through the list is no step: not cloned, not saved.
  filter.getFiltersArray().insert(filter.getFiltersArray().begin(), nullptr);
  auto copy = filter.clone();
  ASSERT_NE(asDIY(copy), nullptr);
  EXPECT_EQ(asDIY(copy)->getFiltersArray().size(), 2u);
  PXDIYFilter loaded;
  EXPECT_NE(loaded.loadFromData(filter.saveToData()), 0u);
  ASSERT_EQ(loaded.getFiltersArray().size(), 2u);
  // With the null in front left out, the step with tag 1 moves to the first place.
  EXPECT_EQ(tagOf(loaded.getFiltersArray()[0]), 1);
}

TEST_F(DIYFiles, NestingUpToTheLimitIsWrittenAndReadButNoDeeper) {
  // The limit includes the file's own chain, which is why both helpers count that chain as level
  // one.
  const int limit = PXDIYFilter::kMaxNestingLevels;
  ASSERT_TRUE(io().saveFilterArray_ToFile(nestedChain(limit), "deepest"));
  // A round trip alone would miss a mistake made the same way in writer and reader. Comparing with
  // bytes built by hand rules that out.
  EXPECT_EQ(contentOf(documents() / "deepest.qtf"), nestedFile(limit)) << "the writer agrees with the hand-made file";
  EXPECT_NE(io().loadQTFFileFromDIYDir("deepest.qtf"), nullptr);

  // Saving a DIY step again and again nests one level more each time; the
  // writer refuses the chain that its reader would reject.
  fnd::LogCapture log;
  EXPECT_FALSE(io().saveFilterArray_ToFile(nestedChain(limit + 1), "deeper"));
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("Save filter \"deeper\" failed"), 1u);
  EXPECT_FALSE(fs::exists(documents() / "deeper.qtf"));

  log.clear();
  auto tooDeep = diy("", nestedChain(limit + 1));
  // An empty result is how saveToData() reports a refusal. The limit holds for a single record as
  // well as for a file.
  EXPECT_TRUE(tooDeep->saveToData().empty());
  EXPECT_EQ(log.count(), 1u);

  // A chain that holds itself is caught by the same limit, not by the stack.
  auto loop = diy("loop", {});
  // The filter now owns itself through a shared pointer. The chain has no end, so the level count
  // is what stops the writer.
  loop->addSubFilter(loop);
  log.clear();
  EXPECT_TRUE(loop->saveToData().empty());
  EXPECT_EQ(log.count(), 1u);
  // Emptying the list breaks the ownership cycle. Without this the filter would never be freed.
  loop->getFiltersArray().clear();
}

TEST_F(DIYFiles, DamagedFilesAreRejectedWithOneLine) {
  const fnd::Data tagRecord = tag(1)->saveToData();
  // Writes one step as it stands in a chain: class name length, class name, record length, record.
  // The lengths match the data, so a case that needs a wrong length is spelled out by hand.
  auto entry = [&](std::string_view className, const fnd::Data& record) {
    return concat({int32(static_cast<int32_t>(className.size())), text(className),
                   int32(static_cast<int32_t>(record.size())), record});
  };
  const fnd::Data goodEntry = entry("PXTestTagFilter", tagRecord);
  fnd::Data badMagicRecord = tagRecord;
  // Turns the record's magic from "FHD" into "FHX" and leaves its length as it was, so nothing but
  // the magic is wrong.
  badMagicRecord[2] = 'X';
  const fnd::Data good = concat({kFileHeader, int32(1), goodEntry});
  writeBytes(documents() / "good.qtf", good);
  // The file without damage has to load. Otherwise the cases below could be refused for a reason
  // they have in common.
  ASSERT_NE(io().loadQTFFileFromDIYDir("good.qtf"), nullptr) << "the table's base file is sound";

  // The largest 32-bit length. Adding any offset to it in 32 bits would overflow, so a bounds
  // check that computes the end position that way would go wrong here.
  const int32_t huge = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    fnd::Data bytes;
  };
  // Lengths have to fit exactly in both directions: a record with bytes its filter did not read is
  // as damaged as one cut short. In the case of the DIY record, the last zero but one is the count
  // of its empty chain and the last zero is left over.
  const Case cases[] = {
      {"wrong magic", concat({text("PXDIYFILTEX"), int32(3), text("1.0"), int32(1), goodEntry})},
      {"version 1.1", concat({text("PXDIYFILTER"), int32(3), text("1.1"), int32(1), goodEntry})},
      {"version length past the end", concat({text("PXDIYFILTER"), int32(huge), text("1.0")})},
      {"negative version length", concat({text("PXDIYFILTER"), int32(-1), text("1.0"), int32(0)})},
      {"huge count", concat({kFileHeader, int32(huge), goodEntry})},
      {"negative count", concat({kFileHeader, int32(-1)})},
      {"count beyond the entries", concat({kFileHeader, int32(2), goodEntry})},
      {"huge class name length", concat({kFileHeader, int32(1), int32(huge), text("PXTestTagFilter")})},
      {"huge record length",
       concat({kFileHeader, int32(1), int32(15), text("PXTestTagFilter"), int32(huge), tagRecord})},
      {"negative record length",
       concat({kFileHeader, int32(1), int32(15), text("PXTestTagFilter"), int32(-4), tagRecord})},
      {"unknown class", concat({kFileHeader, int32(1), entry("PXNoSuchFilter", tagRecord)})},
      {"class that is no filter", concat({kFileHeader, int32(1), entry("/bin/sh", tagRecord)})},
      {"record longer than the filter reads",
       concat({kFileHeader, int32(1), entry("PXTestTagFilter", concat({tagRecord, int32(0)}))})},
      {"damaged record", concat({kFileHeader, int32(1), entry("PXTestTagFilter", badMagicRecord)})},
      {"huge parameter count inside a record",
       concat({kFileHeader, int32(1),
               entry("PXTestTagFilter", concat({text("FHD"), int32(0), int32(0), int32(huge)}))})},
      {"bytes behind the last entry", concat({good, {0x00}})},
      {"DIY record longer than its chain",
       concat({kFileHeader, int32(1),
               entry("PXDIYFilter", concat({text("FHD"), int32(9), text("DIYFilter"), int32(0), int32(0), int32(0),
                                            int32(0)}))})},
      {"nesting one level too deep", nestedFile(PXDIYFilter::kMaxNestingLevels + 1)},
  };
  for (const auto& c : cases) {
    writeBytes(documents() / "damaged.qtf", c.bytes);
    // A new capture for each case starts at zero, so one line means one line for this case.
    fnd::LogCapture log;
    EXPECT_EQ(io().loadQTFFileFromDIYDir("damaged.qtf"), nullptr) << c.what;
    EXPECT_EQ(log.count(), 1u) << c.what;
  }
}

TEST_F(DIYFiles, FileTruncatedAtAnyOffsetIsRejectedWithOneLine) {
  // The nested DIY step comes last, so the cuts also fall inside its inner names, lengths and
  // records and not just at the outer level.
  auto inner = diy("inner", {brightness(), tag(2)});
  ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1), inner}, "whole"));
  const auto whole = contentOf(documents() / "whole.qtf");
  ASSERT_TRUE(whole.has_value());
  // Starts with an empty file and ends one byte short of the whole, the one length that must load.
  for (size_t n = 0; n < whole->size(); ++n) {
    writeBytes(documents() / "cut.qtf", fnd::Data(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(n)));
    fnd::LogCapture log;
    EXPECT_EQ(io().loadQTFFileFromDIYDir("cut.qtf"), nullptr) << "cut after " << n << " bytes";
    EXPECT_EQ(log.count(), 1u) << "cut after " << n << " bytes";
  }
}

TEST_F(DIYFiles, OversizedOrMissingFilesAreRefusedUnread) {
  const fs::path big = documents() / "big.qtf";
  writeBytes(big, kFileHeader);
  // Grows the file with zero bytes to one byte above the most the reader takes.
  fs::resize_file(big, PXFilterIOManager::kMaxFileBytes + 1);  // sparse: costs no disk
  fnd::LogCapture log;
  EXPECT_EQ(io().loadQTFFile(big), nullptr);
  EXPECT_EQ(log.count(), 1u);

  log.clear();
  EXPECT_EQ(io().loadQTFFileFromDIYDir("missing.qtf"), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

TEST_F(DIYFiles, NamesThatAreNotPlainFileNamesAreRefused) {
  const std::string names[] = {
      "", ".", "..", "a/b", "../outside", "/etc/passwd", std::string("a\0b", 3), std::string(252, 'x'),
  };
  for (const auto& name : names) {
    fnd::LogCapture log;
    EXPECT_FALSE(io().saveFilterArray_ToFile({tag(1)}, name)) << '"' << name << '"';
    EXPECT_EQ(log.count(), 1u) << '"' << name << '"';
    EXPECT_EQ(log.countContaining("failed: not a plain file name"), 1u) << '"' << name << '"';
  }
  // A refused name must leave nothing behind, neither the file nor a partly written one under
  // another name.
  EXPECT_TRUE(documentNames().empty());
  EXPECT_FALSE(fs::exists(documents().parent_path() / "outside.qtf"));
  EXPECT_FALSE(fs::exists("/etc/passwd.qtf"));

  // The longest name that still fits the file system with its extension.
  const std::string longest(251, 'x');
  ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1)}, longest));
  auto loaded = io().loadQTFFileFromDIYDir(longest + ".qtf");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->name(), longest);

  // "../Documents/x.qtf" would lead back into the right directory, but it is still a path and not
  // a file name.
  for (const char* name : {"", "..", "../Documents/x.qtf", "a/b.qtf"}) {
    fnd::LogCapture log;
    EXPECT_EQ(io().loadQTFFileFromDIYDir(name), nullptr) << name;
    EXPECT_EQ(io().loadQTFFileFromResourceDir(name), nullptr) << name;
    // Two loaders are called for each name, and each writes one line.
    EXPECT_EQ(log.count(), 2u) << name;
  }
}

TEST_F(DIYFiles, PresetsComeFromTheBundle) {
  ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1), tag(2)}, "01"));
  // The manager saves to Documents, so the preset is written there and moved. Renaming works
  // within one file system, so both temporary directories have to be on the same one.
  fs::rename(documents() / "01.qtf", bundle() / "01.qtf");

  auto preset = io().loadQTFFileFromResourceDir("01.qtf");
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->name(), "01");
  ASSERT_EQ(preset->getFiltersArray().size(), 2u);
  EXPECT_EQ(tagOf(preset->getFiltersArray()[1]), 2);

  fnd::LogCapture log;
  EXPECT_EQ(io().loadQTFFileFromResourceDir("19.qtf"), nullptr);
  EXPECT_EQ(log.count(), 1u);
  // The file has left Documents, and the loader for user files must not fall back to the bundle,
  // where one of that name exists.
  EXPECT_EQ(io().loadQTFFileFromDIYDir("01.qtf"), nullptr) << "presets are not user files";
}

TEST_F(DIYFiles, InterruptedSaveKeepsTheOldFileAndReportsFailure) {
  for (auto fault : {fnd::AtomicWriteFault::FailBeforeRename, fnd::AtomicWriteFault::CrashBeforeRename}) {
    // Saved before the fault is armed, since this write must go through. It also has to succeed in
    // the second round, so the fault of the first round must be used up by one write.
    ASSERT_TRUE(io().saveFilterArray_ToFile({tag(1)}, "keep"));
    const auto before = contentOf(documents() / "keep.qtf");

    fnd::armAtomicWriteFault(fault);
    fnd::LogCapture log;
    // The new chain has two steps and the old one has one, so a file that was replaced after all
    // would show in the count below.
    EXPECT_FALSE(io().saveFilterArray_ToFile({tag(2), tag(3)}, "keep"));
    EXPECT_EQ(log.countContaining("Save filter \"keep\" failed."), 1u);
    EXPECT_EQ(log.countContaining("successed"), 0u);

    // The target is compared byte for byte, then loaded as well, so it is neither emptied nor
    // mixed with the new data.
    EXPECT_EQ(contentOf(documents() / "keep.qtf"), before);
    auto loaded = io().loadQTFFileFromDIYDir("keep.qtf");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getFiltersArray().size(), 1u);
    EXPECT_EQ(tagOf(loaded->getFiltersArray()[0]), 1);
  }
}

// A record's names and a step's class name are at most 255 bytes; a chain
// holds at most kMaxChainSteps steps at all its levels. Past either the file
// is damaged: refused with one line, whatever follows in it.
TEST_F(DIYFiles, NamesAndChainsPastTheirBoundsAreDamaged) {
  auto entry = [&](std::string_view className, const fnd::Data& record) {
    return concat({int32(static_cast<int32_t>(className.size())), text(className),
                   int32(static_cast<int32_t>(record.size())), record});
  };
  // Puts a record together by hand, with one parameter of type 1 and value 7. The writer refuses
  // names that are too long, so it could not be used to make these cases.
  auto record = [&](std::string_view internal, std::string_view display, std::string_view parameter) {
    return concat({text("FHD"), int32(static_cast<int32_t>(internal.size())), text(internal),
                   int32(static_cast<int32_t>(display.size())), text(display), int32(1),
                   int32(static_cast<int32_t>(parameter.size())), text(parameter), int32(1), int32(7)});
  };
  // Gives the entries without a count in front. The caller writes the count, so the same helper
  // serves for a file and for a DIY step.
  auto tags = [&](size_t n) {
    fnd::Data entries;
    const fnd::Data one = entry("PXTestTagFilter", tag(1)->saveToData());
    for (size_t i = 0; i < n; ++i) entries.insert(entries.end(), one.begin(), one.end());
    return entries;
  };
  const std::string longest(255, 'n');
  const std::string over(256, 'n');
  const auto bound = static_cast<int32_t>(PXDIYFilter::kMaxChainSteps);
  // A DIY step holding `members` tag steps, as an entry.
  auto diyEntry = [&](size_t members) {
    const fnd::Data bare = concat({text("FHD"), int32(9), text("DIYFilter"), int32(0), int32(0)});
    // The count and the entries agree, so a refusal can come from the number of steps and not from
    // a chain that ends too early.
    return entry("PXDIYFilter", concat({bare, int32(static_cast<int32_t>(members)), tags(members)}));
  };

  struct Case {
    const char* what;
    fnd::Data bytes;
    bool damaged;
  };
  // Cases come in pairs at the bound and just past it. A DIY step counts as a step itself: with
  // kMaxChainSteps - 2 members and one tag step beside it the total is 1 + (bound - 2) + 1,
  // exactly the bound, and one more member goes past it. No single chain in that last case is too
  // long, so the count has to run across levels.
  const Case cases[] = {
      {"names of 255 bytes", concat({kFileHeader, int32(1), entry("PXTestTagFilter", record(longest, longest, "tag"))}),
       false},
      {"internal name of 256 bytes", concat({kFileHeader, int32(1), entry("PXTestTagFilter", record(over, "", "tag"))}),
       true},
      {"display name of 256 bytes", concat({kFileHeader, int32(1), entry("PXTestTagFilter", record("", over, "tag"))}),
       true},
      {"parameter name of 256 bytes", concat({kFileHeader, int32(1), entry("PXTestTagFilter", record("", "", over))}),
       true},
      {"class name length of 256 bytes", concat({kFileHeader, int32(1), int32(256), text(over), int32(0)}), true},
      {"version length of 256 bytes", concat({text("PXDIYFILTER"), int32(256), text(over), int32(0)}), true},
      {"as many steps as the bound", concat({kFileHeader, int32(bound), tags(PXDIYFilter::kMaxChainSteps)}), false},
      {"one step past the bound", concat({kFileHeader, int32(bound + 1), tags(PXDIYFilter::kMaxChainSteps + 1)}),
       true},
      {"the bound reached inside a DIY step",
       concat({kFileHeader, int32(2), diyEntry(PXDIYFilter::kMaxChainSteps - 2), tags(1)}), false},
      {"the bound passed inside a DIY step",
       concat({kFileHeader, int32(2), diyEntry(PXDIYFilter::kMaxChainSteps - 1), tags(1)}), true},
  };
  for (const auto& c : cases) {
    writeBytes(documents() / "bounds.qtf", c.bytes);
    fnd::LogCapture log;
    // Starts with a value that no case expects. If the loader left it untouched, the check below
    // would fail for sound and damaged files alike.
    PXFilterIOManager::LoadFailure failure = PXFilterIOManager::LoadFailure::Unreadable;
    const auto loaded = io().loadQTFFile(documents() / "bounds.qtf", &failure);
    EXPECT_EQ(loaded == nullptr, c.damaged) << c.what;
    EXPECT_EQ(failure, c.damaged ? PXFilterIOManager::LoadFailure::Damaged : PXFilterIOManager::LoadFailure::None)
        << c.what;
    EXPECT_EQ(log.count(), c.damaged ? 1u : 0u) << c.what;
  }
}

// A valid file of 51 000 steps (4 MB, the most the reader takes) is refused
// on its count, before one step is built, with one line.
TEST_F(DIYFiles, AFourMegabyteChainIsRefusedOnItsCountBeforeAStepIsBuilt) {
  // Building this step raises the counter, which is why it is reset further down and not here.
  PXCountedFilter step;
  step.setInternalName("counted");
  step.setName("A step of a long chain, one of many");  // about 80 bytes an entry, as a saved brightness step
  const fnd::Data record = step.saveToData();
  const fnd::Data entry = concat({int32(15), text("PXCountedFilter"), int32(static_cast<int32_t>(record.size())), record});
  constexpr int32_t kSteps = 51000;
  fnd::Data bytes = concat({kFileHeader, int32(kSteps)});
  // Room for all entries is taken at once: 51000 at about 80 bytes come to about 4.08 million,
  // which would otherwise be copied several times as the buffer grows.
  bytes.reserve(bytes.size() + entry.size() * kSteps);
  for (int32_t i = 0; i < kSteps; ++i) bytes.insert(bytes.end(), entry.begin(), entry.end());
  // The file has to stay within the size limit, or it would be refused for its size and the count
  // would not be tested. The next check keeps it close to that limit, so the case stays a costly
  // one if the limit is raised.
  ASSERT_LE(bytes.size(), PXFilterIOManager::kMaxFileBytes);
  ASSERT_GT(bytes.size(), PXFilterIOManager::kMaxFileBytes * 3 / 4);
  writeBytes(documents() / "long.qtf", bytes);

  // Reset after the sample step was made and just before the load, so that what is counted comes
  // from the reader.
  PXCountedFilter::made = 0;
  fnd::LogCapture log;
  PXFilterIOManager::LoadFailure failure = PXFilterIOManager::LoadFailure::None;
  EXPECT_EQ(io().loadQTFFile(documents() / "long.qtf", &failure), nullptr);
  EXPECT_EQ(failure, PXFilterIOManager::LoadFailure::Damaged);
  // The count stands in front of the entries, so the reader can refuse the chain on that number
  // alone.
  EXPECT_EQ(PXCountedFilter::made, 0u) << "no step is built for a count past the bound";
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("51000"), 1u) << "the line says what was refused";
}

// The writer refuses what the reader would refuse, so every saved chain
// reads back: too many steps (nesting multiplies them) or a name too long.
TEST_F(DIYFiles, TheWriterKeepsToTheReadersBounds) {
  PXDIYFilter::FilterList atBound;
  // Separate step objects, so the full chain does not lean on one filter being used many times.
  for (size_t i = 0; i < PXDIYFilter::kMaxChainSteps; ++i) atBound.push_back(tag(1));
  ASSERT_TRUE(io().saveFilterArray_ToFile(atBound, "at bound"));
  auto loaded = io().loadQTFFileFromDIYDir("at bound.qtf");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->getFiltersArray().size(), PXDIYFilter::kMaxChainSteps);

  // Half the bound saved, applied twice and saved again: one past it.
  PXDIYFilter::FilterList half(atBound.begin(), atBound.begin() + PXDIYFilter::kMaxChainSteps / 2);
  const PXDIYFilter::FilterList twice = {diy("half", half), diy("half", half)};
  struct Case {
    const char* what;
    PXDIYFilter::FilterList chain;
  };
  auto named = [](std::string name) {
    auto step = tag(1);
    step->setName(name);
    return step;
  };
  const Case cases[] = {
      {"a step past the bound", [&] {
         auto chain = atBound;
         chain.push_back(tag(2));
         return chain;
       }()},
      {"a DIY step used twice", twice},
      {"a display name of 256 bytes", {named(std::string(256, 'n'))}},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    EXPECT_FALSE(io().saveFilterArray_ToFile(c.chain, "past")) << c.what;
    EXPECT_EQ(log.countContaining("Save filter \"past\" failed"), 1u) << c.what;
    // The refusal must come before the file is created, so no file is left that the reader would
    // reject.
    EXPECT_FALSE(fs::exists(documents() / "past.qtf")) << c.what;
    std::string reason;
    // Asks for the bytes directly, without a file: the result is empty when the chain is refused.
    // This shows that the bounds are kept where the data is built, not where it is stored.
    EXPECT_TRUE(PXFilterIOManager::fileDataForFilterArray(c.chain, reason).empty()) << c.what;
  }
  EXPECT_TRUE(diy("twice", twice)->saveToData().empty()) << "a DIY record keeps to the same bound";
  // Half the bound fits in one DIY record, so the refusal above comes from the number of steps and
  // not from nesting a DIY step.
  EXPECT_FALSE(diy("once", half)->saveToData().empty());
}

}  // namespace
