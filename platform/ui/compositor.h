#pragma once
// ui::Compositor: draws a window's view tree with OpenGL ES 2.0 on the UI
// context into a screen framebuffer (a host's offscreen target or window).
//
// The recipe is view.h's: back to front, hidden subtrees skipped, each view
// in its presentation geometry and opacity: shadow, background, content,
// subviews, border. Content is the view's 2D-layer bitmap, uploaded to a
// texture as it is (cairo's premultiplied B, G, R, A bytes; the program
// swaps red and blue) and uploaded again only when the view's
// contentsGeneration() moved on; a GL view's content is its drawable, which
// is redrawn first when marked. Everything is blended premultiplied (ONE,
// ONE_MINUS_SRC_ALPHA). What it draws of a view are the parts
// compositor_parts.h reads from it: a property or a kind of view it learns
// to draw joins them, so that the CPU compositor, which draws only the parts
// it knows, hands a frame that shows it to GL.
//
// Choices, kept simple:
// - Opacity multiplies down the tree per view: overlapping subviews of a
//   translucent view show through each other (no offscreen group pass).
// - Clipping (clipsToBounds) cuts subviews with the scissor to the bounding
//   box of the view on the screen: exact for views that are not turned,
//   generous for turned ones, and square at rounded corners. The view's
//   own content is cut to its rounded corners exactly.
// - A shadow has the shape of the view's background when it has one
//   (a rounded rectangle blurred analytically), else of its content's alpha
//   (blurred by a 9 x 9 Gaussian); the blur's sigma is half the shadow
//   radius. A view that clips shows no shadow: the clip cuts it away.
// - Under a BlurView, the screen drawn so far is blurred by the view's
//   blurRadius() (a Gaussian in two passes, across then down, over a copy
//   of the pixels under the view and three sigma around it) before the
//   view's own layers go over it.
// - Borders are drawn inside the bounds, over the subviews.
//
// Layer textures are released when their view goes away or leaves the
// window; a hidden view keeps its texture for when it is shown again.
//
// Main thread only, with the compositor's context current.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/gl/gl.h"
#include "platform/graphics/transform.h"

namespace ui {

class BlurView;
class View;
class Window;

// Where a frame goes.
struct CompositorTarget {
  // Binds the framebuffer to draw into; false when it cannot be bound.
  std::function<bool()> bind;
  // The screen's area in the framebuffer: its lower left corner in GL's
  // window coordinates (0, 0 fills a framebuffer of the screen's size), and
  // its size. The compositor clears the whole framebuffer and draws inside
  // the area only.
  int originX = 0;
  int originY = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  // Pixels per point.
  double scale = 1;
  // True for offscreen targets, whose first row in memory is the top of the
  // screen; false for a window's framebuffer 0, whose first row is the
  // bottom.
  bool firstRowIsTop = true;
};

class Compositor {
 public:
  // Draws with `context` (the UI context). Programs, buffers and textures
  // are made at the first frame.
  explicit Compositor(std::shared_ptr<gl::Context> context);
  // Deletes the textures and the buffer, with the context made current for
  // the moment when another one is.
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Draws the window's tree (which the caller has laid out and displayed)
  // over opaque black (the framebuffer outside the screen's area too): first the marked GL views' drawables, then the
  // frame into the target. False (one log line) when the context is not
  // current, a program cannot be built or the target cannot be bound.
  bool compose(Window& window, const CompositorTarget& target);

  // Test hooks: textures specified from view bitmaps since the compositor
  // was made, layer textures held now, frames composed.
  uint64_t uploadCount() const { return uploadCount_; }
  size_t cachedLayerCount() const { return layers_.size(); }
  uint64_t frameCount() const { return frameCount_; }

 private:
  struct Layer {
    std::weak_ptr<const void> owner;  // the view
    uint64_t generation = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;
    uint64_t lastFrame = 0;
  };
  struct Programs;
  struct DrawState;

  bool prepare();
  void drawView(View& view, const gfx::AffineTransform& toScreen, double alpha, DrawState& state);
  // Blurs the screen drawn so far under the blur view.
  void drawBackdrop(const BlurView& view, const gfx::AffineTransform& toScreen, const gfx::AffineTransform& toClip,
                    double alpha, double pointsPerPixel, DrawState& state);
  // The view's content as a texture (uploaded when its bitmap changed), or
  // 0 when it has none. Sets *swapRedBlue for 2D-layer bitmaps.
  GLuint contentTexture(View& view, DrawState& state, bool* swapRedBlue);
  void releaseStaleLayers(const Window& window);
  void deleteLayer(Layer& layer);

  std::shared_ptr<gl::Context> context_;
  std::unique_ptr<Programs> programs_;
  GLuint quadBuffer_ = 0;
  std::unordered_map<const View*, Layer> layers_;
  uint64_t uploadCount_ = 0;
  uint64_t frameCount_ = 0;
  // The copy of the screen under a blur view and its blur across, reused
  // from frame to frame.
  GLuint backdropCopy_ = 0;
  GLuint backdropAcross_ = 0;
  int backdropWidth_ = 0;
  int backdropHeight_ = 0;
};

}  // namespace ui
