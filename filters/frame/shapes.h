#pragma once
// Vector stamps for the frames: a shape drawn centred in a box (the hole of a
// shape frame, or one stamp of a pattern), and patterns that cover a canvas
// with stamps of one shape or with plaid bands. Everything is drawn with the
// 2D layer; nothing here touches GL.
//
// Space: a box or canvas of size (w, h) occupies (0, 0)-(w, h) of the
// context's user space at the time of the call, with y measured upward from
// the box's bottom edge (the draw calls flip it themselves). On a plain
// context (first row on top) a heart thus has its lobes in the first rows, as
// a person sees it. Colours, line width and blend mode are the context's own
// unless a shape sets them; every draw call leaves the graphics state as it
// found it.
//
// Classes are made by name through the class registry only: an internal name
// ("shapeFlower", "patternPlaid") becomes a class name ("PXShapeFlower")
// through getClassNameFromInternalName, and a name that no registered class
// bears yields nullptr and one log line.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

// "PX" followed by the internal name (taken up to its first NUL byte and at
// most 255 bytes) with a first letter a to z upper-cased.
std::string PXGetClassNameFromInternalName(std::string_view internalName);

class PXShape {
 public:
  PXShape() = default;
  virtual ~PXShape() = default;

  // The shape centred in the box of `size`, `scale` times the box's width
  // (1.0 reaches the box's left and right edges for the symmetric shapes),
  // filled (non-zero winding) or stroked.
  void drawInContext_size_scaleFactor_fill(gfx::BitmapContext& context, gfx::Size size, double scale,
                                           bool fill) const;

  // A new premultiplied RGBA image of `size` (whole pixels): the background
  // copied over it, then the shape drawn in copy mode with fill and stroke
  // colour `shapeColor`. nullptr (one log line) for a size the 2D layer refuses.
  std::shared_ptr<gfx::Image> createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
      gfx::Size size, double scale, const gfx::Color& backgroundColor, const gfx::Color& shapeColor,
      bool fill) const;

  // A closed path through the n points (x0 + r cos(a0 + k da), y0 + r sin(a0 + k da)).
  void drawPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
      gfx::BitmapContext& context, gfx::Point center, double startAngle, double deltaAngle, int vertexCount,
      double radius, bool fill) const;
  // The same polygon with each corner rounded by an arc of 0.2 r whose tip
  // still reaches r.
  void drawRoundCornerPolygonInContext_centerPoint_startAngle_deltaAngle_vertexCount_radius_fill(
      gfx::BitmapContext& context, gfx::Point center, double startAngle, double deltaAngle, int vertexCount,
      double radius, bool fill) const;
  // A regular polygon centred in a box of that size, its radius the share
  // halfWidthShare of half the box width times scale.
  void drawRegularPolygon(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill, double startAngle,
                          int vertexCount, double halfWidthShare, bool roundCorners) const;

  // The shape registered under the class name of `internalName`
  // ("shapeCircle" -> PXShapeCircle); nullptr and one log line when none is.
  static std::shared_ptr<PXShape> shapeWithInternalName(std::string_view internalName);
  static std::string getClassNameFromInternalName(std::string_view internalName) {
    return PXGetClassNameFromInternalName(internalName);
  }

 protected:
  // Draws in the box's y-up space (already flipped and saved by the caller).
  // The base draws nothing.
  virtual void drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const;
};

// The sixteen shapes, each registered under its own class name.
#define PX_DECLARE_SHAPE(Name)                                                                        \
  class Name : public PXShape {                                                                       \
   protected:                                                                                          \
    void drawShape(gfx::BitmapContext& context, gfx::Size size, double scale, bool fill) const override; \
  };
PX_DECLARE_SHAPE(PXShapeCircle)
PX_DECLARE_SHAPE(PXShapeSquare)
PX_DECLARE_SHAPE(PXShapeRoundCornerSquare)
PX_DECLARE_SHAPE(PXShapeRhombus)
PX_DECLARE_SHAPE(PXShapeRoundCornerRhombus)
PX_DECLARE_SHAPE(PXShapeTriangle)
PX_DECLARE_SHAPE(PXShapeHandStandTriangle)
PX_DECLARE_SHAPE(PXShapeHexagon)
PX_DECLARE_SHAPE(PXShapeRoundCornerHexagon)
PX_DECLARE_SHAPE(PXShapeOctagon)
PX_DECLARE_SHAPE(PXShapeRoundCornerOctagon)
PX_DECLARE_SHAPE(PXShapePentagram)
PX_DECLARE_SHAPE(PXShapeFlower)
PX_DECLARE_SHAPE(PXShapeHeart)
PX_DECLARE_SHAPE(PXShapeYinYang)
PX_DECLARE_SHAPE(PXShapeHelix)
#undef PX_DECLARE_SHAPE

// Where the stamps of a distribution go on a canvas, in the canvas's y-up
// space: each stamp is drawn stampSide x stampSide with its lower-left corner
// at an origin. `valid` is false (and the reason logged) when the layout is
// refused: a stamp or distance scale of 0 or less, a stamp under one pixel, or
// more stamps than a canvas can sensibly hold. An unknown distribution is
// valid and places no stamp.
struct PXPatternStampLayout {
  bool valid = false;
  double stampSize = 0;  // the unrounded stamp size u
  int stampSide = 0;     // S, the whole pixels of u
  std::vector<gfx::Point> origins;
};

// A frame's "patternName", read once: a name starting "pattern_" stamps a
// shape ("pattern_<shape>_<shape scale>_<distribution>_<distribution
// scale>"); any other name selects a pattern class by its internal name.
struct PXPatternName {
  bool stamped = false;
  std::string shapeName;
  double shapeScale = 0;
  std::string distributionName;
  double distributionScale = 0;
  // The whole name, for a pattern class.
  std::string patternInternalName;

  // nullopt for a stamp name with too few fields or a scale that is not a
  // plain number; logs nothing.
  static std::optional<PXPatternName> parse(std::string_view name);
  // What a record may hold: a name that parses and whose shape, or pattern
  // class, is registered.
  static bool isDrawableName(std::string_view name);
};

class PXPattern {
 public:
  PXPattern() = default;
  virtual ~PXPattern() = default;

  // A new premultiplied RGBA image of `size` filled with the background
  // colour, then drawInContext_size_backgroundColor_patternColorArray_fill.
  std::shared_ptr<gfx::Image> createImageSize_backgroundColor_patternColorArray_fill(
      gfx::Size size, const gfx::Color& backgroundColor, const std::vector<gfx::Color>& patternColorArray,
      bool fill) const;

  // A pattern class's own drawing over the canvas; the base draws nothing.
  virtual void drawInContext_size_backgroundColor_patternColorArray_fill(
      gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
      const std::vector<gfx::Color>& patternColorArray, bool fill) const;

  // Fills the canvas with the background colour (copy), then stamps the shape
  // named `shapeName` ("shapeCircle") in the first pattern colour over it in
  // the arrangement `distributionName` ("distributionGrid", "distributionCross",
  // "distributionBeehive"). False, with one log line and only the background
  // drawn, for an unknown shape, a refused layout or an empty colour list.
  bool drawInContext_size_backgroundColor_patternColorArray_shapeName_shapeScale_distributionName_distributionScale_fill(
      gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
      const std::vector<gfx::Color>& patternColorArray, std::string_view shapeName, double shapeScale,
      std::string_view distributionName, double distributionScale, bool fill) const;

  static std::string getClassNameFromInternalName(std::string_view internalName) {
    return PXGetClassNameFromInternalName(internalName);
  }

  // The pattern registered under the class name of `internalName`
  // ("patternPlaid" -> PXPatternPlaid); nullptr and one log line when none is.
  static std::shared_ptr<PXPattern> patternWithInternalName(std::string_view internalName);

  static PXPatternStampLayout stampLayout(gfx::Size canvas, double shapeScale, std::string_view distributionName,
                                          double distributionScale);

  // A frame's "patternName" drawn over the canvas: "pattern_<shape>_<shape
  // scale>_<distribution>_<distribution scale>" stamps a shape, any other
  // name selects a pattern class. False, with one log line and only the
  // background drawn, for too few fields, a scale that is not a number, an
  // unknown class or a refused layout.
  static bool drawPatternNamed(gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
                               const std::vector<gfx::Color>& patternColorArray, std::string_view patternName,
                               bool fill);
  // The same for a name already parsed.
  static bool drawPattern(gfx::BitmapContext& context, gfx::Size size, const gfx::Color& backgroundColor,
                          const std::vector<gfx::Color>& patternColorArray, const PXPatternName& pattern, bool fill);

  // The colours of a "patternColor" array: r, g, b, a per colour, as many as
  // `declaredCount` says but never more than the array holds (a shortfall is
  // logged once).
  static std::vector<gfx::Color> colorArrayFromComponents(std::span<const float> components, int declaredCount);
};

class PXPatternPlaid : public PXPattern {
 public:
  // 29 vertical and 29 horizontal bands c = W / 59 wide at c, 3c, 5c, …,
  // multiplied over the background, colours cycling through the list.
  void drawInContext_size_backgroundColor_patternColorArray_fill(gfx::BitmapContext& context, gfx::Size size,
                                                                 const gfx::Color& backgroundColor,
                                                                 const std::vector<gfx::Color>& patternColorArray,
                                                                 bool fill) const override;
};

// Registers the shapes and patterns by class name; calling it again is
// harmless (registerAllFilterClasses calls it).
void registerShapeAndPatternClasses();
