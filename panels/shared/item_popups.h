#pragma once
// The item bar whose items open popups of sliders (colour balance,
// selective colour, channel mixer, the advanced mode of shadows/highlights),
// with the slider tracks, labels and item icons those panels and the bokeh
// callouts draw.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/action_bar.h"
#include "controls/two_thumb_slider.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

class PXFilter;
class PXPopupPanel;
namespace ui {
class View;
}

// A one-row bar of items at `frame`: fill mark in opaque grey 0.3, no gap
// between items, items of `itemSize`, on grey 0.15 at alpha 0.7. No item is
// chosen.
std::shared_ptr<PXActionBar> makePopupItemBar(const gfx::Rect& frame, gfx::Size itemSize);

// The popup toggle every item of such a bar runs. One popup at most is open;
// the owner keeps this object and only a weak hold on the popup (the window
// keeps it while it shows).
class PXItemPopups : public std::enable_shared_from_this<PXItemPopups> {
 public:
  static constexpr double kReopenDelay = 0.1;
  static constexpr double kAnimationDistance = 40;

  // Makes the popup's content, from the owner's values as they stand when
  // the popup opens.
  using ContentMaker = std::function<std::shared_ptr<ui::View>()>;

  // The tap on `item`: an open popup closes; a tap on the item whose popup
  // was open unmarks it and opens nothing; otherwise the item's popup
  // (screen width x `height`) opens, 100 ms later when one had to close
  // first. A delayed open is dropped when another tap or close() comes
  // first.
  void toggle(PXActionBarChooseListItem& item, double height, ContentMaker content);
  // The same for the tapped item of an owner's bar, whose content `make`
  // builds from the owner (held weakly) when the popup opens. An item that
  // cannot be chosen opens nothing.
  template <class Owner, class Make>
  void toggleFor(PXActionBarItem& item, double height, const std::shared_ptr<Owner>& owner, Make make) {
    PXActionBarChooseListItem* chooseItem = chooseListItem(item);
    if (!chooseItem) return;
    std::weak_ptr<Owner> weak = owner;
    toggle(*chooseItem, height, [weak, make]() -> std::shared_ptr<ui::View> {
      auto self = weak.lock();
      return self ? make(*self) : nullptr;
    });
  }
  // Hides and forgets the open popup, and drops a delayed open.
  void hidePopup();
  // The panel has gone: hidePopup, and nothing opens afterwards.
  void close();

  std::shared_ptr<PXActionBarChooseListItem> currentItem() const { return currentItem_.lock(); }
  std::shared_ptr<PXPopupPanel> currentPopupPanel() const { return currentPopupPanel_.lock(); }

 private:
  static PXActionBarChooseListItem* chooseListItem(PXActionBarItem& item);
  void open(const std::shared_ptr<PXActionBarChooseListItem>& item, double height, const ContentMaker& content);

  std::weak_ptr<PXActionBarChooseListItem> currentItem_;
  std::weak_ptr<PXPopupPanel> currentPopupPanel_;
  uint64_t tapCount_ = 0;
  bool closed_ = false;
};

// The tone bar of colour balance and of the advanced shadows/highlights:
// "shadows", "midtones", "highlights" and "shadowshighlightsrange"
// ("Range"), sending the owner's actions of those names.
template <class Owner>
void addToneItems(PXActionBar& bar, const std::shared_ptr<Owner>& owner) {
  bar.addChooseListItemInternalName_displayName_action_target("shadows", fnd::localizedString("Shadows"),
                                                              &Owner::shadowsAction, owner);
  bar.addChooseListItemInternalName_displayName_action_target("midtones", fnd::localizedString("Midtones"),
                                                              &Owner::midtonesAction, owner);
  bar.addChooseListItemInternalName_displayName_action_target("highlights", fnd::localizedString("Highlights"),
                                                              &Owner::highlightsAction, owner);
  bar.addChooseListItemInternalName_displayName_action_target(
      "shadowshighlightsrange", fnd::localizedString("Range"), &Owner::rangeAction, owner);
}

// The split of the tones in the range callout of the same two panels, from
// the filter's rows of the two boundaries (tone_split.h): two thumbs on the
// rows' slider units at (10, 20), screen width - 20 by 50, each within its
// row's slider range, at least 60 apart; the values are in slider units.
// nullptr, with a log line, when the filter declares no such rows.
std::shared_ptr<PXTwoThumbSlider> makeToneRangeSlider(const PXFilter& filter, double shadowsUpperBoundary,
                                                      double highlightsLowerBoundary,
                                                      std::weak_ptr<PXTwoThumbSliderDelegate> delegate);

// The hue track: an opaque bitmap of width x height points at the screen
// scale, dark grey (white 1/3), with a gradient from the start hue through
// white to the end hue (full saturation and value) inset by half a point, so
// a half-point border remains.
std::shared_ptr<gfx::Image> generateSliderTrackImage_endHue_width_height(double startHue, double endHue, double width,
                                                                         double height);
// The colour track: the same from black through `color` to white.
std::shared_ptr<gfx::Image> generateSliderTrackImageColor_width_height(const gfx::Color& color, double width,
                                                                       double height);
// The circle icon of a colour item, the colour choices of every panel that
// offers them: 30 points square, transparent, a disc of the colour 2 pixels
// in from the edge with a 2-pixel white rim.
std::shared_ptr<gfx::Image> createColorIcon(const gfx::Color& color);
// The same for a colour in bytes 0 to 255.
std::shared_ptr<gfx::Image> createColorIcon(uint8_t red, uint8_t green, uint8_t blue);

// Where the panels' sliders begin.
inline constexpr double kPanelSliderX = 65;

// The 20-point-high labels of the two-mode panels' sliders, at `origin`,
// fitted to the room up to their slider (controls::makePhotoLabel).
std::shared_ptr<ui::View> makePanelLabel(gfx::Point origin, const std::string& text);
