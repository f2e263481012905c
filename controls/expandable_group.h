#pragma once
// Three small controls of the camera and share screens.
//
// PXExpandableGroup: a compact picker. Collapsed, it shows its current item
// on a dark round badge; a tap expands it into a row (to the right) or a
// column (upward, its bottom edge staying put) of all its items, 10 points
// apart, with a highlight behind the current one. A tap on an item makes it
// current, sends value changed and collapses the picker. Taps, expand and
// collapse are ignored while either animation runs.
//
// PXValueLayer: a thin line with a tick at a value between two limits.
// PXLineView: a thin separator along its top edge.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/transform.h"
#include "platform/ui/control.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

enum PXExpandDirection : int {
  kPXExpandDirectionRight = 0,
  kPXExpandDirectionUp = 1,
};

class PXExpandableGroup : public ui::Control {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXExpandableGroup> initWithCollapseFrame_expandDirection(const gfx::Rect& collapseFrame,
                                                                                  PXExpandDirection direction);
  PXExpandableGroup(Key, const gfx::Rect& collapseFrame, PXExpandDirection direction);
  ~PXExpandableGroup() override;

  // An item showing the bundle image of that name.
  void addItem(const std::string& imageName);
  // Turns every item's icon (the camera follows the device's orientation).
  void transformTo(const gfx::AffineTransform& transform);
  void expand();
  void collapse();
  void itemTouchUpAction(ui::Button& button);
  // Enables or disables the items; the group itself stays as it is.
  void setEnabled(bool enabled) override;
  // Shows the named item as the current one, without a value change; an
  // unknown name changes nothing.
  void setCurrentItem(const std::string& imageName);

  bool isCollapsed() const { return isCollapsed_; }
  void setIsCollapsed(bool collapsed) { isCollapsed_ = collapsed; }
  const std::string& currentItem() const { return currentItem_; }
  int currentItemIndex() const { return currentItemIndex_; }
  bool isAnimating() const { return animating_; }
  const std::vector<std::shared_ptr<ui::Button>>& itemButtons() const { return buttons_; }
  std::shared_ptr<ui::View> backgroundView() const { return backgroundView_; }
  std::shared_ptr<ui::ImageView> currentItemBackView() const { return currentItemBackView_; }

  static constexpr double kAnimationDuration = 0.25;
  static constexpr double kItemSpacing = 10;

 private:
  void setUp();
  double expandedLength() const;
  // Where item `index` stands inside the expanded frame.
  gfx::Rect slot(size_t index) const;

  bool animating_ = false;
  double itemDimension_ = 0;
  PXExpandDirection expandDirection_;
  gfx::Rect collapseFrame_;
  std::vector<std::string> itemNameArray_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  int currentItemIndex_ = 0;
  std::shared_ptr<ui::View> backgroundView_;
  std::shared_ptr<ui::ImageView> currentItemBackView_;
  bool isCollapsed_ = true;
  std::string currentItem_;
};

class PXValueLayer : public ui::View {
 public:
  using ui::View::View;
  double minValue() const { return minValue_; }
  void setMinValue(double value) { minValue_ = value; }
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value) { maxValue_ = value; }
  double value() const { return value_; }
  void setValue(double value) { value_ = value; }
  // Where the tick stands: 1.5 at the minimum, width - 2.5 at the maximum
  // (and at 1.5 when the limits are equal).
  double tickX() const;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  double minValue_ = 0;
  double maxValue_ = 0;
  double value_ = 0;
};

class PXLineView : public ui::Control {
 public:
  using ui::Control::Control;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;
};
