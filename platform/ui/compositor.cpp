#include "platform/ui/compositor.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/gl/program_cache.h"
#include "platform/gl/target.h"
#include "platform/graphics/image.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/compositor_geometry.h"
#include "platform/ui/compositor_parts.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/window.h"

namespace ui {

using gfx::AffineTransform;
using compositing::Part;
using compositing::PixelRect;

namespace {

struct RectProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint color = -1, shape = -1, radius = -1, border = -1, sigma = -1, pointsPerPixel = -1;
};

struct LayerProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, swapRedBlue = -1, opacity = -1, shape = -1, radius = -1, pointsPerPixel = -1;
};

struct ShadowProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, color = -1, tapStep = -1;
};

struct BackdropProgram {
  GLuint program = 0;
  GLint position = -1;
  GLint quad = -1, toClip = -1, textureRect = -1;
  GLint tex0 = -1, origin = -1, textureSize = -1, copied = -1, tapStep = -1;
  GLint opacity = -1, shape = -1, radius = -1, pointsPerPixel = -1;
};

// Premultiplied, with the opacity applied.
void premultiplied(const gfx::Color& c, double opacity, float out[4]) {
  const double a = std::clamp(c.a * opacity, 0.0, 1.0);
  out[0] = float(std::clamp(c.r, 0.0, 1.0) * a);
  out[1] = float(std::clamp(c.g, 0.0, 1.0) * a);
  out[2] = float(std::clamp(c.b, 0.0, 1.0) * a);
  out[3] = float(a);
}

gfx::Rect outset(const gfx::Rect& r, double by) {
  return gfx::makeRect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

}  // namespace

struct Compositor::Programs {
  RectProgram rect;
  LayerProgram layer;
  ShadowProgram shadow;
  BackdropProgram backdrop;
};

// What one frame carries down the tree.
struct Compositor::DrawState {
  const CompositorTarget* target = nullptr;
  AffineTransform screenToClip;  // screen points -> clip space
  PixelRect scissor;             // the clip in force (the whole target at the root)
  uint64_t frame = 0;
};

namespace {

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
  const GLfloat matrix[9] = {float(toClip.a),  float(toClip.b),  0,  // column-major
                             float(toClip.c),  float(toClip.d),  0,  //
                             float(toClip.tx), float(toClip.ty), 1};
  glUniformMatrix3fv(p.toClip, 1, GL_FALSE, matrix);
  glUniform4f(p.quad, float(quad.minX()), float(quad.minY()), float(quad.width()), float(quad.height()));
  if (p.textureRect >= 0) {
    glUniform4f(p.textureRect, float(textureRect.minX()), float(textureRect.minY()),
                float(std::max(textureRect.width(), 1e-6)), float(std::max(textureRect.height(), 1e-6)));
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void setShape(GLint location, const gfx::Rect& r) {
  glUniform4f(location, float(r.midX()), float(r.midY()), float(r.width() / 2), float(r.height() / 2));
}

}  // namespace

Compositor::Compositor(std::shared_ptr<gl::Context> context) : context_(std::move(context)) {}

Compositor::~Compositor() {
  if (layers_.empty() && quadBuffer_ == 0 && backdropCopy_ == 0) return;
  const bool current = context_ && context_->isCurrent();
  std::unique_ptr<gl::ContextScope> scope;
  if (!current) {
    scope = std::make_unique<gl::ContextScope>(context_);
    if (!scope->ok()) {
      fnd::log("ui: the compositor's textures could not be released: its GL context cannot be made current");
      return;
    }
  }
  for (auto& [view, layer] : layers_) deleteLayer(layer);
  if (quadBuffer_ != 0) glDeleteBuffers(1, &quadBuffer_);
  for (GLuint texture : {backdropCopy_, backdropAcross_}) {
    if (texture != 0) glDeleteTextures(1, &texture);
  }
}

bool Compositor::prepare() {
  if (programs_) return true;
  auto programs = std::make_unique<Programs>();
  gl::ProgramCache& shaders = gl::ProgramCache::shared();
  const GLuint rect = shaders.program("ui_quad", "ui_rect");
  const GLuint layer = shaders.program("ui_quad", "ui_layer");
  const GLuint shadow = shaders.program("ui_quad", "ui_shadow");
  const GLuint backdrop = shaders.program("ui_quad", "ui_backdrop");
  if (rect == 0 || layer == 0 || shadow == 0 || backdrop == 0) {
    fnd::log("ui: the compositor's programs could not be built");
    return false;
  }
  RectProgram& r = programs->rect;
  LayerProgram& l = programs->layer;
  ShadowProgram& s = programs->shadow;
  BackdropProgram& b = programs->backdrop;
  bool ok = lookUp(r, rect,
                   {{&r.color, "color"},
                    {&r.shape, "shape"},
                    {&r.radius, "radius"},
                    {&r.border, "border"},
                    {&r.sigma, "sigma"},
                    {&r.pointsPerPixel, "pointsPerPixel"}});
  ok = lookUp(l, layer,
              {{&l.tex0, "tex0"},
               {&l.swapRedBlue, "swapRedBlue"},
               {&l.opacity, "opacity"},
               {&l.shape, "shape"},
               {&l.radius, "radius"},
               {&l.pointsPerPixel, "pointsPerPixel"}}) &&
       ok;
  ok = lookUp(s, shadow, {{&s.tex0, "tex0"}, {&s.color, "color"}, {&s.tapStep, "tapStep"}}) && ok;
  ok = lookUp(b, backdrop,
              {{&b.tex0, "tex0"},
               {&b.origin, "origin"},
               {&b.textureSize, "textureSize"},
               {&b.copied, "copied"},
               {&b.tapStep, "tapStep"},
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
    const GLfloat corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &quadBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  programs_ = std::move(programs);
  return true;
}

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
    if (view->isHidden()) continue;
    if (auto* glView = dynamic_cast<GLView*>(view)) glView->redrawIfNeeded();
    for (const auto& child : view->subviews()) pending.push_back(child.get());
  }

  if (!target.bind()) {
    fnd::log("ui: the compositor's target could not be bound");
    return false;
  }
  ++frameCount_;
  glViewport(target.originX, target.originY, target.pixelWidth, target.pixelHeight);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glScissor(target.originX, target.originY, target.pixelWidth, target.pixelHeight);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
  glActiveTexture(GL_TEXTURE0);

  DrawState state;
  state.target = &target;
  state.frame = frameCount_;
  state.scissor = {0, 0, target.pixelWidth, target.pixelHeight};
  // Screen points -> pixels -> clip space, rows flipped for a window.
  const double w = target.pixelWidth;
  const double h = target.pixelHeight;
  const AffineTransform pixelsToClip = target.firstRowIsTop ? AffineTransform{2 / w, 0, 0, 2 / h, -1, -1}
                                                            : AffineTransform{2 / w, 0, 0, -2 / h, -1, 1};
  state.screenToClip = AffineTransform::concat(AffineTransform::makeScale(target.scale, target.scale), pixelsToClip);

  drawView(window, window.presentationTransformToSuperview(), window.presentationAlpha(), state);

  // Later drawing (the engine's) feeds attributes from client memory.
  for (GLint position : {programs_->rect.position, programs_->layer.position, programs_->shadow.position,
                         programs_->backdrop.position}) {
    glDisableVertexAttribArray(GLuint(position));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glUseProgram(0);
  releaseStaleLayers(window);
  return gl::checkError("ui::Compositor::compose");
}

void Compositor::drawView(View& view, const AffineTransform& toScreen, double alpha, DrawState& state) {
  if (view.isHidden() || !(alpha > 0)) return;
  const double det = std::fabs(toScreen.determinant());
  if (!(det > 0) || !std::isfinite(det)) return;  // flattened to nothing
  const gfx::Rect bounds = view.presentationBounds();
  const AffineTransform toClip = AffineTransform::concat(toScreen, state.screenToClip);
  const double pointsPerPixel = 1 / (state.target->scale * std::sqrt(det));
  // Every part drawn below is one the view asks for there: the CPU
  // compositor draws a frame only of the parts it knows.
  const compositing::Parts parts = compositing::partsOf(view);
  const double cornerRadius = parts.has(Part::RoundedCorners) ? view.cornerRadius() : 0.0;
  const bool clips = parts.has(Part::Clip);
  const Programs& programs = *programs_;

  auto useProgram = [](GLuint program, GLint position) {
    glUseProgram(program);
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  };
  auto drawRect = [&](const gfx::Rect& quad, const gfx::Rect& shape, double radius, double border, double sigma,
                      const float color[4]) {
    const RectProgram& p = programs.rect;
    useProgram(p.program, p.position);
    glUniform4fv(p.color, 1, color);
    setShape(p.shape, shape);
    glUniform1f(p.radius, float(radius));
    glUniform1f(p.border, float(border));
    glUniform1f(p.sigma, float(sigma));
    glUniform1f(p.pointsPerPixel, float(pointsPerPixel));
    drawQuad(p, toClip, quad, shape);
  };

  bool swapRedBlue = false;
  const GLuint texture = contentTexture(view, state, &swapRedBlue);
  const GLuint content = parts.has(Part::Content) || parts.has(Part::Drawable) ? texture : 0;
  const gfx::Color background = view.presentationBackgroundColor();
  const bool hasBackground = parts.has(Part::Background);

  // Shadow.
  if (parts.has(Part::Shadow)) {
    const gfx::Size offset = view.shadowOffset();
    const gfx::Rect shape = gfx::makeRect(bounds.minX() + offset.width, bounds.minY() + offset.height,
                                          bounds.width(), bounds.height());
    const double sigma = std::max(view.shadowRadius(), 0.0) / 2;
    const gfx::Rect quad = outset(shape, 3 * sigma + pointsPerPixel);
    float color[4];
    premultiplied(view.shadowColor(), std::min(view.shadowOpacity(), 1.0) * alpha, color);
    if (hasBackground) {
      drawRect(quad, shape, cornerRadius, 0, sigma, color);
    } else if (content != 0) {
      const ShadowProgram& p = programs.shadow;
      useProgram(p.program, p.position);
      glBindTexture(GL_TEXTURE_2D, content);
      glUniform1i(p.tex0, 0);
      glUniform4fv(p.color, 1, color);
      glUniform2f(p.tapStep, float(0.75 * sigma / std::max(bounds.width(), 1e-6)),
                  float(0.75 * sigma / std::max(bounds.height(), 1e-6)));
      drawQuad(p, toClip, quad, shape);
    }
  }

  // What lies under a blur view, blurred, before its tint goes over it.
  if (parts.has(Part::Backdrop)) {
    if (const auto* blur = dynamic_cast<const BlurView*>(&view)) {
      drawBackdrop(*blur, toScreen, toClip, alpha, pointsPerPixel, state);
    }
  }

  // Background.
  if (hasBackground) {
    float color[4];
    premultiplied(background, alpha, color);
    drawRect(bounds, bounds, cornerRadius, 0, 0, color);
  }

  // Content.
  if (content != 0) {
    const LayerProgram& p = programs.layer;
    useProgram(p.program, p.position);
    glBindTexture(GL_TEXTURE_2D, content);
    glUniform1i(p.tex0, 0);
    glUniform1f(p.swapRedBlue, swapRedBlue ? 1.f : 0.f);
    glUniform1f(p.opacity, float(alpha));
    setShape(p.shape, bounds);
    glUniform1f(p.radius, clips ? float(cornerRadius) : 0.f);
    glUniform1f(p.pointsPerPixel, float(pointsPerPixel));
    drawQuad(p, toClip, bounds, bounds);
  }

  // Subviews, cut to the bounds' box on the screen when the view clips.
  if (!view.subviews().empty()) {
    const PixelRect outer = state.scissor;
    bool visible = true;
    if (clips) {
      const AffineTransform toPixels =
          AffineTransform::concat(toScreen, AffineTransform::makeScale(state.target->scale, state.target->scale));
      state.scissor = outer.intersect(compositing::clipOf(toPixels.apply(bounds)));
      visible = !state.scissor.empty();
      if (visible) {
        const PixelRect& s = state.scissor;
        const int y = state.target->firstRowIsTop ? s.y0 : state.target->pixelHeight - s.y1;
        glScissor(s.x0 + state.target->originX, y + state.target->originY, s.x1 - s.x0, s.y1 - s.y0);
      }
    }
    if (visible) {
      const auto children = view.subviews();  // a draw callback may change the tree
      for (const auto& child : children) {
        drawView(*child, AffineTransform::concat(child->presentationTransformToSuperview(), toScreen),
                 alpha * child->presentationAlpha(), state);
      }
    }
    if (clips) {
      state.scissor = outer;
      const int y = state.target->firstRowIsTop ? outer.y0 : state.target->pixelHeight - outer.y1;
      glScissor(outer.x0 + state.target->originX, y + state.target->originY, outer.x1 - outer.x0,
                outer.y1 - outer.y0);
    }
  }

  // Border, inside the bounds, over everything.
  if (parts.has(Part::Border)) {
    float color[4];
    premultiplied(view.borderColor(), alpha, color);
    drawRect(bounds, bounds, cornerRadius, view.borderWidth(), 0, color);
  }
}

void Compositor::drawBackdrop(const BlurView& view, const AffineTransform& toScreen, const AffineTransform& toClip,
                              double alpha, double pointsPerPixel, DrawState& state) {
  const CompositorTarget& target = *state.target;
  const gfx::Rect bounds = view.presentationBounds();
  const AffineTransform toPixels =
      AffineTransform::concat(toScreen, AffineTransform::makeScale(target.scale, target.scale));
  const double sigma = view.blurRadius() * target.scale;
  // Three sigma around the view feed its edges; the screen's own edges are
  // held out to.
  const compositing::BackdropArea area = compositing::backdropArea(toPixels.apply(bounds), state.scissor, sigma,
                                                                   target.pixelWidth, target.pixelHeight);
  if (area.covered.empty() || !(sigma > 0)) return;
  const PixelRect& source = area.source;
  const int width = source.x1 - source.x0;
  const int height = source.y1 - source.y0;
  // The framebuffer's rows run from the bottom of the viewport.
  const int y = target.firstRowIsTop ? source.y0 : target.pixelHeight - source.y1;

  // Grown only, so that every blur view of every frame reuses them.
  if (width > backdropWidth_ || height > backdropHeight_) {
    backdropWidth_ = std::max(width, backdropWidth_);
    backdropHeight_ = std::max(height, backdropHeight_);
    for (GLuint* texture : {&backdropCopy_, &backdropAcross_}) {
      if (*texture == 0) glGenTextures(1, texture);
      glBindTexture(GL_TEXTURE_2D, *texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // The copy is RGB, which a window's framebuffer without alpha can give
      // too; the pass across is drawn into, so RGBA.
      const GLenum format = texture == &backdropCopy_ ? GL_RGB : GL_RGBA;
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), backdropWidth_, backdropHeight_, 0, format, GL_UNSIGNED_BYTE,
                   nullptr);
    }
  }
  glBindTexture(GL_TEXTURE_2D, backdropCopy_);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, source.x0 + target.originX, y + target.originY, width, height);

  const BackdropProgram& p = programs_->backdrop;
  glUseProgram(p.program);
  glEnableVertexAttribArray(GLuint(p.position));
  glVertexAttribPointer(GLuint(p.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glUniform1i(p.tex0, 0);
  glUniform2f(p.textureSize, float(backdropWidth_), float(backdropHeight_));
  glUniform2f(p.copied, float(width), float(height));

  // Across, from the copy into the second texture, pixel for pixel.
  {
    const gl::ScopedReadBinding into(gl::currentFramebuffer(), backdropAcross_);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUniform2f(p.origin, 0, 0);
    glUniform2f(p.tapStep, float(sigma / 4), 0);
    glUniform1f(p.opacity, 1);
    glUniform1f(p.radius, 0);
    const AffineTransform pixelsToClip{2.0 / width, 0, 0, 2.0 / height, -1, -1};
    drawQuad(p, pixelsToClip, gfx::makeRect(0, 0, width, height), gfx::makeRect(0, 0, width, height));
  }
  glViewport(target.originX, target.originY, target.pixelWidth, target.pixelHeight);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);

  // Down, onto the screen under the view.
  glBindTexture(GL_TEXTURE_2D, backdropAcross_);
  glUniform2f(p.origin, float(source.x0 + target.originX), float(y + target.originY));
  glUniform2f(p.tapStep, 0, float(sigma / 4));
  glUniform1f(p.opacity, float(alpha));
  setShape(p.shape, bounds);
  glUniform1f(p.radius, view.clipsToBounds() ? float(std::max(view.cornerRadius(), 0.0)) : 0.f);
  glUniform1f(p.pointsPerPixel, float(pointsPerPixel));
  drawQuad(p, toClip, bounds, bounds);
}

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

  if (found != layers_.end() && found->second.owner.expired()) {
    deleteLayer(found->second);
    layers_.erase(found);
    found = layers_.end();
  }
  if (found == layers_.end()) {
    Layer layer;
    layer.owner = view.weak_from_this();
    layer.generation = view.contentsGeneration() - 1;  // uploaded below
    found = layers_.emplace(&view, layer).first;
  }
  Layer& layer = found->second;
  layer.lastFrame = state.frame;
  if (layer.generation == view.contentsGeneration() && layer.texture != 0) return layer.texture;
  if (layer.generation == view.contentsGeneration()) return 0;  // an upload that failed: not retried

  layer.generation = view.contentsGeneration();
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
    glGenTextures(1, &layer.texture);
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
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, image->data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, image->data());
    layer.width = width;
    layer.height = height;
    layer.format = format;
  }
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
      stale = layer.owner.expired() || it->first->window() != &window;
    }
    if (stale) {
      deleteLayer(layer);
      it = layers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Compositor::deleteLayer(Layer& layer) {
  if (layer.texture != 0) glDeleteTextures(1, &layer.texture);
  layer.texture = 0;
  layer.width = layer.height = 0;
  layer.format = 0;
}

}  // namespace ui
