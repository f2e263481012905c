#pragma once
// A webcam's frames as the V4L2 backend takes them: which formats it takes
// and the bytes a frame of each must hold, what libv4lconvert is shown of
// the device, conversion to RGB, and drawing a converted frame into a
// picture target.

#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/v4l2_system.h"
#include "platform/graphics/area_reduce.h"

namespace capture::webcam {

// What a driver's answers may come to, so that one that misreports costs
// neither minutes of probing nor gigabytes.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxFrameSizes = 256;  // per format
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(8192) * 4096;

bool sizeAllowed(int64_t width, int64_t height);

// The bytes the converter reads from a frame of this format, whatever the
// frame (or the driver's sizeimage and bytesperline) says it holds; 0 for a
// compressed format, whose decoder stays inside the bytes it is given.
// Nothing for a format whose frames' size is not known here (HM12's tiles,
// vendor compressions): the backend takes none of those, since only the
// driver's word would stand between a short buffer and the converter.
std::optional<uint64_t> frameBytesRead(const v4l2_pix_format& pix);

// What libv4lconvert is shown of one open device. It reads the format list
// (and each format's sizes) on every open until the driver refuses an
// index: it is shown the first kMaxFormats entries at most, read once, and
// of those only the formats whose frames' size the backend checks, so that
// it never picks another.
struct SeamDevice {
  V4L2System* system = nullptr;
  bool listed = false;
  std::vector<v4l2_fmtdesc> formats;
};

struct ConvertDeleter {
  void operator()(v4lconvert_data* data) const { v4lconvert_destroy(data); }
};
using Converter = std::unique_ptr<v4lconvert_data, ConvertDeleter>;

// A converter for the open device `fd`, reaching it only through `seam`
// (which outlives it); null when libv4lconvert cannot make one (errno).
Converter seamConverter(int fd, SeamDevice* seam);

// A picture converted from a frame: RGB, 3 bytes a pixel, rows packed.
using Frame = gfx::PackedRGB;

v4l2_format captureFormat(int width, int height, uint32_t pixelFormat, uint32_t bytesPerLine, uint32_t size);
// Only for sizes within sizeAllowed, whose bytes fit the fields.
v4l2_format rgbFormat(int width, int height);
// Converts `bytes` of the source format into `frame`; false when it does not
// convert (a damaged frame, a format nothing converts).
bool convertInto(v4lconvert_data* converter, const v4l2_format& source, const uint8_t* bytes, size_t size,
                 Frame& frame);

// Draws the frame through the target's map (nearest pixel), premultiplied by
// the target's opacity.
void drawFrame(const Frame& frame, const PictureTarget& t);

}  // namespace capture::webcam
