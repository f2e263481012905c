// The program's end (each case in a process of its own: it ends the
// program's queues) with work of the editor still under way.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/graphics/codec.h"
#include "shell/top_toolbar_view_controller.h"
#include "tests/support/hang_bound.h"
#include "tests/support/launched_editor.h"

namespace program_end_test {

constexpr double kPatience = 30.0;  // seconds of wall time before a wait counts as hung

class ProgramEndTest : public testsupport::LaunchedEditorTest {};

// The command line's photo takes too long to open (its decode is held until
// it is given up): the run gives up on it and ends, without waiting for the
// decode, and nothing more of the photo is shown.
TEST_F(ProgramEndTest, ARunThatGivesUpOnItsPhotoEndsWithoutWaitingForTheDecode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto end = [] {
    std::atomic<bool> decoding{false};
    setIntakeDecodeSeam([&decoding] {
      decoding = true;
      while (!gfx::decodesCancelled()) std::this_thread::yield();
    });
    if (!openPhotoFile((testsupport::testdataDir() / "chelsea.png").string())) return 1;
    if (!dispatch::runUntil([&] { return decoding.load(); }, kPatience)) return 2;
    abandonPhotoIntake();
    {
      const testsupport::HangBound bound(kPatience, 3);
      dispatch::finishQueues();
    }
    setIntakeDecodeSeam(nullptr);
    return PXCoreDataManager::sharedSingleton().hasOriginalImage() ? 4 : 0;
  };
  EXPECT_EXIT(std::_Exit(end()), ::testing::ExitedWithCode(0), "");
}

}  // namespace program_end_test
