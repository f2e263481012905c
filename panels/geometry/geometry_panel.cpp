/*
 * Reads and fills the edit stack's five geometry slots, runs the confirm and cancel logic common
 * to the geometry panels, and fits and draws their preview image. A tool takes its input from
 * geometryToolInput(), its view keeps that image through setImage(), and confirmAction() asks the
 * tool for a filter, which confirmIntoSlot() stores before the whole chain is rendered again. The
 * panel's isConfirming_ flag spans that asynchronous render and holds back a second confirm or a
 * cancel. In the view, beginImageDraw() has to succeed before drawImageStrip(), which uses the
 * program it returns.
 */
#include "panels/geometry/geometry_panel.h"

#include <cmath>
#include <numbers>

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "shell/panel_gadget.h"

// ---------------------------------------------------------------- slots

std::shared_ptr<PXFilter> geometrySlotFilter(PXGeometrySlot slot) {
  const PXFilterManager& edits = PXFilterManager::sharedSingleton();
  switch (slot) {
    case PXGeometrySlot::Crop:
      return edits.cropFilter();
    case PXGeometrySlot::Rotate:
      return edits.rotateFilter();
    case PXGeometrySlot::Straight:
      return edits.straightFilter();
    case PXGeometrySlot::HorizontalPerspectiveCorrection:
      return edits.horizontalPerspectiveCorrectionFilter();
    case PXGeometrySlot::VerticalPerspectiveCorrection:
      return edits.verticalPerspectiveCorrectionFilter();
  }
  // Reached only by a value outside the five enumerators. A new slot needs a case here and in
  // setGeometrySlotFilter(), and its place in the enum decides what geometryInputFlags() gives.
  return nullptr;
}

void setGeometrySlotFilter(PXGeometrySlot slot, std::shared_ptr<PXFilter> filter) {
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  switch (slot) {
    case PXGeometrySlot::Crop:
      edits.setCropFilter(std::move(filter));
      return;
    case PXGeometrySlot::Rotate:
      edits.setRotateFilter(std::move(filter));
      return;
    case PXGeometrySlot::Straight:
      edits.setStraightFilter(std::move(filter));
      return;
    case PXGeometrySlot::HorizontalPerspectiveCorrection:
      edits.setHorizontalPerspectiveCorrectionFilter(std::move(filter));
      return;
    case PXGeometrySlot::VerticalPerspectiveCorrection:
      edits.setVerticalPerspectiveCorrectionFilter(std::move(filter));
      return;
  }
}

// Compares the slot's enum value with each position, so the enumerators must stay numbered in the
// order the slots apply. Straight is 2: crop (2 > 0) and rotate (2 > 1) are on, the rest off. The
// last flag is constant because no slot comes after vertical correction.
PXGeometryInputFlags geometryInputFlags(PXGeometrySlot slot) {
  const auto n = static_cast<int32_t>(slot);
  return {n > 0, n > 1, n > 2, n > 3, false};
}

std::shared_ptr<PXImageWrapper> geometryToolInput(PXGeometrySlot slot) {
  if (slot == PXGeometrySlot::Crop) {
    const auto photo = PXCoreDataManager::sharedSingleton().originalImage();
    return photo ? photo->clone() : nullptr;
  }
  // The tool's own slot is left out, so a stored edit that the tool reads back on opening is not
  // already baked into the picture it is shown over.
  const PXGeometryInputFlags f = geometryInputFlags(slot);
  return PXFilterManager::sharedSingleton().generateImageCrop_rotate_straight_hCorrection_vCorrection(
      f.crop, f.rotate, f.straight, f.hCorrection, f.vCorrection);
}

std::shared_ptr<PXSlider> makeGeometryAngleSlider() {
  const gfx::Rect frame = gfx::makeRect(10, 0, ui::mainScreen().size.width - 20, 40);
  // The filter is a temporary that only supplies the description of "rotationRadians". The result
  // can be null, so callers must check it before adding an action.
  auto slider = makeSlider(PXStraightFilter(), "rotationRadians", frame);
  if (slider) slider->setTag(1);
  return slider;
}

// ---------------------------------------------------------------- panel

PXGeometryPanelViewController::PXGeometryPanelViewController(PXGeometrySlot slot) : slot_(slot) {}
PXGeometryPanelViewController::~PXGeometryPanelViewController() = default;

void PXGeometryPanelViewController::loadPanelGadget() { panelGadget()->addResetButton(); }

void PXGeometryPanelViewController::cancelAction() {
  if (isConfirming_) return;  // the busy indicator holds every touch meanwhile
  hide();
}

bool PXGeometryPanelViewController::canConfirm() const {
  return !isClosed() && !isConfirming_ && isReadyToConfirm() && isShowingImage();
}

bool PXGeometryPanelViewController::confirmAction() {
  if (isClosed() || isConfirming_ || !isReadyToConfirm()) return false;
  bool ok = false;
  // `ok` stays false when no image is shown, since the tool is then not asked. Success is judged
  // by `ok` and not by the pointer, because a null filter with `ok` true is a valid answer that
  // empties the slot.
  std::shared_ptr<PXFilter> filter = isShowingImage() ? slotFilterForConfirm(ok) : nullptr;
  if (!ok) {
    fnd::logf("%s: no image is shown, so there is nothing to confirm; the slot is left as it is",
              previewViewControllerClassName().c_str());
    return false;
  }
  confirmIntoSlot(std::move(filter));
  return true;
}

void PXGeometryPanelViewController::confirmIntoSlot(std::shared_ptr<PXFilter> filter) {
  // Set before the button update, so that canConfirm() is already false by then.
  isConfirming_ = true;
  updateConfirmButtonState();
  setGeometrySlotFilter(slot_, std::move(filter));
  // The render finishes later and must not keep the panel alive. If the panel is gone by then, the
  // callback does nothing, while the slot keeps its new filter.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // The edit stack's whole-chain render: the busy indicator, the render of
  // the photo through every filled slot and every step on the render queue,
  // the preview result stored and shown on the main queue, the indicator
  // hidden; then the panel goes, while the steps' thumbnails follow.
  PXFilterManager::sharedSingleton().updatePreviewImage({}, [weak] {
    auto self = std::static_pointer_cast<PXGeometryPanelViewController>(weak.lock());
    if (!self) return;
    self->isConfirming_ = false;
    self->hide();
  });
}

// ---------------------------------------------------------------- preview view

PXGeometryPreviewView::PXGeometryPreviewView(const gfx::Rect& frame) : PXGLPreviewView(frame) {}
PXGeometryPreviewView::~PXGeometryPreviewView() = default;

bool PXGeometryPreviewView::setUpView() {
  if (!PXGLPreviewView::setUpView()) return false;
  // shared_from_this() needs the view to be owned by a shared_ptr already, so this setup cannot
  // run from the constructor.
  setRenderDelegate(std::dynamic_pointer_cast<PXGeometryPreviewView>(shared_from_this()));
  return true;
}

gfx::Size PXGeometryPreviewView::displayFitSize(gfx::Size imageSize, gfx::Size viewPoints, double scale) {
  const double w = imageSize.width;
  const double h = imageSize.height;
  // Written as a negated test so that NaN sizes are turned away along with zero and negative ones.
  if (!(w > 0 && h > 0 && scale > 0)) return {0, 0};
  const double m = std::floor(kMarginPoints * scale + 0.5);
  const double A = std::max(0.0, scale * viewPoints.width - 2 * m);
  const double B = std::max(0.0, scale * viewPoints.height - 2 * m);
  if (!(A > 0 && B > 0)) return {0, 0};
  gfx::Size size{w, h};
  // The area is relatively taller than the image, so width is the limit. A 4000 x 2000 image in
  // 375 x 500 points at scale 2 has m = 40, A = 670 and B = 920; 920 / 670 exceeds 0.5, giving 670
  // x 335. If the width already fits, the height does too.
  if (B / A > h / w) {
    if (w > A) size = {A, A * h / w};
  } else if (h > B) {
    // Height is the limit here: with B = 920, a 1000 x 4000 image becomes 230 x 920.
    size = {B / (h / w), B};
  }
  return size;
}

void PXGeometryPreviewView::setImage(std::shared_ptr<PXImageWrapper> image) {
  if (!image) {
    imageWrapper_.reset();
    // Runs with no image held, so overrides must cope with a shownImageSize() of 0 x 0.
    layoutForImage();
    return;
  }
  if (!useUIGLContext()) return;  // logged
  const auto texture = image->isEmpty() ? nullptr : image->getTexture();
  if (!texture || texture->texture() == 0) {
    fnd::log("geometry preview: the image gives no texture; the previous image stays");
    return;
  }
  // Replaced only after the texture check, so a failed load leaves both image and layout
  // untouched.
  imageWrapper_ = std::move(image);
  layoutForImage();
  redraw();
}

std::shared_ptr<PXTexture> PXGeometryPreviewView::shownTexture() const {
  return imageWrapper_ ? imageWrapper_->getTexture() : nullptr;
}

gfx::Size PXGeometryPreviewView::shownImageSize() const {
  const auto texture = shownTexture();
  return texture ? texture->size() : gfx::Size{0, 0};
}

uint32_t PXGeometryPreviewView::beginImageDraw(PXRenderTarget& target, const PXTexture& texture) {
  target.setAsCurrentRenderTarget();
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "base");
  if (program == 0) return 0;  // logged by the cache
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", texture, 0);
  return program;
}

bool PXGeometryPreviewView::drawShownImageInPerspective(PXRenderTarget& target, float fovY, const float* outer,
                                                        const float* inner) {
  const auto texture = shownTexture();
  if (!texture) {
    target.setAsCurrentRenderTarget();
    return false;
  }
  const uint32_t program = beginImageDraw(target, *texture);
  if (program == 0) return false;
  const auto w = static_cast<float>(texture->size().width);
  const auto h = static_cast<float>(texture->size().height);
  // Corners in image pixels with y upwards, in strip order; a 4 x 2 image starts at (-2, 1).
  // `outer` therefore has to place the quad at a distance in the same pixel units.
  const float positions[8] = {-w / 2, h / 2, w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2};
  float perspective[16], matrix[16];
  matrixPerspective(perspective, fovY, static_cast<float>(frame().size.width / frame().size.height), 0.1f,
                    1000000.0f);
  // Matrices are column-major, so elements 1, 5, 9 and 13 form the row that yields clip-space y,
  // and negating them after all products mirrors the finished picture only.
  matrixMultiply(perspective, outer, matrix);
  if (inner) matrixMultiply(matrix, inner, matrix);
  // The drawable's first row is the top of the view, where the projection's
  // y is largest: its y is turned over.
  for (int column = 0; column < 4; ++column) matrix[4 * column + 1] = -matrix[4 * column + 1];
  drawImageStrip(program, positions, matrix);
  return true;
}

void PXGeometryPreviewView::drawImageStrip(uint32_t program, const float* positions, const float* matrix) {
  static constexpr float kTexcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, matrix);
  PXRenderTarget::setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(
      program, "position", 2, GL_FLOAT, false, 0, positions);
  PXRenderTarget::setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(
      program, "texcoord0", 2, GL_FLOAT, false, 0, kTexcoords);
  PXRenderTarget::drawVertexArrayProgram_mode_first_count(program, GL_TRIANGLE_STRIP, 0, 4);
  // The arrays point at the caller's memory: no later draw may read them.
  for (const char* name : {"position", "texcoord0"}) {
    const GLint location = glGetAttribLocation(program, name);
    // The location is -1 when the program has no such active attribute, and the cast would turn
    // that into a huge index.
    if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
}
