/*
 * Shows the photo files of one folder as a scrolling grid of thumbnails and hands the touched
 * file's path to the delegate. An index into files_ ties everything together: cells, button tags,
 * kept thumbnails and worker requests all use it. Loading the view and every scroll lead to
 * updateCells, which recycles cells that left the range and sends the thumbnails still lacking to
 * the workers. Their results come back on the main queue to thumbnailArrived, so the controller's
 * own state needs no lock; the mutex guards only the workers' lists. loadView must come before
 * viewDidLoad, which needs the cell size and the grid.
 */
#include "shell/photo_picker_view_controller.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/thumbnails.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "shell/photo_album.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.847, 0.0);
const gfx::Color kEmptyCell = gfx::Color::rgb(0.25, 0.25, 0.25, 1);

// The thumbnail scaled to fit a square of `side` pixels, at the screen's scale.
std::shared_ptr<gfx::Image> fitted(const std::shared_ptr<gfx::Image>& thumbnail, double side, double scale) {
  // A null thumbnail passes through as null, which the controller later stores and shows as a
  // question mark.
  if (!thumbnail) return nullptr;
  const double w = thumbnail->pixelWidth();
  const double h = thumbnail->pixelHeight();
  // The cap at 1 means a small thumbnail is never enlarged. For a side of 200, a 320 x 213 image
  // gets k = 0.625 and becomes 200 x 133; the floor of 1 below keeps a very thin image from losing
  // a side.
  const double k = std::min(1.0, side / std::max(w, h));
  const int width = std::max(1, int(std::floor(w * k)));
  const int height = std::max(1, int(std::floor(h * k)));
  if (width == int(w) && height == int(h)) return thumbnail->withScaleAndOrientation(scale, gfx::Orientation::Up);
  return gfx::scaleImage(*thumbnail, width, height, scale);
}

}  // namespace

// A few worker queues that make thumbnails, taking the most wanted first.
// want() replaces what is waiting (what is being made is finished); each
// result goes to `done` on the main queue until stop().
class PXThumbnailWorkers : public std::enable_shared_from_this<PXThumbnailWorkers> {
 public:
  using Done = std::function<void(size_t, std::shared_ptr<gfx::Image>)>;
  using Request = std::pair<size_t, fs::path>;

  PXThumbnailWorkers(double side, double scale, Done done)
      : size_(gfx::thumbnailSizeFor(side)), side_(side), scale_(scale), done_(std::move(done)) {
    // Decoding is most of the work and runs in parallel; the rest of the
    // machine stays free for the screen.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // One core gives 1 worker, four give 3, sixteen give 4. hardware_concurrency may return 0, and
    // without the max above the unsigned subtraction would wrap round.
    const size_t count = std::clamp<size_t>(cores - 1, 1, 4);
    for (size_t i = 0; i < count; ++i) {
      queues_.push_back(dispatch::Queue::create("com.fotavia.thumbnails"));
      scheduled_.push_back(false);
    }
  }

  // Main thread.
  void want(std::vector<Request> requests) {
    std::lock_guard lock(mutex_);
    pending_.clear();
    for (Request& request : requests) {
      // A file already being made is left out, as its result is coming anyway.
      if (!inFlight_.count(request.first)) pending_.push_back(std::move(request));
    }
    // At most one worker is woken per waiting request. A worker still draining is skipped because
    // its loop takes from the new list by itself.
    for (size_t i = 0; i < queues_.size() && i < pending_.size(); ++i) {
      if (scheduled_[i]) continue;
      scheduled_[i] = true;
      queues_[i]->async([self = shared_from_this(), i] { self->drain(i); });
    }
  }

  // Waiting or being made; a delivery on its way to the main queue counts
  // until it has run.
  bool busy() {
    std::lock_guard lock(mutex_);
    return !pending_.empty() || !inFlight_.empty() || delivering_ > 0;
  }

  // Main thread: no more results are delivered.
  void stop() {
    // Set on the main thread, where deliveries also run, so once stop() returns no further call to
    // done_ can begin. A decode under way still finishes, but its result is dropped.
    stopped_->store(true);
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

 private:
  // One queued block serves requests until none is left, so a worker has at most one drain queued
  // or running.
  void drain(size_t worker) {
    for (;;) {
      Request request;
      {
        std::lock_guard lock(mutex_);
        if (pending_.empty() || stopped_->load()) {
          // Cleared under the same lock that saw the list empty. Otherwise want() could add a
          // request between the two, find the worker still marked as scheduled and leave the
          // request waiting.
          scheduled_[worker] = false;
          return;
        }
        request = std::move(pending_.front());
        pending_.pop_front();
        inFlight_.insert(request.first);
      }
      // Done outside the lock, so that want() on the main thread and the other workers do not wait
      // for a decode.
      auto thumbnail = fitted(gfx::loadThumbnail(request.second, size_), side_, scale_);
      {
        std::lock_guard lock(mutex_);
        // Both changes share one lock, so busy() never sees a moment when the thumbnail is neither
        // being made nor on its way.
        inFlight_.erase(request.first);
        ++delivering_;
      }
      dispatch::mainQueue()->async([self = shared_from_this(), index = request.first,
                                    thumbnail = std::move(thumbnail)] {
        {
          // The lock ends before done_ runs: the mutex is not recursive, so a callback that
          // reached want() or busy() would otherwise deadlock.
          std::lock_guard lock(self->mutex_);
          --self->delivering_;
        }
        if (!self->stopped_->load()) self->done_(index, thumbnail);
      });
    }
  }

  const gfx::ThumbnailSize size_;
  const double side_;
  const double scale_;
  const Done done_;
  // Atomic because the delivery reads it without holding mutex_.
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::shared_ptr<dispatch::Queue>> queues_;
  std::mutex mutex_;
  std::deque<Request> pending_;
  std::unordered_set<size_t> inFlight_;
  // Entry i is true while drain(i) is queued or running. The bits of a vector<bool> share storage,
  // so even different entries must be touched only under mutex_.
  std::vector<bool> scheduled_;
  size_t delivering_ = 0;
};

PXPhotoPickerViewController::PXPhotoPickerViewController(fs::path folder) : folder_(std::move(folder)) {}

PXPhotoPickerViewController::~PXPhotoPickerViewController() {
  // Queued blocks hold the workers alive beyond this object, so they have to be told to drop what
  // is waiting.
  if (workers_) workers_->stop();
}

void PXPhotoPickerViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, screen.height));
  root->setBackgroundColor(gfx::Color::rgb(0.1, 0.1, 0.1, 1));
  root->setUserInteractionEnabled(true);

  auto bar = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, kBarHeight));
  bar->setBackgroundColor(gfx::Color::rgb(0.2, 0.2, 0.2, 1));
  root->addSubview(bar);
  // Inset by the Cancel button's width on both sides, which keeps the title centred and clear of
  // the button.
  auto title = std::make_shared<ui::Label>(gfx::makeRect(80, 0, screen.width - 160, kBarHeight));
  title->setFont(ui::Font::named(kFontName, 20));
  title->setTextColor(gfx::Color::white(1));
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setText(fnd::localizedString("Photos"));
  bar->addSubview(title);
  const auto self = std::static_pointer_cast<PXPhotoPickerViewController>(shared_from_this());
  cancelButton_ = std::make_shared<ui::Button>(gfx::makeRect(screen.width - 80, 0, 80, kBarHeight));
  cancelButton_->setTitle(fnd::localizedString("Cancel"), ui::ControlState::Normal);
  cancelButton_->setTitleColor(kAccent, ui::ControlState::Normal);
  cancelButton_->titleLabel()->setFont(ui::Font::named(kFontName, 18));
  cancelButton_->addTarget(self, &PXPhotoPickerViewController::onCancel, ui::ControlEvent::TouchUpInside);
  cancelButton_->addKeyEquivalent(ui::Key::Escape);
  bar->addSubview(cancelButton_);

  grid_ = std::make_shared<ui::ScrollView>(gfx::makeRect(0, kBarHeight, screen.width, screen.height - kBarHeight));
  grid_->setShowsVerticalScrollIndicator(true);
  root->addSubview(grid_);
  files_ = listPhotoFiles(folder_);
  // A row has one gap more than it has cells. With, say, 4 columns, gaps of 4 and a width of 400,
  // a cell is (400 - 20) / 4 = 95.
  cellSide_ = std::floor((screen.width - kSpacing * (kColumns + 1)) / kColumns);
  // Rounds up: with 4 columns, 9 files give (9 + 3) / 4 = 3 rows, and no files give 0.
  const size_t rows = (files_.size() + kColumns - 1) / kColumns;
  grid_->setContentSize({screen.width, kSpacing + rows * (cellSide_ + kNameHeight + kSpacing)});
  if (files_.empty()) {
    auto empty = std::make_shared<ui::Label>(gfx::makeRect(0, 40, screen.width, 30));
    empty->setFont(ui::Font::named(kFontName, 17));
    empty->setTextColor(gfx::Color::white(0.7));
    empty->setTextAlignment(ui::TextAlignment::Center);
    empty->setText(fnd::localizedString("No photos in ") + folder_.string());
    grid_->addSubview(empty);
  }
  setView(root);
}

void PXPhotoPickerViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // This object owns the workers, which own the callback. A strong pointer here would close a
  // cycle, and the destructor that stops them would never run.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // The side is given in device pixels: 95 points at scale 2 ask for 190.
  workers_ = std::make_shared<PXThumbnailWorkers>(
      cellSide_ * ui::mainScreen().scale, ui::mainScreen().scale,
      [weak](size_t index, std::shared_ptr<gfx::Image> thumbnail) {
        if (auto self = std::static_pointer_cast<PXPhotoPickerViewController>(weak.lock())) {
          self->thumbnailArrived(index, std::move(thumbnail));
        }
      });
  grid_->setDelegate(std::static_pointer_cast<PXPhotoPickerViewController>(shared_from_this()));
  // Comes after the workers are made, since updateCells requests thumbnails only when they exist.
  updateCells();
}

gfx::Rect PXPhotoPickerViewController::cellFrame(size_t index) const {
  const double x = kSpacing + double(index % kColumns) * (cellSide_ + kSpacing);
  const double y = kSpacing + double(index / kColumns) * (cellSide_ + kNameHeight + kSpacing);
  return gfx::makeRect(x, y, cellSide_, cellSide_);
}

// Returns file indices, not rows, as a half-open range widened by `margin` rows each way. With 4
// columns, rows 120 high, an offset of 250 and a height of 600, rows 2 to 7 are in view: {8, 32},
// or {4, 36} with a margin of 1. The top gap needs no correction, because row r ends, name
// included, exactly at (r + 1) x rowHeight.
std::pair<size_t, size_t> PXPhotoPickerViewController::rowsInView(size_t margin) const {
  if (!grid_ || files_.empty()) return {0, 0};
  const double rowHeight = cellSide_ + kNameHeight + kSpacing;
  // A negative offset must not reach the casts below, as turning a negative double into size_t is
  // undefined.
  const double top = std::max(0.0, grid_->contentOffset().y);
  const double bottom = std::max(top, grid_->contentOffset().y + grid_->bounds().height());
  const size_t firstRow = size_t(top / rowHeight);
  const size_t lastRow = size_t(bottom / rowHeight) + 1;
  const size_t first = (firstRow > margin ? firstRow - margin : 0) * kColumns;
  const size_t last = std::min(files_.size(), (lastRow + margin) * kColumns);
  // Scrolled past the last file, first would exceed last; the min makes that an empty range.
  return {std::min(first, last), last};
}

void PXPhotoPickerViewController::updateCells() {
  const auto [first, last] = rowsInView(1);
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (it->first >= first && it->first < last) {
      ++it;
      continue;
    }
    // Retired cells are hidden but stay in the grid, so reusing one needs no addSubview. They are
    // gathered before the loop below so that new rows can take them.
    it->second.button->setHidden(true);
    it->second.name->setHidden(true);
    spareCells_.push_back(std::move(it->second));
    it = cells_.erase(it);
  }
  const auto self = std::static_pointer_cast<PXPhotoPickerViewController>(shared_from_this());
  for (size_t i = first; i < last; ++i) {
    if (cells_.count(i)) continue;
    Cell cell;
    if (!spareCells_.empty()) {
      cell = std::move(spareCells_.back());
      spareCells_.pop_back();
      cell.button->setHidden(false);
      cell.name->setHidden(false);
    } else {
      cell.button = std::make_shared<ui::Button>();
      cell.button->setBackgroundColor(kEmptyCell);
      // Registered once per button. A reused cell keeps this target, and its new tag tells onCell
      // which file it now stands for.
      cell.button->addTarget(self, &PXPhotoPickerViewController::onCell, ui::ControlEvent::TouchUpInside);
      grid_->addSubview(cell.button);
      cell.name = std::make_shared<ui::Label>();
      cell.name->setFont(ui::Font::named(kFontName, 11));
      cell.name->setTextColor(gfx::Color::white(0.8));
      cell.name->setTextAlignment(ui::TextAlignment::Center);
      grid_->addSubview(cell.name);
    }
    const gfx::Rect frame = cellFrame(i);
    cell.button->setFrame(frame);
    cell.button->setTag(static_cast<int>(i));
    cell.name->setFrame(gfx::makeRect(frame.minX(), frame.maxY(), frame.width(), kNameHeight));
    cell.name->setText(files_[i].filename().string());
    // Also needed when there is no thumbnail yet: a reused cell would otherwise go on showing its
    // former file.
    showThumbnail(cell, i);
    cells_.emplace(i, std::move(cell));
  }

  // The rows on the screen first, then the ones beside it.
  std::vector<PXThumbnailWorkers::Request> wanted;
  const auto [shownFirst, shownLast] = rowsInView(0);
  for (size_t i = shownFirst; i < shownLast; ++i) {
    // An entry holding null counts as present, so a file that failed is not tried again while that
    // entry is kept.
    if (!thumbnails_.count(i)) wanted.emplace_back(i, files_[i]);
  }
  for (size_t i = first; i < last; ++i) {
    if ((i < shownFirst || i >= shownLast) && !thumbnails_.count(i)) wanted.emplace_back(i, files_[i]);
  }
  // Sent even when empty, because that clears requests for rows that have since scrolled away.
  if (workers_) workers_->want(std::move(wanted));
}

// Three cases: no entry leaves the cell blank while it waits, a null entry shows the question
// mark, and an image is shown without a title.
void PXPhotoPickerViewController::showThumbnail(Cell& cell, size_t index) {
  const auto found = thumbnails_.find(index);
  const std::shared_ptr<gfx::Image> image = found != thumbnails_.end() ? found->second : nullptr;
  cell.button->setImage(image, ui::ControlState::Normal);
  const bool failed = found != thumbnails_.end() && !image;
  cell.button->setTitle(failed ? "?" : "", ui::ControlState::Normal);
}

void PXPhotoPickerViewController::thumbnailArrived(size_t index, std::shared_ptr<gfx::Image> thumbnail) {
  if (index >= files_.size()) return;
  thumbnails_[index] = std::move(thumbnail);
  // A thumbnail that was forgotten can be made and arrive again; arrived_ makes the counter count
  // each file once.
  if (arrived_.insert(index).second) ++thumbnailsLoaded_;
  if (auto cell = cells_.find(index); cell != cells_.end()) showThumbnail(cell->second, index);
  if (thumbnails_.size() > kKeptThumbnails) forgetFarThumbnails();
}

void PXPhotoPickerViewController::forgetFarThumbnails() {
  // Keeps the half of the allowance nearest to the screen.
  const auto [first, last] = rowsInView(0);
  const size_t middle = (first + last) / 2;
  std::vector<size_t> indices;
  for (const auto& entry : thumbnails_) indices.push_back(entry.first);
  // The larger index comes first in the subtraction because size_t would wrap below zero.
  auto distance = [middle](size_t i) { return i > middle ? i - middle : middle - i; };
  std::sort(indices.begin(), indices.end(), [&](size_t a, size_t b) { return distance(a) < distance(b); });
  // Cutting down to half, not just to the limit, spares a sort at each later arrival. Images
  // belonging to live cells stay however far they rank, so somewhat more than half may remain.
  for (size_t k = kKeptThumbnails / 2; k < indices.size(); ++k) {
    if (!cells_.count(indices[k])) thumbnails_.erase(indices[k]);
  }
}

// A failed thumbnail does not count as waiting, since its null entry is present.
size_t PXPhotoPickerViewController::visibleCellsWaiting() const {
  const auto [first, last] = rowsInView(0);
  size_t waiting = 0;
  for (size_t i = first; i < last; ++i) waiting += thumbnails_.count(i) ? 0 : 1;
  return waiting;
}

bool PXPhotoPickerViewController::isMakingThumbnails() const { return workers_ && workers_->busy(); }

// Null for a file whose row is outside the range updateCells last laid out.
std::shared_ptr<ui::Button> PXPhotoPickerViewController::cellAtIndex(size_t index) const {
  const auto found = cells_.find(index);
  return found != cells_.end() ? found->second.button : nullptr;
}

std::shared_ptr<ui::Label> PXPhotoPickerViewController::nameLabelAtIndex(size_t index) const {
  const auto found = cells_.find(index);
  return found != cells_.end() ? found->second.name : nullptr;
}

// While the same rows stay in range no cell changes, but the waiting requests are still put in
// order again for the new position.
void PXPhotoPickerViewController::scrollViewDidScroll(ui::ScrollView&) { updateCells(); }

void PXPhotoPickerViewController::onCell(ui::Control& sender) {
  const size_t index = static_cast<size_t>(sender.tag());
  // A negative tag becomes a huge index in the cast, so this one test refuses it too.
  if (index >= files_.size()) return;
  // Only the path is passed on and nothing is decoded here. Closing the picker is left to the
  // delegate, as it is after a cancel.
  if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(this, {nullptr, files_[index].string()});
}

void PXPhotoPickerViewController::onCancel(ui::Control&) {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(this);
}
