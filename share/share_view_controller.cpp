/*
 * Builds the share sheet and carries the edited photo from a tapped target to wherever it ends up.
 * A tap records the target's table index, renders the edit at the selected size unless an image is
 * already kept, then runs that target's member function on the kept image. The kept image, the
 * edit generation it came from and the waiting target are the shared state: a change of size drops
 * the image, and starting an action clears the target. loadView must have filled the size list
 * before a tap can render. An album save or a sharer outcome without an error marks the image's
 * generation as exported.
 */
#include "share/share_view_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "controls/action_bar.h"
#include "controls/expandable_group.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "history/save_as_diy_filter.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/social/sharers.h"
#include "platform/ui/activity_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "shell/activity_indicator.h"
#include "shell/bottom_sheet.h"
#include "shell/message_box.h"
#include "shell/photo_album.h"
#include "shell/root_view_controller.h"

namespace {

constexpr const char* kShareFontName = "AvenirNextCondensed-Regular";
constexpr int kShortSide = 612;
constexpr int kLargeShortSide = 1224;
constexpr double kTitleHeight = 50;
constexpr double kTargetSide = 40;
constexpr double kTargetTop = 190;
constexpr double kTargetRowStep = 70;
constexpr gfx::Size kButtonDimension = {50, 40};
constexpr double kButtonBandTop = 395;
constexpr double kSeparatorTop = 385;
const gfx::Color kSegmentTint = gfx::Color::rgb(0.17255, 0.79608, 1.0);

int roundedScale(int side, int target, int base) {
  return static_cast<int>(static_cast<double>(side) * target / base + 0.5);
}

std::string sizeLabel(int w, int h) {
  // Two ints of at most 11 characters each, the "x" and the terminator need 24 bytes, so the text
  // is not cut short.
  char text[48];
  std::snprintf(text, sizeof text, "%dx%d", w, h);
  return text;
}

double shareScreenWidth() { return ui::mainScreen().size.width; }
double shareScreenHeight() { return ui::mainScreen().size.height; }

void tellStrip(const std::string& text) { PXMessageNotificationBox::sharedSingleton().showMessage(text); }

// The localized text with each "%@" in turn filled with the next value.
std::string fillLocalized(std::string_view key, std::initializer_list<std::string> values) {
  std::string text = fnd::localizedString(key);
  size_t from = 0;
  for (const std::string& value : values) {
    const size_t at = text.find("%@", from);
    // Values beyond the last "%@" are dropped, while a "%@" with no value left stays in the text.
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // The search goes on after the inserted value, so a "%@" inside an error text is not mistaken
    // for the next placeholder.
    from = at + value.size();
  }
  return text;
}

// A path as the user reads it: the home folder as "~".
std::string shownPath(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  // The slash belongs to the prefix, so that only whole folder names match: with a home of
  // /home/u, /home/u/a.jpg becomes ~/a.jpg but /home/u2/a.jpg stays as it is.
  const std::string prefix = std::string(home) + "/";
  return path.starts_with(prefix) ? "~/" + path.substr(prefix.size()) : path;
}

// A message over the path of the file it tells of.
void tellWithPath(const std::string& message, const std::string& path) { tellStrip(message + "\n" + shownPath(path)); }

void tellSaved(const std::filesystem::path& saved, int error) {
  // An empty path is the sign of failure; the error code is read only in that case.
  if (saved.empty()) {
    tellStrip(albumSaveFailureMessage(error));
  } else {
    tellWithPath(fnd::localizedString("Saved to the album"), saved.string());
  }
}

// Every way a share can end, in the strip, with where its file went.
void tellOutcome(const std::string& target, const social::ShareOutcome& outcome) {
  // The order of the tests matters. An error wins over everything else, then come the two outcomes
  // that involve a mail program, and only then does the target's name tell a waiting mail from a
  // waiting post. The name is compared untranslated and is localized only for display, so the test
  // does not depend on the user's language.
  if (!outcome.error.empty()) {
    const std::string told = fillLocalized("The photo could not be shared: %@", {outcome.error});
    if (outcome.folder.empty()) {
      tellStrip(told);
    } else {
      tellWithPath(told, outcome.folder);
    }
  } else if (outcome.toMailProgram) {
    tellWithPath(fnd::localizedString("The mail is open in the mail program with the photo"), outcome.path);
  } else if (!outcome.mailProgramError.empty()) {
    tellWithPath(fnd::localizedString("The mail program did not take the mail: it waits in the outbox"),
                 outcome.path);
  } else if (target == "Mail") {
    tellWithPath(fnd::localizedString("No mail program is set up: the mail waits in the outbox"), outcome.path);
  } else {
    tellWithPath(fillLocalized("%@ cannot be reached from here: the post waits in the outbox",
                               {fnd::localizedString(target)}),
                 outcome.path);
  }
}

}  // namespace

std::vector<PXShareResolution> PXShareResolutionsForImageSize(gfx::Size size, bool limitResolution) {
  const int W = static_cast<int>(size.width);
  const int H = static_cast<int>(size.height);
  std::vector<PXShareResolution> list;
  // An empty or negative size gives an empty list, which also keeps a zero away from the divisions
  // below.
  if (W <= 0 || H <= 0) return list;
  auto add = [&](int w, int h) {
    list.push_back({sizeLabel(w, h), {static_cast<double>(w), static_cast<double>(h)}});
  };
  // The shorter side is the one fixed at 612 or 1224, and the longer one follows in proportion. A
  // square image takes the second branch, where both sides come out equal. A 3000x2000 image gives
  // 918x612, 1836x1224 and then 3000x2000 if the resolution is not limited.
  if (W < H) {
    if (W >= kShortSide) {
      add(kShortSide, roundedScale(H, kShortSide, W));
    } else {
      add(W, H);
    }
    if (W >= kLargeShortSide) add(kLargeShortSide, roundedScale(H, kLargeShortSide, W));
  } else {
    if (H >= kShortSide) {
      add(roundedScale(W, kShortSide, H), kShortSide);
    } else {
      add(W, H);
    }
    if (H >= kLargeShortSide) add(roundedScale(W, kLargeShortSide, H), kLargeShortSide);
  }
  // Keeps the full size from being offered twice: 2000x1224 is already in the list as its own 1224
  // entry. A 1000x800 image gets just 765x612, because neither of its sides exceeds 1224.
  const bool listed = std::any_of(list.begin(), list.end(), [&](const PXShareResolution& entry) {
    return static_cast<int>(entry.size.width) == W && static_cast<int>(entry.size.height) == H;
  });
  if (!limitResolution && !listed && (W > kLargeShortSide || H > kLargeShortSide)) add(W, H);
  return list;
}

// A row's position is the tag of its button, its place in the grid and the index doShareAction
// uses, so moving a row moves all three together. The display name is also the key for its
// localized text.
const PXShareViewController::Target PXShareViewController::kTargets[kTargetCount] = {
    {"save", "Photo Album", &PXShareViewController::photoAlbumShareAction},
    {"mail", "Mail", &PXShareViewController::mailShareAction},
    {"instagram", "Instagram", &PXShareViewController::instagramShareAction},
    {"twitter", "Twitter", &PXShareViewController::twitterShareAction},
    {"facebook", "Facebook", &PXShareViewController::facebookShareAction},
    {"flickr", "Flickr", &PXShareViewController::flickrShareAction},
    {"googleplus", "Google+", &PXShareViewController::googlePlusShareAction},
    {"sinaweibo", "Weibo", &PXShareViewController::sinaWeiboShareAction},
    {"others", "Others", &PXShareViewController::othersShareAction},
};

PXShareViewController::PXShareViewController() : saveAsDIYFilter_(std::make_shared<PXSaveAsDIYFilter>()) {}

PXShareViewController::~PXShareViewController() = default;

// Works only while a shared_ptr owns the controller, so it cannot be called from the constructor;
// the buttons are wired up in loadView instead.
std::shared_ptr<PXShareViewController> PXShareViewController::self() {
  return std::static_pointer_cast<PXShareViewController>(shared_from_this());
}

void PXShareViewController::loadView() {
  const double W = shareScreenWidth();
  const double H = shareScreenHeight();
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  // The sizes are taken from the edit as it stands when the view is loaded. If there are none, the
  // sheet still appears, and shareButtonAction turns the tap away.
  resolutionArray_ = PXShareResolutionsForImageSize(edits.imageSizeAfterEdited(), edits.needLimitResolution());

  // The sheet's top starts at the bottom edge of the screen, out of sight until show() slides it
  // up.
  auto sheet = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, H, W, kSheetHeight));
  const std::shared_ptr<ui::View> content = sheet->contentView();

  auto title = std::make_shared<ui::Label>(gfx::makeRect(0, 0, W, kTitleHeight));
  title->setText(fnd::localizedString("Share"));
  title->setBackgroundColor(gfx::Color::white(0, 0.3));
  title->setTextColor(gfx::Color::white(0.7));
  title->setFont(ui::Font::named(kShareFontName, 20));
  title->setTextAlignment(ui::TextAlignment::Center);
  content->addSubview(title);

  auto choose = std::make_shared<ui::Label>(gfx::makeRect(20, 65, W, 20));
  choose->setText(fnd::localizedString("Choose a resolution"));
  choose->setBackgroundColor(gfx::Color::clear());
  choose->setTextColor(gfx::Color::white(0.7));
  choose->setFont(ui::Font::named(kShareFontName, 13));
  choose->setTextAlignment(ui::TextAlignment::Left);
  content->addSubview(choose);

  std::vector<std::string> labels;
  // Segments are in the same order as resolutionArray_, so the selected segment's index can be
  // used directly as an index into the array.
  for (const PXShareResolution& entry : resolutionArray_) labels.push_back(entry.label);
  segmentedCtrl_ = ui::SegmentedControl::initWithTitles(labels);
  segmentedCtrl_->setFrame(gfx::makeRect(10, 100, W - 20, 40));
  segmentedCtrl_->setTitleFont(ui::Font::named(kShareFontName, 13));
  segmentedCtrl_->setTintColor(kSegmentTint);
  segmentedCtrl_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
  segmentedCtrl_->setTag(1);
  // Agrees with the initial value of selectedIndex_, so a tap made before any change of segment
  // renders the size that is highlighted.
  segmentedCtrl_->setSelectedSegmentIndex(0);
  segmentedCtrl_->addTarget(self(), &PXShareViewController::segmentedControlAction, ui::ControlEvent::ValueChanged);
  content->addSubview(segmentedCtrl_);

  shareButtons_.clear();
  // Lays the targets out row by row in three columns, with x and y as button centres. On a screen
  // 320 wide the columns are centred at 60, 160 and 260, and the rows at 190, 260 and 330.
  for (int k = 0; k < kTargetCount; ++k) {
    const int column = k % 3;
    const int row = k / 3;
    const double x = std::round((W - 20) / 3 * (column + 0.5) + 10);
    const double y = kTargetTop + kTargetRowStep * row;
    shareButtons_.push_back(addShareButtonInternalName_displayName_action_x_y_superView(
        kTargets[k].internalName, fnd::localizedString(kTargets[k].displayName), k, x, y, *content));
  }

  auto separator = std::make_shared<PXLineView>(gfx::makeRect(0, kSeparatorTop, W, 2));
  separator->setBackgroundColor(gfx::Color::clear());
  content->addSubview(separator);

  closeButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "close", fnd::localizedString("Close"), PXItemAction(&PXShareViewController::hideButtonAction, self()),
      kButtonDimension);
  // The 25 is half the button's width, which centres the button on a third of the sheet: at a
  // width of 320 the left edge is 82. The save button is centred on two thirds in the same way.
  closeButton_->setFrame(
      gfx::makeRect(std::round(W / 3 - 25), kButtonBandTop, kButtonDimension.width, kButtonDimension.height));
  content->addSubview(closeButton_);
  saveButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "save_as_diyfilter", fnd::localizedString("Save as DIY Filter"),
      PXItemAction(&PXShareViewController::saveButtonAction, self()), kButtonDimension);
  saveButton_->setFrame(
      gfx::makeRect(std::round(2 * W / 3 - 25), kButtonBandTop, kButtonDimension.width, kButtonDimension.height));
  // A look rolled with the dice is part of what the sheet exports, so it is
  // part of what it saves too.
  saveButton_->setEnabled(edits.undoFilterArrayCount() > 0 || edits.isShuffleStaged());
  content->addSubview(saveButton_);
  setView(sheet);
}

std::shared_ptr<PXActionBarButtonItem> PXShareViewController::addShareButtonInternalName_displayName_action_x_y_superView(
    const std::string& internalName, const std::string& displayName, int tag, double x, double y,
    ui::View& superView) {
  // All target buttons share one action and are told apart by the tag alone. The given point is
  // the centre, so half a side is taken off: a centre of (60, 190) puts the corner at (40, 170).
  auto button = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      internalName, displayName, PXItemAction(&PXShareViewController::shareButtonAction, self()),
      {kTargetSide, kTargetSide});
  button->setFrame(gfx::makeRect(x - kTargetSide / 2, y - kTargetSide / 2, kTargetSide, kTargetSide));
  button->setTag(tag);
  superView.addSubview(button);
  return button;
}

void PXShareViewController::show() { sheet::slideUp(self(), kSheetHeight, kAnimationDuration, "share"); }

void PXShareViewController::hide() { sheet::slideDown(self(), kAnimationDuration); }

void PXShareViewController::hideButtonAction(PXActionBarItem&) { hide(); }

void PXShareViewController::saveButtonAction(PXActionBarItem&) {
  // As the export does: the look on the screen becomes steps first, so the
  // file holds what the sheet would share.
  PXFilterManager::sharedSingleton().finishShuffle();
  saveAsDIYFilter_->saveButtonAction();
}

void PXShareViewController::segmentedControlAction(ui::Control&) {
  selectedIndex_ = segmentedCtrl_ ? segmentedCtrl_->selectedSegmentIndex() : 0;
  // The kept image has the old size, so it is dropped and the next tap renders again. A render
  // still under way for the old size is caught by the index check in its completion.
  image_.reset();
}

void PXShareViewController::shareButtonAction(PXActionBarItem& sender) {
  // Recorded before any rendering, because doShareAction reads it once the image is there,
  // possibly much later.
  currentShareButtonTag_ = sender.tag();
  // Sharing to a second target at the same size reuses the image without another render.
  if (image_) {
    doShareAction();
    return;
  }
  // An empty size list is caught here too, since index 0 is not below a size of 0. The waiting
  // target is cleared, so nothing is left over for a later call.
  if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int64_t>(resolutionArray_.size())) {
    fnd::log("share: there is no size to render the photo at");
    currentShareButtonTag_ = kNoTarget;
    return;
  }
  ActivityIndicator::currentIndicator()->displayActivity("");
  std::weak_ptr<PXShareViewController> weak = self();
  const int64_t index = selectedIndex_;
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  // The export commits a staged shuffle; committed here, it is counted in
  // the generation the image is rendered from.
  edits.finishShuffle();
  // Taken before the render starts, so edits made after this point are not counted as exported
  // along with this image.
  const uint64_t generation = edits.editGeneration();
  edits.processImageSize_completionBlock(
      resolutionArray_[static_cast<size_t>(index)].size, [weak, index, generation](std::shared_ptr<gfx::Image> image) {
        // Comes before every early return, so the indicator does not stay up when the sheet is
        // gone, the render fails or the size has changed.
        ActivityIndicator::currentIndicator()->hide();
        const auto sheet = weak.lock();
        if (!sheet) return;
        // No image is kept after a failure, so tapping a target again starts a fresh render.
        if (!image) {
          sheet->currentShareButtonTag_ = kNoTarget;
          tellStrip(fnd::localizedString("The photo could not be rendered for sharing."));
          return;
        }
        // Only the size it was rendered for may keep it.
        if (index != sheet->selectedIndex_) return;
        // The image and its generation are stored together, before the action runs, because the
        // action marks exactly this generation as exported.
        sheet->image_ = std::move(image);
        sheet->imageEditGeneration_ = generation;
        sheet->doShareAction();
      });
}

void PXShareViewController::doShareAction() {
  if (currentShareButtonTag_ < 0 || currentShareButtonTag_ >= kTargetCount || !image_) return;
  const auto action = kTargets[currentShareButtonTag_].action;
  // Cleared before the action runs, so one tap leads to one share; a further call without a new
  // tap stops at the check above.
  currentShareButtonTag_ = kNoTarget;
  (this->*action)();
}

void PXShareViewController::shareWith(const char* sharerClassName, const char* caption, const char* target) {
  const auto sharer = social::makeSharer(sharerClassName);
  if (!sharer) {
    fnd::logf("share: no sharer %s", sharerClassName);
    tellStrip(formatLocalized("The photo could not be shared: %@", "no such service"));
    return;
  }
  // The completion takes copies of the generation and the target's name and does not touch the
  // sheet, so it can run after the sheet has closed or has kept another image.
  const uint64_t generation = imageEditGeneration_;
  sharer->shareWithOutcome(*image_, fnd::localizedString(caption),
                           [target = std::string(target), generation](const social::ShareOutcome& outcome) {
                             // Any outcome without an error counts as exported, including a mail
                             // or post that is left waiting in the outbox.
                             if (outcome.error.empty()) PXFilterManager::sharedSingleton().markExported(generation);
                             tellOutcome(target, outcome);
                           });
}

void PXShareViewController::markExported() const {
  PXFilterManager::sharedSingleton().markExported(imageEditGeneration_);
}

// The account sharer is made here just to ask whether it can share; shareWith makes its own from
// the chosen name. If none can be made, the own sharer is used.
void PXShareViewController::shareWithAccountOr(const char* accountSharer, const char* ownSharer, const char* target) {
  const auto account = social::makeSharer(accountSharer);
  shareWith(account && account->canShare() ? accountSharer : ownSharer, kCaption, target);
}

// Like the other target actions, it relies on doShareAction having checked that image_ is set. The
// save returns its result directly, so the current generation is still the right one to mark.
void PXShareViewController::photoAlbumShareAction() {
  int error = 0;
  const auto saved = savePhotoToAlbum(*image_, &error);
  if (!saved.empty()) markExported();
  tellSaved(saved, error);
}

void PXShareViewController::mailShareAction() { shareWith("MailSharer", kMailTitle, "Mail"); }

void PXShareViewController::instagramShareAction() {
  // Asked before shareWith, so that a sharer that cannot share leads to the install alert and no
  // share is attempted.
  const auto sharer = social::makeSharer("InstagramSharer");
  if (!sharer || !sharer->canShare()) {
    auto alert = std::make_shared<ui::AlertView>("", fnd::localizedString("Please install Instagram first."),
                                                 fnd::localizedString("OK"), "", nullptr);
    alert->show();
    return;
  }
  shareWith("InstagramSharer", kCaption, "Instagram");
}

void PXShareViewController::twitterShareAction() {
  shareWithAccountOr("TwitterAccountSharer", "TwitterSharer", "Twitter");
}

void PXShareViewController::facebookShareAction() {
  shareWithAccountOr("FacebookAccountSharer", "FacebookSharer", "Facebook");
}

void PXShareViewController::flickrShareAction() { shareWith("FlickrSharer", kCaption, "Flickr"); }

void PXShareViewController::googlePlusShareAction() { shareWith("GooglePlusSharer", kCaption, "Google+"); }

void PXShareViewController::sinaWeiboShareAction() { shareWith("SinaWeiboSharer", kWeiboCaption, "Weibo"); }

void PXShareViewController::othersShareAction() {
  auto sheet = std::make_shared<ui::ActivitySheet>(image_);
  // The completion is handed to the sheet itself, so a strong pointer in it could keep the sheet
  // alive through its own callback.
  std::weak_ptr<ui::ActivitySheet> weak = sheet;
  const uint64_t generation = imageEditGeneration_;
  sheet->setCompletion([weak, generation](const std::string& activity, bool completed) {
    if (activity != ui::ActivitySheet::kSaveToAlbum) return;  // cancelled: nothing to tell
    if (completed) PXFilterManager::sharedSingleton().markExported(generation);
    const auto done = weak.lock();
    // An empty path sends tellSaved to its failure message. That covers both a save that did not
    // complete and a sheet that is already gone, for which the error code is 0.
    tellSaved(completed && done ? std::filesystem::path(done->savedPath()) : std::filesystem::path(),
              done ? done->saveError() : 0);
  });
  presentViewController(sheet, true);
}
