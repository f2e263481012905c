/*
 * Shows an image in a panel at the bottom of the screen, with a row to save it to the album and a
 * row to cancel. loadView() builds the views and wires both buttons, and SheetView places them at
 * each layout. Both buttons end in finish(), which acts only once, dismisses the sheet and passes
 * the outcome to the completion.
 */
#include "platform/ui/activity_sheet.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/photos/photo_album.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

constexpr double kThumbnailSide = 120;
constexpr double kRowHeight = 50;
constexpr const char* kFont = "AvenirNextCondensed-Regular";

// Lays the sheet out for whatever size the presentation gives it.
class SheetView : public View {
 public:
  // loadView() must set all five before the first layout, which uses them without a null check.
  std::shared_ptr<BlurView> panel;
  std::shared_ptr<View> thumbnail, save, rule, cancel;

  void layoutSubviews() override {
    const double w = bounds().width(), h = bounds().height();
    // The panel is measured from the bottom of the sheet. The other four views sit in the panel's
    // content view, so their frames count from the panel's top.
    const double top = h - ActivitySheet::kPanelHeight;
    panel->setFrame(gfx::makeRect(0, top, w, ActivitySheet::kPanelHeight));
    thumbnail->setFrame(gfx::makeRect((w - kThumbnailSide) / 2, 16, kThumbnailSide, kThumbnailSide));
    // The row starts below the thumbnail and a gap of 12, at 16 + 120 + 12 = 148, and ends at 198.
    // The cancel row is placed from the panel's bottom instead, so kPanelHeight must leave room
    // for both.
    save->setFrame(gfx::makeRect(0, 16 + kThumbnailSide + 12, w, kRowHeight));
    rule->setFrame(gfx::makeRect(0, ActivitySheet::kPanelHeight - kRowHeight - 1, w, 1));
    cancel->setFrame(gfx::makeRect(0, ActivitySheet::kPanelHeight - kRowHeight, w, kRowHeight));
  }
};

std::shared_ptr<Button> rowButton(const std::string& title, const gfx::Color& colour) {
  auto button = std::make_shared<Button>();
  button->setTitle(title, ControlState::Normal);
  button->setTitleColor(colour, ControlState::Normal);
  button->setTitleColor(gfx::Color::white(1), ControlState::Highlighted);
  button->titleLabel()->setFont(Font::named(kFont, 20));
  return button;
}

}  // namespace

ActivitySheet::ActivitySheet(std::shared_ptr<gfx::Image> image) : image_(std::move(image)) {}

ActivitySheet::~ActivitySheet() = default;

void ActivitySheet::loadView() {
  const ScreenProfile screen = mainScreen();
  auto root = std::make_shared<SheetView>();
  root->setFrame(gfx::makeRect(0, 0, screen.size.width, screen.size.height));
  root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  root->setBackgroundColor(gfx::Color::rgb(0, 0, 0, 0.4));

  root->panel = std::make_shared<BlurView>(BlurStyle::Dark);
  root->addSubview(root->panel);
  auto content = root->panel->contentView();

  thumbnail_ = std::make_shared<ImageView>();
  thumbnail_->setContentMode(ContentMode::ScaleAspectFit);
  thumbnail_->setImage(image_);
  root->thumbnail = thumbnail_;
  content->addSubview(thumbnail_);

  saveButton_ = rowButton("Save Image", gfx::Color::rgb(1.0, 0.847, 0.0));
  // A sheet may be made without an image; it then shows an empty thumbnail and offers only Cancel.
  saveButton_->setEnabled(image_ != nullptr);
  root->save = saveButton_;
  content->addSubview(saveButton_);

  root->rule = std::make_shared<View>();
  root->rule->setBackgroundColor(gfx::Color::white(0.3));
  content->addSubview(root->rule);

  cancelButton_ = rowButton("Cancel", gfx::Color::white(0.8));
  cancelButton_->addKeyEquivalent(Key::Escape);
  root->cancel = cancelButton_;
  content->addSubview(cancelButton_);
  setView(root);

  // The sheet holds the buttons and they hold these actions, so a strong pointer would keep the
  // sheet alive in a cycle. shared_from_this() needs the sheet to be owned by a shared_ptr before
  // its view loads.
  const std::weak_ptr<ActivitySheet> weak = std::static_pointer_cast<ActivitySheet>(shared_from_this());
  saveButton_->addAction(
      [weak](Control&) {
        auto sheet = weak.lock();
        // finish() guards itself, but the save happens before it, so without this test a second
        // tap during the dismissal would save the image again.
        if (!sheet || sheet->finished_) return;
        if (sheet->image_) sheet->savedPath_ = photos::saveImageToAlbum(*sheet->image_, &sheet->saveError_).string();
        // An empty path means the save failed. The completion then still gets the save activity,
        // but with completed false, which tells it apart from Cancel with its empty activity.
        sheet->finish(kSaveToAlbum, !sheet->savedPath_.empty());
      },
      ControlEvent::TouchUpInside);
  cancelButton_->addAction(
      [weak](Control&) {
        if (auto sheet = weak.lock()) sheet->finish({}, false);
      },
      ControlEvent::TouchUpInside);
}

void ActivitySheet::finish(const std::string& activity, bool completed) {
  // The first button to get here decides the outcome; later calls change nothing.
  if (finished_) return;
  finished_ = true;
  // Moved out so that the sheet no longer holds the callback or what it captured. The member is
  // then set to null because a moved-from std::function has an unspecified state.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  // Hold the sheet until its completion has run.
  auto self = std::static_pointer_cast<ActivitySheet>(shared_from_this());
  dismissViewController(true, [self, completion, activity, completed] {
    if (completion) completion(activity, completed);
  });
}

}  // namespace ui
