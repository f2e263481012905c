#pragma once
// The crop tool: a bar of sixteen aspect-ratio choices over a preview of the
// full-size photo, in which the user drags the crop rectangle by its
// corners, its edges (free ratio only) or its inside. Confirm stores the
// rectangle, in whole pixels of the full-size photo, in the crop slot.
//
// Lengths of the rectangle are device pixels of the displayed image, from
// its top-left corner, y downwards. Touches arrive in points.
//
// Main thread only, with the UI GL context current.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "panels/geometry/geometry_panel.h"

class PXActionBar;
class PXActionBarItem;
class PXTexture;

// The crop's aspect-ratio types: 0 no crop, 1 free, 2 the photo's own
// ratio, 3 square, 4 to 9 landscape ratios, 10 to 15 upright ones.
using PXCropAspectRatioType = int32_t;
inline constexpr PXCropAspectRatioType kPXCropAspectRatioTypeNone = 0;
inline constexpr PXCropAspectRatioType kPXCropAspectRatioTypeFree = 1;
inline constexpr PXCropAspectRatioType kPXCropAspectRatioTypeOriginal = 2;

// Height divided by width of a type; -1 for none, free and any unknown
// type. "original" needs the image's size (imageHeight / imageWidth; -1 for
// an image without size).
double getAspectRatioFromCropAspectRatioType(PXCropAspectRatioType type, gfx::Size imageSize);

class PXCrop2PreviewView : public PXGeometryPreviewView {
 public:
  // Handles grab a touch within this distance of their centre (points).
  static constexpr double kTouchRadiusPoints = 20;
  // No side of the rectangle becomes shorter by a drag (points).
  static constexpr double kMinimumSidePoints = 60;

  enum : int32_t { kTouchNone = -1, kTouchInside = 8 };

  struct CropRect {
    double x = 0, y = 0, width = 0, height = 0;
  };

  explicit PXCrop2PreviewView(const gfx::Rect& frame);
  ~PXCrop2PreviewView() override;

  // Stores the type and its ratio and puts the rectangle where the type
  // starts: free the whole displayed image, a ratio the largest centred
  // rectangle of it; none leaves it as it was (not drawn, not used).
  void setCropRectFromCropAspectRatioType(PXCropAspectRatioType type);
  // A stored crop handed back: the type, and the rectangle in pixels of the
  // full-size image, converted to the display and held inside it.
  void setCropAspectRatioType_cropRect(PXCropAspectRatioType type, const CropRect& rect);
  double getAspectRatio() const { return aspectRatio_; }
  // The rectangle in whole pixels of the shown image, inside it, each side
  // at least 1. 0 x 0 without an image.
  CropRect getCropRect() const;

  void render(PXRenderTarget& target) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet&, const ui::Event&) override {}
  void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {}

  // What a touch at a point of the view holds: 0 to 3 the corners (top-left,
  // top-right, bottom-right, bottom-left), 4 to 7 the edge middles (top,
  // right, bottom, left; free type only), 8 the inside, -1 nothing.
  int32_t getAreaIndexOfTouchPoint(gfx::Point point) const;

  PXCropAspectRatioType cropAspectRatioType() const { return cropAspectRatioType_; }
  gfx::Size displaySizeOfImage() const { return displaySizeOfImage_; }
  const CropRect& cropRectInternal() const { return cropRectInternal_; }
  const std::array<gfx::Point, 8>& controlPoints() const { return controlPoints_; }
  int32_t currentTouchAreaIndex() const { return currentTouchAreaIndex_; }
  gfx::Point lastPoint() const { return lastPoint_; }
  // The shortest side a drag leaves (device pixels): 60 points, or the
  // displayed image's shorter side when that is smaller.
  double minimumSide() const;
  // Where the displayed image's top-left corner lies in the view (device pixels).
  gfx::Point displayOrigin() const;

  // The drag steps, in display pixels. Along an axis the rectangle has an
  // origin (x or y) and a length (width or height); a step keeps the
  // rectangle inside the displayed image and no side shorter than
  // minimumSide().
  enum class Axis { kX, kY };
  void moveCropRectDeltaX_deltaY(double dx, double dy);
  // How much of a move of the origin, or of the length, the limits let through.
  double calculateActualDeltaOfOrigin(Axis axis, double delta) const;
  double calculateActualDeltaOfCropRectLength(Axis axis, double delta) const;
  // The origin moved with the far edge staying; the length changed with the origin staying.
  void addOriginOfCropRectWith(Axis axis, double delta);
  void addLengthOfCropRectWith(Axis axis, double delta);

 protected:
  bool setUpView() override;
  void layoutForImage() override;

 private:
  void calculateControlPointsFromCropRectInternal();
  // A corner dragged with the ratio kept; false when the drag is blocked.
  bool dragLockedCorner(int32_t corner, double dx, double dy);

  PXCropAspectRatioType cropAspectRatioType_ = kPXCropAspectRatioTypeNone;
  gfx::Size displaySizeOfImage_{0, 0};
  CropRect cropRectInternal_;
  std::array<gfx::Point, 8> controlPoints_{};
  double aspectRatio_ = -1;
  int32_t currentTouchAreaIndex_ = kTouchNone;
  gfx::Point lastPoint_{0, 0};
  std::shared_ptr<PXTexture> handleTexture_;
};

using PXCrop2PreviewViewController = PXGeometryPreviewViewController<PXCrop2PreviewView, true>;

class PXCrop2PanelViewController : public PXGeometryPanelViewController {
 public:
  PXCrop2PanelViewController();
  ~PXCrop2PanelViewController() override;

  // Type to item name and back; "error" for an unknown type, 0 for an
  // unknown name.
  static std::string cropAspectRatioTypeToString(PXCropAspectRatioType type);
  static PXCropAspectRatioType stringToCropAspectRatioType(std::string_view name);
  // The bar's items in their order: (item name, label before localizing).
  struct BarItem {
    const char* internalName;
    const char* label;
    bool localized;
  };
  static const std::array<BarItem, 16>& barItems();

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;
  // A tapped item: its type, unless it is the type already chosen.
  void chooseItem(PXActionBarItem& item);

  PXCropAspectRatioType cropAspectRatioType() const { return cropAspectRatioType_; }
  std::shared_ptr<PXActionBar> actionBar();
  std::shared_ptr<PXCrop2PreviewView> cropPreviewView() { return geometryPreviewView<PXCrop2PreviewView>(); }

 protected:
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;
  bool isShowingImage() const override;

 private:
  PXCropAspectRatioType cropAspectRatioType_ = kPXCropAspectRatioTypeNone;
};
