#pragma once
// PXFrameFilter ("frame"): ten frames drawn on the CPU around or over the
// photo: white, rounded white, instant, black, rounded black and movie bands
// with a soft inner edge and a texture over the band; white and black ink
// edges; sprocket strips over the photo; film strips beside it.
//
// "selectorName" picks the frame from a fixed table of the ten operations
// (kFrameOperations); any other name leaves the image as it was, with one log
// line, so a name read from a file never reaches code by name.
//
// Geometry is in a y-up space with the origin at the bottom left, the space
// the frames' rectangles are laid out in: a band at y = 0 is the bottom edge of the picture
// (the instant frame's wide band). The drawing itself runs on the pixel
// buffer (first row on top) through the compositing of frame.cpp:
// every render takes one canvas buffer from the pixel pool (the wrapper then
// owns it) and one reused mask plane, whatever the number of drawing steps.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXFrameFilter : public PXFilter {
  PX_FILTER_CLASS(PXFrameFilter)

 public:
  static constexpr std::string_view kSelectorName = "selectorName";
  static constexpr std::string_view kBlendFactor = kPXBlendFactor;
  // Stored by the frame panel beside the two above; the filter does not read it.
  static constexpr std::string_view kFrameInternalName = "frameInternalName";

  using Operation = void (PXFrameFilter::*)(PXImageWrapper& image, float alpha);
  struct NamedOperation {
    std::string_view selectorName;
    Operation operation;
  };
  static const std::array<NamedOperation, 10> kFrameOperations;

  // Layout of the last frame operation: the aspect and ratios it set and
  // what calculateLayout made of them (all 32-bit floats, as stored).
  struct Layout {
    float aspectRatio = 0;
    float leftRatio = 0, rightRatio = 0, topRatio = 0, bottomRatio = 0;
    float newWidth = 0, newHeight = 0;
    float niw = 0, nih = 0;
    float w = 0, h = 0;
    float minDimension = 0;
    float offX = 0, offY = 0;
  };

  PXFrameFilter();
  void process(PXImageWrapper& image) override;

  // Lays out a photo of pixelSize (W, H) with the aspect and ratios already
  // in layout(); when the edit stack renders a preview on this thread the
  // canvas is fitted into the preview area.
  void calculateLayout(gfx::Size pixelSize);
  const Layout& layout() const { return layout_; }
  // Sets the aspect and the four ratios; calculateLayout does the rest.
  void setFrameRatios(float aspect, float left, float right, float top, float bottom);

  // The ten frames; alpha is the blend factor.
  void whiteFrame_alpha(PXImageWrapper& image, float alpha);
  void roundedWhiteFrame_alpha(PXImageWrapper& image, float alpha);
  void instantFrame_alpha(PXImageWrapper& image, float alpha);
  void blackFrame_alpha(PXImageWrapper& image, float alpha);
  void roundedBlackFrame_alpha(PXImageWrapper& image, float alpha);
  void movieFrame_alpha(PXImageWrapper& image, float alpha);
  void blackInkFrame_alpha(PXImageWrapper& image, float alpha);
  void whiteInkFrame_alpha(PXImageWrapper& image, float alpha);
  void sprocketsFrame_alpha(PXImageWrapper& image, float alpha);
  void filmFrame_alpha(PXImageWrapper& image, float alpha);

  // How one drawn pixel lands on the canvas: the blend modes of the frames
  // for an opaque source colour s drawn with opacity alpha over the opaque
  // canvas colour d (bytes), before the clip's coverage is applied.
  enum class Blend { Normal, Multiply, PlusLighter, PlusDarker };
  static uint8_t blendChannel(Blend mode, uint8_t d, uint8_t s, int alpha255);

 private:
  enum class BandShape { Square, Rounded };
  enum class BandInk { White, Black };
  // A band frame: its aspect (0: the photo's) and ratios (setFrameRatios),
  // band, ink, the texture over the band and the share of the blend factor
  // it is drawn with.
  struct BandStyle {
    float aspect, left, right, top, bottom;
    BandShape shape;
    BandInk ink;
    const char* texture;
    float opacity;
  };
  static const BandStyle kWhiteBand, kRoundedWhiteBand, kInstantBand, kBlackBand, kRoundedBlackBand, kMovieBand;
  void bandFrame(PXImageWrapper& image, const BandStyle& style, float alpha);
  void inkFrame_white_alpha(PXImageWrapper& image, bool white, float alpha);

  Layout layout_;
};

std::span<const PXFilterDescriptor> drawnFrameFilterDescriptors();
