#pragma once
// ui::TableView: a scrolling list of rows in sections, plain or grouped, and
// ui::TableViewCell, the view of one row.
//
// The data source says how many sections and rows there are and gives each
// row's cell; the delegate gives heights, header and footer views, hears of
// selection and may redirect a row being moved. Both are held weakly.
//
// Layout: each section is its header, its rows and its footer, stacked from
// the top, full width. Headers and footers scroll with the rows in both
// styles. Only the rows that meet the bounds have cells: a cell that scrolls
// out goes to a pool by its reuse identifier, from which the data source
// takes it back (dequeueReusableCell) for the row that scrolls in; the cell
// hears prepareForReuse() then. Rows are laid out when the view lays out
// (layoutIfNeeded), which a scroll marks.
//
// Separators: a line of one pixel under each row in the separator colour,
// inset 15 points from the left (where the row's content begins); in the
// grouped style the last row of a section and the top of its first row have
// full-width lines instead.
//
// Editing mode (setEditing): a row the data source lets edit shows a delete
// control on its left; touching it reveals a Delete button on the right of
// the row (left of its reorder grip, when it has one), which commits the
// deletion (commitDelete) when touched. A touch anywhere else in the table
// first hides a revealed Delete button and does nothing more, except on the
// grip of the same row, which puts the button away and lifts the row. A row
// the data source lets move shows a reorder grip on its
// right: touching the grip lifts the row, which follows the finger; each time
// it passes over another row the delegate is asked where that proposal may go
// (targetForMove) and the other rows make room there; on release the row
// settles there and, when that is not where it came from, moveRow commits the
// move (the data source updates its model; the table keeps the cells).
// Rows move within their section. A lifted row held near the top or bottom
// edge scrolls the table that way, faster the closer it is. Selection during editing is off unless
// allowsSelectionDuringEditing.
//
// Selection: a touch that lands on a row highlights it, and lifting it on the
// row selects the row and tells the delegate (didSelectRow); a scroll that
// takes the touch only unhighlights. One row is selected at a time.
//
// Changes: reloadData() asks everything again, drops the selection and ends a
// reorder drag and a revealed Delete button. deleteRows() removes rows the
// data source has already removed from its model: their cells fade out (or
// go at once) and the rows below close the gap; a row that does not exist
// any more is not touched (logged), and counts that do not agree with the
// data source reload the table (logged).
//
// Main thread only. Tables and cells are made with std::make_shared.

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/scroll_view.h"

namespace ui {

class Button;
class Label;
class TableView;
class TableViewCell;

struct IndexPath {
  int section = 0;
  int row = 0;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewSeparatorStyle { None, SingleLine };
enum class TableViewRowAnimation { None, Fade };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView&, int section) = 0;
  // Usually dequeueReusableCell(identifier), or a new cell when the pool
  // has none.
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) = 0;
  // Whether the row shows the delete control in editing mode.
  virtual bool canEditRow(TableView&, IndexPath) { return false; }
  // Whether the row shows the reorder grip in editing mode.
  virtual bool canMoveRow(TableView&, IndexPath) { return false; }
  // The user confirmed the deletion of the row: remove it from the model,
  // then call deleteRows.
  virtual void commitDelete(TableView&, IndexPath) {}
  // The user dropped the row at `to`: remove it from the model at `from`
  // and insert it at `to` of the shortened list.
  virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // The table's rowHeight(), sectionHeaderHeight(), sectionFooterHeight()
  // unless overridden.
  virtual double heightForRow(TableView& table, IndexPath);
  virtual double heightForHeader(TableView& table, int section);
  virtual double heightForFooter(TableView& table, int section);
  // Placed across the table's width at the header's or footer's place.
  virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
  // Where a row being moved from `from` goes when the finger proposes
  // `proposed` (same section).
  virtual IndexPath targetForMove(TableView&, IndexPath /*from*/, IndexPath proposed) { return proposed; }
  virtual void didSelectRow(TableView&, IndexPath) {}
};

enum class TableViewCellSelectionStyle { None, Default, Gray };
enum class TableViewCellAccessory { None, DisclosureIndicator };

class TableViewCell : public View {
 public:
  explicit TableViewCell(std::string reuseIdentifier);
  ~TableViewCell() override;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Where the row's own views go; it leaves room for the accessory and the
  // editing controls. Made on first use (the cell must be owned by a
  // shared_ptr by then), like the text label.
  std::shared_ptr<View> contentView();
  // A one-line label across the content view, 15 points in from each side,
  // in the system font at 17 points, white.
  std::shared_ptr<Label> textLabel();

  TableViewCellAccessory accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessory accessory);
  // Default unless set; None shows no highlight (the row can still be
  // selected).
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }

  bool isSelected() const { return selected_; }
  // The highlight fades in or out over kDeselectDuration when animated.
  void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  bool isEditing() const { return editing_; }
  bool showsDeleteControl() const { return editing_ && canEdit_; }
  bool showsReorderControl() const { return editing_ && canMove_; }
  bool showsDeleteConfirmation() const { return deleteConfirmation_; }

  // Before the data source gets the cell back from the pool: not selected,
  // not highlighted, opaque, no Delete button.
  virtual void prepareForReuse();

  void layoutSubviews() override;

  // The parts of the row, for scripted touches (in the cell's space).
  gfx::Rect deleteControlFrame() const;
  gfx::Rect reorderControlFrame() const;
  gfx::Rect deleteButtonFrame() const;

  static constexpr double kEditingControlWidth = 38;
  static constexpr double kDeleteButtonWidth = 82;
  static constexpr double kAccessoryWidth = 30;
  static constexpr double kSeparatorInset = 15;
  static constexpr double kDeselectDuration = 0.25;

 private:
  friend class TableView;
  class DeleteControl;
  class ReorderControl;

  void setEditingState(bool editing, bool canEdit, bool canMove);
  void setDeleteConfirmation(bool shown, bool animated);
  void setSeparators(const gfx::Color& color, bool top, bool bottom, bool fullWidthBottom);
  void showHighlight(bool shown, bool animated);
  void ensureViews();

  std::string reuseIdentifier_;
  std::weak_ptr<TableView> table_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<View> selectedBackground_;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> topSeparator_;
  std::shared_ptr<View> bottomSeparator_;
  std::shared_ptr<DeleteControl> deleteControl_;
  std::shared_ptr<ReorderControl> reorderControl_;
  std::shared_ptr<Button> deleteButton_;
  TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool canEdit_ = false;
  bool canMove_ = false;
  bool deleteConfirmation_ = false;
  bool fullWidthBottomSeparator_ = false;
};

class TableView : public ScrollView {
 public:
  explicit TableView(const gfx::Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }

  void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) { dataSource_ = dataSource; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return delegate_.lock(); }

  // 44, 0 and 0 points by default.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double height) { headerHeight_ = height; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double height) { footerHeight_ = height; }

  // SingleLine in grey 0.78 by default.
  TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewSeparatorStyle style);
  gfx::Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const gfx::Color& color);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing);
  bool allowsSelectionDuringEditing() const { return selectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { selectionDuringEditing_ = allows; }

  void reloadData();
  // See the header comment: removes rows the data source no longer has.
  void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  static constexpr double kRowAnimationDuration = 0.25;
  // Points from an edge where a lifted row scrolls the table, and the speed
  // at the edge itself (points per second).
  static constexpr double kAutoscrollEdge = 40;
  static constexpr double kAutoscrollSpeed = 600;

  // A cell of that identifier from the pool, or nullptr.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  // As the data source last said; 0 for a section that does not exist.
  int numberOfRows(int section) const;
  // In the table's content space; the zero rectangle for a row that does not
  // exist.
  gfx::Rect rectForRow(IndexPath row) const;
  gfx::Rect rectForHeader(int section) const;
  gfx::Rect rectForFooter(int section) const;
  // The row under a point of the content space.
  std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point point) const;
  // The cell showing the row, nullptr when it is not visible.
  std::shared_ptr<TableViewCell> cellForRow(IndexPath row) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // Sorted.
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The cells in the pool, waiting for reuse.
  size_t reusableCellCount() const;

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRow(IndexPath row, bool animated);
  void deselectRow(IndexPath row, bool animated);

  // The row lifted by its reorder grip and where it would go now.
  std::optional<IndexPath> movingRowSource() const;
  std::optional<IndexPath> movingRowTarget() const;

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  void didChangeContentOffset() override { setNeedsLayout(); }

 private:
  friend class TableViewCell;

  struct Section {
    double top = 0;
    double headerHeight = 0;
    std::vector<double> rowTops;  // content space
    std::vector<double> rowHeights;
    double footerTop = 0;
    double footerHeight = 0;
    std::shared_ptr<View> header;
    std::shared_ptr<View> footer;
  };
  struct Drag {
    IndexPath from;
    IndexPath target;
    std::shared_ptr<TableViewCell> cell;
    double grabOffset = 0;  // finger y minus the cell's top, content space
    gfx::Color background;  // the cell's own, while it wears the lifted look
  };
  void dropLook(const Drag& drag);

  void rebuildGeometry();
  void tile(bool animated);
  void configure(TableViewCell& cell, IndexPath row);
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  void removeHeadersAndFooters();
  // The row's place now, shifted while a dragged row makes others give room.
  gfx::Rect displayedRect(IndexPath row) const;
  std::shared_ptr<TableViewCell> cellAt(gfx::Point contentPoint) const;

  // From the cells' controls.
  void deleteControlTouched(TableViewCell& cell);
  void deleteButtonTouched(TableViewCell& cell);
  bool beginMoveFromGrip(TableViewCell& cell, gfx::Point windowPoint);
  void continueMove(gfx::Point windowPoint);
  void endMove(bool commit);
  void updateAutoscroll();
  void stopAutoscroll();
  void hideDeleteConfirmation(bool animated);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44;
  double headerHeight_ = 0;
  double footerHeight_ = 0;
  TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
  gfx::Color separatorColor_ = gfx::Color::white(0.78);
  bool editing_ = false;
  bool selectionDuringEditing_ = false;
  bool loaded_ = false;

  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> revealed_;  // the row showing its Delete button
  std::optional<Drag> drag_;
  gfx::Point dragFinger_;  // window coordinates
  double autoscrollSpeed_ = 0;
  std::shared_ptr<class DisplayLink> autoscroll_;
  const Touch* pressTouch_ = nullptr;  // identity only
  std::weak_ptr<TableViewCell> pressedCell_;
};

}  // namespace ui
