#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

// SDL's audio thread writes the file at the pace of a real device: the test
// waits for the writes, then closes the device, which closes the file.
TEST_F(SDLAudioTest, APlayWritesTheSamplesToTheDevice) {
  const auto file = dir_.path() / "device.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
  const audio::Sound tone = testTone(44100, 1, 4410);
  const auto beep = make(tone);
  ASSERT_NE(beep, 0u);
  // The device's writes to the file, watched from before it opens.
  const int writes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(writes, 0) << std::strerror(errno);
  ASSERT_GE(inotify_add_watch(writes, dir_.path().c_str(), IN_CREATE | IN_MODIFY), 0) << std::strerror(errno);
  auto sdl = audio::SDLBackend::create();
  audio::setBackend(sdl);
  audio::playSystemSound(beep);
  audio::playSystemSound(beep);
  EXPECT_FALSE(sdl->isSilent());
  // The beep twice, back to back, as the device is to write it.
  std::vector<int16_t> twice = tone.samples;
  twice.insert(twice.end(), tone.samples.begin(), tone.samples.end());
  auto writtenSamples = [&] {
    const auto bytes = fnd::readFile(file, 64u << 20);
    std::vector<int16_t> samples(bytes ? bytes->size() / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes->data(), samples.size() * 2);
    return samples;
  };
  auto beepWritten = [&] {
    const std::vector<int16_t> written = writtenSamples();
    return std::search(written.begin(), written.end(), twice.begin(), twice.end()) != written.end();
  };
  // The device writes silence while it waits, so writes keep coming: the
  // wait ends when one holds the beep. A minute without any write is a hang.
  bool written = beepWritten();
  while (!written) {
    pollfd event{writes, POLLIN, 0};
    if (poll(&event, 1, 60000) != 1) break;
    char drained[4096];
    while (read(writes, drained, sizeof drained) > 0) {
    }
    written = beepWritten();
  }
  close(writes);
  sdl.reset();
  audio::setBackend(nullptr);  // closes the device
  audio::disposeSystemSound(beep);
  ASSERT_TRUE(written) << "the beep's samples are not in what the device wrote";

  // The device wrote silence while it waited; the beep comes twice, back to back.
  const std::vector<int16_t> all = writtenSamples();
  const auto at = std::search(all.begin(), all.end(), twice.begin(), twice.end());
  ASSERT_NE(at, all.end()) << "the beep's samples are not in what the device wrote";
  EXPECT_TRUE(std::all_of(all.begin(), at, [](int16_t v) { return v == 0; }));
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
