/*
 * Draws a window's view tree into a GL target, redrawing only what the target's buffer does not
 * already show. compose() lets GL views draw first, flattens the tree into items_ in painting
 * order, has planFrame() compare them with lastItems_, and then draws the items the plan asks for.
 * Bitmap textures live in layers_ and blurred backgrounds in backdrops_, both keyed by view
 * address and guarded by a weak owner. Planning must come before drawing, because changedPixels()
 * compares a new bitmap with the one last uploaded, which drawing replaces.
 */
#include "platform/ui/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/gl/program_cache.h"
#include "platform/gl/target.h"
#include "platform/graphics/image.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/compositor_parts.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/window.h"

namespace ui {

using gfx::AffineTransform;
using compositing::Part;
using compositing::PixelRect;

namespace {

// Used by drawItem() for three things: a border passes its width, a shadow its sigma, and a
// background 0 for both.
struct RectProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint color = -1, shape = -1, radius = -1, border = -1, sigma = -1, pointsPerPixel = -1;
};

// Draws a content texture over the view's bounds. swapRedBlue is set for bitmaps that are not
// gray, which go up as GL_RGBA without conversion, and stays off for the textures of GL views.
struct LayerProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, swapRedBlue = -1, opacity = -1, shape = -1, radius = -1, pointsPerPixel = -1;
};

// Draws a shadow from the content texture, for a view without a background, whose shadow has to
// follow the content's shape instead of a rectangle.
struct ShadowProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, color = -1, tapStep = -1;
};

// The steps of a backdrop's blur that work on textures: halving and the
// blur along an axis.
struct ReduceProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, textureSize = -1, valid = -1, flipRows = -1, axis = -1, weights = -1;
};

// Puts a finished blur on the screen. toScreen, sourceOrigin and factor relate a fragment's window
// position to the reduced texture, which may have been made from a larger area than the quad being
// drawn.
struct BackdropProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, textureSize = -1, valid = -1, toScreen = -1, sourceOrigin = -1, factor = -1;
  GLint opacity = -1, shape = -1, radius = -1, pointsPerPixel = -1;
};

// Premultiplied, with the opacity applied.
void premultiplied(const gfx::Color& c, double opacity, float out[4]) {
  // The colours carry the alpha already, as the blend function set in compose() expects. White
  // with alpha 0.5 at opacity 0.5 gives a = 0.25 and comes out as 0.25 in all four channels.
  const double a = std::clamp(c.a * opacity, 0.0, 1.0);
  out[0] = float(std::clamp(c.r, 0.0, 1.0) * a);
  out[1] = float(std::clamp(c.g, 0.0, 1.0) * a);
  out[2] = float(std::clamp(c.b, 0.0, 1.0) * a);
  out[3] = float(a);
}

gfx::Rect outset(const gfx::Rect& r, double by) {
  return gfx::makeRect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

// How many of the frames before the last one a compositor remembers what it
// drew of, for targets whose buffer is older than the last frame.
constexpr size_t kFramesRemembered = 8;

}  // namespace

// Filled by prepare() and kept only when every program exists and has its geometry inputs, so a
// set programs_ means that drawing can go ahead.
struct Compositor::Programs {
  RectProgram rect;
  LayerProgram layer;
  ShadowProgram shadow;
  ReduceProgram halve;
  ReduceProgram blur;
  BackdropProgram backdrop;
};

// One thing a frame draws: a view's parts under its subviews (shadow,
// backdrop, background, content), or its border over them. Besides where it
// is, it holds everything the pixels it draws are made from, so that two
// frames' items that compare equal draw the same pixels.
struct Compositor::Item {
  View* view = nullptr;  // valid while its frame is composed
  std::weak_ptr<const void> owner;
  bool border = false;
  AffineTransform toScreen;
  double alpha = 1;
  PixelRect scissor;  // the clip in force
  // The damage and drawItem()'s early exit both rely on this box: if it is too small, old pixels
  // stay on the screen or new ones are not drawn.
  PixelRect box;      // every pixel it may touch, within the clip
  PixelRect opaque;   // pixels it covers with an opaque colour
  compositing::Parts parts;
  gfx::Rect bounds;
  gfx::Color background;
  gfx::Color borderColor;
  gfx::Color shadowColor;
  gfx::Size shadowOffset;
  double cornerRadius = 0;
  double borderWidth = 0;
  double shadowOpacity = 0;
  double shadowRadius = 0;
  double blurRadius = 0;
  const void* content = nullptr;  // the bitmap, or a GL view's drawable
  uint64_t contentGeneration = 0;
  // Not part of drawsAlike(): planFrame() checks it apart, against the plan of the blur already
  // stored.
  compositing::BackdropPlan backdrop;  // for a blur view's
  // What a blur made now reads: its source, and the source where the view
  // is going (its model place, when an animation moves it).
  PixelRect backdropReach;

  // A view can have two items, one under its subviews and a border over them. A View's address is
  // even, which leaves the lowest bit free to tell the two apart.
  uintptr_t key() const { return reinterpret_cast<uintptr_t>(view) | (border ? 1u : 0u); }
  bool drawsAlike(const Item& o) const {
    return drawsAlikeButContent(o) && content == o.content && contentGeneration == o.contentGeneration;
  }
  // The same but for the content: a bitmap drawn again.
  bool drawsAlikeButContent(const Item& o) const {
    return toScreen == o.toScreen && alpha == o.alpha && scissor == o.scissor && parts == o.parts &&
           bounds == o.bounds && background == o.background && borderColor == o.borderColor &&
           shadowColor == o.shadowColor && shadowOffset == o.shadowOffset && cornerRadius == o.cornerRadius &&
           borderWidth == o.borderWidth && shadowOpacity == o.shadowOpacity && shadowRadius == o.shadowRadius &&
           blurRadius == o.blurRadius;
  }
  // An equal address is not enough, since a new view may be allocated where a dead one was. Two
  // weak owners that order equal share one control block, and an expired owner never matches.
  bool sameView(const Item& o) const {
    return !owner.owner_before(o.owner) && !o.owner.owner_before(owner) && !o.owner.expired();
  }
};

// The answer of planFrame(). `changed` is remembered for later frames; `area` can be larger,
// because it adds what an older buffer missed and what the blurs to be made must read.
struct Compositor::FramePlan {
  bool whole = false;
  PixelRect changed;  // what changes on the screen, top-based pixels
  PixelRect area;     // what is drawn
  size_t first = 0;   // the first item drawn
  std::vector<char> blurAgain;
};

// What one frame carries while it draws.
struct Compositor::DrawState {
  const CompositorTarget* target = nullptr;
  AffineTransform screenToClip;  // screen points -> clip space
  PixelRect area;                // what the frame draws
  // Mirrors GL's scissor so that drawItem() can skip setting the same one again; whoever changes
  // one has to change the other.
  PixelRect scissor;             // the scissor set now
  uint64_t frame = 0;
};

namespace {

// Where lookUp() stores a location, and the uniform's name in the program.
struct UniformSlot {
  GLint* location;
  const char* name;
};

// Only the geometry inputs are required: a program's own uniform that the
// driver optimised away stays -1, which GL ignores when it is set.
template <class P>
bool lookUp(P& p, GLuint program, std::initializer_list<UniformSlot> own) {
  p.program = program;
  p.position = glGetAttribLocation(program, "position");
  p.quad = glGetUniformLocation(program, "quad");
  p.toClip = glGetUniformLocation(program, "toClip");
  p.textureRect = glGetUniformLocation(program, "textureRect");
  for (const UniformSlot& slot : own) *slot.location = glGetUniformLocation(program, slot.name);
  return p.position >= 0 && p.quad >= 0 && p.toClip >= 0;
}

// Sets the geometry uniforms and draws the unit square over `quad` (view
// points); the texture covers `textureRect`.
template <class P>
void drawQuad(const P& p, const AffineTransform& toClip, const gfx::Rect& quad, const gfx::Rect& textureRect) {
  // Multiplied by (x, y, 1), this gives x' = a*x + c*y + tx and y' = b*x + d*y + ty.
  const GLfloat matrix[9] = {float(toClip.a),  float(toClip.b),  0,  // column-major
                             float(toClip.c),  float(toClip.d),  0,  //
                             float(toClip.tx), float(toClip.ty), 1};
  glUniformMatrix3fv(p.toClip, 1, GL_FALSE, matrix);
  glUniform4f(p.quad, float(quad.minX()), float(quad.minY()), float(quad.width()), float(quad.height()));
  // Not every program has this input. Its size is held at 1e-6 or more, so that an empty rectangle
  // never goes up as a size of zero.
  if (p.textureRect >= 0) {
    glUniform4f(p.textureRect, float(textureRect.minX()), float(textureRect.minY()),
                float(std::max(textureRect.width(), 1e-6)), float(std::max(textureRect.height(), 1e-6)));
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Passes a rectangle as its centre and half its size: origin (10, 20) with size 100 x 40 becomes
// (60, 40, 50, 20).
void setShape(GLint location, const gfx::Rect& r) {
  glUniform4f(location, float(r.midX()), float(r.midY()), float(r.width() / 2), float(r.height() / 2));
}

// The null pointer is an offset into the buffer bound to GL_ARRAY_BUFFER at this moment, so
// quadBuffer_ must be bound before this is called; compose() binds it once for the whole frame.
template <class P>
void useProgram(const P& p) {
  glUseProgram(p.program);
  glEnableVertexAttribArray(GLuint(p.position));
  glVertexAttribPointer(GLuint(p.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// A texture read texel by texel, made (or grown) to at least width x height.
void ensureTexture(GLuint& texture, int& haveWidth, int& haveHeight, int width, int height, GLenum format) {
  // When the texture is large enough, this returns without binding it, so callers bind it
  // themselves. Growing allocates new storage, and the old texels are lost. Neither side ever
  // shrinks: a 200 x 50 texture asked for 100 x 80 becomes 200 x 80.
  if (texture != 0 && width <= haveWidth && height <= haveHeight) return;
  haveWidth = std::max(width, haveWidth);
  haveHeight = std::max(height, haveHeight);
  if (texture == 0) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), haveWidth, haveHeight, 0, format, GL_UNSIGNED_BYTE, nullptr);
}

// The screen's rectangle in GL's window coordinates of the target's
// framebuffer.
void toFramebuffer(const CompositorTarget& target, const PixelRect& r, int out[4]) {
  // For a target whose first row is at the bottom, the lower edge becomes the start: in 100 rows,
  // a rectangle from 10 to 30 begins at row 100 - 30 = 70 and is still 20 high.
  const int y = target.firstRowIsTop ? r.y0 : target.pixelHeight - r.y1;
  out[0] = r.x0 + target.originX;
  out[1] = y + target.originY;
  out[2] = r.width();
  out[3] = r.height();
}

void setScissor(const CompositorTarget& target, const PixelRect& r) {
  int fb[4];
  toFramebuffer(target, r, fb);
  // glScissor rejects a negative size with an error and would leave the previous scissor in force,
  // so an empty rectangle is passed with size 0.
  glScissor(fb[0], fb[1], std::max(fb[2], 0), std::max(fb[3], 0));
}

// Frames can be compared only when the same pixels stand for the same place. Buffer age and the
// callbacks are left out, since they may differ from frame to frame.
bool sameScreen(const CompositorTarget& a, const CompositorTarget& b) {
  return a.originX == b.originX && a.originY == b.originY && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight && a.scale == b.scale && a.firstRowIsTop == b.firstRowIsTop;
}

}  // namespace

Compositor::Compositor(std::shared_ptr<gl::Context> context) : context_(std::move(context)) {}

Compositor::~Compositor() {
  if (layers_.empty() && backdrops_.empty() && spareTextures_.empty() && quadBuffer_ == 0 && backdropCopy_ == 0) {
    return;
  }
  // The textures can be deleted only with their context current. When it is not, a scope makes it
  // current for the rest of the destructor; if that fails, the names are left alone and the log
  // says so.
  const bool current = context_ && context_->isCurrent();
  std::unique_ptr<gl::ContextScope> scope;
  if (!current) {
    scope = std::make_unique<gl::ContextScope>(context_);
    if (!scope->ok()) {
      fnd::log("ui: the compositor's textures could not be released: its GL context cannot be made current");
      return;
    }
  }
  // This loop must precede the next one: deleteLayer() may move a texture to spareTextures_
  // instead of deleting it, and the next loop deletes what has gathered there.
  for (auto& [view, layer] : layers_) deleteLayer(layer);
  for (SpareTexture& spare : spareTextures_) glDeleteTextures(1, &spare.texture);
  for (auto& [view, backdrop] : backdrops_) {
    if (backdrop.texture != 0) glDeleteTextures(1, &backdrop.texture);
  }
  if (quadBuffer_ != 0) glDeleteBuffers(1, &quadBuffer_);
  for (GLuint texture : {backdropCopy_, backdropScratch_[0], backdropScratch_[1]}) {
    if (texture != 0) glDeleteTextures(1, &texture);
  }
}

// Does its work once. On failure programs_ stays null, so compose() draws nothing and the next
// frame tries again.
bool Compositor::prepare() {
  if (programs_) return true;
  auto programs = std::make_unique<Programs>();
  gl::ProgramCache& shaders = gl::ProgramCache::shared();
  const GLuint rect = shaders.program("ui_quad", "ui_rect");
  const GLuint layer = shaders.program("ui_quad", "ui_layer");
  const GLuint shadow = shaders.program("ui_quad", "ui_shadow");
  const GLuint halve = shaders.program("ui_quad", "ui_backdrop_down");
  const GLuint blur = shaders.program("ui_quad", "ui_backdrop_blur");
  const GLuint backdrop = shaders.program("ui_quad", "ui_backdrop");
  if (rect == 0 || layer == 0 || shadow == 0 || halve == 0 || blur == 0 || backdrop == 0) {
    fnd::log("ui: the compositor's programs could not be built");
    return false;
  }
  RectProgram& r = programs->rect;
  LayerProgram& l = programs->layer;
  ShadowProgram& s = programs->shadow;
  ReduceProgram& h = programs->halve;
  ReduceProgram& g = programs->blur;
  BackdropProgram& b = programs->backdrop;
  bool ok = lookUp(r, rect,
                   {{&r.color, "color"},
                    {&r.shape, "shape"},
                    {&r.radius, "radius"},
                    {&r.border, "border"},
                    {&r.sigma, "sigma"},
                    {&r.pointsPerPixel, "pointsPerPixel"}});
  // The call stands before `&& ok`, so that the lookup runs even when an earlier program has
  // failed.
  ok = lookUp(l, layer,
              {{&l.tex0, "tex0"},
               {&l.swapRedBlue, "swapRedBlue"},
               {&l.opacity, "opacity"},
               {&l.shape, "shape"},
               {&l.radius, "radius"},
               {&l.pointsPerPixel, "pointsPerPixel"}}) &&
       ok;
  ok = lookUp(s, shadow, {{&s.tex0, "tex0"}, {&s.color, "color"}, {&s.tapStep, "tapStep"}}) && ok;
  for (auto [p, program] : {std::pair{&h, halve}, std::pair{&g, blur}}) {
    ok = lookUp(*p, program,
                {{&p->tex0, "tex0"},
                 {&p->textureSize, "textureSize"},
                 {&p->valid, "valid"},
                 {&p->flipRows, "flipRows"},
                 {&p->axis, "axis"},
                 {&p->weights, "weights"}}) &&
         ok;
  }
  ok = lookUp(b, backdrop,
              {{&b.tex0, "tex0"},
               {&b.textureSize, "textureSize"},
               {&b.valid, "valid"},
               {&b.toScreen, "toScreen"},
               {&b.sourceOrigin, "sourceOrigin"},
               {&b.factor, "factor"},
               {&b.opacity, "opacity"},
               {&b.shape, "shape"},
               {&b.radius, "radius"},
               {&b.pointsPerPixel, "pointsPerPixel"}}) &&
       ok;
  if (!ok) {
    fnd::log("ui: the compositor's programs lack the inputs it sets");
    return false;
  }

  if (quadBuffer_ == 0) {
    // The unit square in triangle-strip order: (0,0), (1,0), (0,1), (1,1). Every quad is this
    // square, placed by the `quad` uniform.
    const GLfloat corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &quadBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  programs_ = std::move(programs);
  return true;
}

// Makes the next frame a whole one, because planFrame() then has nothing to compare with. Uploaded
// bitmaps stay, as they do not depend on what the screen shows.
void Compositor::forgetFrames() {
  haveLastFrame_ = false;
  lastItems_.clear();
  lastIndex_.clear();
  changedBefore_.clear();
}

// Returns false when nothing could be drawn or GL reported an error. The context must be current
// on this thread. The steps are tied to each other: the plan needs the finished item list, drawing
// needs the plan, and only after drawing does the list become lastItems_.
bool Compositor::compose(Window& window, const CompositorTarget& target) {
  if (!context_ || !context_->isCurrent()) {
    fnd::log("ui: the compositor's GL context is not current on this thread");
    return false;
  }
  if (target.pixelWidth <= 0 || target.pixelHeight <= 0 || !(target.scale > 0) || !target.bind) {
    fnd::log("ui: the compositor was given a target without pixels");
    return false;
  }
  if (!prepare()) return false;

  // GL views draw into their own targets first: binding them unbinds the
  // screen.
  std::vector<View*> pending = {&window};
  while (!pending.empty()) {
    View* view = pending.back();
    pending.pop_back();
    // A hidden view's subviews are never pushed, so GL views below it do not draw.
    if (view->isHidden()) continue;
    if (auto* glView = dynamic_cast<GLView*>(view)) glView->redrawIfNeeded();
    for (const auto& child : view->subviews()) pending.push_back(child.get());
  }

  items_.clear();
  listItems(window, window.presentationTransformToSuperview(), window.presentationAlpha(),
            {0, 0, target.pixelWidth, target.pixelHeight}, target);
  const FramePlan plan = planFrame(target);

  if (!target.bind()) {
    fnd::log("ui: the compositor's target could not be bound");
    // The plan was made but not carried out, so the frame before it must not serve as a base for
    // the next comparison.
    forgetFrames();
    return false;
  }
  ++frameCount_;
  // Every blur view of the frame keeps its backdrop, drawn or not.
  for (const Item& item : items_) {
    if (item.backdrop.covered.empty()) continue;
    if (auto found = backdrops_.find(item.view); found != backdrops_.end()) found->second.lastFrame = frameCount_;
  }
  lastDrawn_ = plan.area;
  lastWhole_ = plan.whole;
  lastDrawnItems_ = 0;
  DrawState state;
  state.target = &target;
  state.frame = frameCount_;
  state.area = plan.area;
  if (!plan.area.empty()) {
    // The target hears before the first clear which part is about to be overwritten, in
    // framebuffer coordinates, and whether that is all of it.
    if (target.willDraw) {
      int fb[4];
      toFramebuffer(target, plan.area, fb);
      target.willDraw(plan.whole, fb[0], fb[1], fb[2], fb[3]);
    }
    glViewport(target.originX, target.originY, target.pixelWidth, target.pixelHeight);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    // glClear obeys the scissor. It is off for a whole frame; otherwise the clear is held to the
    // area, so that the pixels being kept survive.
    if (plan.whole) {
      glDisable(GL_SCISSOR_TEST);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_SCISSOR_TEST);
    } else {
      glEnable(GL_SCISSOR_TEST);
      setScissor(target, plan.area);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    state.scissor = plan.area;
    setScissor(target, plan.area);
    glEnable(GL_BLEND);
    // Matches colours that are already multiplied by their alpha, as premultiplied() makes them.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glActiveTexture(GL_TEXTURE0);
    // Screen points -> pixels -> clip space, rows flipped for a window.
    const double w = target.pixelWidth;
    const double h = target.pixelHeight;
    // For a target of 200 x 100 with its first row at the bottom, pixel (0, 0) goes to (-1, 1) and
    // (200, 100) to (1, -1). With the first row at the top, (0, 0) goes to (-1, -1) and the rows
    // are not flipped.
    const AffineTransform pixelsToClip = target.firstRowIsTop ? AffineTransform{2 / w, 0, 0, 2 / h, -1, -1}
                                                              : AffineTransform{2 / w, 0, 0, -2 / h, -1, 1};
    state.screenToClip =
        AffineTransform::concat(AffineTransform::makeScale(target.scale, target.scale), pixelsToClip);

    // Items before plan.first lie wholly under an opaque background within the area, so skipping
    // them changes no pixel.
    for (size_t i = plan.first; i < items_.size(); ++i) drawItem(items_[i], plan.blurAgain[i] != 0, state);

    // Later drawing (the engine's) feeds attributes from client memory.
    for (GLint position : {programs_->rect.position, programs_->layer.position, programs_->shadow.position,
                           programs_->halve.position, programs_->blur.position, programs_->backdrop.position}) {
      glDisableVertexAttribArray(GLuint(position));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUseProgram(0);
  }

  // This frame is what the next one compares with.
  lastTarget_ = target;
  // The callbacks are dropped so that what they captured does not live on until the next frame;
  // the comparison needs only the numbers.
  lastTarget_.bind = nullptr;
  lastTarget_.willDraw = nullptr;
  // The newest change goes to the front, so index 0 is what the last frame changed when the next
  // one is planned.
  changedBefore_.insert(changedBefore_.begin(), plan.changed);
  if (changedBefore_.size() > kFramesRemembered) changedBefore_.pop_back();
  std::swap(lastItems_, items_);
  items_.clear();
  lastIndex_.clear();
  // The views are not reached through the last frame's items: they only
  // name them.
  for (size_t i = 0; i < lastItems_.size(); ++i) lastIndex_.emplace(lastItems_[i].key(), i);
  haveLastFrame_ = true;

  releaseStaleLayers(window);
  const bool ok = gl::checkError("ui::Compositor::compose");
  // After a GL error it is unknown which pixels arrived, so the next frame draws everything.
  if (!ok) forgetFrames();
  return ok;
}

// Appends the items in painting order: the view's own parts, then its subviews recursively, then
// its border, which therefore lies over the subviews. Transform, alpha and clip are accumulated on
// the way down, from presentation values, so that a running animation is drawn where it is now.
void Compositor::listItems(View& view, const AffineTransform& toScreen, double alpha, const PixelRect& scissor,
                           const CompositorTarget& target) {
  const double scale = target.scale;
  // Alpha multiplies down the tree, so a view at 0 hides its subviews too. Written as !(alpha >
  // 0), the test also stops a NaN.
  if (view.isHidden() || !(alpha > 0)) return;
  const double det = std::fabs(toScreen.determinant());
  if (!(det > 0) || !std::isfinite(det)) return;  // flattened to nothing
  const compositing::Parts parts = compositing::partsOf(view);
  const gfx::Rect bounds = view.presentationBounds();
  const AffineTransform toPixels = AffineTransform::concat(toScreen, AffineTransform::makeScale(scale, scale));
  const PixelRect touched = compositing::pixelsTouching(toPixels.apply(bounds));

  Item item;
  item.view = &view;
  item.owner = view.weak_from_this();
  item.toScreen = toScreen;
  item.alpha = alpha;
  item.scissor = scissor;
  item.parts = parts;
  item.bounds = bounds;
  item.cornerRadius = parts.has(Part::RoundedCorners) ? view.cornerRadius() : 0.0;

  if (parts.has(Part::Shadow) || parts.has(Part::Backdrop) || parts.has(Part::Background) ||
      parts.has(Part::Content) || parts.has(Part::Drawable)) {
    // A copy, because `item` is needed again for the border after the subviews.
    Item under = item;
    under.background = view.presentationBackgroundColor();
    PixelRect box = touched;
    if (parts.has(Part::Shadow)) {
      under.shadowColor = view.shadowColor();
      under.shadowOpacity = view.shadowOpacity();
      under.shadowOffset = view.shadowOffset();
      under.shadowRadius = view.shadowRadius();
      // The quad drawShadow covers, as it draws it.
      const double pointsPerPixel = 1 / (scale * std::sqrt(det));
      const gfx::Rect shape = gfx::makeRect(bounds.minX() + under.shadowOffset.width,
                                            bounds.minY() + under.shadowOffset.height, bounds.width(), bounds.height());
      const double sigma = std::max(under.shadowRadius, 0.0) / 2;
      // Three sigmas and one pixel on each side. With a shadow radius of 8, a scale of 2 and no
      // further transform, sigma is 4 and a pixel is 0.5 points: 12.5 points, or 25 pixels.
      // drawItem() must use the same margin, or the shadow would leave its box.
      box = box.unite(compositing::pixelsTouching(toPixels.apply(outset(shape, 3 * sigma + pointsPerPixel))));
    }
    if (auto* glView = dynamic_cast<GLView*>(&view)) {
      // The drawable's address together with its generation stands for the pixels: a redraw into
      // the same drawable still counts as a change.
      under.content = glView->drawable().get();
      under.contentGeneration = glView->drawableGeneration();
    } else if (parts.has(Part::Content)) {
      under.content = view.contents().get();
      under.contentGeneration = view.contentsGeneration();
    }
    if (const auto* blur = dynamic_cast<const BlurView*>(&view); blur && parts.has(Part::Backdrop)) {
      under.blurRadius = blur->blurRadius();
      const double sigma = blur->blurRadius() * scale;
      under.backdrop =
          compositing::backdropPlan(toPixels.apply(bounds), scissor, sigma, target.pixelWidth, target.pixelHeight);
      // Where an animation takes it, the same blur serves it all the way.
      under.backdropReach = under.backdrop.source;
      if (const Window* window = view.window()) {
        const AffineTransform modelToPixels = AffineTransform::concat(
            AffineTransform::concat(view.transformToWindow(), window->transformToSuperview()),
            AffineTransform::makeScale(scale, scale));
        const compositing::BackdropPlan going = compositing::backdropPlan(
            modelToPixels.apply(view.bounds()), scissor, sigma, target.pixelWidth, target.pixelHeight);
        // The two places can share one blur only when both call for the same number of halvings;
        // otherwise the reach stays at the present place.
        if (!going.covered.empty() && going.levels == under.backdrop.levels) {
          under.backdropReach = under.backdropReach.unite(going.source);
        }
      }
    }
    under.box = box.intersect(scissor);
    // A background that covers its pixels whole with an opaque colour,
    // square and not turned, hides all beneath them.
    if (parts.has(Part::Background) && !parts.has(Part::RoundedCorners) && toPixels.b == 0 && toPixels.c == 0 &&
        alpha >= 1 && under.background.a >= 1) {
      under.opaque = compositing::pixelsInside(toPixels.apply(bounds)).intersect(scissor);
    }
    items_.push_back(std::move(under));
  }

  if (!view.subviews().empty()) {
    PixelRect inner = scissor;
    if (parts.has(Part::Clip)) inner = scissor.intersect(compositing::clipOf(toPixels.apply(bounds)));
    // When the clip leaves nothing, the whole subtree is skipped and yields no items.
    if (!inner.empty()) {
      for (const auto& child : view.subviews()) {
        listItems(*child, AffineTransform::concat(child->presentationTransformToSuperview(), toScreen),
                  alpha * child->presentationAlpha(), inner, target);
      }
    }
  }

  if (parts.has(Part::Border)) {
    // The last use of `item`, so it can be moved from.
    Item over = std::move(item);
    over.border = true;
    over.borderWidth = view.borderWidth();
    over.borderColor = view.borderColor();
    over.box = touched.intersect(scissor);
    items_.push_back(std::move(over));
  }
}

// Works in four steps: it compares the items with the last frame's to collect damage, decides
// which backdrops that damage spoils, widens the area by what the target's buffer missed, and
// finds the topmost item from which drawing can start. It also marks stored backdrops as out of
// date, so it must run once for each frame.
Compositor::FramePlan Compositor::planFrame(const CompositorTarget& target) {
  FramePlan plan;
  const size_t count = items_.size();
  plan.blurAgain.assign(count, 0);
  const PixelRect screen{0, 0, target.pixelWidth, target.pixelHeight};

  // Each item against the last frame's. Damage stands at a place in the
  // list, counted in halves: an item of this frame at twice its index, one
  // gone just before the first item that stayed after it.
  struct Damage {
    PixelRect pixels;
    size_t place;
  };
  std::vector<Damage> damage;
  // SIZE_MAX marks an item that the last frame did not have.
  std::vector<size_t> lastPlace(count, SIZE_MAX);
  bool comparable = haveLastFrame_ && sameScreen(target, lastTarget_);
  if (comparable) {
    std::vector<char> stayed(lastItems_.size(), 0);
    size_t lastSeen = 0;
    bool anySeen = false;
    for (size_t i = 0; i < count && comparable; ++i) {
      const Item& item = items_[i];
      const auto found = lastIndex_.find(item.key());
      if (found != lastIndex_.end() && item.sameView(lastItems_[found->second])) {
        const size_t at = found->second;
        // The views that stay must keep their order, or what covers what
        // changed in ways the boxes do not tell.
        if (anySeen && at <= lastSeen) comparable = false;
        anySeen = true;
        lastSeen = at;
        stayed[at] = 1;
        lastPlace[i] = at;
        const Item& before = lastItems_[at];
        if (!item.drawsAlike(before)) {
          PixelRect changed;
          if (item.drawsAlikeButContent(before) && changedPixels(item, target.scale, &changed)) {
            damage.push_back({changed, 2 * i});
          } else {
            // Both places count, since a view that moved uncovers its old box and covers its new
            // one.
            damage.push_back({before.box, 2 * i});
            damage.push_back({item.box, 2 * i});
          }
        }
      } else {
        damage.push_back({item.box, 2 * i});
      }
    }
    if (comparable) {
      // An item gone stands just before the next item of the last frame
      // that stayed.
      std::vector<size_t> nowAt(lastItems_.size(), count);
      for (size_t i = 0; i < count; ++i) {
        if (lastPlace[i] != SIZE_MAX) nowAt[lastPlace[i]] = i;
      }
      size_t next = 2 * count;
      for (size_t j = lastItems_.size(); j-- > 0;) {
        if (stayed[j]) {
          next = 2 * nowAt[j];
        } else {
          damage.push_back({lastItems_[j].box, next - 1});
        }
      }
    }
  }
  // A buffer older than the frames remembered cannot be brought up to date.
  const size_t age = size_t(std::max(target.bufferAge, 0));
  // Age 1 means the buffer holds the last frame, and 0 that its content is unknown. Testing 0
  // first also keeps age - 1 from wrapping. With 8 changes remembered, ages up to 9 can be brought
  // up to date.
  plan.whole = !comparable || age == 0 || age - 1 > changedBefore_.size();

  // Backdrops: blurred again when damage beneath reaches what they read.
  PixelRect area;
  for (const Damage& d : damage) area = area.unite(d.pixels);
  for (size_t i = 0; i < count; ++i) {
    Item& item = items_[i];
    if (item.backdrop.covered.empty()) continue;
    const auto found = backdrops_.find(item.view);
    // A stored blur is kept only if its view was in the last frame, its owner is alive, it is
    // marked current, and its plan still serves the place and size needed now.
    bool again = !comparable || lastPlace[i] == SIZE_MAX || found == backdrops_.end() ||
                 found->second.owner.expired() || !found->second.current ||
                 !compositing::backdropServes(found->second.plan, item.backdrop);
    // Only damage beneath the view counts. For the item at index 3, damage at place 4 (item 2)
    // lies below 6 and matters, while its own damage at 6 does not.
    for (size_t d = 0; d < damage.size() && !again; ++d) {
      again = damage[d].place < 2 * i && damage[d].pixels.intersects(found->second.plan.source);
    }
    if (again) {
      plan.blurAgain[i] = 1;
      // What it shows changes; the views over it see that as damage.
      damage.push_back({item.backdrop.covered, 2 * i + 1});
      area = area.unite(item.backdrop.covered);
    }
  }
  // What this frame changes on the screen, which a buffer that missed it
  // needs drawn again; a frame that cannot be compared may change anything.
  plan.changed = comparable ? area.intersect(screen) : screen;
  if (plan.whole) {
    area = screen;
  } else {
    // Adds the changes of the frames the buffer missed. At age 3 these are changedBefore_[0] and
    // [1]; at age 1 nothing is added.
    for (size_t n = 0; n + 1 < age; ++n) area = area.unite(changedBefore_[n]);
  }
  area = area.intersect(screen);

  // Drawing starts at the topmost item whose opaque background covers all
  // that is drawn. A backdrop blurred again reads its source, which must be
  // drawn afresh too: that grows what is drawn, which may move the start.
  for (;;) {
    // Each round searches for the start afresh, because an item that covered the smaller area may
    // not cover the grown one. The loop ends, since the area only grows and cannot pass the
    // screen's edges.
    plan.first = 0;
    for (size_t i = count; i-- > 0;) {
      if (!area.empty() && items_[i].opaque.contains(area)) {
        plan.first = i;
        break;
      }
    }
    PixelRect grown = area;
    for (size_t i = plan.first; i < count; ++i) {
      if (plan.blurAgain[i]) grown = grown.unite(items_[i].backdropReach);
    }
    grown = grown.intersect(screen);
    if (grown == area) break;
    area = grown;
  }
  plan.area = area;

  // Backdrops hidden under the start keep what they hold until drawn, and
  // know it is out of date.
  for (size_t i = 0; i < count; ++i) {
    if (!plan.blurAgain[i]) continue;
    // Without this, a later frame would take the old blur for a good one, as the damage that
    // spoiled it is no longer in that frame's list.
    if (i < plan.first || area.empty()) {
      plan.blurAgain[i] = 0;
      const auto found = backdrops_.find(items_[i].view);
      if (found != backdrops_.end()) found->second.current = false;
    }
  }
  return plan;
}

// Draws one item in the order shadow, backdrop, background, content, or just the border for a
// border item. An item that does not reach into the area is skipped before any GL state is
// touched.
void Compositor::drawItem(Item& item, bool blurAgain, DrawState& state) {
  const PixelRect clip = item.scissor.intersect(state.area);
  if (clip.empty() || !clip.intersects(item.box)) return;
  ++lastDrawnItems_;
  if (!(clip == state.scissor)) {
    setScissor(*state.target, clip);
    state.scissor = clip;
  }
  View& view = *item.view;
  const CompositorTarget& target = *state.target;
  const gfx::Rect& bounds = item.bounds;
  const AffineTransform toClip = AffineTransform::concat(item.toScreen, state.screenToClip);
  // One screen pixel measured in the view's own points. The root of the determinant averages the
  // two axes: at scale 2, a view enlarged twice has determinant 4, so a pixel is 1 / (2 * 2) =
  // 0.25 points.
  const double pointsPerPixel = 1 / (target.scale * std::sqrt(std::fabs(item.toScreen.determinant())));
  const compositing::Parts parts = item.parts;
  const double cornerRadius = item.cornerRadius;
  const double alpha = item.alpha;
  const Programs& programs = *programs_;

  auto drawRect = [&](const gfx::Rect& quad, const gfx::Rect& shape, double radius, double border, double sigma,
                      const float color[4]) {
    const RectProgram& p = programs.rect;
    useProgram(p);
    glUniform4fv(p.color, 1, color);
    setShape(p.shape, shape);
    glUniform1f(p.radius, float(radius));
    glUniform1f(p.border, float(border));
    glUniform1f(p.sigma, float(sigma));
    glUniform1f(p.pointsPerPixel, float(pointsPerPixel));
    drawQuad(p, toClip, quad, shape);
  };

  if (item.border) {
    // Inside the bounds, over everything.
    float color[4];
    premultiplied(item.borderColor, alpha, color);
    drawRect(bounds, bounds, cornerRadius, item.borderWidth, 0, color);
    return;
  }

  bool swapRedBlue = false;
  // Called even for a view without content, because this call also releases the texture of a
  // bitmap the view no longer has.
  const GLuint texture = contentTexture(view, state, &swapRedBlue);
  const GLuint content = parts.has(Part::Content) || parts.has(Part::Drawable) ? texture : 0;
  const bool hasBackground = parts.has(Part::Background);

  if (parts.has(Part::Shadow)) {
    const gfx::Size offset = item.shadowOffset;
    const gfx::Rect shape = gfx::makeRect(bounds.minX() + offset.width, bounds.minY() + offset.height,
                                          bounds.width(), bounds.height());
    const double sigma = std::max(item.shadowRadius, 0.0) / 2;
    // The quad is larger than the shape so that the blurred edge has room; listItems() reckons the
    // box with the same margin.
    const gfx::Rect quad = outset(shape, 3 * sigma + pointsPerPixel);
    float color[4];
    premultiplied(item.shadowColor, std::min(item.shadowOpacity, 1.0) * alpha, color);
    // With a background the shadow is that of a rounded rectangle. Without one it comes from the
    // content's texture, and a view that has neither casts none.
    if (hasBackground) {
      drawRect(quad, shape, cornerRadius, 0, sigma, color);
    } else if (content != 0) {
      const ShadowProgram& p = programs.shadow;
      useProgram(p);
      glBindTexture(GL_TEXTURE_2D, content);
      glUniform1i(p.tex0, 0);
      glUniform4fv(p.color, 1, color);
      // The step is given as a fraction of the texture, which spans the bounds: with sigma 4 and a
      // width of 60 it is 3 / 60 = 0.05.
      glUniform2f(p.tapStep, float(0.75 * sigma / std::max(bounds.width(), 1e-6)),
                  float(0.75 * sigma / std::max(bounds.height(), 1e-6)));
      drawQuad(p, toClip, quad, shape);
    }
  }

  // What lies under a blur view, blurred, before its tint goes over it.
  if (!item.backdrop.covered.empty()) {
    Backdrop& backdrop = backdrops_[item.view];
    // An entry left by a dead view at the same address is taken over, but its blur is not used.
    if (backdrop.owner.expired() || backdrop.owner.owner_before(item.owner) ||
        item.owner.owner_before(backdrop.owner)) {
      backdrop.owner = item.owner;
      backdrop.current = false;
    }
    backdrop.lastFrame = state.frame;
    if (blurAgain || !backdrop.current) {
      blurBackdrop(item, backdrop, target);
      backdrop.current = true;
      // blurBackdrop() leaves its own viewport behind, with scissor and blending off, so all three
      // are put back before anything more is drawn on the screen.
      glViewport(target.originX, target.originY, target.pixelWidth, target.pixelHeight);
      glEnable(GL_SCISSOR_TEST);
      setScissor(target, clip);
      glEnable(GL_BLEND);
    }
    drawBackdrop(item, backdrop, state);
  }

  if (hasBackground) {
    float color[4];
    premultiplied(item.background, alpha, color);
    drawRect(bounds, bounds, cornerRadius, 0, 0, color);
  }

  if (content != 0) {
    const LayerProgram& p = programs.layer;
    useProgram(p);
    glBindTexture(GL_TEXTURE_2D, content);
    glUniform1i(p.tex0, 0);
    glUniform1f(p.swapRedBlue, swapRedBlue ? 1.f : 0.f);
    glUniform1f(p.opacity, float(alpha));
    setShape(p.shape, bounds);
    // The content follows the rounded corners only when the view clips; the background is rounded
    // in either case.
    glUniform1f(p.radius, parts.has(Part::Clip) ? float(cornerRadius) : 0.f);
    glUniform1f(p.pointsPerPixel, float(pointsPerPixel));
    drawQuad(p, toClip, bounds, bounds);
  }
}

// Copies the screen as drawn so far, halves the copy plan.levels times, then blurs it along x and
// along y into the view's own texture. The items beneath must already be drawn, which the growth
// of the area in planFrame() ensures.
void Compositor::blurBackdrop(const Item& item, Backdrop& backdrop, const CompositorTarget& target) {
  const compositing::BackdropPlan plan = compositing::backdropPlanOver(item.backdrop, item.backdropReach);
  const PixelRect& source = plan.source;
  const int width = source.width();
  const int height = source.height();
  // The level below the copy is the largest the scratch textures hold; a
  // blur that reduces nothing blurs across at the copy's size.
  const int firstWidth = plan.levels > 0 ? (width + 1) / 2 : width;
  const int firstHeight = plan.levels > 0 ? (height + 1) / 2 : height;
  ensureTexture(backdropCopy_, backdropCopyWidth_, backdropCopyHeight_, width, height, GL_RGB);
  // The two scratch textures share one recorded size, so both are made again together. The local
  // sizes keep the first round from changing what the second starts with.
  if (backdropScratch_[0] == 0 || firstWidth > backdropScratchWidth_ || firstHeight > backdropScratchHeight_) {
    for (GLuint& scratch : backdropScratch_) {
      int haveWidth = backdropScratchWidth_, haveHeight = backdropScratchHeight_;
      if (scratch != 0) glDeleteTextures(1, &scratch);
      scratch = 0;
      ensureTexture(scratch, haveWidth, haveHeight, std::max(firstWidth, haveWidth), std::max(firstHeight, haveHeight),
                    GL_RGBA);
    }
    backdropScratchWidth_ = std::max(firstWidth, backdropScratchWidth_);
    backdropScratchHeight_ = std::max(firstHeight, backdropScratchHeight_);
  }
  // Unlike the scratch textures, this one has exactly the reduced size, so it is made again
  // whenever that size changes, even to a smaller one.
  if (backdrop.texture == 0 || backdrop.width != plan.reducedWidth || backdrop.height != plan.reducedHeight) {
    int haveWidth = 0, haveHeight = 0;
    if (backdrop.texture != 0) glDeleteTextures(1, &backdrop.texture);
    backdrop.texture = 0;
    ensureTexture(backdrop.texture, haveWidth, haveHeight, plan.reducedWidth, plan.reducedHeight, GL_RGBA);
    backdrop.width = plan.reducedWidth;
    backdrop.height = plan.reducedHeight;
  }
  // Stores the plan widened by the reach, not the item's own, so that later frames of an animation
  // can find that this blur still serves them.
  backdrop.plan = plan;

  // The screen drawn so far: the copy is RGB, which a window's framebuffer
  // without alpha gives too.
  int fb[4];
  toFramebuffer(target, source, fb);
  glBindTexture(GL_TEXTURE_2D, backdropCopy_);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fb[0], fb[1], fb[2], fb[3]);

  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  const gl::ScopedReadBinding into(gl::currentFramebuffer(), backdropScratch_[0]);
  GLuint from = backdropCopy_;
  int fromWidth = width, fromHeight = height;
  int fromTextureWidth = backdropCopyWidth_, fromTextureHeight = backdropCopyHeight_;
  // In a target with its first row at the bottom the copy is upside down. The first pass turns it
  // over, whether that pass halves or blurs, and pass() then clears the flag, so later textures
  // have their top row first.
  bool flip = !target.firstRowIsTop;
  int scratch = 0;
  auto pass = [&](const ReduceProgram& p, GLuint to, int toWidth, int toHeight) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
    glViewport(0, 0, toWidth, toHeight);
    glBindTexture(GL_TEXTURE_2D, from);
    glUniform1i(p.tex0, 0);
    glUniform2f(p.textureSize, float(fromTextureWidth), float(fromTextureHeight));
    // The textures may be larger than the part in use, so the size of the filled part goes along
    // with the full size; texels beyond it are left over from other blurs.
    glUniform2f(p.valid, float(fromWidth), float(fromHeight));
    glUniform1f(p.flipRows, flip ? 1.f : 0.f);
    const AffineTransform pixelsToClip{2.0 / toWidth, 0, 0, 2.0 / toHeight, -1, -1};
    drawQuad(p, pixelsToClip, gfx::makeRect(0, 0, toWidth, toHeight), gfx::makeRect(0, 0, toWidth, toHeight));
    // Each pass leaves its output as the input of the next, so the order of the calls defines the
    // chain.
    from = to;
    fromWidth = toWidth;
    fromHeight = toHeight;
    fromTextureWidth = to == backdrop.texture ? backdrop.width : backdropScratchWidth_;
    fromTextureHeight = to == backdrop.texture ? backdrop.height : backdropScratchHeight_;
    flip = false;
  };
  useProgram(programs_->halve);
  for (int level = 0; level < plan.levels; ++level) {
    // Odd sizes are rounded up so that no edge is lost: 101 becomes 51, then 26. The two scratch
    // textures take turns, since a pass must not read the texture it writes.
    pass(programs_->halve, backdropScratch_[scratch], (fromWidth + 1) / 2, (fromHeight + 1) / 2);
    scratch ^= 1;
  }
  const ReduceProgram& blur = programs_->blur;
  useProgram(blur);
  GLfloat weights[2 * compositing::kBackdropReach + 1];
  for (size_t i = 0; i < plan.weights.size(); ++i) {
    // The plan's weights are scaled by their common total before they go to the program.
    weights[i] = GLfloat(plan.weights[i]) / GLfloat(compositing::kBackdropWeightTotal);
  }
  glUniform1fv(blur.weights, GLsizei(plan.weights.size()), weights);
  glUniform2f(blur.axis, 1, 0);
  // After the halvings `scratch` names the texture that does not hold the latest result, so it is
  // free to be written. With one level, the halving fills 0 and this pass writes 1; with none, it
  // reads the copy and writes 0.
  pass(blur, backdropScratch_[scratch], plan.reducedWidth, plan.reducedHeight);
  glUniform2f(blur.axis, 0, 1);
  pass(blur, backdrop.texture, plan.reducedWidth, plan.reducedHeight);
  ++backdropBlurCount_;
}

// Draws the stored blur through the view's bounds. The texture may come from an earlier frame, so
// its position is taken from backdrop.plan and not from the item's plan.
void Compositor::drawBackdrop(const Item& item, const Backdrop& backdrop, DrawState& state) {
  const CompositorTarget& target = *state.target;
  const compositing::BackdropPlan& plan = backdrop.plan;
  const BackdropProgram& p = programs_->backdrop;
  useProgram(p);
  glBindTexture(GL_TEXTURE_2D, backdrop.texture);
  glUniform1i(p.tex0, 0);
  glUniform2f(p.textureSize, float(backdrop.width), float(backdrop.height));
  glUniform2f(p.valid, float(plan.reducedWidth), float(plan.reducedHeight));
  // gl_FragCoord's pixel centres to the screen's, top-based.
  if (target.firstRowIsTop) {
    glUniform4f(p.toScreen, 1, 1, float(-target.originX), float(-target.originY));
  } else {
    // Turns y over: with a height of 100 and an origin of 0, the top row's centre at 99.5 becomes
    // 100 - 99.5 = 0.5.
    glUniform4f(p.toScreen, 1, -1, float(-target.originX), float(target.pixelHeight + target.originY));
  }
  glUniform2f(p.sourceOrigin, float(plan.source.x0), float(plan.source.y0));
  glUniform1f(p.factor, float(plan.factor));
  glUniform1f(p.opacity, float(item.alpha));
  setShape(p.shape, item.bounds);
  const compositing::Parts parts = item.parts;
  glUniform1f(p.radius, parts.has(Part::Clip) ? float(std::max(item.cornerRadius, 0.0)) : 0.f);
  glUniform1f(p.pointsPerPixel,
              float(1 / (target.scale * std::sqrt(std::fabs(item.toScreen.determinant())))));
  drawQuad(p, AffineTransform::concat(item.toScreen, state.screenToClip), item.bounds, item.bounds);
}

namespace {

// The texels in which two bitmaps of one size and storage differ: the
// bounding box, empty when they are the same.
PixelRect differingTexels(const gfx::Image& a, const gfx::Image& b) {
  // Two images with the same data pointer share their pixels, so there is nothing to compare.
  if (a.data() == b.data()) return {};
  const int width = a.pixelWidth();
  const int height = a.pixelHeight();
  const size_t bytesPerTexel = a.storage() == gfx::ImageStorage::Gray ? 1 : 4;
  const size_t rowBytes = size_t(width) * bytesPerTexel;
  const size_t stride = a.stride();
  auto row = [&](const gfx::Image& image, int y) { return image.data() + size_t(y) * stride; };
  int first = 0;
  while (first < height && std::memcmp(row(a, first), row(b, first), rowBytes) == 0) ++first;
  if (first == height) return {};
  int end = height;
  while (end > first && std::memcmp(row(a, end - 1), row(b, end - 1), rowBytes) == 0) --end;
  size_t left = rowBytes;
  size_t right = 0;
  // Narrows the columns over the rows that differ. Each row is scanned only as far as the bounds
  // found so far, since only a difference outside them can widen the box.
  for (int y = first; y < end; ++y) {
    const uint8_t* p = row(a, y);
    const uint8_t* q = row(b, y);
    size_t l = 0;
    while (l < left && p[l] == q[l]) ++l;
    left = l;
    size_t r = rowBytes;
    while (r > right && p[r - 1] == q[r - 1]) --r;
    right = r;
  }
  // The left edge is rounded down and the right edge up to whole texels. With 4 bytes to a texel,
  // differences in bytes 5 to 9 give left = 5 and right = 10, hence texels 1 up to, but not
  // including, 3.
  return {int(left / bytesPerTexel), first, int((right + bytesPerTexel - 1) / bytesPerTexel), end};
}

}  // namespace

// Finds which screen pixels a redrawn bitmap really changes and notes the changed rows for
// contentTexture(). Returns false when that cannot be told, and the caller then counts the whole
// box as damage.
bool Compositor::changedPixels(const Item& item, double scale, PixelRect* changed) {
  // A shadow of the content's shape spreads any change.
  if (!item.parts.has(Part::Content) || (item.parts.has(Part::Shadow) && !item.parts.has(Part::Background))) {
    return false;
  }
  const auto found = layers_.find(item.view);
  const std::shared_ptr<const gfx::Image>& now = item.view->contents();
  if (found == layers_.end() || !now) return false;
  Layer& layer = found->second;
  const std::shared_ptr<const gfx::Image>& before = layer.uploaded;
  if (!before || layer.texture == 0 || before->pixelWidth() != now->pixelWidth() ||
      before->pixelHeight() != now->pixelHeight() || before->storage() != now->storage()) {
    return false;
  }
  const PixelRect texels = differingTexels(*before, *now);
  // The band is tied to this generation of the content, so that contentTexture() uses it for no
  // other bitmap.
  layer.bandGeneration = item.contentGeneration;
  layer.bandFirst = texels.y0;
  layer.bandEnd = texels.y1;
  if (texels.empty()) {
    *changed = {};
    return true;
  }
  // Sampled bilinearly: a texel reaches the pixels about its neighbours.
  const double w = now->pixelWidth();
  const double h = now->pixelHeight();
  const gfx::Rect& b = item.bounds;
  // Widened by one texel on each side. For a bitmap of 200 texels on a view 100 points wide,
  // texels 10 to 12 become 9 to 13, which is 4.5 to 6.5 points.
  const double x0 = std::max(texels.x0 - 1, 0), x1 = std::min(texels.x1 + 1, now->pixelWidth());
  const double y0 = std::max(texels.y0 - 1, 0), y1 = std::min(texels.y1 + 1, now->pixelHeight());
  const gfx::Rect points = gfx::makeRect(b.minX() + x0 * b.width() / w, b.minY() + y0 * b.height() / h,
                                         (x1 - x0) * b.width() / w, (y1 - y0) * b.height() / h);
  const AffineTransform toPixels = AffineTransform::concat(item.toScreen, AffineTransform::makeScale(scale, scale));
  *changed = compositing::pixelsTouching(toPixels.apply(points)).intersect(item.box);
  return true;
}

// Returns the texture to draw for the view, uploading the bitmap first if its generation has moved
// on, or 0 when there is nothing to draw. It binds textures as it works, so the caller binds the
// one it needs afterwards.
GLuint Compositor::contentTexture(View& view, DrawState& state, bool* swapRedBlue) {
  if (auto* glView = dynamic_cast<GLView*>(&view)) {
    *swapRedBlue = false;
    return glView->drawable() ? glView->drawable()->texture() : 0;
  }
  const std::shared_ptr<const gfx::Image>& image = view.contents();
  auto found = layers_.find(&view);
  if (!image) {
    if (found != layers_.end()) {
      deleteLayer(found->second);
      layers_.erase(found);
    }
    return 0;
  }
  *swapRedBlue = image->storage() != gfx::ImageStorage::Gray;

  // The address now belongs to another view, so nothing recorded for the former one may be reused.
  if (found != layers_.end() && found->second.owner.expired()) {
    deleteLayer(found->second);
    layers_.erase(found);
    found = layers_.end();
  }
  if (found == layers_.end()) {
    Layer layer;
    layer.owner = view.weak_from_this();
    // Any generation other than the view's own would do: it makes the check below see the bitmap
    // as not uploaded.
    layer.generation = view.contentsGeneration() - 1;  // uploaded below
    found = layers_.emplace(&view, layer).first;
  }
  Layer& layer = found->second;
  layer.lastFrame = state.frame;
  if (layer.generation == view.contentsGeneration() && layer.texture != 0) return layer.texture;
  if (layer.generation == view.contentsGeneration()) return 0;  // an upload that failed: not retried

  const uint64_t generation = view.contentsGeneration();
  // Recorded before the upload is tried, so that a bitmap that is too large is reported once and
  // not on each frame.
  layer.generation = generation;
  const int width = image->pixelWidth();
  const int height = image->pixelHeight();
  const int maxSide = gl::Caps::maxTextureSize();
  if (width > maxSide || height > maxSide) {
    fnd::logf("ui: a view's content of %d x %d pixels exceeds the largest texture (%d)", width, height, maxSide);
    deleteLayer(layer);
    return 0;
  }
  // 2D-layer words go up as they are; gray rows are padded to 4 bytes,
  // which is GL's default unpack alignment.
  const GLenum format = image->storage() == gfx::ImageStorage::Gray ? GL_LUMINANCE : GL_RGBA;
  if (layer.texture == 0) {
    // A spare texture of the size keeps its storage and its parameters: the
    // whole bitmap goes up into it below.
    layer.texture = takeSpareTexture(width, height, format);
    // With these fields matching, the upload below writes into the storage the spare already has
    // and allocates none.
    if (layer.texture != 0) {
      layer.width = width;
      layer.height = height;
      layer.format = format;
    }
  }
  if (layer.texture == 0) {
    glGenTextures(1, &layer.texture);
    ++layerTexturesMade_;
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, layer.texture);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (layer.width == width && layer.height == height && layer.format == format) {
    // Only the rows that differ from what the texture holds, when the frame
    // worked them out.
    int first = 0, end = height;
    // The band holds only against the bitmap in layer.uploaded. A spare texture has none recorded,
    // as it holds some other view's pixels, and gets all the rows.
    if (layer.bandGeneration == generation && layer.uploaded && image->storage() == layer.uploaded->storage()) {
      first = layer.bandFirst;
      end = layer.bandEnd;
    }
    // An empty band means that the new bitmap equals the old one: nothing goes up, but the new
    // image is still recorded as uploaded.
    if (end > first) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, width, end - first, format, GL_UNSIGNED_BYTE,
                      image->data() + size_t(first) * image->stride());
    }
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, image->data());
    layer.width = width;
    layer.height = height;
    layer.format = format;
  }
  // Holding the image keeps its pixels available for the next comparison in changedPixels().
  layer.uploaded = image;
  ++uploadCount_;
  return layer.texture;
}

void Compositor::releaseStaleLayers(const Window& window) {
  for (auto it = layers_.begin(); it != layers_.end();) {
    Layer& layer = it->second;
    // A view drawn this frame is in the window; one that was not drawn may
    // be hidden (kept) or gone (released).
    bool stale = false;
    if (layer.lastFrame != frameCount_) {
      // The owner is tested first because the key is a bare pointer: the view may be asked for its
      // window only while it is alive.
      stale = layer.owner.expired() || it->first->window() != &window;
    }
    if (stale) {
      deleteLayer(layer);
      it = layers_.erase(it);
    } else {
      ++it;
    }
  }
  // A blur view not in this frame is blurred afresh when it comes back.
  for (auto it = backdrops_.begin(); it != backdrops_.end();) {
    if (it->second.lastFrame != frameCount_) {
      if (it->second.texture != 0) glDeleteTextures(1, &it->second.texture);
      it = backdrops_.erase(it);
    } else {
      ++it;
    }
  }
}

// Retires a layer's texture, keeping it for reuse when its size and format are known and it fits
// the limit by itself, and deleting it otherwise. Afterwards the layer has no texture and no
// recorded bitmap, but the caller must erase the entry if it should go.
void Compositor::deleteLayer(Layer& layer) {
  const size_t bytes = size_t(std::max(layer.width, 0)) * size_t(std::max(layer.height, 0)) *
                       (layer.format == GL_LUMINANCE ? 1 : 4);
  if (layer.texture != 0 && layer.format != 0 && bytes > 0 && bytes <= kSpareTextureBytes) {
    spareTextures_.push_back({layer.texture, layer.width, layer.height, layer.format, bytes});
    spareTextureBytes_ += bytes;
    size_t oldest = 0;
    // Drops the oldest spares from the front. The one just added fits the limit alone, so the loop
    // stops before it reaches that one, and `oldest` stays within the list.
    while (spareTextureBytes_ > kSpareTextureBytes) {
      spareTextureBytes_ -= spareTextures_[oldest].bytes;
      glDeleteTextures(1, &spareTextures_[oldest].texture);
      ++oldest;
    }
    spareTextures_.erase(spareTextures_.begin(), spareTextures_.begin() + std::ptrdiff_t(oldest));
  } else if (layer.texture != 0) {
    glDeleteTextures(1, &layer.texture);
  }
  layer.texture = 0;
  layer.uploaded.reset();
  layer.width = layer.height = 0;
  layer.format = 0;
}

// Hands over a spare of exactly this size and format, or 0. The caller owns the texture from then
// on, and its texels are still those of its former use.
GLuint Compositor::takeSpareTexture(int width, int height, GLenum format) {
  // The latest first: the likeliest to be still resident.
  for (auto it = spareTextures_.rbegin(); it != spareTextures_.rend(); ++it) {
    if (it->width != width || it->height != height || it->format != format) continue;
    const GLuint texture = it->texture;
    spareTextureBytes_ -= it->bytes;
    // A reverse iterator's base() points one element past it, so the next one's base is the
    // element itself. The erase ends the loop's iterators, which is why the texture is read out
    // before it.
    spareTextures_.erase(std::next(it).base());
    return texture;
  }
  return 0;
}

}  // namespace ui
