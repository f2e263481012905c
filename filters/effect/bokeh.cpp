/*
 * Scatters coloured light sprites over a photo, with soft glows behind them. Setters and record
 * loading change the settings and colour lists under settingsMutex_ and raise change flags; a
 * render takes a snapshot of both, which clears the flags, and draws the random per-light layout
 * again only where a flag or a new count asks for it. The layout lives in CPU vertex buffers
 * guarded by layoutMutex_. Rendering then works on its own copy of them: glows into a small layer,
 * the photo with that layer into the target, and the lights on top. A clone keeps the layout it
 * was copied with.
 */
#include "filters/effect/bokeh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/gpu_support.h"
#include "engine/image_wrapper.h"
#include "engine/math_utils.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/shared/attribute_arrays.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct PaletteEntry {
  uint8_t primary[3];
  uint8_t secondary[3];
};

// A colour id is an index into this table, and records store those ids, so moving a row would
// change the colours of saved records.
constexpr PaletteEntry kPalette[PXBokeh2Filter::kPaletteSize] = {
    {{39, 166, 237}, {125, 238, 244}}, {{27, 113, 232}, {39, 166, 237}},  {{27, 53, 232}, {39, 106, 237}},
    {{104, 52, 255}, {100, 92, 255}},  {{176, 46, 255}, {255, 104, 255}}, {{242, 120, 195}, {255, 188, 229}},
    {{255, 60, 122}, {255, 125, 185}}, {{255, 24, 14}, {255, 106, 100}},  {{255, 89, 37}, {255, 149, 55}},
    {{239, 133, 32}, {236, 201, 35}},  {{255, 187, 83}, {252, 185, 98}},  {{253, 218, 136}, {253, 218, 136}},
    {{174, 202, 57}, {171, 226, 102}}, {{36, 165, 23}, {94, 214, 57}},    {{94, 214, 100}, {135, 254, 150}},
    {{23, 218, 174}, {89, 255, 206}},
};

// The record keys of the settings, in record order. Each setting is either
// a double or an int field of Settings.
struct SettingKey {
  // Exactly one of real and integer is set in each row. Saving and loading test integer first and
  // otherwise use real unchecked, so a row with both null would dereference a null member pointer.
  std::string_view key;
  double PXBokeh2Filter::Settings::* real;
  int32_t PXBokeh2Filter::Settings::* integer;
};
using S = PXBokeh2Filter::Settings;
using F = PXBokeh2Filter;
const SettingKey kSettingKeys[] = {
    {F::kCount, nullptr, &S::count},
    {F::kRotation, &S::rotation, nullptr},
    {F::kSizeRatio, &S::sizeRatio, nullptr},
    {F::kBrightness, &S::brightness, nullptr},
    {F::kDistortion, &S::distortion, nullptr},
    {F::kDispersion, &S::dispersion, nullptr},
    {F::kRange, &S::range, nullptr},
    {F::kSaturation, &S::saturation, nullptr},
    {"shapeType", nullptr, &S::shapeType},
    {"distributionType", nullptr, &S::distributionType},
    {"blendMode", nullptr, &S::blendMode},
    {F::kGlowSizeRatio, &S::glowSizeRatio, nullptr},
    {F::kGlowBrightness, &S::glowBrightness, nullptr},
    {"blurMode", nullptr, &S::blurMode},
    {F::kBackgroundDarken, &S::backgroundDarken, nullptr},
    {F::kBackgroundBrightness, &S::backgroundBrightness, nullptr},
    {F::kBackgroundBlur, &S::backgroundBlur, nullptr},
};
constexpr const char* kColorArrayKey = "colorArray";
constexpr const char* kGlowColorArrayKey = "glowColorArray";

bool validColorId(int32_t id) { return id >= 0 && id < PXBokeh2Filter::kPaletteSize; }

int32_t rand(int32_t a, int32_t b) { return randomIntInRange(a, b); }

// The same value for the six vertices of light i.
template <typename T>
void fillLight(std::vector<T>& buffer, int32_t light, int32_t components, const T* value) {
  // The block of light i starts after i * 6 * components values: with four components, light 2
  // starts at element 48 and takes 24 values. The buffer must already be large enough, as nothing
  // is resized here.
  T* out = buffer.data() + static_cast<size_t>(light) * PXBokeh2Filter::kVerticesPerLight * components;
  for (int32_t v = 0; v < PXBokeh2Filter::kVerticesPerLight; ++v) {
    for (int32_t c = 0; c < components; ++c) *out++ = value[c];
  }
}

void fillCorners(std::vector<float>& buffer, gfx::Size sprite) {
  // Corners are in sprite pixels around the sprite's centre, so the shader's scale uniform can
  // turn them into image pixels. The two triangles run in the same corner order as kTexcoords in
  // makeLightBuffers; changing one without the other would distort the picture on the sprite.
  const float hw = static_cast<float>(sprite.width) / 2, hh = static_cast<float>(sprite.height) / 2;
  const float corners[12] = {-hw, -hh, hw, -hh, -hw, hh, -hw, hh, hw, -hh, hw, hh};
  // All kMaxLights lights get the corners, not just those in use, so a later rise in the count
  // needs no refill.
  for (int32_t i = 0; i < PXBokeh2Filter::kMaxLights; ++i) {
    std::copy(std::begin(corners), std::end(corners), buffer.begin() + static_cast<ptrdiff_t>(i) * 12);
  }
}

// Size factor ramp of light i of n: smooth from 0 to 1 over the lights.
float ramp(int32_t i, int32_t n) {
  // Callers pass i below n, so the result starts at 0 and stays under 1, and n is never 0 because
  // their loops do not run then. For light 25 of 100, t is 0.25 and the ramp is 0.0625 * 2.5 =
  // 0.15625.
  const float t = static_cast<float>(i) / static_cast<float>(n);
  return t * t * (3 - 2 * t);
}

}  // namespace

// ---------------------------------------------------------------- palette and names

const std::array<std::string, PXBokeh2Filter::kShapeCount>& PXBokeh2Filter::shapeImageNames() {
  // shapeType is the index into this list, so the order is part of what a saved record means.
  static const std::array<std::string, kShapeCount> names = {
      "bokeh_circle.tif",   "bokeh_heart.tif",     "bokeh_pentagon.tif",
      "bokeh_hexagon.tif", "bokeh_enneagon.tif", "bokeh_pentagram.tif"};
  return names;
}

// Converts the bytes to 0..1 with an opaque alpha. An id outside the palette returns false and
// leaves both outputs as they were, which is why the callers here start from zeroed arrays.
bool PXBokeh2Filter::paletteColor(int32_t id, std::array<float, 4>& primary, std::array<float, 4>& secondary) {
  if (!validColorId(id)) return false;
  for (int c = 0; c < 3; ++c) {
    primary[c] = static_cast<float>(kPalette[id].primary[c]) / 255.0f;
    secondary[c] = static_cast<float>(kPalette[id].secondary[c]) / 255.0f;
  }
  primary[3] = secondary[3] = 1;
  return true;
}

// ---------------------------------------------------------------- life cycle

namespace {

// Every finite float: records have always loaded these numbers as written,
// so their rows hold them to nothing narrower (NaN and the infinities are
// refused, as for any number). Each slider's own range is the thumb's.
constexpr double kAnyFloat = std::numeric_limits<float>::max();

// Stored values and slider values can differ by sliderPerStored: the size default 77.0 / 640 is
// slider position 77, and the blur default 20.0 / 320 is position 20. The wide minValue and
// maxValue apply to stored numbers, so drawing code has to cope with values that no slider gives,
// negative ones among them.
constexpr PXParameterRow kBokehRecord[] = {
    // The buffers hold kMaxLights lights; the slider reaches half of them.
    {.internalName = F::kCount, .displayName = "Amount", .defaultValue = 100, .minValue = 0,
     .maxValue = F::kMaxLights, .neutralValue = 0, .minDisplayValue = 0, .maxDisplayValue = 500,
     .minSliderValue = 0, .maxSliderValue = 500, .type = PXFilterParameterValueTypeInt},
    // A fraction of the image width, slid in pixels of the 640-pixel reference.
    {.internalName = F::kSizeRatio, .displayName = "Size", .defaultValue = 77.0 / 640, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 1, .maxDisplayValue = 100, .sliderPerStored = 640,
     .minSliderValue = 5, .maxSliderValue = 150},
    {.internalName = F::kRotation, .displayName = "Rotation", .defaultValue = 30, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 360, .minSliderValue = 0,
     .maxSliderValue = 360},
    {.internalName = F::kBrightness, .displayName = "Brightness", .defaultValue = 1, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kSaturation, .displayName = "Saturation", .defaultValue = 1, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 2},
    {.internalName = F::kDistortion, .displayName = "Distortion", .defaultValue = 0.6, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 3},
    {.internalName = F::kDispersion, .displayName = "Aberration", .defaultValue = 0.5, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kRange, .displayName = "Range", .defaultValue = 0.35, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kGlowSizeRatio, .displayName = "Size", .defaultValue = 0.8, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kGlowBrightness, .displayName = "Brightness", .defaultValue = 0.2, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kBackgroundDarken, .displayName = "Darken", .defaultValue = 0.2, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    {.internalName = F::kBackgroundBrightness, .displayName = "Brightness", .defaultValue = 1,
     .minValue = -kAnyFloat, .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100,
     .minSliderValue = 0, .maxSliderValue = 1},
    // Slid in 320ths.
    {.internalName = F::kBackgroundBlur, .displayName = "Blur", .defaultValue = 20.0 / 320, .minValue = -kAnyFloat,
     .maxValue = kAnyFloat, .minDisplayValue = 0, .maxDisplayValue = 100, .sliderPerStored = 320,
     .minSliderValue = 0, .maxSliderValue = 40},
    pxIntParameter("shapeType", 0, PXBokeh2Filter::kShapeCount - 1),
    pxArrayParameter(kColorArrayKey, PXFilterParameterValueTypeIntNSArray, 0, PXBokeh2Filter::kPaletteSize),
    pxArrayParameter(kGlowColorArrayKey, PXFilterParameterValueTypeIntNSArray, 0, PXBokeh2Filter::kPaletteSize),
};

constexpr std::string_view kBokeh2Programs[] = {"bokeh", "bokeh_glow", "bokeh_background"};

// The className text is also the key by which the constructor finds this row, so the two strings
// must stay equal.
constexpr PXFilterDescriptor kBokehFilters[] = {
    {.internalName = "bokeh2",
     .className = "PXBokeh2Filter",
     .displayName = "Bokeh",
     .menu = {.group = "overlay", .position = 2, .ownPanel = true, .icon = "bokeh2"},
     .gpuSupported = &PXBokeh2Filter::GPUSupported,
     .programs = kBokeh2Programs,
     .parameters = kBokehRecord,
     .make = PXMakeFilter<PXBokeh2Filter>},
};

}  // namespace

PXBokeh2Filter::PXBokeh2Filter() { applyDescriptor(PXDescriptorRow(kBokehFilters, "PXBokeh2Filter")); }

// Fills just the parts that are the same for every light and never change: texture coordinates and
// the vertex numbers 0 to 5. Positions, colours and sizes come from the regenerate methods, and
// the corners wait until a sprite is loaded and its size is known.
std::unique_ptr<PXBokeh2Filter::LightBuffers> PXBokeh2Filter::makeLightBuffers() {
  auto buffers = std::make_unique<LightBuffers>();
  static constexpr float kTexcoords[12] = {0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};
  for (int32_t i = 0; i < kMaxLights; ++i) {
    std::copy(std::begin(kTexcoords), std::end(kTexcoords),
              buffers->texcoordData.begin() + static_cast<ptrdiff_t>(i) * 12);
    for (int8_t v = 0; v < kVerticesPerLight; ++v) {
      buffers->triangleVertexIndexData[static_cast<size_t>(i) * kVerticesPerLight + v] = v;
    }
  }
  return buffers;
}

// Builds the large buffers on first use, so a filter that is merely configured or listed does not
// pay for them. The caller must hold layoutMutex_; otherwise two threads could both find the
// pointer empty and replace each other's buffers.
PXBokeh2Filter::LightBuffers& PXBokeh2Filter::buffersLocked() {
  if (!buffers_) buffers_ = makeLightBuffers();
  return *buffers_;
}

// No lock is taken, since no other thread may still be using an object that is being destroyed.
PXBokeh2Filter::~PXBokeh2Filter() { cleanGLDataLocked(); }

// Copies in stages through locals, so that a lock of the source and a lock of the target are never
// held together; two filters copying from each other cannot deadlock. Another thread may change
// the source between the settings stage and the layout stage, so the copy is consistent within
// each stage but not across both.
void PXBokeh2Filter::copyInto(PXBokeh2Filter& target) const {
  Settings settings;
  std::vector<int32_t> colors, glowColors;
  {
    std::lock_guard lock(settingsMutex_);
    settings = settings_;
    colors = colorArray_;
    glowColors = glowColorArray_;
  }
  // This raises the target's change flags for shape, range and distribution. The clone mark set at
  // the end keeps the next render from acting on the last two with new random positions.
  target.assignSettings(settings);
  {
    std::lock_guard lock(target.settingsMutex_);
    target.colorArray_ = std::move(colors);
    target.glowColorArray_ = std::move(glowColors);
  }
  uint32_t bokehCount;
  std::unique_ptr<LightBuffers> buffers;
  {
    std::lock_guard lock(layoutMutex_);
    bokehCount = bokehCount_;
    // The source may have no buffers yet; the target then gets a null pointer and builds its own
    // on first use.
    if (buffers_) buffers = std::make_unique<LightBuffers>(*buffers_);
  }
  {
    std::lock_guard lock(target.layoutMutex_);
    target.bokehCount_ = bokehCount;
    target.buffers_ = std::move(buffers);
    // Textures are not copied, so the target has to load the sprite for its own shape and fill the
    // corners from it.
    target.shapeSpriteStale_ = true;
  }
  target.setIsClone(true);
}

std::shared_ptr<PXFilter> PXBokeh2Filter::clone() const {
  auto copy = std::make_shared<PXBokeh2Filter>();
  copyInto(*copy);
  return copy;
}

void PXBokeh2Filter::copyFrom(const PXBokeh2Filter& other) {
  // Copying onto itself has nothing to move, but it still leaves the filter marked as a clone, as
  // any other copy would.
  if (&other == this) {
    setIsClone(true);
    return;
  }
  other.copyInto(*this);
}

// ---------------------------------------------------------------- colour lists

namespace {
bool addId(std::vector<int32_t>& list, int32_t id) {
  if (!validColorId(id)) {
    fnd::logf("PXBokeh2Filter: colour id %d is not in the palette", id);
    return false;
  }
  // A duplicate is refused quietly and reported as no change, so the caller raises no flag and the
  // lights keep their present colours. Ids are drawn evenly from the list, and a duplicate would
  // give that colour a double share.
  if (std::find(list.begin(), list.end(), id) != list.end()) return false;
  list.push_back(id);
  return true;
}
}  // namespace

void PXBokeh2Filter::addColor(int32_t id) {
  std::lock_guard lock(settingsMutex_);
  // The flag makes the next layout pick a colour again for every light in use, not just for some
  // of them, because the picks are random over the whole list.
  if (addId(colorArray_, id)) colorChanged_ = true;
}

void PXBokeh2Filter::removeColor(int32_t id) {
  std::lock_guard lock(settingsMutex_);
  const auto it = std::find(colorArray_.begin(), colorArray_.end(), id);
  if (it == colorArray_.end()) return;
  colorArray_.erase(it);
  colorChanged_ = true;
}

void PXBokeh2Filter::removeAllColors() {
  std::lock_guard lock(settingsMutex_);
  // An empty list is a valid state: regenerateColorData then uses kDefaultColorId. The flag is
  // raised even if the list was already empty.
  colorArray_.clear();
  colorChanged_ = true;
}

void PXBokeh2Filter::addGlowColor(int32_t id) {
  std::lock_guard lock(settingsMutex_);
  if (addId(glowColorArray_, id)) glowColorChanged_ = true;
}

void PXBokeh2Filter::removeGlowColor(int32_t id) {
  std::lock_guard lock(settingsMutex_);
  const auto it = std::find(glowColorArray_.begin(), glowColorArray_.end(), id);
  if (it == glowColorArray_.end()) return;
  glowColorArray_.erase(it);
  glowColorChanged_ = true;
}

void PXBokeh2Filter::removeAllGlowColors() {
  std::lock_guard lock(settingsMutex_);
  glowColorArray_.clear();
  glowColorChanged_ = true;
}

std::vector<int32_t> PXBokeh2Filter::getColors() const {
  std::lock_guard lock(settingsMutex_);
  return colorArray_;
}

std::vector<int32_t> PXBokeh2Filter::getGlowColors() const {
  std::lock_guard lock(settingsMutex_);
  return glowColorArray_;
}

// ---------------------------------------------------------------- settings

#define PX_BOKEH_SETTER(Name, field, type)       \
  void PXBokeh2Filter::Name(type v) {            \
    std::lock_guard lock(settingsMutex_);        \
    settings_.field = v;                         \
  }
// These setters raise no flag because none of their values shapes the per-light layout. The next
// snapshot simply carries the new value.
PX_BOKEH_SETTER(setRotation, rotation, double)
PX_BOKEH_SETTER(setSizeRatio, sizeRatio, double)
PX_BOKEH_SETTER(setBrightness, brightness, double)
PX_BOKEH_SETTER(setDistortion, distortion, double)
PX_BOKEH_SETTER(setDispersion, dispersion, double)
PX_BOKEH_SETTER(setSaturation, saturation, double)
PX_BOKEH_SETTER(setBlendMode, blendMode, int32_t)
PX_BOKEH_SETTER(setGlowSizeRatio, glowSizeRatio, double)
PX_BOKEH_SETTER(setGlowBrightness, glowBrightness, double)
PX_BOKEH_SETTER(setBlurMode, blurMode, int32_t)
PX_BOKEH_SETTER(setBackgroundDarken, backgroundDarken, double)
PX_BOKEH_SETTER(setBackgroundBrightness, backgroundBrightness, double)
PX_BOKEH_SETTER(setBackgroundBlur, backgroundBlur, double)
#undef PX_BOKEH_SETTER

void PXBokeh2Filter::setCount(int32_t v) {
  // The buffers hold kMaxLights lights: a larger count would draw past them.
  std::lock_guard lock(settingsMutex_);
  // No flag is needed here: prepareLayoutLocked notices a new count by comparing it with
  // bokehCount_.
  settings_.count = std::clamp(v, 0, kMaxLights);
}

void PXBokeh2Filter::setRange(double v) {
  std::lock_guard lock(settingsMutex_);
  // Positions depend on the range, so the flag has all of them drawn again, even when the same
  // value is set twice.
  settings_.range = v;
  rangeValueChanged_ = true;
}

void PXBokeh2Filter::setShapeType(int32_t v) {
  // The shape indexes a list of six names.
  std::lock_guard lock(settingsMutex_);
  // The clamp keeps the later lookup in shapeImageNames() within bounds, as that lookup does no
  // check of its own.
  settings_.shapeType = std::clamp(v, 0, kShapeCount - 1);
  shapeTypeChanged_ = true;
}

void PXBokeh2Filter::setDistributionType(int32_t v) {
  std::lock_guard lock(settingsMutex_);
  // Any number is accepted, since positionFor treats an unknown type as a spread over the whole
  // image.
  settings_.distributionType = v;
  distributionTypeChanged_ = true;
}

void PXBokeh2Filter::setIsClone(bool v) {
  std::lock_guard lock(settingsMutex_);
  isClone_ = v;
}

bool PXBokeh2Filter::isClone() const {
  std::lock_guard lock(settingsMutex_);
  return isClone_;
}

// Replaces all settings in one step, so no snapshot can see a mix of old and new. Count and shape
// are clamped again because the struct may come from a record and bypasses their setters. The
// colour flags stay as they are, as the lists are not part of Settings.
void PXBokeh2Filter::assignSettings(const Settings& settings) {
  std::lock_guard lock(settingsMutex_);
  settings_ = settings;
  settings_.count = std::clamp(settings.count, 0, kMaxLights);
  settings_.shapeType = std::clamp(settings.shapeType, 0, kShapeCount - 1);
  rangeValueChanged_ = shapeTypeChanged_ = distributionTypeChanged_ = true;
}

PXBokeh2Filter::Settings PXBokeh2Filter::settings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

// With clearFlags the caller takes over the pending changes and must act on them, because the next
// snapshot will no longer report them. Reading and clearing under one lock means that a setter
// running at the same time is either in this snapshot or still flagged for the next.
PXBokeh2Filter::Snapshot PXBokeh2Filter::takeSnapshot(bool clearFlags) {
  std::lock_guard lock(settingsMutex_);
  Snapshot s{settings_,         colorArray_,  glowColorArray_,    shapeTypeChanged_, distributionTypeChanged_,
             colorChanged_,     rangeValueChanged_, glowColorChanged_, isClone_};
  if (clearFlags) {
    shapeTypeChanged_ = distributionTypeChanged_ = colorChanged_ = rangeValueChanged_ = glowColorChanged_ = false;
  }
  return s;
}

// ---------------------------------------------------------------- placement

gfx::Point PXBokeh2Filter::randGeneratePositionDistributionType_width_height(int32_t type, double width,
                                                                              double height) const {
  return positionFor(type, range(), width, height);
}

// Returns a point in image pixels for one light. The range is a parameter rather than read from
// the settings, so the layout code can call this under layoutMutex_ without also taking
// settingsMutex_. With range 0.5 and a width of 800, the left type draws x from 0 to 400 and the
// right type from 400 to 800, while y covers the full height.
gfx::Point PXBokeh2Filter::positionFor(int32_t type, double range, double width, double height) {
  const auto W = static_cast<float>(width), H = static_cast<float>(height);
  const auto upTo = [](double v) { return static_cast<int32_t>(v); };
  double x = 0, y = 0;
  switch (type) {
    case PXBokehDistributionTypeLeft:
      x = rand(0, upTo(range * W));
      y = rand(0, upTo(H));
      break;
    case PXBokehDistributionTypeLowY:
      x = rand(0, upTo(W));
      y = rand(0, upTo(range * H));
      break;
    case PXBokehDistributionTypeRight:
      x = rand(upTo((1 - range) * W), upTo(W));
      y = rand(0, upTo(H));
      break;
    case PXBokehDistributionTypeHighY:
      x = rand(0, upTo(W));
      y = rand(upTo((1 - range) * H), upTo(H));
      break;
    case PXBokehDistributionTypeRing: {
      // The light is placed on a ray from the centre at angle A, somewhere between an inner
      // ellipse and the border.
      const double cx = W / 2.0, cy = H / 2.0;
      const int32_t d = rand(0, 360);
      const int32_t q = d / 45;
      // Splits the angle into a 45-degree sector q and a position t within it. The small offsets
      // keep t above 0 and at most 1 for the power below.
      const double t = (d - 45 * q + 0.01) / 45.01;
      // The exponent bends angles towards the diagonals: even sectors are pushed up and odd ones
      // down. For d = 10, q is 0, t is about 0.222 and t^0.6 about 0.406, so A is 18; for d = 60,
      // q is 1, t is about 0.333 and t^1.667 about 0.160, so A is 52.
      const double e = q % 2 == 0 ? 0.6 : 1.6666666666666667;
      const auto A = static_cast<int32_t>((q + std::pow(t, e)) * 45);
      const double a = A * kPi / 180;
      // Within about 45 degrees of the x axis the ray is measured to the left or right edge,
      // elsewhere to the top or bottom one. This also keeps the divisor below away from zero:
      // cosine is used just where it is large, and sine likewise. The value 360 needs its own test
      // because d = 360 gives sector 8.
      const bool alongX = (A >= 0 && A <= 44) || (A >= 135 && A <= 224) || (A >= 315 && A <= 359) || A == 360;
      const double D = alongX ? cx / std::fabs(std::cos(a)) : cy / std::fabs(std::sin(a));
      const double u = rand(10, 10000) / 10000.0;
      // 1 - m is the border's share and equals sqrt(u), which favours the outside: u = 0.25
      // already lies halfway between the ellipse and the border, and half of the draws lie beyond
      // about 0.71.
      const double m = 1 - std::sqrt(u);
      // The ellipse shrinks as the range grows: at range 0 it touches the four edges, at range 1
      // it is the centre point, so the lights can then fill the whole ray.
      const double innerX = cx + std::cos(a) * cx * (1 - range), innerY = cy + std::sin(a) * cy * (1 - range);
      const double borderX = cx + D * std::cos(a), borderY = cy + D * std::sin(a);
      x = innerX * m + borderX * (1 - m);
      y = innerY * m + borderY * (1 - m);
      break;
    }
    default:
      x = rand(0, upTo(W));
      y = rand(0, upTo(H));
      break;
  }
  return {x, y};
}

// Draws places for all kMaxLights lights, whatever the count, so raising or lowering the count
// later leaves the visible lights where they are. Needs originalImageSize_ to be set already and
// layoutMutex_ to be held.
void PXBokeh2Filter::regeneratePositionData(const Snapshot& s) {
  if (s.isClone) return;
  const double W = originalImageSize_.width, H = originalImageSize_.height;
  if (W <= 0 || H <= 0) return;
  for (int32_t i = 0; i < kMaxLights; ++i) {
    const gfx::Point p = positionFor(s.settings.distributionType, s.settings.range, static_cast<float>(W),
                                     static_cast<float>(H));
    // Stored as fractions of the image from the centre, so the layout also fits an image of
    // another size without new draws. With W = 1000, an x of 750 becomes 0.25.
    const float position[2] = {static_cast<float>(p.x / W - 0.5), static_cast<float>(p.y / H - 0.5)};
    // Doubling the fractions makes the distance 1 at the middle of an edge. The dispersion factor
    // is 0 up to distance 0.6 and full from 0.8 on, so lights near the centre show none and those
    // near the edges show all of it.
    const float factor =
        static_cast<float>(smoothStep(0.6, 0.8, std::hypot(2.0 * position[0], 2.0 * position[1])));
    fillLight(buffersLocked().positionData, i, 2, position);
    fillLight(buffersLocked().dispersionFactorData, i, 1, &factor);
  }
}

// Later lights come out larger: the factor grows from about 0.7 towards 1 along the ramp, less a
// random 0 to 0.05. In a set of 100, light 50 has a ramp of 0.5 and so gets between 0.80 and 0.85.
// The ramp depends on the count, so a new count means new sizes for all.
void PXBokeh2Filter::regenerateScaleData(const Snapshot& s) {
  if (s.isClone) return;
  const int32_t n = s.settings.count;
  for (int32_t i = 0; i < n; ++i) {
    const float smooth = ramp(i, n);
    const int32_t b = rand(0, 5);
    const float factor = 0.7f + 0.3f * smooth - static_cast<float>(b) / 100.0f;
    const auto secondaryIndex = static_cast<float>(rand(0, 4));
    const auto secondaryAngle = static_cast<float>(rand(0, 360) * kPi / 180);
    float gradientIndex = 0, gradientAngle = 0;
    // Only the smaller lights, below 0.8, can get a gradient, and about half of those do; the
    // others keep zero for both values.
    if (factor < 0.8f && rand(0, 100) < 50) {
      gradientIndex = static_cast<float>(rand(0, 4));
      gradientAngle = static_cast<float>(rand(0, 360) * kPi / 180);
    }
    fillLight(buffersLocked().scaleData, i, 1, &factor);
    fillLight(buffersLocked().secondaryColorIndexData, i, 1, &secondaryIndex);
    fillLight(buffersLocked().secondaryColorAngleData, i, 1, &secondaryAngle);
    fillLight(buffersLocked().gradientIndexData, i, 1, &gradientIndex);
    fillLight(buffersLocked().gradientAngleData, i, 1, &gradientAngle);
  }
}

void PXBokeh2Filter::regenerateColorData(const Snapshot& s) {
  if (s.isClone) return;
  // The fallback keeps the list from being empty, so last is at least 0 and the random index below
  // is valid.
  const std::vector<int32_t> list = s.colors.empty() ? std::vector<int32_t>{kDefaultColorId} : s.colors;
  const auto last = static_cast<int32_t>(list.size()) - 1;
  for (int32_t i = 0; i < s.settings.count; ++i) {
    std::array<float, 4> primary{}, secondary{};
    paletteColor(list[static_cast<size_t>(rand(0, last))], primary, secondary);
    fillLight(buffersLocked().primaryColorData, i, 4, primary.data());
    fillLight(buffersLocked().secondaryColorData, i, 4, secondary.data());
  }
}

void PXBokeh2Filter::regenerateGlowColorData(const Snapshot& s) {
  if (s.isClone) return;
  const std::vector<int32_t> list = s.glowColors.empty() ? std::vector<int32_t>{kDefaultColorId} : s.glowColors;
  const auto last = static_cast<int32_t>(list.size()) - 1;
  for (int32_t i = 0; i < s.settings.count; ++i) {
    std::array<float, 4> primary{}, secondary{};
    paletteColor(list[static_cast<size_t>(rand(0, last))], primary, secondary);
    // A glow has a single colour, so the secondary one from the palette is dropped.
    fillLight(buffersLocked().glowColorData, i, 4, primary.data());
  }
}

void PXBokeh2Filter::regenerateGlowScaleData(const Snapshot& s) {
  if (s.isClone) return;
  for (int32_t i = 0; i < s.settings.count; ++i) {
    // Same ramp as the lights but without the random part, so glow sizes run from 0.7 upwards.
    // drawGlows relies on that 0.7 as the smallest factor; change them together.
    const float factor = 0.7f + 0.3f * ramp(i, s.settings.count);
    fillLight(buffersLocked().glowScaleData, i, 1, &factor);
  }
}

// Brings the layout in line with a snapshot; the caller holds layoutMutex_. The size is stored
// first because the position step reads it.
void PXBokeh2Filter::prepareLayoutLocked(const Snapshot& s, gfx::Size size) {
  originalImageSize_ = size;
  if (s.shapeTypeChanged) shapeSpriteStale_ = true;
  if (s.distributionTypeChanged || s.rangeValueChanged) regeneratePositionData(s);
  if (s.colorChanged) regenerateColorData(s);
  if (s.glowColorChanged) regenerateGlowColorData(s);
  // Colours and sizes are filled just for the lights in use, so a new count must refill them or
  // added lights would show old data. For a clone the four calls do nothing and only the count is
  // taken over.
  if (static_cast<uint32_t>(s.settings.count) != bokehCount_) {
    regenerateColorData(s);
    regenerateScaleData(s);
    regenerateGlowColorData(s);
    regenerateGlowScaleData(s);
    bokehCount_ = static_cast<uint32_t>(s.settings.count);
  }
}

void PXBokeh2Filter::prepareLayoutForImageSize(gfx::Size size) {
  const Snapshot s = takeSnapshot(true);
  std::lock_guard lock(layoutMutex_);
  prepareLayoutLocked(s, size);
}

PXBokeh2Filter::LightBuffers PXBokeh2Filter::lightBuffers() const {
  std::lock_guard lock(layoutMutex_);
  // Returns a copy. Before the first layout it makes temporary buffers with the constant parts
  // filled, as a const method does not create the stored ones.
  return buffers_ ? *buffers_ : *makeLightBuffers();
}

uint32_t PXBokeh2Filter::bokehCount() const {
  std::lock_guard lock(layoutMutex_);
  return bokehCount_;
}

gfx::Size PXBokeh2Filter::originalImageSize() const {
  std::lock_guard lock(layoutMutex_);
  return originalImageSize_;
}

// ---------------------------------------------------------------- record

fnd::Data PXBokeh2Filter::saveToData() {
  // The flags are kept, so saving does not swallow a change that the next render still has to
  // apply.
  const Snapshot s = takeSnapshot(false);
  PXFilterParameterValueContainer& container = *parameterValueContainer();
  for (const SettingKey& key : kSettingKeys) {
    if (key.integer) {
      container.setIntValue_forParameter(s.settings.*key.integer, key.key);
    } else {
      container.setFloatValue_forParameter(static_cast<float>(s.settings.*key.real), key.key);
    }
  }
  container.setIntNSArrayValue_forParameter(s.colors, kColorArrayKey);
  container.setIntNSArrayValue_forParameter(s.glowColors, kGlowColorArrayKey);
  return PXFilter::saveToData();
}

size_t PXBokeh2Filter::loadFromData(const fnd::Data& data) {
  const size_t end = PXFilter::loadFromData(data);
  // A failed load leaves the present settings and colours untouched.
  if (end == 0) return 0;
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  Settings loaded;
  for (const SettingKey& key : kSettingKeys) {
    if (key.integer) {
      loaded.*key.integer = container.getIntValueForParameter(key.key);
    } else {
      loaded.*key.real = container.getFloatValueForParameter(key.key);
    }
  }
  assignSettings(loaded);
  removeAllColors();
  // Going through addColor drops ids outside the palette and repeated ones, so a record cannot put
  // a bad index into the list. A missing array counts as an empty one.
  for (int32_t id : container.getIntNSArrayValueForParameter(kColorArrayKey).value_or(std::vector<int32_t>{})) {
    addColor(id);
  }
  removeAllGlowColors();
  for (int32_t id : container.getIntNSArrayValueForParameter(kGlowColorArrayKey).value_or(std::vector<int32_t>{})) {
    addGlowColor(id);
  }
  return end;
}

// ---------------------------------------------------------------- rendering

bool PXBokeh2Filter::GPUSupported() { return gl::hasExtension("GL_EXT_shader_framebuffer_fetch"); }

void PXBokeh2Filter::cleanGLData() {
  std::lock_guard lock(layoutMutex_);
  cleanGLDataLocked();
}

// Lets go of everything tied to the GL context but keeps the CPU buffers and the count, so the
// next render reloads textures and programs and shows the same lights. The caller holds
// layoutMutex_, except in the destructor.
void PXBokeh2Filter::cleanGLDataLocked() {
  renderTargets_ = {};
  glowLayer_.reset();
  nextRenderTarget_ = 0;
  bokehBlurImageTexture_.reset();
  bokehImageTexture_.reset();
  colorDispersionTex_.reset();
  programGlow_ = 0;
  programBokeh_ = 0;
}

bool PXBokeh2Filter::holdsRenderTarget() const {
  std::lock_guard lock(layoutMutex_);
  return renderTargets_[0] || renderTargets_[1] || glowLayer_;
}

void PXBokeh2Filter::generateVertexData(LightBuffers& lights) {
  if (bokehImageTexture_) fillCorners(lights.vertexData, bokehImageTexture_->size());
}

void PXBokeh2Filter::generateGlowVertexData(LightBuffers& lights) {
  if (bokehBlurImageTexture_) fillCorners(lights.glowVertexData, bokehBlurImageTexture_->size());
}

void PXBokeh2Filter::process(PXImageWrapper& image) {
  const gfx::Size size = image.getSize();
  // Leaving before the snapshot keeps the change flags pending for the next usable image.
  if (size.width <= 0 || size.height <= 0) return;
  const Snapshot s = takeSnapshot(true);
  // Reused by this thread's renders, as the buffers are large.
  thread_local LightBuffers lights;
  uint32_t count = 0;
  {
    std::lock_guard lock(layoutMutex_);
    prepareLayoutLocked(s, size);
    // Drawing uses this copy, so layoutMutex_ is not held during the draws. The assignment
    // overwrites all of the previous render's data and can reuse its memory.
    lights = buffersLocked();
    count = bokehCount_;
  }
  const std::shared_ptr<PXTexture> input = image.getTexture();
  if (!input) return;

  std::shared_ptr<PXRenderTarget>& slot = renderTargets_[nextRenderTarget_];
  // A target is reused just when its size fits and it is not the input itself, since sampling a
  // texture while drawing into it is undefined in GL.
  if (!slot || slot->size() != size || slot.get() == input.get()) {
    slot = PXRenderTarget::initWithSize(size);
    if (!slot) return;
  }
  const std::shared_ptr<PXRenderTarget> target = slot;
  // The two slots take turns, so the next render does not draw over the result handed out by this
  // one.
  nextRenderTarget_ ^= 1;

  // Has to come before the target is made current, because drawGlows switches to its own layer.
  const std::shared_ptr<PXRenderTarget> glows = s.settings.count > 0 ? drawGlows(s, lights) : nullptr;
  target->setAsCurrentRenderTarget();
  drawBackground(image, *target, glows.get());
  if (s.settings.count > 0) drawBokehs(s, lights, count);
  // The image still holds the input until here, and drawBackground reads it from there.
  image.setTexture(target);
  std::lock_guard lock(layoutMutex_);
  // The sprite corners filled while drawing belong to the layout.
  buffersLocked().vertexData = lights.vertexData;
  buffersLocked().glowVertexData = lights.glowVertexData;
  // A clone gives up its GL objects after each render and loads them again if it renders once
  // more.
  if (s.isClone) cleanGLDataLocked();
}

void PXBokeh2Filter::drawBackground(PXImageWrapper& image, PXRenderTarget& target, const PXTexture* glowLayer) {
  const std::shared_ptr<PXTexture> texture = image.getTexture();
  if (!texture) return;
  // Copied as it is (no blending), so the photo's own alpha survives under the lights.
  const GLuint program = glowLayer ? PXShaderManager::instance().getProgramVS_FS("base", "bokeh_background")
                                   : PXShaderManager::instance().getProgramVS_FS("base", "base");
  if (program == 0) return;
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", *texture, 0);
  if (glowLayer) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "glowLayer", *glowLayer, 1);
  target.drawQuad_width_height(program, static_cast<int32_t>(originalImageSize_.width),
                               static_cast<int32_t>(originalImageSize_.height));
  glActiveTexture(GL_TEXTURE0);
}

namespace {

void orthoForImage(gfx::Size size, float* matrix) {
  // Puts the origin at the image's centre with one unit per image pixel, matching the centred
  // light positions and sprite corners.
  const auto W = static_cast<float>(size.width), H = static_cast<float>(size.height);
  matrixOrtho(matrix, -W / 2, W / 2, -H / 2, H / 2, -1, 1);
}

// Sprites are added to the target (or screened onto it); the target's alpha stays.
void enableSpriteBlending(int32_t blendMode) {
  glEnable(GL_BLEND);
  // Screening scales the source by what is left to white: 0.5 over 0.5 gives 0.75, where adding
  // gives 1. Overlapping lights therefore approach white instead of clipping at it.
  if (blendMode == 1) {
    glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE);
  } else {
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
  }
}

}  // namespace

std::shared_ptr<PXRenderTarget> PXBokeh2Filter::drawGlows(const Snapshot& s, LightBuffers& lights) {
  if (programGlow_ == 0) programGlow_ = PXShaderManager::instance().getProgramVS_FS("bokeh_glow", "bokeh_glow");
  if (programGlow_ == 0) return nullptr;
  if (!bokehBlurImageTexture_) {
    bokehBlurImageTexture_ =
        PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter("bokeh_glow.png", GL_CLAMP_TO_EDGE, true, true);
    generateGlowVertexData(lights);
  }
  // The width is a divisor in the scale below.
  if (!bokehBlurImageTexture_ || bokehBlurImageTexture_->size().width <= 0) return nullptr;
  const double W = originalImageSize_.width, H = originalImageSize_.height;
  // Width in image pixels of the smallest glow: the drawn sprite is (W + H) / 6 * ratio wide,
  // times the lowest glowScale. The absolute value is there because a record may hold a negative
  // ratio.
  const double smallestGlow = (W + H) / 6 * std::fabs(s.settings.glowSizeRatio) * 0.7;
  // Glows are blurry, so the layer is shrunk until the smallest one is about 48 pixels wide, but
  // to no less than an eighth. For 1200 x 800 and ratio 0.8 that glow is 186.7 wide, the scale
  // 0.257 and the layer 309 x 206; at 3000 x 2000 the limit of 0.125 applies. A ratio of 0 keeps
  // full size and avoids dividing by zero.
  const double layerScale = smallestGlow > 0 ? std::clamp(48 / smallestGlow, 1.0 / 8, 1.0) : 1.0;
  const gfx::Size layerSize{std::max(1.0, std::round(W * layerScale)), std::max(1.0, std::round(H * layerScale))};
  if (!glowLayer_ || glowLayer_->size() != layerSize) {
    glowLayer_ = PXRenderTarget::initWithSize(layerSize);
    if (!glowLayer_) return nullptr;
    // The glows are added up, so they have to start from transparent black.
    glowLayer_->setClearColorRed_green_blue_alpha(0, 0, 0, 0);
  }
  // The projection stays the image's: the viewport alone is smaller.
  glowLayer_->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(programGlow_);
  PXRenderTarget::bindSampler_texName_texture_texUnit(programGlow_, "glowTex", *bokehBlurImageTexture_, 0);
  // Turns sprite pixels into image pixels. Must agree with the width used for smallestGlow above:
  // 1200 x 800 with ratio 0.8 gives 266.7 in both before the per-light factor.
  PXUniforms(programGlow_).set("scale",
            (W + H) * (s.settings.glowSizeRatio * 0.5) / (3 * bokehBlurImageTexture_->size().width));
  PXUniforms(programGlow_).set("brightness", s.settings.glowBrightness);
  PXUniforms(programGlow_).set("imageSize", static_cast<float>(W), static_cast<float>(H));
  float matrix[16];
  orthoForImage(originalImageSize_, matrix);
  PXUniforms(programGlow_).setMatrix4("matrix", matrix);
  {
    PXAttributeArrays arrays(programGlow_);
    arrays.set("vertex", 2, GL_FLOAT, lights.glowVertexData.data());
    arrays.set("position", 2, GL_FLOAT, lights.positionData.data());
    arrays.set("texcoord0", 2, GL_FLOAT, lights.texcoordData.data());
    arrays.set("primaryColor", 4, GL_FLOAT, lights.glowColorData.data());
    arrays.set("glowScale", 1, GL_FLOAT, lights.glowScaleData.data());
    // Glows are always added, whatever blend mode the lights use.
    enableSpriteBlending(0);
    PXRenderTarget::drawVertexArrayProgram_mode_first_count(programGlow_, GL_TRIANGLES, 0,
                                                             s.settings.count * kVerticesPerLight);
    glDisable(GL_BLEND);
  }
  return glowLayer_;
}

void PXBokeh2Filter::drawBokehs(const Snapshot& s, LightBuffers& lights, uint32_t count) {
  if (programBokeh_ == 0) programBokeh_ = PXShaderManager::instance().getProgramVS_FS("bokeh", "bokeh");
  if (programBokeh_ == 0) return;
  // The snapshot's shape flag is gone once the layout has been prepared, possibly well before any
  // drawing, so shapeSpriteStale_ carries the request until a sprite is really loaded.
  if (shapeSpriteStale_ || !bokehImageTexture_) {
    bokehImageTexture_.reset();
    bokehImageTexture_ = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(
        shapeImageNames()[static_cast<size_t>(s.settings.shapeType)], GL_CLAMP_TO_EDGE, true, true);
    shapeSpriteStale_ = false;
    // Sprites may differ in size, so the corners have to follow the newly loaded one.
    generateVertexData(lights);
  }
  if (!colorDispersionTex_) {
    colorDispersionTex_ = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(
        "color_dispersion.png", GL_CLAMP_TO_EDGE, true, true);
  }
  if (bokehImageTexture_->size().width <= 0 || colorDispersionTex_->size().width <= 0) return;
  const double W = originalImageSize_.width, H = originalImageSize_.height;
  PXRenderTarget::useProgram(programBokeh_);
  PXRenderTarget::bindSampler_texName_texture_texUnit(programBokeh_, "bokehTex", *bokehImageTexture_, 0);
  PXRenderTarget::bindSampler_texName_texture_texUnit(programBokeh_, "colorDispersionTex", *colorDispersionTex_, 1);
  // The size ratio is a fraction of the image width, so lights look equally large at any
  // resolution: a width of 1280 with 77 / 640 gives a sprite 154 pixels wide before each light's
  // own factor.
  PXUniforms(programBokeh_).set("scale", W * s.settings.sizeRatio / bokehImageTexture_->size().width);
  PXUniforms(programBokeh_).setInt("blendMode", s.settings.blendMode);
  PXUniforms(programBokeh_).set("rotation", s.settings.rotation * kPi / 180);
  PXUniforms(programBokeh_).set("distortion", s.settings.distortion);
  PXUniforms(programBokeh_).set("dispersion", s.settings.dispersion);
  PXUniforms(programBokeh_).set("brightness", s.settings.brightness);
  PXUniforms(programBokeh_).set("imageSize", static_cast<float>(W), static_cast<float>(H));
  // The three weights add up to 1, so greys pass unchanged at any saturation. A value of 1 gives
  // the identity matrix, 0 turns each channel into the same weighted sum, and values above 1 push
  // colours away from grey.
  const double sat = s.settings.saturation;
  const double t = (1 - sat) * static_cast<double>(0.3086f), u = (1 - sat) * static_cast<double>(0.6094f),
               v = (1 - sat) * static_cast<double>(0.0820f);
  // Written column by column, as GL expects: the first three numbers are what red adds to the red,
  // green and blue results. At saturation 0.5 the first is 0.5 + 0.1543 = 0.6543.
  const float saturationMatrix[9] = {
      static_cast<float>(sat + t), static_cast<float>(t),       static_cast<float>(t),
      static_cast<float>(u),       static_cast<float>(sat + u), static_cast<float>(u),
      static_cast<float>(v),       static_cast<float>(v),       static_cast<float>(sat + v)};
  PXUniforms(programBokeh_).setMatrix3("saturationMatrix", saturationMatrix);
  float matrix[16];
  orthoForImage(originalImageSize_, matrix);
  PXUniforms(programBokeh_).setMatrix4("matrix", matrix);
  {
    PXAttributeArrays arrays(programBokeh_);
    // These pointers lead into lights, whose vectors must not be resized before the draw call.
    // Each array holds one entry per vertex, so all of them must follow the order of six vertices
    // per light.
    arrays.set("vertex", 2, GL_FLOAT, lights.vertexData.data());
    arrays.set("position", 2, GL_FLOAT, lights.positionData.data());
    arrays.set("dispersionFactor", 1, GL_FLOAT, lights.dispersionFactorData.data());
    arrays.set("texcoord0", 2, GL_FLOAT, lights.texcoordData.data());
    arrays.set("primaryColor", 4, GL_FLOAT, lights.primaryColorData.data());
    arrays.set("secondaryColor", 4, GL_FLOAT, lights.secondaryColorData.data());
    arrays.set("secondaryColorTextureIndex", 1, GL_FLOAT, lights.secondaryColorIndexData.data());
    arrays.set("secondaryColorTextureAngle", 1, GL_FLOAT, lights.secondaryColorAngleData.data());
    arrays.set("gradientTextureIndex", 1, GL_FLOAT, lights.gradientIndexData.data());
    arrays.set("gradientTextureAngle", 1, GL_FLOAT, lights.gradientAngleData.data());
    arrays.set("bokehScale", 1, GL_FLOAT, lights.scaleData.data());
    arrays.set("vertexIndex", 1, GL_BYTE, lights.triangleVertexIndexData.data());
    enableSpriteBlending(s.settings.blendMode);
    // Six vertices make one light, so 100 lights draw 600 vertices. The count is the one the
    // layout was filled for, which keeps the draw within the prepared data.
    PXRenderTarget::drawVertexArrayProgram_mode_first_count(programBokeh_, GL_TRIANGLES, 0,
                                                             static_cast<int32_t>(count) * kVerticesPerLight);
    glDisable(GL_BLEND);
  }
  glActiveTexture(GL_TEXTURE0);
}

// The span refers to a table with static storage, so it stays valid as long as the program runs.
std::span<const PXFilterDescriptor> bokehFilterDescriptors() { return kBokehFilters; }
