#pragma once
// ui::ActivitySheet: the share sheet for one image, presented modally over a
// screen (ViewController::presentViewController). A dark panel at the bottom
// shows the image's thumbnail and two choices: "Save Image", which writes the
// image to the saved-photos album, and "Cancel" (also the Escape key, as
// for an alert). Either choice dismisses the
// sheet; then the completion hears what was chosen and whether it was done
// (a failed album write is completed = false).
//
// Main thread only. Made with std::make_shared.

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"

namespace ui {

class Button;
class ImageView;

class ActivitySheet : public ViewController {
 public:
  static constexpr const char* kSaveToAlbum = "SaveToAlbum";
  static constexpr double kPanelHeight = 260;

  // activity: kSaveToAlbum, or empty for Cancel.
  using Completion = std::function<void(const std::string& activity, bool completed)>;

  explicit ActivitySheet(std::shared_ptr<gfx::Image> image);
  ~ActivitySheet() override;

  void setCompletion(Completion completion) { completion_ = std::move(completion); }
  const std::shared_ptr<gfx::Image>& image() const { return image_; }
  // Where "Save Image" wrote the image; empty before, or when it failed.
  const std::string& savedPath() const { return savedPath_; }
  // The errno of a save into the album that failed (0 when none is known).
  int saveError() const { return saveError_; }

  void loadView() override;

  // For scripted touches (loaded with the view).
  std::shared_ptr<Button> saveButton() const { return saveButton_; }
  std::shared_ptr<Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<ImageView> thumbnailView() const { return thumbnail_; }

 private:
  void finish(const std::string& activity, bool completed);

  std::shared_ptr<gfx::Image> image_;
  Completion completion_;
  std::shared_ptr<Button> saveButton_;
  std::shared_ptr<Button> cancelButton_;
  std::shared_ptr<ImageView> thumbnail_;
  std::string savedPath_;
  int saveError_ = 0;
  bool finished_ = false;
};

}  // namespace ui
