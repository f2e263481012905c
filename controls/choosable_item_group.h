#pragma once
// PXChoosableItemGroup: a grid of icons, rows by columns, from which the user
// picks one item (single choice) or toggles several (multiple choice). The
// group draws every item itself, marks the chosen ones in one of three
// styles, shades the item under the finger, and tells its delegate the tag
// of every item a completed tap lands on.
//
// Item i stands in column i mod colCount and row i div colCount of cells
// W / colCount by H / rowCount, its icon centred in the cell (rows beyond
// the frame continue below it). A group without rows or columns draws nothing
// and takes no choice; a touch that ends outside the grid chooses nothing.
//
// Main thread only; made with initWithFrame.

#include <memory>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

class PXChoosableItemGroup;

class PXChoosableItem {
 public:
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  bool choosed() const { return choosed_; }
  void setChoosed(bool choosed) { choosed_ = choosed; }
  gfx::Rect rect() const { return rect_; }
  void setRect(const gfx::Rect& rect) { rect_ = rect; }
  const std::shared_ptr<gfx::Image>& icon() const { return icon_; }
  void setIcon(std::shared_ptr<gfx::Image> icon) { icon_ = std::move(icon); }

 private:
  bool choosed_ = false;
  int tag_ = 0;
  std::shared_ptr<gfx::Image> icon_;
  gfx::Rect rect_;
};

enum PXChoosingStyle : int {
  kPXChoosingStyleMarkImage = 0,  // "choosedmark" in the item's bottom-right corner
  kPXChoosingStyleEllipse = 1,    // an elliptic outline around the item
  kPXChoosingStyleRectangle = 2,  // a rectangular outline around the item
};

class PXChoosableItemGroupDelegate {
 public:
  virtual ~PXChoosableItemGroupDelegate() = default;
  virtual void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) = 0;
};

class PXChoosableItemGroup : public ui::Control {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXChoosableItemGroup> initWithFrame(const gfx::Rect& frame);
  PXChoosableItemGroup(Key, const gfx::Rect& frame);
  ~PXChoosableItemGroup() override;

  // A null icon shows "res_error". Rows and columns are set before.
  void addChoosableItem_tag(std::shared_ptr<gfx::Image> icon, int tag);
  // Shows a choice the owner made; the delegate is not told.
  void chooseItemByTag(int tag);
  void unchooseItemByTag(int tag);
  void chooseAllItems();
  void unchooseAllItems();
  int getChoosedItemsCount() const { return choosedItemCount_; }
  // The tag of the n-th chosen item in item order; -1 when there is none.
  int getChoosedItemTagByIndex(int index) const;

  const std::vector<std::shared_ptr<PXChoosableItem>>& items() const { return itemsArray_; }
  std::shared_ptr<PXChoosableItem> touchDownItem() const { return touchDownItem_; }

  int rowCount() const { return rowCount_; }
  void setRowCount(int count) { rowCount_ = count; }
  int colCount() const { return colCount_; }
  void setColCount(int count) { colCount_ = count; }
  bool multiChoosable() const { return multiChoosable_; }
  void setMultiChoosable(bool multi) { multiChoosable_ = multi; }
  PXChoosingStyle choosingStyle() const { return choosingStyle_; }
  void setChoosingStyle(PXChoosingStyle style) { choosingStyle_ = style; }
  gfx::Color choosingBorderColor() const { return choosingBorderColor_; }
  void setChoosingBorderColor(const gfx::Color& color) { choosingBorderColor_ = color; }
  std::shared_ptr<PXChoosableItemGroupDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXChoosableItemGroupDelegate> delegate) { delegate_ = std::move(delegate); }

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  bool hasGrid() const { return rowCount_ >= 1 && colCount_ >= 1; }
  // The item under a point, or nullptr.
  std::shared_ptr<PXChoosableItem> itemAt(gfx::Point point) const;
  int countChosen() const;

  std::vector<std::shared_ptr<PXChoosableItem>> itemsArray_;
  int choosedItemCount_ = 0;
  std::shared_ptr<gfx::Image> choosedMarkImage_;
  std::shared_ptr<PXChoosableItem> touchDownItem_;
  bool multiChoosable_ = false;
  int rowCount_ = 0;
  int colCount_ = 0;
  PXChoosingStyle choosingStyle_ = kPXChoosingStyleMarkImage;
  gfx::Color choosingBorderColor_ = gfx::Color::clear();
  std::weak_ptr<PXChoosableItemGroupDelegate> delegate_;
};
