#pragma once
// gfx::BitmapContext: 2D drawing into a bitmap of 8 bits per component.
//
// Coordinates: the origin is the top-left corner of the bitmap and y grows
// downward, one unit per pixel under the identity transform; the first row in
// memory is the top of the bitmap, as in the engine's buffers and the GL image
// order of this system. Code that thinks in a y-up space flips the transform
// (translateCTM(0, height), scaleCTM(1, -1)) or converts its rectangles with
// flippedRect; images and masks are always placed with their first row at the
// rectangle's minY edge in user space, so under a flipped transform they are
// drawn upside down (as the platform this stands in for does in a flipped
// context).
//
// Shadow offsets are in device pixels (+y down) and are not changed by the
// transform; a shadow's blur is the standard deviation times two. Copy mode
// draws no shadow (the copied pixels would replace it anyway).
//
// Drawing runs through cairo; plus-darker, clipping to a mask and shadows are
// composited here. A context is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/graphics/pixel_convert.h"
#include "platform/graphics/pixel_layout.h"
#include "platform/graphics/transform.h"

// cairo's own types, declared here so that callers need not include cairo.
struct _cairo;
struct _cairo_surface;
struct _cairo_pattern;
struct _cairo_scaled_font;

namespace gfx {

enum class BlendMode {
  Normal,       // source over
  Multiply,     // S (1 - Da) + D (1 - Sa) + S D
  Copy,         // the source replaces what is under the shape
  PlusLighter,  // min(1, S + D)
  PlusDarker,   // max(0, Ra - ((Da - D) + (Sa - S))), Ra = min(1, Sa + Da)
  XOR,          // S (1 - Da) + D (1 - Sa)
};

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// None samples the nearest pixel; Low is bilinear; Default and Medium filter
// well when shrinking; High is the best the backend has.
enum class InterpolationQuality { Default, None, Low, Medium, High };

// A glyph of a font, at its origin in user space.
struct Glyph {
  unsigned long index;
  Point origin;
};

// Glyphs of one cairo font at its own size (its transform gives way to the
// context's).
struct GlyphRun {
  _cairo_scaled_font* font;
  std::span<const Glyph> glyphs;
};

// The rectangle mirrored in a space of the given height (y-up <-> y-down).
inline Rect flippedRect(const Rect& r, double height) {
  return makeRect(r.minX(), height - r.maxY(), r.width(), r.height());
}

class BitmapContext {
 public:
  // A context of width x height pixels in the given layout, cleared to zero
  // (black for the opaque and gray layouts, transparent for RGBA). Straight
  // alpha cannot be drawn into: RGBAStraight is refused like a bad size
  // (nullptr and one log line).
  static std::shared_ptr<BitmapContext> create(int width, int height, PixelLayout layout);
  // A context that starts with a copy of the image's stored pixels (its
  // orientation is not applied), premultiplied for a premultiplied image
  // and opaque for an opaque one: what was drawn before, to draw over in
  // part. A gray image is refused like a bad size.
  static std::shared_ptr<BitmapContext> createWithCopyOf(const Image& image);
  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  // False after takeImage(): every later call does nothing.
  bool isValid() const { return cr_ != nullptr; }

  // Graphics state: transform, clip, colours, line settings, alpha, blend
  // mode, shadow and interpolation quality are saved and restored together.
  void saveGState();
  void restoreGState();  // an unmatched restore does nothing

  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double angle);
  void concatCTM(const AffineTransform& t);
  AffineTransform ctm() const;

  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  // No lengths: solid lines.
  void setLineDash(double phase, const std::vector<double>& lengths);
  void setAlpha(double alpha);  // clamped to 0..1
  void setBlendMode(BlendMode mode);
  void setShadow(Size offset, double blur, const Color& color);
  void clearShadow();
  void setInterpolationQuality(InterpolationQuality quality);

  // The current path, in user space at the time each piece is added.
  void beginPath();
  void moveTo(double x, double y);
  void addLineTo(double x, double y);
  void addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void addQuadCurveTo(double cx, double cy, double x, double y);
  void addArc(double cx, double cy, double radius, double startAngle, double endAngle, ArcDirection direction);
  void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
  void addRect(const Rect& r);
  void addRoundedRect(const Rect& r, double radius);
  void addEllipseInRect(const Rect& r);
  void addPath(const Path& path);
  void closePath();
  bool isPathEmpty() const;

  // Painting consumes the current path.
  void fillPath(FillRule rule = FillRule::NonZero);
  void strokePath();
  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillEllipseInRect(const Rect& r);
  void strokeEllipseInRect(const Rect& r);
  void strokeLineSegments(const std::vector<Point>& pairs);  // each two points make one segment
  // Fills the current path (consumed) and draws the glyphs with it, as one
  // shape in the fill colour: cairo draws each glyph as its font has it, so
  // a colour font's (an emoji's) keep their own colours. Alpha, blend mode,
  // shadow, clip and mask apply to the whole as to a filled path, except
  // that under Copy a colour glyph's shape takes the fill colour.
  void fillPathAndGlyphs(std::span<const GlyphRun> runs, FillRule rule = FillRule::NonZero);
  // Makes the rectangle transparent (black in opaque and gray layouts),
  // whatever the alpha, blend mode and shadow; the clip still applies.
  void clearRect(const Rect& r);

  // Clipping narrows the clip; restoreGState widens it again.
  void clip(FillRule rule = FillRule::NonZero);  // to the current path, which it consumes
  void clipToRect(const Rect& r);
  // The mask is placed in `rect` like an image; its gray level (luminance for a
  // colour image, with any alpha multiplied in) says how much of each drawing
  // goes through: white all, black nothing. Outside the rectangle nothing does.
  void clipToMask(const Rect& rect, const Image& mask);

  // The image's stored pixels (its orientation is not applied) stretched over
  // the rectangle, first row at the rectangle's minY edge.
  void drawImage(const Rect& rect, const Image& image);

  void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options);
  // Between the circle (startCenter, startRadius) and the circle (endCenter,
  // endRadius). The before/after options are exact when the start circle lies
  // inside the end circle, the way radial gradients are drawn here.
  void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, unsigned options);

  // A new image of the current pixels (copied): opaque layouts give opaque
  // images, premultiplied gives premultiplied, gray gives gray.
  std::shared_ptr<Image> makeImage(double scale = 1, Orientation orientation = Orientation::Up) const;
  // The same image without the copy: the context hands its pixels over and
  // becomes invalid. Gray contexts convert (their drawing surface is RGB).
  std::shared_ptr<Image> takeImage(double scale = 1, Orientation orientation = Orientation::Up);

  // The pixels in the context's own layout, rows packed (width x bytes a pixel).
  fnd::Data pixelData() const;
  // The pixels in any layout; false (one log line) for a stride shorter than a row.
  bool readPixels(void* dst, size_t dstStride, PixelLayout layout) const;


 private:
  struct State;
  BitmapContext(int width, int height, PixelLayout layout, PixelBuffer pixels, _cairo_surface* surface,
                _cairo* cr);
  // Cleared, or starting with the pixels of `start` (of the same size and words).
  static std::shared_ptr<BitmapContext> createWith(int width, int height, PixelLayout layout, const Image* start);

  enum class Shape { Fill, Stroke, Paint, FillAndGlyphs };
  State& state();
  const State& state() const;
  bool drawable() const;
  pixelconv::Format nativeFormat() const;
  void noteCairoStatus(const char* where);
  void release();
  void setCTM(const AffineTransform& t);
  // `glyphs` are drawn by FillAndGlyphs alone.
  void drawShape(Shape shape, std::span<const GlyphRun> glyphs = {});
  // Paints `source` through the shape of the current path (consumed) with the
  // state's alpha, blend mode, mask and shadow.
  void render(Shape shape, FillRule rule, _cairo_pattern* source, bool solid, std::span<const GlyphRun> glyphs = {});
  void renderCopyThroughCoverage(Shape shape, _cairo_pattern* source, std::span<const GlyphRun> glyphs);
  void compositePlusDarker(_cairo_surface* source, int deviceX, int deviceY);
  void drawShadow(_cairo_surface* group, int deviceX, int deviceY);
  void paintPatternInRegion(_cairo_pattern* pattern, const Path* region, FillRule rule = FillRule::NonZero);
  void addGradientStops(_cairo_pattern* pattern, const Gradient& gradient);
  Path halfPlane(Point edge, Point inward) const;

  int width_;
  int height_;
  PixelLayout layout_;
  PixelBuffer pixels_;
  _cairo_surface* surface_;
  _cairo* cr_;
  std::vector<State> states_;
  bool loggedCairoError_ = false;
};

}  // namespace gfx
