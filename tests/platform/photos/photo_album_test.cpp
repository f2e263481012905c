// The album: every export keeps a file of its own, whoever else is saving.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "platform/photos/photo_album.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace photo_album_test {

// Four processes (as four editors) of four threads each, all saving at once.
constexpr int kProcesses = 4, kThreads = 4, kSavesEach = 12;
constexpr int kPerProcess = kThreads * kSavesEach;

// Saver `id`'s photo is id + 1 pixels wide, so each file read back tells
// whose it is.
void saveAll(int firstId, int count) {
  for (int id = firstId; id < firstId + count; ++id) {
    const std::vector<uint8_t> gray(size_t(id) + 1, 128);
    const auto image = gfx::Image::createFromPixels(gray.data(), gray.size(), id + 1, 1, gfx::PixelLayout::Gray);
    if (!image || photos::saveImageToAlbum(*image).empty()) ADD_FAILURE() << "saver " << id << " failed";
  }
}

TEST(PhotoAlbum, EditorsSavingAtOnceEachKeepTheirOwnExport) {
  testsupport::TempDir home;
  ScopedEnv env("FOTAVIA_HOME", home.path().string());
  const auto saveAsProcess = [](int process) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(saveAll, process * kPerProcess + t * kSavesEach, kSavesEach);
    for (std::thread& thread : threads) thread.join();
  };
  std::vector<pid_t> children;
  for (int process = 1; process < kProcesses; ++process) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      saveAsProcess(process);
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    children.push_back(pid);
  }
  saveAsProcess(0);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saving process failed";
  }

  std::set<int> ids;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(photos::photoAlbumFolder())) {
    names.insert(entry.path().filename().string());
    const auto photo = gfx::decodeImageFile(entry.path().string());
    ASSERT_NE(photo, nullptr) << entry.path();
    ids.insert(photo->pixelWidth() - 1);
  }
  EXPECT_EQ(ids.size(), size_t(kProcesses * kPerProcess)) << "exports were replaced";
  EXPECT_EQ(names.size(), size_t(kProcesses * kPerProcess)) << "no temporary file is left behind";
  EXPECT_TRUE(names.contains("IMG_0001.jpg"));
  EXPECT_TRUE(names.contains("IMG_0192.jpg"));
}

// What the test below checks, as the process's exit status (0: all held).
int writeAfterTheEnd() {
  dispatch::finishQueues();
  fnd::LogCapture log;
  bool ran = false;
  const bool taken = photos::writeInBackground([&ran] { ran = true; });
  return (taken ? 1 : 0) | (ran ? 2 : 0) | (photos::backgroundWritesUnderWay() != 0 ? 4 : 0) |
         (log.countContaining("album: a write came after the program's work had ended") != 1 ? 8 : 0) |
         // Nothing is left to wait for: this returns at once, and says so.
         (photos::finishBackgroundWrites(30) ? 0 : 16);
}

// A write asked for once the program's queues have ended (in a process of
// its own: it ends them) is not made, and says so: the caller learns it, and
// the wait for the album's writes at exit is not held up by a write that
// will never run.
TEST(PhotoAlbum, AWriteAfterTheProgramsEndIsRefusedAndNotWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(writeAfterTheEnd()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
