#include "filters/art/structure_tensor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/art/structure_tensor_cpu.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr double kTensorSigma = 2.0;
constexpr double kKuwaharaRadius = 6.0;
constexpr double kKuwaharaAlpha = 1.0;

using Uniforms = std::function<void(GLuint program)>;

// One full quad of base/<fragment> into an RGBA target of that size and
// type; nullptr (one log line) when the program or the target is missing.
// A large half-float target costs far more to make (its memory faulted in)
// than to draw, so a pass draws into `into` when it is given one of the same
// size and type that nobody else holds any more (an earlier pass's target
// that no later pass reads), else into a new one. A pass never draws into a
// target it samples: the callers hand over only targets the pass does not
// read.
std::shared_ptr<PXRenderTarget> kernelPass(std::string_view fragment, gfx::Size size, GLenum type,
                                           const Uniforms& uniforms, std::shared_ptr<PXRenderTarget> into = nullptr) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", fragment);
  if (program == 0) {
    fnd::logf("stylisation kernel: program base:%.*s is not available", static_cast<int>(fragment.size()),
              fragment.data());
    return nullptr;
  }
  std::shared_ptr<PXRenderTarget> target;
  if (into && into.use_count() == 1 && into->size() == size) target = std::move(into);
  into.reset();
  if (!target) target = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, type);
  if (!target) return nullptr;
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  uniforms(program);
  target->drawQuad_width_height(program, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  glActiveTexture(GL_TEXTURE0);
  return target;
}

std::shared_ptr<PXRenderTarget> halfFloatPass(std::string_view fragment, gfx::Size size, const Uniforms& uniforms,
                                              std::shared_ptr<PXRenderTarget> into = nullptr) {
  return kernelPass(fragment, size, GL_HALF_FLOAT_OES, uniforms, std::move(into));
}



void bind(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

gfx::Size wholeSize(const PXTexture& texture) {
  return {std::floor(texture.size().width), std::floor(texture.size().height)};
}

std::shared_ptr<PXRenderTarget> structureTensor(const PXTexture& input, gfx::Size size,
                                                std::shared_ptr<PXRenderTarget> into = nullptr) {
  return halfFloatPass(
      "structureTensor", size,
      [&](GLuint p) {
        bind(p, "tex0", input, 0);
        PXUniforms(p).set("texSize", size);
      },
      std::move(into));
}

// The Gaussian runs as two passes of the one program, along x into
// `scratch` then along y into `into` (each a new target unless it can be
// reused), so its cost grows with sigma and not with its square. The input
// may be handed over as `into`: only the x pass reads it. Afterwards
// `scratch` holds the x pass's target, free for the caller's next pass.
std::shared_ptr<PXRenderTarget> gaussian(const PXTexture& input, gfx::Size size, double sigma, GLenum type,
                                         std::shared_ptr<PXRenderTarget>& scratch,
                                         std::shared_ptr<PXRenderTarget> into = nullptr) {
  const PXGaussianTaps taps = pxGaussianTaps(sigma);
  const auto axisPass = [&](const PXTexture& from, int axis, std::shared_ptr<PXRenderTarget> target) {
    return kernelPass(
        "gaussian", size, type,
        [&](GLuint p) {
          bind(p, "tex0", from, 0);
          PXUniforms(p).set("sigma", sigma);
          PXUniforms(p).set("centreWeight", taps.weights[0]);
          PXUniforms(p).setVec4("weights", taps.weights.data() + 1, 3);
          PXUniforms(p).set("reach", taps.reach);
          PXUniforms(p).set("texSize", size);
          PXUniforms(p).set("direction", axis == 0 ? 1.0f : 0.0f, axis == 0 ? 0.0f : 1.0f);
        },
        std::move(target));
  };
  scratch = axisPass(input, 0, std::move(scratch));
  if (!scratch) return nullptr;
  return axisPass(*scratch, 1, std::move(into));
}

std::shared_ptr<PXRenderTarget> lineOfAnisotropy(const PXTexture& tensor, gfx::Size size,
                                                 std::shared_ptr<PXRenderTarget> into = nullptr) {
  return halfFloatPass("loa", size, [&](GLuint p) { bind(p, "tex0", tensor, 0); }, std::move(into));
}

// The looks built on these kernels work through about six half-float
// targets of the picture's size at once: the three a kernel hands from pass
// to pass, the coarser levels, the looks' own 8-bit targets. The pool keeps
// that much, so that at full size none of them is made afresh twice.
void keepWorkingSetFor(gfx::Size size) {
  constexpr size_t kBytesPerPixel = 6 * 8;
  PXTexturePool::keepWorkingSet(static_cast<size_t>(std::max(size.width, 0.0)) *
                                static_cast<size_t>(std::max(size.height, 0.0)) * kBytesPerPixel);
}

// On the CPU the kernels' passes need no targets: the pool keeps only their
// 8-bit results and the looks' 8-bit targets beside them.
void keepCpuWorkingSetFor(gfx::Size size) {
  constexpr size_t kBytesPerPixel = 4 * 4;
  PXTexturePool::keepWorkingSet(static_cast<size_t>(std::max(size.width, 0.0)) *
                                static_cast<size_t>(std::max(size.height, 0.0)) * kBytesPerPixel);
}

// The bytes a CPU kernel reads and writes. At the preview's sizes they stay
// with the thread from render to render; a larger picture's go back to the
// pixel pool when the kernel is done.
class CpuKernelBytes {
 public:
  static constexpr size_t kKeptBytes = size_t{16} << 20;

  explicit CpuKernelBytes(gfx::Size size)
      : width_(static_cast<int>(size.width)), height_(static_cast<int>(size.height)) {
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
    thread_local ScratchBuffer keptIn, keptOut;
    if (bytes <= kKeptBytes) {
      in_ = keptIn.get(bytes);
      out_ = keptOut.get(bytes);
    } else {
      in_ = ownIn_.get(bytes);
      out_ = ownOut_.get(bytes);
    }
  }

  // The texture's pixels read back into `in`; false when it cannot be read
  // through a framebuffer (the GPU passes then run instead).
  bool read(const PXTexture& image) {
    return in_ && out_ && PXRenderTarget::readPixelsOfTexture_toBuffer(image, in_);
  }
  const uint8_t* in() const { return in_; }
  uint8_t* out() { return out_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // `out` as a new 8-bit target of the picture's size, or nullptr.
  std::shared_ptr<PXRenderTarget> upload() const {
    const gfx::Size size{static_cast<double>(width_), static_cast<double>(height_)};
    keepCpuWorkingSetFor(size);
    auto target = PXRenderTarget::initWithSize(size);
    if (!target || !target->replaceRows(0, height_, out_)) {
      fnd::log("stylisation kernel: the CPU result could not be uploaded");
      return nullptr;
    }
    return target;
  }

 private:
  int width_, height_;
  ScratchBuffer ownIn_, ownOut_;
  uint8_t* in_ = nullptr;
  uint8_t* out_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- sector weights

void computeSectorWeights(float* grid, int k, int N, int n, float sigma_r, float sigma_s) {
  if (!grid || n <= 0 || N <= 0) return;
  const auto cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  const auto centre = [n](int index) { return static_cast<float>(index) - static_cast<float>(n) / 2 + 0.5f; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float x = centre(j), y = centre(i);
      float t = std::atan2(y, x) / (2 * std::numbers::pi_v<float>) + static_cast<float>(k) / static_cast<float>(N);
      if (t > 0.5f) t -= 1;
      if (t < -0.5f) t += 1;
      const bool inside = std::fabs(t) <= 0.5f / static_cast<float>(N) &&
                          std::sqrt(x * x + y * y) < static_cast<float>(n) / 2;
      grid[static_cast<size_t>(i) * n + j] = inside ? 1.0f : 0.0f;
    }
  }
  const std::vector<float> indicator(grid, grid + cells);
  const int half = static_cast<int>(std::ceil(2 * sigma_s));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Summed in double: mirrored cells add the same terms in the opposite
      // order, and the grid must come out exactly symmetric.
      double sum = 0, weights = 0;
      for (int di = -half; di <= half; ++di) {
        for (int dj = -half; dj <= half; ++dj) {
          const int ii = i + di, jj = j + dj;
          if (ii < 0 || jj < 0 || ii >= n || jj >= n) continue;
          const double w = std::exp(-static_cast<double>(di * di + dj * dj) / (2.0 * sigma_s * sigma_s));
          sum += w * indicator[static_cast<size_t>(ii) * n + jj];
          weights += w;
        }
      }
      grid[static_cast<size_t>(i) * n + j] = weights > 0 ? static_cast<float>(sum / weights) : 0;
    }
  }
  float largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float x = centre(j), y = centre(i);
      float& cell = grid[static_cast<size_t>(i) * n + j];
      cell *= std::exp(-(x * x + y * y) / (2 * sigma_r * sigma_r));
      largest = std::max(largest, cell);
    }
  }
  if (largest > 0) {
    for (size_t c = 0; c < cells; ++c) grid[c] /= largest;
  }
}

// ---------------------------------------------------------------- PXGPUMSAKF

PXGPUMSAKF::PXGPUMSAKF() { initWeightsFunc(); }

PXGPUMSAKF::~PXGPUMSAKF() = default;

void PXGPUMSAKF::initWeightsFunc() {
  std::vector<float> grid(static_cast<size_t>(kWeightGridSize) * kWeightGridSize);
  computeSectorWeights(grid.data(), 0, 4, kWeightGridSize, 7.75f, 2.5575f);
  // Sector k's weight at u is the grid at u turned by -k quarter turns,
  // (x, y) -> (y, -x), sampled at 0.5 + u as GL samples the texture.
  const auto at = [&grid](double x, double y) {
    const auto texel = [](double coordinate) {
      return std::clamp(static_cast<int>(std::floor(coordinate * kWeightGridSize)), 0, kWeightGridSize - 1);
    };
    return grid[static_cast<size_t>(texel(0.5 + y)) * kWeightGridSize + texel(0.5 + x)];
  };
  size_t entry = 0;
  const auto addPoint = [&](double x, double y) {
    sectorWeights_[entry++] = at(x, y);
    sectorWeights_[entry++] = at(y, -x);
    sectorWeights_[entry++] = at(-x, -y);
    sectorWeights_[entry++] = at(-y, x);
  };
  addPoint(0, 0);
  for (int j = 0; j <= 2; ++j) {
    for (int i = 1; i <= 3; ++i) {
      if (i * i + j * j <= 9) addPoint(i / 6.0, j / 6.0);
    }
  }
  texK0123_ = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {kWeightGridSize, kWeightGridSize}, GL_LUMINANCE, GL_LUMINANCE, GL_FLOAT, grid.data(), GL_CLAMP_TO_EDGE);
}

int PXGPUMSAKF::constrainMultiScaleLevel_ofSize(int wanted, gfx::Size size) {
  const int m = static_cast<int>(std::min(std::floor(size.width), std::floor(size.height)));
  if (wanted < 1 || m < 1) return 1;
  if ((m >> (wanted - 1)) > 0) return wanted;
  for (int i = 1; i <= wanted - 1; ++i) {
    if ((m >> i) >= 1 && (m >> (i + 1)) < 1) return i;
  }
  return 1;
}

int PXGPUMSAKF::constrainMultiScaleLevel_ofImage(int wanted, const PXTexture& image) {
  return constrainMultiScaleLevel_ofSize(wanted, image.size());
}

gfx::Size PXGPUMSAKF::calculateSizeOfSize_atLevel(gfx::Size size, int level) {
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  return {static_cast<double>(w >> level), static_cast<double>(h >> level)};
}

gfx::Size PXGPUMSAKF::calculateSizeOfImage_atLevel(const PXTexture& image, int level) {
  return calculateSizeOfSize_atLevel(image.size(), level);
}

std::shared_ptr<PXRenderTarget> PXGPUMSAKF::process_quantizaiton_detail(const PXTexture& image, double quantization,
                                                                        double detail) {
  lastLevelSizes_.clear();
  if (!texK0123_ || texK0123_->texture() == 0 || image.texture() == 0) {
    fnd::log("stylisation kernel: no sector weights or no picture; nothing abstracted");
    return nullptr;
  }
  const int levels = constrainMultiScaleLevel_ofImage(kWantedLevels, image);
  if (!usesGPUPasses_) {
    if (CpuKernelBytes bytes(wholeSize(image)); bytes.read(image)) {
      for (int level = levels - 1; level >= 0; --level) {
        lastLevelSizes_.push_back(calculateSizeOfImage_atLevel(image, level));
      }
      cpuAbstraction(bytes.in(), bytes.width(), bytes.height(), levels, quantization, detail, sectorWeights_,
                     bytes.out());
      return bytes.upload();
    }
  }
  keepWorkingSetFor(wholeSize(image));
  const auto kuwahara = [&](const PXTexture& source, const PXTexture& flow, gfx::Size size,
                            std::shared_ptr<PXRenderTarget> into) {
    return halfFloatPass(
        "akf", size,
        [&](GLuint p) {
          bind(p, "src", source, 0);
          bind(p, "K0123", *texK0123_, 1);
          bind(p, "tfm", flow, 2);
          PXUniforms(p).set("texSize", size);
          PXUniforms(p).set("radius", kKuwaharaRadius);
          PXUniforms(p).set("q", quantization);
          PXUniforms(p).set("alpha", kKuwaharaAlpha);
          PXUniforms(p).setVec4("sectorWeights", sectorWeights_.data(), kSectorWeightPoints);
        },
        std::move(into));
  };

  // Each level draws through three targets of its size, handed from pass
  // to pass as soon as nothing reads them any more.
  const gfx::Size coarsest = calculateSizeOfImage_atLevel(image, levels - 1);
  lastLevelSizes_.push_back(coarsest);
  auto tensor = structureTensor(image, coarsest);
  if (!tensor) return nullptr;
  const PXRenderTarget& rawTensor = *tensor;
  std::shared_ptr<PXRenderTarget> scratch;
  auto previousTensor = gaussian(rawTensor, coarsest, kTensorSigma, GL_HALF_FLOAT_OES, scratch, std::move(tensor));
  if (!previousTensor) return nullptr;
  auto flow = lineOfAnisotropy(*previousTensor, coarsest, std::move(scratch));
  if (!flow) return nullptr;
  auto previous = kuwahara(image, *flow, coarsest, nullptr);
  flow.reset();
  if (!previous) return nullptr;

  for (int level = levels - 2; level >= 0; --level) {
    const gfx::Size size = calculateSizeOfImage_atLevel(image, level);
    lastLevelSizes_.push_back(size);
    auto mixed = halfFloatPass("combimage", size, [&](GLuint p) {
      bind(p, "texFK", image, 0);
      bind(p, "texFK1", *previous, 1);
      PXUniforms(p).set("level", level);
      PXUniforms(p).set("ps", 0.9);
      PXUniforms(p).set("pd", detail);
      PXUniforms(p).set("tau_v", 0.1);
      PXUniforms(p).set("coarseSize", previous->size());
    });
    previous.reset();
    if (!mixed) return nullptr;
    auto levelTensor = structureTensor(*mixed, size);
    if (!levelTensor) return nullptr;
    const PXRenderTarget& rawLevelTensor = *levelTensor;
    std::shared_ptr<PXRenderTarget> spare;
    auto smoothed = gaussian(rawLevelTensor, size, kTensorSigma, GL_HALF_FLOAT_OES, spare, std::move(levelTensor));
    if (!smoothed) return nullptr;
    auto combined = halfFloatPass(
        "combST", size,
        [&](GLuint p) {
          bind(p, "texJK", *smoothed, 0);
          bind(p, "texJK1", *previousTensor, 1);
          PXUniforms(p).set("coarseSize", previousTensor->size());
        },
        std::move(spare));
    if (!combined) return nullptr;
    previousTensor = std::move(combined);
    auto levelFlow = lineOfAnisotropy(*previousTensor, size, std::move(smoothed));
    if (!levelFlow) return nullptr;
    // The finest level's tensor is read by nothing after its flow, and its
    // target takes the result.
    if (level == 0) spare = std::move(previousTensor);
    previous = kuwahara(*mixed, *levelFlow, size, std::move(spare));
    if (!previous) return nullptr;
  }
  return previous;
}

// ---------------------------------------------------------------- PXGPUFDoG

std::shared_ptr<PXRenderTarget> PXGPUFDoG::sobel(const PXTexture& image) {
  const gfx::Size size = wholeSize(image);
  auto edges = kernelPass("sobel", size, GL_UNSIGNED_BYTE, [&](GLuint p) {
    bind(p, "tex0", image, 0);
    PXUniforms(p).set("texSize", size);
  });
  if (!edges) return nullptr;
  std::shared_ptr<PXRenderTarget> scratch;
  const PXRenderTarget& rawEdges = *edges;
  return gaussian(rawEdges, size, 0.5, GL_UNSIGNED_BYTE, scratch, std::move(edges));
}

std::shared_ptr<PXRenderTarget> PXGPUFDoG::process_width_blackness_detail(const PXTexture& image, double width,
                                                                          double blackness, double detail) {
  if (image.texture() == 0) {
    fnd::log("stylisation kernel: no picture; no outlines drawn");
    return nullptr;
  }
  const gfx::Size size = wholeSize(image);
  if (!usesGPUPasses_) {
    if (CpuKernelBytes bytes(size); bytes.read(image)) {
      cpuOutlines(bytes.in(), bytes.width(), bytes.height(), width, blackness, detail, bytes.out());
      return bytes.upload();
    }
  }
  // Three targets of the input's size carry the whole chain, each handed to
  // the next pass that does not read it.
  keepWorkingSetFor(size);
  auto tensor = structureTensor(image, size);
  if (!tensor) return nullptr;
  const PXRenderTarget& rawTensor = *tensor;
  std::shared_ptr<PXRenderTarget> spare;
  auto smoothed = gaussian(rawTensor, size, kTensorSigma, GL_HALF_FLOAT_OES, spare, std::move(tensor));
  if (!smoothed) return nullptr;
  const auto flow = lineOfAnisotropy(*smoothed, size, std::move(spare));
  if (!flow) return nullptr;
  spare = std::move(smoothed);
  const auto bilateral = [&](const PXTexture& input, int pass, std::shared_ptr<PXRenderTarget> into) {
    return halfFloatPass(
        "bf", size,
        [&](GLuint p) {
          bind(p, "img", input, 0);
          bind(p, "tfm", *flow, 1);
          PXUniforms(p).setInt("pass", pass);
          PXUniforms(p).set("sigma_d", 3.0);
          PXUniforms(p).set("sigma_r", 0.045);
          PXUniforms(p).set("img_size", size);
        },
        std::move(into));
  };
  auto across = bilateral(image, 0, std::move(spare));
  if (!across) return nullptr;
  auto filtered = bilateral(*across, 1, nullptr);
  if (!filtered) return nullptr;
  auto dog = halfFloatPass(
      "fdog0", size,
      [&](GLuint p) {
        bind(p, "img", *filtered, 0);
        bind(p, "tfm", *flow, 1);
        PXUniforms(p).set("tau", 0.99);
        PXUniforms(p).set("sigma_e", width);
        PXUniforms(p).set("sigma_r", static_cast<float>(width * static_cast<double>(1.6f)));
        PXUniforms(p).set("img_size", size);
      },
      std::move(across));
  if (!dog) return nullptr;
  auto outlines = halfFloatPass(
      "fdog1", size,
      [&](GLuint p) {
        bind(p, "img", *dog, 0);
        bind(p, "tfm", *flow, 1);
        PXUniforms(p).set("phi", blackness);
        PXUniforms(p).set("sigma_m", 6.5 - detail);
        PXUniforms(p).set("img_size", size);
      },
      std::move(filtered));
  if (!outlines) return nullptr;
  spare = std::move(dog);
  const PXRenderTarget& rawOutlines = *outlines;
  return gaussian(rawOutlines, size, 1.0, GL_HALF_FLOAT_OES, spare, std::move(outlines));
}

bool structureTensorKernelsSupported() {
  return gl::hasExtension("GL_OES_texture_float") && gl::hasExtension("GL_OES_texture_half_float") &&
         gl::hasExtension("_color_buffer_half_float");
}
