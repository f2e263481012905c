#pragma once
// What the two bokeh panels share: the working filter the controls read and
// set on the main thread, and the render filter that alone generates and
// draws the lights, on the render queue.
//
// A clone of a bokeh filter freezes its lights, so a panel cannot render
// clones as the other panels do. Each render carries the settings the main
// thread's filter held when it was queued and gives the render filter only
// those that differ, so a brightness move redraws the same lights while a
// new placement, band width, count or colour list generates new ones. The
// first render after opening clears the copy mark a re-edited filter
// arrives with, so the recorded lights show first and later changes
// generate anew. Confirm waits for the render in flight and takes its clone
// of the render filter on the render queue, so the step holds the lights on
// screen.
//
// Main thread, apart from what the render jobs do with the render filter.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "filters/effect/bokeh.h"
#include "shell/panel_view_controller.h"

class PXChoosableItemGroup;
class PXPopupPanel;
class PXSlider;
namespace ui {
class View;
}

// The settings a render carries.
struct PXBokehRenderSettings {
  PXBokeh2Filter::Settings settings;
  std::vector<int32_t> colors;
  std::vector<int32_t> glowColors;

  static PXBokehRenderSettings of(const PXBokeh2Filter& filter);
  // Gives `filter` each setting that differs from its own, or every
  // setting when `all` (a filter that has generated nothing yet).
  void applyTo(PXBokeh2Filter& filter, bool all = false) const;
};

class PXBokehRenderingPanel : public PXPanelViewController {
 public:
  PXBokehRenderingPanel();
  ~PXBokehRenderingPanel() override;

  // The working filter: the controls' state, never rendered.
  const std::shared_ptr<PXBokeh2Filter>& bokehFilter() const { return bokehFilter_; }

  // Shows the preview result, then the first render.
  void viewDidAppear(bool animated) override;
  // The working filter takes the recorded settings, colour lists and lights,
  // and so does the render filter, on its queue, before the first render.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  bool confirmAction() override;
  void cancelAction() override;
  // The step is taken from the render filter at confirm, so no working
  // filter is needed for the button to act.
  bool canConfirm() const override;

  // A clone of the render filter taken on the render queue after every
  // render queued so far: the lights the screen shows.
  std::shared_ptr<PXBokeh2Filter> renderedFilterClone() const;
  // The latest render's image.
  const std::shared_ptr<PXImageWrapper>& workingImage() const { return image_; }

 protected:
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                       std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  // The controls show the working filter again (after a re-edit).
  virtual void updateUI() {}
  // A change of the working filter: one render, now or owed.
  void settingsChanged() { processParameterValueChanged(); }
  // A callout the panel opened; closed with the panel.
  void keepCallout(const std::shared_ptr<PXPopupPanel>& callout) { callout_ = callout; }
  void closeCallout();

  std::shared_ptr<PXBokeh2Filter> bokehFilter_ = std::make_shared<PXBokeh2Filter>();

 private:
  // Touched on the render queue only (and released there).
  std::shared_ptr<PXBokeh2Filter> renderFilter_ = std::make_shared<PXBokeh2Filter>();
  bool firstRenderQueued_ = false;
  std::weak_ptr<PXPopupPanel> callout_;
};

// The start values the bokeh panel gives a new working filter (and its
// reset): every number its row's default (a hundred lights, size 77 on the
// 640-pixel reference), heart-shaped along the borders, added, lights of
// swatch 11 and glows of swatch 9.
void setBokehStartValues(PXBokeh2Filter& filter);

// The bokeh panels' slider tags: 0 count, 1 size, 2 brightness, 3 rotation,
// 4 distortion, 5 band width, 6 saturation, 7 aberration, 11 glow size,
// 12 glow brightness, 20 background darkening, 21 background brightness,
// 22 background blur. The filter's number of the tag, "" for none.
std::string_view bokehSliderKey(int tag);

// A labelled slider row of the bokeh panels' callouts and tabs at `y` in
// `container`, for the filter's number `key`: label, range, default mark
// and shown values from the filter's row, the tag of the key, `value` in
// slider units. The panel adds its own target.
std::shared_ptr<PXSlider> addBokehSliderRow(ui::View& container, double y, const PXBokeh2Filter& filter,
                                            std::string_view key, double value);

// What a slider of the tag scheme sets: the value taken back through the
// row's mapping into the filter's number of the tag; any other tag sets
// nothing.
void applyBokehSliderTag(PXBokeh2Filter& filter, int tag, double value);

// What a picker of the bokeh panels' group scheme sets: group 0 the shape
// and 1 the distribution (the chosen item's tag), 2 the light colours and
// 11 the glow colours (every chosen item's tag, in order). false for any
// other group, which sets nothing.
bool applyBokehGroupTag(PXBokeh2Filter& filter, PXChoosableItemGroup& group);
