#pragma once
// A photo that claims to be larger than it is.

#include "platform/foundation/binary.h"

namespace testsupport {

// A small baseline JPEG whose header declares width x height: all that a
// decoder learns of a photo before it decodes a pixel. Whatever size it
// names, the file stays a few hundred bytes.
fnd::Data jpegDeclaringSize(int width, int height);

}  // namespace testsupport
