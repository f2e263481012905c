#include "shell/photo_picker_view_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/image_extensions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/codec.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "shell/photo_album.h"

namespace {

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.847, 0.0);

// The photo turned upright and scaled to fit a square of `side` pixels.
std::shared_ptr<gfx::Image> makeThumbnail(const std::filesystem::path& file, double side, double scale) {
  const auto photo = gfx::decodeImageFile(file.string());
  if (!photo || photo->pixelWidth() <= 0 || photo->pixelHeight() <= 0) return nullptr;
  const bool swaps = gfx::orientationSwapsSides(photo->orientation());
  const double w = swaps ? photo->pixelHeight() : photo->pixelWidth();
  const double h = swaps ? photo->pixelWidth() : photo->pixelHeight();
  const double k = std::min(1.0, side / std::max(w, h));
  const gfx::Size size{std::max(1.0, std::floor(w * k)), std::max(1.0, std::floor(h * k))};
  const auto thumb = imageByScalingAndRotatingOrientedImage_toSize(*photo, size);
  return thumb ? thumb->withScaleAndOrientation(scale, gfx::Orientation::Up) : nullptr;
}

}  // namespace

PXPhotoPickerViewController::PXPhotoPickerViewController(std::filesystem::path folder) : folder_(std::move(folder)) {}

PXPhotoPickerViewController::~PXPhotoPickerViewController() { cancelled_->store(true); }

void PXPhotoPickerViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, screen.height));
  root->setBackgroundColor(gfx::Color::rgb(0.1, 0.1, 0.1, 1));
  root->setUserInteractionEnabled(true);

  auto bar = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, kBarHeight));
  bar->setBackgroundColor(gfx::Color::rgb(0.2, 0.2, 0.2, 1));
  root->addSubview(bar);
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
  bar->addSubview(cancelButton_);

  grid_ = std::make_shared<ui::ScrollView>(gfx::makeRect(0, kBarHeight, screen.width, screen.height - kBarHeight));
  root->addSubview(grid_);
  files_ = listPhotoFiles(folder_);
  const double cell = std::floor((screen.width - kSpacing * (kColumns + 1)) / kColumns);
  cells_.clear();
  for (size_t i = 0; i < files_.size(); ++i) {
    const double x = kSpacing + (i % kColumns) * (cell + kSpacing);
    const double y = kSpacing + (i / kColumns) * (cell + kSpacing);
    auto button = std::make_shared<ui::Button>(gfx::makeRect(x, y, cell, cell));
    button->setBackgroundColor(gfx::Color::rgb(0.25, 0.25, 0.25, 1));
    button->setTag(static_cast<int>(i));
    button->addTarget(self, &PXPhotoPickerViewController::onCell, ui::ControlEvent::TouchUpInside);
    grid_->addSubview(button);
    cells_.push_back(button);
  }
  const size_t rows = (files_.size() + kColumns - 1) / kColumns;
  grid_->setContentSize({screen.width, kSpacing + rows * (cell + kSpacing)});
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
  loadThumbnails();
}

std::shared_ptr<ui::Button> PXPhotoPickerViewController::cellAtIndex(size_t index) const {
  return index < cells_.size() ? cells_[index] : nullptr;
}

void PXPhotoPickerViewController::loadThumbnails() {
  if (files_.empty()) return;
  const double scale = ui::mainScreen().scale;
  const double side = cells_.front()->bounds().width() * scale;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  auto cancelled = cancelled_;
  const std::vector<std::filesystem::path> files = files_;
  dispatch::globalQueue()->async([weak, cancelled, files, side, scale] {
    for (size_t i = 0; i < files.size(); ++i) {
      if (cancelled->load()) return;
      std::shared_ptr<gfx::Image> thumb = makeThumbnail(files[i], side, scale);
      dispatch::mainQueue()->async([weak, i, thumb = std::move(thumb)] {
        auto self = std::static_pointer_cast<PXPhotoPickerViewController>(weak.lock());
        if (!self || i >= self->cells_.size()) return;
        if (thumb) {
          self->cells_[i]->setImage(thumb, ui::ControlState::Normal);
        } else {
          self->cells_[i]->setTitle("?", ui::ControlState::Normal);
        }
        ++self->thumbnailsLoaded_;
      });
    }
  });
}

void PXPhotoPickerViewController::onCell(ui::Control& sender) {
  const size_t index = static_cast<size_t>(sender.tag());
  if (index >= files_.size()) return;
  if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(this, {nullptr, files_[index].string()});
}

void PXPhotoPickerViewController::onCancel(ui::Control&) {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(this);
}
