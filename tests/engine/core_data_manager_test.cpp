/*
 * Exercises the shared manager's preview slots, the random number and screen helpers, the launch
 * of the GL contexts and the render queue. Much of the state is process-wide (the singleton, the
 * shared user defaults, the current GL context), so the fixture and the scope guards put back what
 * a test changes. The GL tests start with ensureOpenGLES, which brings the contexts up at the
 * first call and afterwards only makes the UI context current, so they do not depend on their
 * order. Work sent to the filter queue reports back through an atomic flag, which the main thread
 * waits for while running its own loop.
 */
#include "engine/core_data_manager.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace core_data_manager_test {

// The image wrapper comes with a later layer; the manager only stores and
// hands back its pointers, so the tests use handles that own some memory and
// are never dereferenced.
template <class T>
std::shared_ptr<T> opaqueHandle() {
  // The aliasing constructor shares ownership of this block while the stored pointer has type T*.
  // Two handles alive at the same time therefore differ in address, which the equality checks rely
  // on. The block is freed as a max_align_t, so T's destructor is not needed and T may stay an
  // incomplete type.
  auto owner = std::make_shared<std::max_align_t>();
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// GL comes up once per process, as at launch; the log lines of that launch
// are kept for the test that reads them.
std::vector<std::string>& launchLogLines() {
  // Empty until ensureOpenGLES has run the launch.
  static std::vector<std::string> lines;
  return lines;
}

// A non-null UI context means GL is already up. It is then only made current again, because an
// earlier test may have left another context or none. On the first call the capture has to exist
// before initOpenGLES runs, or the launch lines would be lost.
void ensureOpenGLES() {
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  if (auto ui = manager.UIGLContext()) {
    ui->makeCurrent();
    return;
  }
  fnd::LogCapture capture;
  manager.initOpenGLES();
  launchLogLines() = capture.lines();
}

// The completion being waited for runs on the waiting thread itself, so this must keep the main
// loop going; blocking on the flag would keep the completion from ever running.
bool runMainUntil(const std::atomic<bool>& done) {
  return dispatch::runUntil([&] { return done.load(); }, 30);
}


// The two traits are checked at compile time. At run time the address is also taken in a block on
// the filter queue; sync returns after the block has run, so fromQueue is set before the
// comparison.
TEST(CoreDataManager, IsReachedOnlyThroughSharedSingleton) {
  static_assert(!std::is_default_constructible_v<PXCoreDataManager>);
  static_assert(!std::is_copy_constructible_v<PXCoreDataManager>);
  PXCoreDataManager* fromQueue = nullptr;
  filterQueue()->sync([&] { fromQueue = &PXCoreDataManager::sharedSingleton(); });
  EXPECT_EQ(fromQueue, &PXCoreDataManager::sharedSingleton());
}

// ---------------------------------------------------------------- slots

class PreviewSlots : public ::testing::Test {
 protected:
  // The manager asks these providers which slot to use, so a test switches slots by flipping the
  // two atomics. The lambdas hold this, so TearDown has to replace them before the fixture goes
  // away.
  void SetUp() override {
    manager().setReEditStateProviders([this] { return reEditing_.load(); }, [this] { return cancelling_.load(); });
  }
  // The setter writes to the slot the providers select, so each slot is emptied in its own state:
  // first the re-edit slot, with cancelling off, then the normal one. The providers are removed
  // last, because without them the re-edit slot can no longer be reached.
  void TearDown() override {
    cancelling_ = false;
    reEditing_ = true;
    manager().setPreviewResultImage(nullptr);
    reEditing_ = false;
    manager().setPreviewResultImage(nullptr);
    manager().setReEditStateProviders({}, {});
  }
  static PXCoreDataManager& manager() { return PXCoreDataManager::sharedSingleton(); }

  std::atomic<bool> reEditing_{false};
  std::atomic<bool> cancelling_{false};
};

TEST_F(PreviewSlots, WithoutEditStackTheNormalSlotIsUsed) {
  // Empty functions must be accepted as providers and count as not re-editing.
  manager().setReEditStateProviders({}, {});
  auto image = opaqueHandle<PXImageWrapper>();
  manager().setPreviewResultImage(image);
  EXPECT_EQ(manager().previewResultImage(), image);
}

TEST_F(PreviewSlots, ReEditUsesItsOwnSlotUntilCancelled) {
  auto normal = opaqueHandle<PXImageWrapper>();
  auto beforeStep = opaqueHandle<PXImageWrapper>();
  // Both flags are still false, so this fills the normal slot. The reads below expect this image
  // to survive the write to the other slot.
  manager().setPreviewResultImage(normal);

  reEditing_ = true;
  manager().setPreviewResultImage(beforeStep);
  EXPECT_EQ(manager().previewResultImage(), beforeStep);

  // reEditing_ stays true here: cancelling takes precedence over it when a slot is chosen.
  cancelling_ = true;
  EXPECT_EQ(manager().previewResultImage(), normal) << "a cancelled re-edit reads the untouched normal slot";

  cancelling_ = false;
  reEditing_ = false;
  EXPECT_EQ(manager().previewResultImage(), normal);
  reEditing_ = true;
  EXPECT_EQ(manager().previewResultImage(), beforeStep) << "the re-edit slot keeps its last image";
}

TEST_F(PreviewSlots, ResetWhileReEditingClearsOnlyTheReEditSlot) {
  auto normal = opaqueHandle<PXImageWrapper>();
  manager().setPreviewResultImage(normal);
  manager().setOriginalImage(opaqueHandle<PXImageWrapper>());
  // Four bytes are one RGBX pixel, so the result image is a real image, unlike the opaque handles
  // around it.
  manager().setResultImage(gfx::Image::createFromPixels("\1\2\3\4", 4, 1, 1, gfx::PixelLayout::RGBX));

  reEditing_ = true;
  manager().setPreviewResultImage(opaqueHandle<PXImageWrapper>());
  // Runs with reEditing_ still true, which decides the preview slot that is cleared; the original
  // and result images go as well.
  manager().reset();
  EXPECT_EQ(manager().previewResultImage(), nullptr);
  EXPECT_EQ(manager().originalImage(), nullptr);
  EXPECT_EQ(manager().resultImage(), nullptr);

  reEditing_ = false;
  EXPECT_EQ(manager().previewResultImage(), normal);
}

// ---------------------------------------------------------------- free functions

TEST(RandomIntInRange, CoversTheInclusiveRangeEvenly) {
  // A fixed seed makes draws taken from std::rand repeat from run to run with the same C library.
  std::srand(20240601);
  std::array<int, 101> counts{};
  constexpr int kDraws = 101 * 1000;
  for (int i = 0; i < kDraws; ++i) {
    const int32_t v = randomIntInRange(0, 100);
    // These have to be ASSERTs: v is used as an index next, and a value outside 0..100 would write
    // past the array.
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 100);
    ++counts[static_cast<size_t>(v)];
  }
  // About 1000 each with a standard deviation near 32.
  for (size_t v = 0; v < counts.size(); ++v) {
    // The bounds lie 200 away from the mean, a little over six of those deviations (200 / 32 =
    // 6.25). An end value that got only half its share, about 500, would fail.
    EXPECT_GT(counts[v], 800) << v;
    EXPECT_LT(counts[v], 1200) << v;
  }

  // One slot for each value of -3..3, shifted by 3: -3 goes to index 0 and 3 to index 6. With 1000
  // even draws, missing one of seven values is practically impossible.
  bool seen[7] = {};
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = randomIntInRange(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    seen[v + 3] = true;
    ASSERT_EQ(randomIntInRange(5, 5), 5);
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// The draw r is passed in, so the rare largest value can be tested directly. With 101 values in
// 0..100, a draw of 2^30 is half of 2^31 and lands at 50.5, cut to 50. The largest draw becomes a
// full 1.0 as a float and would land at 101, so the result has to be held at 100.
TEST(RandomIntInRange, FloatRoundingPastTheEndIsCaught) {
  struct Case {
    int32_t a, b, r;
    int32_t expected;
    // True where the result had to be pulled back to b; the function then prints a marker, which
    // is compared below.
    bool overshoots;
  };
  // The smallest int32_t is spelled -2147483647 - 1 because 2147483648 does not fit an int.
  const Case cases[] = {
      {0, 100, 0, 0, false},
      {0, 100, 1 << 30, 50, false},
      {0, 100, 2147483647, 100, true},  // float(r) rounds up to 2^31
      {5, 5, 2147483647, 5, true},
      {-10, 10, 2147483647, 10, true},
      {-2147483647 - 1, 2147483647, 0, -2147483647 - 1, false},  // the full range does not overflow
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const int32_t v = randomIntInRangeFromDraw(c.a, c.b, c.r);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, c.expected) << c.a << ".." << c.b << " r=" << c.r;
    EXPECT_EQ(printed, c.overshoots ? "\n!!!!!" : "") << c.a << ".." << c.b << " r=" << c.r;
  }
}

TEST(ScreenProfile, PreviewAreaFollowsTheScreen) {
  {
    // The preview area is 60 points shorter than the screen: 568 - 60 = 508. In pixels that is 320
    // * 2 by 508 * 2, or 640 x 1016.
    ui::ScopedScreenOverride screen({{320, 568}, 2, 2});
    EXPECT_EQ(screenScale(), 2);
    EXPECT_EQ(previewAreaHeight(), 508);
    EXPECT_EQ(previewAreaPixelSize(), (gfx::Size{640, 1016}));
  }
  {
    // GL surfaces use the native scale, which may differ from the image scale.
    ui::ScopedScreenOverride screen({{414, 736}, 3, 2.5});
    // 414 * 2.5 = 1035 and (736 - 60) * 2.5 = 1690. Using the image scale of 3 by mistake would
    // give 1242 x 2028.
    EXPECT_EQ(screenScale(), 2.5);
    EXPECT_EQ(previewAreaPixelSize(), (gfx::Size{1035, 1690}));
  }

  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  // The size lives in the singleton, so the former value is put back at the end. EXPECT does not
  // leave the test on failure, so that line is still reached.
  const gfx::Size kept = manager.sizeOfFramePreviewView();
  manager.setSizeOfFramePreviewView({640, 1016});
  EXPECT_EQ(framePreviewViewSize(), (gfx::Size{640, 1016}));
  manager.setSizeOfFramePreviewView(kept);
}

TEST(ScreenProfile, ParsesOnlyWellFormedProfiles) {
  struct Case {
    const char* text;
    std::optional<ui::ScreenProfile> expected;
  };
  // A profile is width x height @ scale, with an optional second scale after a slash; without it
  // both scales are the same. The pixel limit is separate from the limit on points: 100x4096@2
  // reaches exactly 8192 pixels and passes, while 4096x2048@3 has valid sides but would need
  // 12288.
  const Case cases[] = {
      {"375x667@2", ui::ScreenProfile{{375, 667}, 2, 2}},
      {"320x568@2", ui::ScreenProfile{{320, 568}, 2, 2}},
      {"414x736@3/2.608", ui::ScreenProfile{{414, 736}, 3, 2.608}},
      {"", std::nullopt},
      {"375x667", std::nullopt},
      {"375@2x667", std::nullopt},
      {"375x667@0", std::nullopt},
      {"-375x667@2", std::nullopt},
      {"375x667@2x", std::nullopt},
      {"375x667@2/", std::nullopt},
      {"nanx667@2", std::nullopt},
      {"1e9x667@2", std::nullopt},
      {"375x667@100", std::nullopt},
      // Within what a screen can be: sides of 100 to 4096 points, scales of
      // 0.5 to 4, no side past 8192 device pixels.
      {"100x4096@2", ui::ScreenProfile{{100, 4096}, 2, 2}},
      {"1920x1080@0.5", ui::ScreenProfile{{1920, 1080}, 0.5, 0.5}},
      {"10000x10000@8", std::nullopt},
      {"1e-300x1e-300@1e-300", std::nullopt},
      {"375x667@1e-300", std::nullopt},
      {"99x667@2", std::nullopt},
      {"375x4097@1", std::nullopt},
      {"375x667@4.5", std::nullopt},
      {"4096x2048@3", std::nullopt},
      {"2048x2048@2/4.1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::parseScreenProfile(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ScreenProfile, IsChosenByTheSetting) {
  // Last to go: the settings are read again from the environment's own file.
  struct ReloadDefaultsAtEnd {
    ~ReloadDefaultsAtEnd() { fnd::UserDefaults::shared().reload(); }
  } reloadAtEnd;
  testsupport::TempDir home;
  // Locals end in reverse order: first the variable is restored, then the folder goes, and only
  // then does reloadAtEnd reload. Declared the other way round, it would read the settings from
  // the temporary home.
  ScopedEnv env("FOTAVIA_HOME", home.path().string());
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.reload();

  EXPECT_EQ(ui::mainScreen(), ui::ScreenProfile{}) << "no setting: 375 x 667 at 2";
  defaults.setString("ScreenProfile", "320x568@2");
  EXPECT_EQ(ui::mainScreen(), (ui::ScreenProfile{{320, 568}, 2, 2}));

  // Out of range: ignored, the default used, told once (the log and the
  // person) however often the screen is asked for.
  std::vector<std::string> told;
  fnd::UserDefaults::setNoticeHandler([&](const std::string& notice) { told.push_back(notice); });
  for (const char* setting : {"big", "10000x10000@8", "1e-300x1e-300@1e-300"}) {
    SCOPED_TRACE(setting);
    told.clear();
    defaults.setString("ScreenProfile", setting);
    fnd::LogCapture capture;
    // Asked twice on purpose: the second call must give the default again without another report.
    // Each new bad value is reported afresh, so every round expects exactly one.
    EXPECT_EQ(ui::mainScreen(), ui::ScreenProfile{});
    EXPECT_EQ(ui::mainScreen(), ui::ScreenProfile{});
    EXPECT_EQ(capture.countContaining("ScreenProfile"), 1u) << "a bad setting is reported once";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"ScreenProfile\" is out of range"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(setting), std::string::npos) << told[0];
  }
  // The handler refers to the local list told, so it is removed while that list still exists.
  fnd::UserDefaults::setNoticeHandler(nullptr);

  {
    ui::ScopedScreenOverride screen({{320, 480}, 1, 1});
    EXPECT_EQ(ui::mainScreen().size, (gfx::Size{320, 480})) << "a test override wins over the setting";
  }
}

TEST(DeviceModelName, IsTheMachineName) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_FALSE(deviceModelName().empty());
  EXPECT_EQ(deviceModelName(), names.machine);
}

// ---------------------------------------------------------------- GL and the render queue

TEST(OpenGLES, LaunchMakesBothContextsAndLeavesTheUIContextCurrent) {
  // The checks below hold on both paths through ensureOpenGLES, since each ends with the UI
  // context current.
  ensureOpenGLES();
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  ASSERT_NE(manager.UIGLContext(), nullptr);
  ASSERT_NE(manager.backgroundGLContext(), nullptr);
  EXPECT_EQ(uiGLContext(), manager.UIGLContext());
  EXPECT_EQ(gl::Context::current(), manager.UIGLContext());

  // An ASSERT, because both lines are indexed next. The order matters too: the UI context is
  // logged before the background one.
  ASSERT_EQ(launchLogLines().size(), 2u);
  EXPECT_EQ(launchLogLines()[0], "UIGLContext = " + manager.UIGLContext()->description());
  EXPECT_EQ(launchLogLines()[1], "BackgroundGLContext = " + manager.backgroundGLContext()->description());

  // With no context current, the next check can pass only if useUIGLContext makes the UI context
  // current itself.
  clearCurrentGLContext();
  EXPECT_EQ(gl::Context::current(), nullptr);
  EXPECT_EQ(useUIGLContext(), manager.UIGLContext());
  EXPECT_TRUE(manager.UIGLContext()->isCurrent());
}

TEST(RenderQueue, IsOneSerialQueueWithItsLabel) {
  EXPECT_EQ(filterQueue(), filterQueue());
  EXPECT_EQ(filterQueue()->label(), "com.fotavia.filterqueue");
}

TEST(RenderQueue, BlockRunsInTheBackgroundContextAndReportsOnTheMainThread) {
  ensureOpenGLES();
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();

  // What the work holds ends inside the bracket, with the context current.
  struct Probe {
    std::shared_ptr<gl::Context>* contextAtEnd;
    ~Probe() { *contextAtEnd = gl::Context::current(); }
  };
  std::shared_ptr<gl::Context> contextAtEnd;
  // Ownership moves into the work block below, so the probe's destructor runs when the work is
  // released and records the context current at that moment. Copies of the block share this one
  // probe.
  std::shared_ptr<Probe> probe(new Probe{&contextAtEnd});

  std::atomic<bool> done{false};
  bool onQueue = false;
  std::shared_ptr<gl::Context> contextInWork;
  bool completionOnMain = false;
  int result = 0;
  renderOnFilterQueue(
      [&, probe = std::move(probe)]() {
        onQueue = filterQueue()->isCurrent();
        contextInWork = gl::Context::current();
        return 42;
      },
      [&](int value) {
        completionOnMain = dispatch::isMainThread();
        result = value;
        // Set last: once the waiting loop sees the flag, the test reads the plain locals, so they
        // must be written by then.
        done = true;
      });
  ASSERT_TRUE(runMainUntil(done));

  EXPECT_TRUE(onQueue);
  EXPECT_EQ(contextInWork, manager.backgroundGLContext());
  EXPECT_EQ(contextAtEnd, manager.backgroundGLContext());
  EXPECT_TRUE(completionOnMain);
  EXPECT_EQ(result, 42);

  // Starts as a non-null context, so the null check below passes only if the sync block really ran
  // and stored null.
  std::shared_ptr<gl::Context> afterBlock = manager.backgroundGLContext();
  filterQueue()->sync([&] { afterBlock = gl::Context::current(); });
  EXPECT_EQ(afterBlock, nullptr) << "the bracket leaves no context current on the queue";
  EXPECT_TRUE(manager.UIGLContext()->isCurrent()) << "the main thread keeps its UI context";

  // Work that returns nothing pairs with a completion that takes no argument.
  std::atomic<bool> voidDone{false};
  renderOnFilterQueue([] {}, [&] { voidDone = true; });
  EXPECT_TRUE(runMainUntil(voidDone));
}

}  // namespace
