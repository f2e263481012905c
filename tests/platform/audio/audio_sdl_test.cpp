#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/audio/aiff.h"
#include "platform/audio/audio.h"
#include "platform/audio/sdl.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/platform/audio/audio_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace audio_sdl_test {

class SDLAudioTest : public ::testing::Test {
 protected:
  void TearDown() override { audio::setBackend(nullptr); }

  audio::SystemSoundID make(const audio::Sound& sound) {
    const auto path = dir_.path() / "beep.aif";
    EXPECT_TRUE(fnd::writeFileAtomically(path, audio::writeAIFF(sound)));
    return audio::createSystemSoundWithFile(path);
  }

  testsupport::TempDir dir_;
};

// SDL's audio thread writes the file at the pace of a real device: wait for
// it (wall time), then close the device, which closes the file.
TEST_F(SDLAudioTest, APlayWritesTheSamplesToTheDevice) {
  const auto file = dir_.path() / "device.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
  const audio::Sound tone = testTone(44100, 1, 4410);
  const auto beep = make(tone);
  ASSERT_NE(beep, 0u);
  auto sdl = audio::SDLBackend::create();
  audio::setBackend(sdl);
  audio::playSystemSound(beep);
  audio::playSystemSound(beep);
  EXPECT_FALSE(sdl->isSilent());
  // Once the queue is empty the beep is in the device's buffers; a few more
  // buffers of silence later it is in the file too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waitFor = [&](const std::function<bool()>& done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  auto fileSize = [&] { return std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0; };
  ASSERT_TRUE(waitFor([&] { return sdl->queuedBytes() == 0; })) << "the device took nothing";
  const auto drained = fileSize();
  ASSERT_TRUE(waitFor([&] { return fileSize() >= drained + 16384; }));
  sdl.reset();
  audio::setBackend(nullptr);  // closes the device
  audio::disposeSystemSound(beep);

  const auto bytes = fnd::readFile(file, 64u << 20);
  ASSERT_TRUE(bytes);
  std::vector<int16_t> written(bytes->size() / 2);
  std::memcpy(written.data(), bytes->data(), written.size() * 2);
  // The device wrote silence while it waited; the beep comes twice, back to back.
  std::vector<int16_t> twice = tone.samples;
  twice.insert(twice.end(), tone.samples.begin(), tone.samples.end());
  const auto at = std::search(written.begin(), written.end(), twice.begin(), twice.end());
  ASSERT_NE(at, written.end()) << "the beep's samples are not in what the device wrote";
  EXPECT_TRUE(std::all_of(written.begin(), at, [](int16_t v) { return v == 0; }));
}

TEST_F(SDLAudioTest, WithoutADeviceItLogsOnceAndStaysSilent) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  const auto beep = make(testTone(44100, 1, 441));
  ASSERT_NE(beep, 0u);
  auto sdl = audio::SDLBackend::create();
  audio::setBackend(sdl);
  fnd::LogCapture log;
  audio::playSystemSound(beep);
  audio::playSystemSound(beep);
  audio::playSystemSound(beep);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("no sound device"), 1u);
  EXPECT_TRUE(sdl->isSilent());
  audio::disposeSystemSound(beep);
}

}  // namespace
