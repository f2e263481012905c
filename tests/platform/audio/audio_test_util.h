#pragma once
// A tone to play in the audio tests: a sine with a ramp at each end, so every
// sample is distinct enough to be found again in what a device wrote.

#include <cmath>

#include "platform/audio/audio.h"

inline audio::Sound testTone(int rate, int channels, int frames, double hertz = 1000) {
  audio::Sound sound;
  sound.sampleRate = rate;
  sound.channels = channels;
  for (int i = 0; i < frames; ++i) {
    const double ramp = std::min(1.0, std::min(i, frames - 1 - i) / 40.0);
    const double v = std::sin(2 * M_PI * hertz * i / rate) * 20000 * ramp;
    for (int c = 0; c < channels; ++c) sound.samples.push_back(int16_t(std::lround(v) + c));
  }
  return sound;
}
