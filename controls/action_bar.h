#pragma once
// The action bar: the horizontal strip of tappable items that every menu,
// toolbar, confirm/cancel bar and tool panel is built from.
//
// An item shows the icon named after its internal name, an optional label
// below the icon and an optional NEW mark. Push buttons (PXActionBarButtonItem)
// fire an action when released, wherever the finger lifts, and optionally
// another when pressed; selectable items (PXActionBarChooseListItem) are
// chosen one per bar and drawn with a choosing mark. The bar places its items
// left to right, each followed by the bar's item interval; once they no
// longer fit in the bar's width it moves them, once and for all, into a
// horizontally scrolling strip beside an optional fixed control button.
//
// Actions are operations of a target held weakly, called with the item; an
// action whose target has gone is not performed. Main thread only; bars and
// items are made through their factories.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/new_marks.h"
#include "controls/slider.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class PXActionBar;
class PXActionBarItem;

// An operation of a target, called with the item that fires it.
class PXItemAction {
 public:
  PXItemAction() = default;
  // A null action or target makes an empty action.
  template <class T>
  PXItemAction(void (T::*action)(PXActionBarItem& sender), const std::shared_ptr<T>& target) {
    if (!action || !target) return;
    std::weak_ptr<T> weak = target;
    target_ = target;
    call_ = [weak, action](PXActionBarItem& sender) {
      if (auto t = weak.lock()) (t.get()->*action)(sender);
    };
  }

  explicit operator bool() const { return static_cast<bool>(call_); }
  std::shared_ptr<const void> target() const { return target_.lock(); }
  // Nothing happens when the action is empty or its target has gone.
  void perform(PXActionBarItem& sender) const {
    if (call_) call_(sender);
  }

 private:
  std::weak_ptr<const void> target_;
  std::function<void(PXActionBarItem&)> call_;
};

enum PXChoosingMarkType : int32_t {
  kPXChoosingMarkTypeLabelOnly = 0,   // the icon is not drawn, only the label
  kPXChoosingMarkTypeFill = 1,        // the item filled with the mark colour
  kPXChoosingMarkTypeRectangle = 2,   // an outline around the icon
  kPXChoosingMarkTypeEllipse = 3,     // an elliptic outline around the icon
  kPXChoosingMarkTypeTint = 4,        // the icon tinted with the mark colour
};

class PXActionBarItem : public ui::Control {
 public:
  ~PXActionBarItem() override;

  virtual void setImage(std::shared_ptr<gfx::Image> image);
  const std::shared_ptr<gfx::Image>& image() const { return image_; }

  // Adds the NEW mark view: centred on the label's left edge, or under the
  // icon when there is no label.
  virtual void addNewMarkImageView();
  // Adds or removes the NEW mark as the marks now stand, then refreshes the
  // marks of what the item opened.
  void updateNewMark();
  bool hasNewMark() const { return newMarkImageView_ != nullptr; }

  const std::string& internalName() const { return internalName_; }
  void setInternalName(std::string name) { internalName_ = std::move(name); }
  const std::string& displayName() const { return displayName_; }
  virtual void setDisplayName(std::string name) { displayName_ = std::move(name); }
  const PXItemAction& action() const { return action_; }
  std::shared_ptr<const void> target() const { return action_.target(); }
  std::shared_ptr<PXNewMarkUpdating> nextLevelViewController() const { return nextLevelViewController_.lock(); }
  void setNextLevelViewController(std::weak_ptr<PXNewMarkUpdating> controller) {
    nextLevelViewController_ = std::move(controller);
  }
  std::shared_ptr<PXActionBar> actionBar() const { return actionBar_.lock(); }
  void setActionBar(std::weak_ptr<PXActionBar> bar) { actionBar_ = std::move(bar); }

  gfx::Size buttonDimension() const { return buttonDimension_; }
  std::shared_ptr<ui::Label> label() const { return label_; }
  // The NEW mark while the item is marked, else nullptr.
  const std::shared_ptr<ui::ImageView>& newMarkImageView() const { return newMarkImageView_; }

 protected:
  PXActionBarItem(std::string internalName, std::string displayName, PXItemAction action,
                  gfx::Size buttonDimension);
  // The label (when the display name is not empty), the frame and the NEW mark.
  void layOutLabelAndFrame();
  // Keeps the label centred under the icon whatever width the item is given.
  void layoutSubviews() override;
  // The label under the icon is part of the item, also where an owner gave
  // the item a frame of the icon's size alone and the label hangs below it.
  bool pointInside(gfx::Point point, const ui::Event* event) const override;
  gfx::Rect labelledNewMarkFrame() const;
  void drawIcon(gfx::BitmapContext& context, const gfx::Image& icon, double alpha) const;
  gfx::Rect iconRect(const gfx::Image& icon) const;

  gfx::Size buttonDimension_;
  std::shared_ptr<gfx::Image> image_;
  std::shared_ptr<ui::ImageView> newMarkImageView_;
  std::string internalName_;
  std::string displayName_;
  PXItemAction action_;
  std::weak_ptr<PXNewMarkUpdating> nextLevelViewController_;
  std::weak_ptr<PXActionBar> actionBar_;
  std::shared_ptr<ui::Label> label_;
};

class PXActionBarButtonItem : public PXActionBarItem {
  struct Key {
    explicit Key() = default;
  };

 public:
  // The icon is `icon` when one is given, else the image named by the
  // lower-cased internal name, else "icon_<name>", else "res_error".
  static std::shared_ptr<PXActionBarButtonItem> initWithInternalName_displayName_downAction_upAction_target_buttonDimension(
      std::string internalName, std::string displayName, PXItemAction downAction, PXItemAction upAction,
      gfx::Size buttonDimension, std::shared_ptr<gfx::Image> icon = nullptr);
  static std::shared_ptr<PXActionBarButtonItem> initWithInternalName_displayName_action_target_buttonDimension(
      std::string internalName, std::string displayName, PXItemAction action, gfx::Size buttonDimension);
  PXActionBarButtonItem(Key, std::string internalName, std::string displayName, PXItemAction downAction,
                        PXItemAction upAction, gfx::Size buttonDimension);

  const PXItemAction& downAction() const { return downAction_; }

  void setHighlighted(bool highlighted) override;
  void setEnabled(bool enabled) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

  // How long a released item stays highlighted.
  static constexpr double kUnhighlightDelay = 0.15;

 private:
  void setUp(std::shared_ptr<gfx::Image> icon);
  PXItemAction downAction_;
};

class PXActionBarChooseListItem : public PXActionBarItem {
  struct Key {
    explicit Key() = default;
  };

 public:
  // A text-first item without an icon of its own.
  static std::shared_ptr<PXActionBarChooseListItem>
  initDynamicItemWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
      std::string internalName, std::string displayName, PXItemAction action, PXChoosingMarkType markType,
      gfx::Color markColor, gfx::Size buttonDimension);
  // The icon is the image "icon_<name>" (lower-cased), else the image named by
  // the lower-cased name, else "res_error".
  static std::shared_ptr<PXActionBarChooseListItem>
  initWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
      std::string internalName, std::string displayName, PXItemAction action, PXChoosingMarkType markType,
      gfx::Color markColor, gfx::Size buttonDimension);
  PXActionBarChooseListItem(Key, std::string internalName, std::string displayName, PXItemAction action,
                            PXChoosingMarkType markType, gfx::Color markColor, gfx::Size buttonDimension);

  // The icon's shape filled with the mark colour, at the icon's pixel size.
  std::shared_ptr<gfx::Image> createTintColorImage(const gfx::Image& image) const;

  bool multiChoosable() const { return multiChoosable_; }
  void setMultiChoosable(bool multi) { multiChoosable_ = multi; }
  PXChoosingMarkType choosingMarkType() const { return choosingMarkType_; }
  gfx::Color choosingMarkColor() const { return choosingMarkColor_; }
  // Chosen while highlighted.
  bool isChosen() const { return isHighlighted(); }

  // Relabels the item (an item made without a label stays without one). A
  // dynamic item resizes to its new label, as it was sized when made, and
  // its bar moves the items after it.
  void setDisplayName(std::string name) override;
  bool isDynamic() const { return dynamic_; }
  // Stores the icon (a NEW mark moves to the corner of one of another
  // size); the owner asks for the redraw.
  void setImage(std::shared_ptr<gfx::Image> image) override;
  void setHighlighted(bool highlighted) override;
  void setEnabled(bool enabled) override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

  // How long after a touch the item's action runs.
  static constexpr double kActionDelay = 0.1;

 private:
  void setUp(bool withIcon);
  PXChoosingMarkType choosingMarkType_;
  gfx::Color choosingMarkColor_;
  bool multiChoosable_ = false;
  bool dynamic_ = false;
};

// A drag that starts on an item scrolls the strip and takes the item's touch.
class PXScrollView : public ui::ScrollView {
 public:
  using ui::ScrollView::ScrollView;
  bool touchesShouldCancelInContentView(ui::View* view) override;
};

class PXActionBar : public ui::View {
  struct Key {
    explicit Key() = default;
  };

 public:
  // A plain bar on a dark grey background.
  static std::shared_ptr<PXActionBar> initWithFrame(const gfx::Rect& frame);
  // With blur, the items stand on a dark blur background; without, on nothing.
  static std::shared_ptr<PXActionBar> initWithFrame_blurEffect(const gfx::Rect& frame, bool blurEffect);
  PXActionBar(Key, const gfx::Rect& frame);
  ~PXActionBar() override;

  void setCurrentItemInternal(const std::shared_ptr<PXActionBarChooseListItem>& item);
  void unchooseCurrentItem();
  void scrollToBeginning();
  void setCurrentItem(const std::string& internalName);
  std::shared_ptr<PXActionBarChooseListItem> getChooseListItem(const std::string& internalName) const;
  std::shared_ptr<PXActionBarChooseListItem> currentItem() const { return currentItem_; }

  template <class T>
  std::shared_ptr<PXActionBarButtonItem> addControlButtonInternalName_action_target(
      std::string internalName, void (T::*action)(PXActionBarItem&), const std::shared_ptr<T>& target) {
    return addControlButton(std::move(internalName), PXItemAction(action, target));
  }
  template <class T>
  std::shared_ptr<PXActionBarButtonItem> addButtonItemInternalName_displayName_action_target(
      std::string internalName, std::string displayName, void (T::*action)(PXActionBarItem&),
      const std::shared_ptr<T>& target) {
    return addButtonItem(std::move(internalName), std::move(displayName), {}, PXItemAction(action, target));
  }
  // For an item whose owner draws its icon from its own state: the bundle is
  // not searched for an icon of the internal name, which it need not have.
  template <class T>
  std::shared_ptr<PXActionBarButtonItem> addButtonItemInternalName_displayName_image_action_target(
      std::string internalName, std::string displayName, std::shared_ptr<gfx::Image> icon,
      void (T::*action)(PXActionBarItem&), const std::shared_ptr<T>& target) {
    return addButtonItem(std::move(internalName), std::move(displayName), {}, PXItemAction(action, target),
                         std::move(icon));
  }
  // The down action (may be null) runs when the item is pressed.
  template <class T>
  std::shared_ptr<PXActionBarButtonItem> addButtonItemInternalName_displayName_downAction_upAction_target(
      std::string internalName, std::string displayName, void (T::*downAction)(PXActionBarItem&),
      void (T::*upAction)(PXActionBarItem&), const std::shared_ptr<T>& target) {
    return addButtonItem(std::move(internalName), std::move(displayName), PXItemAction(downAction, target),
                         PXItemAction(upAction, target));
  }
  template <class T>
  std::shared_ptr<PXActionBarChooseListItem> addChooseListItemInternalName_displayName_action_target(
      std::string internalName, std::string displayName, void (T::*action)(PXActionBarItem&),
      const std::shared_ptr<T>& target) {
    return addChooseListItem(std::move(internalName), std::move(displayName), choosingMarkType_,
                             PXItemAction(action, target), false);
  }
  template <class T>
  std::shared_ptr<PXActionBarChooseListItem> addChooseListItemInternalName_displayName_choosingMarkType_action_target(
      std::string internalName, std::string displayName, PXChoosingMarkType markType,
      void (T::*action)(PXActionBarItem&), const std::shared_ptr<T>& target) {
    return addChooseListItem(std::move(internalName), std::move(displayName), markType, PXItemAction(action, target),
                             false);
  }
  template <class T>
  std::shared_ptr<PXActionBarChooseListItem> addDynamicChooseListItemInternalName_displayName_action_target(
      std::string internalName, std::string displayName, void (T::*action)(PXActionBarItem&),
      const std::shared_ptr<T>& target) {
    return addChooseListItem(std::move(internalName), std::move(displayName), choosingMarkType_,
                             PXItemAction(action, target), true);
  }
  // A slider of the given width, 40 points high, centred in the bar, whose
  // value is also its default; the action hears touch up inside and outside.
  template <class T>
  std::shared_ptr<PXSlider> addSliderWidth_rangeMin_rangeMax_value_displayAsFloat_displayMinimumValue_displayMaximumValue_action_target(
      int32_t width, float rangeMin, float rangeMax, float value, bool displayAsFloat, double displayMinimumValue,
      double displayMaximumValue, void (T::*action)(ui::Control&), const std::shared_ptr<T>& target) {
    auto slider = makeSlider(width, rangeMin, rangeMax, value, displayAsFloat, displayMinimumValue,
                             displayMaximumValue);
    slider->addTarget(target, action, ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    addControl(slider);
    return slider;
  }

  // Removes an item with a short animation; the items after it close up by
  // its width and the gap that followed it.
  void removeItem(const std::shared_ptr<ui::View>& item);
  // Places a view at the next position (only its x changes).
  void addControl(const std::shared_ptr<ui::View>& view);
  // A placed view's width changed by `delta`: the views after it move by as
  // much.
  void placedViewDidChangeWidth(const std::shared_ptr<ui::View>& view, double delta);
  void updateNewMark();

  std::shared_ptr<PXActionBarButtonItem> controlButton() const { return controlButton_.lock(); }
  PXChoosingMarkType choosingMarkType() const { return choosingMarkType_; }
  void setChoosingMarkType(PXChoosingMarkType type) { choosingMarkType_ = type; }
  gfx::Color choosingMarkColor() const { return choosingMarkColor_; }
  void setChoosingMarkColor(const gfx::Color& color) { choosingMarkColor_ = color; }
  gfx::Size buttonDimension() const { return buttonDimension_; }
  void setButtonDimension(gfx::Size size) { buttonDimension_ = size; }
  double itemInterval() const { return itemInterval_; }
  void setItemInterval(double interval) { itemInterval_ = interval; }
  bool drawAllBorders() const { return drawAllBorders_; }
  void setDrawAllBorders(bool draw) { drawAllBorders_ = draw; }

  // Where items go: the bar itself, or its blur background's content.
  std::shared_ptr<ui::View> contentView() const;
  // The strip and its content, once the bar has overflowed.
  std::shared_ptr<PXScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<ui::View> containerView() const { return containerView_; }
  double nextCtrlXPos() const { return nextCtrlXPos_; }

  static constexpr double kRemoveDuration = 0.25;

 private:
  std::shared_ptr<PXActionBarButtonItem> addControlButton(std::string internalName, PXItemAction action);
  std::shared_ptr<PXActionBarButtonItem> addButtonItem(std::string internalName, std::string displayName,
                                                       PXItemAction downAction, PXItemAction upAction,
                                                       std::shared_ptr<gfx::Image> icon = nullptr);
  std::shared_ptr<PXActionBarChooseListItem> addChooseListItem(std::string internalName, std::string displayName,
                                                               PXChoosingMarkType markType, PXItemAction action,
                                                               bool dynamic);
  std::shared_ptr<PXSlider> makeSlider(int32_t width, float rangeMin, float rangeMax, float value,
                                       bool displayAsFloat, double displayMinimumValue, double displayMaximumValue);
  // The container of the strip, or the content view.
  std::shared_ptr<ui::View> searchArea() const;
  double intervalAfter(const std::shared_ptr<ui::View>& view) const;
  void overflow(double limit);

  std::weak_ptr<ui::View> contentView_;  // empty: the bar itself
  double nextCtrlXPos_ = 5;
  std::shared_ptr<ui::View> containerView_;
  std::shared_ptr<PXScrollView> scrollView_;
  std::shared_ptr<PXActionBarChooseListItem> currentItem_;
  bool drawAllBorders_ = false;
  PXChoosingMarkType choosingMarkType_ = kPXChoosingMarkTypeLabelOnly;
  std::weak_ptr<PXActionBarButtonItem> controlButton_;
  gfx::Color choosingMarkColor_ = gfx::Color::clear();
  double itemInterval_ = 8;
  gfx::Size buttonDimension_ = {40, 40};
  // The gap that follows each placed view, as the interval stood when it was
  // placed.
  std::map<std::weak_ptr<const ui::View>, double, std::owner_less<std::weak_ptr<const ui::View>>> intervals_;
};

// A plain row of image buttons that never scrolls.
class PXToolbar : public ui::View {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXToolbar> initWithFrame(const gfx::Rect& frame);
  PXToolbar(Key, const gfx::Rect& frame);

  // A button showing "<name>_normal", "<name>_down" (highlighted and selected)
  // and "<name>_disable"; the action hears touch up inside. The display name
  // is not shown.
  template <class T>
  std::shared_ptr<ui::Button> addItemInternalName_displayName_action_target(const std::string& internalName,
                                                                           const std::string& displayName,
                                                                           void (T::*action)(ui::Control&),
                                                                           const std::shared_ptr<T>& target) {
    auto button = addItem(internalName, displayName);
    button->addTarget(target, action, ui::ControlEvent::TouchUpInside);
    return button;
  }

  double nextCtrlXPos() const { return nextCtrlXPos_; }

 private:
  std::shared_ptr<ui::Button> addItem(const std::string& internalName, const std::string& displayName);
  double nextCtrlXPos_ = 5;
};
