#pragma once
// The GL pass that draws the history thumbnails of a fused run of point
// steps (step_thumbnail_piece.h draws a piece's thumbnails with it; the
// chain, chain_rendering.cpp, asks whether it can run).

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/gl/gl.h"
#include "platform/graphics/image.h"
#include "platform/ui/screen.h"

// The history thumbnails of the steps inside a fused run of point steps,
// made without their full-size results. A thumbnail pixel is the linear
// sample of four texels of the picture; those texels of the picture before
// the run are gathered into a small target (thumbnailTaps), each step of
// the run is drawn on them with its own program (what its own pass gives
// those texels), and each thumbnail weighs them as the sampling would
// (thumbnailMix), so it is the step-by-step render's thumbnail within a
// level.
class RunThumbnails {
 public:
  // From the picture before the run; nothing when a program or target
  // cannot be had (the run then goes step by step).
  // Whether its programs can be had: a run whose thumbnails cannot be drawn
  // so goes step by step.
  static bool available() { return filterPassProgram("thumbnailTaps") != 0 && filterPassProgram("thumbnailMix") != 0; }

  static std::optional<RunThumbnails> of(const PXTexture& before) {
    const GLuint taps = filterPassProgram("thumbnailTaps");
    const GLuint mix = filterPassProgram("thumbnailMix");
    if (taps == 0 || mix == 0) return std::nullopt;
    RunThumbnails thumbnails;
    const double side = static_cast<float>(ui::mainScreen().scale) * static_cast<float>(PXHistoryThumbnailDimension);
    const double w = before.size().width, h = before.size().height;
    // As PXImageWrapper::generateSquareThumbnailTexture draws it: the
    // shorter side fills the square, centred.
    const gfx::Size drawn = w >= h ? gfx::Size{side * w / h, side} : gfx::Size{side, side * h / w};
    thumbnails.side_ = side;
    thumbnails.pictureSize_ = before.size();
    thumbnails.scale_ = {side / drawn.width, side / drawn.height};
    thumbnails.mix_ = mix;
    thumbnails.taps_ = drawFilterPass(before, taps, {2 * side, 2 * side}, thumbnails.geometry());
    if (!thumbnails.taps_) return std::nullopt;
    return thumbnails;
  }

  // Draws the texels after the next step of the run; a neutral step's are
  // the ones before it.
  void addStep(const PXPointStep& step) {
    if (auto drawn = drawPointStep(step, *taps_)) taps_ = std::move(drawn);
    stepTaps_.push_back(taps_);
  }

  // The thumbnails of the steps added, weighed side by side into one
  // target and read back once: on the software rasteriser every target
  // drawn and every read-back costs a round of its threads, far more than
  // these small draws. A thumbnail so drawn may be a level from one drawn
  // into a target of its own (the rasteriser interpolates from the target's
  // origin).
  std::vector<std::shared_ptr<gfx::Image>> images() const {
    std::vector<std::shared_ptr<gfx::Image>> images;
    if (stepTaps_.empty()) return images;
    const int side = static_cast<int>(side_);
    const size_t count = stepTaps_.size();
    auto sheet = PXRenderTarget::initWithSize({side_ * double(count), side_});
    // Reused by this thread's renders: a new buffer of this size would be
    // fresh pages every time.
    thread_local std::vector<uint8_t> pixels;
    pixels.clear();
    if (sheet) {
      sheet->setAsCurrentRenderTarget();
      PXRenderTarget::useProgram(mix_);
      for (size_t i = 0; i < count; ++i) {
        PXRenderTarget::bindSampler_texName_texture_texUnit(mix_, "tex0", *stepTaps_[i], 0);
        geometry()(mix_);
        // The whole quad of a thumbnail's own target, through its place.
        glViewport(static_cast<GLint>(i) * side, 0, side, side);
        sheet->drawQuad_width_height(mix_, static_cast<int32_t>(sheet->size().width), side);
      }
      glViewport(0, 0, static_cast<GLsizei>(sheet->size().width), side);
      pixels.resize(size_t(side) * count * size_t(side) * 4);
      if (!sheet->fillPixelDataToBuffer(pixels.data())) pixels.clear();
    }
    const size_t sheetStride = size_t(side) * count * 4;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && stepTaps_[i] == stepTaps_[i - 1]) {
        images.push_back(images.back());
        continue;
      }
      std::shared_ptr<gfx::Image> image;
      if (!pixels.empty()) {
        image = gfx::Image::createByFilling(side, side, gfx::PixelLayout::RGBAPremultiplied,
                                            [&](uint8_t* out, size_t stride) {
                                              for (int y = 0; y < side; ++y) {
                                                std::memcpy(out + size_t(y) * stride,
                                                            pixels.data() + size_t(y) * sheetStride +
                                                                i * size_t(side) * 4,
                                                            size_t(side) * 4);
                                              }
                                              return true;
                                            });
      }
      images.push_back(image ? image->withScaleAndOrientation(ui::mainScreen().scale, gfx::Orientation::Up) : nullptr);
    }
    return images;
  }

 private:
  PXFilterPassUniforms geometry() const {
    return [this](GLuint program) {
      PXUniforms(program).set("texSize", pictureSize_);
      PXUniforms(program).set("thumbScale", scale_.width, scale_.height);
      PXUniforms(program).set("thumbOffset", 0.5 - 0.5 * scale_.width, 0.5 - 0.5 * scale_.height);
      PXUniforms(program).set("side", side_);
    };
  }

  double side_ = 0;
  gfx::Size pictureSize_;
  gfx::Size scale_;
  GLuint mix_ = 0;
  std::shared_ptr<PXRenderTarget> taps_;
  std::vector<std::shared_ptr<PXRenderTarget>> stepTaps_;
};
