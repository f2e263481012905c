#pragma once
// PXPhotoPickerViewController: the photo picker, a screen of our own that
// lists the image files under a folder (the pictures folder) as a grid of
// thumbnails. The thumbnails are made on a background queue and appear as
// they are ready. Touching one hands its file to the delegate's
// image-picker callback; "Cancel" tells the delegate that nothing was
// picked. The delegate dismisses the screen.
//
// Main thread only, apart from the thumbnail work.

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "shell/screens.h"

namespace ui {
class Button;
class Control;
class ScrollView;
}  // namespace ui

class PXPhotoPickerViewController : public PXImagePickerScreen {
 public:
  static constexpr int kColumns = 4;
  static constexpr double kSpacing = 2;
  static constexpr double kBarHeight = 44;

  explicit PXPhotoPickerViewController(std::filesystem::path folder);
  ~PXPhotoPickerViewController() override;

  void loadView() override;
  void viewDidLoad() override;

  const std::vector<std::filesystem::path>& files() const { return files_; }
  // The cell of file i, for scripted touches.
  std::shared_ptr<ui::Button> cellAtIndex(size_t index) const;
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
  // How many thumbnails have arrived.
  size_t thumbnailsLoaded() const { return thumbnailsLoaded_; }

  void onCell(ui::Control& sender);
  void onCancel(ui::Control& sender);

 private:
  void loadThumbnails();

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::shared_ptr<ui::Button>> cells_;
  std::shared_ptr<ui::Button> cancelButton_;
  std::shared_ptr<ui::ScrollView> grid_;
  size_t thumbnailsLoaded_ = 0;
  // Tells the thumbnail work that the picker has gone.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
