/*
 * Turns the bright spots of an image into vertex arrays and draws them as blended sprites.
 * process() records the image size, loads the sprite texture and hands the image to
 * generateFaculaData(), which gets a reduced map from the dilation filter, reads it back and
 * passes the bytes to generateFaculaDataFromMap(). That step fills five parallel arrays and
 * faculaCount_, which drawFaculas() later submits in one call. The image size has to be set first,
 * because the map scale, the spot positions and the projection all derive from it.
 */
#include "filters/effect/lens_blur_spots.h"

#include <algorithm>
#include <array>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/effect/lens_blur.h"
#include "filters/shared/attribute_arrays.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace lens_blur_spots {
namespace {

// process() looks both values up by exactly these names, so a rename here has to be made there
// too. The limit 64.0 / 640 is 0.1.
constexpr PXParameterRow kLensBlurSpotsRecord[] = {
    pxFloatParameter("dilationStrengthToWidth", 0, 64.0 / 640),
    pxFloatParameter("blurRadiusToWidth", 0, 1),
};

// The same name is what drawFaculas() asks the shader manager for.
constexpr std::string_view kLensBlurPrograms[] = {"lensblur_bokeh"};

// The constructor finds its row by the className text, so that string and the one in the
// constructor must stay equal.
constexpr PXFilterDescriptor kLensBlurSpotFilters[] = {
    {.internalName = "lensblur",
     .className = "PXLensBlurFilter",
     .displayName = "Lens Blur",
     .gpuSupported = &PXLensBlurFilter::GPUSupported,
     .programs = kLensBlurPrograms,
     .parameters = kLensBlurSpotsRecord,
     .make = PXMakeFilter<PXLensBlurFilter>},
};

}  // namespace
}  // namespace lens_blur_spots

PXLensBlurFilter::PXLensBlurFilter() {
  applyDescriptor(PXDescriptorRow(lens_blur_spots::kLensBlurSpotFilters, "PXLensBlurFilter"));
}

PXLensBlurFilter::~PXLensBlurFilter() = default;

// The answer rests on one extension, framebuffer fetch, which lets a fragment shader read the
// colour already in the target.
bool PXLensBlurFilter::GPUSupported() { return gl::hasExtension("GL_EXT_shader_framebuffer_fetch"); }

// Scales by the shorter side and never enlarges: 4000 x 3000 gives 640 / 3000, about 0.213, while
// 500 x 400 gives 1. An empty size also gives 1, which avoids a division by zero.
double PXLensBlurFilter::mapScaleForImageSize(gfx::Size size) {
  const double W = size.width, H = size.height;
  if (W <= 0 || H <= 0) return 1;
  return W < H ? std::min(W, double{kMapShortSide}) / W : std::min(H, double{kMapShortSide}) / H;
}

void PXLensBlurFilter::process(PXImageWrapper& image) {
  const gfx::Size size = image.getSize();
  if (size.width <= 0 || size.height <= 0) return;
  // Stored before the map is made, since generateFaculaData() takes the map scale from it and the
  // spot positions are spread over it.
  originalImageSize_ = size;
  // The image's own texture, read and never drawn into: the image stays as it was.
  const std::shared_ptr<PXTexture> texture = image.getTexture();
  if (!texture) return;
  // Loaded before the spots are built because the sprite corners are half this texture's size;
  // without it the counting falls back to a 64 x 64 sprite. It is then kept for later images.
  if (!bokehImageTexture_) {
    bokehImageTexture_ = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter("lensblur_bokeh.tif",
                                                                                     GL_CLAMP_TO_EDGE, true, true);
  }
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  dilationFilter_ = std::make_shared<PXDilationFilter>();
  dilationFilter_->setDilationStrengthToWidth(container.getFloatValueForParameter("dilationStrengthToWidth"));
  generateFaculaData(texture);
  // The full-size dilation that would follow has no reader: only its radius is kept.
  dilationFilter_->setBlurRadiusToWidth(container.getFloatValueForParameter("blurRadiusToWidth"));
}

void PXLensBlurFilter::generateFaculaData(const std::shared_ptr<PXTexture>& texture) {
  if (!texture) return;
  if (!dilationFilter_) dilationFilter_ = std::make_shared<PXDilationFilter>();
  const std::shared_ptr<PXTexture> map =
      dilationFilter_->calculateFaculaMapFrom_scale(texture, mapScaleForImageSize(originalImageSize_));
  // A missing map still goes through the counting, with a null pointer, so that the arrays of an
  // earlier image are emptied and drawFaculas() draws nothing.
  if (!map || map->size().width <= 0) {
    fnd::log("PXLensBlurFilter: no bright-spot map; no spots");
    generateFaculaDataFromMap(nullptr, 0, 0);
    return;
  }
  const auto w = static_cast<int32_t>(map->size().width), h = static_cast<int32_t>(map->size().height);
  // Four bytes per map pixel, as the counting below steps through them.
  mapPixels_.resize(static_cast<size_t>(w) * h * 4);
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(*map, mapPixels_.data())) {
    fnd::log("PXLensBlurFilter: the bright-spot map cannot be read; no spots");
    generateFaculaDataFromMap(nullptr, 0, 0);
    return;
  }
  generateFaculaDataFromMap(mapPixels_.data(), w, h);
}

void PXLensBlurFilter::generateFaculaDataFromMap(const uint8_t* rgba, int32_t w, int32_t h) {
  faculaMapSize_ = {static_cast<double>(w), static_cast<double>(h)};
  // A null map counts as zero pixels. Both loops over pixels are then skipped, the second by the
  // early return that also comes before the divisions by w and h.
  const size_t pixelCount = rgba ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  // Gives the mean of the three colours, or -1 for a pixel that is no spot. The smallest accepted
  // sum, 600, gives 200 and the largest, 765, gives 255, so the result always fits the 256
  // counters. Both passes must use this same test, or the counts would not match the spots placed.
  const auto brightness = [](const uint8_t* p) -> int32_t {
    if (p[3] == 0) return -1;
    const int32_t sum = p[0] + p[1] + p[2];
    return sum >= kThresholdSum ? sum / 3 : -1;
  };
  // Counting sort by brightness, dimmest first; past the cap the dimmest go.
  std::array<int64_t, 256> counters{};
  for (size_t i = 0; i < pixelCount; ++i) {
    const int32_t b = brightness(rgba + i * 4);
    if (b >= 0) ++counters[static_cast<size_t>(b)];
  }
  std::array<int64_t, 256> taken{};  // spots kept per brightness
  int64_t room = kMaxFaculas;
  // Hands out the room from the brightest level down. With 15000 spots at 255 and 8000 at 254, the
  // first level keeps all of its spots, the second keeps 5000, and dimmer levels get none.
  for (int b = 255; b >= 0; --b) {
    taken[static_cast<size_t>(b)] = std::min(counters[static_cast<size_t>(b)], room);
    room -= taken[static_cast<size_t>(b)];
  }
  std::array<int64_t, 256> next{};
  int64_t total = 0;
  // Turns the kept counts into the first index of each level. With 3 spots kept at 200 and 2 at
  // 255, level 200 starts at 0 and level 255 at 3.
  for (size_t b = 0; b < 256; ++b) {
    next[b] = total;
    total += taken[b];
  }
  faculaCount_ = static_cast<int32_t>(total);

  const auto spots = static_cast<size_t>(faculaCount_);
  // Each spot has two triangles, so six vertices: two floats each for corner, position and texture
  // coordinate (12), four for colour (24) and one for scale (6). Assigning also drops what an
  // earlier, longer run left behind.
  vertexData_.assign(spots * 12, 0);
  positionData_.assign(spots * 12, 0);
  texcoordData_.assign(spots * 12, 0);
  colorData_.assign(spots * 24, 0);
  scaleData_.assign(spots * 6, 0);
  if (spots == 0) return;

  const gfx::Size sprite = bokehImageTexture_ ? bokehImageTexture_->size() : gfx::Size{64, 64};
  const float hw = static_cast<float>(sprite.width) / 2, hh = static_cast<float>(sprite.height) / 2;
  static constexpr float kTexcoords[12] = {0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};
  // Corner offsets in sprite pixels around the spot's centre, listed in the same vertex order as
  // kTexcoords; changing one order alone would scramble the sprite.
  const float corners[12] = {-hw, -hh, hw, -hh, -hw, hh, -hw, hh, hw, -hh, hw, hh};
  for (size_t k = 0; k < spots; ++k) {
    std::copy(std::begin(kTexcoords), std::end(kTexcoords), texcoordData_.begin() + static_cast<ptrdiff_t>(k * 12));
    std::copy(std::begin(corners), std::end(corners), vertexData_.begin() + static_cast<ptrdiff_t>(k * 12));
  }
  // Map pixels carried onto the image; the same as (i - W/2, j - H/2) when
  // the map has the image's size.
  const double W = originalImageSize_.width > 0 ? originalImageSize_.width : w;
  const double H = originalImageSize_.height > 0 ? originalImageSize_.height : h;
  // With a 1280-pixel side and a 640-pixel map the factor is 2, so map column 0 lands at -640 and
  // column 320 at 0, the image centre.
  const double sx = W / w, sy = H / h;
  std::array<int64_t, 256> placed{};
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const uint8_t* p = rgba + (static_cast<size_t>(j) * w + i) * 4;
      const int32_t b = brightness(p);
      if (b < 0) continue;
      const auto slot = static_cast<size_t>(b);
      // Within one brightness the spots met last are the ones past the cap.
      if (placed[slot] >= taken[slot]) continue;
      // Start of the level plus the spots already placed in it. The check against taken keeps k
      // inside this level's range, and so inside the arrays.
      const auto k = static_cast<size_t>(next[slot] + placed[slot]++);
      const float position[2] = {static_cast<float>(i * sx - W / 2), static_cast<float>(j * sy - H / 2)};
      // Alpha is used twice: halved as the sprite's opacity and whole as its scale. Alpha 255
      // gives 0.5 and 1, alpha 51 gives 0.1 and 0.2.
      const float color[4] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f * 0.5f};
      const float factor = p[3] / 255.0f;
      // Position, colour and scale are the same for the whole sprite but are read per vertex, so
      // they are repeated six times.
      for (size_t v = 0; v < 6; ++v) {
        positionData_[k * 12 + v * 2] = position[0];
        positionData_[k * 12 + v * 2 + 1] = position[1];
        std::copy(std::begin(color), std::end(color), colorData_.begin() + static_cast<ptrdiff_t>(k * 24 + v * 4));
        scaleData_[k * 6 + v] = factor;
      }
    }
  }
}

void PXLensBlurFilter::drawFaculas(PXRenderTarget& target) {
  if (faculaCount_ == 0) return;
  // The program is fetched at the first draw and then reused, so a filter that only runs process()
  // never asks for it.
  if (programBokeh_ == 0) {
    programBokeh_ = PXShaderManager::instance().getProgramVS_FS("lensblur_bokeh", "lensblur_bokeh");
  }
  if (!bokehImageTexture_) {
    bokehImageTexture_ = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter("lensblur_bokeh.tif",
                                                                                     GL_CLAMP_TO_EDGE, true, true);
  }
  if (programBokeh_ == 0 || bokehImageTexture_->size().width <= 0) return;
  // bokehSize() reports 0 until a draw has got this far.
  bokehSize_ = kBokehSize;
  PXRenderTarget::useProgram(programBokeh_);
  PXRenderTarget::bindSampler_texName_texture_texUnit(programBokeh_, "bokehTex", *bokehImageTexture_, 0);
  // Brings the corners from texture pixels to the wanted size: a texture 64 wide gives 30 / 64,
  // about 0.47. The width check above rules out a zero divisor.
  PXUniforms(programBokeh_).set("scaleFactor", kBokehSize / bokehImageTexture_->size().width);
  const auto W = static_cast<float>(originalImageSize_.width), H = static_cast<float>(originalImageSize_.height);
  PXUniforms(programBokeh_).set("imageSize", W, H);
  // Row 0 of the image at the target's first row, in the target's own convention.
  float matrix[16];
  // The two projections differ only in the swapped bottom and top, which flips the picture
  // vertically. Both put the origin at the image centre, where the spot positions are measured
  // from.
  if (target.isOffscreen()) {
    matrixOrtho(matrix, -W / 2, W / 2, -H / 2, H / 2, -1, 1);
  } else {
    matrixOrtho(matrix, -W / 2, W / 2, H / 2, -H / 2, -1, 1);
  }
  PXUniforms(programBokeh_).setMatrix4("matrix", matrix);
  PXAttributeArrays arrays(programBokeh_);
  arrays.set("vertex", 2, GL_FLOAT, vertexData_.data());
  arrays.set("position", 2, GL_FLOAT, positionData_.data());
  arrays.set("texcoord0", 2, GL_FLOAT, texcoordData_.data());
  arrays.set("color", 4, GL_FLOAT, colorData_.data());
  arrays.set("bokehScale", 1, GL_FLOAT, scaleData_.data());
  glEnable(GL_BLEND);
  // This blend depends on drawing order, which is why the arrays are sorted. Blending is switched
  // off again afterwards, but the blend function stays as set here.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  PXRenderTarget::drawVertexArrayProgram_mode_first_count(programBokeh_, GL_TRIANGLES, 0, faculaCount_ * 6);
  glDisable(GL_BLEND);
}

std::span<const PXFilterDescriptor> lensBlurSpotFilterDescriptors() { return lens_blur_spots::kLensBlurSpotFilters; }
