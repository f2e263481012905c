#include "engine/filter_pass.h"

#include <string>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"

GLuint filterPassProgram(std::string_view fragmentShader) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", fragmentShader);
  if (program == 0) {
    fnd::logf("filter pass: program base:%.*s is not available; image left unchanged",
              static_cast<int>(fragmentShader.size()), fragmentShader.data());
  }
  return program;
}

std::shared_ptr<PXTexture> filterPassInput(PXImageWrapper& image) {
  if (image.isEmpty()) {
    fnd::log("filter pass: the image is empty; nothing to filter");
    return nullptr;
  }
  std::shared_ptr<PXTexture> texture = image.getTexture();
  if (!texture || texture->texture() == 0) {
    fnd::log("filter pass: the image has no texture to draw from; image left unchanged");
    return nullptr;
  }
  return texture;
}

std::shared_ptr<PXRenderTarget> drawFilterPass(const PXTexture& input, GLuint program, gfx::Size targetSize,
                                               const PXFilterPassUniforms& setUniforms, PXFilterPassSampling sampling) {
  if (program == 0) return nullptr;
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(targetSize, GL_RGBA, GL_RGBA,
                                                                        GL_UNSIGNED_BYTE);
  if (!target) return nullptr;
  // A per-pixel pass at the input's size: nearest. Anything else keeps the
  // texture's filtering (the guard compares against an impossible size).
  const bool perPixel = sampling == PXFilterPassSampling::PerPixel;
  PXScopedNearestSampling nearest(input, perPixel ? target->size() : gfx::Size{-1, -1});
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", input, 0);
  if (setUniforms) setUniforms(program);
  target->drawQuad_width_height(program, static_cast<int32_t>(targetSize.width),
                                static_cast<int32_t>(targetSize.height));
  // Passes with more inputs bind them on further units; the next drawing
  // expects unit 0 active again.
  glActiveTexture(GL_TEXTURE0);
  return target;
}

bool runFilterPass(PXImageWrapper& image, std::string_view fragmentShader, const PXFilterPassUniforms& setUniforms,
                   PXFilterPassSampling sampling) {
  // The program is asked for before the image is converted, so a failed
  // build leaves even the image's form alone.
  const GLuint program = filterPassProgram(fragmentShader);
  if (program == 0) return false;
  const auto input = filterPassInput(image);
  if (!input) return false;
  auto target = drawFilterPass(*input, program, input->size(), setUniforms, sampling);
  if (!target) return false;
  image.setTexture(std::move(target));
  return true;
}
