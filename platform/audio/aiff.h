#pragma once
// The AIFF form of a sound: 16-bit signed big-endian samples, one or two
// channels, in a FORM/AIFF file with a COMM and an SSND chunk. The reader
// checks every chunk length against what is left of the file before it reads
// or allocates, and refuses what it does not know (compressed AIFF-C, other
// sample sizes, more channels) with a reason, never a crash.

#include <optional>
#include <string>

#include "platform/audio/audio.h"
#include "platform/foundation/binary.h"

namespace audio {

// The sound in `bytes`, or nullopt with the reason in `error` (when given).
std::optional<Sound> readAIFF(const fnd::Data& bytes, std::string* error = nullptr);

// The AIFF file of `sound` (a whole number of frames at an integral rate),
// read back by readAIFF as it was.
fnd::Data writeAIFF(const Sound& sound);

}  // namespace audio
