/*
 * Checks that AIFF data is written and read back intact, that damaged files are refused, and that
 * sound handles play, expire and report misuse. The reader tests build a file byte by byte or
 * spoil a good one at known offsets. The handle tests write a tone to a temporary file, load it
 * and play it into a recording backend. That backend is shared state, installed in SetUp and taken
 * out in TearDown. A load that fails gives handle 0 and one log line, so the log is captured
 * around the calls being counted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/audio/aiff.h"
#include "platform/audio/audio.h"
#include "platform/audio/recording.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/platform/audio/audio_test_util.h"
#include "tests/support/test_support.h"

namespace audio_test {

using audio::Sound;

// Overwrites four bytes in place, highest first, with shifts of 24, 16, 8 and 0: 0x01020304 is
// stored as 01 02 03 04. The vector must already reach at + 4.
void putBe32(fnd::Data& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (24 - 8 * i));
}
void putBe16(fnd::Data& d, size_t at, uint16_t v) {
  d[at] = uint8_t(v >> 8);
  d[at + 1] = uint8_t(v);
}
// Copies as many bytes as the string holds. A plain literal ends at its first zero byte, so a
// caller with a zero in its data must build the string with an explicit length.
void append(fnd::Data& d, const std::string& bytes) { d.insert(d.end(), bytes.begin(), bytes.end()); }
// Grows the data first, because putBe32 only overwrites bytes that exist.
void appendBe32(fnd::Data& d, uint32_t v) {
  d.resize(d.size() + 4);
  putBe32(d, d.size() - 4, v);
}

TEST(AIFF, WrittenSoundsReadBackAsTheyWere) {
  // The stereo tone's second channel is one higher than its first in each frame, so swapped
  // channels would show. The last tone is a single frame, the shortest sound with any samples.
  for (const Sound& sound : {testTone(44100, 1, 4410), testTone(22050, 2, 7), testTone(8000, 1, 1)}) {
    const auto back = audio::readAIFF(audio::writeAIFF(sound));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sampleRate, sound.sampleRate);
    EXPECT_EQ(back->channels, sound.channels);
    EXPECT_EQ(back->samples, sound.samples);
  }
}

TEST(AIFF, SkipsOtherChunksWithTheirPadAndHonoursTheSampleOffset) {
  // FORM AIFF, an odd-sized NAME chunk with its pad byte, then COMM, then an
  // SSND whose samples start 3 bytes in.
  fnd::Data d;
  append(d, "FORM");
  // A placeholder: the FORM size is filled in at the end, when the length is known.
  appendBe32(d, 0);
  append(d, "AIFF");
  append(d, "NAME");
  appendBe32(d, 3);
  // The length of 4 keeps the zero pad byte, which the chunk's own size of 3 does not count.
  append(d, std::string("abc\0", 4));
  const fnd::Data comm = audio::writeAIFF(testTone(22050, 2, 1));
  const size_t commAt = d.size();
  // 26 bytes: 8 of chunk header and 18 of content.
  d.insert(d.end(), comm.begin() + 12, comm.begin() + 38);  // the COMM chunk
  append(d, "SSND");
  // 8 bytes for the offset and block size fields, 3 skipped bytes and 8 bytes for four 16-bit
  // samples, 19 in all.
  appendBe32(d, 8 + 3 + 8);
  appendBe32(d, 3);
  appendBe32(d, 0);
  append(d, "xyz");
  for (uint16_t v : {0x0102, 0xfffe, 0x7fff, 0x8000}) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
  }
  // The borrowed COMM says one frame, but four stereo samples make two. The count lies after the
  // 8-byte chunk header and the 2-byte channel count.
  putBe32(d, commAt + 10, 2);  // two frames
  // The FORM size leaves out its own 8-byte header.
  putBe32(d, 4, uint32_t(d.size() - 8));
  std::string error;
  const auto sound = audio::readAIFF(d, &error);
  ASSERT_TRUE(sound) << error;
  EXPECT_EQ(sound->sampleRate, 22050);
  EXPECT_EQ(sound->channels, 2);
  // The samples are signed: 0xfffe reads as -2 and 0x8000 as -32768.
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{0x0102, -2, 0x7fff, -0x8000}));
}

// Offsets in the file writeAIFF makes: FORM size 4, COMM 12 (size 16,
// channels 20, frames 22, bits 26, rate 28), SSND 38 (size 42, offset 46),
// samples from 54.
TEST(AIFF, DamagedFilesGiveNoSoundAndOneLogLine) {
  // 100 mono frames take 200 bytes, so the file is 254 bytes long and a frame count of 101 is one
  // too many.
  const fnd::Data good = audio::writeAIFF(testTone(44100, 1, 100));
  const struct {
    const char* name;
    std::function<void(fnd::Data&)> damage;
  } damages[] = {
      {"empty", [](fnd::Data& d) { d.clear(); }},
      {"cut in the header", [](fnd::Data& d) { d.resize(30); }},
      {"cut in the samples", [](fnd::Data& d) { d.resize(d.size() - 21); }},
      {"not a FORM", [](fnd::Data& d) { std::memcpy(d.data(), "RIFF", 4); }},
      {"compressed (AIFF-C)", [](fnd::Data& d) { std::memcpy(d.data() + 8, "AIFC", 4); }},
      {"FORM longer than the file", [](fnd::Data& d) { putBe32(d, 4, uint32_t(d.size())); }},
      {"FORM size too small", [](fnd::Data& d) { putBe32(d, 4, 2); }},
      {"COMM runs past the FORM", [](fnd::Data& d) { putBe32(d, 16, 0x7fffffff); }},
      {"COMM too short", [](fnd::Data& d) { putBe32(d, 16, 10); }},
      {"no channels", [](fnd::Data& d) { putBe16(d, 20, 0); }},
      {"three channels", [](fnd::Data& d) { putBe16(d, 20, 3); }},
      {"8-bit samples", [](fnd::Data& d) { putBe16(d, 26, 8); }},
      {"24-bit samples", [](fnd::Data& d) { putBe16(d, 26, 24); }},
      {"infinite rate", [](fnd::Data& d) { putBe16(d, 28, 0x7fff); }},
      {"zero rate", [](fnd::Data& d) { std::fill(d.begin() + 28, d.begin() + 38, 0); }},
      {"negative rate", [](fnd::Data& d) { d[28] |= 0x80; }},
      {"no frames", [](fnd::Data& d) { putBe32(d, 22, 0); }},
      {"more frames than samples", [](fnd::Data& d) { putBe32(d, 22, 101); }},
      {"frames beyond any size", [](fnd::Data& d) { putBe32(d, 22, 0xffffffff); }},
      {"SSND runs past the FORM", [](fnd::Data& d) { putBe32(d, 42, 0xfffffff0); }},
      {"SSND too short", [](fnd::Data& d) { putBe32(d, 42, 4); }},
      {"SSND offset past its chunk", [](fnd::Data& d) { putBe32(d, 46, 1000); }},
      {"no COMM", [](fnd::Data& d) { std::memcpy(d.data() + 12, "comm", 4); }},
      {"no SSND", [](fnd::Data& d) { std::memcpy(d.data() + 38, "ssnd", 4); }},
      {"two COMM chunks",
       [](fnd::Data& d) {
         // Copied out first, since a vector must not be given a range of itself to insert.
         const fnd::Data comm(d.begin() + 12, d.begin() + 38);
         d.insert(d.begin() + 38, comm.begin(), comm.end());
         // The FORM size is brought up to date, so the second COMM is the one thing wrong with the
         // file.
         putBe32(d, 4, uint32_t(d.size() - 8));
       }},
      {"a chunk header cut short",
       [](fnd::Data& d) {
         // A chunk id without its size: four bytes lie inside the FORM where a header needs eight.
         d.insert(d.end(), {'A', 'N', 'N', 'O'});
         putBe32(d, 4, uint32_t(d.size() - 8));
       }},
  };
  testsupport::TempDir dir;
  const auto path = dir.path() / "damaged.aif";
  for (const auto& c : damages) {
    SCOPED_TRACE(c.name);
    fnd::Data bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(audio::readAIFF(bytes));
    ASSERT_TRUE(fnd::writeFileAtomically(path, bytes));
    // Starts after the direct read above, so the count covers the load from the file alone.
    fnd::LogCapture log;
    EXPECT_EQ(audio::createSystemSoundWithFile(path), 0u);
    EXPECT_EQ(log.count(), 1u);
  }
  fnd::LogCapture log;
  EXPECT_EQ(audio::createSystemSoundWithFile(dir.path() / "missing.aif"), 0u);
  EXPECT_EQ(log.count(), 1u);
}

class SystemSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { audio::setBackend(recorder_); }
  void TearDown() override { audio::setBackend(nullptr); }

  audio::SystemSoundID make(const Sound& sound) {
    // The counter gives each sound its own file, so a second sound does not overwrite the first.
    const auto path = dir_.path() / ("sound" + std::to_string(++made_) + ".aif");
    EXPECT_TRUE(fnd::writeFileAtomically(path, audio::writeAIFF(sound)));
    return audio::createSystemSoundWithFile(path);
  }

  testsupport::TempDir dir_;
  int made_ = 0;
  std::shared_ptr<audio::RecordingBackend> recorder_ = std::make_shared<audio::RecordingBackend>();
};

TEST_F(SystemSoundTest, PlaysAreRecordedWithTheirClockTime) {
  // Time stands at 0 until the test advances it, so the recorded times can be compared exactly.
  dispatch::ScopedVirtualClock clock;
  const auto beep = make(testTone(44100, 1, 4410));
  const auto click = make(testTone(22050, 2, 10));
  ASSERT_NE(beep, 0u);
  ASSERT_NE(click, 0u);
  EXPECT_NE(beep, click);
  audio::playSystemSound(beep);
  clock->advance(1.5);
  audio::playSystemSound(click);
  audio::playSystemSound(beep);
  const auto plays = recorder_->plays();
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_EQ(plays[0].id, beep);
  EXPECT_EQ(plays[0].time, 0);
  EXPECT_EQ(plays[0].frames, 4410u);
  EXPECT_EQ(plays[1].id, click);
  EXPECT_EQ(plays[1].time, 1.5);
  // Frames, not samples: the stereo click holds 20 samples but counts as 10 frames.
  EXPECT_EQ(plays[1].frames, 10u);
  EXPECT_EQ(plays[2].time, 1.5);
  audio::disposeSystemSound(beep);
  audio::disposeSystemSound(click);
}

TEST_F(SystemSoundTest, NoSoundNoDisposedSoundPlays) {
  const auto beep = make(testTone(44100, 1, 100));
  ASSERT_NE(beep, 0u);
  audio::disposeSystemSound(beep);
  fnd::LogCapture log;
  audio::playSystemSound(0);
  audio::playSystemSound(beep);
  audio::playSystemSound(beep + 1000);  // never issued
  EXPECT_TRUE(recorder_->plays().empty());
  // One line for each refused play: handle 0, the disposed one and the one not issued.
  EXPECT_EQ(log.count(), 3u);
  log.clear();
  audio::disposeSystemSound(0);  // nothing to do, nothing to say
  EXPECT_EQ(log.count(), 0u);
  audio::disposeSystemSound(beep);
  EXPECT_EQ(log.count(), 1u);
  // A handle is never issued twice.
  EXPECT_GT(make(testTone(44100, 1, 100)), beep);
}

TEST(SystemSoundBackend, TheRecordingBackendStandsInWhenNoneIsInstalled) {
  audio::setBackend(nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<audio::RecordingBackend>(audio::backend()), nullptr);
}

}  // namespace
