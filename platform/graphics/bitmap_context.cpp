/*
 * Draws paths, glyphs, images and gradients into a buffer of 32-bit pixels through cairo. Path
 * calls build cairo's current path; painting calls hand a pattern to render(), which draws
 * straight onto the bitmap or goes through a group when alpha, a shadow, a mask or a blend mode
 * needs it. State lives in two stacks moved together by saveGState() and restoreGState(): states_
 * for colours, alpha, blend, shadow, mask and transform, cairo's own for line style, clip and
 * matrix. Code that touches the bytes itself flushes the surface first and marks it dirty after
 * writing.
 */
#include "platform/graphics/bitmap_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/foundation/log.h"
#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx {

// A clip to a mask: one coverage byte per device pixel.
struct MaskClip {
  // Takes over the caller's reference to the surface. Saved states share one MaskClip, so a mask
  // in use is not edited: clipToMask() builds a new one, and the old surface goes with the last
  // state that holds it.
  explicit MaskClip(cairo_surface_t* s) : surface(s) {}
  ~MaskClip() { cairo_surface_destroy(surface); }
  MaskClip(const MaskClip&) = delete;
  MaskClip& operator=(const MaskClip&) = delete;
  cairo_surface_t* surface;  // A8, the context's size
};

// The part of the graphics state that cairo does not keep, plus the transform as it was asked for.
// saveGState() copies it whole.
struct BitmapContext::State {
  AffineTransform ctm;
  bool singular = false;  // a transform without inverse draws nothing
  Color fill;
  Color stroke;
  double alpha = 1;
  BlendMode blend = BlendMode::Normal;
  bool hasShadow = false;
  Size shadowOffset;
  double shadowBlur = 0;
  Color shadowColor;
  InterpolationQuality quality = InterpolationQuality::Default;
  // Null when no mask clip is set; the clip path is separate and lives in cairo.
  std::shared_ptr<const MaskClip> mask;
};

namespace {

// PlusDarker gets a stand-by operator that is not used for drawing: render() and drawShadow() send
// that mode to compositePlusDarker() before they reach for the operator.
cairo_operator_t cairoOperator(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_OVER;  // composited by hand
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  // cairo takes the factors in the order xx, yx, xy, yy, so c ends up as the share of y in the new
  // x.
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

// Turns a rectangle with negative sides into the same area with positive ones: edges at x = 10 and
// x = 6 give x = 6 and a width of 4.
Rect standardized(const Rect& r) {
  double x0 = std::min(r.minX(), r.maxX()), y0 = std::min(r.minY(), r.maxY());
  return makeRect(x0, y0, std::fabs(r.width()), std::fabs(r.height()));
}

// Refuses NaN and infinite values as well as empty sides; the finite test comes first because an
// infinite side would pass the test for more than 0.
bool usableRect(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

// c * a / 255 rounded to nearest, without a division, for both values in 0 to 255. 200 and 128
// give 25600 + 128 = 25728; adding its own 256th part, 100, gives 25828, and the shift leaves 100.
// A factor of 255 returns the other value unchanged.
inline uint32_t mul255(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// memcpy in place of a pointer cast, which would break the aliasing rules. The word is in native
// order, so alpha is its top byte whatever the machine's byte order.
inline uint32_t loadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void storeWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Three box blurs of one odd width approximate a Gaussian (the width rule of
// the SVG blur filter). Runs over a plane of w x h bytes in place.
void boxBlurPlane(uint8_t* plane, int w, int h, int box) {
  if (box <= 1) return;
  int r = box / 2;
  // Holds the untouched input of one row or column, because blurLine writes its results over the
  // values that the window still has to subtract. It has room for the longer side, so it serves
  // both directions.
  std::vector<uint8_t> line(size_t(std::max(w, h)));
  auto blurLine = [&](uint8_t* base, int n, size_t step) {
    for (int i = 0; i < n; ++i) line[size_t(i)] = base[size_t(i) * step];
    uint32_t sum = 0;
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
    for (int i = 0; i < n; ++i) {
      // Half the box is added so that the division rounds to nearest. The sum then slides by one
      // sample, which makes the cost per sample the same for a wide box as for a narrow one.
      base[size_t(i) * step] = uint8_t((sum + uint32_t(box) / 2) / uint32_t(box));
      int out = i - r, in = i + r + 1;
      if (out >= 0) sum -= line[size_t(out)];
      if (in < n) sum += line[size_t(in)];
    }
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) blurLine(plane + size_t(y) * size_t(w), w, 1);
    for (int x = 0; x < w; ++x) blurLine(plane + x, h, size_t(w));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and pixels

std::shared_ptr<BitmapContext> BitmapContext::create(int width, int height, PixelLayout layout) {
  return createWith(width, height, layout, nullptr);
}

std::shared_ptr<BitmapContext> BitmapContext::createWithCopyOf(const Image& image) {
  if (image.storage() == ImageStorage::Gray) {
    fnd::log("bitmap context: a gray image cannot be drawn over; draw it into a context instead");
    return nullptr;
  }
  // The layout follows the image's storage, so that createWith() can copy the words as they are.
  const PixelLayout layout =
      image.storage() == ImageStorage::Premultiplied ? PixelLayout::RGBAPremultiplied : PixelLayout::RGBX;
  return createWith(image.pixelWidth(), image.pixelHeight(), layout, &image);
}

std::shared_ptr<BitmapContext> BitmapContext::createWith(int width, int height, PixelLayout layout,
                                                         const Image* start) {
  if (layout == PixelLayout::RGBAStraight) {
    fnd::log("bitmap context: straight alpha cannot be drawn into; use RGBA premultiplied");
    return nullptr;
  }
  if (!checkImageSize(width, height, "bitmap context")) return nullptr;
  // Gray contexts are drawn in opaque colour words too; the conversion to gray happens in
  // makeImage() and readPixels().
  cairo_format_t format = layout == PixelLayout::RGBAPremultiplied ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  size_t stride = size_t(width) * 4;
  // Cleared only for an empty start, since a copy overwrites the whole buffer anyway.
  PixelBuffer pixels = allocatePixels(stride * size_t(height), start == nullptr, "bitmap context");
  if (!pixels) return nullptr;
  // Native words either way, rows packed alike.
  if (start) std::memcpy(pixels.get(), start->data(), stride * size_t(height));
  // cairo draws into the buffer but does not own it, so the surface has to be finished before the
  // last reference to the pixels goes.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.get(), format, width, height, int(stride));
  cairo_t* cr = cairo_create(surface);
  // cairo_create() on a failed surface returns a context that carries the surface's error, so this
  // one check covers both calls. Both objects still have to be destroyed.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    fnd::logf("bitmap context: cairo failed: %s", cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::shared_ptr<BitmapContext>(new BitmapContext(width, height, layout, std::move(pixels), surface, cr));
}

BitmapContext::BitmapContext(int width, int height, PixelLayout layout, PixelBuffer pixels,
                             cairo_surface_t* surface, cairo_t* cr)
    : width_(width), height_(height), layout_(layout), pixels_(std::move(pixels)), surface_(surface), cr_(cr) {
  // The bottom state. restoreGState() refuses to pop it, which is why state() may use back()
  // without a check.
  states_.emplace_back();
  // cairo would start with a width of 2.
  cairo_set_line_width(cr_, 1);
  cairo_set_miter_limit(cr_, 10);
}

BitmapContext::~BitmapContext() {
  // Context before surface, and both before pixels_, which is released after this body. Finishing
  // the surface ends its access to the buffer even if something else still refers to it.
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
}

BitmapContext::State& BitmapContext::state() { return states_.back(); }
const BitmapContext::State& BitmapContext::state() const { return states_.back(); }

// False after takeImage() or release(), and while the transform has no inverse. Callers that
// consume a path still have to drop it in the second case.
bool BitmapContext::drawable() const { return cr_ && !state().singular; }

pixelconv::Format BitmapContext::nativeFormat() const {
  return layout_ == PixelLayout::RGBAPremultiplied ? pixelconv::Format::NativePremultiplied
                                                   : pixelconv::Format::NativeOpaque;
}

// An error in a cairo context is sticky: later drawing calls do nothing and the status stays. One
// line is logged for the context's whole life instead of one for each call.
void BitmapContext::noteCairoStatus(const char* where) {
  cairo_status_t status = cairo_status(cr_);
  if (status != CAIRO_STATUS_SUCCESS && !loggedCairoError_) {
    loggedCairoError_ = true;
    fnd::logf("bitmap context: %s failed: %s", where, cairo_status_to_string(status));
  }
}

std::shared_ptr<Image> BitmapContext::makeImage(double scale, Orientation orientation) const {
  if (!cr_) return nullptr;
  cairo_surface_flush(surface_);
  // The buffer holds 32-bit words even for this layout, so the image needs a conversion and a
  // stride of its own.
  if (layout_ == PixelLayout::Gray) {
    size_t stride = Image::strideFor(width_, ImageStorage::Gray);
    PixelBuffer gray = allocatePixels(stride * size_t(height_), false, "bitmap context image");
    if (!gray) return nullptr;
    pixelconv::convert(pixels_.get(), size_t(width_) * 4, pixelconv::Format::NativeOpaque, gray.get(), stride,
                       pixelconv::Format::Gray, width_, height_);
    return Image::adopt(std::move(gray), width_, height_, ImageStorage::Gray, scale, orientation);
  }
  size_t bytes = size_t(width_) * 4 * size_t(height_);
  PixelBuffer copy = allocatePixels(bytes, false, "bitmap context image");
  if (!copy) return nullptr;
  std::memcpy(copy.get(), pixels_.get(), bytes);
  ImageStorage storage =
      layout_ == PixelLayout::RGBAPremultiplied ? ImageStorage::Premultiplied : ImageStorage::Opaque;
  return Image::adopt(std::move(copy), width_, height_, storage, scale, orientation);
}

// Hands the pixels to the image without a copy and leaves the context unusable: cr_ is null
// afterwards, and the drawing calls return at once. If the gray conversion fails, the context is
// kept as it was.
std::shared_ptr<Image> BitmapContext::takeImage(double scale, Orientation orientation) {
  if (!cr_) return nullptr;
  if (layout_ == PixelLayout::Gray) {
    auto image = makeImage(scale, orientation);
    if (!image) return nullptr;
    release();
    return image;
  }
  ImageStorage storage =
      layout_ == PixelLayout::RGBAPremultiplied ? ImageStorage::Premultiplied : ImageStorage::Opaque;
  cairo_surface_flush(surface_);
  // A second reference has to be taken before release(), which drops the context's own one.
  PixelBuffer pixels = pixels_;
  release();
  return Image::adopt(std::move(pixels), width_, height_, storage, scale, orientation);
}

// cairo lets go of the buffer first, then the buffer is dropped. The null pointers keep the
// destructor from destroying either object again.
void BitmapContext::release() {
  cairo_destroy(cr_);
  cairo_surface_finish(surface_);
  cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
  pixels_.reset();
}

fnd::Data BitmapContext::pixelData() const {
  if (!cr_) return {};
  size_t rowBytes = size_t(width_) * bytesPerPixel(layout_);
  fnd::Data out(rowBytes * size_t(height_));
  readPixels(out.data(), rowBytes, layout_);
  return out;
}

bool BitmapContext::readPixels(void* dst, size_t dstStride, PixelLayout layout) const {
  if (!cr_) return false;
  // Rows may be padded but not shorter than the pixels need. The caller provides room for
  // dstStride bytes in each row.
  if (!dst || dstStride < size_t(width_) * bytesPerPixel(layout)) {
    fnd::logf("bitmap context: cannot read %d x %d pixels into a buffer with stride %zu", width_, height_,
              dstStride);
    return false;
  }
  cairo_surface_flush(surface_);
  pixelconv::convert(pixels_.get(), size_t(width_) * 4, nativeFormat(), static_cast<uint8_t*>(dst), dstStride,
                     pixelconv::toFormat(layout), width_, height_);
  return true;
}

// ---------------------------------------------------------------------------
// State

void BitmapContext::saveGState() {
  if (!cr_) return;
  // push_back() copes with an argument that lies inside the same vector, even when it has to
  // reallocate.
  states_.push_back(state());
  cairo_save(cr_);
}

void BitmapContext::restoreGState() {
  // Unbalanced calls are ignored. The two stacks stay the same depth because both are pushed and
  // popped here and in saveGState() alone; the cairo_save() calls elsewhere are undone within
  // their own method.
  if (!cr_ || states_.size() < 2) return;
  states_.pop_back();
  cairo_restore(cr_);
}

// Replaces the transform. One without an inverse would put the cairo context into its sticky error
// state, so cairo keeps the matrix it had and the state is marked singular. Drawing resumes once
// an invertible transform is set or an earlier state restored.
void BitmapContext::setCTM(const AffineTransform& t) {
  State& s = state();
  s.ctm = t;
  s.singular = !t.isInvertible() || !std::isfinite(t.tx) || !std::isfinite(t.ty);
  if (!s.singular) {
    cairo_matrix_t m = toCairo(t);
    cairo_set_matrix(cr_, &m);
  }
}

// Works from the stored transform and not from cairo's matrix, which falls behind while the state
// is singular.
void BitmapContext::translateCTM(double tx, double ty) {
  if (cr_) setCTM(state().ctm.translated(tx, ty));
}
void BitmapContext::scaleCTM(double sx, double sy) {
  if (cr_) setCTM(state().ctm.scaled(sx, sy));
}
void BitmapContext::rotateCTM(double angle) {
  if (cr_) setCTM(state().ctm.rotated(angle));
}
void BitmapContext::concatCTM(const AffineTransform& t) {
  if (cr_) setCTM(AffineTransform::concat(t, state().ctm));
}
AffineTransform BitmapContext::ctm() const { return state().ctm; }

void BitmapContext::setFillColor(const Color& c) { state().fill = c; }
void BitmapContext::setStrokeColor(const Color& c) { state().stroke = c; }

void BitmapContext::setLineWidth(double width) {
  if (cr_ && std::isfinite(width)) cairo_set_line_width(cr_, std::max(0.0, width));
}

void BitmapContext::setLineCap(LineCap cap) {
  if (!cr_) return;
  cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}

void BitmapContext::setLineJoin(LineJoin join) {
  if (!cr_) return;
  cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
}

void BitmapContext::setMiterLimit(double limit) {
  if (cr_ && std::isfinite(limit)) cairo_set_miter_limit(cr_, std::max(1.0, limit));
}

void BitmapContext::setLineDash(double phase, const std::vector<double>& lengths) {
  if (!cr_) return;
  bool anyPositive = false, valid = std::isfinite(phase);
  for (double l : lengths) {
    // Written as a negation so that NaN counts as invalid too.
    if (!(l >= 0) || !std::isfinite(l)) valid = false;
    if (l > 0) anyPositive = true;
  }
  if (lengths.empty()) {
    cairo_set_dash(cr_, nullptr, 0, 0);
  } else if (!valid || !anyPositive) {
    // cairo would answer such a pattern with a sticky error and stop drawing for good. The dash
    // set before stays in force.
    fnd::log("bitmap context: refused a dash pattern with a negative length or no positive length");
  } else {
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
  }
}

void BitmapContext::setAlpha(double alpha) { state().alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0; }
void BitmapContext::setBlendMode(BlendMode mode) { state().blend = mode; }

void BitmapContext::setShadow(Size offset, double blur, const Color& color) {
  State& s = state();
  // A fully transparent colour turns the shadow off, which also lets render() take its direct way.
  // The offset is stored in either case, but is not read while hasShadow is false.
  s.hasShadow = color.a > 0 && std::isfinite(offset.width) && std::isfinite(offset.height);
  s.shadowOffset = offset;
  s.shadowBlur = std::isfinite(blur) ? std::max(0.0, blur) : 0.0;
  s.shadowColor = color;
}

void BitmapContext::clearShadow() { state().hasShadow = false; }
void BitmapContext::setInterpolationQuality(InterpolationQuality quality) { state().quality = quality; }

// ---------------------------------------------------------------------------
// Path

void BitmapContext::beginPath() {
  if (cr_) cairo_new_path(cr_);
}
// cairo transforms points as they are added, so a later change of the transform does not move the
// part of the path already built.
void BitmapContext::moveTo(double x, double y) {
  if (drawable()) cairo_move_to(cr_, x, y);
}
void BitmapContext::addLineTo(double x, double y) {
  if (drawable()) cairo_line_to(cr_, x, y);
}
void BitmapContext::addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  if (drawable()) cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
}

void BitmapContext::addQuadCurveTo(double cx, double cy, double x, double y) {
  if (!drawable()) return;
  // Without a starting point the curve begins at its control point.
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, cx, cy);
  double x0, y0;
  cairo_get_current_point(cr_, &x0, &y0);
  // The same curve as a cubic: each inner control point lies two thirds of the way from an end to
  // the quadratic one. From (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4, 2).
  cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                 y + 2.0 / 3.0 * (cy - y), x, y);
}

void BitmapContext::addArc(double cx, double cy, double radius, double startAngle, double endAngle,
                           ArcDirection direction) {
  // The negated test refuses a NaN radius along with negative ones.
  if (!drawable() || !(radius >= 0)) return;
  if (direction == ArcDirection::Positive) cairo_arc(cr_, cx, cy, radius, startAngle, endAngle);
  else cairo_arc_negative(cr_, cx, cy, radius, startAngle, endAngle);
}

void BitmapContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius) {
  if (!drawable()) return;
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, x1, y1);
  double x0, y0;
  cairo_get_current_point(cr_, &x0, &y0);
  pathgeom::ArcToPoint arc;
  // When no arc fits, the corner itself is drawn as a plain line to (x1, y1).
  if (!pathgeom::arcToPoint({x0, y0}, {x1, y1}, {x2, y2}, radius, arc)) {
    cairo_line_to(cr_, x1, y1);
    return;
  }
  // The straight part ends where the circle touches the first side; the arc then continues from
  // there to the second tangent point.
  cairo_line_to(cr_, arc.tangent1.x, arc.tangent1.y);
  addArc(arc.center.x, arc.center.y, radius, arc.startAngle, arc.endAngle, arc.direction);
}

void BitmapContext::addRect(const Rect& r) {
  if (drawable()) cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
}

void BitmapContext::addRoundedRect(const Rect& r, double radius) {
  Path p;
  p.addRoundedRect(r, radius);
  addPath(p);
}

void BitmapContext::addEllipseInRect(const Rect& r) {
  Path p;
  p.addEllipseInRect(r);
  addPath(p);
}

// Appends to the current path, replaying the elements under the present transform.
void BitmapContext::addPath(const Path& path) {
  if (!drawable()) return;
  for (const Path::Element& e : path.elements()) {
    switch (e.op) {
      case Path::Op::Move: cairo_move_to(cr_, e.p[0].x, e.p[0].y); break;
      case Path::Op::Line: cairo_line_to(cr_, e.p[0].x, e.p[0].y); break;
      case Path::Op::Curve: cairo_curve_to(cr_, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y); break;
      case Path::Op::Close: cairo_close_path(cr_); break;
    }
  }
}

void BitmapContext::closePath() {
  if (drawable()) cairo_close_path(cr_);
}

bool BitmapContext::isPathEmpty() const {
  if (!cr_) return true;
  double x0, y0, x1, y1;
  cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
  // cairo reports zero extents both for no path and for a lone moveTo() at any place; the current
  // point tells the two apart.
  return !cairo_has_current_point(cr_) && x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0;
}

// ---------------------------------------------------------------------------
// Painting

void BitmapContext::fillPath(FillRule rule) {
  // A fill uses up the path even when nothing can be drawn, so the next path does not start with
  // leftovers.
  if (!drawable()) {
    if (cr_) cairo_new_path(cr_);
    return;
  }
  const Color& c = state().fill;
  cairo_pattern_t* source = cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  // true says that the pattern is one colour, which lets render() work the alpha into that colour
  // instead of needing a group.
  render(Shape::Fill, rule, source, true);
  cairo_pattern_destroy(source);
}

void BitmapContext::strokePath() {
  if (!drawable()) {
    if (cr_) cairo_new_path(cr_);
    return;
  }
  const Color& c = state().stroke;
  cairo_pattern_t* source = cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  render(Shape::Stroke, FillRule::NonZero, source, true);
  cairo_pattern_destroy(source);
}

// This and the other rectangle, ellipse and segment calls start a new path, so a path under
// construction is lost.
void BitmapContext::fillRect(const Rect& r) {
  beginPath();
  addRect(r);
  fillPath();
}

void BitmapContext::strokeRect(const Rect& r) {
  beginPath();
  addRect(r);
  strokePath();
}

void BitmapContext::fillEllipseInRect(const Rect& r) {
  beginPath();
  addEllipseInRect(r);
  fillPath();
}

void BitmapContext::strokeEllipseInRect(const Rect& r) {
  beginPath();
  addEllipseInRect(r);
  strokePath();
}

void BitmapContext::strokeLineSegments(const std::vector<Point>& pairs) {
  beginPath();
  // Points are taken two by two, and an odd last one is ignored: 5 points give 2 segments.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    moveTo(pairs[i].x, pairs[i].y);
    addLineTo(pairs[i + 1].x, pairs[i + 1].y);
  }
  strokePath();
}

void BitmapContext::clearRect(const Rect& r) {
  if (!drawable()) return;
  cairo_save(cr_);
  // cairo_save() does not cover the path, so the path in progress is dropped here and is not
  // brought back.
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  if (const auto& mask = state().mask) {
    // Clearing through a mask: lerp toward zero by the coverage.
    cairo_clip(cr_);
    // Takes away as much of the pixel as the mask covers: coverage 255 clears it, 128 leaves about
    // half.
    cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OUT);
    // The mask is in bitmap pixels, so it must be laid on without the transform. The rectangle
    // became a clip before this, in the user's coordinates.
    cairo_identity_matrix(cr_);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    if (layout_ == PixelLayout::RGBAPremultiplied) {
      cairo_mask_surface(cr_, mask->surface, 0, 0);
    } else {
      // Opaque surfaces have no alpha to take away: paint black through the mask.
      cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
      cairo_mask_surface(cr_, mask->surface, 0, 0);
    }
  } else {
    // An opaque layout is cleared to black, the colour that zero stands for there.
    cairo_set_operator(cr_, layout_ == PixelLayout::RGBAPremultiplied ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
  cairo_new_path(cr_);
  noteCairoStatus("clearRect");
}

void BitmapContext::fillPathAndGlyphs(std::span<const GlyphRun> runs, FillRule rule) {
  if (!drawable()) {
    if (cr_) cairo_new_path(cr_);
    return;
  }
  const Color& c = state().fill;
  cairo_pattern_t* source = cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  render(Shape::FillAndGlyphs, rule, source, true, runs);
  cairo_pattern_destroy(source);
}

// Draws with the source, operator and target that cr_ has at the moment, which may be the bitmap
// or a group. Filling and stroking consume the path; the callers have wrapped the font and source
// changes in a save or a group.
void BitmapContext::drawShape(Shape shape, std::span<const GlyphRun> glyphs) {
  switch (shape) {
    case Shape::Fill: cairo_fill(cr_); break;
    case Shape::Stroke: cairo_stroke(cr_); break;
    case Shape::Paint: cairo_paint(cr_); break;
    case Shape::FillAndGlyphs: {
      // The path goes first, so the glyphs lie on top of it.
      cairo_fill(cr_);
      // Reused by every run this thread draws.
      thread_local std::vector<cairo_glyph_t> cairoGlyphs;
      for (const GlyphRun& run : glyphs) {
        if (!run.font || run.glyphs.empty()) continue;
        cairoGlyphs.clear();
        for (const Glyph& g : run.glyphs) cairoGlyphs.push_back({g.index, g.origin.x, g.origin.y});
        cairo_set_scaled_font(cr_, run.font);
        cairo_show_glyphs(cr_, cairoGlyphs.data(), int(cairoGlyphs.size()));
      }
      break;
    }
  }
}

// Puts one shape on the bitmap under the current state and uses up the path. The pattern stays the
// caller's. There are three ways: straight through cairo, copying through a coverage mask, or a
// group that is faded, shadowed and masked before it lands.
void BitmapContext::render(Shape shape, FillRule rule, cairo_pattern_t* source, bool solid,
                           std::span<const GlyphRun> glyphs) {
  const State& s = state();
  cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_operator_t op = cairoOperator(s.blend);
  // Glyphs of their own colours take the alpha on the way from a group (a
  // fainter source would not fade them), and are copied through their
  // coverage (cairo would copy a picture glyph's whole box).
  bool direct = !s.mask && !s.hasShadow && s.blend != BlendMode::PlusDarker &&
                (shape != Shape::FillAndGlyphs || (s.alpha >= 1 && s.blend != BlendMode::Copy));

  // A stroke with a pattern of many colours and reduced alpha is kept out: the clip used below for
  // fading can be made from a fill but not from a stroke.
  if (direct && (s.alpha >= 1 || solid || shape != Shape::Stroke)) {
    cairo_save(cr_);
    cairo_set_operator(cr_, op);
    if (s.alpha >= 1) {
      cairo_set_source(cr_, source);
      drawShape(shape, glyphs);
    } else if (solid) {
      double r, g, b, a;
      cairo_pattern_get_rgba(source, &r, &g, &b, &a);
      // The two alphas multiply: a colour of 0.5 under a context alpha of 0.5 is drawn at 0.25.
      // Glyph runs need not be passed on here, since they take the direct way only at full alpha.
      cairo_set_source_rgba(cr_, r, g, b, a * s.alpha);
      drawShape(shape);
    } else {
      // cairo_fill() has no alpha of its own, so the shape becomes a clip and the pattern is
      // painted faded inside it. The restore below removes the clip again.
      if (shape == Shape::Fill) cairo_clip(cr_);
      cairo_set_source(cr_, source);
      cairo_paint_with_alpha(cr_, s.alpha);
    }
    cairo_restore(cr_);
    cairo_new_path(cr_);
    noteCairoStatus("drawing");
    return;
  }

  // Copy replaces pixels, so a group painted with that operator would also wipe what lies around
  // the shape. This return comes before the shadow step: Copy draws no shadow.
  if (s.blend == BlendMode::Copy) {
    renderCopyThroughCoverage(shape, source, glyphs);
    return;
  }

  // The source through its shape on its own, then alpha, shadow and mask on
  // the way onto the bitmap.
  cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
  // Pushing a group saves cairo's state and popping restores it, so this operator and source end
  // with the group. Inside it the shape is drawn plainly; the blend mode waits for the finished
  // group.
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_source(cr_, source);
  drawShape(shape, glyphs);
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_new_path(cr_);
  cairo_surface_t* groupSurface = nullptr;
  // The steps below read and write the group's bytes, which takes an image surface.
  if (cairo_pattern_get_surface(group, &groupSurface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(groupSurface) != CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_pattern_destroy(group);
    noteCairoStatus("drawing a group");
    return;
  }
  cairo_surface_flush(groupSurface);
  if (s.alpha < 1) {
    // Fading the finished group treats path and glyphs as one picture, so places where they
    // overlap do not show through. An alpha of 0.5 becomes 128.
    pixelconv::multiplyAlpha(cairo_image_surface_get_data(groupSurface),
                             size_t(cairo_image_surface_get_stride(groupSurface)),
                             cairo_image_surface_get_width(groupSurface),
                             cairo_image_surface_get_height(groupSurface), uint8_t(std::lround(s.alpha * 255)));
    // The bytes were changed behind cairo's back, so cairo is told before it uses the surface
    // again.
    cairo_surface_mark_dirty(groupSurface);
  }
  double ox = 0, oy = 0;
  // cairo may make the group no larger than the clip, and its device offset tells where it sits. A
  // group whose corner lies at pixel (30, 20) has the offset (-30, -20), which gives gx = 30 and
  // gy = 20.
  cairo_surface_get_device_offset(groupSurface, &ox, &oy);
  int gx = int(std::lround(-ox)), gy = int(std::lround(-oy));
  // Before the group itself, so that the shape covers its shadow. It reads the group after fading,
  // so the shadow is fainter too.
  if (s.hasShadow) drawShadow(groupSurface, gx, gy);
  if (s.blend == BlendMode::PlusDarker) {
    compositePlusDarker(groupSurface, gx, gy);
  } else {
    cairo_save(cr_);
    cairo_set_operator(cr_, op);
    // Must come before the identity matrix below: cairo ties a source to the transform in force
    // when it is set, and the popped group's pattern is made for the user's one. The mask is then
    // placed in bitmap pixels.
    cairo_set_source(cr_, group);
    if (s.mask) {
      cairo_identity_matrix(cr_);
      cairo_mask_surface(cr_, s.mask->surface, 0, 0);
    } else {
      cairo_paint(cr_);
    }
    cairo_restore(cr_);
  }
  cairo_pattern_destroy(group);
  noteCairoStatus("drawing");
}

// Replaces the bitmap's pixels by the source in proportion to the shape's coverage, and leaves
// those outside untouched. The shape is drawn in solid black into an alpha-only group, the bytes
// are multiplied by the context's alpha and the mask, and the result serves as the mask for the
// source.
void BitmapContext::renderCopyThroughCoverage(Shape shape, cairo_pattern_t* source, std::span<const GlyphRun> glyphs) {
  const State& s = state();
  cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  drawShape(shape, glyphs);
  cairo_pattern_t* coverage = cairo_pop_group(cr_);
  cairo_new_path(cr_);
  cairo_surface_t* cs = nullptr;
  // The loop below handles one byte per pixel, so a group of another format cannot be used.
  if (cairo_pattern_get_surface(coverage, &cs) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(cs) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(cs) != CAIRO_FORMAT_A8) {
    cairo_pattern_destroy(coverage);
    noteCairoStatus("copy through coverage");
    return;
  }
  cairo_surface_flush(cs);
  uint8_t* cov = cairo_image_surface_get_data(cs);
  int cw = cairo_image_surface_get_width(cs), ch = cairo_image_surface_get_height(cs);
  size_t cstride = size_t(cairo_image_surface_get_stride(cs));
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(cs, &ox, &oy);
  int gx = int(std::lround(-ox)), gy = int(std::lround(-oy));
  uint32_t alpha = uint32_t(std::lround(s.alpha * 255));
  const uint8_t* maskData = s.mask ? cairo_image_surface_get_data(s.mask->surface) : nullptr;
  size_t maskStride = s.mask ? size_t(cairo_image_surface_get_stride(s.mask->surface)) : 0;
  if (s.mask) cairo_surface_flush(s.mask->surface);
  for (int y = 0; y < ch; ++y) {
    uint8_t* row = cov + size_t(y) * cstride;
    int dy = y + gy;
    for (int x = 0; x < cw; ++x) {
      uint32_t v = mul255(row[x], alpha);
      if (maskData) {
        int dx = x + gx;
        // The group's pixels are shifted by (gx, gy) to find their place in the mask, and one that
        // falls outside the bitmap gets 0. Full coverage at alpha 128 under a mask byte of 128
        // gives 128 and then 64.
        v = (dx >= 0 && dy >= 0 && dx < width_ && dy < height_) ? mul255(v, maskData[size_t(dy) * maskStride + dx]) : 0;
      }
      row[x] = uint8_t(v);
    }
  }
  cairo_surface_mark_dirty(cs);
  cairo_save(cr_);
  // Under a mask this operator mixes: source times coverage plus the old pixel times the rest.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr_, source);
  cairo_mask(cr_, coverage);
  cairo_restore(cr_);
  cairo_pattern_destroy(coverage);
  noteCairoStatus("copy through coverage");
}

// Blends a premultiplied image onto the bitmap by adding up how far both are from full brightness;
// its corner is at bitmap pixel (gx, gy). It writes pixels_ directly, so cairo's clip has no
// effect here: the source must have been cut by the clip already. The state's mask is applied
// here.
void BitmapContext::compositePlusDarker(cairo_surface_t* src, int gx, int gy) {
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  size_t sstride = size_t(cairo_image_surface_get_stride(src));
  const uint8_t* sdata = cairo_image_surface_get_data(src);
  const MaskClip* mask = state().mask.get();
  const uint8_t* mdata = mask ? cairo_image_surface_get_data(mask->surface) : nullptr;
  size_t mstride = mask ? size_t(cairo_image_surface_get_stride(mask->surface)) : 0;
  if (mask) cairo_surface_flush(mask->surface);
  bool opaqueTarget = layout_ != PixelLayout::RGBAPremultiplied;
  // Drawing that cairo still holds back has to reach the buffer before it is read; the mark at the
  // end makes cairo notice the new bytes.
  cairo_surface_flush(surface_);
  // The part of the source that lies on the bitmap. If they do not meet, the loops have nothing to
  // run over.
  int x0 = std::max(0, gx), y0 = std::max(0, gy);
  int x1 = std::min(width_, gx + sw), y1 = std::min(height_, gy + sh);
  for (int y = y0; y < y1; ++y) {
    uint8_t* drow = pixels_.get() + size_t(y) * size_t(width_) * 4;
    const uint8_t* srow = sdata + size_t(y - gy) * sstride;
    const uint8_t* mrow = mdata ? mdata + size_t(y) * mstride : nullptr;
    for (int x = x0; x < x1; ++x) {
      uint32_t sw32 = loadWord(srow + 4 * size_t(x - gx));
      // An empty source pixel would give back the old one, so skipping it changes nothing and
      // saves work.
      if (sw32 == 0) continue;
      uint32_t m = mrow ? mrow[x] : 255;
      if (m == 0) continue;
      uint32_t dw = loadWord(drow + 4 * size_t(x));
      // The top byte of an opaque layout carries no alpha, so 255 is used in its place.
      int sa = int(sw32 >> 24), da = opaqueTarget ? 255 : int(dw >> 24);
      int ra = std::min(255, sa + da);
      uint32_t out = uint32_t(ra) << 24;
      for (int shift = 0; shift <= 16; shift += 8) {
        int s = int((sw32 >> shift) & 0xFF), d = int((dw >> shift) & 0xFF);
        // With both opaque, s = 200 and d = 100 give 255 - (155 + 55) = 45. Sums below zero stop
        // at black, and a colour cannot exceed ra, as premultiplied pixels require.
        int r = std::max(0, ra - ((da - d) + (sa - s)));
        out |= uint32_t(r) << shift;
      }
      if (m != 255) {
        uint32_t blended = 0;
        for (int shift = 0; shift <= 24; shift += 8) {
          uint32_t d = (dw >> shift) & 0xFF, r = (out >> shift) & 0xFF;
          // A partly masked pixel is a mix of old and new in the ratio of m, alpha byte included;
          // 127 makes the division round.
          blended |= ((d * (255 - m) + r * m + 127) / 255) << shift;
        }
        out = blended;
      }
      if (opaqueTarget) out |= 0xFF000000u;
      storeWord(drow + 4 * size_t(x), out);
    }
  }
  cairo_surface_mark_dirty(surface_);
}

// Draws a blurred, tinted copy of the group's alpha onto the bitmap, beneath the group that
// render() adds next. The group's colours play no part. render() has already returned for Copy, so
// that mode does not occur here.
void BitmapContext::drawShadow(cairo_surface_t* group, int gx, int gy) {
  const State& s = state();
  int gw = cairo_image_surface_get_width(group), gh = cairo_image_surface_get_height(group);
  size_t gstride = size_t(cairo_image_surface_get_stride(group));
  const uint8_t* gdata = cairo_image_surface_get_data(group);
  double sigma = s.shadowBlur / 2;
  // Half the blur is the Gaussian's sigma. A blur of 8 gives sigma 4 and 4 * 1.88 + 0.5 = 8.02, so
  // 8, which the next step raises to 9: an odd box has a middle pixel and does not shift the
  // shadow.
  int box = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
  if (box % 2 == 0 && box > 0) ++box;
  // Each of the three passes spreads the shape by half a box. For a box of 9 that is 3 * 4 = 12
  // pixels, plus 1 to spare, so the blur is not cut off at the edge of the plane.
  int margin = box > 1 ? 3 * (box / 2) + 1 : 0;
  int w = gw + 2 * margin, h = gh + 2 * margin;
  // The product is formed in 64 bits, since two int sides can overflow. A shadow that is too large
  // is left out while the shape is still drawn.
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxImagePixels) return;
  std::vector<uint8_t> plane(size_t(w) * size_t(h), 0);
  for (int y = 0; y < gh; ++y) {
    const uint8_t* row = gdata + size_t(y) * gstride;
    uint8_t* out = plane.data() + size_t(y + margin) * size_t(w) + margin;
    for (int x = 0; x < gw; ++x) out[x] = uint8_t(loadWord(row + 4 * size_t(x)) >> 24);
  }
  boxBlurPlane(plane.data(), w, h, box);

  cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(shadow) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(shadow);
    return;
  }
  cairo_surface_flush(shadow);
  uint8_t* sdata = cairo_image_surface_get_data(shadow);
  size_t sstride = size_t(cairo_image_surface_get_stride(shadow));
  const Color& c = s.shadowColor;
  auto unit = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  // Premultiplied, as ARGB32 surfaces hold their colours; the loop scales all four values by the
  // blurred alpha once more, which keeps them so.
  uint32_t ca = unit(c.a), cr = mul255(unit(c.r), ca), cg = mul255(unit(c.g), ca), cb = mul255(unit(c.b), ca);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = plane.data() + size_t(y) * size_t(w);
    uint8_t* out = sdata + size_t(y) * sstride;
    for (int x = 0; x < w; ++x) {
      uint32_t a = in[x];
      storeWord(out + 4 * size_t(x),
                mul255(ca, a) << 24 | mul255(cr, a) << 16 | mul255(cg, a) << 8 | mul255(cb, a));
    }
  }
  cairo_surface_mark_dirty(shadow);
  // The offset counts in bitmap pixels, unaffected by the transform, and is rounded to whole ones.
  // With gx = 30, a margin of 13 and an offset of 2.6 the shadow starts at 30 - 13 + 3 = 20.
  int sx = gx - margin + int(std::lround(s.shadowOffset.width));
  int sy = gy - margin + int(std::lround(s.shadowOffset.height));

  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (s.blend == BlendMode::PlusDarker) {
    // Through a group first, so that the clip path cuts the shadow as well.
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
    cairo_set_source_surface(cr_, shadow, sx, sy);
    cairo_paint(cr_);
    cairo_pattern_t* clipped = cairo_pop_group(cr_);
    cairo_surface_t* cs = nullptr;
    if (cairo_pattern_get_surface(clipped, &cs) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(cs) == CAIRO_SURFACE_TYPE_IMAGE) {
      cairo_surface_flush(cs);
      double ox = 0, oy = 0;
      cairo_surface_get_device_offset(cs, &ox, &oy);
      // The mask is applied in there, so it is not used while the group is made.
      compositePlusDarker(cs, int(std::lround(-ox)), int(std::lround(-oy)));
    }
    cairo_pattern_destroy(clipped);
  } else {
    cairo_set_operator(cr_, cairoOperator(s.blend));
    cairo_set_source_surface(cr_, shadow, sx, sy);
    // Source and mask are both placed under the identity matrix, so they line up pixel for pixel.
    if (s.mask) cairo_mask_surface(cr_, s.mask->surface, 0, 0);
    else cairo_paint(cr_);
  }
  cairo_restore(cr_);
  cairo_surface_destroy(shadow);
}

// ---------------------------------------------------------------------------
// Clipping

void BitmapContext::clip(FillRule rule) {
  // The current path is used up, and the clip can only get smaller: it is cut with the one in
  // force. A saved state is the way back to a larger one.
  if (!cr_) return;
  if (state().singular) {
    // Nothing can be drawn under this transform anyway; keep the clip empty.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, 0, 0);
  }
  cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}

void BitmapContext::clipToRect(const Rect& r) {
  if (!cr_) return;
  cairo_new_path(cr_);
  // Does nothing under a singular transform; clip() then puts the empty rectangle in its place.
  addRect(r);
  clip();
}

void BitmapContext::clipToMask(const Rect& rect, const Image& mask) {
  if (!drawable()) return;
  Rect r = standardized(rect);
  // cairo clears new image surfaces, so pixels outside the rectangle have coverage 0 and are
  // masked out. An unusable rectangle or an image without a surface leaves the whole mask at 0,
  // and nothing shows.
  cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
  cairo_t* mcr = cairo_create(coverage);
  if (usableRect(r)) {
    cairo::SourceSurface gray = cairo::grayAsAlphaSurface(mask);
    if (gray.surface) {
      cairo_matrix_t m = toCairo(state().ctm);
      // The image is placed by the transform of this moment. The finished mask is in bitmap
      // pixels, so later transforms do not move it.
      cairo_set_matrix(mcr, &m);
      cairo_pattern_t* pattern = cairo::imagePattern(gray.surface, mask.pixelWidth(), mask.pixelHeight(), r,
                                                     state().quality);
      cairo_set_source(mcr, pattern);
      cairo_rectangle(mcr, r.minX(), r.minY(), r.width(), r.height());
      cairo_fill(mcr);
      cairo_pattern_destroy(pattern);
    }
  }
  if (state().mask) {
    cairo_identity_matrix(mcr);
    // Keeps the new coverage in proportion to the old one, so masks set one after another
    // intersect. The old surface is read but not changed, because saved states may share it.
    cairo_set_operator(mcr, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(mcr, state().mask->surface, 0, 0);
    cairo_paint(mcr);
  }
  // Fetched before the context goes; the surface itself lives on in the MaskClip, which destroys
  // it.
  cairo_status_t status = cairo_status(mcr);
  cairo_destroy(mcr);
  cairo_surface_flush(coverage);
  if (status != CAIRO_STATUS_SUCCESS) fnd::logf("bitmap context: clip to mask failed: %s", cairo_status_to_string(status));
  state().mask = std::make_shared<MaskClip>(coverage);
}

// ---------------------------------------------------------------------------
// Images and gradients

void BitmapContext::drawImage(const Rect& rect, const Image& image) {
  if (!drawable()) return;
  Rect r = standardized(rect);
  if (!usableRect(r)) return;
  cairo::SourceSurface source = cairo::colorSurface(image);
  if (!source.surface) return;
  cairo_pattern_t* pattern =
      cairo::imagePattern(source.surface, image.pixelWidth(), image.pixelHeight(), r, state().quality);
  Path region;
  region.addRect(r);
  // The region limits the pattern to the image's rectangle, and painting it leaves the caller's
  // path in place.
  paintPatternInRegion(pattern, &region);
  cairo_pattern_destroy(pattern);
}

// The region, or the whole clip area when it is null, is painted with the pattern by render(),
// which uses up the path it is given. The caller's path is therefore copied aside first and
// appended again under the same transform.
void BitmapContext::paintPatternInRegion(cairo_pattern_t* pattern, const Path* region, FillRule rule) {
  // Drawing an image or a gradient leaves the current path alone.
  cairo_path_t* saved = cairo_copy_path(cr_);
  cairo_new_path(cr_);
  if (region) {
    addPath(*region);
    render(Shape::Fill, rule, pattern, false);
  } else {
    render(Shape::Paint, FillRule::NonZero, pattern, false);
  }
  cairo_new_path(cr_);
  // Appending a failed copy would put the cairo context itself into an error.
  if (saved->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, saved);
  cairo_path_destroy(saved);
}

void BitmapContext::addGradientStops(cairo_pattern_t* pattern, const Gradient& gradient) {
  for (const Gradient::Stop& s : gradient.stops()) {
    cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
  }
}

// Half of the plane, on the side of `edge` that `inward` points to, as a
// polygon that covers the whole bitmap in user space.
Path BitmapContext::halfPlane(Point edge, Point inward) const {
  // Callers have checked drawable(), so the inverse exists. inward must not be zero, since its
  // length divides below; drawLinearGradient() refuses equal points for that reason among others.
  AffineTransform inv = state().ctm.inverted();
  Rect user = inv.apply(makeRect(0, 0, width_, height_));
  // The diagonal of the bitmap in user space plus the distance from its middle to the edge point:
  // far enough to cover the bitmap's share of this side from wherever the edge lies.
  double reach = std::hypot(user.width(), user.height()) + std::hypot(edge.x - user.midX(), edge.y - user.midY()) + 1;
  double len = std::hypot(inward.x, inward.y);
  // u points inward and n runs along the edge. For an edge at (0, 0) and inward (10, 0) the
  // corners are (0, reach), (0, -reach), (reach, -reach) and (reach, reach).
  double ux = inward.x / len, uy = inward.y / len, nx = -uy, ny = ux;
  Path p;
  p.moveTo({edge.x + nx * reach, edge.y + ny * reach});
  p.lineTo({edge.x - nx * reach, edge.y - ny * reach});
  p.lineTo({edge.x - nx * reach + ux * reach, edge.y - ny * reach + uy * reach});
  p.lineTo({edge.x + nx * reach + ux * reach, edge.y + ny * reach + uy * reach});
  p.closeSubpath();
  return p;
}

void BitmapContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) {
  if (!drawable()) return;
  // One NaN or infinity among the four makes the sum so too, and a single test catches it.
  if (start == end || !std::isfinite(start.x + start.y + end.x + end.y)) return;
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addGradientStops(pattern, gradient);
  bool before = options & kGradientDrawsBeforeStart, after = options & kGradientDrawsAfterEnd;
  cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  // cairo pads both ends or neither. For a gradient from (0, 0) to (10, 0) that draws before its
  // start alone, the half-plane at the end point keeps x up to 10.
  if (before != after) {
    // Padding on one side only: keep the half-plane that excludes the other.
    Path region = before ? halfPlane(end, {start.x - end.x, start.y - end.y})
                         : halfPlane(start, {end.x - start.x, end.y - start.y});
    paintPatternInRegion(pattern, &region);
  } else {
    paintPatternInRegion(pattern, nullptr);
  }
  cairo_pattern_destroy(pattern);
}

void BitmapContext::drawRadialGradient(const Gradient& gradient, Point c0, double r0, Point c1, double r1,
                                       unsigned options) {
  if (!drawable()) return;
  // Negative and NaN radii are refused, and two circles without size leave nothing to draw.
  if (!(r0 >= 0) || !(r1 >= 0) || (r0 == 0 && r1 == 0)) return;
  cairo_pattern_t* pattern = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
  addGradientStops(pattern, gradient);
  bool before = options & kGradientDrawsBeforeStart, after = options & kGradientDrawsAfterEnd;
  cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  if (before && !after) {
    Path region;  // inside the end circle
    // Clipping to the end circle drops the padding beyond it and keeps the one inside the start
    // circle.
    region.addEllipseInRect(makeRect(c1.x - r1, c1.y - r1, 2 * r1, 2 * r1));
    paintPatternInRegion(pattern, &region);
  } else if (after && !before) {
    // Everything but the inside of the start circle.
    AffineTransform inv = state().ctm.inverted();
    Rect user = inv.apply(makeRect(0, 0, width_, height_));
    // The rectangle covers the bitmap and the start circle with 1 to spare. The circle has to lie
    // inside it: under the even-odd rule a part that stuck out would be painted instead of left
    // open. With the bitmap from 0 to 100 and a circle of radius 20 around 10, x runs from -11
    // over a width of 112 to 101.
    Rect big = makeRect(std::min(user.minX(), c0.x - r0) - 1, std::min(user.minY(), c0.y - r0) - 1,
                        std::max(user.maxX(), c0.x + r0) - std::min(user.minX(), c0.x - r0) + 2,
                        std::max(user.maxY(), c0.y + r0) - std::min(user.minY(), c0.y - r0) + 2);
    Path region;
    region.addRect(big);
    region.addEllipseInRect(makeRect(c0.x - r0, c0.y - r0, 2 * r0, 2 * r0));
    paintPatternInRegion(pattern, &region, FillRule::EvenOdd);
  } else {
    // With both options or neither, the extend mode alone gives the right area.
    paintPatternInRegion(pattern, nullptr);
  }
  cairo_pattern_destroy(pattern);
}

}  // namespace gfx
