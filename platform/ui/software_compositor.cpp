#include "platform/ui/software_compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/transform.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/compositor_geometry.h"
#include "platform/ui/compositor_parts.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/window.h"

namespace ui {

using gfx::AffineTransform;
using compositing::Part;
using compositing::PixelRect;

namespace {

// Premultiplied, 0 to 1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  Rgba operator*(float k) const { return {r * k, g * k, b * k, a * k}; }
};

Rgba premultiplied(const gfx::Color& c, double opacity) {
  const double a = std::clamp(c.a * opacity, 0.0, 1.0);
  return {float(std::clamp(c.r, 0.0, 1.0) * a), float(std::clamp(c.g, 0.0, 1.0) * a),
          float(std::clamp(c.b, 0.0, 1.0) * a), float(a)};
}

// A fragment's colour as the 8-bit target stores it: clamped, scaled and
// rounded to the nearest level.
uint32_t toLevel(float v) {
  const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f;
  // Adding 2^23 leaves no bits below the unit: the sum is the level rounded
  // to the nearest (ties to even), as lrintf rounds, without its call.
  const float rounded = scaled + 8388608.0f;
  return uint32_t(rounded) - 8388608u;
}

// The level a texel's byte stands for, as the programs read it.
struct LevelTable {
  float of[256];
  LevelTable() {
    for (int i = 0; i < 256; ++i) of[i] = float(i) * (1.0f / 255.0f);
  }
};
const LevelTable& levels() {
  static const LevelTable table;
  return table;
}

// x * y / 255, rounded, in integers.
uint32_t mulLevels(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

float roundedBoxDistance(float px, float py, float halfW, float halfH, float r) {
  const float qx = std::fabs(px) - halfW + r;
  const float qy = std::fabs(py) - halfH + r;
  const float ox = std::max(qx, 0.0f);
  const float oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A rectangle's shape as the programs take it: centre and half sizes.
struct Shape {
  float cx = 0, cy = 0, halfW = 0, halfH = 0;
  explicit Shape(const gfx::Rect& r)
      : cx(float(r.midX())), cy(float(r.midY())), halfW(float(r.width() / 2)), halfH(float(r.height() / 2)) {}
};

// A GL clear's colour as the 8-bit drawable keeps it.
uint32_t fillWord(const gfx::Color& c) {
  return toLevel(float(c.a)) << 24 | toLevel(float(c.r)) << 16 | toLevel(float(c.g)) << 8 | toLevel(float(c.b));
}

// `top` blended premultiplied over `under`, all four channels.
uint32_t over(uint32_t top, uint32_t under) {
  const uint32_t keep = 255 - (top >> 24);
  if (keep == 0) return top;
  uint32_t out = 0;
  for (int shift = 0; shift <= 24; shift += 8) {
    out |= std::min<uint32_t>(255, ((top >> shift) & 255) + mulLevels((under >> shift) & 255, keep)) << shift;
  }
  return out;
}

// A layer's pixels as the programs sample them.
class Texture {
 public:
  // A view's bitmap.
  explicit Texture(const gfx::Image& image)
      : image_(&image), width_(image.pixelWidth()), height_(image.pixelHeight()) {}
  // A GL view's drawable of that size, as its software contents describe
  // it: read where it is sampled, never made.
  Texture(const GLView::SoftwareContents& drawn, int width, int height)
      : image_(drawn.image.get()), width_(width), height_(height), fill_(fillWord(drawn.fill)),
        left_(drawn.left), top_(drawn.top), overFill_(true) {}

  // Bilinear, the edges clamped, at texture coordinates (0..1 across).
  // Transparent black comes back as false: it adds nothing.
  bool sample(float s, float t, Rgba& out) const {
    const int w = width_;
    const int h = height_;
    const float u = s * float(w) - 0.5f;
    const float v = t * float(h) - 0.5f;
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    const float du = u - fu;
    const float dv = v - fv;
    const int x0 = int(fu), y0 = int(fv);
    const uint32_t a = word(x0, y0), b = word(x0 + 1, y0), c = word(x0, y0 + 1), d = word(x0 + 1, y0 + 1);
    if ((a | b | c | d) == 0) return false;
    // Equal texels blend to themselves.
    if (a == b && a == c && a == d) {
      out = rgbaOf(a);
      return true;
    }
    auto mix = [](const Rgba& p, const Rgba& q, float k) {
      return Rgba{p.r + (q.r - p.r) * k, p.g + (q.g - p.g) * k, p.b + (q.b - p.b) * k, p.a + (q.a - p.a) * k};
    };
    out = mix(mix(rgbaOf(a), rgbaOf(b), du), mix(rgbaOf(c), rgbaOf(d), du), dv);
    return true;
  }

 private:
  static Rgba rgbaOf(uint32_t word) {
    const float* of = levels().of;
    return {of[(word >> 16) & 255], of[(word >> 8) & 255], of[word & 255], of[word >> 24]};
  }

  // A texel as a native word, gray spread to all three colours.
  uint32_t word(int x, int y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    if (overFill_) {
      x -= left_;
      y -= top_;
      if (!image_ || x < 0 || y < 0 || x >= image_->pixelWidth() || y >= image_->pixelHeight()) return fill_;
      return over(imageWord(x, y), fill_);
    }
    return imageWord(x, y);
  }

  uint32_t imageWord(int x, int y) const {
    const uint8_t* row = image_->data() + size_t(y) * image_->stride();
    if (image_->storage() == gfx::ImageStorage::Gray) {
      const uint32_t l = row[x];
      return 0xff000000u | l << 16 | l << 8 | l;
    }
    uint32_t value;
    std::memcpy(&value, row + size_t(x) * 4, 4);
    return value;
  }

  const gfx::Image* image_;
  int width_;
  int height_;
  uint32_t fill_ = 0;
  int left_ = 0;
  int top_ = 0;
  bool overFill_ = false;
};

class Painter {
 public:
  Painter(uint32_t* pixels, const CompositorTarget& target) : pixels_(pixels), target_(target) {
    scissor_ = {0, 0, target.pixelWidth, target.pixelHeight};
  }

  bool drawView(View& view, const AffineTransform& toScreen, double alpha);
  const std::string& why() const { return why_; }

 private:
  // Runs `shade` (view point and pixel -> premultiplied colour, or false
  // for none) at every pixel centre of the screen inside `quad` (view
  // points) and the scissor, and blends what it gives.
  template <class Shade>
  void fill(const AffineTransform& toPixels, const gfx::Rect& quad, Shade&& shade);
  void blend(uint32_t& pixel, const Rgba& c);
  // Content drawn at full opacity, uncut, whose texels fall one on each
  // pixel: blended byte for byte. False (nothing drawn) for any other.
  bool copyAligned(const AffineTransform& toPixels, const gfx::Rect& bounds, const gfx::Image& image);
  // A GL view's contents drawn so, when its drawable's texels fall one on
  // each pixel and its fill is opaque.
  bool drawnAligned(const AffineTransform& toPixels, const gfx::Rect& bounds, int width, int height,
                    const GLView::SoftwareContents& drawn);
  // Where the view's top left pixel is, when `bounds` maps to width x
  // height whole pixels unturned; false otherwise.
  bool alignedOrigin(const AffineTransform& toPixels, const gfx::Rect& bounds, int width, int height, int& left,
                     int& top) const;
  // The image's texels blended one on each pixel from (left, top), inside
  // `clip` and the scissor.
  void blendImageAt(const gfx::Image& image, int left, int top, const PixelRect& clip);
  // The screen drawn so far under the blur view, blurred as the backdrop
  // programs blur it (compositor_geometry.h).
  void drawBackdrop(const BlurView& view, const AffineTransform& toPixels, double alpha, float pointsPerPixel);

  uint32_t* pixels_;
  const CompositorTarget& target_;
  PixelRect scissor_;
  std::string why_;
  std::vector<double> columns_;
  // A backdrop's levels, in turns.
  std::vector<uint32_t> levels_[2];
  std::vector<float> columnCoverage_;
  // blend's last colour and its levels.
  Rgba last_{-1, -1, -1, -1};
  uint32_t lastAlpha_ = 0;
  uint32_t lastWord_ = 0;
};

void Painter::blend(uint32_t& pixel, const Rgba& c) {
  // Neighbouring fragments mostly have one colour (fills, their insides):
  // its levels are worked out once.
  if (!(c.r == last_.r && c.g == last_.g && c.b == last_.b && c.a == last_.a)) {
    last_ = c;
    lastAlpha_ = toLevel(c.a);
    lastWord_ = toLevel(c.r) << 16 | toLevel(c.g) << 8 | toLevel(c.b);
  }
  const uint32_t sa = lastAlpha_;
  const uint32_t src = lastWord_;
  if (sa == 255) {
    pixel = 0xff000000u | src;
    return;
  }
  if (sa == 0 && src == 0) return;
  const uint32_t keep = 255 - sa;
  uint32_t out = 0xff000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    out |= std::min<uint32_t>(255, ((src >> shift) & 255) + mulLevels((pixel >> shift) & 255, keep)) << shift;
  }
  pixel = out;
}

// The steps of a backdrop's blur (compositor_geometry.h) on planes of
// 0x00RRGGBB words, in whole levels, as the backdrop programs take them:
// their sums are exact, so integers give the same levels.
uint32_t channel(uint32_t word, int shift) { return (word >> shift) & 255; }

// Halves `from` (width x height) into `to`: each texel the rounded mean of
// the four under it, the last row and column held.
void halve(const std::vector<uint32_t>& from, int width, int height, std::vector<uint32_t>& to) {
  const int outWidth = (width + 1) / 2;
  const int outHeight = (height + 1) / 2;
  to.resize(size_t(outWidth) * size_t(outHeight));
  for (int y = 0; y < outHeight; ++y) {
    const uint32_t* top = from.data() + size_t(std::min(2 * y, height - 1)) * size_t(width);
    const uint32_t* bottom = from.data() + size_t(std::min(2 * y + 1, height - 1)) * size_t(width);
    uint32_t* out = to.data() + size_t(y) * size_t(outWidth);
    for (int x = 0; x < outWidth; ++x) {
      const size_t left = size_t(std::min(2 * x, width - 1));
      const size_t right = size_t(std::min(2 * x + 1, width - 1));
      uint32_t word = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sum = channel(top[left], shift) + channel(top[right], shift) + channel(bottom[left], shift) +
                             channel(bottom[right], shift);
        word |= ((sum + 2) >> 2) << shift;
      }
      out[x] = word;
    }
  }
}

// Blurs `from` (width x height) along one axis into `to` by the plan's
// weights, the edges held.
void blurAlong(const std::vector<uint32_t>& from, int width, int height, bool across,
               const compositing::BackdropPlan& plan, std::vector<uint32_t>& to) {
  to.resize(size_t(width) * size_t(height));
  const int count = across ? width : height;
  const size_t step = across ? 1 : size_t(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int at = across ? x : y;
      const uint32_t* line = from.data() + (across ? size_t(y) * size_t(width) : size_t(x));
      uint32_t r = 0, g = 0, b = 0;
      for (int i = 0; i < int(plan.weights.size()); ++i) {
        const uint32_t weight = uint32_t(plan.weights[size_t(i)]);
        if (weight == 0) continue;
        const uint32_t word = line[size_t(std::clamp(at + i - compositing::kBackdropReach, 0, count - 1)) * step];
        r += weight * channel(word, 16);
        g += weight * channel(word, 8);
        b += weight * channel(word, 0);
      }
      constexpr uint32_t half = compositing::kBackdropWeightTotal / 2;
      constexpr int bits = 12;
      static_assert(compositing::kBackdropWeightTotal == 1 << bits);
      to[size_t(y) * size_t(width) + size_t(x)] = ((r + half) >> bits) << 16 | ((g + half) >> bits) << 8 |
                                                  ((b + half) >> bits);
    }
  }
}

// Where a pixel's centre falls among the reduced texels along one axis:
// the first of its two texels, and the weight of the second, out of
// 2 x factor.
struct Between {
  int first = 0;
  int next = 0;
};
Between between(int pixel, int origin, int factor) {
  const int t = 2 * (pixel - origin) + 1 - factor;
  const int span = 2 * factor;
  const int first = t >= 0 ? t / span : -((-t + span - 1) / span);
  return {first, t - first * span};
}

void Painter::drawBackdrop(const BlurView& view, const AffineTransform& toPixels, double alpha,
                           float pointsPerPixel) {
  const gfx::Rect bounds = view.presentationBounds();
  const compositing::BackdropPlan plan = compositing::backdropPlan(
      toPixels.apply(bounds), scissor_, view.blurRadius() * target_.scale, target_.pixelWidth, target_.pixelHeight);
  if (plan.covered.empty()) return;
  // The screen drawn so far stands for the programs' copy of it: nothing
  // under the view changes until the last step.
  const PixelRect& source = plan.source;
  int width = source.width();
  int height = source.height();
  levels_[0].resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels_ + size_t(source.y0 + y) * size_t(target_.pixelWidth) + size_t(source.x0);
    uint32_t* out = levels_[0].data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) out[x] = row[x] & 0xffffffu;
  }
  int current = 0;
  for (int level = 0; level < plan.levels; ++level) {
    halve(levels_[current], width, height, levels_[current ^ 1]);
    current ^= 1;
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  blurAlong(levels_[current], width, height, true, plan, levels_[current ^ 1]);
  blurAlong(levels_[current ^ 1], width, height, false, plan, levels_[current]);
  const uint32_t* blurred = levels_[current].data();

  // Taken up onto the screen under the view, cut to its corners when it
  // clips.
  const int factor = plan.factor;
  const uint32_t span = uint32_t(2 * factor);
  const float opacity = float(alpha);
  const float radius = view.clipsToBounds() ? float(std::max(view.cornerRadius(), 0.0)) : 0.0f;
  const Shape shape(bounds);
  fill(toPixels, bounds, [&](float lx, float ly, int x, int y, Rgba& out) {
    const Between across = between(x, source.x0, factor);
    const Between down = between(y, source.y0, factor);
    const size_t x0 = size_t(std::clamp(across.first, 0, width - 1));
    const size_t x1 = size_t(std::clamp(across.first + 1, 0, width - 1));
    const size_t y0 = size_t(std::clamp(down.first, 0, height - 1)) * size_t(width);
    const size_t y1 = size_t(std::clamp(down.first + 1, 0, height - 1)) * size_t(width);
    const uint32_t nx = uint32_t(across.next), ny = uint32_t(down.next);
    float level[3];
    for (int c = 0; c < 3; ++c) {
      const int shift = 16 - 8 * c;
      const uint32_t top = channel(blurred[y0 + x0], shift) * (span - nx) + channel(blurred[y0 + x1], shift) * nx;
      const uint32_t bottom = channel(blurred[y1 + x0], shift) * (span - nx) + channel(blurred[y1 + x1], shift) * nx;
      const uint32_t sum = top * (span - ny) + bottom * ny;
      level[c] = float((sum + span * span / 2) / (span * span)) * (1.0f / 255.0f);
    }
    float mask = 1;
    if (radius > 0) {
      const float r = std::min(radius, std::min(shape.halfW, shape.halfH));
      mask = std::clamp(
          0.5f - roundedBoxDistance(lx - shape.cx, ly - shape.cy, shape.halfW, shape.halfH, r) / pointsPerPixel, 0.0f,
          1.0f);
    }
    out = Rgba{level[0], level[1], level[2], 1} * (opacity * mask);
    return true;
  });
}

template <class Shade>
void Painter::fill(const AffineTransform& toPixels, const gfx::Rect& quad, Shade&& shade) {
  if (!(quad.width() > 0) || !(quad.height() > 0)) return;
  const PixelRect covered = scissor_.intersect(compositing::pixelsTouching(toPixels.apply(quad)));
  if (covered.empty()) return;
  const AffineTransform toLocal = toPixels.inverted();
  const double x0 = quad.minX(), x1 = quad.maxX(), y0 = quad.minY(), y1 = quad.maxY();
  if (toLocal.b == 0 && toLocal.c == 0) {
    // Not turned: a pixel's view point along each axis depends on its column
    // or its row alone, and is worked out once per column and per row.
    columns_.clear();
    for (int x = covered.x0; x < covered.x1; ++x) columns_.push_back(toLocal.apply(gfx::Point{x + 0.5, 0.5}).x);
    for (int y = covered.y0; y < covered.y1; ++y) {
      const double ly = toLocal.apply(gfx::Point{0.5, y + 0.5}).y;
      if (ly < y0 || ly >= y1) continue;
      uint32_t* row = pixels_ + size_t(y) * size_t(target_.pixelWidth);
      for (int x = covered.x0; x < covered.x1; ++x) {
        const double lx = columns_[size_t(x - covered.x0)];
        if (lx < x0 || lx >= x1) continue;
        Rgba color;
        if (shade(float(lx), float(ly), x, y, color)) blend(row[x], color);
      }
    }
    return;
  }
  for (int y = covered.y0; y < covered.y1; ++y) {
    uint32_t* row = pixels_ + size_t(y) * size_t(target_.pixelWidth);
    for (int x = covered.x0; x < covered.x1; ++x) {
      const gfx::Point local = toLocal.apply(gfx::Point{x + 0.5, y + 0.5});
      if (local.x < x0 || local.x >= x1 || local.y < y0 || local.y >= y1) continue;
      Rgba color;
      if (shade(float(local.x), float(local.y), x, y, color)) blend(row[x], color);
    }
  }
}

bool Painter::alignedOrigin(const AffineTransform& toPixels, const gfx::Rect& bounds, int width, int height,
                            int& left, int& top) const {
  constexpr double kSlack = 1e-9;
  if (toPixels.b != 0 || toPixels.c != 0 || std::fabs(toPixels.a * bounds.width() - width) > kSlack ||
      std::fabs(toPixels.d * bounds.height() - height) > kSlack) {
    return false;
  }
  const gfx::Point corner = toPixels.apply(bounds.origin);
  const double x = std::round(corner.x), y = std::round(corner.y);
  if (std::fabs(corner.x - x) > kSlack || std::fabs(corner.y - y) > kSlack) return false;
  left = int(x);
  top = int(y);
  return true;
}

void Painter::blendImageAt(const gfx::Image& image, int left, int top, const PixelRect& clip) {
  const PixelRect covered =
      clip.intersect(scissor_).intersect({left, top, left + image.pixelWidth(), top + image.pixelHeight()});
  const bool gray = image.storage() == gfx::ImageStorage::Gray;
  for (int y = covered.y0; y < covered.y1; ++y) {
    const uint8_t* from = image.data() + size_t(y - top) * image.stride();
    uint32_t* row = pixels_ + size_t(y) * size_t(target_.pixelWidth);
    for (int x = covered.x0; x < covered.x1; ++x) {
      const int tx = x - left;
      uint32_t word;
      if (gray) {
        const uint32_t l = from[tx];
        word = 0xff000000u | l << 16 | l << 8 | l;
      } else {
        std::memcpy(&word, from + size_t(tx) * 4, 4);
      }
      const uint32_t a = word >> 24;
      if (a == 255) {
        row[x] = word;
      } else if (word != 0) {
        const uint32_t keep = 255 - a;
        const uint32_t dst = row[x];
        uint32_t out = 0xff000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
          out |= std::min<uint32_t>(255, ((word >> shift) & 255) + mulLevels((dst >> shift) & 255, keep)) << shift;
        }
        row[x] = out;
      }
    }
  }
}

bool Painter::copyAligned(const AffineTransform& toPixels, const gfx::Rect& bounds, const gfx::Image& image) {
  int left = 0, top = 0;
  if (!alignedOrigin(toPixels, bounds, image.pixelWidth(), image.pixelHeight(), left, top)) return false;
  // Each pixel centre falls on a texel's centre: the texel is what the
  // program gives, and its bytes are the levels blended.
  blendImageAt(image, left, top, {left, top, left + image.pixelWidth(), top + image.pixelHeight()});
  return true;
}

bool Painter::drawnAligned(const AffineTransform& toPixels, const gfx::Rect& bounds, int width, int height,
                           const GLView::SoftwareContents& drawn) {
  int left = 0, top = 0;
  if (!alignedOrigin(toPixels, bounds, width, height, left, top)) return false;
  // The drawable's texels fall one on each pixel, and an opaque fill makes
  // them opaque: the screen takes the fill, then the image over it, as the
  // drawable holds them.
  const PixelRect area = PixelRect{left, top, left + width, top + height}.intersect(scissor_);
  const uint32_t fill = fillWord(drawn.fill);
  for (int y = area.y0; y < area.y1; ++y) {
    uint32_t* row = pixels_ + size_t(y) * size_t(target_.pixelWidth);
    std::fill(row + area.x0, row + area.x1, fill);
  }
  if (drawn.image) blendImageAt(*drawn.image, left + drawn.left, top + drawn.top, area);
  return true;
}

bool Painter::drawView(View& view, const AffineTransform& toScreen, double alpha) {
  if (view.isHidden() || !(alpha > 0)) return true;
  const double det = std::fabs(toScreen.determinant());
  if (!(det > 0) || !std::isfinite(det)) return true;
  const gfx::Rect bounds = view.presentationBounds();
  const AffineTransform toPixels =
      AffineTransform::concat(toScreen, AffineTransform::makeScale(target_.scale, target_.scale));
  const float pointsPerPixel = float(1 / (target_.scale * std::sqrt(det)));
  const compositing::Parts parts = compositing::partsOf(view);
  if (const compositing::Parts unknown = parts.without(partsDrawnOnCPU()); !unknown.empty()) {
    why_ = compositing::nameOf(unknown.first());
    return false;
  }
  const double cornerRadius = parts.has(Part::RoundedCorners) ? view.cornerRadius() : 0.0;
  const bool clips = parts.has(Part::Clip);
  const Shape shape(bounds);

  std::shared_ptr<const gfx::Image> content;
  GLView* glView = parts.has(Part::Drawable) ? dynamic_cast<GLView*>(&view) : nullptr;
  GLView::SoftwareContents drawn;
  const int drawableWidth = glView ? glView->drawablePixelWidth() : 0;
  const int drawableHeight = glView ? glView->drawablePixelHeight() : 0;
  if (glView) {
    if (!glView->softwareContents(drawn)) {
      why_ = "a GL view that draws only with GL";
      return false;
    }
  } else if (parts.has(Part::Content)) {
    content = view.contents();
  }
  if (content && (content->pixelWidth() <= 0 || content->pixelHeight() <= 0)) content.reset();
  const gfx::Color background = view.presentationBackgroundColor();

  if (parts.has(Part::Backdrop)) {
    if (const auto* blur = dynamic_cast<const BlurView*>(&view)) drawBackdrop(*blur, toPixels, alpha, pointsPerPixel);
  }

  // The rectangle program: filled, or a ring `border` wide inside the edge.
  auto drawRect = [&](const Rgba& color, float border) {
    const float r = std::min(float(cornerRadius), std::min(shape.halfW, shape.halfH));
    auto coverage = [&](float d) { return std::clamp(0.5f - d / pointsPerPixel, 0.0f, 1.0f); };
    if (r == 0 && border == 0 && toPixels.b == 0 && toPixels.c == 0) {
      // Square corners, not turned: inside the rectangle the distance to its edge is the
      // larger of the two axes' (both negative), so the coverage is the
      // smaller of a column's and a row's, each worked out once.
      columnCoverage_.assign(size_t(target_.pixelWidth), -1.0f);
      int row = -1;
      float rowCoverage = 0;
      fill(toPixels, bounds, [&](float lx, float ly, int x, int y, Rgba& out) {
        float& column = columnCoverage_[size_t(x)];
        if (column < 0) column = coverage(std::fabs(lx - shape.cx) - shape.halfW);
        if (y != row) {
          row = y;
          rowCoverage = coverage(std::fabs(ly - shape.cy) - shape.halfH);
        }
        out = color * std::min(column, rowCoverage);
        return true;
      });
      return;
    }
    fill(toPixels, bounds, [&](float lx, float ly, int, int, Rgba& out) {
      const float px = lx - shape.cx, py = ly - shape.cy;
      float c = coverage(roundedBoxDistance(px, py, shape.halfW, shape.halfH, r));
      if (border > 0) {
        const float innerW = std::max(shape.halfW - border, 0.0f);
        const float innerH = std::max(shape.halfH - border, 0.0f);
        float inner = coverage(roundedBoxDistance(px, py, innerW, innerH, std::max(r - border, 0.0f)));
        if (innerW <= 0 || innerH <= 0) inner = 0;
        c = std::max(c - inner, 0.0f);
      }
      out = color * c;
      return true;
    });
  };

  if (parts.has(Part::Background)) drawRect(premultiplied(background, alpha), 0);

  const float radius = clips ? float(cornerRadius) : 0.0f;
  const bool plain = alpha == 1 && radius == 0;
  const bool drawsContents =
      glView ? drawableWidth > 0 && drawableHeight > 0 && (drawn.fill.a > 0 || drawn.image) : content != nullptr;
  const bool drawnAtOnce =
      plain && (glView ? drawn.fill.a >= 1 && drawnAligned(toPixels, bounds, drawableWidth, drawableHeight, drawn)
                       : content && copyAligned(toPixels, bounds, *content));
  if (drawsContents && !drawnAtOnce) {
    const Texture texture = glView ? Texture(drawn, drawableWidth, drawableHeight) : Texture(*content);
    const float opacity = float(alpha);
    const float tx = float(bounds.minX()), ty = float(bounds.minY());
    const float tw = float(std::max(bounds.width(), 1e-6)), th = float(std::max(bounds.height(), 1e-6));
    fill(toPixels, bounds, [&](float lx, float ly, int, int, Rgba& out) {
      Rgba c;
      if (!texture.sample((lx - tx) / tw, (ly - ty) / th, c)) return false;
      float mask = 1;
      if (radius > 0) {
        const float r = std::min(radius, std::min(shape.halfW, shape.halfH));
        mask = std::clamp(
            0.5f - roundedBoxDistance(lx - shape.cx, ly - shape.cy, shape.halfW, shape.halfH, r) / pointsPerPixel,
            0.0f, 1.0f);
      }
      out = c * (opacity * mask);
      return true;
    });
  }

  if (!view.subviews().empty()) {
    const PixelRect outer = scissor_;
    bool visible = true;
    if (clips) {
      scissor_ = outer.intersect(compositing::clipOf(toPixels.apply(bounds)));
      visible = !scissor_.empty();
    }
    if (visible) {
      const auto children = view.subviews();
      for (const auto& child : children) {
        if (!drawView(*child, AffineTransform::concat(child->presentationTransformToSuperview(), toScreen),
                      alpha * child->presentationAlpha())) {
          return false;
        }
      }
    }
    scissor_ = outer;
  }

  if (parts.has(Part::Border)) {
    drawRect(premultiplied(view.borderColor(), alpha), float(view.borderWidth()));
  }
  return true;
}

}  // namespace

compositing::Parts partsDrawnOnCPU() {
  // Not the shadow: its blur is not the CPU's yet.
  return {Part::Backdrop, Part::Background,     Part::Content, Part::Drawable,
          Part::Clip,     Part::RoundedCorners, Part::Border};
}

std::shared_ptr<gfx::Image> composeOnCPU(Window& window, const CompositorTarget& target, std::string* why) {
  const int width = target.pixelWidth;
  const int height = target.pixelHeight;
  if (!gfx::imageSizeAllowed(width, height) || !(target.scale > 0)) {
    fnd::log("ui: the CPU compositor was given a screen without pixels");
    return nullptr;
  }
  static_assert(sizeof(uint32_t) == 4);
  const size_t stride = gfx::Image::strideFor(width, gfx::ImageStorage::Opaque);
  if (stride != size_t(width) * 4) return nullptr;
  gfx::PixelBuffer pixels = gfx::allocatePixels(stride * size_t(height), false, "CPU frame");
  if (!pixels) return nullptr;  // logged
  auto* words = reinterpret_cast<uint32_t*>(pixels.get());
  std::fill(words, words + size_t(width) * size_t(height), 0xff000000u);
  Painter painter(words, target);
  if (!painter.drawView(window, window.presentationTransformToSuperview(), window.presentationAlpha())) {
    if (why) *why = painter.why();
    return nullptr;
  }
  return gfx::Image::adopt(std::move(pixels), width, height, gfx::ImageStorage::Opaque);
}

}  // namespace ui
