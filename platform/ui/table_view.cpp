/*
 * Shows a long list of rows with cells for the visible ones only. The data source and delegate are
 * asked once for counts and heights, which become a table of tops and heights per section; each
 * layout pass then compares that table with the scroll offset, recycles the cells that left and
 * fetches those that came in. The map from index path to cell is the shared state behind
 * selection, deletion and dragging. A cell holds its controls and reports their touches to its
 * table, which decides what happens. Changes to the rows rebuild the geometry first and place the
 * cells after.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/button.h"
#include "platform/ui/display_link.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

const gfx::Color kDeleteRed = gfx::Color::rgb(1.0, 0.23, 0.19);
const gfx::Color kHighlight = gfx::Color::white(0.85);
constexpr double kLiftedShadowOpacity = 0.5;
// A lifted row covers the rows it passes over.
const gfx::Color kLiftedBackground = gfx::Color::white(0.22, 0.95);

// Turns NaN, infinite, negative and zero heights into 0. The heights are summed into the tops of
// all later rows, so one bad value from a delegate would otherwise spoil the rest of the table.
double validHeight(double height) { return std::isfinite(height) && height > 0 ? height : 0; }

// The far edges are excluded, so rows at 0 to 44 and 44 to 88 never both claim a point: y = 44
// belongs to the second.
bool contains(const gfx::Rect& rect, gfx::Point p) {
  return p.x >= rect.minX() && p.x < rect.maxX() && p.y >= rect.minY() && p.y < rect.maxY();
}

bool intersectsVertically(const gfx::Rect& rect, double top, double bottom) {
  return rect.maxY() > top && rect.minY() < bottom;
}

// The grey chevron of a row that leads somewhere.
class DisclosureIndicator : public View {
 public:
  using View::View;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    const double cx = rect.midX(), cy = rect.midY();
    context.setStrokeColor(gfx::Color::white(0.6));
    context.setLineWidth(2);
    context.setLineCap(gfx::LineCap::Round);
    context.setLineJoin(gfx::LineJoin::Round);
    context.beginPath();
    context.moveTo(cx - 3, cy - 6);
    context.addLineTo(cx + 3, cy);
    context.addLineTo(cx - 3, cy + 6);
    context.strokePath();
  }
};

}  // namespace

// ---- The editing controls of a cell

// The red disc with a bar: across while the Delete button is hidden, upright
// while it shows.
class TableViewCell::DeleteControl : public Control {
 public:
  using Control::Control;
  void setUpright(bool upright) {
    if (upright == upright_) return;
    upright_ = upright;
    setNeedsDisplay();
  }
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    // The disc is centred 19 points from the left edge, so it spans 8 to 30 whatever the control's
    // width.
    const double cx = rect.minX() + 19, cy = rect.midY();
    context.setFillColor(kDeleteRed);
    context.fillEllipseInRect(gfx::makeRect(cx - 11, cy - 11, 22, 22));
    context.setFillColor(gfx::Color::white(1));
    context.fillRect(upright_ ? gfx::makeRect(cx - 1, cy - 6, 2, 12) : gfx::makeRect(cx - 6, cy - 1, 12, 2));
  }

 private:
  bool upright_ = false;
};

// Three grey lines; touching them lifts the row.
class TableViewCell::ReorderControl : public Control {
 public:
  using Control::Control;
  // Weak because the cell owns this control; a strong pointer back would keep both alive for good.
  std::weak_ptr<TableViewCell> cell;

  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    context.setFillColor(gfx::Color::white(0.55));
    // The bars are centred 5 points apart; taking off 0.75, half their thickness, puts the middle
    // one exactly on the centre line.
    for (int i = -1; i <= 1; ++i) context.fillRect(gfx::makeRect(rect.midX() - 9, rect.midY() + 5 * i - 0.75, 18, 1.5));
  }
  // Returning false leaves the touch untracked: when the cell or its table is gone, or when the
  // table refuses the move. Positions are passed in window coordinates because the content may
  // scroll under a finger that stays still.
  bool beginTracking(const Touch& touch, const Event&) override {
    auto c = cell.lock();
    auto table = c ? c->table_.lock() : nullptr;
    return table && table->beginMoveFromGrip(*c, touch.locationInWindow());
  }
  bool continueTracking(const Touch& touch, const Event&) override {
    if (auto table = tableOf()) table->continueMove(touch.locationInWindow());
    return true;
  }
  void endTracking(const Touch&, const Event&) override {
    if (auto table = tableOf()) table->endMove(true);
  }
  // A cancelled touch ends the move without committing it, so the row goes back to where it was
  // lifted.
  void cancelTracking(const Event&) override {
    if (auto table = tableOf()) table->endMove(false);
  }

 private:
  std::shared_ptr<TableView> tableOf() const {
    auto c = cell.lock();
    return c ? c->table_.lock() : nullptr;
  }
};

// ---- TableViewCell

TableViewCell::TableViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}

TableViewCell::~TableViewCell() = default;

// Builds the subviews on first use and not in the constructor, because the controls need a weak
// pointer to the cell and that exists only once a shared_ptr owns it. contentView_ marks the work
// as done. When there is no owner yet everything stays null, so callers check a view after calling
// this.
void TableViewCell::ensureViews() {
  if (contentView_) return;
  const auto self = std::static_pointer_cast<TableViewCell>(sharedView());
  if (!self) {
    fnd::log("ui: a table cell must be owned by a shared_ptr before it is used");
    return;
  }
  selectedBackground_ = std::make_shared<View>();
  selectedBackground_->setBackgroundColor(kHighlight);
  selectedBackground_->setAlpha(0);
  selectedBackground_->setUserInteractionEnabled(false);
  // Added first so that it lies behind the content; the controls, the Delete button and the
  // separators come later and so lie over it.
  addSubview(selectedBackground_);

  contentView_ = std::make_shared<View>();
  addSubview(contentView_);

  accessoryView_ = std::make_shared<DisclosureIndicator>();
  accessoryView_->setUserInteractionEnabled(false);
  accessoryView_->setHidden(true);
  addSubview(accessoryView_);

  deleteControl_ = std::make_shared<DeleteControl>();
  deleteControl_->setHidden(true);
  // The actions hold the cell weakly. The cell owns the control and the control owns its action,
  // so a strong capture would close a cycle.
  std::weak_ptr<TableViewCell> weak = self;
  deleteControl_->addAction(
      [weak](Control&) {
        auto cell = weak.lock();
        auto table = cell ? cell->table_.lock() : nullptr;
        if (table) table->deleteControlTouched(*cell);
      },
      ControlEvent::TouchUpInside);
  addSubview(deleteControl_);

  reorderControl_ = std::make_shared<ReorderControl>();
  reorderControl_->cell = self;
  reorderControl_->setHidden(true);
  addSubview(reorderControl_);

  deleteButton_ = std::make_shared<Button>();
  deleteButton_->setBackgroundColor(kDeleteRed);
  deleteButton_->setTitle("Delete", ControlState::Normal);
  deleteButton_->setTitleColor(gfx::Color::white(1), ControlState::Normal);
  deleteButton_->setTitleColor(gfx::Color::white(0.8), ControlState::Highlighted);
  deleteButton_->titleLabel()->setFont(Font::systemFont(17));
  deleteButton_->setHidden(true);
  deleteButton_->addAction(
      [weak](Control&) {
        auto cell = weak.lock();
        auto table = cell ? cell->table_.lock() : nullptr;
        if (table) table->deleteButtonTouched(*cell);
      },
      ControlEvent::TouchUpInside);
  addSubview(deleteButton_);

  topSeparator_ = std::make_shared<View>();
  topSeparator_->setHidden(true);
  topSeparator_->setUserInteractionEnabled(false);
  addSubview(topSeparator_);
  bottomSeparator_ = std::make_shared<View>();
  bottomSeparator_->setHidden(true);
  bottomSeparator_->setUserInteractionEnabled(false);
  addSubview(bottomSeparator_);
  setNeedsLayout();
}

std::shared_ptr<View> TableViewCell::contentView() {
  ensureViews();
  return contentView_;
}

// The label is made on first request, so cells with their own content never carry one. The result
// is null when the cell is not yet owned by a shared_ptr.
std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    auto content = contentView();
    if (!content) return nullptr;
    textLabel_ = std::make_shared<Label>();
    textLabel_->setTextColor(gfx::Color::white(1));
    content->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessory accessory) {
  if (accessory == accessory_) return;
  accessory_ = accessory;
  setNeedsLayout();
}

// The one place that turns the selected and highlighted flags into a look. With selection style
// None the flags are still kept by the callers, but nothing is shown.
void TableViewCell::showHighlight(bool shown, bool animated) {
  ensureViews();
  if (!selectedBackground_) return;
  shown = shown && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (textLabel_) textLabel_->setHighlighted(shown);
  View* background = selectedBackground_.get();
  if (animated) {
    animate(kDeselectDuration, [background, shown] { background->setAlpha(shown ? 1 : 0); });
  } else {
    performWithoutAnimation([background, shown] { background->setAlpha(shown ? 1 : 0); });
  }
}

void TableViewCell::setSelected(bool selected, bool animated) {
  if (selected == selected_) return;
  selected_ = selected;
  // Either flag is enough to keep the background, so deselecting a row that is still pressed
  // leaves it lit until the press ends.
  showHighlight(selected_ || highlighted_, animated);
}

void TableViewCell::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  showHighlight(selected_ || highlighted_, false);
}

void TableViewCell::setEditingState(bool editing, bool canEdit, bool canMove) {
  // The table calls this for each visible row on every tiling pass, so unchanged flags must not
  // ask for another layout.
  if (editing == editing_ && canEdit == canEdit_ && canMove == canMove_) return;
  editing_ = editing;
  canEdit_ = canEdit;
  canMove_ = canMove;
  // The Delete button cannot outlive the control that reveals it, for example when editing ends
  // while the button shows.
  if (!showsDeleteControl()) setDeleteConfirmation(false, false);
  setNeedsLayout();
}

// Showing the button can fade it in; hiding it is immediate even when `animated` is true. Alpha is
// set to 0 outside the animation first, so the fade starts from nothing whatever the button's
// alpha was before.
void TableViewCell::setDeleteConfirmation(bool shown, bool animated) {
  if (shown == deleteConfirmation_) return;
  deleteConfirmation_ = shown;
  ensureViews();
  if (!deleteButton_) return;
  deleteControl_->setUpright(shown);
  View* button = deleteButton_.get();
  if (shown) {
    button->setHidden(false);
    performWithoutAnimation([button] { button->setAlpha(0); });
    if (animated) {
      animate(kDeselectDuration, [button] { button->setAlpha(1); });
    } else {
      performWithoutAnimation([button] { button->setAlpha(1); });
    }
  } else {
    button->setHidden(true);
  }
  setNeedsLayout();
}

void TableViewCell::setSeparators(const gfx::Color& color, bool top, bool bottom, bool fullWidthBottom) {
  ensureViews();
  if (!topSeparator_) return;
  topSeparator_->setBackgroundColor(color);
  bottomSeparator_->setBackgroundColor(color);
  topSeparator_->setHidden(!top);
  bottomSeparator_->setHidden(!bottom);
  // Only the inset of the bottom line depends on layout. Colour and visibility take effect
  // directly, so they ask for none.
  if (fullWidthBottom != fullWidthBottomSeparator_) {
    fullWidthBottomSeparator_ = fullWidthBottom;
    setNeedsLayout();
  }
}

// Undoes what the previous row left behind: selection, Delete button, the alpha of a row that
// faded out and the shadow of a lifted one. The flags are cleared directly, and the highlight is
// then reset without conditions, because the setters return early when a flag already has its
// value.
void TableViewCell::prepareForReuse() {
  selected_ = false;
  highlighted_ = false;
  showHighlight(false, false);
  setDeleteConfirmation(false, false);
  performWithoutAnimation([this] { setAlpha(1); });
  setShadowOpacity(0);
}

gfx::Rect TableViewCell::deleteControlFrame() const {
  return deleteControl_ ? deleteControl_->frame() : gfx::Rect{};
}
gfx::Rect TableViewCell::reorderControlFrame() const {
  return reorderControl_ ? reorderControl_->frame() : gfx::Rect{};
}
gfx::Rect TableViewCell::deleteButtonFrame() const { return deleteButton_ ? deleteButton_->frame() : gfx::Rect{}; }

void TableViewCell::layoutSubviews() {
  ensureViews();
  if (!contentView_) return;
  const double w = bounds().width(), h = bounds().height();
  // The content gets what the controls leave: a 320 wide row with both editing controls has 320
  // less twice kEditingControlWidth. The accessory takes room only outside editing, and the grip
  // takes the right end during it.
  const double left = showsDeleteControl() ? kEditingControlWidth : 0;
  double right = w;
  if (showsReorderControl()) {
    right -= kEditingControlWidth;
  } else if (!editing_ && accessory_ != TableViewCellAccessory::None) {
    right -= kAccessoryWidth;
  }
  selectedBackground_->setFrame(gfx::makeRect(0, 0, w, h));
  contentView_->setFrame(gfx::makeRect(left, 0, std::max(0.0, right - left), h));
  if (textLabel_) {
    // In the content view's own coordinates, so it starts at the inset alone; `left` is already in
    // the content view's frame.
    textLabel_->setFrame(gfx::makeRect(kSeparatorInset, 0, std::max(0.0, right - left - 2 * kSeparatorInset), h));
  }
  accessoryView_->setHidden(editing_ || accessory_ == TableViewCellAccessory::None);
  accessoryView_->setFrame(gfx::makeRect(w - kAccessoryWidth, 0, kAccessoryWidth, h));
  deleteControl_->setHidden(!showsDeleteControl());
  deleteControl_->setFrame(gfx::makeRect(0, 0, kEditingControlWidth, h));
  reorderControl_->setHidden(!showsReorderControl());
  reorderControl_->setFrame(gfx::makeRect(w - kEditingControlWidth, 0, kEditingControlWidth, h));
  // Beside the grip, not over it: the row can still be lifted while its
  // Delete button shows.
  const double deleteRight = showsReorderControl() ? w - kEditingControlWidth : w;
  deleteButton_->setFrame(gfx::makeRect(deleteRight - kDeleteButtonWidth, 0, kDeleteButtonWidth, h));

  // One device pixel in points: 0.5 at scale 2. The floor of 1 keeps a scale of 0 from dividing by
  // zero.
  const double pixel = 1 / std::max(1.0, mainScreen().scale);
  // The bottom line starts level with the label, so it moves right along with the content when the
  // delete control shows.
  const double inset = fullWidthBottomSeparator_ ? 0 : left + kSeparatorInset;
  topSeparator_->setFrame(gfx::makeRect(0, 0, w, pixel));
  bottomSeparator_->setFrame(gfx::makeRect(inset, h - pixel, std::max(0.0, w - inset), pixel));
}

// ---- TableView

double TableViewDelegate::heightForRow(TableView& table, IndexPath) { return table.rowHeight(); }
double TableViewDelegate::heightForHeader(TableView& table, int) { return table.sectionHeaderHeight(); }
double TableViewDelegate::heightForFooter(TableView& table, int) { return table.sectionFooterHeight(); }

TableView::TableView(const gfx::Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {}

// Stops the display link, which would otherwise go on firing after the table is gone.
TableView::~TableView() { stopAutoscroll(); }

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
  delegate_ = delegate;
  // The base class gets the same object, so one delegate receives both the scroll and the row
  // callbacks.
  ScrollView::setDelegate(delegate);
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle style) {
  separatorStyle_ = style;
  setNeedsLayout();
}

void TableView::setSeparatorColor(const gfx::Color& color) {
  separatorColor_ = color;
  setNeedsLayout();
}

void TableView::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  // Leaving editing closes whatever editing had open: a revealed Delete button is hidden and a row
  // in the air goes back without being moved.
  if (!editing_) {
    hideDeleteConfirmation(false);
    endMove(false);
  }
  setNeedsLayout();
}

// Counts come from the geometry of the last rebuild, not from the data source, which deleteRows
// uses to compare old with new. A section out of range has 0 rows, and so the row checks elsewhere
// also reject a bad section.
int TableView::numberOfRows(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[size_t(section)].rowHeights.size());
}

gfx::Rect TableView::rectForRow(IndexPath row) const {
  if (row.row < 0 || row.row >= numberOfRows(row.section)) return {};
  const Section& s = sections_[size_t(row.section)];
  return gfx::makeRect(0, s.rowTops[size_t(row.row)], bounds().width(), s.rowHeights[size_t(row.row)]);
}

gfx::Rect TableView::rectForHeader(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  const Section& s = sections_[size_t(section)];
  return gfx::makeRect(0, s.top, bounds().width(), s.headerHeight);
}

gfx::Rect TableView::rectForFooter(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  const Section& s = sections_[size_t(section)];
  return gfx::makeRect(0, s.footerTop, bounds().width(), s.footerHeight);
}

// Only y matters. In each section the last row starting at or above the point is found by binary
// search and then tested for reaching it: with tops 0, 44 and 88, y = 50 finds row 1, which ends
// at 88. Points on headers, footers or outside the rows give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point point) const {
  for (int s = 0; s < numberOfSections(); ++s) {
    const Section& sec = sections_[size_t(s)];
    const auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), point.y);
    if (it == sec.rowTops.begin()) continue;
    const size_t r = size_t(it - sec.rowTops.begin()) - 1;
    if (point.y < sec.rowTops[r] + sec.rowHeights[r]) return IndexPath{s, int(r)};
  }
  return std::nullopt;
}

// Null for a row that has no cell now, such as one scrolled out of sight; callers treat that as
// nothing to update.
std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath row) const {
  const auto it = visible_.find(row);
  return it == visible_.end() ? nullptr : it->second;
}

// Searches by the cell's identity. A cell still fading out after its row was deleted has already
// left the map, so it has no path, and touches on its controls can be told from those on live
// rows.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (const auto& [path, shown] : visible_) {
    if (shown.get() == cell) return path;
  }
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> rows;
  for (const auto& [path, cell] : visible_) rows.push_back(path);
  return rows;
}

size_t TableView::reusableCellCount() const {
  size_t n = 0;
  for (const auto& [identifier, cells] : pool_) n += cells.size();
  return n;
}

std::optional<IndexPath> TableView::movingRowSource() const {
  return drag_ ? std::optional<IndexPath>(drag_->from) : std::nullopt;
}

std::optional<IndexPath> TableView::movingRowTarget() const {
  return drag_ ? std::optional<IndexPath>(drag_->target) : std::nullopt;
}

// Takes the most recently pooled cell with this identifier and resets its look. It returns null
// when there is none, and the data source then has to make a new cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

// The cell leaves the view tree before it enters the pool, so a pooled cell is never on screen.
// The caller has to drop it from visible_ as well.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->setHighlighted(false);
  pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::removeHeadersAndFooters() {
  for (Section& s : sections_) {
    // A delegate may have placed its view elsewhere since, and in that case the table leaves it
    // there.
    if (s.header && s.header->superview().get() == this) s.header->removeFromSuperview();
    if (s.footer && s.footer->superview().get() == this) s.footer->removeFromSuperview();
  }
}

// Asks for all counts and heights and lays the sections end to end. A header of 30, two rows of 44
// and a footer of 10 give row tops 30 and 74, footer top 118 and a next section at 128. No cells
// are made here, so tile has to follow for the screen to change.
void TableView::rebuildGeometry() {
  removeHeadersAndFooters();
  sections_.clear();
  auto source = dataSource();
  auto d = tableDelegate();
  const int count = source ? std::max(0, source->numberOfSections(*this)) : 0;
  double y = 0;
  for (int s = 0; s < count; ++s) {
    Section sec;
    sec.top = y;
    sec.headerHeight = validHeight(d ? d->heightForHeader(*this, s) : headerHeight_);
    y += sec.headerHeight;
    const int rows = std::max(0, source->numberOfRows(*this, s));
    sec.rowTops.reserve(size_t(rows));
    sec.rowHeights.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
      const double h = validHeight(d ? d->heightForRow(*this, {s, r}) : rowHeight_);
      sec.rowTops.push_back(y);
      sec.rowHeights.push_back(h);
      y += h;
    }
    sec.footerTop = y;
    sec.footerHeight = validHeight(d ? d->heightForFooter(*this, s) : footerHeight_);
    y += sec.footerHeight;
    if (d) {
      sec.header = d->viewForHeader(*this, s);
      sec.footer = d->viewForFooter(*this, s);
    }
    sections_.push_back(std::move(sec));
  }
  setContentSize({bounds().width(), y});
  const gfx::Point offset = contentOffset();
  const double maxY = maximumContentOffset().y;
  // Fewer or shorter rows can leave the offset past the new end; it is pulled back so the table
  // does not show emptiness below the last row.
  if (offset.y > maxY) setContentOffset({offset.x, maxY});
}

// Where a row stands during a drag: the others close the gap at `from` and open one at `target`.
// Lifting row 1 of five to 3 gives the order 0, 2, 3, 1, 4, so row 3 stands in slot 2. Outside the
// dragged section, or with no drag, it is the resting place.
gfx::Rect TableView::displayedRect(IndexPath row) const {
  const gfx::Rect rect = rectForRow(row);
  if (!drag_ || row.section != drag_->from.section) return rect;
  const Section& sec = sections_[size_t(row.section)];
  const int from = drag_->from.row, to = drag_->target.row;
  // The order the rows stand in while the dragged one waits at `to`.
  auto rowAtSlot = [&](int k) {
    if (k == to) return from;
    const int j = k - (k > to ? 1 : 0);
    return j + (j >= from ? 1 : 0);
  };
  int slot = row.row;
  if (row.row == from) {
    slot = to;
  } else {
    // First the slot with the dragged row taken out, then one further if that is at or past the
    // place where it waits.
    slot = row.row - (row.row > from ? 1 : 0);
    if (slot >= to) ++slot;
  }
  double top = sec.rowTops.empty() ? 0 : sec.rowTops.front();
  // The heights of the rows in front are summed in the displayed order, because rows of different
  // heights shift each other by different amounts.
  for (int k = 0; k < slot; ++k) top += sec.rowHeights[size_t(rowAtSlot(k))];
  return gfx::makeRect(rect.minX(), top, rect.width(), rect.height());
}

// Brings a cell in line with the table's state. It runs on each pass and not only for new cells,
// because a row can become the last of its section or change its selection while it stays visible.
// An empty revealed_ or selected_ compares unequal to every row.
void TableView::configure(TableViewCell& cell, IndexPath row) {
  auto source = dataSource();
  cell.table_ = std::static_pointer_cast<TableView>(sharedView());
  const bool canEdit = source && source->canEditRow(*this, row);
  const bool canMove = source && source->canMoveRow(*this, row);
  cell.setEditingState(editing_, canEdit, canMove);
  cell.setDeleteConfirmation(revealed_ == row, false);
  cell.setSelected(selected_ == row, false);
  const bool lines = separatorStyle_ == TableViewSeparatorStyle::SingleLine;
  const bool grouped = style_ == TableViewStyle::Grouped;
  const bool last = row.row == numberOfRows(row.section) - 1;
  // The top line belongs only to the first row of a grouped section, and the last row there gets a
  // bottom line of full width, so the section is closed at both ends.
  cell.setSeparators(separatorColor_, lines && grouped && row.row == 0, lines, grouped && last);
}

// Matches cells to the visible range in a fixed order: find the wanted rows, recycle the rest,
// fetch and configure, then place. Recycling comes before fetching so that the data source can
// dequeue the cells that have just left.
void TableView::tile(bool animated) {
  if (!loaded_) {
    loaded_ = true;
    rebuildGeometry();
  }
  auto source = dataSource();
  const double top = contentOffset().y, bottom = top + bounds().height();
  const double width = bounds().width();

  // Filled in section and row order, which the binary search below depends on.
  std::vector<IndexPath> wanted;
  for (int s = 0; s < numberOfSections(); ++s) {
    const Section& sec = sections_[size_t(s)];
    if (sec.rowTops.empty()) continue;
    // Rows of the section whose resting place meets the bounds, one row
    // either side for the shifts of a drag.
    size_t first = size_t(std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), top) - sec.rowTops.begin());
    // upper_bound gives the first row below the top edge, so one less is the row across it and two
    // less the row before that. With 44 high rows and top = 100 it gives 3, and the scan starts at
    // row 1.
    first = first > 1 ? first - 2 : 0;
    for (size_t r = first; r < sec.rowTops.size() && sec.rowTops[r] < bottom + 1; ++r) {
      const IndexPath path{s, int(r)};
      if (intersectsVertically(displayedRect(path), top, bottom)) wanted.push_back(path);
    }
  }

  for (auto it = visible_.begin(); it != visible_.end();) {
    // The lifted cell stays even when its row's place has scrolled out of range, since the drag
    // goes on moving that very cell.
    const bool dragged = drag_ && it->second == drag_->cell;
    if (!dragged && !std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }

  std::vector<std::pair<TableViewCell*, gfx::Rect>> moves;
  for (const IndexPath& path : wanted) {
    std::shared_ptr<TableViewCell> cell = cellForRow(path);
    const gfx::Rect rect = displayedRect(path);
    if (!cell) {
      if (!source) break;
      cell = source->cellForRow(*this, path);
      if (!cell) {
        fnd::logf("ui: the table's data source gave no cell for row %d of section %d", path.row, path.section);
        continue;
      }
      visible_[path] = cell;
      // New cells go to the back, so a row scrolling in does not cover a lifted row or a header.
      insertSubviewAt(cell, 0);
      configure(*cell, path);
      // A new cell has no earlier place to come from, so it appears at its place at once, even in
      // an animated pass.
      performWithoutAnimation([&] { cell->setFrame(rect); });
      continue;
    }
    configure(*cell, path);
    if (drag_ && cell == drag_->cell) {
      const gfx::Rect now = cell->frame();
      // The lifted row follows the finger: its height and vertical place are kept as continueMove
      // set them, and only the width is brought up to date.
      performWithoutAnimation([&] { cell->setFrame(gfx::makeRect(0, now.minY(), width, now.height())); });
      continue;
    }
    moves.emplace_back(cell.get(), rect);
  }
  auto place = [&] {
    for (auto& [cell, rect] : moves) {
      if (cell->frame() != rect) cell->setFrame(rect);
    }
  };
  if (animated) {
    animate(kRowAnimationDuration, place);
  } else {
    performWithoutAnimation(place);
  }

  for (int s = 0; s < numberOfSections(); ++s) {
    Section& sec = sections_[size_t(s)];
    for (const auto& placed : {std::pair{sec.header, rectForHeader(s)}, std::pair{sec.footer, rectForFooter(s)}}) {
      const auto& view = placed.first;
      if (!view) continue;
      // Rebuilding the geometry takes headers and footers out of the table; the next pass puts
      // them back here.
      if (view->superview().get() != this) addSubview(view);
      performWithoutAnimation([&] { view->setFrame(placed.second); });
    }
  }
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Rows take the table's width, so after a resize the content width follows while the height
  // stays as the rows made it.
  if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
  tile(false);
}

void TableView::reloadData() {
  stopAutoscroll();
  // The lifted look is taken off before the cells go to the pool, or the cell would carry its
  // lifted background into another row.
  if (drag_) {
    dropLook(*drag_);
    drag_.reset();
  }
  revealed_.reset();
  selected_.reset();
  for (auto& [path, cell] : visible_) enqueue(cell);
  visible_.clear();
  // Set here so that a first call to tile does not build the geometry a second time.
  loaded_ = true;
  rebuildGeometry();
  tile(false);
}

// The data source must already have removed the rows when this is called. The new counts are
// compared with the old ones, and any disagreement falls back to reloadData, which loses the
// selection and the animation but leaves the table matching its source.
void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  std::vector<IndexPath> gone;
  for (const IndexPath& row : rows) {
    if (row.row < 0 || row.row >= numberOfRows(row.section)) {
      fnd::logf("ui: the table has no row %d in section %d to delete", row.row, row.section);
      continue;
    }
    // A row named twice is kept once; otherwise it would be counted twice in the comparison below.
    if (std::find(gone.begin(), gone.end(), row) == gone.end()) gone.push_back(row);
  }
  if (gone.empty()) return;
  std::sort(gone.begin(), gone.end());
  // Both the revealed row and the drag refer to index paths that are about to shift, so they end
  // first.
  hideDeleteConfirmation(false);
  endMove(false);

  auto source = dataSource();
  const int sections = source ? source->numberOfSections(*this) : 0;
  bool agrees = sections == numberOfSections();
  for (int s = 0; agrees && s < sections; ++s) {
    const int removed = int(std::count_if(gone.begin(), gone.end(), [s](const IndexPath& p) { return p.section == s; }));
    const int now = source->numberOfRows(*this, s);
    // With 5 rows before and 2 deleted, the source has to report 3.
    if (now != numberOfRows(s) - removed) {
      fnd::logf("ui: after deleting rows section %d has %d rows, not %d; reloading the table", s, now,
                numberOfRows(s) - removed);
      agrees = false;
    }
  }
  if (!agrees) {
    reloadData();
    return;
  }

  // A kept row moves up by the number of deleted rows above it in its section: with rows 1 and 3
  // gone, row 4 becomes 2 and row 0 stays.
  auto shifted = [&](IndexPath path) {
    const int before = int(std::count_if(gone.begin(), gone.end(), [&](const IndexPath& p) {
      return p.section == path.section && p.row < path.row;
    }));
    return IndexPath{path.section, path.row - before};
  };
  std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
  const std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(sharedView());
  for (auto& [path, cell] : visible_) {
    if (!std::binary_search(gone.begin(), gone.end(), path)) {
      kept[shifted(path)] = cell;
      continue;
    }
    // A fading cell leaves the map at once but stays a subview until the fade ends.
    if (animation == TableViewRowAnimation::Fade) {
      auto leaving = cell;
      animate(
          kRowAnimationDuration, [leaving] { leaving->setAlpha(0); },
          [weak, leaving](bool) {
            auto table = weak.lock();
            // By the end of the fade the cell may have been taken out of the table or put to use
            // again; it is pooled only if neither has happened, so that it does not serve two
            // rows.
            if (table && leaving->superview().get() == table.get() && !table->indexPathForCell(leaving.get())) {
              table->enqueue(leaving);
            }
          });
    } else {
      enqueue(cell);
    }
  }
  visible_ = std::move(kept);
  // The selection follows its row to the new index, or ends with it.
  if (selected_) {
    if (std::binary_search(gone.begin(), gone.end(), *selected_)) {
      selected_.reset();
    } else {
      selected_ = shifted(*selected_);
    }
  }
  rebuildGeometry();
  tile(animation == TableViewRowAnimation::Fade);
}

// Keeps at most one row selected and does not tell the delegate. The row need not be visible:
// selected_ remembers it, and configure shows it when its cell arrives.
void TableView::selectRow(IndexPath row, bool animated) {
  if (row.row < 0 || row.row >= numberOfRows(row.section)) return;
  if (selected_ && *selected_ != row) deselectRow(*selected_, false);
  selected_ = row;
  if (auto cell = cellForRow(row)) cell->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath row, bool animated) {
  if (selected_ == row) selected_.reset();
  if (auto cell = cellForRow(row)) cell->setSelected(false, animated);
}

// Tests the cells' frames and not the resting geometry, so rows shifted by a drag are found where
// they stand.
std::shared_ptr<TableViewCell> TableView::cellAt(gfx::Point contentPoint) const {
  for (const auto& [path, cell] : visible_) {
    if (contains(cell->frame(), contentPoint)) return cell;
  }
  return nullptr;
}

void TableView::hideDeleteConfirmation(bool animated) {
  if (!revealed_) return;
  if (auto cell = cellForRow(*revealed_)) cell->setDeleteConfirmation(false, animated);
  revealed_.reset();
}

void TableView::deleteControlTouched(TableViewCell& cell) {
  const auto path = indexPathForCell(&cell);
  if (!path) {
    fnd::log("ui: a delete control was touched on a row the table no longer shows");
    return;
  }
  // A second touch on the same control puts the button away; a touch on another row's control
  // moves the button there, so only one row shows it at a time.
  if (revealed_ == path) {
    hideDeleteConfirmation(true);
    return;
  }
  hideDeleteConfirmation(false);
  revealed_ = path;
  cell.setDeleteConfirmation(true, true);
}

void TableView::deleteButtonTouched(TableViewCell& cell) {
  const auto path = indexPathForCell(&cell);
  // Deletes only when the cell still has a row and that row is the revealed one. A cell whose row
  // has gone could otherwise name the wrong row.
  if (!path || revealed_ != path) {
    fnd::log("ui: the row of that Delete button is gone; nothing is deleted");
    cell.setDeleteConfirmation(false, false);
    return;
  }
  revealed_.reset();
  cell.setDeleteConfirmation(false, false);
  // Called last, with the confirmation already cleared, because the data source may change the
  // table from inside commitDelete. The path is a local copy and stays valid.
  if (auto source = dataSource()) source->commitDelete(*this, *path);
}

bool TableView::beginMoveFromGrip(TableViewCell& cell, gfx::Point windowPoint) {
  const auto path = indexPathForCell(&cell);
  if (revealed_) {
    // The row's own grip stands beside its Delete button and lifts it; any
    // other grip only puts the button away.
    const bool ownGrip = revealed_ == path;
    hideDeleteConfirmation(true);
    if (!ownGrip) return false;
  }
  if (drag_) return false;
  if (!path) return false;
  const gfx::Point p = convertPointFromView(windowPoint, nullptr);
  // The press that may have lit a row is dropped, so lifting the finger ends the move and does not
  // also select a row.
  pressTouch_ = nullptr;
  if (auto pressed = pressedCell_.lock()) pressed->setHighlighted(false);
  // The grab offset is the finger's distance below the row's top: gripped at 210 in a row starting
  // at 200 it is 10, and with the finger at 300 the row's top goes to 290. The target starts equal
  // to the source, so a lift without movement changes nothing. The background is saved here before
  // it is replaced.
  drag_ = Drag{*path, *path, cellForRow(*path), p.y - cell.frame().minY(), cell.backgroundColor()};
  dragFinger_ = windowPoint;
  performWithoutAnimation([&] { cell.setBackgroundColor(kLiftedBackground); });
  cell.setShadowOpacity(kLiftedShadowOpacity);
  cell.setShadowOffset({0, 2});
  cell.setShadowRadius(5);
  bringSubviewToFront(&cell);
  return true;
}

void TableView::stopAutoscroll() {
  autoscrollSpeed_ = 0;
  if (autoscroll_) autoscroll_->invalidate();
  autoscroll_.reset();
}

// Sets the speed by how deep the finger is in the band at the top or bottom edge: halfway in gives
// half of kAutoscrollSpeed, and at or past the edge gives all of it. The speed is 0 once the
// content can scroll no further that way, which stops the link.
void TableView::updateAutoscroll() {
  const double y = convertPointFromView(dragFinger_, nullptr).y - contentOffset().y;
  const double h = bounds().height();
  double speed = 0;
  if (y < kAutoscrollEdge && contentOffset().y > 0) {
    speed = -kAutoscrollSpeed * (kAutoscrollEdge - std::max(0.0, y)) / kAutoscrollEdge;
  } else if (y > h - kAutoscrollEdge && contentOffset().y < maximumContentOffset().y) {
    speed = kAutoscrollSpeed * (y - (h - kAutoscrollEdge)) / kAutoscrollEdge;
    speed = std::min(speed, kAutoscrollSpeed);
  }
  autoscrollSpeed_ = speed;
  if (speed == 0) {
    stopAutoscroll();
    return;
  }
  // A running link reads autoscrollSpeed_ on each frame, so a change of speed needs no new link.
  if (autoscroll_) return;
  // The link holds the table weakly and ends itself when the table or the drag is gone.
  const std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(sharedView());
  autoscroll_ = DisplayLink::create([weak](DisplayLink& link) {
    auto table = weak.lock();
    if (!table || !table->drag_ || table->autoscrollSpeed_ == 0) {
      link.invalidate();
      return;
    }
    const double maxY = table->maximumContentOffset().y;
    // Speed is in points a second: 300 with a frame of 1/60 s moves 5 points. The clamp keeps the
    // offset within the content.
    const double y = std::clamp(table->contentOffset().y + table->autoscrollSpeed_ * link.duration(), 0.0, maxY);
    table->setContentOffset({table->contentOffset().x, y});
    // The finger stays put while the rows pass under it.
    table->continueMove(table->dragFinger_);
  });
}

void TableView::continueMove(gfx::Point windowPoint) {
  if (!drag_) return;
  dragFinger_ = windowPoint;
  updateAutoscroll();
  const gfx::Point p = convertPointFromView(windowPoint, nullptr);
  const Section& sec = sections_[size_t(drag_->from.section)];
  TableViewCell& cell = *drag_->cell;
  const double h = cell.frame().height();
  // The row cannot leave its own section: its top stays between the first row's top and the place
  // where its bottom meets the end of the last row.
  const double low = sec.rowTops.front();
  const double high = sec.rowTops.back() + sec.rowHeights.back() - h;
  // std::clamp needs its bounds in order, which the max assures.
  const double top = std::clamp(p.y - drag_->grabOffset, low, std::max(low, high));
  performWithoutAnimation([&] { cell.setFrame(gfx::makeRect(0, top, bounds().width(), h)); });

  // The row's centre picks the target among the resting tops, which do not change during a drag.
  // With 44 high rows starting at 0, a row dragged to top = 50 has its centre at 72 and so
  // proposes row 1.
  const double centre = top + h / 2;
  int proposed = int(std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), centre) - sec.rowTops.begin()) - 1;
  proposed = std::clamp(proposed, 0, int(sec.rowTops.size()) - 1);
  IndexPath target{drag_->from.section, proposed};
  // The delegate may redirect the proposal, but only within the section; any other answer is
  // logged and the previous target stays.
  if (auto d = tableDelegate()) target = d->targetForMove(*this, drag_->from, target);
  if (target.section != drag_->from.section || target.row < 0 || target.row >= int(sec.rowTops.size())) {
    fnd::logf("ui: a row cannot move to row %d of section %d", target.row, target.section);
    return;
  }
  // The other rows are animated only when the target changes, not on each movement of the finger.
  if (target == drag_->target) return;
  drag_->target = target;
  tile(true);
}

// Ends a drag, if there is one. Without a commit, or at the row's own place, drag_ is cleared
// first so that tile sends the rows to their resting places.
void TableView::endMove(bool commit) {
  stopAutoscroll();
  if (!drag_) return;
  // A copy, because drag_ is cleared while its values are still needed.
  const Drag drag = *drag_;
  dropLook(drag);
  if (!commit || drag.target == drag.from) {
    drag_.reset();
    tile(true);
    return;
  }
  // The cells keep their contents: each takes the row it stands at now.
  std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
  for (auto& [path, cell] : visible_) {
    IndexPath now = path;
    if (path.section == drag.from.section) {
      if (path.row == drag.from.row) {
        now.row = drag.target.row;
      } else {
        // The same shift as in displayedRect: moving row 1 to 3 makes old rows 2 and 3 into 1 and
        // 2, while 0 and 4 keep their numbers.
        int slot = path.row - (path.row > drag.from.row ? 1 : 0);
        if (slot >= drag.target.row) ++slot;
        now.row = slot;
      }
    }
    moved[now] = cell;
  }
  if (selected_ && selected_->section == drag.from.section) {
    for (const auto& [path, cell] : moved) {
      if (cellForRow(*selected_) == cell) {
        selected_ = path;
        break;
      }
    }
  }
  visible_ = std::move(moved);
  drag_.reset();
  // The map and the drag are settled before the source hears of the move. It must have reordered
  // its data by the time this returns, since the rebuild asks it for counts and heights next.
  if (auto source = dataSource()) source->moveRow(*this, drag.from, drag.target);
  rebuildGeometry();
  // The dropped row settles from under the finger.
  tile(true);
}

// Puts back the background saved at the lift. drag_ itself is left alone for the caller to clear.
void TableView::dropLook(const Drag& drag) {
  drag.cell->setShadowOpacity(0);
  performWithoutAnimation([&] { drag.cell->setBackgroundColor(drag.background); });
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
  if (touches.empty()) return;
  if (revealed_) {
    // This touch only puts the Delete button away.
    hideDeleteConfirmation(true);
    pressTouch_ = nullptr;
    return;
  }
  // No press starts while a row is in the air, or during editing unless selection is allowed then.
  if (drag_ || (editing_ && !selectionDuringEditing_)) return;
  const Touch& touch = *touches.front();
  auto cell = cellAt(touch.locationInView(this));
  if (!cell) return;
  // Kept only to recognise the same touch when it ends or is cancelled; later touches are ignored
  // by comparing addresses.
  pressTouch_ = &touch;
  pressedCell_ = cell;
  cell->setHighlighted(true);
}

// Selects on release, and only when the finger is still within the pressed cell. The path is
// looked up now and not at the press, because the cell may have changed rows or left the table in
// between.
void TableView::touchesEnded(const TouchSet& touches, const Event&) {
  const Touch* touch = nullptr;
  for (const auto& t : touches) {
    if (t.get() == pressTouch_) touch = t.get();
  }
  if (!touch) return;
  pressTouch_ = nullptr;
  auto cell = pressedCell_.lock();
  pressedCell_.reset();
  if (!cell) return;
  cell->setHighlighted(false);
  if (!contains(cell->frame(), touch->locationInView(this))) return;
  const auto path = indexPathForCell(cell.get());
  if (!path) return;
  // The selection is in place before the delegate is told, so the delegate can deselect the row
  // again from its callback.
  selectRow(*path, false);
  if (auto d = tableDelegate()) d->didSelectRow(*this, *path);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event&) {
  for (const auto& t : touches) {
    if (t.get() != pressTouch_) continue;
    pressTouch_ = nullptr;
    if (auto cell = pressedCell_.lock()) cell->setHighlighted(false);
    pressedCell_.reset();
  }
}

}  // namespace ui
