#pragma once
// ui::GLView: a view whose content is drawn with OpenGL ES into a render
// target of its own, its drawable, which the compositor samples.
//
// The drawable is a GL offscreen target of the view's size in pixels
// (bounds x drawableScale(), rounded), made at the first redraw and made
// anew when that size changes. It is drawn by drawInDrawable() (by default
// the draw callback) on the main thread with the UI context current, before
// the frame that shows it: when the view was marked with setNeedsRedraw(),
// or its pixel size changed. Drawing into the drawable needs no present
// step: the next frame shows what it holds. Its first row is the top of the
// view, as for every offscreen target.
//
// setNeedsDisplay() concerns 2D-layer content, which a GL view has none of;
// use setNeedsRedraw(). Main thread only.

#include <functional>
#include <memory>

#include "platform/gl/target.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace ui {

class GLView : public View {
 public:
  using DrawCallback = std::function<void(GLView& view, gl::OffscreenTarget& drawable)>;

  GLView();
  explicit GLView(const gfx::Rect& frame);
  ~GLView() override;

  // Called with the drawable bound (viewport set, not cleared). Setting it
  // marks the view for a redraw.
  void setDrawCallback(DrawCallback callback);

  // Marks the drawable to be drawn again before the next frame.
  void setNeedsRedraw();
  bool needsRedraw() const { return needsRedraw_; }
  // Draws now when marked or when the drawable no longer has the view's
  // pixel size. Needs a context of the share group current (the UI
  // context). True when it drew. A view without pixels drops its drawable.
  bool redrawIfNeeded();

  // nullptr before the first redraw and for a view without pixels.
  const std::shared_ptr<gl::OffscreenTarget>& drawable() const { return drawable_; }
  // Moves on whenever the drawable's pixels may have changed: each redraw
  // and each drawableChanged(). The compositor reads it to tell what
  // changed on the screen.
  uint64_t drawableGeneration() const { return drawableGeneration_; }
  // Says that the drawable was drawn into outside drawInDrawable (bound and
  // drawn by its owner): the next frame shows what it holds now.
  void drawableChanged();
  // Pixels per point of the drawable: the screen's native scale unless set.
  double drawableScale() const;
  void setDrawableScale(double scale);
  // The drawable's size in pixels for the current bounds.
  int drawablePixelWidth() const;
  int drawablePixelHeight() const;

  // What the drawable holds, for frames drawn before GL has started
  // (software_compositor.h): `fill` over all of it, as a clear leaves it,
  // and over that `image`, when there is one, its texels one on each of
  // the drawable's pixels from (left, top), blended premultiplied.
  struct SoftwareContents {
    gfx::Color fill = gfx::Color::clear();
    std::shared_ptr<const gfx::Image> image;
    int left = 0;
    int top = 0;
  };
  // True with those; false for a view that draws only with GL, as by
  // default.
  virtual bool softwareContents(SoftwareContents& out) const;

 protected:
  // Draws the content; the default runs the draw callback. A new drawable
  // starts cleared to transparent.
  virtual void drawInDrawable(gl::OffscreenTarget& drawable);

 private:
  DrawCallback callback_;
  std::shared_ptr<gl::OffscreenTarget> drawable_;
  bool needsRedraw_ = true;
  uint64_t drawableGeneration_ = 0;
  double drawableScale_ = 0;  // 0: the screen's native scale
};

}  // namespace ui
