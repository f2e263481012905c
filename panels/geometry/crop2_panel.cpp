/*
 * Lets the user choose a crop shape from a bar and drag the crop rectangle over the photo, then
 * turns the result into a PXCropFilter step. The panel keeps the chosen type for the bar and for
 * confirming; the preview view keeps the type, the ratio and cropRectInternal_, measured in device
 * pixels from the displayed image's top-left corner. A touch picks a handle, moves change the
 * rectangle within its limits, and the control points and drawing follow.
 * setCropAspectRatioType_cropRect and getCropRect convert from and to full-image pixels. The
 * limits come from displaySizeOfImage_, so layoutForImage has to run first.
 */
#include "panels/geometry/crop2_panel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "controls/action_bar.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/ui/image_named.h"
#include "platform/ui/touch.h"

namespace {

// Name and height / width of each type, by type number.
struct RatioRow {
  // Links a type to its bar item, so it must equal an internalName in barItems.
  const char* name;
  double ratio;  // -1: none; 0: the image's own
};
// The position in the table is the type number, and that number is what a crop step stores.
// Reordering rows would change the meaning of stored steps; the order on screen is set in barItems
// instead.
constexpr RatioRow kRatios[16] = {
    {"none_mini", -1}, {"free", -1},       {"original", 0},   {"square", 1},       {"5x4", 0.8},    {"4x3", 0.75},
    {"3x2", 2.0 / 3},  {"16x10", 0.625},   {"5x3", 0.6},      {"16x9", 0.5625},    {"4x5", 1.25},   {"3x4", 4.0 / 3},
    {"2x3", 1.5},      {"10x16", 1.6},     {"3x5", 5.0 / 3},  {"9x16", 16.0 / 9},
};

// Zero counts as positive.
double sign(double z) { return z < 0 ? -1 : 1; }

using Axis = PXCrop2PreviewView::Axis;

// These accessors let the dragging code be written once for both axes; the versions returning a
// reference are used to change the rectangle.
double& originOf(PXCrop2PreviewView::CropRect& c, Axis axis) { return axis == Axis::kX ? c.x : c.y; }
double& lengthOf(PXCrop2PreviewView::CropRect& c, Axis axis) { return axis == Axis::kX ? c.width : c.height; }
double originOf(const PXCrop2PreviewView::CropRect& c, Axis axis) { return axis == Axis::kX ? c.x : c.y; }
double lengthOf(const PXCrop2PreviewView::CropRect& c, Axis axis) { return axis == Axis::kX ? c.width : c.height; }
double lengthOf(gfx::Size size, Axis axis) { return axis == Axis::kX ? size.width : size.height; }

}  // namespace

// A result of -1 means that no ratio is locked. "original" is worked out from the image, so 4000
// by 3000 gives 0.75, and an empty image gives -1 rather than a division by zero.
double getAspectRatioFromCropAspectRatioType(PXCropAspectRatioType type, gfx::Size imageSize) {
  if (type < 0 || type >= 16) return -1;
  if (type == kPXCropAspectRatioTypeOriginal) {
    if (!(imageSize.width > 0 && imageSize.height > 0)) return -1;
    return imageSize.height / imageSize.width;
  }
  return kRatios[type].ratio;
}

// ---------------------------------------------------------------- preview view

PXCrop2PreviewView::PXCrop2PreviewView(const gfx::Rect& frame) : PXGeometryPreviewView(frame) {}
PXCrop2PreviewView::~PXCrop2PreviewView() = default;

bool PXCrop2PreviewView::setUpView() {
  if (!PXGeometryPreviewView::setUpView()) return false;
  // The bundle keeps the handle at the screen's scales, as every control image.
  if (const auto image = ui::imageNamed("slider_thumb")) {
    handleTexture_ = PXTexture::initWithUIImage_wrapMode_mipmap_mipmapMinFilter(*image, GL_CLAMP_TO_EDGE, false, false);
  }
  // A missing image costs only the drawn handles: touches are tested against controlPoints_, so
  // the rectangle can still be dragged.
  if (!handleTexture_) fnd::log("PXCrop2PreviewView: no handle image \"slider_thumb\"; handles are not drawn");
  return true;
}

// Leaves cropRectInternal_ as it is, so a rectangle has to be set after the layout, not before it.
void PXCrop2PreviewView::layoutForImage() {
  displaySizeOfImage_ = displayFitSize(shownImageSize(), frame().size, screenScale());
}

// The shown image's sides cap the minimum. If the limit came to 80 pixels and the image were shown
// 600 by 50, both axes would use 50; with 80 the rectangle could not fit the height.
double PXCrop2PreviewView::minimumSide() const {
  return std::min({kMinimumSidePoints * screenScale(), displaySizeOfImage_.width, displaySizeOfImage_.height});
}

// The image is centred, so half the spare room lies on each side: a view of 640 device pixels
// showing an image 600 wide gives x = 20.
gfx::Point PXCrop2PreviewView::displayOrigin() const {
  const double s = screenScale();
  return {(frame().size.width * s - displaySizeOfImage_.width) / 2,
          (frame().size.height * s - displaySizeOfImage_.height) / 2};
}

// Starts a fresh rectangle: the whole image for Free, the largest centred one for a ratio. "None"
// leaves the old rectangle in place, but drawing and touches ignore it while that type is set.
void PXCrop2PreviewView::setCropRectFromCropAspectRatioType(PXCropAspectRatioType type) {
  cropAspectRatioType_ = type;
  aspectRatio_ = getAspectRatioFromCropAspectRatioType(type, shownImageSize());
  const double Dw = displaySizeOfImage_.width;
  const double Dh = displaySizeOfImage_.height;
  if (type == kPXCropAspectRatioTypeFree) {
    cropRectInternal_ = {0, 0, Dw, Dh};
  } else if (type != kPXCropAspectRatioTypeNone && aspectRatio_ > 0 && Dw > 0 && Dh > 0) {
    const double r = aspectRatio_;
    const gfx::Size image = shownImageSize();
    const double q = image.height / image.width;
    // A shape taller than the image fills the height, any other the width. With 800 by 600 shown,
    // q is 0.75: square (1) gives 600 by 600 at x = 100, and 16x9 (0.5625) gives 800 by 450 at y =
    // 75.
    if (r > q) {
      cropRectInternal_ = {(Dw - Dh / r) / 2, 0, Dh / r, Dh};
    } else {
      cropRectInternal_ = {0, (Dh - Dw * r) / 2, Dw, Dw * r};
    }
  }
  calculateControlPointsFromCropRectInternal();
  redraw();
}

// Restores a stored rectangle instead of centring a new one. The input is in full-image pixels:
// with a 4000-pixel-wide image shown 800 wide, a stored x of 1000 becomes 200.
void PXCrop2PreviewView::setCropAspectRatioType_cropRect(PXCropAspectRatioType type, const CropRect& rect) {
  cropAspectRatioType_ = type;
  const gfx::Size image = shownImageSize();
  aspectRatio_ = getAspectRatioFromCropAspectRatioType(type, image);
  const double Dw = displaySizeOfImage_.width;
  const double Dh = displaySizeOfImage_.height;
  if (image.width > 0 && image.height > 0 && Dw > 0 && Dh > 0) {
    CropRect r{rect.x * Dw / image.width, rect.y * Dh / image.height, rect.width * Dw / image.width,
               rect.height * Dh / image.height};
    const auto finite = [](double v) { return std::isfinite(v); };
    // Caught before the clamps, since std::clamp would let a NaN through; the whole image is used
    // instead.
    if (!finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height)) r = {0, 0, Dw, Dh};
    // Held inside the displayed image, whatever was stored.
    r.width = std::clamp(r.width, std::min(1.0, Dw), Dw);
    // The lower bound is itself capped by the shown size, because std::clamp requires a low end
    // that is not above the high end.
    r.height = std::clamp(r.height, std::min(1.0, Dh), Dh);
    // The sizes are settled first, so Dw - r.width cannot be negative and the far edge stays
    // inside the image.
    r.x = std::clamp(r.x, 0.0, Dw - r.width);
    r.y = std::clamp(r.y, 0.0, Dh - r.height);
    cropRectInternal_ = r;
  } else {
    cropRectInternal_ = {};
  }
  calculateControlPointsFromCropRectInternal();
  redraw();
}

// Gives whole pixels of the full image, or an empty rectangle when there is nothing to measure.
// One factor, taken from the widths, serves both axes.
PXCrop2PreviewView::CropRect PXCrop2PreviewView::getCropRect() const {
  const gfx::Size image = shownImageSize();
  const double Dw = displaySizeOfImage_.width;
  if (!(Dw > 0 && image.width > 0 && image.height > 0)) return {};
  const double f = image.width / Dw;
  const auto whole = [](double v) { return std::floor(v + 0.5); };
  const CropRect& r = cropRectInternal_;
  double x = std::clamp(whole(r.x * f), 0.0, image.width - 1);
  double y = std::clamp(whole(r.y * f), 0.0, image.height - 1);
  // Rounding can push the far edge out, so the width is held to what x leaves. With a 4000-pixel
  // image shown 800 wide, f is 5: x = 100.5 becomes 503, width 699.5 becomes 3498, and 4000 - 503
  // cuts it to 3497.
  double w = std::clamp(whole(r.width * f), 1.0, image.width - x);
  double h = std::clamp(whole(r.height * f), 1.0, image.height - y);
  return {x, y, w, h};
}

// Must run after every change of cropRectInternal_, or touches are tested against old positions.
// Points 0 to 3 are the corners clockwise from the top left; 4 to 7 are the middles of the top,
// right, bottom and left edges. touchesMoved and dragLockedCorner rely on these numbers.
void PXCrop2PreviewView::calculateControlPointsFromCropRectInternal() {
  const auto [x, y, w, h] = cropRectInternal_;
  controlPoints_ = {gfx::Point{x, y},         {x + w, y},     {x + w, y + h},     {x, y + h},
                    {x + w / 2, y},           {x + w, y + h / 2}, {x + w / 2, y + h}, {x, y + h / 2}};
}

int32_t PXCrop2PreviewView::getAreaIndexOfTouchPoint(gfx::Point t) const {
  // "None" shows no rectangle, so there is nothing to take hold of.
  if (cropAspectRatioType_ == kPXCropAspectRatioTypeNone) return kTouchNone;
  const double s = screenScale();
  const gfx::Point o = displayOrigin();
  // Turns the touch from view points into the device pixels, relative to the image, that the
  // rectangle uses.
  const gfx::Point p{t.x * s - o.x, t.y * s - o.y};
  const double radius = kTouchRadiusPoints * s;
  // A locked ratio offers the corners alone, as moving one edge would break the ratio.
  const int handles = cropAspectRatioType_ == kPXCropAspectRatioTypeFree ? 8 : 4;
  // The lowest index in reach wins, so on a small rectangle a corner is taken before an edge, and
  // a handle before the inside.
  for (int i = 0; i < handles; ++i) {
    const double dx = p.x - controlPoints_[i].x;
    const double dy = p.y - controlPoints_[i].y;
    if (dx * dx + dy * dy <= radius * radius) return i;
  }
  const CropRect& r = cropRectInternal_;
  if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return kTouchInside;
  return kTouchNone;
}

void PXCrop2PreviewView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const gfx::Point at = touches.front()->locationInView(this);
  currentTouchAreaIndex_ = getAreaIndexOfTouchPoint(at);
  // A negative index means that nothing is held, and touchesMoved then ignores the drag.
  if (currentTouchAreaIndex_ >= 0) lastPoint_ = at;
}

void PXCrop2PreviewView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty() || currentTouchAreaIndex_ < 0) return;
  const gfx::Point at = touches.front()->locationInView(this);
  const double s = screenScale();
  const double dx = s * (at.x - lastPoint_.x);
  const double dy = s * (at.y - lastPoint_.y);
  const int32_t index = currentTouchAreaIndex_;
  if (cropAspectRatioType_ == kPXCropAspectRatioTypeFree) {
    // Dragging a left or top edge changes the origin and the length together, so the opposite edge
    // stays put; a right or bottom edge changes only the length. A corner combines one of each
    // axis.
    switch (index) {
      case 0:
        addOriginOfCropRectWith(Axis::kX, dx);
        addOriginOfCropRectWith(Axis::kY, dy);
        break;
      case 1:
        addLengthOfCropRectWith(Axis::kX, dx);
        addOriginOfCropRectWith(Axis::kY, dy);
        break;
      case 2:
        addLengthOfCropRectWith(Axis::kX, dx);
        addLengthOfCropRectWith(Axis::kY, dy);
        break;
      case 3:
        addOriginOfCropRectWith(Axis::kX, dx);
        addLengthOfCropRectWith(Axis::kY, dy);
        break;
      case 4:
        addOriginOfCropRectWith(Axis::kY, dy);
        break;
      case 5:
        addLengthOfCropRectWith(Axis::kX, dx);
        break;
      case 6:
        addLengthOfCropRectWith(Axis::kY, dy);
        break;
      case 7:
        addOriginOfCropRectWith(Axis::kX, dx);
        break;
      default:
        moveCropRectDeltaX_deltaY(dx, dy);
        break;
    }
  } else if (index == kTouchInside) {
    moveCropRectDeltaX_deltaY(dx, dy);
  } else if (index <= 3) {
    // A refused move leaves lastPoint_ alone, so the distance adds up until the corner can move.
    if (!dragLockedCorner(index, dx, dy)) return;
  }
  // Updated even when a limit cut the move short, so the handle responds at once when the finger
  // turns back.
  lastPoint_ = at;
  calculateControlPointsFromCropRectInternal();
  redraw();
}

// Moves a corner while keeping height / width at aspectRatio_, and returns false if nothing
// changed.
bool PXCrop2PreviewView::dragLockedCorner(int32_t corner, double dx, double dy) {
  const double r = aspectRatio_;
  if (!(r > 0)) return false;
  static constexpr double kSx[4] = {-1, 1, 1, -1};
  static constexpr double kSy[4] = {-1, -1, 1, 1};
  // The drag projected on the corner's outward diagonal.
  const double vx = kSx[corner];
  const double vy = kSy[corner] * r;
  const double length = std::hypot(vx, vy);
  const double ux = vx / length;
  const double uy = vy / length;
  // Keeps the part of the drag that runs along the diagonal. With ratio 1, corner 2 and a drag of
  // (10, 0), the unit vector is (0.707, 0.707), k is 7.07, and both px and py come to 5.
  const double k = dx * ux + dy * uy;
  const double px = ux * k;
  const double py = uy * k;
  // A zero would give no direction on that axis and would upset the division in the comparison
  // below.
  if (px == 0 || py == 0) return false;
  const bool movesLeft = corner == 0 || corner == 3;
  const bool movesTop = corner == 0 || corner == 1;
  const auto allowed = [&](Axis axis, bool movesOrigin, double delta) {
    return movesOrigin ? calculateActualDeltaOfOrigin(axis, delta) : calculateActualDeltaOfCropRectLength(axis, delta);
  };
  const double mx = allowed(Axis::kX, movesLeft, px);
  const double my = allowed(Axis::kY, movesTop, py);
  // One axis already at its limit stops both, since moving the other alone would change the ratio.
  if (mx == 0 || my == 0) return false;
  const auto move = [&](Axis axis, bool movesOrigin, double m) {
    if (movesOrigin) originOf(cropRectInternal_, axis) += m;
    lengthOf(cropRectInternal_, axis) += movesOrigin ? -m : m;
  };
  // The axis cut more by its limit leads; the other follows by the ratio.
  if (std::fabs(mx / my) < std::fabs(px / py)) {
    // With ratio 1 and a wanted move of 5 by 5 where x may go only 2, 2/5 is below 5/5, so x moves
    // 2 and y follows with 2.
    move(Axis::kX, movesLeft, mx);
    move(Axis::kY, movesTop, sign(my) * std::fabs(mx) * r);
  } else {
    // Also taken when neither axis was cut; the ratio then gives back the full px for x.
    move(Axis::kY, movesTop, my);
    move(Axis::kX, movesLeft, sign(mx) * std::fabs(my) / r);
  }
  return true;
}

void PXCrop2PreviewView::moveCropRectDeltaX_deltaY(double dx, double dy) {
  for (const auto& [axis, delta] : {std::pair{Axis::kX, dx}, std::pair{Axis::kY, dy}}) {
    double& origin = originOf(cropRectInternal_, axis);
    // The furthest origin that keeps the rectangle inside. With 800 shown and a length of 600 it
    // is 200, so 150 + 80 stops at 200 and the size is unchanged.
    const double last = lengthOf(displaySizeOfImage_, axis) - lengthOf(cropRectInternal_, axis);
    origin += delta;
    if (origin < 0) {
      origin = 0;
    } else if (origin > last) {
      origin = last;
    }
  }
}

// Reports how far the origin may go without moving it, because dragLockedCorner needs both axes'
// limits before it changes either.
double PXCrop2PreviewView::calculateActualDeltaOfOrigin(Axis axis, double delta) const {
  const double origin = originOf(cropRectInternal_, axis);
  const double length = lengthOf(cropRectInternal_, axis);
  if (origin + delta < 0) return -origin;
  // Comes down to length - minimumSide(): with length 100, minimum 80 and delta 30, the result is
  // 30 - (80 - 70) = 20.
  if (length - delta < minimumSide()) return delta - (minimumSide() - (length - delta));
  return delta;
}

// The counterpart for the right or bottom edge, stopping at the minimum side or at the image's far
// edge. With length 100, minimum 80 and delta -40, the result is 80 - 60 - 40 = -20.
double PXCrop2PreviewView::calculateActualDeltaOfCropRectLength(Axis axis, double delta) const {
  const double origin = originOf(cropRectInternal_, axis);
  const double length = lengthOf(cropRectInternal_, axis);
  const double display = lengthOf(displaySizeOfImage_, axis);
  if (length + delta < minimumSide()) return minimumSide() - (length + delta) + delta;
  if (length + delta > display - origin) return display - origin - length;
  return delta;
}

void PXCrop2PreviewView::addOriginOfCropRectWith(Axis axis, double delta) {
  double& origin = originOf(cropRectInternal_, axis);
  double& length = lengthOf(cropRectInternal_, axis);
  const double S = minimumSide();
  if (origin + delta < 0) {
    // Grows by the room that was left, so the far edge holds: origin 10, length 100 and delta -30
    // end as origin 0 and length 110.
    length += origin;
    origin = 0;
  } else if (length - delta < S) {
    // Uses the old length to keep the far edge in place, so it has to come before length is
    // overwritten.
    origin = origin + length - S;
    length = S;
  } else {
    origin += delta;
    length -= delta;
  }
}

// The origin stays fixed, and the new length is held between the minimum side and the room left up
// to the image's edge.
void PXCrop2PreviewView::addLengthOfCropRectWith(Axis axis, double delta) {
  const double origin = originOf(cropRectInternal_, axis);
  double& length = lengthOf(cropRectInternal_, axis);
  const double display = lengthOf(displaySizeOfImage_, axis);
  length += delta;
  if (length < minimumSide()) {
    length = minimumSide();
  } else if (length > display - origin) {
    length = display - origin;
  }
}

// Draws back to front: the image, the grid, then the handles. "None" stops after the image, and a
// missing handle texture stops after the grid.
void PXCrop2PreviewView::render(PXRenderTarget& target) {
  const auto texture = shownTexture();
  if (!texture) {
    target.setAsCurrentRenderTarget();
    return;
  }
  const uint32_t program = beginImageDraw(target, *texture);
  if (program == 0) return;
  const double Dw = displaySizeOfImage_.width;
  const double Dh = displaySizeOfImage_.height;
  target.drawQuad_width_height(program, static_cast<int32_t>(Dw), static_cast<int32_t>(Dh));
  if (cropAspectRatioType_ == kPXCropAspectRatioTypeNone) return;

  const double s = screenScale();
  const gfx::Point o = displayOrigin();
  const CropRect& c = cropRectInternal_;
  const gfx::Rect shown = gfx::makeRect(static_cast<float>(o.x + c.x), static_cast<float>(o.y + c.y),
                                        static_cast<float>(c.width), static_cast<float>(c.height));
  drawGrid(shown);
  if (!handleTexture_) return;
  target.setBlendMode(1);
  target.setBlendColor({1, 1, 1, 1});
  const auto handle = [&](double cx, double cy, double side) {
    target.newDrawTexture_inRect(*handleTexture_, gfx::makeRect(cx - side / 2, cy - side / 2, side, side));
  };
  // Corner handles are 30 points wide and edge handles 20, cut to whole device pixels: 60 and 40
  // at scale 2.
  const double a = std::floor(30 * s);
  handle(shown.minX(), shown.minY(), a);
  handle(shown.maxX(), shown.minY(), a);
  handle(shown.maxX(), shown.maxY(), a);
  handle(shown.minX(), shown.maxY(), a);
  // Matches getAreaIndexOfTouchPoint, which tests the edge handles for Free alone.
  if (cropAspectRatioType_ != kPXCropAspectRatioTypeFree) return;
  const double b = std::floor(20 * s);
  handle(shown.minX(), shown.midY(), b);
  handle(shown.midX(), shown.minY(), b);
  handle(shown.maxX(), shown.midY(), b);
  handle(shown.midX(), shown.maxY(), b);
}

// ---------------------------------------------------------------- panel

PXCrop2PanelViewController::PXCrop2PanelViewController() : PXGeometryPanelViewController(PXGeometrySlot::Crop) {
  setPreviewViewControllerClassName("PXCrop2PreviewViewController");
}

PXCrop2PanelViewController::~PXCrop2PanelViewController() = default;

// Sets the order on screen, which differs from the type numbers. Items are tied to types by
// internalName, and a name absent from kRatios would act as "None". Labels not marked as localized
// are shown as written.
const std::array<PXCrop2PanelViewController::BarItem, 16>& PXCrop2PanelViewController::barItems() {
  // Upright ratios before the landscape ones.
  static const std::array<BarItem, 16> items = {{
      {"none_mini", "None", true},
      {"free", "Free", true},
      {"original", "Original", true},
      {"square", "Square", true},
      {"4x5", "4x5", false},
      {"3x4", "3x4", false},
      {"2x3", "2x3", false},
      {"10x16", "10x16", false},
      {"3x5", "3x5", false},
      {"9x16", "9x16", false},
      {"5x4", "5x4", false},
      {"4x3", "4x3", false},
      {"3x2", "3x2", false},
      {"16x10", "16x10", false},
      {"5x3", "5x3", false},
      {"16x9", "16x9", false},
  }};
  return items;
}

// "error" is not a name in the table, so turning it back into a type gives "None".
std::string PXCrop2PanelViewController::cropAspectRatioTypeToString(PXCropAspectRatioType type) {
  if (type < 0 || type >= 16) return "error";
  return kRatios[type].name;
}

PXCropAspectRatioType PXCrop2PanelViewController::stringToCropAspectRatioType(std::string_view name) {
  for (int32_t type = 0; type < 16; ++type) {
    if (name == kRatios[type].name) return type;
  }
  return kPXCropAspectRatioTypeNone;
}

void PXCrop2PanelViewController::loadView() {
  auto bar = PXActionBar::initWithFrame(gfx::makeRect(0, 0, ui::mainScreen().size.width, 60));
  bar->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  bar->setChoosingMarkType(kPXChoosingMarkTypeTint);
  bar->setChoosingMarkColor(gfx::Color::rgb(1.0, 0.847, 0.0, 1.0));
  bar->setButtonDimension({44, 40});
  const auto self = std::static_pointer_cast<PXCrop2PanelViewController>(shared_from_this());
  for (const BarItem& item : barItems()) {
    bar->addChooseListItemInternalName_displayName_action_target(
        item.internalName, item.localized ? fnd::localizedString(item.label) : std::string(item.label),
        &PXCrop2PanelViewController::chooseItem, self);
  }
  setView(bar);
}

std::shared_ptr<PXActionBar> PXCrop2PanelViewController::actionBar() {
  // Answers null before the view is loaded, so callers can ask at any time; the bar is itself the
  // panel's view.
  return isViewLoaded() ? std::dynamic_pointer_cast<PXActionBar>(view()) : nullptr;
}

void PXCrop2PanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  const auto preview = cropPreviewView();
  // The image goes in before the stored rectangle, whose conversion needs the image's size and its
  // shown size.
  if (preview) preview->setImage(geometryToolInput(PXGeometrySlot::Crop));
  cropAspectRatioType_ = kPXCropAspectRatioTypeNone;
  if (const auto stored = geometrySlotFilter(PXGeometrySlot::Crop)) {
    const PXFilterParameterValueContainer& settings = *stored->parameterValueContainer();
    const PXCropAspectRatioType type = settings.getIntValueForParameter("cropAspectRatioType");
    const auto rect = settings.getFloat32CArrayValueForParameter("cropRect");
    // The size test comes before the four values are read. Type 0 is refused too, because
    // confirming "None" produces no step.
    if (type > kPXCropAspectRatioTypeNone && type < 16 && rect && rect->size() >= 4) {
      cropAspectRatioType_ = type;
      if (preview) {
        preview->setCropAspectRatioType_cropRect(type, {(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]});
      }
    } else {
      fnd::logf("PXCrop2PanelViewController: the crop slot holds type %d without a readable rectangle; shown as none",
                type);
    }
  }
  if (const auto bar = actionBar()) bar->setCurrentItem(cropAspectRatioTypeToString(cropAspectRatioType_));
  updateConfirmButtonState();
}

void PXCrop2PanelViewController::chooseItem(PXActionBarItem& item) {
  const PXCropAspectRatioType type = stringToCropAspectRatioType(item.internalName());
  // Tapping the current item again changes nothing, which keeps a rectangle the user has already
  // dragged.
  if (type == cropAspectRatioType_) return;
  cropAspectRatioType_ = type;
  if (const auto preview = cropPreviewView()) preview->setCropRectFromCropAspectRatioType(type);
}

void PXCrop2PanelViewController::resetAction() {
  // Ignored during a confirm, so the choice does not change while it is being recorded.
  if (isConfirming()) return;
  cropAspectRatioType_ = kPXCropAspectRatioTypeNone;
  if (const auto bar = actionBar()) bar->setCurrentItem("none_mini");
  if (const auto preview = cropPreviewView()) preview->setCropRectFromCropAspectRatioType(kPXCropAspectRatioTypeNone);
}

bool PXCrop2PanelViewController::isShowingImage() const {
  // The cast is there because cropPreviewView is not const; nothing is changed through it.
  const auto preview = const_cast<PXCrop2PanelViewController*>(this)->cropPreviewView();
  return preview && preview->shownTexture();
}

// Null has two meanings, told apart by ok: false means there is no image to crop, while true with
// null means that no crop was chosen.
std::shared_ptr<PXFilter> PXCrop2PanelViewController::slotFilterForConfirm(bool& ok) {
  const auto preview = cropPreviewView();
  ok = preview && preview->shownTexture();
  if (!ok || cropAspectRatioType_ == kPXCropAspectRatioTypeNone) return nullptr;
  const double ratio = preview->getAspectRatio();
  const PXCrop2PreviewView::CropRect rect = preview->getCropRect();
  auto filter = std::make_shared<PXCropFilter>();
  PXFilterParameterValueContainer& settings = *filter->parameterValueContainer();
  settings.setIntValue_forParameter(cropAspectRatioType_, "cropAspectRatioType");
  settings.setFloatValue_forParameter(static_cast<float>(ratio), "aspectRatio");
  // Stored as x, y, width, height in full-image pixels, the order in which viewWillAppear reads
  // them back.
  const float values[4] = {static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                           static_cast<float>(rect.height)};
  settings.setFloat32CArrayValue_count_forParameter(values, 4, "cropRect");
  return filter;
}
