#pragma once
// PXPhotoPickerViewController: the photo picker, a screen of our own that
// lists the photos under a folder (the pictures folder), newest first, as a
// grid of thumbnails with each file's name under it. Touching a thumbnail
// hands its file to the delegate's image-picker callback; "Cancel" (or the
// Escape key) tells the delegate that nothing was picked. The delegate
// dismisses the screen.
//
// Every photo is listed and reachable by scrolling; only the rows on the
// screen (and one beyond, either way) have views, which are reused as the
// grid scrolls. Their thumbnails come from the desktop's shared thumbnail
// cache, made (and put there) when missing, by a few background workers that
// take the rows on the screen first; each appears as it arrives.
//
// Main thread only, apart from the thumbnail work.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "shell/screens.h"

namespace ui {
class Button;
class Control;
class Label;
}  // namespace ui

class PXThumbnailWorkers;

class PXPhotoPickerViewController : public PXImagePickerScreen, public ui::ScrollViewDelegate {
 public:
  static constexpr int kColumns = 4;
  static constexpr double kSpacing = 2;
  static constexpr double kBarHeight = 44;
  static constexpr double kNameHeight = 16;
  // Thumbnails kept in memory, beyond which the ones furthest from the
  // screen are let go.
  static constexpr size_t kKeptThumbnails = 240;

  explicit PXPhotoPickerViewController(std::filesystem::path folder);
  ~PXPhotoPickerViewController() override;

  void loadView() override;
  void viewDidLoad() override;

  // Newest first.
  const std::vector<std::filesystem::path>& files() const { return files_; }
  // The cell showing file i while its row is on (or next to) the screen,
  // else nullptr.
  std::shared_ptr<ui::Button> cellAtIndex(size_t index) const;
  // The name shown under file i, on the same terms.
  std::shared_ptr<ui::Label> nameLabelAtIndex(size_t index) const;
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<ui::ScrollView>& gridView() const { return grid_; }
  // The content rectangle of file i's thumbnail in the grid.
  gfx::Rect cellFrame(size_t index) const;
  // How many thumbnails (or failures to make one) have arrived.
  size_t thumbnailsLoaded() const { return thumbnailsLoaded_; }
  // Cells on the screen still waiting for their thumbnail.
  size_t visibleCellsWaiting() const;
  // Thumbnails asked for and not yet delivered.
  bool isMakingThumbnails() const;

  void onCell(ui::Control& sender);
  void onCancel(ui::Control& sender);

  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  struct Cell {
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Label> name;
  };

  // Files [first, last) whose rows are on the screen, with `margin` rows
  // either side.
  std::pair<size_t, size_t> rowsInView(size_t margin) const;
  // Gives the files in view their cells, reusing the cells of files that
  // left, and asks for the thumbnails they lack.
  void updateCells();
  void showThumbnail(Cell& cell, size_t index);
  void thumbnailArrived(size_t index, std::shared_ptr<gfx::Image> thumbnail);
  void forgetFarThumbnails();

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
  double cellSide_ = 0;
  std::shared_ptr<ui::Button> cancelButton_;
  std::shared_ptr<ui::ScrollView> grid_;
  std::unordered_map<size_t, Cell> cells_;
  std::vector<Cell> spareCells_;
  // Thumbnails at hand (nullptr: the photo could not be read).
  std::unordered_map<size_t, std::shared_ptr<gfx::Image>> thumbnails_;
  std::unordered_set<size_t> arrived_;
  size_t thumbnailsLoaded_ = 0;
  std::shared_ptr<PXThumbnailWorkers> workers_;
};
