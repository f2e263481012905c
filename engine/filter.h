#pragma once
// The filter contract: every image operation is a PXFilter that changes one
// image in place, carries its settings in a parameter container and saves
// itself as a filter record ("FHD", internal name, display name, parameter block).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_parameter.h"
#include "platform/foundation/binary.h"
#include "platform/graphics/geometry.h"

namespace gfx {
class Image;
}
struct PXFilterDescriptor;
class PXImageWrapper;
class PXTexture;

// A step whose one program reads its input only at the output pixel, so
// that a chain can run it with its neighbours as one generated program
// (engine/point_fusion.h).
struct PXPointStep {
  // Its program ("<program>.fsh", paired with "base"); empty when the step
  // leaves the image as it is (a neutral value).
  std::string_view program;
  // Its uniforms and further inputs, set as for a pass of its own (units
  // from 1): the fused program moves both names and units out of the way.
  std::function<void(unsigned program)> uniforms;
  // The texture units from 1 its uniforms bind.
  int textureUnits = 0;
  // Its form on the CPU (engine/point_steps_on_cpu.h), for pictures where a
  // pass costs more than reading the picture back: `eachChannel` when the
  // program maps each colour channel by that channel's level alone (its
  // tables are then drawn through the program itself, so every level gives
  // the pass's byte), else `pixels`, which changes `count` RGBA pixels in
  // place, alpha kept, as the program does (within a level). A step with
  // neither runs on the GPU.
  bool eachChannel = false;
  std::function<void(uint8_t* rgba, size_t count)> pixels;
};

// What a filter record holds, read but not yet given to any filter.
struct PXFilterRecord {
  std::string internalName;
  std::string name;
  PXFilterParameterValueContainer parameters;
};

class PXFilter {
 public:
  // Caching on, no resolution limit, empty names, empty registry and container.
  PXFilter();
  virtual ~PXFilter();
  PXFilter(const PXFilter&) = delete;
  PXFilter& operator=(const PXFilter&) = delete;

  // The name the class is registered under ("PXBrightnessFilter"); DIY files
  // store it beside each record. Given by PX_FILTER_CLASS.
  virtual const char* className() const = 0;

  // Registration puts no value into the container: a fresh filter's container
  // is empty, and the slider panel fills it from the defaults.
  void addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      std::string_view internalName, std::string_view displayName, int32_t controlType, double defaultValue,
      double minValue, double maxValue, double minDisplayValue, double maxDisplayValue);

  // Takes the rows of the family's table, in table order: a registry item
  // for each registered slider (no value goes into the container, as
  // above), and every row's bounds for loading records. The table must
  // outlive the filter (a family's static constexpr table).
  void declareParameters(std::span<const PXParameterRow> table);
  // Takes its parameters, internal name and display name (localized) from
  // its descriptor row.
  void applyDescriptor(const PXFilterDescriptor& row);

  // Every declaration, the registered sliders' bounds first.
  std::vector<PXParameterRow> recordDeclarations() const;
  // The row of that key, or nullptr: a declared row, else one made from a
  // registry item added by hand (valid while the filter is).
  std::optional<PXParameterRow> parameterRow(std::string_view key) const;

  // Switching caching off always drops what is cached, even when it was off.
  void setCanCacheResources(bool canCache);
  bool canCacheResources() const { return canCacheResources_; }

  size_t getFilterParameterRegistryItemCount() const { return parameterRegistry_.size(); }
  // nullptr, with a log line, for an index at or past the count.
  std::shared_ptr<PXFloatFilterParameterRegistryItem> getFilterParameterRegistryItemByIndex(size_t index) const;
  // The first item of that internal name, or nullptr.
  std::shared_ptr<PXFloatFilterParameterRegistryItem> getFilterParameterRegistryItemByInternalName(
      std::string_view internalName) const;

  // Drops the GPU resources kept between two process() calls.
  virtual void cleanCachedResources();

  // A fresh object of the same class (so names and registry come from its
  // constructor) with this filter's names and a clone of its container; no
  // thumbnail, flags as the constructor set them. nullptr, with a log line,
  // when a subclass lacks its own PX_FILTER_CLASS.
  virtual std::shared_ptr<PXFilter> clone() const;

  // Changes the image in place; the base leaves it as it is.
  virtual void process(PXImageWrapper& image);
  // process() as every render runs it: a filter that cannot get its memory
  // leaves the image as it was (the texture it held) and logs one line;
  // nothing is thrown to the caller.
  void processGuarded(PXImageWrapper& image);
  // Whether the filter may be a point step (see PXPointStep); the base says no.
  virtual bool isPointStep() const { return false; }
  // Its point step for what the container holds now. `input` is the image
  // the step would read, or nullptr when that image is not made (the step
  // follows others in one program): a step whose uniforms are measured from
  // its input then answers nullopt, as does one that cannot run; process()
  // says why in that case.
  virtual std::optional<PXPointStep> pointStep(const PXTexture* input);
  // Whether all the point step measures of its input is one sample at its
  // centre (a 1 x 1 draw through the linear filter). Inside a run it is
  // then handed the centre texels alone (one or two on each side, as the
  // side is odd or even) of the image it would read, which that sample
  // reads exactly as it reads the whole image; the base says no.
  virtual bool pointStepMeasuresOnlyTheCentre() const { return false; }
  // The size process() makes of an image of that size: the same size,
  // unless the filter changes it (the geometry filters).
  virtual gfx::Size imageSizeAfterProcess(gfx::Size size) const { return size; }

  virtual fnd::Data saveToData();
  // Reads a record from offset 0 into this filter: both names are replaced and
  // the block's values merged into the container. Returns the offset behind
  // the record, or 0 for damaged data: then one line is logged and the filter
  // is left exactly as it was.
  virtual size_t loadFromData(const fnd::Data& data);

  // The pieces of loadFromData, for subclasses whose records carry more behind
  // the base record and must not change anything until all of it has been read.
  // readRecord logs nothing: on damage it returns 0 with reason set.
  static size_t readRecord(const fnd::Data& data, size_t offset, PXFilterRecord& out, std::string& reason);
  // Declared values are held to their declarations first, with one log line
  // for the record: a finite number outside its range is clamped, a number
  // of the other kind (int for float, float for int) converted and then
  // clamped; NaN, an infinity, a string outside its names or grammar, an
  // array of another length or with an element outside its range, and a
  // value of any other type are dropped (the container keeps what it held;
  // a slider's value gets its default).
  void applyRecord(PXFilterRecord&& record);

  bool needLimitResolution() const { return needLimitResolution_; }
  void setNeedLimitResolution(bool v) { needLimitResolution_ = v; }
  const std::string& internalName() const { return internalName_; }
  void setInternalName(std::string_view v) { internalName_ = std::string(v); }
  const std::string& name() const { return name_; }
  void setName(std::string_view v) { name_ = std::string(v); }
  const std::shared_ptr<gfx::Image>& historyPreviewImage() const { return historyPreviewImage_; }
  void setHistoryPreviewImage(std::shared_ptr<gfx::Image> image) { historyPreviewImage_ = std::move(image); }
  // Never null. The setter takes the container itself, not a copy; nullptr
  // stands for an empty container.
  const std::shared_ptr<PXFilterParameterValueContainer>& parameterValueContainer() const {
    return parameterValueContainer_;
  }
  void setParameterValueContainer(std::shared_ptr<PXFilterParameterValueContainer> container);

 protected:
  // Plain construction of the object's own class. Given by PX_FILTER_CLASS.
  virtual std::shared_ptr<PXFilter> newInstance() const = 0;

 private:
  std::vector<std::shared_ptr<PXFloatFilterParameterRegistryItem>> parameterRegistry_;
  std::vector<std::span<const PXParameterRow>> parameterTables_;
  bool canCacheResources_ = true;
  bool needLimitResolution_ = false;
  std::string internalName_;
  std::string name_;
  std::shared_ptr<gfx::Image> historyPreviewImage_;
  std::shared_ptr<PXFilterParameterValueContainer> parameterValueContainer_;
};

// Put at the top of every concrete filter class body, before its own access
// specifiers: gives the class its registered name and the plain construction
// that clone() uses.
#define PX_FILTER_CLASS(ClassName)                                                                  \
 public:                                                                                            \
  const char* className() const override { return #ClassName; }                                    \
                                                                                                    \
 protected:                                                                                         \
  std::shared_ptr<PXFilter> newInstance() const override { return std::make_shared<ClassName>(); } \
                                                                                                    \
 private:

// The entry of the preset lists that changes nothing.
class PXOriginalFilter : public PXFilter {
  PX_FILTER_CLASS(PXOriginalFilter)

 public:
  PXOriginalFilter();
};

// How processGuarded keeps what an image holds and puts it back: the GL
// engine installs its maker when it starts (PXCoreDataManager::initOpenGLES);
// without one a failed render is still caught, but nothing is put back.
using PXImageRestoreMaker = std::function<void()> (*)(PXImageWrapper& image);
void PXSetImageRestoreMaker(PXImageRestoreMaker maker);
// The size of an image, for this layer, which cannot see the image wrapper;
// installed by the GL engine beside the restore maker. Without it, 0 x 0.
using PXImageSizeReader = gfx::Size (*)(const PXImageWrapper& image);
void PXSetImageSizeReader(PXImageSizeReader reader);
gfx::Size PXImageSizeOf(const PXImageWrapper& image);

// Registers the engine's own filter classes by name; calling it again is harmless.
void registerEngineFilterClasses();

// Whether the calling thread is rendering the edit stack's chain (the value
// behind PXFilterManager's isProcessing), readable by filters, which stand
// below the manager: a filter that keeps something between runs drops it
// after a run inside a chain render, whose next picture is another one.
bool PXIsRenderingChainOnThisThread();
void PXSetRenderingChainOnThisThread(bool rendering);
// The same for PXFilterManager's isProcessingPreviewImage: the render on
// this thread is at the preview-area size (the frames lay themselves out
// for the preview then).
bool PXIsRenderingPreviewOnThisThread();
void PXSetRenderingPreviewOnThisThread(bool preview);

// The size of the picture the chain rendered on this thread started from;
// nullopt outside a chain. A step that grows the picture (a frame's canvas)
// bounds its growth against this as well as against its own input, so steps
// each within their bound cannot multiply along a chain.
std::optional<gfx::Size> PXChainSourceSizeOnThisThread();
// Sets it for a scope, unless a chain around this one set it already (a DIY
// step inside the edit stack keeps the stack's source).
class PXScopedChainSource {
 public:
  explicit PXScopedChainSource(gfx::Size source);
  ~PXScopedChainSource();
  PXScopedChainSource(const PXScopedChainSource&) = delete;
  PXScopedChainSource& operator=(const PXScopedChainSource&) = delete;

 private:
  bool set_ = false;
};
