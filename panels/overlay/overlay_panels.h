#pragma once
// The overlay panels: paper ("paper"), grunge ("noise"), light leak
// ("lightleak") and vignette ("vignette"), one class over four tables of
// bundle images.
//
// The user picks an overlay from a bar (the first item, "none", lays
// nothing), sets its strength with a slider shown 0 to 100 (hidden on
// "none"), and turns and mirrors it with the gadget's "left90", "right90",
// "fliph" and "flipv" (not on the vignette panel). Every change renders
// PXOverlayFilter through the panel base's render protocol; with "none"
// chosen nothing renders and confirm closes the panel at once, adding
// nothing.
//
// The overlay is placed by two transforms of texture coordinates (0 to 1
// across the photo and the overlay): the turns and mirrors ("rotateMatrix"),
// and that combined with the tile scale of a tiled overlay ("overlayMatrix"),
// which is what the filter draws with. Both are stored as nine floats, column
// by column (a, b, 0, c, d, 0, tx, ty, 1).
//
// The shuffle side of the panels is PXDecorationShuffleProvider: it holds no
// view and runs on the render queue.
//
// Main thread only, but for the shuffle provider.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "editor/edit_stack_services.h"
#include "platform/graphics/geometry.h"
#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarChooseListItem;
class PXActionBarItem;
class PXSlider;
namespace ui {
class Control;
}

// One row of an overlay table.
struct PXOverlayRow {
  std::string_view internalName;  // the bundle image ("none": nothing)
  std::string_view displayName;   // shown under the item, given to the step
  bool lookedUp;                  // the display name is a string-table key
  int32_t decorateMode;           // 0 tiles, anything else stretches once
  int32_t blendMode;              // 1 multiply, 2 add, 3 screen, 4 overlay
};

// An overlay panel family: its steps' internal name, its table, whether it
// offers the transform buttons, and its tool's name (a string-table key).
struct PXOverlayFamily {
  std::string_view internalName;
  std::span<const PXOverlayRow> rows;
  bool needTransformGadget;
  std::string_view displayName;
};
// The name a step of that row gets: the row's own name, or for a row named
// by a bare number the tool's name and the number ("Light Leak 2").
std::string overlayStepName(const PXOverlayFamily& family, const PXOverlayRow& row);
const PXOverlayFamily& paperOverlayFamily();
const PXOverlayFamily& noiseOverlayFamily();
const PXOverlayFamily& lightleakOverlayFamily();
const PXOverlayFamily& vignetteOverlayFamily();

// An affine map of texture coordinates: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct PXOverlayTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static PXOverlayTransform identity() { return {}; }
  // A quarter turn (or any angle) about the centre (0.5, 0.5).
  static PXOverlayTransform turn(double radians);
  static PXOverlayTransform mirrorHorizontally();  // (x, y) -> (1 - x, y)
  static PXOverlayTransform mirrorVertically();    // (x, y) -> (x, 1 - y)
  static PXOverlayTransform scale(double sx, double sy);
  // A point passes through `first`, then through `second`.
  static PXOverlayTransform then(const PXOverlayTransform& first, const PXOverlayTransform& second);

  gfx::Point apply(gfx::Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // a, b, 0, c, d, 0, tx, ty, 1.
  std::array<float, 9> matrix() const;
  static PXOverlayTransform fromMatrix(std::span<const float> nine);
};

// The tile scale of a tiled overlay: each tile is a square `reference / w`
// of the photo's width across, w being the overlay image's width in pixels
// (photoSize in pixels). An image that cannot be loaded counts as a scale of
// 1 (one log line), never an infinite one.
PXOverlayTransform overlayTileScale(std::string_view overlayImage, double reference, gfx::Size photoSize);

class PXDecorationPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kPanelHeight = 106;
  static constexpr double kBarHeight = 66;
  static constexpr double kSliderHeight = 40;
  static constexpr double kTileReference = 1024;
  static constexpr double kShuffleTileReference = 640;
  static constexpr gfx::Size kItemDimension = {56, 46};

  explicit PXDecorationPanelViewController(const PXOverlayFamily& family);
  ~PXDecorationPanelViewController() override;

  void loadView() override;
  // Reset, compare, show/hide; with the transform buttons also "left90",
  // "right90", "fliph" and "flipv".
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  // A re-edited overlay renders at once; "none" renders nothing.
  void viewDidAppear(bool animated) override;

  void chooseItem(PXActionBarItem& item);
  void blendFactorSliderAction(ui::Control& sender);
  void rotateLeftAction(PXActionBarItem& sender);
  void rotateRightAction(PXActionBarItem& sender);
  void flipHorizontalAction(PXActionBarItem& sender);
  void flipVerticalAction(PXActionBarItem& sender);

  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  // The recorded overlay chosen (an overlay the table does not list leaves
  // "none" chosen), its strength, and, when it holds "overlayMatrix", its
  // turns and mirrors; the tile scale is worked out again for this preview.
  // Nothing renders here.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  // The settings of the current choice (see the header comment).
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer();

  const PXOverlayFamily& family() const { return family_; }
  // The chosen row, or -1 when "none" (or nothing) is chosen.
  int chosenRow() const;
  int rotateCount() const { return rotateCount_; }
  const PXOverlayTransform& rotateTransform() const { return rotateTransform_; }
  const PXOverlayTransform& overlayTransform() const { return overlayTransform_; }
  const std::shared_ptr<PXSlider>& blendFactorSlider() const { return blendFactorSlider_; }
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  // The transform buttons, when the panel has them.
  const std::array<std::shared_ptr<PXActionBarButtonItem>, 4>& transformButtons() const { return transformButtons_; }

 protected:
  bool confirmsWithoutRender() const override { return chosenRow() < 0; }

 private:
  void setDefaultValue();
  void transformChanged(const PXOverlayTransform& first, int turns);
  void showNone();
  void settingsChanged();

  const PXOverlayFamily& family_;
  std::shared_ptr<PXSlider> blendFactorSlider_;
  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXActionBarChooseListItem> currentChooseItem_;
  std::array<std::shared_ptr<PXActionBarButtonItem>, 4> transformButtons_;
  int rotateCount_ = 0;
  PXOverlayTransform rotateTransform_;
  PXOverlayTransform overlayTransform_;
};

class PXPaperPanelViewController : public PXDecorationPanelViewController {
 public:
  PXPaperPanelViewController() : PXDecorationPanelViewController(paperOverlayFamily()) {}
};
class PXNoisePanelViewController : public PXDecorationPanelViewController {
 public:
  PXNoisePanelViewController() : PXDecorationPanelViewController(noiseOverlayFamily()) {}
};
class PXLightleakPanelViewController : public PXDecorationPanelViewController {
 public:
  PXLightleakPanelViewController() : PXDecorationPanelViewController(lightleakOverlayFamily()) {}
};
class PXVignettePanelViewController : public PXDecorationPanelViewController {
 public:
  PXVignettePanelViewController() : PXDecorationPanelViewController(vignetteOverlayFamily()) {}
};

// The random overlay step of a family for the dice: in about 6 of 11 calls
// one row (the "none" row too), turned -1, 0 or +1 quarter turns, mirrored
// or not, at strength 0.3 to 1.0, tiles at 640 / w; the step renders `image`
// in place and goes to PXFilterManager::addShuffleFilter, unless its row is
// "none" (the draws are made all the same). Draws from the C library's
// generator, as every shuffle does.
class PXDecorationShuffleProvider : public PXShuffleProvider {
 public:
  explicit PXDecorationShuffleProvider(const PXOverlayFamily& family) : family_(family) {}
  void shuffle(PXImageWrapper& image) override;
  // The step the draws make for a photo of that size, not yet rendered;
  // nullptr when the draw makes none.
  std::shared_ptr<PXFilter> makeShuffleStep(gfx::Size photoSize) const;

 private:
  const PXOverlayFamily& family_;
};
