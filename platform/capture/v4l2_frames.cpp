/*
 * Takes a driver's buffer to a drawn picture: libv4lconvert turns it into packed RGB, which
 * drawFrame then samples into the target. The switch in frameBytesRead is the single list of
 * accepted formats; seamIoctl filters the device's format list by it, so a format added there is
 * also shown to the converter. Sizes are bounded before any buffer is allocated, which keeps the
 * later byte counts within an int.
 */
#include "platform/capture/v4l2_frames.h"

#include <libv4l-plugin.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace capture::webcam {

bool sizeAllowed(int64_t width, int64_t height) {
  // The sides are checked first, so the product cannot overflow. Both limits count: 16384 x 2048
  // just passes, 16384 x 2049 does not.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

std::optional<uint64_t> frameBytesRead(const v4l2_pix_format& pix) {
  const uint64_t w = pix.width, h = pix.height, line = pix.bytesperline;
  // Rows of `bits` a pixel, each at least as long as the driver says.
  const auto rows = [&](uint64_t bits) { return std::max(line, (w * bits + 7) / 8) * h; };
  switch (pix.pixelformat) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return 0;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE: return rows(16);
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return rows(24);
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8: return rows(8);
    // Ten bits a pixel need the rounding up in `rows`: 642 pixels are 6420 bits, or 802.5 bytes,
    // and count as 803.
    case V4L2_PIX_FMT_Y10BPACK: return rows(10);
    // Planar and semi-planar, bytesperline giving the luma plane's rows; M420
    // interleaves two luma rows with one of chroma.
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    // Chroma adds half the luma's bytes: 640 x 480 with no padding is 307200 * 3 / 2 = 460800.
    case V4L2_PIX_FMT_M420: return rows(8) * 3 / 2;
    case V4L2_PIX_FMT_NV16:
    case V4L2_PIX_FMT_NV61:
    case V4L2_PIX_FMT_YUV422P: return rows(8) * 2;
    default: return std::nullopt;
  }
}

namespace {

// Asks with a size of zero, since only the presence of an answer matters; the 0 of a compressed
// format is an answer too.
bool frameBytesKnown(uint32_t pixelFormat) {
  v4l2_pix_format pix{};
  pix.pixelformat = pixelFormat;
  return frameBytesRead(pix).has_value();
}

int seamIoctl(void* priv, int fd, unsigned long request, void* arg) {
  SeamDevice& device = *static_cast<SeamDevice*>(priv);
  const auto refuse = [] {
    // EINVAL is how V4L2 marks the end of an enumeration, so the library takes a refusal as the
    // list's normal end.
    errno = EINVAL;
    return -1;
  };
  if (request == VIDIOC_ENUM_FMT) {
    auto& f = *static_cast<v4l2_fmtdesc*>(arg);
    if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return refuse();
    if (!device.listed) {
      // Set before the loop, so that a driver which refuses the first index is not asked again
      // either.
      device.listed = true;
      for (uint32_t i = 0; i < kMaxFormats; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (device.system->ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        if (frameBytesKnown(desc.pixelformat)) device.formats.push_back(desc);
      }
    }
    if (f.index >= device.formats.size()) return refuse();
    // The stored entry carries the driver's index, which has gaps once formats are filtered out.
    // If the driver lists HM12 at 0 and YUYV at 1, YUYV is shown at 0.
    const uint32_t index = f.index;
    f = device.formats[index];
    f.index = index;
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES && static_cast<v4l2_frmsizeenum*>(arg)->index >= kMaxFrameSizes)
    return refuse();
  return device.system->ioctl(fd, request, arg);
}
ssize_t noRead(void*, int, void*, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t noWrite(void*, int, const void*, size_t) {
  errno = EINVAL;
  return -1;
}
// Filled by position: only ioctl, read and write are given. Init stays null because seamConverter
// hands over the private pointer, the SeamDevice, itself.
const libv4l_dev_ops kSeamOps = {nullptr, nullptr, seamIoctl, noRead, noWrite, nullptr, nullptr,
                                 nullptr, nullptr, nullptr,   nullptr, nullptr};

}  // namespace

Converter seamConverter(int fd, SeamDevice* seam) {
  return Converter(v4lconvert_create_with_dev_ops(fd, seam, &kSeamOps));
}

v4l2_format captureFormat(int width, int height, uint32_t pixelFormat, uint32_t bytesPerLine, uint32_t size) {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = width;
  f.fmt.pix.height = height;
  f.fmt.pix.pixelformat = pixelFormat;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.bytesperline = bytesPerLine;
  f.fmt.pix.sizeimage = size;
  return f;
}

v4l2_format rgbFormat(int width, int height) {
  // The product is taken in 64 bits and narrowed afterwards; at kMaxPixels it is 100663296 bytes.
  // A 1280 x 720 picture has rows of 3840 bytes and 2764800 in all.
  return captureFormat(width, height, V4L2_PIX_FMT_RGB24, uint32_t(width) * 3,
                       uint32_t(uint64_t(width) * uint64_t(height) * 3));
}

bool convertInto(v4lconvert_data* converter, const v4l2_format& source, const uint8_t* bytes, size_t size,
                 Frame& frame) {
  if (!sizeAllowed(source.fmt.pix.width, source.fmt.pix.height) || size > size_t(INT32_MAX)) return false;
  const int w = int(source.fmt.pix.width), h = int(source.fmt.pix.height);
  const v4l2_format dest = rgbFormat(w, h);
  frame.rgb.resize(size_t(w) * size_t(h) * 3);
  const int written = v4lconvert_convert(converter, &source, &dest, const_cast<uint8_t*>(bytes), int(size),
                                         frame.rgb.data(), int(frame.rgb.size()));
  // A short result counts as failure, since the rest of the reused buffer could still hold an
  // earlier picture. Width and height are set only past this point, so a frame is fit to draw only
  // after a true return.
  if (written < 0 || size_t(written) < frame.rgb.size()) return false;
  frame.width = w;
  frame.height = h;
  return true;
}

void drawFrame(const Frame& frame, const PictureTarget& t) {
  const float opacity = std::clamp(t.opacity, 0.0f, 1.0f);
  const uint8_t alpha = uint8_t(std::lround(opacity * 255));
  // Every possible channel value is multiplied by the opacity once, leaving a table lookup per
  // channel in the loop. At 0.5, 200 becomes 100 and alpha is 128.
  uint8_t fade[256];
  for (int i = 0; i < 256; ++i) fade[i] = uint8_t(std::lround(i * opacity));
  const int w = frame.width, h = frame.height;
  // Without a picture the target is still filled, with black at the target's opacity.
  if (w <= 0 || h <= 0) {
    for (int y = 0; y < t.height; ++y) {
      uint8_t* row = t.rgba + size_t(y) * t.stride;
      for (int x = 0; x < t.width; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0, row[4 * x + 3] = alpha;
    }
    return;
  }
  // In frame pixels, 16.16 fixed point.
  const auto fixed = [](double v) { return int64_t(std::llround(v * 65536)); };
  // Steps in frame pixels for one target pixel to the right, then for one row down. Both axes
  // change in each, so rotated and mirrored maps work. A 640-wide frame across 320 pixels steps by
  // 2.0, stored as 131072.
  const int64_t dxX = fixed(t.dUdX * w), dyX = fixed(t.dVdX * h);
  const int64_t dxY = fixed(t.dUdY * w), dyY = fixed(t.dVdY * h);
  int64_t rowX = fixed(t.originU * w), rowY = fixed(t.originV * h);
  const int64_t maxX = int64_t(w - 1) << 16, maxY = int64_t(h - 1) << 16;
  for (int y = 0; y < t.height; ++y, rowX += dxY, rowY += dyY) {
    uint8_t* out = t.rgba + size_t(y) * t.stride;
    int64_t fx = rowX, fy = rowY;
    for (int x = 0; x < t.width; ++x, fx += dxX, fy += dyX) {
      // Clamped before the shift, so points outside the frame repeat its edge pixels and never
      // index past the buffer. The shift drops the fraction: 2.75 is 180224 and picks column 2.
      const int64_t cx = std::clamp<int64_t>(fx, 0, maxX) >> 16, cy = std::clamp<int64_t>(fy, 0, maxY) >> 16;
      const uint8_t* in = frame.rgb.data() + (size_t(cy) * w + size_t(cx)) * 3;
      out[4 * x] = fade[in[0]];
      out[4 * x + 1] = fade[in[1]];
      out[4 * x + 2] = fade[in[2]];
      out[4 * x + 3] = alpha;
    }
  }
}

}  // namespace capture::webcam
