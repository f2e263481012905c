#include "engine/point_steps_on_cpu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/gl/target.h"
#include "platform/graphics/image.h"
#include "platform/graphics/pixel_convert.h"
#include "platform/graphics/pixel_pool.h"

namespace {

std::atomic<double> cpuThreshold{kPointStepsCPUMinimumPixels};

// Rows a band holds while every step goes over it: about 256 KB of a
// 12-megapixel picture's rows, which stays in the cache from one step to
// the next.
constexpr int64_t kBandBytes = 256 * 1024;

}  // namespace

// Each pixel is loaded and stored as one word: byte stores would oblige the
// compiler to reload the next channel (a byte may alias the tables).
PX_AVX2_CLONES void PXMapChannels(uint8_t* p, size_t count, const uint8_t* red, const uint8_t* green,
                                  const uint8_t* blue) {
  static_assert(std::endian::native == std::endian::little, "a pixel's first byte is its word's lowest");
  for (uint8_t* end = p + count * 4; p != end; p += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, p, 4);
    pixel = uint32_t(red[pixel & 0xFF]) | uint32_t(green[(pixel >> 8) & 0xFF]) << 8 |
            uint32_t(blue[(pixel >> 16) & 0xFF]) << 16 | (pixel & 0xFF000000u);
    std::memcpy(p, &pixel, 4);
  }
}

double pointStepsCPUMinimumPixels() { return cpuThreshold.load(); }

void setPointStepsCPUMinimumPixels(double pixels) { cpuThreshold.store(pixels); }

bool pointStepsRunOnCPU(gfx::Size size) { return size.width * size.height >= pointStepsCPUMinimumPixels(); }

std::optional<PXPointStepsOnCPU> PXPointStepsOnCPU::of(std::span<const PXPointStep> steps) {
  PXPointStepsOnCPU ready;
  for (const PXPointStep& step : steps) {
    if (step.program.empty()) continue;
    if (!step.eachChannel) {
      if (!step.pixels) return std::nullopt;
      ready.stages_.push_back({step.pixels, {}});
      continue;
    }
    // Each step's tables drawn through its own program alone, so that every
    // level is rounded as a pass of its own writes it; a run of such steps
    // is one set of tables, composed here.
    uint8_t levels[PXTexture::kLutEntries * 4];
    if (!drawPointStepLevels(step, levels)) return std::nullopt;
    if (ready.stages_.empty() || ready.stages_.back().pixels) {
      Stage& identity = ready.stages_.emplace_back();
      for (auto& table : identity.tables) {
        for (size_t level = 0; level < table.size(); ++level) table[level] = uint8_t(level);
      }
    }
    auto& tables = ready.stages_.back().tables;
    for (size_t c = 0; c < 3; ++c) {
      for (uint8_t& entry : tables[c]) entry = levels[size_t(entry) * 4 + c];
    }
  }
  return ready;
}

void PXPointStepsOnCPU::apply(uint8_t* rgba, size_t count) const {
  for (const Stage& stage : stages_) {
    if (stage.pixels) {
      stage.pixels(rgba, count);
    } else {
      PXMapChannels(rgba, count, stage.tables[0].data(), stage.tables[1].data(), stage.tables[2].data());
    }
  }
}

bool PXReadTextureWorkingBands(GLuint texture, int width, int height, uint8_t* out,
                               const std::function<void(uint8_t* rows, int64_t count)>& work) {
  const std::shared_ptr<gl::Context> owner = gl::Context::current();
  if (texture == 0 || !out || width < 1 || height < 1 || !owner) return false;
  const size_t rowBytes = size_t(width) * 4;
  const int64_t bandRows = std::max<int64_t>(1, kBandBytes / int64_t(rowBytes));
  // Strips of whole bands, about a megabyte: the first is soon read, and
  // the reads of a 12-megapixel picture spread over every reader.
  const int64_t stripRows = std::min<int64_t>(height, bandRows * 4);
  const int64_t strips = (height + stripRows - 1) / stripRows;
  const int64_t bands = (height + bandRows - 1) / bandRows;
  const int workers = parallelWorkerCount();
  // The driver reads a texture on the calling thread alone, so a few
  // threads read at once, each through its own context of the share group
  // (the calling thread through its own).
  const int readers = static_cast<int>(std::min<int64_t>({int64_t(workers), strips, 1 + gl::Context::kMaxHelpers}));
  if (readers > 1) glFinish();  // what this context drew is complete before the helpers read it
  std::unique_ptr<std::atomic<bool>[]> stripRead(new std::atomic<bool>[size_t(strips)]);
  for (int64_t strip = 0; strip < strips; ++strip) stripRead[strip].store(false, std::memory_order_relaxed);
  std::atomic<int64_t> nextStrip{0};
  std::atomic<int64_t> nextBand{0};
  std::atomic<bool> readFailed{false};
  const auto readStrips = [&] {
    for (int64_t strip; (strip = nextStrip.fetch_add(1, std::memory_order_relaxed)) < strips;) {
      const int64_t top = strip * stripRows;
      const int rows = static_cast<int>(std::min<int64_t>(stripRows, height - top));
      if (!readFailed.load(std::memory_order_relaxed) &&
          !gl::readTexturePixelRows(texture, width, static_cast<int>(top), rows, out + size_t(top) * rowBytes)) {
        readFailed = true;
      }
      stripRead[strip].store(true, std::memory_order_release);
      stripRead[strip].notify_all();
    }
  };
  const auto workBands = [&] {
    for (int64_t band; (band = nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
      const int64_t top = band * bandRows;
      const int64_t rows = std::min<int64_t>(bandRows, height - top);
      std::atomic<bool>& read = stripRead[top / stripRows];
      while (!read.load(std::memory_order_acquire)) read.wait(false, std::memory_order_acquire);
      if (readFailed.load(std::memory_order_relaxed)) continue;
      work(out + size_t(top) * rowBytes, rows);
    }
  };
  // The readers read every strip first, then work bands as the others do,
  // who take the bands in order as their strips come in. A reader without
  // a context leaves the strips to the others; the calling thread always
  // has one.
  parallelBands(workers, [&](int64_t firstWorker, int64_t endWorker) {
    for (int64_t worker = firstWorker; worker < endWorker; ++worker) {
      if (worker == 0) {
        readStrips();
      } else if (worker < readers) {
        const gl::HelperContextScope helper(owner);
        if (helper.ok()) readStrips();
      }
      workBands();
    }
  }, 1);
  return !readFailed;
}

uint8_t* PXWorkPixelsInBands(PXImageWrapper& image, const std::function<void(uint8_t* rgba, size_t count)>& work) {
  const int width = image.getWidth();
  const int height = image.getHeight();
  if (width < 1 || height < 1) return nullptr;
  const size_t rowBytes = size_t(width) * 4;
  const auto rowsWork = [&](uint8_t* rows, int64_t count) { work(rows, size_t(count) * size_t(width)); };
  const std::shared_ptr<PXTexture> texture = image.form() == PXImageWrapper::Form::Texture ? image.getTexture() : nullptr;
  if (texture && texture->texture() != 0 && gfx::imageSizeAllowed(width, height)) {
    const size_t bytes = rowBytes * size_t(height);
    std::unique_ptr<uint8_t[]> pixels = gfx::PixelPool::take(bytes, "PXImageWrapper");
    if (pixels && PXReadTextureWorkingBands(texture->texture(), width, height, pixels.get(), rowsWork)) {
      image.setPixelDataPointer_width_height(std::move(pixels), width, height);
      return image.getPixelData();
    }
    // A texture the driver cannot read as it stands goes the long way below.
    if (pixels) gfx::PixelPool::give(std::move(pixels), bytes);
  }
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return nullptr;
  const int64_t bandRows = std::max<int64_t>(1, kBandBytes / int64_t(rowBytes));
  const int64_t bands = (height + bandRows - 1) / bandRows;
  std::atomic<int64_t> nextBand{0};
  parallelBands(std::min<int64_t>(bands, parallelWorkerCount()), [&](int64_t, int64_t) {
    for (int64_t band; (band = nextBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
      const int64_t top = band * bandRows;
      rowsWork(pixels + size_t(top) * rowBytes, std::min(bandRows, height - top));
    }
  }, 1);
  return pixels;
}

bool drawPointRunOnCPU(const PXPointRun& run, uint8_t* out, bool imageStorage) {
  if (!run.input || run.input->texture() == 0 || !out) return false;
  const std::optional<PXPointStepsOnCPU> steps = PXPointStepsOnCPU::of(run.steps);
  if (!steps) return false;
  const int width = static_cast<int>(run.input->size().width);
  const int height = static_cast<int>(run.input->size().height);
  const size_t rowBytes = size_t(width) * 4;
  return PXReadTextureWorkingBands(run.input->texture(), width, height, out, [&](uint8_t* rows, int64_t count) {
    steps->apply(rows, size_t(count) * size_t(width));
    if (imageStorage) {
      gfx::pixelconv::convert(rows, rowBytes, gfx::pixelconv::Format::RGBAPremultiplied, rows, rowBytes,
                              gfx::pixelconv::Format::NativePremultiplied, width, int(count));
    }
  });
}

std::shared_ptr<PXTexture> PXCentreTexelsOf(PXImageWrapper& image) {
  const int width = image.getWidth();
  const int height = image.getHeight();
  if (width < 1 || height < 1) return nullptr;
  const int w = width % 2 ? 1 : 2, h = height % 2 ? 1 : 2;
  const int x = (width - w) / 2, y = (height - h) / 2;
  if (image.form() != PXImageWrapper::Form::PixelData) {
    const auto input = filterPassInput(image);
    if (!input) return nullptr;
    return PXRenderTarget::initWithRegion_ofTexture({{double(x), double(y)}, {double(w), double(h)}}, *input);
  }
  const uint8_t* pixels = image.getPixelData();
  if (!pixels) return nullptr;
  uint8_t centre[2 * 2 * 4];
  for (int row = 0; row < h; ++row) {
    std::copy_n(pixels + (size_t(y + row) * size_t(width) + size_t(x)) * 4, size_t(w) * 4, centre + row * w * 4);
  }
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(w), double(h)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, centre, GL_CLAMP_TO_EDGE);
  if (!texture || texture->texture() == 0) return nullptr;
  return texture;
}

std::shared_ptr<gfx::Image> imageOfPointRunOnCPU(const PXPointRun& run) {
  if (!run.input) return nullptr;
  const int width = static_cast<int>(run.input->size().width);
  const int height = static_cast<int>(run.input->size().height);
  if (!gfx::checkImageSize(width, height, "point steps on the CPU")) return nullptr;
  const size_t stride = gfx::Image::strideFor(width, gfx::ImageStorage::Premultiplied);
  gfx::PixelBuffer pixels = gfx::allocatePixels(stride * size_t(height), false, "point steps on the CPU");
  if (!pixels || !drawPointRunOnCPU(run, pixels.get(), true)) return nullptr;
  return gfx::Image::adopt(std::move(pixels), width, height, gfx::ImageStorage::Premultiplied);
}
