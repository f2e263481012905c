#pragma once
// What the five geometry tools (crop, rotate and flip, straighten, horizontal
// and vertical perspective correction) share.
//
// A geometry tool adds no history step: its confirm fills one of the edit
// stack's five geometry slots, which stand outside undo and redo, and
// renders the whole chain again into the preview result. Each tool shows its
// input (the full-size photo through the slots before its own) in a preview
// view of its own that draws the scene itself, and reads its slot back when
// it opens again.
//
//   PXGeometrySlot                the five slots, in the order they apply
//   PXGeometryPanelViewController the panels' base: the reset button, cancel,
//                                 the input, and the one confirm path
//   PXGeometryPreviewView         the previews' base: its own render delegate,
//                                 the display fit, the shared drawing steps
//   PXGeometryPreviewViewController<View, Shorter>
//                                 the preview controllers, made by class name
//
// Main thread only, with the UI GL context current for every preview draw;
// only the confirm's whole-chain render runs on the render queue.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core_data_manager.h"
#include "engine/preview_view.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/screen.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"

class PXFilter;
class PXImageWrapper;
class PXSlider;
class PXRenderTarget;
class PXTexture;

enum class PXGeometrySlot : int32_t {
  Crop = 0,
  Rotate = 1,
  Straight = 2,
  HorizontalPerspectiveCorrection = 3,
  VerticalPerspectiveCorrection = 4,
};

// The filter held in that slot of the edit stack (nullptr when empty).
std::shared_ptr<PXFilter> geometrySlotFilter(PXGeometrySlot slot);
// Stores the filter (nullptr empties the slot).
void setGeometrySlotFilter(PXGeometrySlot slot, std::shared_ptr<PXFilter> filter);

// Which slots a tool's input runs through: every slot before its own.
struct PXGeometryInputFlags {
  bool crop = false;
  bool rotate = false;
  bool straight = false;
  bool hCorrection = false;
  bool vCorrection = false;
};
PXGeometryInputFlags geometryInputFlags(PXGeometrySlot slot);

// The tool's input, made at full size on this thread (UI context current):
// the crop tool's is a clone of the full-size photo itself, the others' the
// photo through the earlier slots. nullptr without a photo.
std::shared_ptr<PXImageWrapper> geometryToolInput(PXGeometrySlot slot);

// The angle slider of the straighten and perspective tools: 10 points in
// from the left, the screen's width less 20 wide, 40 high; -pi/6 to pi/6
// radians labelled in whole numbers from -30 to 30; value and default 0;
// tag 1. The caller adds its action for PXSliderActionEvents.
std::shared_ptr<PXSlider> makeGeometryAngleSlider();

class PXGeometryPanelViewController : public PXPanelViewController {
 public:
  explicit PXGeometryPanelViewController(PXGeometrySlot slot);
  ~PXGeometryPanelViewController() override;

  PXGeometrySlot slot() const { return slot_; }

  // The reset button alone: no compare, no show/hide.
  void loadPanelGadget() override;
  // Closes the panel; the slot and the preview result stay as they were.
  void cancelAction() override;
  // Reads the preview on this thread, stores the tool's filter in its slot
  // and renders the whole chain under "Processing..." (see
  // confirmIntoSlot). False, and nothing changes, while a confirm runs,
  // after the panel closed, while the tool refuses (isReadyToConfirm), or
  // when no image is shown (logged).
  bool confirmAction() override;
  // Open, no confirm running, an image shown and the tool ready.
  bool canConfirm() const override;

  bool isConfirming() const { return isConfirming_; }

 protected:
  bool confirmsWithoutRender() const override { return true; }
  // The tool may hold a confirm back (the rotate preview while it animates).
  virtual bool isReadyToConfirm() const { return true; }
  // The filter for the slot, read from the preview view on the main thread;
  // nullptr to empty the slot (the crop's "none"). `ok` false when there is
  // nothing to read (no image shown): then the slot is not touched.
  virtual std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) = 0;
  // Whether the tool's preview shows an image.
  virtual bool isShowingImage() const = 0;

  // The one confirm path of every geometry tool: the slot set on the main
  // thread, then the whole chain rendered on the render queue under the busy
  // indicator ("Processing..."), stored as the preview result and shown; the
  // indicator hidden, then the panel.
  void confirmIntoSlot(std::shared_ptr<PXFilter> filter);

  // The preview view of this panel's preview controller, as the tool's class.
  template <class View>
  std::shared_ptr<View> geometryPreviewView() {
    auto controller = previewViewController();
    return controller ? std::dynamic_pointer_cast<View>(controller->view()) : nullptr;
  }

 private:
  PXGeometrySlot slot_;
  bool isConfirming_ = false;
};

class PXGeometryPreviewView : public PXGLPreviewView, public PXGLPreviewViewRenderDelegate {
 public:
  static constexpr double kMarginPoints = 20;

  explicit PXGeometryPreviewView(const gfx::Rect& frame);
  ~PXGeometryPreviewView() override;

  // The image's size on screen in device pixels: inside the view less a
  // 20-point margin on each side, its aspect kept, never enlarged. 0 x 0 for
  // an image or a view without size.
  static gfx::Size displayFitSize(gfx::Size imageSize, gfx::Size viewPoints, double scale);

  // With a wrapper that gives a texture: keeps it, lays the view out
  // (layoutForImage) and redraws. A wrapper without a texture is ignored and
  // the previous image stays; nullptr forgets the image.
  void setImage(std::shared_ptr<PXImageWrapper> image) override;
  // The shown image's texture, nullptr when none.
  std::shared_ptr<PXTexture> shownTexture() const;
  // The shown image's pixel size (0 x 0 without one).
  gfx::Size shownImageSize() const;

 protected:
  bool setUpView() override;
  // After a new image: recompute what depends on its size.
  virtual void layoutForImage() {}

  // The shared first drawing steps: the target made current and cleared to
  // the grey, the program "base"/"base" current with the image's texture on
  // "tex0". 0 when there is nothing to draw (the grey stays).
  uint32_t beginImageDraw(PXRenderTarget& target, const PXTexture& texture);
  // The image as one strip of four planar vertices (x, y: top-left,
  // top-right, bottom-left, bottom-right as shown) with the texture
  // coordinates (0,0), (1,0), (0,1), (1,1), under "matrix". The program's
  // positions have no depth: a view that draws at a depth folds it into the
  // matrix.
  static void drawImageStrip(uint32_t program, const float* positions, const float* matrix);
  // The shown image as a planar quad centred on the origin, seen through a
  // perspective of `fovY` and this view's aspect: the quad is placed by
  // perspective * outer * inner (inner may be nullptr), and the result turned
  // the right way up for the drawable. false when nothing was drawn: without
  // an image only the target is made current.
  bool drawShownImageInPerspective(PXRenderTarget& target, float fovY, const float* outer, const float* inner);
};

// The preview controller of a geometry tool: its view is made by class, over
// the preview area, the crop's 60 points shorter (room for its item bar).
template <class View, bool Shorter>
class PXGeometryPreviewViewController : public PXPreviewViewController {
 public:
  void loadView() override {
    const double height = previewAreaHeight() - (Shorter ? 60 : 0);
    const gfx::Rect frame = gfx::makeRect(0, 0, ui::mainScreen().size.width, height);
    if (auto view = PXPreviewView::makePreviewView<View>(frame)) {
      setView(view);
      return;
    }
    // As the common preview: the screen still works, without a picture.
    PXPreviewViewController::loadView();
  }
};
