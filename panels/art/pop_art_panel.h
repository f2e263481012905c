#pragma once
// PXPopArtPanelViewController ("popArt"): three sliders (Original Color and
// Color Shift zero each other when let go) and a bar of six styles, each
// item showing a live 60-point thumbnail of the photo in its style. It keeps
// two pop-art filters for its whole life, so each computes its cartoon base
// once: one renders the preview, only ever on the render queue; the other
// draws the thumbnails, only ever on the main thread.
//
// Main thread only.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "panels/shared/stylisation_panel.h"

class PXActionBar;
class PXActionBarChooseListItem;
class PXActionBarItem;
class PXPopArtFilter;

// One style of the pop-art bar.
struct PXPopArtStyle {
  std::string_view internalName;
  std::string_view displayName;
  std::string_view lutFilename;
};
// Hot, Cool, Green, BB, GB, PB.
const std::array<PXPopArtStyle, 6>& popArtStyles();
// A style's item tag and style index is where its entry starts in the flat
// list of (internal name, display name, table) triples: 0, 3, ..., 15.
int popArtStyleTag(int position);
// The position in popArtStyles() of a tag, or -1 when no style has it.
int popArtStylePosition(int tag);

// The pop-art settings of the panel's three sliders (slider units, stored
// through the filter's rows) and one style.
std::shared_ptr<PXFilterParameterValueContainer> popArtSettings(const PXFilter& filter, double saturation,
                                                                double originalColor, double colorShift,
                                                                std::string_view style);

// One thumbnail per style: `filter` run over a clone of `source` (a square
// texture wrapper) with these slider values and each style in turn, read
// back as a picture at the screen's scale, on the thread whose GL context is
// current. A kept filter and source reuse the filter's cartoon base from one
// pass to the next.
std::vector<std::shared_ptr<gfx::Image>> popArtStyleThumbnails(PXPopArtFilter& filter, const PXImageWrapper& source,
                                                               double saturation, double originalColor,
                                                               double colorShift);

class PXPopArtPanelViewController : public PXStylisationPanelViewController {
 public:
  static constexpr double kThumbnailDimension = 60;

  PXPopArtPanelViewController();
  ~PXPopArtPanelViewController() override;

  void viewWillAppear(bool animated) override;
  // The action of every style item: another style renders once (the
  // thumbnails stay); the marked one does nothing.
  void chooseStyleItem(PXActionBarItem& item);
  // Redraws the six thumbnails with the current slider values.
  void generateStylePreviewImages();
  void resetAction() override;
  // Slider values as recorded ("originalColor" shown as 1 - value) and the
  // style whose table the step names (else the style stays); no render.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

  // The chosen style's tag (see popArtStyleTag).
  int currentStyleIndex() const { return currentStyleIndex_; }
  const std::shared_ptr<PXActionBar>& styleBar() const { return styleBar_; }
  const std::vector<std::shared_ptr<PXActionBarChooseListItem>>& styleItems() const { return styleItems_; }
  // How many thumbnail passes have run.
  int thumbnailPassCount() const { return thumbnailPassCount_; }
  // The kept filters' base builds so far. The render filter's count is read
  // on the render queue (it is touched nowhere else).
  int thumbnailBaseBuildCount() const;
  int renderBaseBuildCount() const;

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  void storeSliderValue(int tag, double value) override;
  void loadExtraControls() override;
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;

 private:
  const PXPopArtStyle& currentStyle() const;

  double saturationValue_ = 1;
  double originalColorValue_ = 0;
  double colorShiftValue_ = 0;
  int currentStyleIndex_ = 0;
  std::shared_ptr<PXActionBar> styleBar_;
  std::vector<std::shared_ptr<PXActionBarChooseListItem>> styleItems_;
  std::shared_ptr<PXImageWrapper> previewSrcImage_;
  // Used on the render queue only; released there too.
  std::shared_ptr<PXPopArtFilter> renderFilter_;
  // Used on the main thread only.
  std::shared_ptr<PXPopArtFilter> previewFilter_;
  int thumbnailPassCount_ = 0;
};
