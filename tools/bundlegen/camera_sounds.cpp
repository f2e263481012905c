/*
 * Computes a faded sine tone sample by sample and appends it, encoded as AIFF, to the caller's
 * list of generated files.
 */
#include "tools/bundlegen/camera_sounds.h"

#include <cmath>

#include "platform/audio/aiff.h"

namespace bundlegen {

audio::Sound countdownBeep() {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate / 10;  // 100 ms
  constexpr int kFade = kRate / 200;   // 5 ms, raised cosine
  constexpr double kHertz = 1000;
  constexpr double kPeak = 0.5 * 32767;
  audio::Sound sound;
  sound.sampleRate = kRate;
  sound.channels = 1;
  sound.samples.resize(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const int edge = std::min(i, kFrames - 1 - i);
    // edge counts frames to the nearer end, so one formula fades both: 0 at frames 0 and 4409, 0.5
    // at 110, 1 from 220.
    const double fade = edge >= kFade ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / kFade);
    sound.samples[size_t(i)] = int16_t(std::lround(kPeak * fade * std::sin(2 * M_PI * kHertz * i / kRate)));
  }
  return sound;
}

void addCameraSounds(std::vector<GeneratedFile>& files) {
  files.push_back({"cam_countdown.aif", audio::writeAIFF(countdownBeep())});
}

}  // namespace bundlegen
