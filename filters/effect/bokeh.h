#pragma once
// Procedural bokeh: PXBokeh2Filter lays up to 1000 out-of-focus lights over the photo: one of
// six shape sprites per light with a soft glow behind it, coloured from a
// 16-colour palette and placed by one of six distributions. The layout is
// drawn once into per-light buffers (positions as fractions of the image,
// so the same layout fits any size) and drawn again only when a setting that
// defines it changes, so moving a brightness slider does not reshuffle the
// lights. A clone carries the buffers byte for byte and freezes them.
//
// Threads: the settings and colour lists are set on the main thread while
// the render queue may be drawing the same filter. Settings sit behind their
// own lock and a render copies them once, when it starts, so a render never
// sees half of a change; the buffers and the GL objects sit behind a second
// lock that a render holds throughout and that clone and copyFrom take to
// copy the buffers. The two locks are never held together.
//
// Blending: each sprite is combined with the colour already in the target
// by GL blending (add: ONE, ONE; screen: ONE_MINUS_DST_COLOR, ONE), which
// every driver has; GPUSupported still reports whether the driver offers
// reading the target in the program, as the overlay menu expects.
//
// Each render draws into one of two targets in turn: the target the previous
// result was handed over in is never drawn into by the next render.
//
// Glows are soft and large (a sixth of the image's sides each), so they are
// summed in a layer of reduced size (a glow spans about 48 of its pixels, at
// most 1/8 of the image per side) and added to the photo in the background
// pass: at 12 megapixels, 500 full-size glows would shade some 700 million
// pixels. Additive glows commute, so the sum is the same picture, only
// smoother.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

// Index into the shape image names.
enum PXBokehShapeType : int32_t {
  PXBokehShapeTypeCircle = 0,
  PXBokehShapeTypeHeart = 1,
  PXBokehShapeTypePentagon = 2,
  PXBokehShapeTypeHexagon = 3,
  PXBokehShapeTypeEnneagon = 4,
  PXBokehShapeTypePentagram = 5,
};

// Where the lights go; any other value is uniform.
enum PXBokehDistributionType : int32_t {
  PXBokehDistributionTypeRing = 0,
  PXBokehDistributionTypeUniform = 1,
  PXBokehDistributionTypeLeft = 2,
  PXBokehDistributionTypeLowY = 3,
  PXBokehDistributionTypeRight = 4,
  PXBokehDistributionTypeHighY = 5,
};

class PXBokeh2Filter : public PXFilter {
  PX_FILTER_CLASS(PXBokeh2Filter)

 public:
  static constexpr int32_t kMaxLights = 1000;
  static constexpr int32_t kVerticesPerLight = 6;
  static constexpr int32_t kVertexCount = kMaxLights * kVerticesPerLight;
  static constexpr int32_t kPaletteSize = 16;
  static constexpr int32_t kShapeCount = 6;
  // The colour every light gets while its list is empty.
  static constexpr int32_t kDefaultColorId = 11;
  static const std::array<std::string, kShapeCount>& shapeImageNames();
  // Primary and secondary colour of a palette id (RGBA, 0 to 1); nothing
  // for an id outside the palette.
  static bool paletteColor(int32_t id, std::array<float, 4>& primary, std::array<float, 4>& secondary);

  // The record keys of the numbers the panels' sliders set. Their rows bound
  // nothing but the count: a record has always loaded any finite number as
  // written, however far beyond its slider, and still does.
  static constexpr std::string_view kCount = "count";
  static constexpr std::string_view kSizeRatio = "sizeRatio";  // of the image width; sliders show 640-pixel units
  static constexpr std::string_view kRotation = "rotation";    // degrees
  static constexpr std::string_view kBrightness = "brightness";
  static constexpr std::string_view kSaturation = "saturation";
  static constexpr std::string_view kDistortion = "distortion";
  static constexpr std::string_view kDispersion = "dispersion";  // the aberration
  static constexpr std::string_view kRange = "range";            // the band width of the placements
  static constexpr std::string_view kGlowSizeRatio = "glowSizeRatio";
  static constexpr std::string_view kGlowBrightness = "glowBrightness";
  static constexpr std::string_view kBackgroundDarken = "backgroundDarken";
  static constexpr std::string_view kBackgroundBrightness = "backgroundBrightness";
  static constexpr std::string_view kBackgroundBlur = "backgroundBlur";  // sliders show 320ths

  struct Settings {
    int32_t count = 0;
    double rotation = 0;
    double sizeRatio = 1;
    double brightness = 1;
    double distortion = 0;
    double dispersion = 0;
    double range = 0.35;
    double saturation = 0;
    int32_t shapeType = 0;
    int32_t distributionType = 0;
    int32_t blendMode = 0;
    double glowSizeRatio = 1;
    double glowBrightness = 1;
    int32_t blurMode = 0;
    double backgroundDarken = 0;
    double backgroundBrightness = 0;
    double backgroundBlur = 0;
    bool operator==(const Settings&) const = default;
  };

  // Every per-light buffer, sized for kMaxLights lights of six vertices and
  // zeroed until a generator writes it.
  struct LightBuffers {
    std::vector<float> vertexData = std::vector<float>(kVertexCount * 2);
    std::vector<float> positionData = std::vector<float>(kVertexCount * 2);
    std::vector<float> dispersionFactorData = std::vector<float>(kVertexCount);
    std::vector<float> texcoordData = std::vector<float>(kVertexCount * 2);
    std::vector<float> primaryColorData = std::vector<float>(kVertexCount * 4);
    std::vector<float> secondaryColorData = std::vector<float>(kVertexCount * 4);
    std::vector<float> secondaryColorIndexData = std::vector<float>(kVertexCount);
    std::vector<float> secondaryColorAngleData = std::vector<float>(kVertexCount);
    std::vector<float> gradientIndexData = std::vector<float>(kVertexCount);
    std::vector<float> gradientAngleData = std::vector<float>(kVertexCount);
    std::vector<float> scaleData = std::vector<float>(kVertexCount);
    std::vector<int8_t> triangleVertexIndexData = std::vector<int8_t>(kVertexCount);
    std::vector<float> glowVertexData = std::vector<float>(kVertexCount * 2);
    std::vector<float> glowColorData = std::vector<float>(kVertexCount * 4);
    std::vector<float> glowScaleData = std::vector<float>(kVertexCount);
    bool operator==(const LightBuffers&) const = default;
  };

  PXBokeh2Filter();
  ~PXBokeh2Filter() override;

  // Settings, lists, count of the buffers and the buffers themselves; the
  // copy is a clone (its layout frozen) with an empty container and no GL
  // resources.
  std::shared_ptr<PXFilter> clone() const override;
  void copyFrom(const PXBokeh2Filter& other);

  // Colour lists. Ids outside the palette are refused (one log line).
  void addColor(int32_t id);
  void removeColor(int32_t id);
  void removeAllColors();
  void addGlowColor(int32_t id);
  void removeGlowColor(int32_t id);
  void removeAllGlowColors();
  std::vector<int32_t> getColors() const;
  std::vector<int32_t> getGlowColors() const;

  // The count is held to 0..kMaxLights and the shape to 0..5.
  void setCount(int32_t v);
  void setRotation(double v);
  void setSizeRatio(double v);
  void setBrightness(double v);
  void setDistortion(double v);
  void setDispersion(double v);
  void setRange(double v);
  void setSaturation(double v);
  void setShapeType(int32_t v);
  void setDistributionType(int32_t v);
  void setBlendMode(int32_t v);
  void setGlowSizeRatio(double v);
  void setGlowBrightness(double v);
  void setBlurMode(int32_t v);
  void setBackgroundDarken(double v);
  void setBackgroundBrightness(double v);
  void setBackgroundBlur(double v);
  void setIsClone(bool v);
  Settings settings() const;
  int32_t count() const { return settings().count; }
  double rotation() const { return settings().rotation; }
  double sizeRatio() const { return settings().sizeRatio; }
  double brightness() const { return settings().brightness; }
  double distortion() const { return settings().distortion; }
  double dispersion() const { return settings().dispersion; }
  double range() const { return settings().range; }
  double saturation() const { return settings().saturation; }
  int32_t shapeType() const { return settings().shapeType; }
  int32_t distributionType() const { return settings().distributionType; }
  int32_t blendMode() const { return settings().blendMode; }
  double glowSizeRatio() const { return settings().glowSizeRatio; }
  double glowBrightness() const { return settings().glowBrightness; }
  int32_t blurMode() const { return settings().blurMode; }
  double backgroundDarken() const { return settings().backgroundDarken; }
  double backgroundBrightness() const { return settings().backgroundBrightness; }
  double backgroundBlur() const { return settings().backgroundBlur; }
  bool isClone() const;

  // One light position in pixels for the type on a width x height image,
  // with the filter's range; draws x before y.
  gfx::Point randGeneratePositionDistributionType_width_height(int32_t type, double width, double height) const;

  // What a render does before it draws: the image size is taken and every
  // buffer whose settings changed is generated again (nothing for a clone).
  void prepareLayoutForImageSize(gfx::Size size);
  // A copy of the buffers, and the count they were generated for.
  LightBuffers lightBuffers() const;
  uint32_t bokehCount() const;
  gfx::Size originalImageSize() const;

  fnd::Data saveToData() override;
  size_t loadFromData(const fnd::Data& data) override;

  static bool GPUSupported();
  // Releases the render targets and the sprites; the programs stay cached.
  void cleanGLData();
  void cleanCachedResources() override { cleanGLData(); }
  bool holdsRenderTarget() const;
  // The image's texture becomes the rendered picture.
  void process(PXImageWrapper& image) override;

 private:
  // What a render or a generator reads of the settings, copied under the
  // settings lock, with the flags that ask for generation (cleared as taken).
  struct Snapshot {
    Settings settings;
    std::vector<int32_t> colors;
    std::vector<int32_t> glowColors;
    bool shapeTypeChanged = false;
    bool distributionTypeChanged = false;
    bool colorChanged = false;
    bool rangeValueChanged = false;
    bool glowColorChanged = false;
    bool isClone = false;
  };
  Snapshot takeSnapshot(bool clearFlags);
  void copyInto(PXBokeh2Filter& target) const;
  // Every setting at once, held and flagged as the setters hold and flag them.
  void assignSettings(const Settings& settings);

  // Generators; the layout lock is held by the caller.
  void regeneratePositionData(const Snapshot& s);
  void regenerateScaleData(const Snapshot& s);
  void regenerateColorData(const Snapshot& s);
  void regenerateGlowColorData(const Snapshot& s);
  void regenerateGlowScaleData(const Snapshot& s);
  void prepareLayoutLocked(const Snapshot& s, gfx::Size size);
  static gfx::Point positionFor(int32_t type, double range, double width, double height);

  // GL, with the layout lock held.
  void cleanGLDataLocked();
  // GL, by the render alone and with the layout lock free (the driver takes
  // locks of its own in every call): they draw from a copy of the buffers
  // taken under the lock, whose sprite corners they fill when a sprite is
  // loaded.
  void generateVertexData(LightBuffers& lights);
  void generateGlowVertexData(LightBuffers& lights);
  // The photo, with the glow layer added when there is one.
  void drawBackground(PXImageWrapper& image, PXRenderTarget& target, const PXTexture* glowLayer);
  // The glows into their own reduced layer, which is returned.
  std::shared_ptr<PXRenderTarget> drawGlows(const Snapshot& s, LightBuffers& lights);
  void drawBokehs(const Snapshot& s, LightBuffers& lights, uint32_t count);

  mutable std::mutex settingsMutex_;
  Settings settings_;
  std::vector<int32_t> colorArray_;
  std::vector<int32_t> glowColorArray_;
  bool shapeTypeChanged_ = false;
  bool distributionTypeChanged_ = false;
  bool colorChanged_ = false;
  bool rangeValueChanged_ = false;
  bool glowColorChanged_ = false;
  bool isClone_ = false;

  mutable std::mutex layoutMutex_;
  uint32_t bokehCount_ = 0;
  // Made at the first layout (about 650 KB): a step that is only stored, rolled
  // or copied before it renders holds none.
  std::unique_ptr<LightBuffers> buffers_;
  LightBuffers& buffersLocked();
  static std::unique_ptr<LightBuffers> makeLightBuffers();
  gfx::Size originalImageSize_;
  bool shapeSpriteStale_ = true;
  std::array<std::shared_ptr<PXRenderTarget>, 2> renderTargets_;
  std::shared_ptr<PXRenderTarget> glowLayer_;
  size_t nextRenderTarget_ = 0;
  GLuint programGlow_ = 0;
  GLuint programBokeh_ = 0;
  std::shared_ptr<PXTexture> bokehBlurImageTexture_;
  std::shared_ptr<PXTexture> bokehImageTexture_;
  std::shared_ptr<PXTexture> colorDispersionTex_;
};

std::span<const PXFilterDescriptor> bokehFilterDescriptors();
