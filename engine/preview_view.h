#pragma once
// The views that show the photo being edited.
//
// PXPreviewView holds the image wrapper and can show it in a plain subview
// (the image at its own size in points, centred on the preview area).
// PXGLPreviewView replaces that display path with GL: it shows the image
// 1:1 in its centre on a dark grey background, or lets a render delegate
// draw the whole frame (the geometry and tilt-shift previews draw the photo
// transformed, with guides), and draws a rule-of-thirds grid for the crop,
// straighten and perspective previews.
//
// Both are ui::GLViews: the GL preview view has to be one, and the base
// cannot be a plain ui::View without the view base appearing twice. The
// plain path never draws into the drawable, which stays transparent.
//
// The GL view's surface is its drawable (ui::GLView): an offscreen render
// target of the view's size in device pixels (bounds x screenScale()), whose
// first row is the top of the view, so the corner convention's smaller y is
// the top of the view as on a window surface. A frame is drawn into it at
// once, with the UI context current, and the compositor shows it on its next
// frame; between draws the drawable keeps the last frame. Whenever the
// drawable is (re)drawn, the whole frame is rendered from the stored state.
//
// Main thread only. Every GL step makes the UI context current first,
// because render blocks on filterQueue use the background context. An image
// handed over from filterQueue is safe to draw: its texture was adopted
// after a full GL finish (PXImageWrapper::setTexture).

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/gl_view.h"

class PXImageWrapper;
class PXRenderTarget;

class PXPreviewView : public ui::GLView {
 public:
  // A plain preview view with its (empty) image subview.
  static std::shared_ptr<PXPreviewView> initWithFrame(const gfx::Rect& frame);

  // Views take part in the tree only once a shared_ptr owns them, so the
  // factories finish construction in setUpView(). Subclasses are made with
  // makePreviewView<Subclass>(frame), which runs it and yields nullptr when
  // it fails.
  explicit PXPreviewView(const gfx::Rect& frame);
  ~PXPreviewView() override;

  template <class ViewClass>
  static std::shared_ptr<ViewClass> makePreviewView(const gfx::Rect& frame) {
    auto view = std::make_shared<ViewClass>(frame);
    if (!static_cast<PXPreviewView&>(*view).setUpView()) return nullptr;
    return view;
  }

  // Stores the wrapper (the caller's object, not a copy) and shows it in the
  // image subview: converted to its image form (getCGImage), at scale
  // screenScale(), its size in points, centred at (screen width / 2,
  // previewAreaHeight() / 2), without animation. nullptr clears the subview.
  virtual void setImage(std::shared_ptr<PXImageWrapper> image);
  const std::shared_ptr<PXImageWrapper>& imageWrapper() const { return imageWrapper_; }

  // What the image subview shows (nullptr when nothing).
  std::shared_ptr<const gfx::Image> getLayerContentCGImage() const;
  const std::shared_ptr<ui::View>& imageLayer() const { return imageLayer_; }

  // Draws nothing of its own: its image is the image subview's.
  bool softwareContents(SoftwareContents& out) const override;

 protected:
  // Adds the image subview. False when the view cannot be used.
  virtual bool setUpView();

  std::shared_ptr<PXImageWrapper> imageWrapper_;
  // Takes no touches: it only shows the image.
  std::shared_ptr<ui::View> imageLayer_;
};

// Draws the whole frame of a GL preview view in its place.
class PXGLPreviewViewRenderDelegate {
 public:
  virtual ~PXGLPreviewViewRenderDelegate() = default;
  // Called on the main thread with the UI context current. The delegate
  // makes the target current itself (setAsCurrentRenderTarget clears it to
  // the view's grey) and draws; the view shows the result.
  virtual void render(PXRenderTarget& target) = 0;
};

class PXGLPreviewView : public PXPreviewView {
 public:
  static constexpr double kBackgroundGrey = 0.2;

  // The GL preview view: drawable scale screenScale(), opaque, its drawable
  // made and cleared to the grey at once. nullptr when the UI context cannot
  // be made current or no drawable can be made: a frame without pixels logs
  // "glCheckFramebufferStatus Failed.", a size the GPU refuses is logged by
  // the render target. Before GL has started it is made without a drawable,
  // which the first frame drawn with GL makes.
  static std::shared_ptr<PXGLPreviewView> initWithFrame(const gfx::Rect& frame);

  explicit PXGLPreviewView(const gfx::Rect& frame);
  // Releases the drawable with the UI context current.
  ~PXGLPreviewView() override;

  // Makes the drawable current, cleared to the grey.
  void renderToFrameBuffer();
  // Tells the hosts that the drawable holds a new frame (drawing into it
  // directly, outside drawFunc). False (one log line) without a drawable.
  bool presentFrameBuffer();
  // drawFunc, for the preview views whose guides or transforms changed.
  void redraw();
  // Draws one frame now: the render delegate's render() when one is set
  // (and still alive), else the grey with the image's texture 1:1 in the
  // centre (blend mode 1, white), its corner on a whole pixel (rounded up
  // and left when the centre falls between two); the grey alone without an
  // image.
  void drawFunc();

  // With a wrapper: converts it to its texture form and, when that yields a
  // texture, stores the wrapper and draws a frame. A wrapper that gives no
  // texture (empty, or the upload failed) changes nothing: the previous
  // image and frame stay. With nullptr: drops the wrapper and draws nothing,
  // so the last frame stays until the next draw.
  //
  // Before GL has started (PXCoreDataManager::glStartsLater), the wrapper is
  // stored as it is, and the frame is drawn once GL is there.
  void setImage(std::shared_ptr<PXImageWrapper> image) override;

  // Without a render delegate, what drawFunc draws (the grey, the image in
  // the centre), from the wrapper's pixels; false while a render delegate
  // draws or the image is only a texture.
  bool softwareContents(SoftwareContents& out) const override;

  // Held weakly: a preview view is often its own delegate.
  void setRenderDelegate(std::weak_ptr<PXGLPreviewViewRenderDelegate> delegate);
  std::shared_ptr<PXGLPreviewViewRenderDelegate> renderDelegate() const { return renderDelegate_.lock(); }

  // The rule-of-thirds grid over rect (device pixels, corner convention),
  // drawn into whatever is bound, without binding or clearing (render
  // delegates call it inside render()): the surround darkened by black at
  // 0.5, the thirds lines black 0.2 at 2s then white 0.5 at s, the border
  // black 0.3 at 4s then white at 2s, with s the drawable's pixels per point.
  // The thirds are computed in single precision.
  void drawGrid(const gfx::Rect& rect);

  // The target every frame is drawn into: the drawable, drawn through a
  // render target (nullptr while the view has no pixels).
  const std::shared_ptr<PXRenderTarget>& renderTarget() const;
  // The drawable's size in device pixels (0 without one).
  double renderBufferWidth() const;
  double renderBufferHeight() const;

 protected:
  bool setUpView() override;
  void drawInDrawable(gl::OffscreenTarget& drawable) override;

 private:
  std::weak_ptr<PXGLPreviewViewRenderDelegate> renderDelegate_;
  // Follows the drawable, which the GL view replaces when its size changes.
  mutable std::shared_ptr<PXRenderTarget> renderTarget_;
};
