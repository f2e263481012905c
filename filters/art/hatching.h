#pragma once
// The ink drawing.
//
// PXHatchingFilter: pen strokes on paper. One pass picks, for every pixel,
// the stroke textures of its tone from the "style" set ("line" or "dot")
// (a driver with fewer than eight texture units draws the set in several
// passes of a few textures each, into the same paper);
// the outline kernel adds contours at full size; "lutTexFile" is
// "original" (untinted) or one of PXArtLutFilenames, which tints the
// drawing. Anything else in either string, or a stroke texture or table
// that cannot be loaded, leaves the picture as it was with one log line.

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/filter.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXTexture;

class PXHatchingFilter : public PXFilter {
  PX_FILTER_CLASS(PXHatchingFilter)

 public:
  static constexpr std::string_view kStyle = "style";
  static constexpr std::string_view kLutTexFile = "lutTexFile";
  static constexpr std::string_view kDetail = "detail";
  static constexpr std::string_view kBrightness = "brightness";
  static constexpr std::string_view kContrast = "contrast";
  static constexpr std::string_view kRotation = "rotation";
  static constexpr std::array<std::string_view, 2> kStyles = {"line", "dot"};
  static constexpr std::string_view kOriginal = "original";

  PXHatchingFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
  // process, with the outlines of this picture when they were made before
  // (of the same photo: they depend on nothing else); else they are made
  // here and handed back in `outlines`.
  void processWithOutlines(PXImageWrapper& image, std::shared_ptr<PXTexture>& outlines);

  // The stroke pass's "detail" and "rotation" for an image of W x H pixels.
  struct Strokes {
    float detailX = 0;
    float detailY = 0;
    float rotation = 0;
  };
  static Strokes strokesFor(double detail, double rotationDegrees, int32_t width, int32_t height);
  // The final mix's program for a "lutTexFile" value.
  static std::string_view mixProgramFor(std::string_view lutTexFile);

  // The stroke passes a driver with that many texture units draws: runs of
  // the seven stroke textures (first and last index), each of at most
  // units - 1 textures beside the photo, every run after the first starting
  // at the last texture of the one before. One run of all seven with eight
  // units or more; none below three (no pass can blend two textures).
  struct StrokeRun {
    int first = 0;
    int last = 0;
    friend bool operator==(const StrokeRun&, const StrokeRun&) = default;
  };
  static std::vector<StrokeRun> strokeRunsFor(int textureUnits);
};

std::span<const PXFilterDescriptor> hatchingFilterDescriptors();
