#pragma once
// PXOverlayFilter: a bundle image (paper, grunge, light leak, vignette) laid
// over the photo in one pass, tiled or stretched once, optionally turned and
// mirrored by a 3 x 3 matrix on its texture coordinates.
//
// Settings: "overlayImage" (the image's base name; "none" is no overlay),
// "decorateMode" (0 tiles, anything else stretches, clamped at the edges),
// "blendMode", "blendFactor" (strength 0 to 1) and, from the overlay panels,
// "overlayMatrix" (nine floats, column by column: a, b, 0, c, d, 0, tx, ty,
// 1), which maps a photo coordinate (0 to 1 across the photo) to the
// overlay coordinate it samples.
//
// Blend modes (each image of the bundle is made for the mode its panel
// pairs it with): 1 multiply, 2 add, 3 screen, 4 overlay; any other number
// lays the overlay over the photo as it is. Each mode has a program of its
// own ("overlay_multiply" ... "overlay_overlay", and "overlay" for the
// rest): one program choosing its formula per fragment cost twice as much
// on a software renderer. Overlay images are opaque; their alpha is not read.
// Steps recorded without a matrix used an older numbering, in which 3 was
// the overlay mode and 27 the screen; they are read in it.
//
// The name only ever selects an image directly inside the bundle: a name
// with "/", or "." or "..", leaves the photo unchanged with one log line, as
// does an image that is missing or has no width, and a matrix of fewer than
// nine floats.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "platform/foundation/binary.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXOverlayFilter : public PXFilter {
  PX_FILTER_CLASS(PXOverlayFilter)

 public:
  static constexpr std::string_view kOverlayImage = "overlayImage";
  static constexpr std::string_view kDecorateMode = "decorateMode";
  static constexpr std::string_view kBlendMode = "blendMode";
  static constexpr std::string_view kBlendFactor = kPXBlendFactor;
  static constexpr std::string_view kOverlayMatrix = "overlayMatrix";
  static constexpr std::string_view kNone = "none";

  // The blend modes of the program.
  enum BlendMode : int32_t { kMultiply = 1, kAdd = 2, kScreen = 3, kOverlay = 4 };

  // Internal name "overlay"; the panels give it theirs.
  PXOverlayFilter();
  void process(PXImageWrapper& image) override;

  // What one render hands the program.
  struct Pass {
    std::array<float, 9> matrix{};
    int32_t blendMode = 0;
    GLint wrapMode = GL_CLAMP_TO_EDGE;
  };
  // The pass for these settings, an overlay `overlayWidth` points wide and a
  // photo of photoSize; nothing (one log line) for a stored matrix of fewer
  // than nine floats, or, when the tile matrix is needed, an overlay width
  // or photo size that is not positive.
  static std::optional<Pass> passFor(const PXFilterParameterValueContainer& settings, double overlayWidth,
                                     gfx::Size photoSize);

  // The program of a blend mode.
  static std::string_view programFor(int32_t blendMode);

  // A bundle image's pixels as its texture holds them.
  struct OverlayPixels {
    int width = 0;
    int height = 0;
    // The width as the image reports its size, in points.
    double pointWidth = 0;
    // width x height premultiplied RGBA, first row first.
    fnd::Data rgba;
  };
  // The bundle image "<name>.jpg", else "<name>.png", decoded once and kept
  // for the next renders (a few images at most); nullptr (one log line) for
  // a name that is not a plain file name (fnd::isPlainFileName) or an image
  // that is missing. Safe on any thread.
  static std::shared_ptr<const OverlayPixels> overlayPixelsNamed(std::string_view name);
  // The pixel width of that image, 0 when it cannot be read. A width once
  // known is kept after the pixels are dropped: a dice roll needs the width of
  // any of a family's images, not their pixels.
  static int overlayPixelWidthNamed(std::string_view name);
};

std::span<const PXFilterDescriptor> overlayFilterDescriptors();
