#include "engine/point_fusion.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <regex>
#include <set>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_steps_on_cpu.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "engine/uniform_names.h"
#include "platform/foundation/log.h"

namespace {

std::atomic<bool> fusionOn{true};
std::atomic<size_t> fusedPasses{0};

// GLSL ES 1.00 has at least 8 fragment texture units; the input and the
// table of levels take two.
constexpr int kMaxFusedTextureUnits = 6;

// A band of a picture drawn in bands holds about this many pixels: small
// enough to stay in the cache between its draw and its read-back.
constexpr int kBandPixels = 1 << 20;

// Every pair of byte levels: texel (x, y) holds the levels x, y, x, y, so
// that one nearest sample at (r, g) converts two channels and one at (b, a)
// the other two.
std::shared_ptr<PXTexture> levelsTable() {
  constexpr int n = PXTexture::kLutEntries;
  std::vector<uint8_t> entries(size_t(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      uint8_t* texel = &entries[(size_t(y) * n + x) * 4];
      texel[0] = texel[2] = static_cast<uint8_t>(x);
      texel[1] = texel[3] = static_cast<uint8_t>(y);
    }
  }
  auto table = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(n), double(n)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, entries.data(), GL_CLAMP_TO_EDGE);
  if (!table || table->texture() == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, table->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return table;
}

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string withoutComments(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

const std::set<std::string, std::less<>>& typeWords() {
  static const std::set<std::string, std::less<>> words = {
      "void", "bool", "int", "float", "vec2", "vec3", "vec4", "bvec2", "bvec3", "bvec4", "ivec2", "ivec3",
      "ivec4", "mat2", "mat3", "mat4", "sampler2D", "samplerCube", "uniform", "const", "highp", "mediump", "lowp",
      "in", "out", "inout"};
  return words;
}

// One program as a function point<index>() of the global pointIn, writing
// pointOut; its own top-level names carry the suffix _p<index>.
std::optional<std::string> pointFunction(std::string_view name, std::string_view text, size_t index) {
  const std::string suffix = "_p" + std::to_string(index);
  std::string body;
  {
    const std::string plain = withoutComments(text);
    size_t start = 0;
    while (start < plain.size()) {
      size_t end = plain.find('\n', start);
      if (end == std::string::npos) end = plain.size();
      std::string line = plain.substr(start, end - start);
      start = end + 1;
      const size_t first = line.find_first_not_of(" \t\r");
      const std::string_view trimmed = first == std::string::npos ? "" : std::string_view(line).substr(first);
      // Each program keeps its own precision (a driver may run mediump at
      // half precision, and the step-by-step render is what it gives).
      if (trimmed.starts_with("#version")) continue;
      if (trimmed.starts_with("varying ")) {
        if (trimmed.find("v_texcoord0") == std::string_view::npos) return std::nullopt;
        continue;
      }
      static const std::regex inputSampler(R"(^uniform\s+sampler2D\s+tex0\s*;\s*$)");
      if (std::regex_match(std::string(trimmed), inputSampler)) continue;
      body += line;
      body += '\n';
    }
  }
  static const std::regex ownPixel(R"(texture2D\s*\(\s*tex0\s*,\s*v_texcoord0\s*\))");
  body = std::regex_replace(body, ownPixel, "pointIn");

  // Top-level declarations: an identifier after a type word, outside braces
  // and brackets, followed by ; = [ or (.
  std::set<std::string, std::less<>> declared;
  {
    int depth = 0;
    std::string previous;
    for (size_t i = 0; i < body.size();) {
      const char c = body[i];
      if (isIdentStart(c)) {
        size_t end = i;
        while (end < body.size() && isIdentChar(body[end])) ++end;
        std::string word = body.substr(i, end - i);
        size_t next = end;
        while (next < body.size() && std::isspace(static_cast<unsigned char>(body[next]))) ++next;
        const char after = next < body.size() ? body[next] : '\0';
        if (depth == 0 && !previous.empty() && isIdentStart(previous[0]) && !typeWords().contains(word) &&
            (after == ';' || after == '=' || after == '[' || after == '(')) {
          declared.insert(word);
        }
        previous = std::move(word);
        i = end;
        continue;
      }
      if (c == '{' || c == '(') ++depth;
      if (c == '}' || c == ')') --depth;
      if (!std::isspace(static_cast<unsigned char>(c))) previous = std::string(1, c);
      ++i;
    }
  }
  if (!declared.contains("main")) return std::nullopt;

  std::string out;
  for (size_t i = 0; i < body.size();) {
    if (!isIdentStart(body[i]) || (i > 0 && (isIdentChar(body[i - 1]) || body[i - 1] == '.'))) {
      out += body[i++];
      continue;
    }
    size_t end = i;
    while (end < body.size() && isIdentChar(body[end])) ++end;
    const std::string_view word = std::string_view(body).substr(i, end - i);
    if (word == "tex0" || word == "discard") {
      fnd::logf("fused point program: %.*s reads its input elsewhere than at its own pixel",
                static_cast<int>(name.size()), name.data());
      return std::nullopt;
    }
    if (word == "main") {
      out += "point" + std::to_string(index);
    } else if (word == "gl_FragColor") {
      out += "pointOut";
    } else if (declared.contains(word)) {
      out += word;
      out += suffix;
    } else {
      out += word;
    }
    i = end;
  }
  return out;
}

}  // namespace

std::optional<std::string> fusedPointProgramSource(std::string_view fileName,
                                                   std::optional<std::string> (*load)(std::string_view)) {
  constexpr std::string_view kExtension = ".fsh";
  if (!fileName.starts_with(PXFusedPointProgramPrefix) || !fileName.ends_with(kExtension)) return std::nullopt;
  std::string_view names = fileName.substr(PXFusedPointProgramPrefix.size());
  names.remove_suffix(kExtension.size());
  std::vector<std::string_view> programs;
  while (!names.empty()) {
    const size_t plus = names.find('+');
    programs.push_back(names.substr(0, plus));
    names = plus == std::string_view::npos ? std::string_view() : names.substr(plus + 1);
  }
  static constexpr const char* kPrecision =
      "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";
  std::string text = std::string(kPrecision) +
      "uniform sampler2D tex0;\nvarying vec2 v_texcoord0;\nvec4 pointIn;\nvec4 pointOut;\n"
      // A colour as the next step would read it from a pass of its own: each
      // channel rounded to its byte level, read back through a texture of
      // the byte levels, so that the driver's own conversion of a byte gives
      // the value (its floats for byte levels need not be level / 255); the
      // table holds every pair of levels, so two samples convert all four.
      "uniform sampler2D pointLevels;\n"
      "vec4 pointLevel(vec4 c) {\n"
      "  vec4 t = (floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0;\n"
      "  return vec4(texture2D(pointLevels, t.rg).rg, texture2D(pointLevels, t.ba).ba);\n"
      "}\n";
  std::string calls;
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string_view program = programs[i];
    const bool plainName = !program.empty() && std::all_of(program.begin(), program.end(), isIdentChar);
    const auto source = plainName ? load(std::string(program) + std::string(kExtension)) : std::nullopt;
    auto function = source ? pointFunction(program, *source, i) : std::nullopt;
    if (!function) {
      fnd::logf("fused point program: %.*s is not a point program of the bundle", static_cast<int>(program.size()),
                program.data());
      return std::nullopt;
    }
    text += *function;
    if (i > 0) calls += "  pointIn = pointLevel(pointOut);\n";
    calls += "  point" + std::to_string(i) + "();\n";
  }
  if (programs.size() < 2) return std::nullopt;
  text += kPrecision;
  text += "void main() {\n  pointIn = texture2D(tex0, v_texcoord0);\n" + calls + "  gl_FragColor = pointOut;\n}\n";
  return text;
}

void PXRegisterFusedPointPrograms() {
  static const bool registered = [] {
    PXRegisterShaderSourceMaker(PXFusedPointProgramPrefix, fusedPointProgramSource);
    return true;
  }();
  (void)registered;
}

void PXSetPointStepFusion(bool on) { fusionOn = on; }
bool PXPointStepFusion() { return fusionOn; }
size_t PXFusedPointPassCount() { return fusedPasses; }

namespace {

struct RunPart {
  const PXPointStep* step;
  int unitOffset;
};

// The steps of the run that change the image, with the texture units each
// one's inputs move to, and the program that draws them all: the fused
// program, or a lone step's own; 0 when there is none.
GLuint runProgram(const PXPointRun& run, std::vector<RunPart>& parts, int& units) {
  PXRegisterFusedPointPrograms();
  std::string name(PXFusedPointProgramPrefix);
  units = 0;
  for (const PXPointStep& step : run.steps) {
    if (step.program.empty()) continue;
    if (!parts.empty()) name += '+';
    name += step.program;
    parts.push_back({&step, units});
    units += step.textureUnits;
  }
  if (parts.empty()) return 0;
  return filterPassProgram(parts.size() == 1 ? std::string(parts[0].step->program) : name);
}

// Sets the uniforms of every part, and the levels for a fused program.
void setRunUniforms(GLuint program, const std::vector<RunPart>& parts, int units, const PXTexture* levels) {
  if (parts.size() == 1) {
    parts[0].step->uniforms(program);
  } else {
    for (size_t i = 0; i < parts.size(); ++i) {
      PXScopedUniformNames names("_p" + std::to_string(i), static_cast<GLuint>(parts[i].unitOffset));
      parts[i].step->uniforms(program);
    }
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "pointLevels", *levels,
                                                        static_cast<GLuint>(units + 1));
  }
  glActiveTexture(GL_TEXTURE0);
}

// The image the run's steps so far leave, drawn over its centre texels
// alone (one or two on each side, as the side is odd or even): what a
// sample at the centre reads of the whole image. nullptr when it cannot be
// drawn.
std::shared_ptr<PXRenderTarget> centreOfRun(const PXPointRun& run) {
  const PXTexture& input = *run.input;
  const int width = static_cast<int>(input.size().width);
  const int height = static_cast<int>(input.size().height);
  const int w = width % 2 ? 1 : 2, h = height % 2 ? 1 : 2;
  const gfx::Rect region{{double((width - w) / 2), double((height - h) / 2)}, {double(w), double(h)}};
  std::vector<RunPart> parts;
  int units = 0;
  const GLuint program = runProgram(run, parts, units);
  if (parts.empty()) return PXRenderTarget::initWithRegion_ofTexture(region, input);
  const auto levels = parts.size() > 1 ? levelsTable() : nullptr;
  if (program == 0 || (parts.size() > 1 && !levels)) return nullptr;
  auto target = PXRenderTarget::initWithSize(region.size);
  if (!target) return nullptr;
  PXScopedNearestSampling nearest(input, input.size());
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", input, 0);
  setRunUniforms(program, parts, units, levels.get());
  target->newDrawQuad_inRect(program, {{-region.origin.x, -region.origin.y}, input.size()});
  return target;
}

// The point steps from steps[first] on, as far as they go together (to the
// end of the list when `toEnd`, else nothing), with at least `minChanging`
// of them changing the image.
std::optional<PXPointRun> pointStepsFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first,
                                         PXImageWrapper& image, int minChanging, bool toEnd) {
  size_t end = first;
  while (end < steps.size() && steps[end]->isPointStep()) ++end;
  if (!fusionOn || end - first < size_t(minChanging) || (toEnd && end != steps.size())) return std::nullopt;
  PXPointRun run;
  run.first = first;
  run.input = filterPassInput(image);
  if (!run.input) return std::nullopt;  // the image is empty (logged); the step on its own says so again
  int units = 0;
  int changing = 0;
  for (size_t i = first; i < end; ++i) {
    std::optional<PXPointStep> step = steps[i]->pointStep(i == first ? run.input.get() : nullptr);
    if (!step && i > first && steps[i]->pointStepMeasuresOnlyTheCentre()) {
      if (const auto centre = centreOfRun(run)) step = steps[i]->pointStep(centre.get());
    }
    if (!step) break;
    if (units + step->textureUnits > kMaxFusedTextureUnits) break;
    if (!step->program.empty()) ++changing;
    units += step->textureUnits;
    run.steps.push_back(std::move(*step));
  }
  if (changing < minChanging) return std::nullopt;
  run.end = first + run.steps.size();
  if (toEnd && run.end != steps.size()) return std::nullopt;
  return run;
}

}  // namespace

std::optional<PXPointRun> pointRunFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first,
                                       PXImageWrapper& image) {
  // With one step that changes anything there is nothing to fuse: it runs on its own.
  return pointStepsFrom(steps, first, image, 2, false);
}

std::optional<PXPointRun> pointTailFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first,
                                        PXImageWrapper& image) {
  return pointStepsFrom(steps, first, image, 1, true);
}

namespace {

bool drawRunInBands(const PXPointRun& run, uint8_t* out) {
  if (!run.input || !out) return false;
  std::vector<RunPart> parts;
  int units = 0;
  const GLuint program = runProgram(run, parts, units);
  if (program == 0) return false;
  const auto levels = parts.size() > 1 ? levelsTable() : nullptr;
  if (parts.size() > 1 && !levels) return false;
  const int width = static_cast<int>(run.input->size().width);
  const int height = static_cast<int>(run.input->size().height);
  const int bandRows = std::min(height, std::max(16, kBandPixels / std::max(width, 1)));
  std::shared_ptr<PXRenderTarget> band;
  try {
    band = PXRenderTarget::initWithSize_internalFormat_format_type({double(width), double(bandRows)}, GL_RGBA,
                                                                   GL_RGBA, GL_UNSIGNED_BYTE);
  } catch (const std::bad_alloc&) {
    fnd::log("point steps in bands: not enough memory for a band; the steps run on the whole picture");
  }
  if (!band) return false;
  // Each band pixel is the whole picture's pixel of its row, read at its
  // texel's centre, as the pass over the whole picture reads it.
  PXScopedNearestSampling nearest(*run.input, run.input->size());
  const size_t rowBytes = size_t(width) * 4;
  for (int top = 0; top < height; top += bandRows) {
    band->setAsCurrentRenderTarget();
    PXRenderTarget::useProgram(program);
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", *run.input, 0);
    setRunUniforms(program, parts, units, levels.get());
    band->newDrawQuad_inRect(program, {{0, -double(top)}, {double(width), double(height)}});
    if (!band->fillRowsToBuffer(std::min(bandRows, height - top), out + size_t(top) * rowBytes)) return false;
  }
  return true;
}

// Every byte level in each colour channel, alpha opaque: texel i is (i, i, i, 255).
std::shared_ptr<PXTexture> levelRamp() {
  constexpr int n = PXTexture::kLutEntries;
  uint8_t entries[n * 4];
  for (int i = 0; i < n; ++i) {
    entries[i * 4] = entries[i * 4 + 1] = entries[i * 4 + 2] = static_cast<uint8_t>(i);
    entries[i * 4 + 3] = 255;
  }
  auto ramp = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(n), 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, entries, GL_CLAMP_TO_EDGE);
  if (!ramp || ramp->texture() == 0) return nullptr;
  return ramp;
}

}  // namespace

bool drawPointRunInBands(const PXPointRun& run, uint8_t* out) {
  if (!drawRunInBands(run, out)) return false;
  if (std::count_if(run.steps.begin(), run.steps.end(), [](const PXPointStep& s) { return !s.program.empty(); }) > 1) {
    ++fusedPasses;
  }
  return true;
}

bool drawPointStepLevels(const PXPointStep& step, uint8_t* out) {
  if (step.program.empty()) return false;
  PXPointRun run;
  run.steps = {step};
  run.end = 1;
  run.input = levelRamp();
  return run.input && drawRunInBands(run, out);
}

bool drawPointRun(const PXPointRun& run, PXImageWrapper& image) {
  std::vector<RunPart> parts;
  int units = 0;
  const GLuint program = run.input ? runProgram(run, parts, units) : 0;
  if (program == 0 || parts.size() < 2) return false;
  const auto levels = levelsTable();
  if (!levels) return false;
  std::shared_ptr<PXRenderTarget> target;
  try {
    target = drawFilterPass(*run.input, program, run.input->size(),
                            [&](GLuint current) { setRunUniforms(current, parts, units, levels.get()); },
                            PXFilterPassSampling::PerPixel);
  } catch (const std::bad_alloc&) {
    fnd::log("fused point steps: not enough memory for this picture; the steps run one by one");
  }
  if (!target) return false;
  image.setTexture(std::move(target));
  ++fusedPasses;
  return true;
}

std::shared_ptr<PXRenderTarget> drawPointStep(const PXPointStep& step, const PXTexture& input) {
  if (step.program.empty()) return nullptr;
  const GLuint program = filterPassProgram(step.program);
  if (program == 0) return nullptr;
  return drawFilterPass(input, program, input.size(), step.uniforms, PXFilterPassSampling::PerPixel);
}

size_t runPointStepsFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first, PXImageWrapper& image) {
  const std::optional<PXPointRun> run = pointRunFrom(steps, first, image);
  if (!run) {
    steps[first]->processGuarded(image);
    return first + 1;
  }
  if (pointStepsRunOnCPU(run->input->size())) {
    const std::optional<PXPointStepsOnCPU> onCPU = PXPointStepsOnCPU::of(run->steps);
    if (onCPU && PXWorkPixelsInBands(image, [&](uint8_t* rgba, size_t count) { onCPU->apply(rgba, count); })) {
      return run->end;
    }
  }
  if (!drawPointRun(*run, image)) {
    for (size_t i = first; i < run->end; ++i) steps[i]->processGuarded(image);
  }
  return run->end;
}
