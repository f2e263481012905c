/*
 * Draws the hole shapes and the frame patterns. A name becomes a class name, the registry makes an
 * object of it, and that object draws on a bitmap context; the shape base class wraps the drawing
 * in a saved state with y pointing up. Stamped patterns take a longer way: the name is split into
 * fields, a layout of origins is computed, and one stamp drawn by a shape is copied to the
 * origins. Colours and blend mode live on the context, so callers set them first. A pattern that
 * cannot be drawn still leaves its background.
 */
#include "filters/frame/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/dispatch/once.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace {

constexpr double kShapePi = 3.14159265358979323846;
constexpr double kSin60 = 0.8660254037844387;  // also the height of a unit-side triangle row
constexpr double kCos72 = 0.9510565162951535;  // half the width of a unit pentagram (sin 72 degrees)
constexpr double kSin54 = 0.8090169943749475;  // how far a pentagon's lower points sit below its centre

// More stamps than this cannot be told apart on any canvas this editor makes
// (a 16384-pixel side holds 16384^2 one-pixel stamps only in theory); the cap
// keeps a damaged record from hanging the filter queue.
constexpr size_t kMaxStamps = 1u << 18;

// Moves the box's y-up space onto the context: y measured from the bottom edge.
void flipBox(gfx::BitmapContext& context, double height) {
  // The order matters: with the translation first, y = 0 lands on the bottom edge and y = 10 lands
  // at height - 10. Swapped, the drawing would leave the canvas.
  context.translateCTM(0, height);
  context.scaleCTM(1, -1);
}

void paint(gfx::BitmapContext& context, bool fill) {
  if (fill) context.fillPath(gfx::FillRule::NonZero);
  else context.strokePath();
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// A premultiplied context of the size, all of it the background colour and
// copy blending set; nullptr, logged under `who`, for a size no image has.
std::shared_ptr<gfx::BitmapContext> backgroundContext(const char* who, gfx::Size size,
                                                      const gfx::Color& backgroundColor) {
  // Tested before the casts below, because turning NaN or an out-of-range double into an int is
  // undefined. Fractions that pass are cut, so 99.7 becomes 99.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1 ||
      size.width > gfx::kMaxImageSide || size.height > gfx::kMaxImageSide) {
    fnd::logf("%s createImage: refused size %g x %g", who, size.width, size.height);
    return nullptr;
  }
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  auto context = gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  // Copy mode stores a translucent background as it is. It stays set on the returned context, and
  // shapes that paint with the clear colour depend on it.
  context->setBlendMode(gfx::BlendMode::Copy);
  context->setFillColor(backgroundColor);
  context->fillRect(gfx::makeRect(0, 0, w, h));
  return context;
}

}  // namespace

// Builds the key used for registration: "shapeCircle" becomes "PXShapeCircle". The name ends at
// the first NUL and is limited to 255 bytes. Only a leading a to z is raised, by plain arithmetic,
// so the result does not depend on the locale.
std::string PXGetClassNameFromInternalName(std::string_view internalName) {
  const size_t nul = internalName.find('\0');
  if (nul != std::string_view::npos) internalName = internalName.substr(0, nul);
  if (internalName.size() > 255) internalName = internalName.substr(0, 255);
  std::string name(internalName);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return "PX" + name;
}

// ---------------------------------------------------------------- PXShape

void PXShape::drawInContext_size_scaleFactor_fill(gfx::BitmapContext& context, gfx::Size size, double scale,
                                                  bool fill) const {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !std::isfinite(scale)) return;
  // Saving here and restoring below lets a shape change colours or line width, and undoes the
  // flipped axis, without the caller noticing.
  context.saveGState();
  flipBox(context, size.height);
  // Several shapes add to the current path without starting one, so anything left over from
  // earlier drawing must be dropped here.
  context.beginPath();
  drawShape(context, size, scale, fill);
  context.restoreGState();
}

void PXShape::drawShape(gfx::BitmapContext&, gfx::Size, double, bool) const {}

std::shared_ptr<gfx::Image> PXShape::createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
    gfx::Size size, double scale, const gfx::Color& backgroundColor, const gfx::Color& shapeColor, bool fill) const {
  auto context = backgroundContext("PXShape", size, backgroundColor);
  if (!context) return nullptr;
  // Both colours are needed whatever the fill flag says, since some shapes stroke or fill
  // regardless of it.
  context->setFillColor(shapeColor);
  context->setStrokeColor(shapeColor);
  drawInContext_size_scaleFactor_fill(*context, size, scale, fill);
  return context->takeImage();
}

// Joins points spaced deltaAngle apart on a circle. Angles run anticlockwise in the y-up box, with
// a quarter turn pointing up. The step need not be a full turn divided by the count: five points
// 144 degrees apart draw a star.
void PXShape::drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
    gfx::BitmapContext& context, gfx::Point center, double startAngle, double deltaAngle, int vertexCount,
    double radius, bool fill) const {
  if (vertexCount < 1) return;
  context.beginPath();
  for (int k = 0; k < vertexCount; ++k) {
    const double a = startAngle + k * deltaAngle;
    const double x = center.x + radius * std::cos(a);
    const double y = center.y + radius * std::sin(a);
    if (k == 0) context.moveTo(x, y);
    else context.addLineTo(x, y);
  }
  context.closePath();
  paint(context, fill);
}

// Puts a small arc at each vertex, with its centre at 0.8 of the radius and its own radius 0.2 of
// it, so the tip still reaches the full radius. Each arc turns half a step to either side of its
// vertex; for a regular polygon it therefore ends at a right angle to the next edge, and the
// straight join is smooth.
void PXShape::drawRoundCornerPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
    gfx::BitmapContext& context, gfx::Point center, double startAngle, double deltaAngle, int vertexCount,
    double radius, bool fill) const {
  // The negated test refuses NaN as well as a negative radius, neither of which gives a usable
  // arc.
  if (vertexCount < 1 || !(radius >= 0)) return;
  context.beginPath();
  for (int k = 0; k < vertexCount; ++k) {
    const double a = startAngle + k * deltaAngle;
    // The arc joins itself to the previous one with a straight line.
    context.addArc(center.x + 0.8 * radius * std::cos(a), center.y + 0.8 * radius * std::sin(a), 0.2 * radius,
                   a - deltaAngle / 2, a + deltaAngle / 2, gfx::ArcDirection::Positive);
  }
  context.closePath();
  paint(context, fill);
}

std::shared_ptr<PXShape> PXShape::shapeWithInternalName(std::string_view internalName) {
  registerShapeAndPatternClasses();
  const std::string className = PXGetClassNameFromInternalName(internalName);
  auto shape = fnd::ClassRegistry<PXShape>::shared().make(className);
  if (!shape) fnd::logf("PXShape: no shape named %s", fnd::printableForLog(internalName).c_str());
  return shape;
}

// ---------------------------------------------------------------- the shapes

void PXShapeCircle::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {
  // Both axes scale on their own, so a box of 200 x 100 at scale 0.5 gets an ellipse of 100 x 50
  // at 50, 25.
  const double cx = size.width / 2, cy = size.height / 2;
  context.addEllipseInRect(
      gfx::makeRect(cx - size.width * scale / 2, cy - size.height * scale / 2, size.width * scale,
                    size.height * scale));
  paint(context, fill);
}

// Works back from the wanted half width to the radius, using the width of the box and not its
// height. For a square in a box 100 wide at scale 1 the radius is 50 / 0.7071 = 70.71, which puts
// the corners on the box edges.
void PXShape::drawRegularPolygon(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill,
                                 double startAngle, int vertexCount, double halfWidthShare, bool roundCorners) const {
  const gfx::Point centre{size.width / 2, size.height / 2};
  const double deltaAngle = 2 * kShapePi / vertexCount;
  const double radius = size.width / 2 * scale / halfWidthShare;
  if (roundCorners) {
    drawRoundCornerPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
        context, centre, startAngle, deltaAngle, vertexCount, radius, fill);
  } else {
    drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(context, centre, startAngle,
                                                                                  deltaAngle, vertexCount, radius, fill);
  }
}

// The regular polygons centred in their box: the first vertex's angle, the
// vertex count, how far the vertices reach as a share of half the box width
// (the squares reach to their corners), and whether the corners are round.
#define PX_REGULAR_POLYGON_SHAPE(Name, startAngle, vertexCount, halfWidthShare, roundCorners)                 \
  void Name::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {         \
    drawRegularPolygon(context, size, scale, fill, startAngle, vertexCount, halfWidthShare, roundCorners);    \
  }
// The rounded square's share is 0.8 x 0.7071 + 0.2 = 0.7657: the arc centre's offset along the
// axis plus the arc's radius. With it the flat sides touch the box at scale 1, as those of the
// sharp square do.
PX_REGULAR_POLYGON_SHAPE(PXShapeSquare, kShapePi / 4, 4, 0.7071067811865476, false)
PX_REGULAR_POLYGON_SHAPE(PXShapeRoundCornerSquare, kShapePi / 4, 4, 0.7656854249492381, true)
PX_REGULAR_POLYGON_SHAPE(PXShapeRhombus, 0, 4, 1.0, false)
PX_REGULAR_POLYGON_SHAPE(PXShapeRoundCornerRhombus, 0, 4, 1.0, true)
PX_REGULAR_POLYGON_SHAPE(PXShapeHexagon, kShapePi / 2, 6, 1.0, false)
PX_REGULAR_POLYGON_SHAPE(PXShapeRoundCornerHexagon, kShapePi / 2, 6, 1.0, true)
PX_REGULAR_POLYGON_SHAPE(PXShapeOctagon, kShapePi / 2, 8, 1.0, false)
PX_REGULAR_POLYGON_SHAPE(PXShapeRoundCornerOctagon, kShapePi / 2, 8, 1.0, true)
#undef PX_REGULAR_POLYGON_SHAPE

void PXShapeTriangle::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {
  // A triangle's height is 1.5 r: centring that height puts the centre r/4 below the box's.
  const double r = size.width / 2 / kSin60 * scale;
  // In a 100 x 100 box at scale 1, r is 57.74 and the centre's y is 35.57, so the triangle runs
  // from 6.70 to 93.30 with equal margins.
  drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
      context, {size.width / 2, r / 2 + (size.height - 1.5 * r) / 2}, kShapePi / 2, 2 * kShapePi / 3, 3, r, fill);
}

void PXShapeHandStandTriangle::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale,
                                         bool fill) const {
  // Mirror image of the upright triangle: in the same 100 x 100 box the centre's y is 64.43, the
  // tip is at 6.70 and the flat edge at 93.30.
  const double r = size.width / 2 / kSin60 * scale;
  drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
      context, {size.width / 2, r + (size.height - 1.5 * r) / 2}, -kShapePi / 2, 2 * kShapePi / 3, 3, r, fill);
}

void PXShapePentagram::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {
  // Every second point of a pentagon; non-zero winding fills the inner
  // pentagon too. Raising the centre by half the gap between the top point
  // and the lower points centres the star's height.
  const double r = size.width / 2 * scale / kCos72;
  // In a 100 x 100 box at scale 1, r is 52.57 and the centre's y is 44.98. The top point is then
  // at 97.55 and the lower ones at 2.45, the same margin at both ends.
  drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
      context, {size.width / 2, size.height / 2 - (r - kSin54 * r) / 2}, kShapePi / 2, 4 * kShapePi / 5, 5, r, fill);
}

void PXShapeFlower::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {
  const double cx = size.width / 2, cy = size.height / 2;
  const double petal = 0.2 * size.width * scale;
  // Solved so that the outermost petals end at the scaled half width: 100 wide at scale 1 gives
  // petals of radius 20 at distance 31.54, and 31.54 x 0.951 + 20 = 50.
  const double distance = (size.width / 2 * scale - petal) / kCos72;
  const double y0 = cy - (distance - kSin54 * distance) / 2;
  constexpr double kHalfPetalArc = 2.199114857512855;  // 126 degrees each way round a petal's centre
  // The path turns only round the outside of each petal. 126 degrees from the outward direction
  // points straight at the neighbouring petal's centre, so the joins between arcs run along the
  // pentagon of centres and the middle is filled with the petals.
  for (int k = 0; k < 5; ++k) {
    const double a = kShapePi / 2 + k * (2 * kShapePi / 5);
    context.addArc(cx + distance * std::cos(a), y0 + distance * std::sin(a), petal, a - kHalfPetalArc,
                   a + kHalfPetalArc, gfx::ArcDirection::Positive);
  }
  context.closePath();
  paint(context, fill);
}

void PXShapeHeart::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const {
  const double cx = size.width / 2;
  const double r = size.width / 2 * scale;
  // Height of the widest points of the heart. In a 100 x 100 box at scale 1 it is 65, with r = 50;
  // the notch is then at 65 + 15 = 80 and the tip at 65 - 60 = 5. The four curves below are all
  // offsets from it.
  const double y0 = size.height / 2 * (1 + scale) - 0.7 * r;
  context.moveTo(cx - r, y0);
  context.addCurveTo(cx - r, y0 + 0.8 * r, cx, y0 + 0.8 * r, cx, y0 + 0.3 * r);
  context.addCurveTo(cx, y0 + 0.8 * r, cx + r, y0 + 0.8 * r, cx + r, y0);
  context.addCurveTo(cx + r, y0 - 0.7 * r, cx, y0 - 1.1 * r, cx, y0 - 1.2 * r);
  context.addCurveTo(cx, y0 - 1.1 * r, cx - r, y0 - 0.7 * r, cx - r, y0);
  context.closePath();
  paint(context, fill);
}

// Ignores the fill flag and paints in several passes. At width 100 and scale 1 the ring is 0.5,
// the disc's radius 49.5 and each lobe's radius 24.75.
void PXShapeYinYang::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool) const {
  const double cx = size.width / 2, cy = size.height / 2;
  const double ring = size.width / 2 * scale * 0.01;
  const double big = size.width / 2 * scale - ring;
  const double small = big / 2;
  // The outline goes down the right side of the lower lobe, up the axis to the top, down the left
  // side of the upper lobe and round the right half of the disc. In the lower lobe the two
  // directions cancel, so the non-zero rule leaves it empty; the upper lobe is filled. Changing an
  // arc direction breaks this.
  context.addArc(cx, cy - small, small, kShapePi / 2, -kShapePi / 2, gfx::ArcDirection::Negative);
  context.addArc(cx, cy + small, small, kShapePi / 2, -kShapePi / 2, gfx::ArcDirection::Positive);
  context.addArc(cx, cy, big, -kShapePi / 2, kShapePi / 2, gfx::ArcDirection::Positive);
  context.closePath();
  context.fillPath(gfx::FillRule::NonZero);

  // Relies on copy blending, which cutHole and backgroundContext both set: the clear dot erases
  // inside the lower lobe and the white one is put back inside the upper.
  const double dot = 0.1 * small;
  context.setFillColor(gfx::Color::clear());
  context.fillEllipseInRect(gfx::makeRect(cx - dot, cy - small - dot, 2 * dot, 2 * dot));
  context.setFillColor(gfx::Color::white(1));
  context.fillEllipseInRect(gfx::makeRect(cx - dot, cy + small - dot, 2 * dot, 2 * dot));

  const double diameter = 2 * big + ring / 2;
  // Erases a thin ring over the disc's rim. With the numbers above it is centred on radius 49.625
  // and 0.5 wide, so it covers the edge at 49.5.
  context.setStrokeColor(gfx::Color::clear());
  context.setLineWidth(ring);
  context.strokeEllipseInRect(gfx::makeRect(cx - diameter / 2, cy - diameter / 2, diameter, diameter));
}

// A spiral is a line, so it is stroked whatever the fill flag says, and in the stroke colour. At
// width 100 and scale 1 the radius grows by about 0.174 a step to 50, and the line is 7.5 wide.
void PXShapeHelix::drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool) const {
  const double cx = size.width / 2, cy = size.height / 2;
  // 288 steps of 5 degrees: four turns whose radius ends at (w/2) s.
  const double growth = size.width / 2 * 0.25 * scale / 72;
  constexpr double kStep = 0.08726646259971647;
  constexpr double kEnd = 8 * kShapePi;
  context.moveTo(cx, cy);
  double radius = 0;
  for (double a = 0; a < kEnd; a += kStep) {
    context.addLineTo(cx + radius * std::cos(a), cy + radius * std::sin(a));
    radius += growth;
  }
  context.setLineWidth(0.15 * radius);
  context.strokePath();
}

// ---------------------------------------------------------------- PXPattern

std::shared_ptr<gfx::Image> PXPattern::createImageSize_backgroundColor_patternColorArray_fill(
    gfx::Size size, const gfx::Color& backgroundColor, const std::vector<gfx::Color>& patternColorArray,
    bool fill) const {
  auto context = backgroundContext("PXPattern", size, backgroundColor);
  if (!context) return nullptr;
  drawInContext_size_backgroundColor_patternColorArray_fill(*context, size, backgroundColor, patternColorArray,
                                                            fill);
  return context->takeImage();
}

void PXPattern::drawInContext_size_backgroundColor_patternColorArray_fill(gfx::BitmapContext&, gfx::Size,
                                                                          const gfx::Color&,
                                                                          const std::vector<gfx::Color>&,
                                                                          bool) const {}

// Works out where the stamps go without drawing: origins are lower-left corners in y-up space. The
// result starts out not valid and is marked valid only at the end or for an unknown distribution,
// so the early returns below mean refusal.
PXPatternStampLayout PXPattern::stampLayout(gfx::Size canvas, double shapeScale, std::string_view distributionName,
                                            double distributionScale) {
  PXPatternStampLayout layout;
  const double W = canvas.width, H = canvas.height;
  const bool grid = distributionName == "distributionGrid";
  const bool cross = distributionName == "distributionCross";
  const bool beehive = distributionName == "distributionBeehive";
  if (!grid && !cross && !beehive) {
    fnd::logf("PXPattern: unknown distribution %s, background only",
              fnd::printableForLog(distributionName).c_str());
    // Valid with no origins: the drawing method then stops after the background and reports
    // success.
    layout.valid = true;
    return layout;
  }
  if (!finitePositive(W) || !finitePositive(H)) {
    fnd::logf("PXPattern: refused canvas %g x %g", W, H);
    return layout;
  }
  if (!finitePositive(distributionScale) || !finitePositive(shapeScale)) {
    fnd::logf("PXPattern: refused stamp scale %g or distance scale %g (both must be above 0)", shapeScale,
              distributionScale);
    return layout;
  }
  // The beehive takes its stamp size from the spacing, so shapeScale only has to pass the check
  // above. Width 1100 at distance scale 10 has a pitch of 110 and a stamp of 115.47; an upright
  // hexagon in that box is 100 wide, which leaves a gap of 10.
  const double u = beehive ? W / distributionScale / 11 * 10 / kSin60 : W / shapeScale;
  if (!(u >= 1) || u > gfx::kMaxImageSide) {
    fnd::logf("PXPattern: refused stamp size %g", u);
    return layout;
  }
  layout.stampSize = u;
  layout.stampSide = static_cast<int>(u);

  // Counts first, so that a damaged scale cannot make the loops below run
  // away or allocate without bound.
  double rows = 0, perRow = 0;
  const double D = W / distributionScale;
  if (grid) {
    rows = std::ceil(distributionScale);
    perRow = std::ceil(H / D);
  } else if (cross) {
    rows = std::ceil(2 * H / D);
    perRow = std::floor(rows / 2) + 1;
  } else {
    const double F = 11 * (W / distributionScale / 11) * kSin60;
    rows = std::floor((H - layout.stampSide) / F + 3);
    perRow = std::floor(distributionScale) + 1;
  }
  // The negated test refuses NaN and infinity as well. It has to stand before the casts to int and
  // the reserve, which cannot take such values.
  if (!(rows * perRow <= static_cast<double>(kMaxStamps))) {
    fnd::logf("PXPattern: refused %g x %g stamps", rows, perRow);
    return layout;
  }
  const int rowCount = std::max(0, static_cast<int>(rows));
  layout.origins.reserve(static_cast<size_t>(rowCount * perRow));
  if (grid) {
    const int n = static_cast<int>(perRow);
    for (int j = 0; j < rowCount; ++j) {
      // Centres the stamp in its cell: a pitch of 200 and a size of 100 leave 50 on each side. A
      // stamp larger than the pitch starts outside its cell and overlaps.
      for (int i = 0; i < n; ++i) layout.origins.push_back({(D - u) / 2 + i * D, (D - u) / 2 + j * D});
    }
  } else if (cross) {
    for (int k = 0; k < rowCount; ++k) {
      const bool odd = k % 2 == 1;
      const int n = rowCount / 2 + (odd ? 1 : 0);
      // Odd rows move half a pitch left and get one more stamp, which staggers them. For pitch 200
      // and size 100, even rows start at 50 and odd ones at -50.
      const double x0 = (D - u) / 2 - (odd ? D / 2 : 0);
      for (int i = 0; i < n; ++i) layout.origins.push_back({x0 + i * D, k * D / 2});
    }
  } else {
    const double c = W / distributionScale / 11;
    const double E = 11 * c;
    const double F = E * kSin60;
    const int base = static_cast<int>(distributionScale);
    for (int k = 0; k < rowCount; ++k) {
      const bool odd = k % 2 == 1;
      const int n = base + (odd ? 1 : 0);
      const double x0 = c / 2 - (odd ? E / 2 : 0);
      // Rows are a pitch times sin 60 apart, as hexagons pack. For a pitch of 110 that is 95.26,
      // and the first row starts at -52.4 so that it already crosses the bottom edge.
      for (int i = 0; i < n; ++i) layout.origins.push_back({x0 + i * E, -0.55 * F + k * F});
    }
  }
  layout.valid = true;
  return layout;
}

bool PXPattern::
    drawInContext_size_backgroundColor_patternColorArray_shapeName_shapeScale_distributionName_distributionScale_fill(
        gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
        const std::vector<gfx::Color>& patternColorArray, std::string_view shapeName, double shapeScale,
        std::string_view distributionName, double distributionScale, bool fill) const {
  // The background is painted before any check, so each return below leaves a finished canvas.
  // Saving and restoring keeps the caller's blend mode and fill colour.
  context.saveGState();
  context.setBlendMode(gfx::BlendMode::Copy);
  context.setFillColor(backgroundColor);
  context.fillRect(gfx::makeRect(0, 0, size.width, size.height));
  context.restoreGState();

  if (patternColorArray.empty()) {
    fnd::log("PXPattern: no pattern colour, background only");
    return false;
  }
  const PXPatternStampLayout layout = stampLayout(size, shapeScale, distributionName, distributionScale);
  if (!layout.valid) return false;
  if (layout.origins.empty()) return true;
  const auto shape = PXShape::shapeWithInternalName(shapeName);
  if (!shape) return false;
  const double side = layout.stampSide;
  // One image serves all origins, in the first pattern colour only. Its side is the stamp size cut
  // to whole pixels, for example 115 for 115.47.
  const auto stamp = shape->createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
      {side, side}, 0.99, gfx::Color::clear(), patternColorArray.front(), fill);
  if (!stamp) return false;

  context.saveGState();
  // Normal blending lets the stamp's clear corners leave neighbours alone; copy mode would erase
  // them where the boxes overlap.
  context.setBlendMode(gfx::BlendMode::Normal);
  for (const gfx::Point& origin : layout.origins) {
    // Stamps wholly off the canvas would change nothing.
    if (origin.x >= size.width || origin.y >= size.height || origin.x + side <= 0 || origin.y + side <= 0) continue;
    // The origins are y-up; the stamp image stays upright on a plain context.
    context.drawImage(gfx::flippedRect(gfx::makeRect(origin.x, origin.y, side, side), size.height), *stamp);
  }
  context.restoreGState();
  return true;
}

std::shared_ptr<PXPattern> PXPattern::patternWithInternalName(std::string_view internalName) {
  registerShapeAndPatternClasses();
  const std::string className = PXGetClassNameFromInternalName(internalName);
  auto pattern = fnd::ClassRegistry<PXPattern>::shared().make(className);
  if (!pattern) fnd::logf("PXPattern: no pattern named %s", fnd::printableForLog(internalName).c_str());
  return pattern;
}

namespace {

// A scale field: a plain decimal number and nothing after it. Records hold
// the scales as floats, and the stamp size is cut to whole pixels after the
// division, so the value goes through float to land on the same pixel.
bool parseScale(std::string_view field, double& out) {
  // strtof needs a terminated string, hence the copy, and comparing the end pointer refuses
  // leftovers such as "2x". Zero and negative numbers pass here and are refused later by
  // stampLayout.
  if (field.empty() || field.size() > 64) return false;
  const std::string text(field);
  char* end = nullptr;
  out = static_cast<double>(std::strtof(text.c_str(), &end));
  return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

// A name without the prefix is kept whole as the name of a pattern class. With it,
// "pattern_shapeCircle_20_distributionGrid_10" splits into five fields: the prefix, shape, stamp
// scale, distribution and distance scale.
std::optional<PXPatternName> PXPatternName::parse(std::string_view name) {
  PXPatternName parsed;
  if (!name.starts_with("pattern_")) {
    parsed.patternInternalName = std::string(name);
    return parsed;
  }
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() <= 5) {
    const size_t cut = name.find('_', start);
    fields.push_back(name.substr(start, cut == std::string_view::npos ? cut : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  // Anything after a fifth underscore ends up in a sixth field or is not read, and is ignored. The
  // shape and distribution names are not looked up at this point.
  if (fields.size() < 5 || !parseScale(fields[2], parsed.shapeScale) ||
      !parseScale(fields[4], parsed.distributionScale)) {
    return std::nullopt;
  }
  parsed.stamped = true;
  parsed.shapeName = std::string(fields[1]);
  parsed.distributionName = std::string(fields[3]);
  return parsed;
}

// Checks that a class exists for the shape or the pattern, without the log line the normal lookup
// writes. The distribution and the sign of the scales are not checked, so an accepted name can
// still draw the background alone.
bool PXPatternName::isDrawableName(std::string_view name) {
  const std::optional<PXPatternName> parsed = parse(name);
  if (!parsed) return false;
  registerShapeAndPatternClasses();
  if (parsed->stamped) {
    return fnd::ClassRegistry<PXShape>::shared().make(PXShape::getClassNameFromInternalName(parsed->shapeName)) !=
           nullptr;
  }
  return fnd::ClassRegistry<PXPattern>::shared().make(PXGetClassNameFromInternalName(name)) != nullptr;
}

bool PXPattern::drawPatternNamed(gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
                                 const std::vector<gfx::Color>& patternColorArray, std::string_view patternName,
                                 bool fill) {
  const std::optional<PXPatternName> parsed = PXPatternName::parse(patternName);
  if (!parsed) {
    fnd::logf("PXPattern: refused pattern name %s (wants pattern_<shape>_<scale>_<distribution>_<scale>)",
              fnd::printableForLog(patternName).c_str());
    context.saveGState();
    context.setBlendMode(gfx::BlendMode::Copy);
    context.setFillColor(backgroundColor);
    context.fillRect(gfx::makeRect(0, 0, size.width, size.height));
    context.restoreGState();
    return false;
  }
  return drawPattern(context, size, backgroundColor, patternColorArray, *parsed, fill);
}

bool PXPattern::drawPattern(gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
                            const std::vector<gfx::Color>& patternColorArray, const PXPatternName& pattern,
                            bool fill) {
  // Returns false so that a caller can paint and report failure in one statement.
  const auto backgroundOnly = [&] {
    context.saveGState();
    context.setBlendMode(gfx::BlendMode::Copy);
    context.setFillColor(backgroundColor);
    context.fillRect(gfx::makeRect(0, 0, size.width, size.height));
    context.restoreGState();
    return false;
  };
  if (pattern.stamped) {
    return PXPattern()
        .drawInContext_size_backgroundColor_patternColorArray_shapeName_shapeScale_distributionName_distributionScale_fill(
            context, size, backgroundColor, patternColorArray, pattern.shapeName, pattern.shapeScale,
            pattern.distributionName, pattern.distributionScale, fill);
  }
  const auto shape = patternWithInternalName(pattern.patternInternalName);
  if (!shape) return backgroundOnly();
  // The base pattern method draws nothing, so the background is laid down here and not left to the
  // subclass. The false it returns is meant for the failure path and is dropped.
  backgroundOnly();
  shape->drawInContext_size_backgroundColor_patternColorArray_fill(context, size, backgroundColor,
                                                                  patternColorArray, fill);
  return true;
}

// Reads four floats per colour and trusts the smaller of the two counts. Five declared with 12
// floats held gives 3 colours; 10 floats hold 2, and the incomplete third is dropped. A negative
// count gives an empty list.
std::vector<gfx::Color> PXPattern::colorArrayFromComponents(std::span<const float> components, int declaredCount) {
  const size_t held = components.size() / 4;
  size_t count = declaredCount > 0 ? static_cast<size_t>(declaredCount) : 0;
  if (count > held) {
    fnd::logf("PXPattern: %d pattern colours declared, %zu held", declaredCount, held);
    count = held;
  }
  std::vector<gfx::Color> colors;
  colors.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    colors.push_back(gfx::Color::rgb(components[4 * i], components[4 * i + 1], components[4 * i + 2],
                                     components[4 * i + 3]));
  }
  return colors;
}

// ---------------------------------------------------------------- PXPatternPlaid

void PXPatternPlaid::drawInContext_size_backgroundColor_patternColorArray_fill(
    gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
    const std::vector<gfx::Color>& patternColorArray, bool) const {
  const double W = size.width, H = size.height;
  context.saveGState();
  flipBox(context, H);
  context.setBlendMode(gfx::BlendMode::Copy);
  context.setFillColor(backgroundColor);
  context.fillRect(gfx::makeRect(0, 0, W, H));
  if (patternColorArray.empty()) {
    fnd::log("PXPatternPlaid: no pattern colour, background only");
    context.restoreGState();
    return;
  }
  context.setBlendMode(gfx::BlendMode::Multiply);
  // 59 is 29 bands plus 30 gaps of the same width. At width 590 a band is 10 wide; the first
  // starts at 10 and the last at 570, leaving a gap at each side.
  const double band = W / 59;
  for (int i = 0; i < 29; ++i) {
    // Colours repeat in order, so with three of them band 3 takes the first again. The multiply
    // mode darkens the places where bands cross.
    context.setFillColor(patternColorArray[static_cast<size_t>(i) % patternColorArray.size()]);
    context.fillRect(gfx::makeRect(band + 2 * band * i, 0, band, H));
    context.fillRect(gfx::makeRect(0, band + 2 * band * i, W, band));
  }
  context.restoreGState();
}

// ---------------------------------------------------------------- registration

void registerShapeAndPatternClasses() {
  // The lookups call this before they use the registry, and the flag makes repeated calls cheap. A
  // new shape or pattern must be added here under the exact name PXGetClassNameFromInternalName
  // builds, or it cannot be found.
  static dispatch::OnceFlag once;
  dispatch::once(once, [] {
    using fnd::registerClass;
    registerClass<PXShape, PXShapeCircle>("PXShapeCircle");
    registerClass<PXShape, PXShapeSquare>("PXShapeSquare");
    registerClass<PXShape, PXShapeRoundCornerSquare>("PXShapeRoundCornerSquare");
    registerClass<PXShape, PXShapeRhombus>("PXShapeRhombus");
    registerClass<PXShape, PXShapeRoundCornerRhombus>("PXShapeRoundCornerRhombus");
    registerClass<PXShape, PXShapeTriangle>("PXShapeTriangle");
    registerClass<PXShape, PXShapeHandStandTriangle>("PXShapeHandStandTriangle");
    registerClass<PXShape, PXShapeHexagon>("PXShapeHexagon");
    registerClass<PXShape, PXShapeRoundCornerHexagon>("PXShapeRoundCornerHexagon");
    registerClass<PXShape, PXShapeOctagon>("PXShapeOctagon");
    registerClass<PXShape, PXShapeRoundCornerOctagon>("PXShapeRoundCornerOctagon");
    registerClass<PXShape, PXShapePentagram>("PXShapePentagram");
    registerClass<PXShape, PXShapeFlower>("PXShapeFlower");
    registerClass<PXShape, PXShapeHeart>("PXShapeHeart");
    registerClass<PXShape, PXShapeYinYang>("PXShapeYinYang");
    registerClass<PXShape, PXShapeHelix>("PXShapeHelix");
    registerClass<PXPattern, PXPatternPlaid>("PXPatternPlaid");
  });
}
