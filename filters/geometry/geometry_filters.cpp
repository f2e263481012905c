#include "filters/geometry/geometry_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/math_utils.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/graphics/pixel_layout.h"

namespace {

constexpr int32_t kPerspectiveHorizontal = 0;
constexpr int32_t kPerspectiveVertical = 1;

void logUnreadable(const PXFilter& filter, std::string_view parameter) {
  fnd::logf("%s: \"%.*s\" is missing or unreadable; image left unchanged", filter.className(),
            static_cast<int>(parameter.size()), parameter.data());
}

// The first N floats of a float array, or nothing when it is missing, shorter
// than N or holds a value that is not a finite number: any of those would
// draw a plainly wrong picture.
template <size_t N>
std::optional<std::array<float, N>> readFloats(const PXFilter& filter, std::string_view name) {
  const auto stored = filter.parameterValueContainer()->getFloat32CArrayValueForParameter(name);
  if (!stored || stored->size() < N) return std::nullopt;
  std::array<float, N> values;
  std::copy_n(stored->begin(), N, values.begin());
  if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
  return values;
}

// A float (or an int, as the container converts it), or nothing when it is
// missing, of another type or not finite. Quiet, unlike the container's
// getter, so the filter logs its own single line.
std::optional<float> readFloat(const PXFilter& filter, std::string_view name) {
  const PXFilterParameterValue* value = filter.parameterValueContainer()->valueForParameter(name);
  if (!value) return std::nullopt;
  float result = 0;
  if (const float* f = std::get_if<float>(&value->value())) {
    result = *f;
  } else if (const int32_t* i = std::get_if<int32_t>(&value->value())) {
    result = static_cast<float>(*i);
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

// One geometry pass: the input, as a triangle strip of four vertices with the
// texture coordinates (0, 0), (1, 0), (0, 1), (1, 1), drawn under the given
// matrix into a new RGBA target cleared to clearColor. nullptr when the
// target cannot be made (logged by the target).
std::shared_ptr<PXRenderTarget> drawGeometryPass(const PXTexture& input, GLuint program, gfx::Size targetSize,
                                                 const std::array<float, 8>& positions,
                                                 const std::array<float, 16>& matrix,
                                                 const std::array<double, 4>& clearColor = {0, 0, 0, 1}) {
  auto target = PXRenderTarget::initWithSize(targetSize);
  if (!target) return nullptr;
  target->setClearColorRed_green_blue_alpha(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", input, 0);
  PXUniforms(program).setMatrix4("matrix", matrix.data());
  static constexpr float kTexcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  PXRenderTarget::setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(
      program, "position", 2, GL_FLOAT, false, 0, positions.data());
  PXRenderTarget::setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(
      program, "texcoord0", 2, GL_FLOAT, false, 0, kTexcoords);
  PXRenderTarget::drawVertexArrayProgram_mode_first_count(program, GL_TRIANGLE_STRIP, 0, 4);
  // The arrays point at this frame's memory: no later draw may read them.
  for (const char* name : {"position", "texcoord0"}) {
    const GLint location = glGetAttribLocation(program, name);
    if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  return target;
}

// A quad of w x h centred on the origin, first texture row at the smaller y.
std::array<float, 8> centredQuad(double w, double h) {
  const auto hw = static_cast<float>(w / 2);
  const auto hh = static_cast<float>(h / 2);
  return {-hw, -hh, hw, -hh, -hw, hh, hw, hh};
}

std::array<float, 16> ortho(double left, double right, double bottom, double top) {
  std::array<float, 16> m;
  matrixOrtho(m.data(), static_cast<float>(left), static_cast<float>(right), static_cast<float>(bottom),
              static_cast<float>(top), -1, 1);
  return m;
}

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> out;
  matrixMultiply(a.data(), b.data(), out.data());
  return out;
}

std::array<float, 16> translation(float x, float y, float z) {
  const float vector[3] = {x, y, z};
  std::array<float, 16> m;
  matrixTranslation(vector, m.data());
  return m;
}

// The program and the image's texture, in that order, so that a missing
// program leaves even the image's form alone. Both log their own failure.
struct PassInput {
  GLuint program = 0;
  std::shared_ptr<PXTexture> texture;
};
std::optional<PassInput> passInput(PXImageWrapper& image) {
  const GLuint program = filterPassProgram("base");
  if (program == 0) return std::nullopt;
  auto texture = filterPassInput(image);
  if (!texture) return std::nullopt;
  return PassInput{program, std::move(texture)};
}

// The part of the crop rectangle that lies on an image of that size, or
// nothing (logged) when none of it does. Outside the image there is nothing
// to keep, and a rectangle from a shared file may ask for any size at all.
std::optional<gfx::Rect> cropRectOnImage(const PXFilter& filter, const std::array<float, 4>& rect, gfx::Size size) {
  const double x0 = std::max<double>(rect[0], 0);
  const double y0 = std::max<double>(rect[1], 0);
  const double x1 = std::min<double>(double(rect[0]) + rect[2], size.width);
  const double y1 = std::min<double>(double(rect[1]) + rect[3], size.height);
  // Less than half a pixel rounds to no target at all.
  if (!(x1 - x0 >= 0.5 && y1 - y0 >= 0.5)) {
    fnd::logf("%s: \"cropRect\" (%g, %g, %g x %g) keeps nothing of a %g x %g image; left as it is",
              filter.className(), rect[0], rect[1], rect[2], rect[3], size.width, size.height);
    return std::nullopt;
  }
  return gfx::makeRect(x0, y0, x1 - x0, y1 - y0);
}

// The straightening angle, or nothing (logged) when it is missing or not a
// finite number, which would turn the picture into nothing.
std::optional<float> straightenAngle(const PXFilter& filter) {
  const auto angle = readFloat(filter, "rotationRadians");
  if (!angle) logUnreadable(filter, "rotationRadians");
  return angle;
}

// The largest centred rectangle of the image's aspect inside the image
// turned by a about its centre.
gfx::Size straightenedSize(gfx::Size size, double a) {
  const double w = size.width;
  const double h = size.height;
  if (std::fabs(a) < 0.001) return size;
  const gfx::Point p = rotatePoint({-w / 2, -h / 2}, a);
  const gfx::Point q = rotatePoint({w / 2, -h / 2}, a);
  const gfx::Point s = rotatePoint({-w / 2, h / 2}, a);
  const gfx::Point origin{0, 0};
  const gfx::Point diagonals[2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}};
  double d = 9999999999999;
  for (const gfx::Point& diagonal : diagonals) {
    for (const gfx::Point& edgeEnd : {q, s}) {
      const gfx::Point crossing = lineIntersection(origin, diagonal, p, edgeEnd);
      d = std::min(d, std::hypot(crossing.x, crossing.y));
    }
  }
  const double aspect = h / w;
  const double width = std::sqrt((2 * d) * (2 * d) / (aspect * aspect + 1));
  return {width, width * aspect};
}

}  // namespace

// ---------------------------------------------------------------- crop

namespace {

constexpr PXParameterRow kCropRecord[] = {
    pxArrayParameter("cropRect", PXFilterParameterValueTypeFloat32CArray, 4, 4),
    // The crop panel's types: 0 no crop, 1 free, 2 to 15 fixed ratios.
    pxIntParameter("cropAspectRatioType", 0, 15),
    // The ratio the panel held the rectangle to, height over width (-1 for
    // free), kept with the record and read by no render: any photo's own
    // ratio lies within these bounds.
    pxFloatParameter("aspectRatio", -1, gfx::kMaxImageSide),
};

// Quarter turns, counted by the panel without wrapping (only the parity is
// read, and no hand turns a million times), and the turn as a matrix.
constexpr PXParameterRow kRotateRecord[] = {
    pxIntParameter("rotationCount", -1000000, 1000000),
    pxArrayParameter("transformMatrix", PXFilterParameterValueTypeFloat32CArray, 16, 16),
    // The rotate panel's preview turn, read back when the step is re-edited.
    pxArrayParameter("previewTransformMatrix", PXFilterParameterValueTypeFloat32CArray, 16, 16),
};

// The angle slider's range, both tools.
constexpr double kMaxTurn = std::numbers::pi / 6;

// The turn of the straighten and perspective tools' angle slider, shown in
// degrees.
constexpr PXParameterRow kTurnRow = {.internalName = "rotationRadians", .defaultValue = 0, .minValue = -kMaxTurn,
                                     .maxValue = kMaxTurn, .minDisplayValue = -30, .maxDisplayValue = 30};

constexpr PXParameterRow kStraightRecord[] = {
    kTurnRow,
};

constexpr PXParameterRow kPerspectiveRecord[] = {
    pxIntParameter("perspectiveCorrectionType", kPerspectiveHorizontal, kPerspectiveVertical),
    kTurnRow,
    // The projection's size over the kept rectangle's, as the panel measured
    // it; far past any turn's, and never a size the renderer cannot bound.
    pxFloatParameter("widthRatioOfRenderTargetToGridRect", 0, 100),
    pxFloatParameter("heightRatioOfRenderTargetToGridRect", 0, 100),
};

constexpr PXFilterDescriptor kGeometryFilters[] = {
    {.internalName = "crop",
     .className = "PXCropFilter",
     .displayName = "Crop",
     .parameters = kCropRecord,
     .make = PXMakeFilter<PXCropFilter>},
    {.internalName = "rotate",
     .className = "PXRotateFilter",
     .displayName = "Rotate",
     .parameters = kRotateRecord,
     .make = PXMakeFilter<PXRotateFilter>},
    {.className = "PXPerspectiveCorrectionFilter",
     .parameters = kPerspectiveRecord,
     .make = PXMakeFilter<PXPerspectiveCorrectionFilter>},
    {.internalName = "crop2",
     .displayName = "Crop",
     .menu = {.group = "edit2", .position = 0, .ownPanel = true, .icon = "crop2"}},
    {.internalName = "rotate2",
     .displayName = "Rotate",
     .menu = {.group = "edit2", .position = 1, .ownPanel = true, .icon = "rotate2"}},
    {.internalName = "straight",
     .className = "PXStraightFilter",
     .displayName = "Straighten",
     .menu = {.group = "edit2", .position = 2, .ownPanel = true, .icon = "straight"},
     .parameters = kStraightRecord,
     .make = PXMakeFilter<PXStraightFilter>},
    {.internalName = "horizontalPerspectiveCorrection",
     .displayName = "H Correction",
     .menu = {.group = "edit2", .position = 3, .ownPanel = true, .icon = "horizontalperspectivecorrection"}},
    {.internalName = "verticalPerspectiveCorrection",
     .displayName = "V Correction",
     .menu = {.group = "edit2", .position = 4, .ownPanel = true, .icon = "verticalperspectivecorrection"}},
};

}  // namespace

PXCropFilter::PXCropFilter() {
  applyDescriptor(PXDescriptorRow(kGeometryFilters, "PXCropFilter"));
}

gfx::Size PXCropFilter::imageSizeAfterProcess(gfx::Size size) const {
  const auto rect = readFloats<4>(*this, "cropRect");
  if (!rect) {
    fnd::logf("%s: \"cropRect\" is missing or unreadable; size left as it is", className());
    return size;
  }
  const auto kept = cropRectOnImage(*this, *rect, size);
  return kept ? kept->size : size;
}

void PXCropFilter::process(PXImageWrapper& image) {
  if (parameterValueContainer()->getIntValueForParameter("cropAspectRatioType") == 0) return;
  const auto rect = readFloats<4>(*this, "cropRect");
  if (!rect) {
    logUnreadable(*this, "cropRect");
    return;
  }
  const gfx::Size size = image.getSize();
  const auto kept = cropRectOnImage(*this, *rect, size);
  if (!kept) return;
  const auto input = passInput(image);
  if (!input) return;
  if (auto copy = PXRenderTarget::initWithRegion_ofTexture(*kept, *input->texture)) {
    image.setTexture(std::move(copy));
    return;
  }
  const auto w = static_cast<float>(size.width);
  const auto h = static_cast<float>(size.height);
  const double x = kept->origin.x;
  const double y = kept->origin.y;
  // The whole image at one unit per pixel, seen through a window of the
  // rectangle: the target shows exactly that region, one texel a pixel.
  auto target = drawGeometryPass(*input->texture, input->program, kept->size, {0, 0, w, 0, 0, h, w, h},
                                 ortho(x, x + kept->size.width, y, y + kept->size.height));
  if (target) image.setTexture(std::move(target));
}

// ---------------------------------------------------------------- rotate

PXRotateFilter::PXRotateFilter() {
  applyDescriptor(PXDescriptorRow(kGeometryFilters, "PXRotateFilter"));
}

gfx::Size PXRotateFilter::imageSizeAfterProcess(gfx::Size size) const {
  // != 0, not == 1: a negative odd count turns the sides as well.
  if (parameterValueContainer()->getIntValueForParameter("rotationCount") % 2 != 0) {
    return {size.height, size.width};
  }
  return size;
}

void PXRotateFilter::process(PXImageWrapper& image) {
  const auto transform = readFloats<16>(*this, "transformMatrix");
  if (!transform) {
    logUnreadable(*this, "transformMatrix");
    return;
  }
  const auto input = passInput(image);
  if (!input) return;
  const gfx::Size size = input->texture->size();
  const gfx::Size targetSize = imageSizeAfterProcess(size);
  const double tw = targetSize.width;
  const double th = targetSize.height;
  // A vivid clear colour: after quarter turns and mirrorings none of it shows,
  // so any that does betrays a matrix that does not fit the count.
  auto target = drawGeometryPass(*input->texture, input->program, targetSize, centredQuad(size.width, size.height),
                                 multiply(ortho(-tw / 2, tw / 2, -th / 2, th / 2), *transform), {0.2, 1.0, 0.2, 1.0});
  if (target) image.setTexture(std::move(target));
}

// ---------------------------------------------------------------- straighten

PXStraightFilter::PXStraightFilter() {
  applyDescriptor(PXDescriptorRow(kGeometryFilters, "PXStraightFilter"));
}

gfx::Size PXStraightFilter::imageSizeAfterProcess(gfx::Size size) const {
  const auto angle = straightenAngle(*this);
  return angle ? straightenedSize(size, *angle) : size;
}

void PXStraightFilter::process(PXImageWrapper& image) {
  const auto angle = straightenAngle(*this);
  if (!angle) return;
  const auto input = passInput(image);
  if (!input) return;
  const gfx::Size size = input->texture->size();
  const gfx::Size fitted = straightenedSize(size, *angle);
  const double tw = std::trunc(fitted.width);
  const double th = std::trunc(fitted.height);
  std::array<float, 16> rotation;
  matrixRotationZ(rotation.data(), *angle);
  auto target = drawGeometryPass(*input->texture, input->program, {tw, th}, centredQuad(size.width, size.height),
                                 multiply(ortho(-tw / 2, tw / 2, -th / 2, th / 2), rotation));
  if (target) image.setTexture(std::move(target));
}

// ---------------------------------------------------------------- perspective correction

PXPerspectiveCorrectionFilter::PXPerspectiveCorrectionFilter() {
  applyDescriptor(PXDescriptorRow(kGeometryFilters, "PXPerspectiveCorrectionFilter"));
}

float PXPerspectiveCorrectionFilter::calculateZOfImageSize_renderTargetSize_fovY(gfx::Size imageSize,
                                                                               gfx::Size renderTargetSize,
                                                                               double fovY) {
  const auto iw = static_cast<float>(imageSize.width);
  const auto ih = static_cast<float>(imageSize.height);
  const auto tw = static_cast<float>(renderTargetSize.width);
  const auto th = static_cast<float>(renderTargetSize.height);
  const auto f = static_cast<float>(fovY);
  // Half the view's height at unit depth.
  const float t = std::tan(f / 2);
  if (tw / th > iw / ih) return std::min(-ih / (2 * t), -th / (2 * t));
  // Half its width follows through the aspect A, as in the projection
  // matrix. The tangent of A x half the field of view would scale the
  // picture by tan(A f/2) / (A tan(f/2)), losing its sides (A > 1) or
  // shrinking it (A < 1) even when nothing is turned.
  const float tx = (tw / th) * t;
  return std::min(-iw / (2 * tx), -tw / (2 * tx));
}

void PXPerspectiveCorrectionFilter::
    calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
        int32_t type, double rotationRadians, double imageZPosition, gfx::Size imageSize, double /*fovY*/,
        float* transformMatrix) {
  const auto a = static_cast<float>(rotationRadians);
  const auto z = static_cast<float>(imageZPosition);
  std::array<float, 16> rotation;
  std::array<float, 16> toEdge;
  std::array<float, 16> back;
  if (type == kPerspectiveHorizontal) {
    matrixRotationY(rotation.data(), a);
    const float px = a > 0 ? static_cast<float>(-imageSize.width / 2) : static_cast<float>(imageSize.width / 2);
    toEdge = translation(px, 0, -z);
    back = translation(-px, 0, z);
  } else if (type == kPerspectiveVertical) {
    matrixRotationX(rotation.data(), a);
    const float py = a > 0 ? static_cast<float>(imageSize.height / 2) : static_cast<float>(-imageSize.height / 2);
    toEdge = translation(0, py, -z);
    back = translation(0, -py, z);
  } else {
    matrixIdentity(transformMatrix);
    return;
  }
  const std::array<float, 16> m = multiply(multiply(back, rotation), toEdge);
  std::copy(m.begin(), m.end(), transformMatrix);
}

gfx::Rect PXPerspectiveCorrectionFilter::
    calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
        int32_t type, double rotationRadians, double imageZPosition, gfx::Size imageSize,
        gfx::Size renderTargetSize, double fovY, const float* transformMatrix) {
  if (type != kPerspectiveHorizontal && type != kPerspectiveVertical) return {};
  const double tw = renderTargetSize.width;
  const double th = renderTargetSize.height;
  std::array<float, 16> perspective;
  matrixPerspective(perspective.data(), static_cast<float>(fovY), static_cast<float>(tw / th), 0.1f, 1000000.0f);
  std::array<float, 16> model;
  std::copy_n(transformMatrix, 16, model.begin());
  const std::array<float, 16> projection = multiply(perspective, model);
  const float viewport[4] = {0, 0, static_cast<float>(tw), static_cast<float>(th)};

  const auto w = static_cast<float>(imageSize.width);
  const auto h = static_cast<float>(imageSize.height);
  const auto z = static_cast<float>(imageZPosition);
  struct Corner {
    float x, y;
  };
  const auto project = [&](float x, float y) {
    const float point[3] = {x, y, z};
    float out[3];
    projectPointToViewport(projection.data(), viewport, point, out);
    return Corner{out[0], out[1]};
  };
  // Window coordinates, y upwards.
  const Corner A = project(-w / 2, h / 2);   // top left
  const Corner B = project(w / 2, h / 2);    // top right
  const Corner C = project(-w / 2, -h / 2);  // bottom left
  const Corner D = project(w / 2, -h / 2);   // bottom right
  const float r = w / h;
  const bool positive = rotationRadians > 0;

  float x = 0, width = 0, height = 0, topEdge = 0;
  if (type == kPerspectiveHorizontal) {
    const float top = B.x - A.x;
    const float e = positive ? B.y - D.y : A.y - C.y;
    if (top / e > r) {
      height = e;
      width = r * e;
      x = positive ? B.x - width : A.x;
      topEdge = positive ? B.y : A.y;
    } else {
      width = top;
      height = top / r;
      x = A.x;
      topEdge = (positive ? B.y : A.y) - (e - height) / 2;
    }
  } else if (positive) {
    const float bottom = D.x - C.x;
    const float e = A.y - C.y;
    if (bottom / e > r) {
      height = e;
      width = r * e;
      x = C.x + (bottom - width) / 2;
      topEdge = A.y;
    } else {
      width = bottom;
      height = bottom / r;
      x = C.x;
      topEdge = C.y + height;
    }
  } else {
    const float top = B.x - A.x;
    const float e = A.y - C.y;
    if (top / e > r) {
      height = e;
      width = r * e;
      x = A.x + (top - width) / 2;
      topEdge = A.y;
    } else {
      width = top;
      height = top / r;
      x = A.x;
      topEdge = A.y;
    }
  }
  return gfx::makeRect(x, th - topEdge, width, height);
}

void PXPerspectiveCorrectionFilter::process(PXImageWrapper& image) {
  const int32_t type = parameterValueContainer()->getIntValueForParameter("perspectiveCorrectionType");
  if (type != kPerspectiveHorizontal && type != kPerspectiveVertical) {
    logUnreadable(*this, "perspectiveCorrectionType");
    return;
  }
  const auto angle = readFloat(*this, "rotationRadians");
  const auto widthRatio = readFloat(*this, "widthRatioOfRenderTargetToGridRect");
  const auto heightRatio = readFloat(*this, "heightRatioOfRenderTargetToGridRect");
  if (!angle || !widthRatio || !heightRatio) {
    logUnreadable(*this, !angle ? "rotationRadians"
                         : !widthRatio ? "widthRatioOfRenderTargetToGridRect"
                                       : "heightRatioOfRenderTargetToGridRect");
    return;
  }
  const auto input = passInput(image);
  if (!input) return;
  const gfx::Size size = input->texture->size();
  const double w = size.width;
  const double h = size.height;

  // The projection target, which sets the camera; nothing is drawn into it.
  // Whole pixels, each side larger than the photo's by an even number, so
  // that the unturned photo lies centred on whole pixels of the projection.
  const double tw0 = w + 2 * std::round((*widthRatio * w - w) / 2);
  const double th0 = h + 2 * std::round((*heightRatio * h - h) / 2);
  const double m = gl::Caps::maxTextureSize();
  gfx::Size targetSize{tw0, th0};
  if (tw0 > th0 && tw0 > m) {
    targetSize = {m, m * th0 / tw0};
  } else if (tw0 <= th0 && th0 > m) {
    targetSize = {m * tw0 / th0, m};
  }
  // As small as a render target could be made.
  if (!(targetSize.width >= 0.5 && targetSize.height >= 0.5)) {
    fnd::logf("%s: ratios %g x %g give a %g x %g projection; image left unchanged", className(), *widthRatio,
              *heightRatio, targetSize.width, targetSize.height);
    return;
  }

  const float z = calculateZOfImageSize_renderTargetSize_fovY(size, targetSize, kFovY);
  std::array<float, 16> model;
  calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
      type, *angle, z, size, kFovY, model.data());
  const gfx::Rect grid =
      calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
          type, *angle, z, size, targetSize, kFovY, model.data());

  if (!(grid.size.width >= 0.5 && grid.size.height >= 0.5)) {
    fnd::logf("%s: the turn by %g keeps no part of the picture; image left unchanged", className(), *angle);
    return;
  }

  // One pass from the photo to the output: the projection into the target,
  // the cut to the grid rectangle and the scaling back to the photo's size
  // compose into one matrix. Drawn through an intermediate target instead,
  // the photo would be resampled twice, and the cut would read its edge
  // rows half from the black around the projection wherever the rectangle's
  // sides fall between pixels.
  std::array<float, 16> perspective;
  matrixPerspective(perspective.data(), static_cast<float>(kFovY),
                    static_cast<float>(targetSize.width / targetSize.height), 0.1f, 1000000.0f);
  // The vertices lie in the plane; the translation to depth z is folded in.
  const std::array<float, 16> projection = multiply(multiply(perspective, model), translation(0, 0, z));
  // From the target's normalised coordinates to the output's: the grid
  // rectangle (y measured from the target's top) fills the output, whose
  // first row is the picture's top, where the projection has the larger y.
  // Applied before the division by w, so its offsets are scaled by w.
  const double tw = targetSize.width;
  const double th = targetSize.height;
  const double gx = grid.origin.x;
  const double gy = grid.origin.y;
  const double gw = grid.size.width;
  const double gh = grid.size.height;
  std::array<float, 16> toOutput{};
  toOutput[0] = static_cast<float>(tw / gw);
  toOutput[5] = static_cast<float>(-th / gh);
  toOutput[10] = 1;
  toOutput[12] = static_cast<float>((tw - 2 * gx) / gw - 1);
  toOutput[13] = static_cast<float>((th - 2 * gy) / gh - 1);
  toOutput[15] = 1;

  const auto hw = static_cast<float>(w / 2);
  const auto hh = static_cast<float>(h / 2);
  // The first texture row at the larger y, as the projection sees the photo.
  auto target = drawGeometryPass(*input->texture, input->program, size, {-hw, hh, hw, hh, -hw, -hh, hw, -hh},
                                 multiply(toOutput, projection));
  if (target) image.setTexture(std::move(target));
}

std::span<const PXFilterDescriptor> geometryFilterDescriptors() { return kGeometryFilters; }
