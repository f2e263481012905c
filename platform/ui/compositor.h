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
//   blurRadius() before the view's own layers go over it: reduced, blurred
//   at the reduced size and taken up again (compositor_geometry.h), into a
//   texture the view keeps while what lies beneath it is unchanged.
// - Borders are drawn inside the bounds, over the subviews.
//
// A frame costs what changed. Each frame the tree is listed back to front
// as the items drawn (a view's parts under its subviews, and its border
// over them), each with the pixels it may touch and everything it is drawn
// from; what differs from the last frame's list (an item moved, redrawn,
// recoloured, come or gone, its old and new pixels both) is the damage:
// - A blur view's blurred backdrop is blurred again only when damage
//   beneath it (earlier in the list) reaches the pixels its blur read, or
//   the view moved beyond them; a change over it (a caret in a field on a
//   sheet) leaves it as it is. A blur reads as far as where an animation
//   takes the view too, so a sheet that slides over a still screen is
//   blurred once.
// - When the target still holds an earlier frame of this compositor
//   (CompositorTarget::bufferAge), only the box around the damage of the
//   frames since is drawn again, cut to it by the scissor (grown to take in
//   the screen a blur must read again); otherwise the whole frame.
// - Drawing starts at the topmost item whose opaque background covers all
//   that is drawn: what lies under it cannot show.
// Whatever cannot be compared (the list's order changed, the target's size
// or place) draws the whole frame and blurs every backdrop again.
//
// Layer textures are released when their view goes away or leaves the
// window; a hidden view keeps its texture for when it is shown again. A
// released texture is kept (kSpareTextureBytes in all at the most) for the
// next view of its size: a list that makes views as they scroll in and
// drops them as they leave has the GL driver allocate none for most, so
// its heap does not grow into holes between them.
//
// Main thread only, with the compositor's context current.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gl/gl.h"
#include "platform/graphics/image.h"
#include "platform/graphics/transform.h"
#include "platform/ui/compositor_geometry.h"

namespace ui {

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
  // How many frames ago the framebuffer was left as this compositor drew
  // it into this target: 1 when it holds the last frame (an offscreen
  // target, a window whose back buffer is preserved), n for the n-th last
  // (a driver's buffer age), 0 when its pixels are not known. With 0 the
  // whole frame is drawn.
  int bufferAge = 0;
  // Called, when set, once the frame's damage is known and before anything
  // is drawn into the framebuffer: `whole` when the whole framebuffer is
  // drawn (the bars beside the screen's area are cleared too), else the
  // rectangle drawn, in GL's window coordinates. Not called for a frame
  // that draws nothing.
  std::function<void(bool whole, int x, int y, int width, int height)> willDraw;
};

class Compositor {
 public:
  static constexpr size_t kSpareTextureBytes = size_t{2} << 20;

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
  // was made, layer textures held now, frames composed, blur views'
  // backdrops blurred (each blur of one view in one frame counts once), and
  // what the last frame drew: its screen pixels (top-based; empty when
  // nothing changed), whether that was the whole frame, and how many items
  // (a view's parts under its subviews, a border) it drew.
  uint64_t uploadCount() const { return uploadCount_; }
  size_t cachedLayerCount() const { return layers_.size(); }
  // Layer textures made (not taken from the spare ones), and the spare
  // ones' bytes now.
  uint64_t layerTexturesMade() const { return layerTexturesMade_; }
  size_t spareTextureBytes() const { return spareTextureBytes_; }
  uint64_t frameCount() const { return frameCount_; }
  uint64_t backdropBlurCount() const { return backdropBlurCount_; }
  compositing::PixelRect lastDrawnArea() const { return lastDrawn_; }
  bool lastFrameWasWhole() const { return lastWhole_; }
  size_t lastDrawnItemCount() const { return lastDrawnItems_; }

 private:
  struct Layer {
    std::weak_ptr<const void> owner;  // the view
    uint64_t generation = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;
    uint64_t lastFrame = 0;
    // The bitmap the texture holds, and for the view's bitmap of
    // `bandGeneration`, the rows [bandFirst, bandEnd) in which the two
    // differ: all that is uploaded of it.
    std::shared_ptr<const gfx::Image> uploaded;
    uint64_t bandGeneration = 0;
    int bandFirst = 0;
    int bandEnd = 0;
  };
  // A blur view's blurred backdrop at the reduced size.
  struct Backdrop {
    std::weak_ptr<const void> owner;  // the blur view
    compositing::BackdropPlan plan;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    // False once damage beneath reached it while it was not blurred again
    // (drawn over by an opaque view): blurred when it is next drawn.
    bool current = false;
    uint64_t lastFrame = 0;
  };
  struct Programs;
  struct Item;
  struct FramePlan;
  struct DrawState;

  bool prepare();
  // The tree below `view`, back to front, appended to items_.
  void listItems(View& view, const gfx::AffineTransform& toScreen, double alpha, const compositing::PixelRect& scissor,
                 const CompositorTarget& target);
  // What to draw this frame, from items_ against the last frame's.
  FramePlan planFrame(const CompositorTarget& target);
  void drawItem(Item& item, bool blurAgain, DrawState& state);
  // Blurs the screen drawn so far under the item's view into its backdrop.
  void blurBackdrop(const Item& item, Backdrop& backdrop, const CompositorTarget& target);
  // The item's blurred backdrop taken up onto the screen under the view.
  void drawBackdrop(const Item& item, const Backdrop& backdrop, DrawState& state);
  // The pixels of the screen that the item's new bitmap changes, when the
  // bitmap alone changed: what differs from the bitmap its texture holds.
  // False when that cannot be told (the whole item is damage).
  bool changedPixels(const Item& item, double scale, compositing::PixelRect* changed);
  // The view's content as a texture (uploaded when its bitmap changed), or
  // 0 when it has none. Sets *swapRedBlue for 2D-layer bitmaps.
  GLuint contentTexture(View& view, DrawState& state, bool* swapRedBlue);
  void releaseStaleLayers(const Window& window);
  // Its texture goes to the spare ones (or, beyond them, is deleted).
  void deleteLayer(Layer& layer);
  // A spare texture of that size and format, or 0.
  GLuint takeSpareTexture(int width, int height, GLenum format);
  // Forgets the frames drawn so far: the next one is drawn whole.
  void forgetFrames();

  std::shared_ptr<gl::Context> context_;
  std::unique_ptr<Programs> programs_;
  GLuint quadBuffer_ = 0;
  std::unordered_map<const View*, Layer> layers_;
  std::unordered_map<const View*, Backdrop> backdrops_;
  // Released layer textures, the oldest first.
  struct SpareTexture {
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;
    size_t bytes = 0;
  };
  std::vector<SpareTexture> spareTextures_;
  size_t spareTextureBytes_ = 0;
  uint64_t layerTexturesMade_ = 0;
  uint64_t uploadCount_ = 0;
  uint64_t frameCount_ = 0;
  uint64_t backdropBlurCount_ = 0;
  // This frame's items and the last frame's, with where each of the last
  // frame's items stood (by view and phase).
  std::vector<Item> items_;
  std::vector<Item> lastItems_;
  std::unordered_map<uintptr_t, size_t> lastIndex_;
  bool haveLastFrame_ = false;
  // The target the last frame went to, and what the frames before changed
  // on the screen, the latest first.
  CompositorTarget lastTarget_;
  std::vector<compositing::PixelRect> changedBefore_;
  compositing::PixelRect lastDrawn_;
  bool lastWhole_ = false;
  size_t lastDrawnItems_ = 0;
  // The copy of the screen under a blur view and the textures its levels
  // and the blur across go through, reused from frame to frame.
  GLuint backdropCopy_ = 0;
  int backdropCopyWidth_ = 0;
  int backdropCopyHeight_ = 0;
  GLuint backdropScratch_[2] = {0, 0};
  int backdropScratchWidth_ = 0;
  int backdropScratchHeight_ = 0;
};

}  // namespace ui
