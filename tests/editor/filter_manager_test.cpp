// The edit stack: its lists, slots, re-edit and shuffle staging, and the
// chain renders on the real render queue with real GL.

#include "editor/filter_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "editor/chain_rendering.h"
#include "engine/core_data_manager.h"
#include "engine/point_fusion.h"
#include "engine/diy_filter.h"
#include "editor/edit_stack_services.h"
#include "engine/filter_io_manager.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "engine/matrix.h"
#include "filters/geometry/geometry_filters.h"
#include "filters/register_filters.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/ui/screen.h"
#include "platform/foundation/notification_center.h"
#include "tests/editor/chain_test_steps.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace filter_manager_test {

using FilterList = PXFilterManager::FilterList;

// The edit stack, the photo store and the services live as long as the process, so whatever a test
// leaves in them reaches the next one. FilterManagerTest puts them back in SetUp and TearDown; a
// plain TEST that uses these helpers relies on that.
PXFilterManager& manager() { return PXFilterManager::sharedSingleton(); }
PXCoreDataManager& core() { return PXCoreDataManager::sharedSingleton(); }
PXEditStackServices& services() { return PXEditStackServices::shared(); }

// ---------------------------------------------------------------- steps

// A step that only carries a number: list operations without GL work.
class TagStep : public PXFilter {
  PX_FILTER_CLASS(TagStep)

 public:
  TagStep() { setInternalName("tag"); }
};

std::shared_ptr<PXFilter> tagStep(int32_t n) {
  auto step = std::make_shared<TagStep>();
  step->parameterValueContainer()->setIntValue_forParameter(n, "tag");
  return step;
}

// Where and how a step ran: on which thread, with which flags and context.
struct ProbeRun {
  bool onFilterQueue = false;
  bool onMainThread = false;
  bool previewFlag = false;
  bool processingFlag = false;
  bool backgroundContextCurrent = false;
  const PXFilter* object = nullptr;
};

// Filled on the filter queue and read on the main thread, hence the lock around the uses of runs.
struct ProbeRecord {
  std::mutex mutex;
  std::vector<ProbeRun> runs;
};

ProbeRecord& probeRecord() {
  // One record for the whole process, because a render works on clones of the steps: a list kept
  // in the ProbeStep would be filled in the clone, where the test could not see it.
  static ProbeRecord record;
  return record;
}

ProbeRun probeHere(const PXFilter* object) {
  ProbeRun run;
  // The readings belong to the calling thread: the two processing flags and the current context
  // may differ between the main thread and the filter queue at the same moment, so this has to be
  // called from inside the step or contributor being watched.
  run.onFilterQueue = filterQueue()->isCurrent();
  run.onMainThread = dispatch::isMainThread();
  run.previewFlag = manager().isProcessingPreviewImage();
  run.processingFlag = manager().isProcessing();
  run.backgroundContextCurrent = gl::Context::current() == core().backgroundGLContext();
  run.object = object;
  return run;
}

class ProbeStep : public PXFilter {
  PX_FILTER_CLASS(ProbeStep)

 public:
  ProbeStep() { setInternalName("probe"); }
  void process(PXImageWrapper&) override {
    std::lock_guard<std::mutex> lock(probeRecord().mutex);
    probeRecord().runs.push_back(probeHere(this));
  }
};

// Drops the image altogether, as a broken filter might.
class DroppingStep : public PXFilter {
  PX_FILTER_CLASS(DroppingStep)

 public:
  void process(PXImageWrapper& image) override { image.setTexture(nullptr); }
};

// A one-pass filter whose program the bundle does not have.
class MissingProgramStep : public PXFilter {
  PX_FILTER_CLASS(MissingProgramStep)

 public:
  void process(PXImageWrapper& image) override { runFilterPass(image, "no_such_program", nullptr); }
};

// Inverts the colours on the CPU: a step that asks for the pixels in memory.
class InvertOnCPUStep : public PXFilter {
  PX_FILTER_CLASS(InvertOnCPUStep)

 public:
  void process(PXImageWrapper& image) override {
    uint8_t* p = image.getPixelData();
    if (!p) return;
    const size_t bytes = size_t(image.getWidth()) * size_t(image.getHeight()) * 4;
    for (size_t i = 0; i < bytes; ++i) {
      // Four bytes a pixel, the fourth being alpha: bytes 3, 7, 11 and so on stay as they are, and
      // a colour byte of 10 becomes 245.
      if (i % 4 != 3) p[i] = uint8_t(255 - p[i]);
    }
  }
};

std::shared_ptr<PXFilter> makeFilter(const char* className) {
  // The registry knows the filter classes once registerAllFilterClasses has run, which the
  // fixture's SetUp sees to. An unknown name fails the expectation with the name in it and yields
  // null.
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  EXPECT_NE(filter, nullptr) << className << " is not registered";
  return filter;
}

std::shared_ptr<PXFilter> sliderStep(const char* className, float value) {
  auto step = makeFilter(className);
  step->parameterValueContainer()->setFloatValue_forParameter(value, "parameter");
  return step;
}

std::shared_ptr<PXFilter> brightness(float value) { return sliderStep("PXBrightnessFilter", value); }
std::shared_ptr<PXFilter> saturation(float value) { return sliderStep("PXSaturationFilter", value); }

std::shared_ptr<PXFilter> lookup(const char* table) {
  auto step = makeFilter("PXLookupFilter");
  step->parameterValueContainer()->setStringValue_forParameter(table, "lutFilename");
  step->parameterValueContainer()->setFloatValue_forParameter(1.0f, "blendFactor");
  return step;
}

void setFloats(PXFilter& filter, const char* name, const std::vector<float>& values) {
  filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(
      values.data(), static_cast<uint32_t>(values.size()), name);
}

std::shared_ptr<PXCropFilter> cropTo(float x, float y, float w, float h) {
  auto crop = std::make_shared<PXCropFilter>();
  crop->parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  // The rectangle is x, y, width and height in pixels of the full photo, not of the preview: a
  // crop of 1000 by 800 from a 3000 by 2000 photo gives an edited size of 1000 by 800, whatever
  // the screen shows.
  setFloats(*crop, "cropRect", {x, y, w, h});
  return crop;
}

std::shared_ptr<PXRotateFilter> quarterTurn() {
  auto rotate = std::make_shared<PXRotateFilter>();
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  float matrix[16];
  // The turn is given twice, as a count of quarter turns and as a matrix of 90 degrees about z,
  // and the two have to agree. Sizes swap under it: 1000 by 800 becomes 800 by 1000.
  matrixRotationZ(matrix, static_cast<float>(M_PI / 2));
  setFloats(*rotate, "transformMatrix", std::vector<float>(matrix, matrix + 16));
  return rotate;
}

std::shared_ptr<PXStraightFilter> straighten(float radians) {
  auto straight = std::make_shared<PXStraightFilter>();
  straight->parameterValueContainer()->setFloatValue_forParameter(radians, "rotationRadians");
  return straight;
}

// ---------------------------------------------------------------- images

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Reads a clone, so the wrapper keeps its form.
Pixels pixelsOf(const PXImageWrapper& image) {
  Pixels out;
  auto copy = image.clone();
  const uint8_t* p = copy->getPixelData();
  // No pixels gives an empty result of 0 by 0. differenceOf treats that as a full difference, so a
  // missing image cannot pass for a match.
  if (!p) return out;
  out.width = copy->getWidth();
  out.height = copy->getHeight();
  out.rgba.assign(p, p + size_t(out.width) * size_t(out.height) * 4);
  return out;
}

struct Difference {
  double mean = 0;
  int max = 0;
};

// Over the colour channels; the sizes must agree.
Difference differenceOf(const Pixels& a, const Pixels& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  Difference d;
  // Images that cannot be compared count as entirely different. Returning zeros here would let a
  // check such as max at most 1 succeed on two empty images.
  if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) {
    d.max = 255;
    d.mean = 255;
    return d;
  }
  uint64_t sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    // Alpha is left out. One pixel differing by 3 in red alone gives a maximum of 3 and a mean of
    // 1, since the mean is taken over colour bytes, not over pixels.
    for (size_t c = 0; c < 3; ++c) {
      const int delta = std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
      sum += uint64_t(delta);
      d.max = std::max(d.max, delta);
      ++n;
    }
  }
  d.mean = double(sum) / double(n);
  return d;
}

// The test photo stretched to w x h, in the image form photo intake stores.
std::shared_ptr<PXImageWrapper> photoOfSize(int w, int h) {
  // Decoded on the first call and kept for the rest of the run; later calls just scale it. A
  // failure is kept as well, so a missing file is reported again by each call.
  static const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "coffee.png").string());
  if (!source) {
    ADD_FAILURE() << "coffee.png could not be read";
    return nullptr;
  }
  return PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, w, h, 1));
}

// A photo with only its size mattering, in pixel-buffer form.
std::shared_ptr<PXImageWrapper> greyPhoto(int w, int h) {
  auto bytes = std::make_unique<uint8_t[]>(size_t(w) * size_t(h) * 4);
  std::fill(bytes.get(), bytes.get() + size_t(w) * size_t(h) * 4, uint8_t{128});
  // Ownership of the buffer passes to the wrapper; its length has to match the size given, width *
  // height * 4 bytes.
  return PXImageWrapper::initWithPixelData_width_height(std::move(bytes), w, h);
}

// ---------------------------------------------------------------- shell stand-ins

class RecordingBusyIndicator : public PXBusyIndicator {
 public:
  // Text and call are joined into one string, so a shuffle, which shows the indicator without
  // text, appears as "show:" and the order can be checked with a single comparison.
  void displayActivity(std::string_view text) override { events.push_back("show:" + std::string(text)); }
  void hide() override { events.push_back("hide"); }
  std::vector<std::string> events;
};

class RecordingMainPreview : public PXMainPreview {
 public:
  // The list shares ownership of what was shown, so old images and their textures live until it is
  // cleared; the last entry is what the screen holds now.
  void setImage(std::shared_ptr<PXImageWrapper> image) override { shown.push_back(std::move(image)); }
  std::vector<std::shared_ptr<PXImageWrapper>> shown;
};

// A shuffle contributor that applies a brightness step (or nothing) and
// records where it ran.
class BrightnessShuffle : public PXShuffleProvider {
 public:
  BrightnessShuffle(float value, bool adds) : value_(value), adds_(adds) {}
  void shuffle(PXImageWrapper& image) override {
    {
      // Noted before the test of adds_, so a contributor that adds nothing still counts as having
      // run. The lock ends with this block, ahead of the GL work below.
      std::lock_guard<std::mutex> lock(probeRecord().mutex);
      probeRecord().runs.push_back(probeHere(nullptr));
    }
    if (!adds_) return;
    auto step = brightness(value_);
    // The same step object first changes the image and is then handed over for staging, so that
    // running the staged steps again gives the staged image. addShuffleFilter is accepted on the
    // queue here, while a shuffle is running; the same call from the queue at another time is
    // refused.
    step->process(image);
    PXFilterManager::sharedSingleton().addShuffleFilter(step);
  }

 private:
  float value_;
  bool adds_;
};

void registerShuffle(std::string_view panelClassName, float value, bool adds) {
  services().registerShuffleProvider(std::string(panelClassName), [value, adds] {
    return std::make_shared<BrightnessShuffle>(value, adds);
  });
}

// Every block queued so far has run and its completion has been served.
//
// Mesa's own locks are invisible to ThreadSanitizer, so GL on both contexts
// at once (a texture freed on the main thread while the queue renders) shows
// up as races inside the driver. The tests therefore keep one render in
// flight, as the busy indicator does in the application, and do GL work on
// the main thread only while the queue is idle: they drain before queueing
// the next render and before drawing or dropping images themselves.
void drainRenders() {
  // Two hops are needed. The block on the filter queue runs after the renders queued before it,
  // and the one it posts to the main queue runs after the completions those renders posted. The
  // flag is shared rather than a local because, if the wait gives up, the blocks may still run
  // after this function has returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  filterQueue()->async([done] { dispatch::mainQueue()->async([done] { *done = true; }); });
  // ASSERT in a helper ends the helper, not the test: the caller goes on, with the failure
  // recorded.
  ASSERT_TRUE(dispatch::runUntil([&] { return done->load(); }, 300)) << "the render queue did not drain";
}

// ---------------------------------------------------------------- fixture

class FilterManagerTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    // The screen decides the sizes tested below. At 375 points and scale 2 a preview is at most
    // 750 pixels wide, so a 4000 by 3000 photo is shown at 750 by 563, while a 300 by 200 photo is
    // not enlarged.
    screen_ = std::make_unique<ui::ScopedScreenOverride>(ui::ScreenProfile{{375, 667}, 2, 2});
    busy_ = std::make_shared<RecordingBusyIndicator>();
    preview_ = std::make_shared<RecordingMainPreview>();
    services().setBusyIndicator(busy_);
    services().setMainPreview(preview_);
    services().removeAllShuffleProviders();
    {
      std::lock_guard<std::mutex> lock(probeRecord().mutex);
      probeRecord().runs.clear();
    }
    usePhoto(nullptr);
  }

  void TearDown() override {
    drainRenders();
    core().setOriginalImage(nullptr);
    manager().reset();
    services().setBusyIndicator(nullptr);
    services().setMainPreview(nullptr);
    services().removeAllShuffleProviders();
    screen_.reset();
  }

  // What photo intake does: a new photo, then a reset of the edit stack.
  void usePhoto(std::shared_ptr<PXImageWrapper> photo) {
    // Drained first, since replacing the photo frees images on this thread. The records are
    // cleared last: the reset shows the new photo by itself, and tests should see just what they
    // caused.
    drainRenders();
    core().setOriginalImage(std::move(photo));
    manager().reset();
    busy_->events.clear();
    preview_->shown.clear();
  }

  static std::vector<ProbeRun> probeRuns() {
    std::lock_guard<std::mutex> lock(probeRecord().mutex);
    return probeRecord().runs;
  }

  std::unique_ptr<ui::ScopedScreenOverride> screen_;
  std::shared_ptr<RecordingBusyIndicator> busy_;
  std::shared_ptr<RecordingMainPreview> preview_;
};

// ================================================================ the lists

TEST(FilterManagerSingleton, IsReachedOnlyThroughSharedSingleton) {
  static_assert(!std::is_default_constructible_v<PXFilterManager>);
  static_assert(!std::is_copy_constructible_v<PXFilterManager>);
  EXPECT_EQ(&PXFilterManager::sharedSingleton(), &PXFilterManager::sharedSingleton());
  EXPECT_EQ(PXFilterManager::kNotFound, 9223372036854775807ULL);
  EXPECT_EQ(manager().currentReEditFilterIndex(), PXFilterManager::kNotFound);
}

TEST_F(FilterManagerTest, ANewPhotoLetsGoOfWhatTheLastPhotosLooksKeptPooled) {
  constexpr size_t kTarget = 64 * 64 * 4;
  // Room for one and a half targets of 64 * 64 * 4 = 16384 bytes, so one may stay pooled but not
  // two. That makes the two results below distinct: 3 targets while the working set is kept, 1
  // after it is let go.
  PXTexturePool::setLimits(PXTexturePool::kDefaultMaxCount, kTarget + kTarget / 2);
  const auto onTheQueue = [](auto work) {
    // The locals are written through references from the completion, so the helper must wait
    // before it returns. The measuring happens inside the work because the pool is counted for the
    // current context, which on the main thread would be another one.
    std::atomic<bool> done{false};
    size_t bytes = 0;
    renderOnFilterQueue(work, [&](size_t b) {
      bytes = b;
      done = true;
    });
    EXPECT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
    return bytes;
  };
  // A look's working set keeps three targets pooled beyond the limits.
  EXPECT_EQ(onTheQueue([] {
              PXTexturePool::keepWorkingSet(size_t{1} << 20);
              std::vector<std::shared_ptr<PXTexture>> targets;
              // Three targets are held at the same time to make three allocations; made and
              // dropped one by one, they could share a single pooled texture.
              for (int i = 0; i < 3; ++i) {
                targets.push_back(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
                    {64, 64}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE));
              }
              targets.clear();
              return PXTexturePool::bytesForCurrentContext();
            }),
            3 * kTarget);
  manager().reset();  // no photo: nothing renders, nothing is released
  drainRenders();
  // The next render block begins with the pool within the limits again.
  EXPECT_EQ(onTheQueue([] { return PXTexturePool::bytesForCurrentContext(); }), kTarget);
  // The limits are shared by the whole process and would otherwise shrink the pool for later
  // tests.
  PXTexturePool::resetLimits();
}

TEST_F(FilterManagerTest, UndoAndRedoMoveStepsBetweenTheLists) {
  fnd::LogCapture log;
  manager().undo();
  manager().redo();
  EXPECT_TRUE(busy_->events.empty()) << "nothing to undo or redo renders nothing";
  EXPECT_EQ(log.count(), 0u);

  const auto a = tagStep(1), b = tagStep(2), c = tagStep(3);
  manager().addFilter(a);
  manager().addFilter(b);
  manager().undo();
  EXPECT_TRUE(manager().canRedo());
  manager().addFilter(c);
  EXPECT_EQ(manager().filterArray(), (FilterList{a, c}));
  EXPECT_FALSE(manager().canRedo()) << "a new step empties the redo list";

  manager().addFilter(b);
  manager().undo();
  manager().undo();
  // Applied is a, c, b before the two undos, so b goes first and c last. This accessor counts from
  // the step undone last, while redoFilterArray keeps that step at its end; redo takes c, and
  // index 0 then means b.
  EXPECT_EQ(manager().getRedoFilterAtIndex(0), c) << "index 0 is the step undone last";
  EXPECT_EQ(manager().getRedoFilterAtIndex(1), b);
  EXPECT_EQ(manager().undoFilterArrayCount(), 1u);
  EXPECT_EQ(manager().redoFilterArrayCount(), 2u);
  manager().redo();
  EXPECT_EQ(manager().filterArray(), (FilterList{a, c}));
  manager().removeRedoFilterAtIndex(0);
  EXPECT_EQ(manager().redoFilterArray(), FilterList{});

  manager().addFilter(b);
  manager().undo();
  manager().reset();
  EXPECT_EQ(manager().count(), 0u);
  EXPECT_FALSE(manager().canUndo());
  EXPECT_FALSE(manager().canRedo());
}

TEST_F(FilterManagerTest, MovesCountInTheListAfterTheRemovalAndKeepRedo) {
  const auto a = tagStep(1), b = tagStep(2), c = tagStep(3), d = tagStep(4);
  for (const auto& step : {a, b, c, d}) manager().addFilter(step);
  manager().undo();
  drainRenders();
  busy_->events.clear();

  // The target index is counted after the step has been taken out. From a, b, c the removal of a
  // leaves b, c, and inserting at 2 puts it at the end; counted before the removal, 2 would give
  // b, a, c.
  manager().moveFilterAtIndex_toIndex(0, 2);
  EXPECT_EQ(manager().filterArray(), (FilterList{b, c, a}));
  manager().moveFilterAtIndex_toIndex(2, 0);
  EXPECT_EQ(manager().filterArray(), (FilterList{a, b, c}));
  manager().removeUndoFilterAtIndex(1);
  EXPECT_EQ(manager().filterArray(), (FilterList{a, c}));
  EXPECT_EQ(manager().redoFilterArray(), FilterList{d}) << "history edits keep the redo list";
  EXPECT_TRUE(busy_->events.empty()) << "deletions and moves render nothing";
}

TEST_F(FilterManagerTest, OutOfRangeIndicesChangeNothingAndLogOnce) {
  const auto a = tagStep(1), b = tagStep(2), c = tagStep(3);
  for (const auto& step : {a, b, c}) manager().addFilter(step);
  manager().undo();  // redo list: c
  drainRenders();
  busy_->events.clear();
  auto member = tagStep(7);
  auto diy = std::make_shared<PXDIYFilter>();
  diy->addSubFilter(member);
  bool completionCalled = false;

  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // With a and b applied and c undone, the first index past the end is 2 for the applied list and
  // 1 for the undone one, so most delete, move and read cases sit right on the boundary. The steps
  // tagged 9 are new objects and so are found in no list, whatever their number.
  const Case cases[] = {
      {"delete past the end", [] { manager().removeUndoFilterAtIndex(2); }},
      {"delete an undone step past the end", [] { manager().removeRedoFilterAtIndex(1); }},
      {"move from past the end", [] { manager().moveFilterAtIndex_toIndex(2, 0); }},
      {"move to past the end", [] { manager().moveFilterAtIndex_toIndex(0, 2); }},
      {"read past the end", [] { EXPECT_EQ(manager().getUndoFilterAtIndex(5), nullptr); }},
      {"read an undone step past the end", [] { EXPECT_EQ(manager().getRedoFilterAtIndex(1), nullptr); }},
      {"re-edit a step not in the list", [] { EXPECT_FALSE(manager().beginReEditFilter(tagStep(9))); }},
      {"re-edit an undone step", [c] { EXPECT_FALSE(manager().beginReEditFilter(c)); }},
      {"re-edit a step not in the DIY filter",
       [diy] { EXPECT_FALSE(manager().beginReEditFilter_ofDIYFilter(tagStep(9), diy)); }},
      {"re-edit preview of a step not in the list",
       [&completionCalled] {
         manager().generatePreviewImageForReEditFilter_completionBlock(tagStep(9), [&] { completionCalled = true; });
       }},
      {"add nothing", [] { manager().addFilter(nullptr); }},
  };
  for (const Case& entry : cases) {
    // A capture for each case, so that one log line is counted per refusal and a silent case
    // cannot hide behind a noisy one.
    fnd::LogCapture log;
    entry.call();
    EXPECT_EQ(log.count(), 1u) << entry.what;
    EXPECT_EQ(manager().filterArray(), (FilterList{a, b})) << entry.what;
    EXPECT_EQ(manager().redoFilterArray(), FilterList{c}) << entry.what;
    EXPECT_FALSE(manager().isReEditingFilter()) << entry.what;
  }
  drainRenders();
  // Checked after a drain because a completion would arrive through the main queue; a refused
  // preview calls none.
  EXPECT_FALSE(completionCalled);
  EXPECT_TRUE(busy_->events.empty());
}

TEST_F(FilterManagerTest, ReEditReplacesTheStepInPlaceAndKeepsRedo) {
  const auto a = tagStep(1), b = tagStep(2), c = tagStep(3), d = tagStep(4);
  for (const auto& step : {a, b, c, d}) manager().addFilter(step);
  manager().undo();
  drainRenders();

  // From here to endReEditFilter, addFilter replaces the step at the remembered index instead of
  // appending, and it leaves the redo list alone. Outside a re-edit the same call would have
  // appended b2 and dropped d.
  ASSERT_TRUE(manager().beginReEditFilter(b));
  EXPECT_TRUE(manager().isReEditingFilter());
  EXPECT_EQ(manager().currentReEditFilterIndex(), 1u);
  const auto b2 = tagStep(20);
  ASSERT_TRUE(b2->canCacheResources());
  manager().addFilter(b2);
  manager().endReEditFilter();

  EXPECT_EQ(manager().filterArray(), (FilterList{a, b2, c}));
  EXPECT_EQ(manager().redoFilterArray(), FilterList{d});
  EXPECT_FALSE(b2->canCacheResources()) << "a step in the edit stack caches nothing";
  EXPECT_FALSE(manager().isReEditingFilter());
  EXPECT_EQ(manager().currentReEditFilterIndex(), PXFilterManager::kNotFound);

  // A re-edit whose step was deleted meanwhile has nothing left to replace.
  ASSERT_TRUE(manager().beginReEditFilter(c));
  // c stands at index 2 and is deleted while its re-edit is open, so the add that follows has no
  // target: it is refused with one log line instead of falling back to an append.
  manager().removeUndoFilterAtIndex(2);
  fnd::LogCapture log;
  manager().addFilter(tagStep(30));
  manager().endReEditFilter();
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(manager().filterArray(), (FilterList{a, b2}));
}

// Deleting or moving other steps while one is re-edited must not make the
// confirm replace a different step.
TEST_F(FilterManagerTest, TheReEditedStepIsFollowedThroughDeletionsAndMoves) {
  const auto a = tagStep(1), b = tagStep(2), c = tagStep(3), d = tagStep(4);
  for (const auto& step : {a, b, c, d}) manager().addFilter(step);

  ASSERT_TRUE(manager().beginReEditFilter(c));
  manager().removeUndoFilterAtIndex(0);  // b, c, d
  EXPECT_EQ(manager().currentReEditFilterIndex(), 1u);
  // c starts at index 2. Deleting a in front of it makes that 1, and moving b from the front to
  // the end makes it 0, so the confirm has to land on the first place.
  manager().moveFilterAtIndex_toIndex(0, 2);  // c, d, b
  EXPECT_EQ(manager().currentReEditFilterIndex(), 0u);
  const auto c2 = tagStep(30);
  manager().addFilter(c2);
  manager().endReEditFilter();
  EXPECT_EQ(manager().filterArray(), (FilterList{c2, d, b}));
}

TEST_F(FilterManagerTest, DIYSubFilterReEditReplacesInsideTheDIYFilter) {
  const auto first = tagStep(1), second = tagStep(2);
  auto diy = std::make_shared<PXDIYFilter>();
  diy->addSubFilter(first);
  diy->addSubFilter(second);
  const auto applied = tagStep(9);
  manager().addFilter(applied);
  manager().addFilter(diy);
  manager().undo();
  drainRenders();

  // The DIY filter is undone at this point and can still be edited. The index reported is the
  // position inside it, 1 for the second sub-filter, not a position in the edit stack, and the
  // confirm changes its list while both lists of the stack stay the same.
  ASSERT_TRUE(manager().beginReEditFilter_ofDIYFilter(second, diy));
  EXPECT_EQ(manager().DIYFilter(), diy);
  EXPECT_EQ(manager().currentReEditFilterIndex(), 1u);
  const auto replacement = tagStep(22);
  manager().addFilter(replacement);
  manager().endReEditFilter();

  EXPECT_EQ(diy->getFiltersArray(), (FilterList{first, replacement}));
  EXPECT_EQ(manager().filterArray(), FilterList{applied});
  EXPECT_EQ(manager().redoFilterArray(), FilterList{diy});
  EXPECT_EQ(manager().DIYFilter(), diy) << "kept until the next begin";
  ASSERT_TRUE(manager().beginReEditFilter(applied));
  EXPECT_EQ(manager().DIYFilter(), nullptr);
  manager().endReEditFilter();
}

TEST_F(FilterManagerTest, NeedLimitResolutionAsksOnlyTheAppliedStepsThemselves) {
  auto limited = tagStep(1);
  limited->setNeedLimitResolution(true);
  auto diy = std::make_shared<PXDIYFilter>();
  diy->addSubFilter(limited);
  manager().addFilter(diy);
  EXPECT_FALSE(manager().needLimitResolution()) << "a DIY step's sub-filters are not asked";

  auto plain = tagStep(2);
  plain->setNeedLimitResolution(true);
  manager().addFilter(plain);
  EXPECT_TRUE(manager().needLimitResolution());
  manager().undo();
  EXPECT_FALSE(manager().needLimitResolution()) << "undone steps do not count";
}

TEST_F(FilterManagerTest, ImageSizeAfterEditedFollowsCropRotateAndStraighten) {
  {
    fnd::LogCapture log;
    EXPECT_EQ(manager().imageSizeAfterEdited(), (gfx::Size{0, 0}));
    EXPECT_EQ(log.count(), 1u) << "no photo";
  }
  core().setOriginalImage(greyPhoto(3000, 2000));
  EXPECT_EQ(manager().imageSizeAfterEdited(), (gfx::Size{3000, 2000}));
  manager().setCropFilter(cropTo(0, 0, 1000, 800));
  manager().setRotateFilter(quarterTurn());
  // The slots apply in a fixed order, crop, then turn, then straightening: 3000 by 2000 is cropped
  // to 1000 by 800 and turned to 800 by 1000, and the straightening below starts from that.
  EXPECT_EQ(manager().imageSizeAfterEdited(), (gfx::Size{800, 1000}));

  auto perspective = std::make_shared<PXPerspectiveCorrectionFilter>();
  manager().setHorizontalPerspectiveCorrectionFilter(perspective);
  manager().setVerticalPerspectiveCorrectionFilter(perspective);
  EXPECT_EQ(manager().imageSizeAfterEdited(), (gfx::Size{800, 1000})) << "perspective keeps the size";

  manager().setStraightFilter(straighten(0.1f));
  const gfx::Size straightened = manager().imageSizeAfterEdited();
  EXPECT_EQ(straightened, straighten(0.1f)->imageSizeAfterProcess({800, 1000}));
  // Shows that the angle had an effect, which the comparison with a second filter of the same
  // angle would not. Straightening cuts the picture down.
  EXPECT_LT(straightened.width, 800);

  manager().setCropFilter(nullptr);
  EXPECT_EQ(manager().imageSizeAfterEdited(), straighten(0.1f)->imageSizeAfterProcess({2000, 3000}));

  // The render refuses a NaN angle and keeps the size; so must the size.
  manager().setStraightFilter(straighten(NAN));
  EXPECT_EQ(manager().imageSizeAfterEdited(), (gfx::Size{2000, 3000}));
}

TEST_F(FilterManagerTest, ChangesFromOffTheMainThreadAreRefused) {
  const auto a = tagStep(1);
  manager().addFilter(a);
  fnd::LogCapture log;
  // sync waits for the block, so the lists and the log can be read right after it. Seven calls are
  // made, and each has to be refused with its own line and without touching the lists, which
  // belong to the main thread.
  filterQueue()->sync([] {
    manager().addFilter(tagStep(2));
    manager().undo();
    manager().reset();
    manager().setCropFilter(cropTo(0, 0, 10, 10));
    manager().addShuffleFilter(tagStep(3));
    manager().removeUndoFilterAtIndex(0);
    EXPECT_EQ(manager().editChain(), nullptr);
  });
  EXPECT_EQ(log.count(), 7u);
  EXPECT_EQ(log.countContaining("called off the main thread; refused"), 7u);
  EXPECT_EQ(manager().filterArray(), FilterList{a});
  EXPECT_EQ(manager().cropFilter(), nullptr);
  EXPECT_TRUE(manager().shuffleFilterArray().empty());
}

TEST_F(FilterManagerTest, SaveCurrentEffectToFileWritesTheAppliedSteps) {
  manager().addFilter(brightness(1.25f));
  manager().addFilter(lookup("lut_b3.tex"));
  manager().addFilter(saturation(0.5f));
  manager().undo();
  // The undone saturation step is not written, so the file holds two steps. The name is given
  // without an ending and read back with .qtf, and the test deletes the file at the end so that a
  // later run does not find it.
  ASSERT_TRUE(manager().saveCurrentEffectToFile("edit stack test"));
  const auto saved = PXFilterIOManager::sharedSingleton().loadQTFFileFromDIYDir("edit stack test.qtf");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->getFiltersArray().size(), 2u);
  EXPECT_STREQ(saved->getFiltersArray()[0]->className(), "PXBrightnessFilter");
  EXPECT_FLOAT_EQ(saved->getFiltersArray()[0]->parameterValueContainer()->getFloatValueForParameter("parameter"), 1.25f);
  EXPECT_STREQ(saved->getFiltersArray()[1]->className(), "PXLookupFilter");
  std::filesystem::remove(PXFilterIOManager::sharedSingleton().DIYFilterFilesPath() / "edit stack test.qtf");
}

// ================================================================ rendering

TEST_F(FilterManagerTest, UpdatePreviewWithNoStepsShowsThePhotoAtPreviewSize) {
  ui::ScopedScreenOverride small({{200, 260}, 2, 2});  // preview area 400 x 400 pixels
  usePhoto(photoOfSize(600, 400));
  int completions = 0;
  manager().updatePreviewImage([&] { ++completions; });
  EXPECT_EQ(busy_->events, std::vector<std::string>{"show:Processing..."});
  drainRenders();

  EXPECT_EQ(completions, 1);
  EXPECT_EQ(busy_->events, (std::vector<std::string>{"show:Processing...", "hide"}));
  const auto result = core().previewResultImage();
  ASSERT_NE(result, nullptr);
  // The photo is fitted into 400 by 400 with its shape kept: 400 * 400 / 600 = 266.7, rounded to
  // 267.
  EXPECT_EQ(result->getSize(), (gfx::Size{400, 267}));
  ASSERT_FALSE(preview_->shown.empty());
  EXPECT_EQ(preview_->shown.back(), result) << "the main preview shows the new result";
  const auto expected = manager().generatePreviewImageFromOriginalImage();
  ASSERT_NE(expected, nullptr);
  EXPECT_LE(differenceOf(pixelsOf(*result), pixelsOf(*expected)).max, 1);
}

TEST_F(FilterManagerTest, RendersRunOnTheQueueOnCopiesAndReportOnTheMainThread) {
  usePhoto(photoOfSize(120, 80));
  const auto probe = std::make_shared<ProbeStep>();
  manager().addFilter(probe);
  bool completionOnMain = false;
  manager().updatePreviewImage([&] { completionOnMain = dispatch::isMainThread(); });
  // The lists change while the render is queued: the render keeps its copy.
  manager().removeUndoFilterAtIndex(0);
  drainRenders();

  const auto runs = probeRuns();
  // One run from one updatePreviewImage: adding and deleting the step did not render. The step
  // still ran although it was deleted right after the render was queued, which shows that the
  // chain was copied when the render was asked for.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].onFilterQueue);
  EXPECT_FALSE(runs[0].onMainThread);
  EXPECT_TRUE(runs[0].backgroundContextCurrent);
  EXPECT_TRUE(runs[0].previewFlag);
  EXPECT_TRUE(runs[0].processingFlag);
  EXPECT_NE(runs[0].object, probe.get()) << "a render runs a clone of the step";
  EXPECT_TRUE(completionOnMain);
  EXPECT_FALSE(manager().isProcessingPreviewImage()) << "the flags of the render are its own thread's";
  EXPECT_FALSE(manager().isProcessing());
}

TEST_F(FilterManagerTest, AStaleRenderDoesNotReplaceTheNewerPreview) {
  usePhoto(photoOfSize(120, 80));
  const auto photoPreview = core().previewResultImage();  // dropped only after the render
  manager().addFilter(brightness(0.5f));
  const auto step = brightness(0.5f);
  // What a panel's confirm does: take the preview after the applied steps, run the new step on it
  // and store the result. The GL part is done before the render is queued, so the two threads do
  // not draw at once.
  auto confirmed = manager().generatePreviewImageAfterFiltered();
  step->process(*confirmed);
  int completions = 0;
  manager().updatePreviewImage([&] { ++completions; });
  // A panel confirms while that render is queued: it appends its step and
  // stores its own result, which the older render must not overwrite.
  manager().addFilter(step);
  core().setPreviewResultImage(confirmed);
  drainRenders();

  // The overtaken render still calls its completion, once, so a caller waiting for it is not left
  // hanging; what it loses is the right to store and show its image.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(core().previewResultImage(), confirmed);
  ASSERT_FALSE(preview_->shown.empty());
  EXPECT_EQ(preview_->shown.back(), confirmed);
}

TEST_F(FilterManagerTest, ARenderOfAPhotoReplacedByOneAtTheSameAddressIsStale) {
  // The old photo and its replacement share these pixels, so no comparison of content could tell
  // them apart, and neither could the size.
  const auto pixels = photoOfSize(120, 80)->getCGImage();
  ASSERT_NE(pixels, nullptr);
  usePhoto(PXImageWrapper::initWithCGImage(pixels));
  const auto photoPreview = core().previewResultImage();
  const PXImageWrapper* const oldAddress = core().originalImage().get();
  manager().addFilter(brightness(0.5f));
  manager().updatePreviewImage([] {});
  // The photo is replaced while the render is queued, with no reset of the
  // edit stack. The new wrapper is the one that got the freed photo's memory
  // when the allocator hands it out again (as it readily does), so that the
  // render cannot tell the two photos apart by address.
  core().setOriginalImage(nullptr);
  std::vector<std::shared_ptr<PXImageWrapper>> candidates;
  // The candidates stay alive, so the allocator cannot return the same block twice and is likely
  // to reach the freed one within 64 tries. If it does not, the first candidate is used and the
  // test still covers a replaced photo, just not the same address.
  for (int i = 0; i < 64; ++i) {
    candidates.push_back(PXImageWrapper::initWithCGImage(pixels));
    if (candidates.back().get() == oldAddress) break;
  }
  core().setOriginalImage(candidates.back().get() == oldAddress ? candidates.back() : candidates.front());
  drainRenders();
  EXPECT_EQ(core().previewResultImage(), photoPreview) << "the render of the old photo is stale";
}

TEST_F(FilterManagerTest, AfterUndoEveryRemainingStepGetsAFreshThumbnailAndExportLeavesThem) {
  usePhoto(photoOfSize(300, 200));
  const auto dark = brightness(0.5f), light = brightness(1.5f);
  manager().addFilter(dark);
  manager().addFilter(light);
  manager().updatePreviewImage([] {});
  drainRenders();
  const auto darkThumbnail = dark->historyPreviewImage();
  const auto lightThumbnail = light->historyPreviewImage();
  ASSERT_NE(darkThumbnail, nullptr);
  ASSERT_NE(lightThumbnail, nullptr);
  EXPECT_EQ(darkThumbnail->pixelWidth(), 140) << "70 points at scale 2";
  EXPECT_EQ(darkThumbnail->pixelHeight(), 140);

  bool exported = false;
  manager().processImageSize_completionBlock({300, 200}, [&](std::shared_ptr<gfx::Image> image) {
    exported = image != nullptr;
  });
  drainRenders();
  EXPECT_TRUE(exported);
  EXPECT_EQ(dark->historyPreviewImage(), darkThumbnail) << "the export leaves thumbnails alone";
  EXPECT_EQ(light->historyPreviewImage(), lightThumbnail);

  // The remaining step's thumbnail may come from the kept result of that
  // step, so it is taken away here to see it handed back.
  dark->setHistoryPreviewImage(nullptr);
  // undo starts a preview render by itself when it has moved a step, unlike a deletion, so no
  // updatePreviewImage is needed before the drain.
  manager().undo();
  drainRenders();
  ASSERT_NE(dark->historyPreviewImage(), nullptr) << "the remaining step's thumbnail is handed to it again";
  EXPECT_EQ(dark->historyPreviewImage()->copyPixels(gfx::PixelLayout::RGBX), darkThumbnail->copyPixels(gfx::PixelLayout::RGBX));
  EXPECT_EQ(light->historyPreviewImage(), lightThumbnail) << "the undone step is not rendered";
}

// A preview render shows its image first and draws the thumbnails after
// it: when the image is shown, a step whose thumbnail changes has none
// (never the older chain's); then the thumbnails follow, announced, as a
// fresh render of the chain draws them. A render that a newer one has
// overtaken hands no thumbnails over: the newer one draws them, once.
TEST_F(FilterManagerTest, ThePreviewIsShownBeforeItsThumbnailsAndAnOvertakenRenderLeavesThemToTheNext) {
  usePhoto(photoOfSize(300, 200));
  for (auto step : {brightness(1.3f), saturation(0.4f), lookup("lut_b3.tex"), brightness(0.8f)}) {
    manager().addFilter(step);
  }
  manager().updatePreviewImage([] {});
  drainRenders();
  std::vector<std::shared_ptr<gfx::Image>> older;
  for (const auto& step : manager().filterArray()) older.push_back(step->historyPreviewImage());
  ASSERT_EQ(std::count(older.begin(), older.end(), nullptr), 0);

  // The first step changed, as a confirmed re-edit changes it: every thumbnail changes.
  const auto reEditFirst = [&](float value) {
    // Changes the stack without rendering; with the first step new, none of the results kept after
    // the old one fits the chain any more.
    ASSERT_TRUE(manager().beginReEditFilter(manager().getUndoFilterAtIndex(0)));
    manager().addFilter(brightness(value));
    manager().endReEditFilter();
  };
  const auto thumbnails = [&] {
    std::vector<std::shared_ptr<gfx::Image>> now;
    for (const auto& step : manager().filterArray()) now.push_back(step->historyPreviewImage());
    return now;
  };
  std::vector<std::string> events;
  const uint64_t observer = fnd::NotificationCenter::defaultCenter().addObserver(
      PXHistoryPreviewImagesChangedNotification, nullptr, [&](const fnd::Notification&) {
        const auto now = thumbnails();
        // Sums the stack up in one word: "none" when no applied step has a thumbnail, otherwise
        // "thumbnails". The events list thus records in what order the thumbnails vanish, the
        // image is shown and new ones arrive.
        events.push_back(std::count(now.begin(), now.end(), nullptr) == ptrdiff_t(now.size()) ? "none" : "thumbnails");
        for (size_t i = 0; i < older.size(); ++i) {
          EXPECT_NE(thumbnails()[i], older[i]) << "an older chain's thumbnail came back, step " << i;
        }
      });
  const auto expectThumbnailsOfAFreshRender = [&](const std::string& after) {
    SCOPED_TRACE(after);
    drainRenders();
    // Kept results are dropped so that the comparison chain has to draw from the photo. editChain
    // gives copies of the steps, so the thumbnails drawn here land on the copies and not on the
    // stack's steps that are being checked.
    PXEditChain::dropKeptStepResults();
    auto fresh = manager().editChain();
    ASSERT_NE(fresh->generatePreviewImageAfterFiltered(), nullptr);
    const auto now = thumbnails();
    for (size_t i = 0; i < now.size(); ++i) {
      ASSERT_NE(now[i], nullptr) << "step " << i;
      chaintest::expectWithin(chaintest::bytesOf(now[i].get()),
                              chaintest::bytesOf(fresh->steps()[i]->historyPreviewImage().get()),
                              chaintest::kThumbnailLevels, "thumbnail " + std::to_string(i));
    }
  };

  reEditFirst(0.5f);
  manager().updatePreviewImage(
      [&] {
        events.push_back("completion");
        const auto now = thumbnails();
        EXPECT_EQ(std::count(now.begin(), now.end(), nullptr), 0);
      },
      [&] {
        events.push_back("shown");
        EXPECT_EQ(preview_->shown.back(), core().previewResultImage());
        for (const auto& thumbnail : thumbnails()) EXPECT_EQ(thumbnail, nullptr) << "shown before it was drawn";
      });
  drainRenders();
  // The first announcement says that the old thumbnails were taken away, and it comes before the
  // image is shown, so a listener cannot pair the new image with old thumbnails. The second says
  // that the new ones are there, and the completion follows last.
  EXPECT_EQ(events, (std::vector<std::string>{"none", "shown", "thumbnails", "completion"}));
  expectThumbnailsOfAFreshRender("a change of the first step");

  // Two renders asked for while the queue is busy: the first shows its
  // image and leaves the thumbnails to the second, which draws them from
  // what the first kept.
  older = thumbnails();
  reEditFirst(0.7f);
  // The queue is held until released, or until the test ends early (a promise
  // dropped unkept releases it too).
  std::promise<void> release;
  filterQueue()->async([held = release.get_future().share()] { held.wait(); });
  // The hold is in place before either render is queued, so the first cannot finish before the
  // second is asked for.
  events.clear();
  for (const char* render : {"first", "second"}) {
    manager().updatePreviewImage(
        [&, render] {
          events.push_back(std::string(render) + " completion");
          const auto now = thumbnails();
          // Completion of the first render means that its image was shown, not that thumbnails
          // exist: the 4 steps still have none, and they are filled in when the second completes.
          EXPECT_EQ(std::count(now.begin(), now.end(), nullptr), render == std::string("first") ? 4 : 0);
        },
        [&, render] { events.push_back(std::string(render) + " shown"); });
  }
  release.set_value();
  drainRenders();
  EXPECT_EQ(events, (std::vector<std::string>{"none", "first shown", "first completion", "second shown",
                                              "thumbnails", "second completion"}));
  expectThumbnailsOfAFreshRender("a render overtaken by another of the same chain");
  // The observer's block refers to locals of this test, so it must not outlive them.
  fnd::NotificationCenter::defaultCenter().removeObserver(observer);
}

// The preview of an edit runs the last step with the steps before it; the
// result before the last step is kept behind the image, so the chain
// without its last step right after (an undo, here a deletion, which
// renders only when asked) is shown without drawing a step again.
TEST_F(FilterManagerTest, TheChainWithoutItsLastStepRightAfterAnEditIsShownWithoutDrawingAStep) {
  usePhoto(photoOfSize(300, 200));
  for (auto step : {brightness(1.3f), saturation(0.4f), sliderStep("PXContrastFilter", 1.4f), brightness(0.8f)}) {
    manager().addFilter(step);
  }
  manager().updatePreviewImage([] {});
  drainRenders();
  // The render above filled the kept results for the old first step. Replacing that step makes
  // them useless for the new chain, so the next render has real work to count.
  ASSERT_TRUE(manager().beginReEditFilter(manager().getUndoFilterAtIndex(0)));
  manager().addFilter(brightness(0.6f));
  manager().endReEditFilter();
  // The passes of a whole render, the work behind its image included (when
  // the image is shown, that work may or may not have begun).
  const auto passesOfARender = [&] {
    // The counter runs on for the whole process, so the work of a render is a difference. The
    // drain belongs inside the measurement, because part of the work is done after the image is
    // shown.
    const size_t before = PXFusedPointPassCount();
    manager().updatePreviewImage({});
    drainRenders();
    return PXFusedPointPassCount() - before;
  };
  EXPECT_EQ(passesOfARender(), 2u)
      << "one pass of the edited chain, the last step with it, and one keeping the result before the last step";

  manager().removeUndoFilterAtIndex(3);
  EXPECT_EQ(passesOfARender(), 1u) << "the steps before the last were drawn again, not only kept behind the image";
  auto chain = manager().editChain();
  PXScopedPreviewRendering preview(true);
  auto fresh = chain->generatePreviewImageAfterEdited();
  ASSERT_TRUE(fresh && chain->process(*fresh));
  EXPECT_LE(differenceOf(pixelsOf(*core().previewResultImage()), pixelsOf(*fresh)).max, 1);
}

TEST_F(FilterManagerTest, ExportKeepsThePhotoSizeWhenAskedForMore) {
  usePhoto(photoOfSize(300, 200));
  manager().addFilter(brightness(1.2f));
  busy_->events.clear();
  std::shared_ptr<gfx::Image> result;
  bool called = false;
  // The result is fitted into the size asked for but not enlarged past the photo: 5000 by 5000
  // gives 300 by 200, and 150 by 150 gives 150 by 100, the photo being 3 to 2.
  manager().processImageSize_completionBlock({5000, 5000}, [&](std::shared_ptr<gfx::Image> image) {
    called = dispatch::isMainThread();
    result = std::move(image);
  });
  drainRenders();
  ASSERT_TRUE(called);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->pixelWidth(), 300);
  EXPECT_EQ(result->pixelHeight(), 200);
  EXPECT_TRUE(busy_->events.empty()) << "the share screen shows its own indicator";

  manager().processImageSize_completionBlock({150, 150}, [&](std::shared_ptr<gfx::Image> image) {
    result = std::move(image);
  });
  drainRenders();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->pixelWidth(), 150);
  EXPECT_EQ(result->pixelHeight(), 100);
}

// The render paths reuse what they made: the photo goes up to the GPU once,
// and an export of a size done before finds its targets and its output
// storage in the pools. What the layers had to allocate or upload is counted
// by the texture layer and the pixel pool.
TEST_F(FilterManagerTest, RendersUploadThePhotoOnceAndARepeatedExportAllocatesNothingLarge) {
  constexpr int W = 4000, H = 3000;
  constexpr uint64_t photoBytes = uint64_t{W} * H * 4;
  const auto photo = photoOfSize(W, H);
  ASSERT_NE(photo, nullptr);
  // Taken before usePhoto, because the photo gives its image up once its texture is made; the
  // comparison by hand at the end starts from these pixels.
  const auto image = photo->getCGImage();
  // Read before usePhoto, whose reset already renders the photo and so may upload it. 4000 * 3000
  // * 4 is 48,000,000 bytes, and uploading the photo again would lift the later difference to that
  // mark.
  const auto beforePhoto = PXTexture::counters();
  usePhoto(photo);
  const auto steps = {brightness(1.2f), saturation(0.7f), lookup("lut_b3.tex")};
  for (const auto& step : steps) manager().addFilter(step);
  manager().updatePreviewImage([] {});
  drainRenders();
  ASSERT_GE(PXTexture::counters().uploadedBytes - beforePhoto.uploadedBytes, photoBytes) << "uploaded once";

  const auto beforeRerender = PXTexture::counters();
  manager().updatePreviewImage([] {});
  drainRenders();
  EXPECT_LT(PXTexture::counters().uploadedBytes - beforeRerender.uploadedBytes, photoBytes)
      << "a re-render draws from the photo's resident texture";

  std::shared_ptr<gfx::Image> exported;
  const auto exportPhoto = [&] {
    manager().processImageSize_completionBlock({W, H}, [&](std::shared_ptr<gfx::Image> result) {
      exported = std::move(result);
    });
    drainRenders();
  };
  exportPhoto();
  ASSERT_NE(exported, nullptr);
  exported.reset();  // saved and let go, as the share screen does

  // Counted from after the first export, which was free to allocate and left its targets and its
  // output storage in the pools. The output could return there because the image was let go above.
  const auto texturesBefore = PXTexture::counters();
  const auto buffersBefore = gfx::PixelPool::counters();
  exportPhoto();
  ASSERT_NE(exported, nullptr);
  EXPECT_LT(PXTexture::counters().allocatedBytes - texturesBefore.allocatedBytes, photoBytes)
      << "the targets come from the texture pool";
  EXPECT_LT(gfx::PixelPool::counters().freshBytes - buffersBefore.freshBytes, photoBytes)
      << "the output storage comes from the pixel pool";

  // The export is what the steps give one after the other.
  auto byHand = PXImageWrapper::initWithCGImage(image);
  // Run one after the other, the steps round their results in between, while the export may join
  // them in one pass, hence the allowance of one level.
  for (const auto& step : steps) step->process(*byHand);
  const auto expected = byHand->getCGImage();
  ASSERT_EQ(expected->pixelWidth(), W);
  const fnd::Data a = exported->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  const fnd::Data b = expected->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  EXPECT_LE(worst, 1);
}

// Once its texture is made the photo is kept only there: undo, redo, a
// re-edit and an export, GPU and CPU steps alike, still start from exactly
// the photo that was picked.
TEST_F(FilterManagerTest, RendersFromThePhotoKeptOnlyAsItsTextureMatchRendersFromItsImage) {
  constexpr int W = 600, H = 400;
  auto photo = photoOfSize(W, H);
  ASSERT_NE(photo, nullptr);
  // A weak pointer watches the image without keeping it. The bytes are copied out and the
  // reference is built from the copy, since holding the image itself would make the expiry check
  // fail.
  const std::weak_ptr<gfx::Image> photoImage = photo->getCGImage();
  const fnd::Data bytes = photo->getCGImage()->copyPixels(gfx::PixelLayout::RGBX);
  const auto reference = gfx::Image::createFromPixels(bytes.data(), W * 4, W, H, gfx::PixelLayout::RGBX);
  usePhoto(std::move(photo));
  EXPECT_TRUE(photoImage.expired()) << "its texture holds the only copy of the photo";

  const std::shared_ptr<PXFilter> cpu = std::make_shared<InvertOnCPUStep>(), gpu = brightness(1.3f);
  const auto byHand = [&](std::initializer_list<std::shared_ptr<PXFilter>> steps) {
    auto image = PXImageWrapper::initWithCGImage(reference);
    for (const auto& step : steps) step->clone()->process(*image);
    return pixelsOf(*image);
  };
  const auto preview = [&] {
    manager().updatePreviewImage([] {});
    drainRenders();
    return pixelsOf(*core().previewResultImage());
  };
  manager().addFilter(cpu);
  manager().addFilter(gpu);
  const Pixels both = byHand({cpu, gpu});
  // An exact match is possible because 600 by 400 fits the 750-pixel preview: nothing is scaled,
  // so preview, export and the steps by hand work on the same pixels.
  EXPECT_EQ(preview().rgba, both.rgba);
  manager().undo();
  EXPECT_EQ(preview().rgba, byHand({cpu}).rgba) << "undo";
  manager().redo();
  EXPECT_EQ(preview().rgba, both.rgba) << "redo";

  ASSERT_TRUE(manager().beginReEditFilter(gpu));
  // gpu is the second step, so the picture offered for its re-edit holds cpu alone. While the
  // re-edit is open, previewResultImage gives that picture and not the normal preview.
  manager().generatePreviewImageForReEditFilter_completionBlock(gpu, [] {});
  drainRenders();
  EXPECT_EQ(pixelsOf(*core().previewResultImage()).rgba, byHand({cpu}).rgba) << "re-edit of the second step";
  manager().endReEditFilter();

  std::shared_ptr<gfx::Image> exported;
  manager().processImageSize_completionBlock({W, H}, [&](std::shared_ptr<gfx::Image> image) { exported = image; });
  drainRenders();
  ASSERT_NE(exported, nullptr);
  auto exportedPixels = pixelsOf(*PXImageWrapper::initWithCGImage(exported));
  EXPECT_EQ(exportedPixels.rgba, both.rgba) << "export";
  EXPECT_EQ(core().originalImage()->getCGImage()->copyPixels(gfx::PixelLayout::RGBX),
            reference->copyPixels(gfx::PixelLayout::RGBX))
      << "the photo itself, read back";
}

// Re-renders start from results of the steps kept from earlier renders,
// at every step boundary. Through a sequence of edits of one step and then
// another, back to an earlier value, undo, redo, a re-edit preview, steps
// added over the redo list, reset and a new photo, what is shown is what
// the chain gives rendered afresh, and the export agrees with it: steps
// one pass each byte for byte, fused runs (which kept results split
// elsewhere) within a level. Every change here moves pixels by far more.
TEST_F(FilterManagerTest, KeptStepResultsNeverShowStalePixelsAcrossEdits) {
  constexpr int W = 300, H = 200;
  for (const bool fused : {false, true}) {
    SCOPED_TRACE(fused ? "fused runs" : "a pass per step");
    // The switch and the kept results outlive a turn of the loop, so results from the other mode
    // are dropped before the first render, and fusion is switched on again at the end for later
    // tests.
    PXSetPointStepFusion(fused);
    PXEditChain::dropKeptStepResults();
    usePhoto(photoOfSize(W, H));
    const int tolerance = fused ? 1 : 0;
    const auto fresh = [&] {
      auto chain = manager().editChain();
      PXScopedPreviewRendering preview(true);
      auto image = chain->generatePreviewImageAfterEdited();
      EXPECT_TRUE(image && chain->process(*image));
      return image ? pixelsOf(*image) : Pixels{};
    };
    const auto expectFresh = [&](const std::string& after) {
      // Undo and redo render by themselves and the render helper asks for one, so this just has to
      // wait. The export is asked for at the edited size, here the same as the preview's 300 by
      // 200, which lets both be held to the same tolerance.
      drainRenders();
      const auto shown = core().previewResultImage();
      ASSERT_NE(shown, nullptr) << after;
      const Pixels want = fresh();
      EXPECT_LE(differenceOf(pixelsOf(*shown), want).max, tolerance) << after;
      std::shared_ptr<gfx::Image> exported;
      manager().processImageSize_completionBlock(manager().imageSizeAfterEdited(),
                                                 [&](std::shared_ptr<gfx::Image> image) { exported = image; });
      drainRenders();
      ASSERT_NE(exported, nullptr) << after;
      EXPECT_LE(differenceOf(pixelsOf(*PXImageWrapper::initWithCGImage(exported)), want).max, tolerance)
          << after << ": the export is what is shown";
    };
    const auto render = [&](const std::string& after) {
      manager().updatePreviewImage([] {});
      expectFresh(after);
    };
    // Replaces the applied step at `index`, as a confirmed re-edit does.
    const auto reEdit = [&](size_t index, std::shared_ptr<PXFilter> replacement, const std::string& after) {
      const auto step = manager().getUndoFilterAtIndex(index);
      ASSERT_TRUE(manager().beginReEditFilter(step)) << after;
      manager().generatePreviewImageForReEditFilter_completionBlock(step, [] {});
      drainRenders();
      manager().addFilter(std::move(replacement));
      manager().endReEditFilter();
      render(after);
    };
    const auto steps = [] {
      return FilterList{brightness(1.3f), sliderStep("PXContrastFilter", 1.4f), saturation(0.3f),
                        sliderStep("PXGammaFilter", 1.5f), lookup("lut_b3.tex"), brightness(0.8f),
                        sliderStep("PXTemperatureFilter", 0.6f), saturation(1.6f)};
    };
    for (const auto& step : steps()) manager().addFilter(step);
    render("the first render");
    reEdit(2, saturation(1.8f), "a change of the third step");
    reEdit(2, saturation(0.6f), "the third step changed again");
    reEdit(5, brightness(1.5f), "then a change of the sixth");
    // The chain is again what it was at first except for the sixth step, so results kept from the
    // first render may fit for some steps and not for others.
    reEdit(2, saturation(0.3f), "the third step back to its first value");
    reEdit(7, saturation(0.2f), "a change of the last step");
    reEdit(0, brightness(0.6f), "a change of the first step");
    manager().undo();
    expectFresh("undo");
    manager().undo();
    expectFresh("a second undo");
    manager().redo();
    expectFresh("redo");
    // Two undos and one redo leave seven of the eight steps applied and one on the redo list; this
    // add drops that one and makes the chain eight long again.
    manager().addFilter(sliderStep("PXVibranceFilter", 1.8f));
    render("a step added over the redo list");
    reEdit(3, sliderStep("PXGammaFilter", 0.6f), "a change in the middle after that");
    manager().reset();
    for (const auto& step : steps()) manager().addFilter(step);
    render("the first chain again after reset");
    // Same steps, other pixels: the sides are swapped to 200 by 300, and results kept for the
    // first photo must not be found for this one.
    usePhoto(photoOfSize(H, W));
    for (const auto& step : steps()) manager().addFilter(step);
    render("the same chain on another photo");
  }
  PXSetPointStepFusion(true);
}

// Re-renders start from the photo as the geometry left it, kept from the
// render before; a new photo or any change of a slot, in place or by a new
// filter, must show.
TEST_F(FilterManagerTest, ThePreviewBaseIsRenderedAgainWhenThePhotoOrTheGeometryChanges) {
  const auto render = [&] {
    manager().updatePreviewImage([] {});
    drainRenders();
    const auto image = core().previewResultImage();
    return image ? image->createUIImage(1) : nullptr;
  };
  usePhoto(photoOfSize(600, 400));
  manager().addFilter(brightness(1.2f));
  const auto first = render();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), (gfx::Size{600, 400}));

  const auto crop = cropTo(0, 0, 300, 400);
  manager().setCropFilter(crop);
  EXPECT_EQ(render()->size(), (gfx::Size{300, 400}));
  // The crop already in the slot is changed through its parameters and the manager is not told, so
  // the render has to look at the values, not just at whether the slot holds the same object.
  setFloats(*crop, "cropRect", {0, 0, 600, 200});
  EXPECT_EQ(render()->size(), (gfx::Size{600, 200})) << "a slot changed in place";
  manager().setCropFilter(nullptr);
  const auto again = render();
  EXPECT_EQ(again->copyPixels(gfx::PixelLayout::RGBX), first->copyPixels(gfx::PixelLayout::RGBX));

  // Another photo of the same size.
  std::vector<uint8_t> grey(600 * 400 * 4, 100);
  usePhoto(PXImageWrapper::initWithCGImage(
      gfx::Image::createFromPixels(grey.data(), 600 * 4, 600, 400, gfx::PixelLayout::RGBX)));
  // The reset in usePhoto emptied the stack, so the step is added again. With size and steps equal
  // to the first render, the photo is the one thing left to tell them apart.
  manager().addFilter(brightness(1.2f));
  const auto other = render();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->copyPixels(gfx::PixelLayout::RGBX), first->copyPixels(gfx::PixelLayout::RGBX));
}

TEST_F(FilterManagerTest, ReEditPreviewHoldsTheStepsBeforeTheReEditedOne) {
  usePhoto(photoOfSize(300, 200));
  manager().setCropFilter(cropTo(30, 20, 200, 150));
  const auto first = brightness(0.5f), second = saturation(0.0f);
  manager().addFilter(first);
  manager().addFilter(second);
  manager().updatePreviewImage([] {});
  drainRenders();
  const auto normal = core().previewResultImage();
  preview_->shown.clear();

  // Without a begun re-edit the result would land in the normal slot.
  {
    fnd::LogCapture log;
    manager().generatePreviewImageForReEditFilter_completionBlock(first, [] { ADD_FAILURE(); });
    EXPECT_EQ(log.count(), 1u);
  }

  ASSERT_TRUE(manager().beginReEditFilter(first));
  int completions = 0;
  manager().generatePreviewImageForReEditFilter_completionBlock(first, [&] { ++completions; });
  drainRenders();
  EXPECT_EQ(completions, 1);
  const auto beforeFirst = core().previewResultImage();
  ASSERT_NE(beforeFirst, nullptr);
  ASSERT_NE(beforeFirst, normal);
  const auto geometryOnly = manager().generatePreviewImageAfterEdited();
  EXPECT_EQ(beforeFirst->getSize(), (gfx::Size{200, 150}));
  // The limit is zero: there are no steps before the first, so the result is the cropped photo,
  // 200 by 150, with no step run on it.
  EXPECT_LE(differenceOf(pixelsOf(*beforeFirst), pixelsOf(*geometryOnly)).max, 0)
      << "re-editing the first step renders no step";
  EXPECT_TRUE(preview_->shown.empty()) << "the main preview is not updated";

  // previewResultImage chooses between two pictures: during a re-edit it gives the one before the
  // edited step, but once cancelling is set it gives the normal preview again, which the re-edit
  // render did not overwrite.
  manager().setIsCancellingFilter(true);
  EXPECT_EQ(core().previewResultImage(), normal) << "the normal slot was not touched";
  manager().setIsCancellingFilter(false);
  manager().endReEditFilter();

  ASSERT_TRUE(manager().beginReEditFilter(second));
  manager().generatePreviewImageForReEditFilter_completionBlock(second, [] {});
  drainRenders();
  auto expected = manager().generatePreviewImageAfterEdited();
  // The second step's re-edit picture is the cropped photo with the first step run, built here by
  // hand after the drain, so the queue is idle while GL runs on this thread.
  first->process(*expected);
  EXPECT_LE(differenceOf(pixelsOf(*core().previewResultImage()), pixelsOf(*expected)).max, 1);
  manager().endReEditFilter();
}

TEST_F(FilterManagerTest, FailingStepsLeaveTheImageAsItWasAndLog) {
  usePhoto(photoOfSize(120, 80));
  manager().addFilter(brightness(0.5f));
  // Rendered while brightness is the one step in the stack, before the two failing steps join it;
  // the chain of three must then give exactly this.
  const auto expected = manager().generatePreviewImageAfterFiltered();
  manager().addFilter(lookup("lut_missing.tex"));
  manager().addFilter(std::make_shared<MissingProgramStep>());
  {
    fnd::LogCapture log;
    manager().updatePreviewImage([] {});
    drainRenders();
    EXPECT_GE(log.countContaining("lut_missing"), 1u);
    EXPECT_GE(log.countContaining("no_such_program"), 1u);
  }
  const auto shown = core().previewResultImage();
  EXPECT_LE(differenceOf(pixelsOf(*shown), pixelsOf(*expected)).max, 0)
      << "the failing steps changed nothing, the others still ran";

  // A step that drops the image does not pass a blank off as the chain's result.
  manager().addFilter(std::make_shared<DroppingStep>());
  fnd::LogCapture log;
  int completions = 0;
  manager().updatePreviewImage([&] { ++completions; });
  drainRenders();
  // Starts as a real 1 by 1 image, so finding null afterwards proves that the callback delivered
  // null and not that it did not run.
  auto exported = gfx::Image::createFromPixels("\1\2\3\4", 4, 1, 1, gfx::PixelLayout::RGBX);
  bool exportCalled = false;
  manager().processImageSize_completionBlock({120, 80}, [&](std::shared_ptr<gfx::Image> image) {
    exportCalled = true;
    exported = std::move(image);
  });
  drainRenders();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(core().previewResultImage(), shown) << "the preview result is kept";
  EXPECT_TRUE(exportCalled);
  EXPECT_EQ(exported, nullptr) << "the export reports the failure";
  // Two lines, one from the preview and one from the export, since both run the same chain.
  EXPECT_EQ(log.countContaining("DroppingStep) left no image"), 2u);
}

TEST_F(FilterManagerTest, ResetIsComplete) {
  usePhoto(photoOfSize(120, 80));
  manager().addFilter(tagStep(1));
  manager().addFilter(tagStep(2));
  manager().undo();
  // Together with the steps above and the lines below, this leaves something for reset to empty in
  // many places: both lists, a slot, an open re-edit inside a DIY filter and the cancelling flag.
  // The turn matters for the size check: had it survived, the preview would be 80 by 120.
  manager().setRotateFilter(quarterTurn());
  auto diy = std::make_shared<PXDIYFilter>();
  const auto member = tagStep(3);
  diy->addSubFilter(member);
  ASSERT_TRUE(manager().beginReEditFilter_ofDIYFilter(member, diy));
  manager().setIsCancellingFilter(true);
  drainRenders();
  preview_->shown.clear();

  manager().reset();
  EXPECT_EQ(manager().count(), 0u);
  EXPECT_EQ(manager().redoFilterArrayCount(), 0u);
  EXPECT_EQ(manager().rotateFilter(), nullptr);
  EXPECT_FALSE(manager().isReEditingFilter());
  EXPECT_FALSE(manager().isCancellingFilter());
  EXPECT_EQ(manager().DIYFilter(), nullptr);
  EXPECT_EQ(manager().currentReEditFilterIndex(), PXFilterManager::kNotFound);
  const auto result = core().previewResultImage();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->getSize(), (gfx::Size{120, 80})) << "the unedited photo, never enlarged";
  ASSERT_EQ(preview_->shown.size(), 1u);
  EXPECT_EQ(preview_->shown[0], result);
}

// ================================================================ shuffle

TEST_F(FilterManagerTest, ShuffleWithNoPanelRegisteredStagesNothing) {
  usePhoto(photoOfSize(120, 80));
  fnd::LogCapture log;
  manager().shuffle();
  drainRenders();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"shuffle: no preset or overlay panel is registered; nothing staged"});
  EXPECT_FALSE(manager().isShuffleStaged());
  EXPECT_TRUE(busy_->events.empty());
}

TEST_F(FilterManagerTest, ShuffleStagesWhatItsContributorsAddedWithoutApplyingIt) {
  usePhoto(photoOfSize(120, 80));
  // The presets share one value, so it does not matter which of them the shuffle picks. Of the
  // five overlays, two add a step and three run without adding, which gives six runs but three
  // staged steps: 0.5, 0.9 and 0.8 in that order.
  for (std::string_view preset : PXShufflePresetPanelClassNames) registerShuffle(preset, 0.5f, true);
  registerShuffle("PXPaperPanelViewController", 0.9f, true);
  registerShuffle("PXNoisePanelViewController", 0.9f, false);
  registerShuffle("PXBokehPanelViewController", 0.9f, false);
  registerShuffle("PXLightleakPanelViewController", 0.9f, false);
  registerShuffle("PXFrame2PanelViewController", 0.8f, true);
  const auto redone = tagStep(1);
  manager().addFilter(redone);
  manager().undo();
  drainRenders();
  const auto before = core().previewResultImage();
  busy_->events.clear();
  preview_->shown.clear();

  manager().shuffle();
  drainRenders();
  EXPECT_EQ(busy_->events, (std::vector<std::string>{"show:", "hide"}));
  const auto runs = probeRuns();
  ASSERT_EQ(runs.size(), 6u) << "one preset and five overlay contributors";
  for (const ProbeRun& run : runs) {
    EXPECT_TRUE(run.onFilterQueue);
    EXPECT_TRUE(run.previewFlag);
    EXPECT_TRUE(run.backgroundContextCurrent);
  }
  ASSERT_TRUE(manager().isShuffleStaged());
  const FilterList staged = manager().shuffleFilterArray();
  ASSERT_EQ(staged.size(), 3u);
  for (const auto& step : staged) EXPECT_FALSE(step->canCacheResources());
  EXPECT_FLOAT_EQ(staged[0]->parameterValueContainer()->getFloatValueForParameter("parameter"), 0.5f);
  EXPECT_FLOAT_EQ(staged[2]->parameterValueContainer()->getFloatValueForParameter("parameter"), 0.8f);
  EXPECT_EQ(core().previewResultImage(), before) << "staged, not applied";
  EXPECT_EQ(manager().count(), 0u);
  ASSERT_EQ(preview_->shown.size(), 1u);
  EXPECT_EQ(preview_->shown[0], manager().shuffleImage());

  // The staged steps reproduce the staged image from the preview result.
  auto replay = before->clone();
  for (const auto& step : staged) step->process(*replay);
  EXPECT_LE(differenceOf(pixelsOf(*replay), pixelsOf(*manager().shuffleImage())).max, 1);

  const auto shuffled = manager().shuffleImage();
  // Committing moves the staged steps to the applied list and makes the staged image the preview
  // result without a render. The redo list stays, unlike after addFilter, so the earlier step can
  // still follow: 3 staged and 1 redone make 4.
  manager().finishShuffle();
  EXPECT_FALSE(manager().isShuffleStaged());
  EXPECT_EQ(manager().filterArray(), staged);
  EXPECT_EQ(core().previewResultImage(), shuffled);
  ASSERT_TRUE(manager().canRedo()) << "committing a shuffle keeps the redo list";
  manager().redo();
  EXPECT_EQ(manager().filterArray().back(), redone) << "a redo appends behind the shuffle steps";
  EXPECT_EQ(manager().count(), 4u);
  drainRenders();  // before this test's images go
}

TEST_F(FilterManagerTest, ShuffleLeavesOutUnregisteredContributorsAndSaysSo) {
  usePhoto(photoOfSize(120, 80));
  // No preset is registered, just one overlay, and that is enough to stage a look. The missing
  // names share a single log line, which is why both counts below are 1.
  registerShuffle("PXPaperPanelViewController", 0.9f, true);
  fnd::LogCapture log;
  manager().shuffle();
  drainRenders();
  EXPECT_EQ(log.countContaining("shuffle: left out, not registered: PX"), 1u);
  EXPECT_EQ(log.countContaining("PXNoisePanelViewController"), 1u);
  ASSERT_TRUE(manager().isShuffleStaged());
  EXPECT_EQ(manager().shuffleFilterArray().size(), 1u);

  manager().reset();
  EXPECT_FALSE(manager().isShuffleStaged()) << "reset drops a staged shuffle";
}

TEST_F(FilterManagerTest, ExportCommitsAStagedShuffleFirst) {
  usePhoto(photoOfSize(120, 80));
  registerShuffle(PXShufflePresetPanelClassNames[0], 0.5f, true);
  registerShuffle(PXShufflePresetPanelClassNames[1], 0.5f, true);
  registerShuffle(PXShufflePresetPanelClassNames[2], 0.5f, true);
  manager().shuffle();
  drainRenders();
  ASSERT_TRUE(manager().isShuffleStaged());
  const FilterList staged = manager().shuffleFilterArray();

  std::shared_ptr<gfx::Image> exported;
  manager().processImageSize_completionBlock({120, 80}, [&](std::shared_ptr<gfx::Image> image) {
    exported = std::move(image);
  });
  // Checked before the drain: the commit happens inside the call, on this thread, and does not
  // wait for the export to be rendered.
  EXPECT_EQ(manager().filterArray(), staged);
  EXPECT_TRUE(manager().canUndo());
  drainRenders();
  ASSERT_NE(exported, nullptr);
  const auto asWrapper = PXImageWrapper::initWithCGImage(exported);
  EXPECT_LE(differenceOf(pixelsOf(*asWrapper), pixelsOf(*core().previewResultImage())).max, 1)
      << "the export holds the shuffle's step";
}

// A shuffle (each preset adding brightness 1.4) staged over one applied
// brightness step, with the preview rendered.
class StagedShuffleTest : public FilterManagerTest {
 protected:
  void SetUp() override {
    FilterManagerTest::SetUp();
    usePhoto(photoOfSize(120, 80));
    for (std::string_view preset : PXShufflePresetPanelClassNames) registerShuffle(preset, 1.4f, true);
    // The step and its preview come before the shuffle, because a look is composed on the current
    // preview result. The drains keep to one render in flight, and the second one also waits until
    // the look is staged.
    manager().addFilter(brightness(0.4f));
    manager().updatePreviewImage([] {});
    drainRenders();
    manager().shuffle();
    drainRenders();
    ASSERT_TRUE(manager().isShuffleStaged());
  }
};

// The staged look is the last thing done: undo takes back the look alone,
// the applied step kept, and redo waits while a look is staged.
TEST_F(StagedShuffleTest, AnUndoTakesBackTheStagedLookAloneAndRedoWaits) {
  const auto applied = manager().filterArray();
  // redo does nothing while a look is staged, and canRedo says so. After the undo the look itself
  // is what a redo would bring back, so canRedo turns true although no applied step was undone.
  manager().redo();
  EXPECT_TRUE(manager().isShuffleStaged()) << "nothing was undone after the look";
  EXPECT_FALSE(manager().canRedo());
  EXPECT_TRUE(manager().canUndo());
  manager().undo();
  EXPECT_FALSE(manager().isShuffleStaged());
  drainRenders();
  ASSERT_FALSE(preview_->shown.empty());
  EXPECT_EQ(preview_->shown.back(), core().previewResultImage()) << "the screen shows the chain, no look";
  manager().finishShuffle();  // a panel opened: nothing staged to commit
  EXPECT_EQ(manager().filterArray(), applied) << "the step stays";
  EXPECT_TRUE(manager().canRedo()) << "the look can come back";
}

TEST_F(StagedShuffleTest, FinishedWhileAnUndosRenderIsQueuedCommitsNothing) {
  // The queue is held, so the undo's render is still waiting when the
  // shuffle would be finished: the preview result is still the one the
  // shuffle was composed on.
  manager().undo();  // the look
  manager().redo();  // back again
  ASSERT_TRUE(manager().isShuffleStaged());
  std::promise<void> release;
  filterQueue()->async([held = release.get_future().share()] { held.wait(); });
  manager().undo();  // the look
  manager().undo();  // the step, its render held
  // By now the look is dropped and the step undone, but the stored preview still shows the step,
  // as the undo's render waits behind the hold. A commit here would put back a look composed over
  // the undone step, so nothing may happen.
  manager().finishShuffle();
  release.set_value();
  drainRenders();

  EXPECT_EQ(manager().count(), 0u);
  const auto expected = manager().generatePreviewImageFromOriginalImage();
  EXPECT_LE(differenceOf(pixelsOf(*core().previewResultImage()), pixelsOf(*expected)).max, 1)
      << "the preview holds neither the undone step nor the dropped look";
  ASSERT_FALSE(preview_->shown.empty());
  EXPECT_EQ(preview_->shown.back(), core().previewResultImage());
}

// Whatever a person does with dice, undo, redo, a panel's confirm and reset,
// the export is what the screen shows: every sequence of up to three of
// them, after a brightness step confirmed.
TEST_F(FilterManagerTest, TheExportIsWhatTheScreenShowsAfterEverySequence) {
  for (std::string_view preset : PXShufflePresetPanelClassNames) registerShuffle(preset, 1.4f, true);
  registerShuffle("PXPaperPanelViewController", 0.7f, true);
  enum Op { Dice, Undo, Redo, Confirm, Reset };
  static constexpr const char* kNames[] = {"dice", "undo", "redo", "confirm", "reset"};
  const auto photo = photoOfSize(120, 80);
  auto run = [&](Op op) {
    switch (op) {
      case Dice:
        manager().shuffle();
        break;
      case Undo:
        manager().undo();
        break;
      case Redo:
        manager().redo();
        break;
      case Confirm:
        // Opening a panel commits a staged look; its confirm adds a step
        // and shows the chain with it.
        manager().finishShuffle();
        manager().addFilter(saturation(0.3f));
        manager().updatePreviewImage([] {});
        break;
      case Reset:
        manager().reset();
        break;
    }
    drainRenders();
  };
  std::vector<std::vector<Op>> sequences{{}};
  // Grows the list in place by length. begin and end enclose the sequences of the previous length;
  // end is fixed before the inner loop, since the additions go behind it. With five actions this
  // gives 1 + 5 + 25 + 125 = 156 sequences, the empty one included.
  for (size_t begin = 0, length = 1; length <= 3; ++length) {
    const size_t end = sequences.size();
    for (size_t i = begin; i < end; ++i) {
      for (int op = Dice; op <= Reset; ++op) {
        // Copied out first, because push_back may move the vector's storage.
        auto longer = sequences[i];
        longer.push_back(Op(op));
        sequences.push_back(std::move(longer));
      }
    }
    begin = end;
  }
  std::string differing;
  for (const auto& sequence : sequences) {
    std::string name;
    for (Op op : sequence) name += std::string(name.empty() ? "" : ", ") + kNames[op];
    SCOPED_TRACE(name);
    // Each sequence gets its own wrapper, as the photo is handed to the store and gives up its
    // image there.
    usePhoto(photo->clone());
    manager().addFilter(brightness(0.6f));
    manager().updatePreviewImage([] {});
    drainRenders();
    for (Op op : sequence) run(op);
    ASSERT_FALSE(preview_->shown.empty());
    const auto screen = preview_->shown.back();
    ASSERT_NE(screen, nullptr);
    std::shared_ptr<gfx::Image> exported;
    manager().processImageSize_completionBlock({120, 80}, [&](std::shared_ptr<gfx::Image> image) {
      exported = std::move(image);
    });
    drainRenders();
    ASSERT_NE(exported, nullptr);
    const Difference d = differenceOf(pixelsOf(*PXImageWrapper::initWithCGImage(exported)), pixelsOf(*screen));
    // Differences are gathered and reported together at the end, so one run names the whole set of
    // sequences that go wrong. Two levels are allowed between the image composed step by step and
    // the rendered chain.
    if (d.max > 2) differing += "\n  brightness, " + name + ": " + std::to_string(d.max);
  }
  EXPECT_TRUE(differing.empty()) << "the export differs from the screen after:" << differing;
}

// ================================================================ export agrees with the preview

class ChainAtTwelveMegapixels : public FilterManagerTest {
 protected:
  void SetUp() override {
    FilterManagerTest::SetUp();
    usePhoto(photoOfSize(4000, 3000));
  }

  // The preview render of the chain, and the export of it at `exportSize`
  // scaled to the preview's size.
  void renderBoth(gfx::Size exportSize, std::shared_ptr<PXImageWrapper>& preview,
                  std::shared_ptr<gfx::Image>& exported) {
    manager().updatePreviewImage([] {});
    drainRenders();
    manager().processImageSize_completionBlock(exportSize, [&](std::shared_ptr<gfx::Image> image) {
      exported = std::move(image);
    });
    drainRenders();
    preview = core().previewResultImage();
  }

  static Pixels scaledTo(const std::shared_ptr<gfx::Image>& image, gfx::Size size) {
    auto wrapper = PXImageWrapper::initWithCGImage(image);
    wrapper->scaleToFitMaxSize(size);
    return pixelsOf(*wrapper);
  }
};

TEST_F(ChainAtTwelveMegapixels, ExportOfPointWiseStepsAgreesWithThePreview) {
  manager().addFilter(brightness(1.3f));
  manager().addFilter(saturation(0.4f));
  manager().addFilter(lookup("lut_b3.tex"));
  std::shared_ptr<PXImageWrapper> preview;
  std::shared_ptr<gfx::Image> exported;
  renderBoth({4000, 3000}, preview, exported);
  ASSERT_NE(preview, nullptr);
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->pixelWidth(), 4000);
  EXPECT_EQ(exported->pixelHeight(), 3000);
  EXPECT_EQ(preview->getSize(), (gfx::Size{750, 563}));

  const Pixels shown = pixelsOf(*preview);
  const Difference d = differenceOf(scaledTo(exported, preview->getSize()), shown);
  // The export runs the steps and is scaled afterwards, while the preview is scaled first; where
  // neighbouring pixels differ a lot the two orders can give different values. So the mean is held
  // tight and the maximum looser.
  EXPECT_LT(d.mean, 0.5);
  EXPECT_LE(d.max, 8);
  const auto photoPreview = manager().generatePreviewImageFromOriginalImage();
  // Guards against a chain that does nothing, in which case preview and export would agree without
  // proving anything.
  EXPECT_GT(differenceOf(pixelsOf(*photoPreview), shown).mean, 10) << "the chain did change the photo";
}

TEST_F(ChainAtTwelveMegapixels, ExportWithCropAndQuarterTurnHasTheEditedSize) {
  manager().setCropFilter(cropTo(200, 100, 3000, 2400));
  manager().setRotateFilter(quarterTurn());
  manager().addFilter(brightness(1.2f));
  const gfx::Size edited = manager().imageSizeAfterEdited();
  EXPECT_EQ(edited, (gfx::Size{2400, 3000}));

  std::shared_ptr<PXImageWrapper> preview;
  std::shared_ptr<gfx::Image> exported;
  renderBoth(edited, preview, exported);
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->pixelWidth(), 2400);
  EXPECT_EQ(exported->pixelHeight(), 3000);
  ASSERT_NE(preview, nullptr);
  // The crop of 3000 by 2400 turns into 2400 by 3000. At 750 pixels wide the height is 3000 * 750
  // / 2400 = 937.5, rounded up to 938.
  EXPECT_EQ(preview->getSize(), (gfx::Size{750, 938}));
  const Difference d = differenceOf(scaledTo(exported, preview->getSize()), pixelsOf(*preview));
  EXPECT_LT(d.mean, 0.5);
  EXPECT_LE(d.max, 12);
}

// ================================================================ a random walk against a model

// The lists as plain vectors, changed the way the operations are documented.
struct EditModel {
  FilterList applied;
  // Newest undone step at the back, so an undo pushes and a redo pops there, and
  // getRedoFilterAtIndex(0) has to equal back().
  FilterList redo;
  std::array<std::shared_ptr<PXFilter>, 5> slots;
};

std::array<std::shared_ptr<PXFilter>, 5> slotsOf(const PXFilterManager& m) {
  // The order fixes the numbers used by the walk: 0 crop, 1 turn, 2 straightening, 3 horizontal
  // and 4 vertical perspective.
  return {m.cropFilter(), m.rotateFilter(), m.straightFilter(), m.horizontalPerspectiveCorrectionFilter(),
          m.verticalPerspectiveCorrectionFilter()};
}

TEST_F(FilterManagerTest, ThousandRandomEditsMatchAPlainModel) {
  ui::ScopedScreenOverride small({{48, 92}, 1, 1});  // small previews and thumbnails keep it quick
  usePhoto(greyPhoto(64, 48));
  // A fixed seed, so a failure can be repeated; the trace below names the seed and the step. The
  // distribution's algorithm is left to the standard library, so another library may walk a
  // different path.
  constexpr uint32_t kSeed = 20240611;
  std::mt19937 random(kSeed);
  // n must be at least 1: for 0 the upper bound n - 1 would wrap round to the largest size_t. The
  // call with the list's own length is therefore guarded by a check for an empty list, and the
  // calls for delete and move add to that length.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  EditModel model;
  int32_t nextTag = 0;
  fnd::LogCapture log;  // out-of-range picks log by design

  for (int step = 0; step < 1000; ++step) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", step " + std::to_string(step));
    const size_t n = model.applied.size();
    std::string op;
    // Nine equally likely outcomes, of which adding has two, so the applied list tends to grow and
    // the other operations find something to work on.
    switch (pick(9)) {
      case 0:
      case 1: {
        op = "add";
        auto f = tagStep(nextTag++);
        manager().addFilter(f);
        model.applied.push_back(f);
        model.redo.clear();
        break;
      }
      case 2:
        op = "undo";
        drainRenders();  // one render in flight; the edits below overlap it
        manager().undo();
        if (n > 0) {
          model.redo.push_back(model.applied.back());
          model.applied.pop_back();
        }
        break;
      case 3:
        op = "redo";
        drainRenders();
        manager().redo();
        if (!model.redo.empty()) {
          model.applied.push_back(model.redo.back());
          model.redo.pop_back();
        }
        break;
      case 4: {
        op = "re-edit";
        if (n == 0) break;
        const size_t i = pick(n);
        ASSERT_TRUE(manager().beginReEditFilter(model.applied[i]));
        if (pick(4) != 0) {  // confirmed; otherwise cancelled
          auto f = tagStep(nextTag++);
          manager().addFilter(f);
          model.applied[i] = f;
        }
        manager().endReEditFilter();
        break;
      }
      case 5: {
        op = "delete";
        const size_t i = pick(n + 2);  // now and then past the end
        manager().removeUndoFilterAtIndex(i);
        if (i < n) model.applied.erase(model.applied.begin() + std::ptrdiff_t(i));
        break;
      }
      case 6: {
        op = "move";
        // The values run from 0 to n, and n itself is past the end. The manager then has to
        // refuse, and the model skips the move.
        const size_t from = pick(n + 1), to = pick(n + 1);
        manager().moveFilterAtIndex_toIndex(from, to);
        if (from < n && to < n) {
          auto f = model.applied[from];
          // Taken out first and then inserted at to, the same counting as in the test of moves:
          // from 0 to 2 in a, b, c gives b, c, a.
          model.applied.erase(model.applied.begin() + std::ptrdiff_t(from));
          model.applied.insert(model.applied.begin() + std::ptrdiff_t(to), f);
        }
        break;
      }
      case 7: {
        op = "slot";
        const size_t k = pick(5);
        const bool fill = pick(3) != 0;
        std::shared_ptr<PXFilter> f;
        switch (k) {
          case 0: {
            auto crop = fill ? cropTo(4, 4, 40, 30) : nullptr;
            manager().setCropFilter(crop);
            f = crop;
            break;
          }
          case 1: {
            auto rotate = fill ? quarterTurn() : nullptr;
            manager().setRotateFilter(rotate);
            f = rotate;
            break;
          }
          case 2: {
            auto straight = fill ? straighten(0.05f) : nullptr;
            manager().setStraightFilter(straight);
            f = straight;
            break;
          }
          default: {
            auto perspective = fill ? std::make_shared<PXPerspectiveCorrectionFilter>() : nullptr;
            (k == 3 ? manager().setHorizontalPerspectiveCorrectionFilter(perspective)
                    : manager().setVerticalPerspectiveCorrectionFilter(perspective));
            f = perspective;
          }
        }
        model.slots[k] = f;
        break;
      }
      default:
        // A reset comes up about once in 72 steps (1 in 9, then 1 in 8), some 14 times in the
        // walk, so the lists have time to grow in between.
        if (pick(8) == 0) {
          op = "reset";
          drainRenders();  // reset renders the photo on this thread
          manager().reset();
          model = EditModel{};
        } else {
          op = "history re-render";
          drainRenders();
          manager().updatePreviewImage([] {});
        }
    }
    SCOPED_TRACE(op);
    // The model is compared after each operation, whether a render is still running or not: what
    // the queue does must not show in the lists.
    ASSERT_EQ(manager().filterArray(), model.applied);
    ASSERT_EQ(manager().redoFilterArray(), model.redo);
    ASSERT_EQ(slotsOf(manager()), model.slots);
    ASSERT_EQ(manager().canUndo(), !model.applied.empty());
    ASSERT_EQ(manager().canRedo(), !model.redo.empty());
    ASSERT_FALSE(manager().isReEditingFilter());
    if (!model.redo.empty()) {
      ASSERT_EQ(manager().getRedoFilterAtIndex(0), model.redo.back());
    }
  }
  drainRenders();
  // The refused indices may log, but a render that gave up or dropped a step may not, even though
  // the walk edits the stack while renders run.
  EXPECT_EQ(log.countContaining("render abandoned"), 0u);
  EXPECT_EQ(log.countContaining("left out of the render"), 0u);
}

}  // namespace
