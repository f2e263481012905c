#include "filters/frame/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/core_data_manager.h"
#include "engine/cpu_parallel.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_pool.h"

namespace {

using Blend = PXFrameFilter::Blend;

// ---------------------------------------------------------------- pixels

// Opaque pixels, 4 bytes R, G, B, X a pixel, first row on top.
struct Canvas {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t stride() const { return size_t(width) * 4; }
  uint8_t* row(int y) const { return data + size_t(y) * stride(); }
};

// A bundle picture as opaque RGBX bytes. Kept for the life of the process:
// the frames draw the same few pictures on every render.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgbx;
  Canvas view() const { return {const_cast<uint8_t*>(rgbx.data()), width, height}; }
};

std::shared_ptr<const Picture> bundlePicture(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Picture>> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
  }
  const auto path = fnd::bundlePathForResource(name);
  const auto image = path ? gfx::decodeImageFile(path->string()) : nullptr;
  if (!image) return nullptr;  // the lookup or the codec logged why
  auto picture = std::make_shared<Picture>();
  picture->width = image->pixelWidth();
  picture->height = image->pixelHeight();
  const fnd::Data bytes = image->copyPixels(gfx::PixelLayout::RGBX);
  picture->rgbx.assign(bytes.begin(), bytes.end());
  std::lock_guard<std::mutex> lock(mutex);
  return cache.emplace(name, std::move(picture)).first->second;
}

// Every picture a frame needs, or none: a frame with a picture missing from
// the bundle leaves the photo as it was.
bool loadPictures(std::initializer_list<const char*> names, std::vector<std::shared_ptr<const Picture>>& out) {
  for (const char* name : names) {
    auto picture = bundlePicture(name);
    if (!picture || picture->width <= 0 || picture->height <= 0) {
      fnd::logf("PXFrameFilter: no bundle picture \"%s\"; the image is left unchanged", name);
      return false;
    }
    out.push_back(std::move(picture));
  }
  return true;
}

inline uint32_t mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// d toward s by a / 255.
inline uint8_t lerp255(int d, int s, int a) {
  const int t = (s - d) * a;
  return uint8_t(d + (t >= 0 ? (t + 127) / 255 : -((127 - t) / 255)));
}

template <Blend M>
inline uint8_t blendOne(int d, int s, int a) {
  // Premultiplied forms with an opaque canvas (Da = 1) and a source of
  // colour s and opacity a: Sa = a, S = a s.
  if constexpr (M == Blend::Normal) {
    return lerp255(d, s, a);
  } else if constexpr (M == Blend::Multiply) {
    // S (1 - Da) + D (1 - Sa) + S D = D (1 - a + a s)
    return uint8_t(mul255(uint32_t(d), 255 - uint32_t(a) + mul255(uint32_t(a), uint32_t(s))));
  } else if constexpr (M == Blend::PlusLighter) {
    // min(1, S + D)
    return uint8_t(std::min<uint32_t>(255, uint32_t(d) + mul255(uint32_t(a), uint32_t(s))));
  } else {
    // max(0, Ra - ((Da - D) + (Sa - S))) with Ra = min(1, Sa + Da) = 1:
    // max(0, D - a (1 - s))
    return uint8_t(std::max<int>(0, d - int(mul255(uint32_t(a), 255 - uint32_t(s)))));
  }
}

// ---------------------------------------------------------------- sampling

// Where each destination pixel along one axis reads a picture stretched over
// [origin, origin + size): the pixels whose centres lie inside, each with
// its two source neighbours and the weight (0..256) of the second.
struct Axis {
  int first = 0;
  int end = 0;  // one past the last
  std::vector<int32_t> i0, i1;
  std::vector<int32_t> f;
  bool whole = true;  // every weight 0: a plain copy along this axis
};

Axis makeAxis(double origin, double size, int sourceSize, int destinationSize) {
  Axis a;
  a.first = std::clamp(int(std::ceil(origin - 0.5)), 0, destinationSize);
  a.end = std::clamp(int(std::ceil(origin + size - 0.5)), a.first, destinationSize);
  const size_t n = size_t(a.end - a.first);
  a.i0.resize(n);
  a.i1.resize(n);
  a.f.resize(n);
  const double step = sourceSize / size;
  for (int x = a.first; x < a.end; ++x) {
    const double u = std::clamp((x + 0.5 - origin) * step - 0.5, 0.0, double(sourceSize - 1));
    int i = int(std::floor(u));
    int f = int(std::lround((u - i) * 256));
    if (f >= 256) ++i, f = 0;
    i = std::min(i, sourceSize - 1);
    const size_t k = size_t(x - a.first);
    a.i0[k] = i;
    a.i1[k] = std::min(i + 1, sourceSize - 1);
    a.f[k] = f;
    if (f != 0) a.whole = false;
  }
  return a;
}

// The source colour of one destination pixel (bilinear).
struct Sample {
  const uint8_t* r0;  // source rows
  const uint8_t* r1;
  int fy;
  inline void at(const Axis& ax, size_t k, int out[3]) const {
    const uint8_t* a = r0 + 4 * size_t(ax.i0[k]);
    const int fx = ax.f[k];
    if (fx == 0 && fy == 0) {
      out[0] = a[0], out[1] = a[1], out[2] = a[2];
      return;
    }
    const uint8_t* b = r0 + 4 * size_t(ax.i1[k]);
    const uint8_t* c = r1 + 4 * size_t(ax.i0[k]);
    const uint8_t* d = r1 + 4 * size_t(ax.i1[k]);
    for (int i = 0; i < 3; ++i) {
      const int top = a[i] * (256 - fx) + b[i] * fx;
      const int bottom = c[i] * (256 - fx) + d[i] * fx;
      out[i] = (top * (256 - fy) + bottom * fy + 32768) >> 16;
    }
  }
};

// Runs fn(y) for every row of [first, end) of rows `width` pixels wide,
// spread over the cores in bands of at least a quarter megapixel (a thread
// costs more than a small band's work).
template <typename Fn>
void forRows(int first, int end, int width, const Fn& fn) {
  constexpr int64_t kMinBandPixels = int64_t{1} << 18;
  parallelBands(
      end - first,
      [&](int64_t begin, int64_t stop) {
        for (int64_t y = begin; y < stop; ++y) fn(first + int(y));
      },
      std::max<int64_t>(1, kMinBandPixels / std::max(1, width)));
}

// ---------------------------------------------------------------- drawing

// Draws `picture` stretched over `rect` (device pixels, y down) onto the
// canvas with the blend mode and opacity (0..255). With a clip (one
// coverage byte a canvas pixel) each pixel moves toward the blended colour
// by its coverage, and a pixel the clip shuts is not even sampled.
template <Blend M>
void drawPictureAs(const Canvas& canvas, const Canvas& picture, const gfx::Rect& rect, int alpha,
                   const uint8_t* clip) {
  if (!(rect.width() > 0 && rect.height() > 0) || alpha <= 0) return;
  const Axis ax = makeAxis(rect.minX(), rect.width(), picture.width, canvas.width);
  const Axis ay = makeAxis(rect.minY(), rect.height(), picture.height, canvas.height);
  if (ax.first >= ax.end) return;
  forRows(ay.first, ay.end, ax.end - ax.first, [&](int y) {
    const size_t ky = size_t(y - ay.first);
    const Sample sample{picture.row(ay.i0[ky]), picture.row(ay.i1[ky]), ay.f[ky]};
    uint8_t* out = canvas.row(y);
    const uint8_t* coverage = clip ? clip + size_t(y) * size_t(canvas.width) : nullptr;
    for (int x = ax.first; x < ax.end; ++x) {
      const int m = coverage ? coverage[x] : 255;
      if (m == 0) continue;
      int s[3];
      sample.at(ax, size_t(x - ax.first), s);
      uint8_t* d = out + 4 * size_t(x);
      for (int i = 0; i < 3; ++i) {
        const uint8_t blended = blendOne<M>(d[i], s[i], alpha);
        d[i] = m == 255 ? blended : lerp255(d[i], blended, m);
      }
    }
  });
}

void drawPicture(const Canvas& canvas, const Canvas& picture, const gfx::Rect& rect, Blend mode, double alpha,
                 const uint8_t* clip = nullptr) {
  const int a = int(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
  switch (mode) {
    case Blend::Normal: drawPictureAs<Blend::Normal>(canvas, picture, rect, a, clip); break;
    case Blend::Multiply: drawPictureAs<Blend::Multiply>(canvas, picture, rect, a, clip); break;
    case Blend::PlusLighter: drawPictureAs<Blend::PlusLighter>(canvas, picture, rect, a, clip); break;
    case Blend::PlusDarker: drawPictureAs<Blend::PlusDarker>(canvas, picture, rect, a, clip); break;
  }
}

// The photo over a fresh canvas: every pixel is written, black where the
// photo does not reach. Drawn at its own size the photo lands on whole
// pixels and is copied, not resampled.
void placePhoto(const Canvas& canvas, const Canvas& photo, gfx::Rect rect) {
  const bool oneToOne = rect.width() == photo.width && rect.height() == photo.height;
  if (oneToOne) rect.origin = {std::round(rect.minX()), std::round(rect.minY())};
  const Axis ax = makeAxis(rect.minX(), rect.width(), photo.width, canvas.width);
  const Axis ay = makeAxis(rect.minY(), rect.height(), photo.height, canvas.height);
  const auto fillBlack = [](uint8_t* p, int count) {
    constexpr uint32_t kBlack = 0xFF000000u;  // R, G, B 0, fourth byte 255 (little-endian words)
    for (int i = 0; i < count; ++i) std::memcpy(p + 4 * size_t(i), &kBlack, 4);
  };
  forRows(0, canvas.height, canvas.width, [&](int y) {
    uint8_t* out = canvas.row(y);
    if (y < ay.first || y >= ay.end || ax.first >= ax.end) {
      fillBlack(out, canvas.width);
      return;
    }
    fillBlack(out, ax.first);
    fillBlack(out + 4 * size_t(ax.end), canvas.width - ax.end);
    const size_t ky = size_t(y - ay.first);
    if (oneToOne) {
      std::memcpy(out + 4 * size_t(ax.first), photo.row(ay.i0[ky]) + 4 * size_t(ax.i0[0]),
                  4 * size_t(ax.end - ax.first));
    } else {
      const Sample sample{photo.row(ay.i0[ky]), photo.row(ay.i1[ky]), ay.f[ky]};
      for (int x = ax.first; x < ax.end; ++x) {
        int s[3];
        sample.at(ax, size_t(x - ax.first), s);
        uint8_t* d = out + 4 * size_t(x);
        d[0] = uint8_t(s[0]), d[1] = uint8_t(s[1]), d[2] = uint8_t(s[2]);
      }
    }
    for (int x = ax.first; x < ax.end; ++x) out[4 * size_t(x) + 3] = 255;
  });
}

// A rectangle of the y-up frame space in the canvas's device pixels.
gfx::Rect device(const gfx::Rect& r, double canvasHeight) { return gfx::flippedRect(r, canvasHeight); }

// ---------------------------------------------------------------- band masks

// Fraction of pixel [x, x + 1) inside [a, b).
inline float coverage(int x, double a, double b) {
  return float(std::clamp(std::min(x + 1.0, b) - std::max(double(x), a), 0.0, 1.0));
}

// The shadow of a band is a Gaussian of this deviation (the shadow blur of
// the bands, which is the deviation times two).
inline float shadowPart(double t, double sigma) {
  // Blurred step: 1 deep inside (t > 0 is inside), 0 far outside.
  if (sigma <= 0) return t >= 0 ? 1.0f : 0.0f;
  return float(0.5 * (1 + std::erf(t / (sigma * std::numbers::sqrt2))));
}

// The mask of the bands around the photo, one coverage byte a pixel: 255 on
// the bands, 0 over the photo, and between them the bands' white shadow
// falling onto the photo. The four bands leave an inner rectangle [x0, x1) x
// [y0, y1) (rounded at its corners for the rounded frames); the bands and
// their shadows together keep of each inner pixel 1 - in x blur, where `in`
// is its coverage by the inner region and `blur` that region blurred (the
// complement of the bands' blurred shape). For a rectangle both factor into
// a term of x times a term of y.
struct BandGeometry {
  double x0, x1, y0, y1;  // inner region, device pixels, y down
  double sigma;
  bool rounded;
  double p, q, z, r;  // corner arcs of the rounded bands (y-up values; the shape is symmetric)
};

void drawBandMask(uint8_t* mask, int width, int height, const BandGeometry& g) {
  std::vector<float> inX(static_cast<size_t>(width)), blurX(static_cast<size_t>(width));
  std::vector<float> inY(static_cast<size_t>(height)), blurY(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) {
    const double c = x + 0.5;
    inX[size_t(x)] = coverage(x, g.x0, g.x1);
    blurX[size_t(x)] = std::min(shadowPart(c - g.x0, g.sigma), shadowPart(g.x1 - c, g.sigma));
  }
  for (int y = 0; y < height; ++y) {
    const double c = y + 0.5;
    inY[size_t(y)] = coverage(y, g.y0, g.y1);
    blurY[size_t(y)] = std::min(shadowPart(c - g.y0, g.sigma), shadowPart(g.y1 - c, g.sigma));
  }
  // Corner centres of the rounded bands; a pixel nearer a corner than the
  // radius on both axes is cut by that corner's arc.
  const double lo = g.p + g.r, hiX = g.q - g.r, hiY = g.z - g.r;
  forRows(0, height, width, [&](int y) {
    uint8_t* row = mask + size_t(y) * size_t(width);
    const float iy = inY[size_t(y)], by = blurY[size_t(y)];
    const double cy = y + 0.5;
    const bool cornerRow = g.rounded && (cy < lo || cy > hiY);
    for (int x = 0; x < width; ++x) {
      float keep = inX[size_t(x)] * iy;
      if (keep == 0) {
        row[x] = 255;
        continue;
      }
      float blur = blurX[size_t(x)] * by;
      const double cx = x + 0.5;
      if (cornerRow && (cx < lo || cx > hiX)) {
        const double dx = cx - (cx < lo ? lo : hiX), dy = cy - (cy < lo ? lo : hiY);
        const double inside = g.r - std::hypot(dx, dy);
        keep *= float(std::clamp(inside + 0.5, 0.0, 1.0));
        blur = std::min(blur, shadowPart(inside, g.sigma));
      }
      row[x] = uint8_t(std::lround(255 * (1 - keep * blur)));
    }
  });
}

// One mask plane a thread, kept between renders.
uint8_t* maskPlane(int width, int height) {
  thread_local ScratchBuffer plane;
  return plane.get(size_t(width) * size_t(height));
}

// A canvas of the pixel pool that the wrapper adopts when the frame is done.
std::unique_ptr<uint8_t[]> takeCanvas(int width, int height) {
  if (!gfx::checkImageSize(width, height, "PXFrameFilter canvas")) return nullptr;
  return gfx::PixelPool::take(size_t(width) * size_t(height) * 4, "PXFrameFilter canvas");
}

// The preview fit of the frames: a canvas wider than the preview area and
// too wide for it shrinks to its width, else one too tall to its height.
double previewFit(double width, double height) {
  if (!PXIsRenderingPreviewOnThisThread()) return 1;
  const gfx::Size area = previewAreaPixelSize();
  const double s = area.width, u = area.height;
  if (!(s > 0 && u > 0)) return 1;
  if (width / height >= s / u && width > s) return s / width;
  if (width / height <= s / u && height > u) return u / height;
  return 1;
}

float finiteAlpha(float alpha) { return std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f; }

// The fourth byte of every pixel to 255: what comes back from a context
// without alpha.
void makeOpaque(const Canvas& c) {
  forRows(0, c.height, c.width, [&](int y) {
    uint8_t* row = c.row(y);
    for (int x = 0; x < c.width; ++x) row[4 * size_t(x) + 3] = 255;
  });
}

}  // namespace

// ---------------------------------------------------------------- the filter

const std::array<PXFrameFilter::NamedOperation, 10> PXFrameFilter::kFrameOperations = {{
    {"whiteFrame:alpha:", &PXFrameFilter::whiteFrame_alpha},
    {"roundedWhiteFrame:alpha:", &PXFrameFilter::roundedWhiteFrame_alpha},
    {"instantFrame:alpha:", &PXFrameFilter::instantFrame_alpha},
    {"filmFrame:alpha:", &PXFrameFilter::filmFrame_alpha},
    {"sprocketsFrame:alpha:", &PXFrameFilter::sprocketsFrame_alpha},
    {"whiteInkFrame:alpha:", &PXFrameFilter::whiteInkFrame_alpha},
    {"blackInkFrame:alpha:", &PXFrameFilter::blackInkFrame_alpha},
    {"movieFrame:alpha:", &PXFrameFilter::movieFrame_alpha},
    {"blackFrame:alpha:", &PXFrameFilter::blackFrame_alpha},
    {"roundedBlackFrame:alpha:", &PXFrameFilter::roundedBlackFrame_alpha},
}};

namespace {

bool isFrameSelector(std::string_view name) {
  return std::any_of(PXFrameFilter::kFrameOperations.begin(), PXFrameFilter::kFrameOperations.end(),
                     [&](const PXFrameFilter::NamedOperation& entry) { return entry.selectorName == name; });
}

constexpr PXParameterRow kDrawnFrameRecord[] = {
    pxParsedStringParameter(PXFrameFilter::kSelectorName, &isFrameSelector),
    // The frame panel's row, by name; one it does not know shows as none.
    pxParsedStringParameter(PXFrameFilter::kFrameInternalName, &fnd::isPlainFileName),
    {.internalName = PXFrameFilter::kBlendFactor, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 100},
};

constexpr PXFilterDescriptor kDrawnFrameFilters[] = {
    {.internalName = "frame",
     .className = "PXFrameFilter",
     .parameters = kDrawnFrameRecord,
     .make = PXMakeFilter<PXFrameFilter>},
};

}  // namespace

PXFrameFilter::PXFrameFilter() {
  applyDescriptor(PXDescriptorRow(kDrawnFrameFilters, "PXFrameFilter"));
}

uint8_t PXFrameFilter::blendChannel(Blend mode, uint8_t d, uint8_t s, int alpha255) {
  const int a = std::clamp(alpha255, 0, 255);
  switch (mode) {
    case Blend::Normal: return blendOne<Blend::Normal>(d, s, a);
    case Blend::Multiply: return blendOne<Blend::Multiply>(d, s, a);
    case Blend::PlusLighter: return blendOne<Blend::PlusLighter>(d, s, a);
    case Blend::PlusDarker: return blendOne<Blend::PlusDarker>(d, s, a);
  }
  return d;
}

void PXFrameFilter::process(PXImageWrapper& image) {
  const auto& container = *parameterValueContainer();
  const std::string selector = container.getStringValueForParameter(kSelectorName).value_or("");
  const float alpha = container.getFloatValueForParameter(kBlendFactor);
  for (const NamedOperation& entry : kFrameOperations) {
    if (entry.selectorName == selector) {
      if (!image.isEmpty()) (this->*entry.operation)(image, alpha);
      return;
    }
  }
  fnd::logf("PXFrameFilter: unknown frame \"%s\"; the image is left unchanged", selector.c_str());
}

void PXFrameFilter::setFrameRatios(float aspect, float left, float right, float top, float bottom) {
  layout_.aspectRatio = aspect;
  layout_.leftRatio = left;
  layout_.rightRatio = right;
  layout_.topRatio = top;
  layout_.bottomRatio = bottom;
}

void PXFrameFilter::calculateLayout(gfx::Size pixelSize) {
  Layout& l = layout_;
  const float W = float(pixelSize.width), H = float(pixelSize.height), A = l.aspectRatio;
  l.w = W;
  l.h = H;
  if (A <= 0) {
    l.niw = W, l.nih = H;
  } else if (W / H >= A) {
    l.niw = A * H, l.nih = H;
  } else {
    l.niw = W, l.nih = W / A;
  }
  l.minDimension = A > 1 ? l.nih : l.niw;
  const float m = l.minDimension;
  l.newWidth = l.niw + (l.leftRatio + l.rightRatio) * m;
  l.newHeight = l.nih + (l.topRatio + l.bottomRatio) * m;
  l.offX = (l.niw - W) / 2 + l.leftRatio * m;
  l.offY = (l.nih - H) / 2 + l.topRatio * m;
  const double g = previewFit(l.newWidth, l.newHeight);
  if (g != 1) {
    for (float* v : {&l.newWidth, &l.newHeight, &l.niw, &l.nih, &l.w, &l.h, &l.minDimension, &l.offX, &l.offY}) {
      *v = float(*v * g);
    }
  }
  l.newWidth = std::trunc(l.newWidth);
  l.newHeight = std::trunc(l.newHeight);
}

// The six band frames: the photo in its area, the mask of the bands, then
// the bands (white: the mask itself drawn through itself; black: black
// bands with their black shadow through the mask) and the texture over them.
void PXFrameFilter::bandFrame(PXImageWrapper& image, const BandStyle& style, float alpha) {
  setFrameRatios(style.aspect, style.left, style.right, style.top, style.bottom);
  alpha = finiteAlpha(alpha) * style.opacity;
  const BandShape shape = style.shape;
  const BandInk ink = style.ink;
  std::vector<std::shared_ptr<const Picture>> pictures;
  if (!loadPictures({style.texture}, pictures)) return;
  const uint8_t* photoPixels = image.getPixelData();
  if (!photoPixels) return;
  const Canvas photo{const_cast<uint8_t*>(photoPixels), image.getWidth(), image.getHeight()};
  calculateLayout({double(photo.width), double(photo.height)});
  const Layout& l = layout_;
  const int cw = int(l.newWidth), ch = int(l.newHeight);
  auto buffer = takeCanvas(cw, ch);
  uint8_t* mask = buffer ? maskPlane(cw, ch) : nullptr;
  if (!mask) return;
  const Canvas canvas{buffer.get(), cw, ch};
  placePhoto(canvas, photo, device(gfx::makeRect(l.offX, l.offY, l.w, l.h), ch));

  const double m = l.minDimension;
  BandGeometry g{};
  g.sigma = l.leftRatio * m * 0.1 / 2;
  if (shape == BandShape::Square) {
    // y-up bands: bottom topRatio, top bottomRatio.
    g.x0 = l.leftRatio * m, g.x1 = l.newWidth - l.rightRatio * m;
    g.y0 = l.bottomRatio * m, g.y1 = l.newHeight - l.topRatio * m;
  } else {
    const double b = l.topRatio * m;
    g.x0 = b, g.x1 = l.newWidth - b, g.y0 = b, g.y1 = l.newHeight - b;
    g.rounded = true;
    g.r = 1.5 * b, g.p = b - 1, g.q = l.newWidth - b + 1, g.z = l.newHeight - b + 1;
  }
  drawBandMask(mask, cw, ch, g);

  forRows(0, ch, cw, [&](int y) {
    uint8_t* row = canvas.row(y);
    const uint8_t* coverage = mask + size_t(y) * size_t(cw);
    for (int x = 0; x < cw; ++x) {
      const int c = coverage[x];
      if (c == 0) continue;
      uint8_t* d = row + 4 * size_t(x);
      if (ink == BandInk::White) {
        // The mask drawn as a picture (grey c) through the clip c.
        for (int i = 0; i < 3; ++i) d[i] = lerp255(d[i], c, c);
      } else {
        // Black of coverage c (bands and their shadow) through the clip c.
        const int k = int(mul255(uint32_t(c), uint32_t(c)));
        for (int i = 0; i < 3; ++i) d[i] = lerp255(d[i], 0, k);
      }
    }
  });
  drawPicture(canvas, pictures[0]->view(), gfx::makeRect(0, 0, cw, ch), Blend::Normal, finiteAlpha(alpha), mask);
  image.setPixelDataPointer_width_height(std::move(buffer), cw, ch);
}

const PXFrameFilter::BandStyle PXFrameFilter::kWhiteBand{
    0, 0.04f, 0.04f, 0.04f, 0.04f, BandShape::Square, BandInk::White, "grunge.jpg", 1};
const PXFrameFilter::BandStyle PXFrameFilter::kRoundedWhiteBand{
    0, 0.04f, 0.04f, 0.04f, 0.04f, BandShape::Rounded, BandInk::White, "grunge.jpg", 1};
// The wide band at the bottom (y-up: "top" is the band at y = 0).
const PXFrameFilter::BandStyle PXFrameFilter::kInstantBand{
    1.0f, 0.06f, 0.06f, 0.3f, 0.06f, BandShape::Square, BandInk::White, "grunge.jpg", 1};
const PXFrameFilter::BandStyle PXFrameFilter::kBlackBand{
    0, 0.04f, 0.04f, 0.04f, 0.04f, BandShape::Square, BandInk::Black, "etching.jpg", 1};
const PXFrameFilter::BandStyle PXFrameFilter::kRoundedBlackBand{
    0, 0.04f, 0.04f, 0.04f, 0.04f, BandShape::Rounded, BandInk::Black, "etching.jpg", 1};
// Letterbox bars at 16:9 whose texture shows only faintly.
const PXFrameFilter::BandStyle PXFrameFilter::kMovieBand{
    1.77778f, 0, 0, 0.2f, 0.2f, BandShape::Square, BandInk::Black, "etching.jpg", 0.2f};

void PXFrameFilter::whiteFrame_alpha(PXImageWrapper& image, float alpha) { bandFrame(image, kWhiteBand, alpha); }
void PXFrameFilter::roundedWhiteFrame_alpha(PXImageWrapper& image, float alpha) {
  bandFrame(image, kRoundedWhiteBand, alpha);
}
void PXFrameFilter::instantFrame_alpha(PXImageWrapper& image, float alpha) { bandFrame(image, kInstantBand, alpha); }
void PXFrameFilter::blackFrame_alpha(PXImageWrapper& image, float alpha) { bandFrame(image, kBlackBand, alpha); }
void PXFrameFilter::roundedBlackFrame_alpha(PXImageWrapper& image, float alpha) {
  bandFrame(image, kRoundedBlackBand, alpha);
}
void PXFrameFilter::movieFrame_alpha(PXImageWrapper& image, float alpha) { bandFrame(image, kMovieBand, alpha); }

// ---------------------------------------------------------------- ink edges

void PXFrameFilter::inkFrame_white_alpha(PXImageWrapper& image, bool white, float alpha) {
  static constexpr const char* kWhite[] = {"white_ink_bottom.jpg", "white_ink_right.jpg", "white_ink_top.jpg",
                                           "white_ink_left.jpg"};
  static constexpr const char* kBlack[] = {"black_ink_bottom.jpg", "black_ink_right.jpg", "black_ink_top.jpg",
                                           "black_ink_left.jpg"};
  std::vector<std::shared_ptr<const Picture>> edges, inks, texture;
  if (!loadPictures({kWhite[0], kWhite[1], kWhite[2], kWhite[3]}, edges)) return;
  if (!white && !loadPictures({kBlack[0], kBlack[1], kBlack[2], kBlack[3]}, inks)) return;
  if (!loadPictures({white ? "grunge.jpg" : "etching.jpg"}, texture)) return;
  if (white) inks = edges;
  setFrameRatios(0, 0, 0, 0, 0);
  const int W = image.getWidth(), H = image.getHeight();
  calculateLayout({double(W), double(H)});
  // The canvas is the photo's own size with the photo over all of it: the
  // edges are drawn straight onto the photo's buffer.
  uint8_t* pixels = image.getPixelData();
  uint8_t* mask = pixels ? maskPlane(W, H) : nullptr;
  if (!mask) return;
  const Canvas canvas{pixels, W, H};
  makeOpaque(canvas);

  // Each edge picture keeps its aspect along the longer side of the photo.
  const double M = std::max(W, H);
  const auto rects = [&](const std::vector<std::shared_ptr<const Picture>>& p) {
    const auto aspect = [&](size_t i) { return double(p[i]->height) / p[i]->width; };
    const double t = M / aspect(1), c = M * aspect(2);
    return std::array<gfx::Rect, 4>{device(gfx::makeRect(0, 0, M, M * aspect(0)), H),
                                    device(gfx::makeRect(W - t, 0, t, M), H),
                                    device(gfx::makeRect(0, H - c, M, c), H),
                                    device(gfx::makeRect(0, 0, M / aspect(3), M), H)};
  };
  // The mask: the white edges added up on black (both colours clip to it).
  std::memset(mask, 0, size_t(W) * size_t(H));
  const auto edgeRects = rects(edges);
  for (size_t i = 0; i < 4; ++i) {
    const Axis ax = makeAxis(edgeRects[i].minX(), edgeRects[i].width(), edges[i]->width, W);
    const Axis ay = makeAxis(edgeRects[i].minY(), edgeRects[i].height(), edges[i]->height, H);
    const Canvas p = edges[i]->view();
    forRows(ay.first, ay.end, ax.end - ax.first, [&](int y) {
      const size_t ky = size_t(y - ay.first);
      const Sample sample{p.row(ay.i0[ky]), p.row(ay.i1[ky]), ay.f[ky]};
      uint8_t* row = mask + size_t(y) * size_t(W);
      for (int x = ax.first; x < ax.end; ++x) {
        int s[3];
        sample.at(ax, size_t(x - ax.first), s);
        const int grey = (s[0] * 77 + s[1] * 150 + s[2] * 29 + 128) >> 8;
        row[x] = uint8_t(std::min(255, row[x] + grey));
      }
    });
  }
  const auto inkRects = rects(inks);
  for (size_t i = 0; i < 4; ++i) {
    drawPicture(canvas, inks[i]->view(), inkRects[i], white ? Blend::PlusLighter : Blend::PlusDarker, 1, mask);
  }
  drawPicture(canvas, texture[0]->view(), gfx::makeRect(0, 0, W, H), Blend::Normal, finiteAlpha(alpha), mask);
}

void PXFrameFilter::blackInkFrame_alpha(PXImageWrapper& image, float alpha) { inkFrame_white_alpha(image, false, alpha); }
void PXFrameFilter::whiteInkFrame_alpha(PXImageWrapper& image, float alpha) { inkFrame_white_alpha(image, true, alpha); }

// ---------------------------------------------------------------- strips

void PXFrameFilter::sprocketsFrame_alpha(PXImageWrapper& image, float alpha) {
  const int W = image.getWidth(), H = image.getHeight();
  const bool wide = W >= H;
  std::vector<std::shared_ptr<const Picture>> p;
  if (wide ? !loadPictures({"sprockets.jpg", "sprockets_top.jpg", "sprockets_bottom.jpg"}, p)
           : !loadPictures({"sprockets_h.jpg", "sprockets_right.jpg", "sprockets_left.jpg"}, p)) {
    return;
  }
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const Canvas canvas{pixels, W, H};
  makeOpaque(canvas);
  const auto ratio = [&](size_t i) { return double(p[i]->height) / p[i]->width; };
  const float a = finiteAlpha(alpha);
  if (wide) {
    const double v = W * ratio(0), e = W * ratio(1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, H - v, W, v), H), Blend::Multiply, 1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, 0, W, v), H), Blend::Multiply, 1);
    drawPicture(canvas, p[1]->view(), device(gfx::makeRect(0, H - e, W, e), H), Blend::PlusLighter, a);
    drawPicture(canvas, p[2]->view(), device(gfx::makeRect(0, 0, W, W * ratio(2)), H), Blend::PlusLighter, a);
  } else {
    const double v = H / ratio(0), e = H / ratio(1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(W - v, 0, v, H), H), Blend::Multiply, 1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, 0, v, H), H), Blend::Multiply, 1);
    drawPicture(canvas, p[1]->view(), device(gfx::makeRect(W - e, 0, e, H), H), Blend::PlusLighter, a);
    drawPicture(canvas, p[2]->view(), device(gfx::makeRect(0, 0, H / ratio(2), H), H), Blend::PlusLighter, a);
  }
}

void PXFrameFilter::filmFrame_alpha(PXImageWrapper& image, float alpha) {
  double W = image.getWidth(), H = image.getHeight();
  const bool wide = W >= H;
  std::vector<std::shared_ptr<const Picture>> p;
  if (wide ? !loadPictures({"film.jpg", "sprockets_top.jpg", "sprockets_bottom.jpg"}, p)
           : !loadPictures({"film_h.jpg", "sprockets_right.jpg", "sprockets_left.jpg"}, p)) {
    return;
  }
  const uint8_t* photoPixels = image.getPixelData();
  if (!photoPixels) return;
  const Canvas photo{const_cast<uint8_t*>(photoPixels), int(W), int(H)};
  const auto ratio = [&](size_t i) { return double(p[i]->height) / p[i]->width; };
  double u = wide ? W * ratio(0) : H / ratio(0);
  double cw = wide ? W : W + 2 * u, ch = wide ? H + 2 * u : H;
  const double g = previewFit(cw, ch);
  W *= g, H *= g, u *= g, cw *= g, ch *= g;
  const int CW = int(cw), CH = int(ch);
  auto buffer = takeCanvas(CW, CH);
  if (!buffer) return;
  const Canvas canvas{buffer.get(), CW, CH};
  const float a = finiteAlpha(alpha);
  if (wide) {
    placePhoto(canvas, photo, device(gfx::makeRect(0, u, W, H), CH));
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, CH - u, W, u), CH), Blend::Normal, 1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, 0, W, u), CH), Blend::Normal, 1);
    const double e = W * ratio(1);
    drawPicture(canvas, p[1]->view(), device(gfx::makeRect(0, CH - e, W, e), CH), Blend::PlusLighter, a);
    drawPicture(canvas, p[2]->view(), device(gfx::makeRect(0, 0, W, W * ratio(2)), CH), Blend::PlusLighter, a);
  } else {
    placePhoto(canvas, photo, device(gfx::makeRect(u, 0, W, H), CH));
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(CW - u, 0, u, H), CH), Blend::Normal, 1);
    drawPicture(canvas, p[0]->view(), device(gfx::makeRect(0, 0, u, H), CH), Blend::Normal, 1);
    const double e = H / ratio(1);
    drawPicture(canvas, p[1]->view(), device(gfx::makeRect(CW - e, 0, e, H), CH), Blend::PlusLighter, a);
    drawPicture(canvas, p[2]->view(), device(gfx::makeRect(0, 0, H / ratio(2), H), CH), Blend::PlusLighter, a);
  }
  image.setPixelDataPointer_width_height(std::move(buffer), CW, CH);
}

std::span<const PXFilterDescriptor> drawnFrameFilterDescriptors() { return kDrawnFrameFilters; }
