#include "tools/bundlegen/frame_panel_images.h"

#include <cctype>
#include <string>

#include "filters/frame/shapes.h"
#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

// Most coordinates below are literals worked out for a side of 30, so changing this value alone
// would not rescale the drawings.
constexpr double kSide = 30;  // points
const Color kIcon = Color::white(0.92);
const Color kDim = Color::white(0.5);

// Used for file names only; the shape lookup still gets the mixed-case name. The cast to unsigned
// char matters because std::tolower is undefined for negative values other than EOF.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void card(BitmapContext& c, double inset, const Color& color) {
  c.setFillColor(color);
  c.fillRect(makeRect(inset, inset, kSide - 2 * inset, kSide - 2 * inset));
}

// The ground is painted over the last 35% of the height: a photo 10 high at y = 10 changes colour
// at 16.5.
void photo(BitmapContext& c, double x, double y, double w, double h) {
  c.setFillColor(Color::rgb(0.45, 0.62, 0.8));
  c.fillRect(makeRect(x, y, w, h));
  c.setFillColor(Color::rgb(0.35, 0.55, 0.3));
  c.fillRect(makeRect(x, y + h * 0.65, w, h * 0.35));
}

// The holes start 4 apart from 4.5, so the sixth spans 24.5 to 26.5 and stays inside the film,
// which ends at 27. Both rows, 7 to 9 and 21 to 23, keep clear of the photo between 10 and 20.
void strip(BitmapContext& c, bool sprockets) {
  c.setFillColor(Color::white(0.1));
  c.fillRect(makeRect(3, 6, 24, 18));
  photo(c, 5, 10, 20, 10);
  c.setFillColor(kIcon);
  for (int i = 0; i < 6; ++i) {
    c.fillRect(makeRect(4.5 + i * 4, 7, 2, 2));
    if (sprockets) c.fillRect(makeRect(4.5 + i * 4, 21, 2, 2));
  }
}

// `bottom` shortens the photo, not the band. At 0 the band shows 3 points on every side; at 5 the
// photo is 11 high and ends at 18, leaving 8 points below it.
void legacyBand(BitmapContext& c, const Color& band, bool rounded, double bottom) {
  c.setFillColor(band);
  if (rounded) {
    c.beginPath();
    c.addRoundedRect(makeRect(4, 4, 22, 22), 4);
    c.fillPath();
  } else {
    c.fillRect(makeRect(4, 4, 22, 22));
  }
  photo(c, 7, 7, 16, 16 - bottom);
}

// A pattern lays out a fixed number of stamps across whatever it fills, so
// it is drawn over a square many icons wide and only its middle shows: a few
// stamps large enough to be told apart at icon size. It is drawn in device
// pixels, as its stamps are pictures made at the size they are drawn.
void patternWindow(BitmapContext& c, const Color& background, const Color& pattern, const char* name) {
  constexpr double kCanvas = 8 * kSide;
  const double scale = c.width() / kSide;
  // The shift is in points, so it has to come before the scaling to pixels. It is (240 - 30) / 2 =
  // 105 points: in a 90-pixel context the scale is 3, the canvas is 720 pixels wide, and pixels
  // 315 to 405 show. The changed matrix is left in place, so callers wrap this function in
  // saveGState and restoreGState.
  c.translateCTM(-(kCanvas - kSide) / 2, -(kCanvas - kSide) / 2);
  c.scaleCTM(1 / scale, 1 / scale);
  PXPattern::drawPatternNamed(c, {kCanvas * scale, kCanvas * scale}, background, {pattern}, name, true);
}

}  // namespace

void addFramePanelImages(std::vector<GeneratedFile>& files) {
  // The shapes, as the frame filter cuts them, tinted by the bar when chosen.
  for (const char* shape : {"shapeCircle", "shapeHeart", "shapeYinYang", "shapeTriangle", "shapeHandStandTriangle",
                            "shapeSquare", "shapeRoundCornerSquare", "shapeRhombus", "shapeRoundCornerRhombus",
                            "shapePentagram", "shapeFlower", "shapeHexagon", "shapeRoundCornerHexagon",
                            "shapeOctagon", "shapeRoundCornerOctagon"}) {
    // "shapeYinYang" becomes "icon_shapeyinyang". A name the lookup does not find draws nothing.
    addPicture(files, "icon_" + lower(shape), {kSide, kSide}, [shape](BitmapContext& c) {
      if (auto drawn = PXShape::shapeWithInternalName(shape)) {
        c.setFillColor(kIcon);
        c.setStrokeColor(kIcon);
        drawn->drawInContext_size_scaleFactor_fill(c, {kSide, kSide}, 0.8, true);
      }
    });
  }
  addPicture(files, "icon_none_mini", {kSide, kSide}, [](BitmapContext& c) {
    c.setStrokeColor(kDim);
    c.setLineWidth(1.6);
    c.strokeRect(makeRect(6, 6, 18, 18));
    c.beginPath();
    c.moveTo(6, 24);
    c.addLineTo(24, 6);
    c.strokePath();
  });
  // The wide photo leaves 6 points of card above and below but only 3 at the sides.
  addPicture(files, "icon_framesquareadaptor", {kSide, kSide}, [](BitmapContext& c) {
    card(c, 4, kIcon);
    photo(c, 7, 10, 16, 10);
  });
  addPicture(files, "icon_framewhite", {kSide, kSide}, [](BitmapContext& c) {
    card(c, 4, Color::white(1));
    photo(c, 7, 7, 16, 16);
  });
  addPicture(files, "icon_frameblack", {kSide, kSide}, [](BitmapContext& c) {
    card(c, 4, Color::white(0.05));
    c.setStrokeColor(kDim);
    c.setLineWidth(1);
    // The line is centred on the card's edge, so it covers 3.5 to 4.5 and outlines the near-black
    // card in grey.
    c.strokeRect(makeRect(4, 4, 22, 22));
    photo(c, 7, 7, 16, 16);
  });
  addPicture(files, "icon_framefilm", {kSide, kSide}, [](BitmapContext& c) { strip(c, false); });
  addPicture(files, "icon_framesprockets", {kSide, kSide}, [](BitmapContext& c) { strip(c, true); });
  // Decorations: pattern and blur (the solid colour's comes with the looks).
  addPicture(files, "icon_framepattern", {kSide, kSide}, [](BitmapContext& c) {
    c.saveGState();
    c.addRoundedRect(makeRect(4, 4, kSide - 8, kSide - 8), 4);
    c.clip();
    patternWindow(c, Color::clear(), kIcon, "pattern_shapeHeart_40_distributionCross_20");
    // This drops both the clip and the pattern's matrix; otherwise the outline below would be
    // shifted, scaled and cut off.
    c.restoreGState();
    c.setStrokeColor(kIcon);
    c.setLineWidth(1.2);
    c.beginPath();
    // Half the 1.2 line lies outside the path, so its outer edge falls at 4.6 - 0.6 = 4 with
    // radius 3.4 + 0.6 = 4, exactly on the clip used for the pattern.
    c.addRoundedRect(makeRect(4.6, 4.6, kSide - 9.2, kSide - 9.2), 3.4);
    c.strokePath();
  });
  addPicture(files, "icon_frameblur", {kSide, kSide}, [](BitmapContext& c) {
    // The discs shrink from radius 13.2 to 2.2 while their alpha rises from 0.12 to 0.62. They
    // overlap, so coverage builds up from 0.12 at the rim to about 0.95 in the centre, which gives
    // the soft edge.
    for (int i = 6; i >= 1; --i) {
      c.setFillColor(Color::white(0.92, 0.12 + 0.1 * (6 - i)));
      c.fillEllipseInRect(makeRect(15 - 2.2 * i, 15 - 2.2 * i, 4.4 * i, 4.4 * i));
    }
  });
  // The callout's patterns, each in the hue of the first colour pair, its
  // stamps deepened so that their shapes read on the light ground.
  const Color pattern = Color::rgb(150 / 255.0, 105 / 255.0, 25 / 255.0);
  const Color background = Color::rgb(238 / 255.0, 222 / 255.0, 176 / 255.0);
  // `icon` is the file name, and `name` is the full pattern name handed to PXPattern, usually with
  // further parts after the shape.
  struct PatternIcon {
    const char* icon;
    const char* name;
  };
  for (const PatternIcon& p : {PatternIcon{"pattern_shapeHelix", "pattern_shapeHelix_20_distributionGrid_20"},
                               PatternIcon{"patternPlaid", "patternPlaid"},
                               PatternIcon{"pattern_shapeCircle", "pattern_shapeCircle_40_distributionCross_20"},
                               PatternIcon{"pattern_shapeHeart", "pattern_shapeHeart_40_distributionCross_20"},
                               PatternIcon{"pattern_shapeFlower", "pattern_shapeFlower_40_distributionCross_20"},
                               PatternIcon{"pattern_shapePentagram", "pattern_shapePentagram_40_distributionCross_20"},
                               PatternIcon{"pattern_shapeTriangle", "pattern_shapeTriangle_40_distributionCross_20"}}) {
    addPicture(files, p.icon, {kSide, kSide}, [p, pattern, background](BitmapContext& c) {
      c.saveGState();
      // The clip also confines the background, so the icon is a disc 28 points across and its
      // corners stay unpainted.
      c.addEllipseInRect(makeRect(1, 1, kSide - 2, kSide - 2));
      c.clip();
      patternWindow(c, background, pattern, p.name);
      c.restoreGState();
    });
  }
  // The legacy frame panel's rows.
  addPicture(files, "icon_white", {kSide, kSide}, [](BitmapContext& c) { legacyBand(c, Color::white(1), false, 0); });
  addPicture(files, "icon_rounded", {kSide, kSide}, [](BitmapContext& c) { legacyBand(c, Color::white(1), true, 0); });
  addPicture(files, "icon_instant", {kSide, kSide}, [](BitmapContext& c) { legacyBand(c, Color::white(1), false, 5); });
  addPicture(files, "icon_film", {kSide, kSide}, [](BitmapContext& c) { strip(c, false); });
  addPicture(files, "icon_sprockets", {kSide, kSide}, [](BitmapContext& c) { strip(c, true); });
  addPicture(files, "icon_whiteink", {kSide, kSide}, [](BitmapContext& c) {
    photo(c, 4, 4, 22, 22);
    c.setStrokeColor(Color::white(1));
    c.setLineWidth(3);
    c.strokeRect(makeRect(5.5, 5.5, 19, 19));
  });
  addPicture(files, "icon_blackink", {kSide, kSide}, [](BitmapContext& c) {
    photo(c, 4, 4, 22, 22);
    c.setStrokeColor(Color::white(0.05));
    c.setLineWidth(3);
    c.strokeRect(makeRect(5.5, 5.5, 19, 19));
  });
  addPicture(files, "icon_movie", {kSide, kSide}, [](BitmapContext& c) {
    c.setFillColor(Color::white(0.05));
    c.fillRect(makeRect(2, 6, 26, 18));
    // The photo runs the full width of the dark ground, leaving bars of 4 points above and below
    // only.
    photo(c, 2, 10, 26, 10);
  });
  addPicture(files, "icon_black", {kSide, kSide}, [](BitmapContext& c) { legacyBand(c, Color::white(0.05), false, 0); });
  addPicture(files, "icon_black_rounded", {kSide, kSide},
             [](BitmapContext& c) { legacyBand(c, Color::white(0.05), true, 0); });
}

}  // namespace bundlegen
