#pragma once
// The camera's sounds: "cam_countdown.aif", the self-timer's beep, 100 ms of
// 1 kHz in 16-bit mono with short fades so that it starts and stops without
// a click.

#include <vector>

#include "platform/audio/audio.h"
#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

audio::Sound countdownBeep();
void addCameraSounds(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
