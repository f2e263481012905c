#pragma once
// The preset-list pattern of the look panels (colour, monochrome, analog
// film and the legacy monochrome panel): a row of looks, each item a live
// thumbnail of the photo in its look, and a blend slider above the row. The
// chosen look renders over the preview result through the panel base's
// render protocol; confirm records one step whose container names the look
// ("currentFilterClassName") and its strength ("blendFactor"), by which a
// re-edit finds it again.
//
// Two halves:
//  - PXPresetList: a panel's table of looks and how an entry becomes a
//    step, with no view. The panel, its thumbnails and its shuffle
//    contribution (which runs on the render queue) all make their filters
//    here, so the three cannot drift apart.
//  - PXPresetListPanelViewController: the controls, the choice, the
//    thumbnails, render, confirm, reset and re-edit. A render takes the
//    choice (entry, name, blend, tint) on the main thread when it is queued;
//    nothing reads a control on the render queue.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/edit_stack_services.h"
#include "engine/filter_parameter.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarChooseListItem;
class PXSlider;
namespace ui {
class Control;
}

// Keys of a look step's own container.
inline constexpr std::string_view PXPresetCurrentFilterClassName = kPXLookChoiceRow.internalName;
inline constexpr std::string_view PXPresetBlendFactorKey = kPXBlendFactor;

struct PXPresetEntry {
  // How the look is made; also the internal name of its item.
  std::string entry;
  // The item's label and the recorded step's name (localized).
  std::string displayName;
};

// Everything one render, confirm or shuffle draw needs.
struct PXPresetChoice {
  std::string entry;
  std::string name;
  float blend = 1.0f;
  int32_t tint = 0;
};

class PXPresetList {
 public:
  virtual ~PXPresetList() = default;

  // The step's internal name ("colorFilter").
  virtual std::string_view internalName() const = 0;
  const std::vector<PXPresetEntry>& entries() const { return entries_; }
  // The index of that entry string, or -1.
  int indexOfEntry(std::string_view entry) const;

  // The look of one choice as a step: internal name, name, and in its own
  // container "currentFilterClassName", "blendFactor" and what the look
  // reads. nullptr for an entry that makes no filter (a class that does not
  // exist, a chain that cannot be read), with one log line unless the
  // caller tells of it itself.
  std::shared_ptr<PXFilter> makeStep(const PXPresetChoice& choice, bool logFailure = true) const;

  // One random look for the dice; nullopt-like empty entry when the list
  // draws nothing.
  virtual PXPresetChoice drawShuffleChoice() const;
  // The shuffle's contribution: the drawn look applied to the image in
  // place and handed to the staged shuffle. A look that cannot be made
  // changes nothing and adds nothing.
  void shuffle(PXImageWrapper& image) const;

  // The blend of a shuffled step: r / 2147483647 x 0.5 + 0.5 with r from
  // rand(), so between 0.5 and 1.
  static float randomHalfToFullBlend();

 protected:
  // The filter of an entry, before the step's keys are written; nullptr
  // when it cannot be made (the caller logs).
  virtual std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice& choice) const = 0;
  // Writes the look's own keys besides "currentFilterClassName" and
  // "blendFactor" (a table name, a tint).
  virtual void writeLookSettings(const PXPresetChoice& /*choice*/, PXFilterParameterValueContainer& /*settings*/) const {}

  std::vector<PXPresetEntry> entries_;
};

// The shuffle side of a preset panel: a look list behind the edit stack's
// shuffle interface, holding no view.
class PXPresetShuffleProvider : public PXShuffleProvider {
 public:
  explicit PXPresetShuffleProvider(std::shared_ptr<const PXPresetList> list) : list_(std::move(list)) {}
  void shuffle(PXImageWrapper& image) override { list_->shuffle(image); }

 private:
  std::shared_ptr<const PXPresetList> list_;
};

// Every look of the list at full strength on a copy of `square`, as images
// of the given scale, in entry order (nullptr for a look that could not be
// read back). `base` gives what the looks share besides their entry (the
// monochrome tint). On the thread whose GL context is current.
std::vector<std::shared_ptr<gfx::Image>> presetThumbnails(const PXPresetList& list, const PXImageWrapper& square,
                                                          PXPresetChoice base, double scale);

class PXPresetListPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kPanelHeight = 126;
  static constexpr double kSliderHeight = 40;
  static constexpr double kRowHeight = 86;
  static constexpr double kItemDimension = 66;
  static constexpr double kThumbnailDimension = 60;

  explicit PXPresetListPanelViewController(std::shared_ptr<const PXPresetList> list);
  ~PXPresetListPanelViewController() override;

  // Panel (0, H - 186, W, 126): the slider (27, 0, W - 55, 40) over the row
  // (0, 40, W, 86); entry 0 chosen.
  void loadView() override;
  // Reset, compare, show/hide.
  void loadPanelGadget() override;
  // The preview result on screen, the gadget, then the thumbnails.
  void viewWillAppear(bool animated) override;
  // The first render.
  void viewDidAppear(bool animated) override;

  // Every item's thumbnail: the look at full strength on a 60-point square
  // of the preview result, on the main thread.
  virtual void generateFilterPreviewImages();

  void chooseItem(PXActionBarItem& item);
  void blendFactorSliderAction(ui::Control& sender);

  bool confirmAction() override;
  void cancelAction() override;
  // Back to entry 0 at the slider's default, rendered.
  void resetAction() override;
  // The recorded look chosen and marked, its blend on the slider; nothing
  // rendered here. A look the table does not hold falls back to entry 0
  // (one log line).
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  const std::shared_ptr<const PXPresetList>& presetList() const { return list_; }
  const std::shared_ptr<PXSlider>& blendFactorSlider() const { return blendFactorSlider_; }
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  const std::vector<std::shared_ptr<PXActionBarChooseListItem>>& filterButtonArray() const {
    return filterButtonArray_;
  }
  const std::string& currentFilterClassName() const { return currentFilterClassName_; }
  const std::string& currentFilterName() const { return currentFilterName_; }
  // The choice a render queued now would render.
  virtual PXPresetChoice currentChoice() const;

 protected:
  // The entry whose look is the image itself ("PXOriginalFilter"), which
  // hides the slider; empty when the list has none.
  virtual std::string_view originalEntry() const { return "PXOriginalFilter"; }
  // The strength a fresh panel starts from and a reset returns to.
  virtual double defaultBlend() const { return kPXLookStrengthRow.defaultValue; }
  // The entry string a recorded one stands for (".lut" tables, say).
  virtual std::string entryForRecordedEntry(std::string recorded) const { return recorded; }

  // Builders the layouts share.
  std::shared_ptr<PXSlider> makeBlendSlider(const gfx::Rect& frame, double value);
  std::shared_ptr<PXActionBar> makeItemRow(const gfx::Rect& frame);
  // Chooses entry i (its item marked) with the given step name.
  void chooseEntry(size_t index, std::string name);
  // The slider hidden for the original entry, else shown.
  virtual void updateSliderVisibility();

  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                       std::shared_ptr<PXFilterParameterValueContainer> settings) override;

  std::shared_ptr<const PXPresetList> list_;
  std::shared_ptr<PXSlider> blendFactorSlider_;
  std::shared_ptr<PXActionBar> actionBar_;
  std::vector<std::shared_ptr<PXActionBarChooseListItem>> filterButtonArray_;
  std::string currentFilterClassName_;
  std::string currentFilterName_;
  std::weak_ptr<PXActionBarChooseListItem> currentFilterItem_;

 private:
  // The choice of the render in flight (one at most).
  PXPresetChoice queuedChoice_;
};
