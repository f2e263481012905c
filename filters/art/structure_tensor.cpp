#include "filters/art/structure_tensor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr double kTensorSigma = 2.0;
constexpr double kKuwaharaRadius = 6.0;
constexpr double kKuwaharaAlpha = 1.0;

using Uniforms = std::function<void(GLuint program)>;

// One full quad of base/<fragment> into a new RGBA target of that size and
// type; nullptr (one log line) when the program or the target is missing.
std::shared_ptr<PXRenderTarget> kernelPass(std::string_view fragment, gfx::Size size, GLenum type,
                                           const Uniforms& uniforms) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", fragment);
  if (program == 0) {
    fnd::logf("stylisation kernel: program base:%.*s is not available", static_cast<int>(fragment.size()),
              fragment.data());
    return nullptr;
  }
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, type);
  if (!target) return nullptr;
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  uniforms(program);
  target->drawQuad_width_height(program, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  glActiveTexture(GL_TEXTURE0);
  return target;
}

std::shared_ptr<PXRenderTarget> halfFloatPass(std::string_view fragment, gfx::Size size, const Uniforms& uniforms) {
  return kernelPass(fragment, size, GL_HALF_FLOAT_OES, uniforms);
}

void setFloat(GLuint p, const char* name, double value) {
  glUniform1f(glGetUniformLocation(p, name), static_cast<float>(value));
}

void setSize(GLuint p, const char* name, gfx::Size size) {
  glUniform2f(glGetUniformLocation(p, name), static_cast<float>(size.width), static_cast<float>(size.height));
}

void bind(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

gfx::Size wholeSize(const PXTexture& texture) {
  return {std::floor(texture.size().width), std::floor(texture.size().height)};
}

std::shared_ptr<PXRenderTarget> structureTensor(const PXTexture& input, gfx::Size size) {
  return halfFloatPass("structureTensor", size, [&](GLuint p) {
    bind(p, "tex0", input, 0);
    setSize(p, "texSize", size);
  });
}

// The Gaussian runs as two passes of the one program, along x then along y,
// so its cost grows with sigma and not with its square.
std::shared_ptr<PXRenderTarget> gaussian(const PXTexture& input, gfx::Size size, double sigma, GLenum type) {
  std::shared_ptr<PXRenderTarget> across;
  const PXTexture* from = &input;
  for (int axis = 0; axis < 2; ++axis) {
    auto pass = kernelPass("gaussian", size, type, [&](GLuint p) {
      bind(p, "tex0", *from, 0);
      setFloat(p, "sigma", sigma);
      setSize(p, "texSize", size);
      glUniform2f(glGetUniformLocation(p, "direction"), axis == 0 ? 1.0f : 0.0f, axis == 0 ? 0.0f : 1.0f);
    });
    if (!pass) return nullptr;
    across = std::move(pass);
    from = across.get();
  }
  return across;
}

std::shared_ptr<PXRenderTarget> lineOfAnisotropy(const PXTexture& tensor, gfx::Size size) {
  return halfFloatPass("loa", size, [&](GLuint p) { bind(p, "tex0", tensor, 0); });
}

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
  const auto kuwahara = [&](const PXTexture& source, const PXTexture& flow, gfx::Size size) {
    return halfFloatPass("akf", size, [&](GLuint p) {
      bind(p, "src", source, 0);
      bind(p, "K0123", *texK0123_, 1);
      bind(p, "tfm", flow, 2);
      setSize(p, "texSize", size);
      setFloat(p, "radius", kKuwaharaRadius);
      setFloat(p, "q", quantization);
      setFloat(p, "alpha", kKuwaharaAlpha);
    });
  };

  const gfx::Size coarsest = calculateSizeOfImage_atLevel(image, levels - 1);
  lastLevelSizes_.push_back(coarsest);
  auto tensor = structureTensor(image, coarsest);
  if (!tensor) return nullptr;
  auto previousTensor = gaussian(*tensor, coarsest, kTensorSigma, GL_HALF_FLOAT_OES);
  if (!previousTensor) return nullptr;
  tensor = lineOfAnisotropy(*previousTensor, coarsest);
  if (!tensor) return nullptr;
  auto previous = kuwahara(image, *tensor, coarsest);
  tensor.reset();
  if (!previous) return nullptr;

  for (int level = levels - 2; level >= 0; --level) {
    const gfx::Size size = calculateSizeOfImage_atLevel(image, level);
    lastLevelSizes_.push_back(size);
    auto mixed = halfFloatPass("combimage", size, [&](GLuint p) {
      bind(p, "texFK", image, 0);
      bind(p, "texFK1", *previous, 1);
      setFloat(p, "level", level);
      setFloat(p, "ps", 0.9);
      setFloat(p, "pd", detail);
      setFloat(p, "tau_v", 0.1);
      setSize(p, "coarseSize", previous->size());
    });
    previous.reset();
    if (!mixed) return nullptr;
    auto levelTensor = structureTensor(*mixed, size);
    if (!levelTensor) return nullptr;
    auto smoothed = gaussian(*levelTensor, size, kTensorSigma, GL_HALF_FLOAT_OES);
    if (!smoothed) return nullptr;
    levelTensor = halfFloatPass("combST", size, [&](GLuint p) {
      bind(p, "texJK", *smoothed, 0);
      bind(p, "texJK1", *previousTensor, 1);
      setSize(p, "coarseSize", previousTensor->size());
    });
    if (!levelTensor) return nullptr;
    previousTensor = std::move(levelTensor);
    auto flow = lineOfAnisotropy(*previousTensor, size);
    if (!flow) return nullptr;
    previous = kuwahara(*mixed, *flow, size);
    if (!previous) return nullptr;
  }
  return previous;
}

// ---------------------------------------------------------------- PXGPUFDoG

std::shared_ptr<PXRenderTarget> PXGPUFDoG::sobel(const PXTexture& image) {
  const gfx::Size size = wholeSize(image);
  auto edges = kernelPass("sobel", size, GL_UNSIGNED_BYTE, [&](GLuint p) {
    bind(p, "tex0", image, 0);
    setSize(p, "texSize", size);
  });
  if (!edges) return nullptr;
  return gaussian(*edges, size, 0.5, GL_UNSIGNED_BYTE);
}

std::shared_ptr<PXRenderTarget> PXGPUFDoG::process_width_blackness_detail(const PXTexture& image, double width,
                                                                          double blackness, double detail) {
  if (image.texture() == 0) {
    fnd::log("stylisation kernel: no picture; no outlines drawn");
    return nullptr;
  }
  const gfx::Size size = wholeSize(image);
  auto tensor = structureTensor(image, size);
  if (!tensor) return nullptr;
  auto smoothed = gaussian(*tensor, size, kTensorSigma, GL_HALF_FLOAT_OES);
  if (!smoothed) return nullptr;
  const auto flow = lineOfAnisotropy(*smoothed, size);
  if (!flow) return nullptr;
  tensor.reset();
  smoothed.reset();
  const auto bilateral = [&](const PXTexture& input, int pass) {
    return halfFloatPass("bf", size, [&](GLuint p) {
      bind(p, "img", input, 0);
      bind(p, "tfm", *flow, 1);
      glUniform1i(glGetUniformLocation(p, "pass"), pass);
      setFloat(p, "sigma_d", 3.0);
      setFloat(p, "sigma_r", 0.045);
      setSize(p, "img_size", size);
    });
  };
  auto across = bilateral(image, 0);
  if (!across) return nullptr;
  auto filtered = bilateral(*across, 1);
  if (!filtered) return nullptr;
  across.reset();
  auto dog = halfFloatPass("fdog0", size, [&](GLuint p) {
    bind(p, "img", *filtered, 0);
    bind(p, "tfm", *flow, 1);
    setFloat(p, "tau", 0.99);
    setFloat(p, "sigma_e", width);
    setFloat(p, "sigma_r", static_cast<float>(width * static_cast<double>(1.6f)));
    setSize(p, "img_size", size);
  });
  filtered.reset();
  if (!dog) return nullptr;
  auto outlines = halfFloatPass("fdog1", size, [&](GLuint p) {
    bind(p, "img", *dog, 0);
    bind(p, "tfm", *flow, 1);
    setFloat(p, "phi", blackness);
    setFloat(p, "sigma_m", 6.5 - detail);
    setSize(p, "img_size", size);
  });
  dog.reset();
  if (!outlines) return nullptr;
  return gaussian(*outlines, size, 1.0, GL_HALF_FLOAT_OES);
}

bool structureTensorKernelsSupported() {
  return gl::hasExtension("GL_OES_texture_float") && gl::hasExtension("GL_OES_texture_half_float") &&
         gl::hasExtension("_color_buffer_half_float");
}
