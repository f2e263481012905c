/*
 * Shows the settings as a grouped table over a blurred background, where the section index decides
 * row counts, heights, header views and cells. The log-out rows come from two parallel arrays
 * rebuilt together from the framework's sign-ins; a tapped row is an index into them, and a
 * log-out queues a rebuild and a table reload. The switch writes straight to the user defaults.
 * Contact Us presents a mail composer on the root controller and keeps a weak reference to it,
 * which the unsaved-work check reads until the mail ends.
 */
#include "share/setting_view_controller.h"

#include <cmath>

#include "history/save_as_diy_filter.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/outbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/rating/rating_prompt.h"
#include "platform/social/sharers.h"
#include "platform/social/sharing.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/screen.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_view.h"
#include "shell/bottom_sheet.h"
#include "shell/message_box.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"

namespace {

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
constexpr double kHeaderHeight = 50;
constexpr double kSmallHeaderHeight = 20;
constexpr double kFooterHeight = 60;
constexpr double kLabelWidth = 300;

// The services that can be logged out, in row order: the sharer that holds
// the framework's own sign-in, and the row's text.
struct LogoutService {
  social::Service service;
  const char* sharerClassName;
  const char* text;
};
// The order here is the order of the log-out rows, and a service without an entry gets no row even
// while signed in. The text is a lookup key: it is localized when the rows are rebuilt.
constexpr LogoutService kLogoutServices[] = {
    {social::Service::Twitter, "TwitterSharer", "Logout from Twitter"},
    {social::Service::Facebook, "FacebookSharer", "Logout from Facebook"},
    {social::Service::Flickr, "FlickrSharer", "Logout from Flickr"},
    {social::Service::GooglePlus, "GooglePlusSharer", "Logout from Google+"},
    {social::Service::SinaWeibo, "SinaWeiboSharer", "Logout from Weibo"},
};

double screenWidth() { return ui::mainScreen().size.width; }
double screenHeight() { return ui::mainScreen().size.height; }

}  // namespace

// The arrays are filled here so that the table has its rows from its first load. Anything that
// needs self() has to wait for loadView(), because shared_from_this() does not work inside a
// constructor.
PXSettingViewController::PXSettingViewController() {
  registerDefaults();
  getAuthorizedShareServices();
}

PXSettingViewController::~PXSettingViewController() = default;

// Runs when the classes are registered and again in each constructor, so whatever is added here
// must bear being repeated.
void PXSettingViewController::registerDefaults() {
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.declareRule("ShakeToShuffle", fnd::UserDefaults::boolRule());
  // The export sizes: 612, 1224 and the photo's own.
  defaults.declareRule("Resolution", fnd::UserDefaults::integerRule(0, 2));
  // Resolution is an index into the sizes listed above, counted from 0, so the default of 1 means
  // 1224.
  defaults.registerDefaults({
      {"ShakeToShuffle", true},
      {"SaveOriginal", false},
      {"Resolution", int64_t{1}},
      {PXSupportMailAddressSetting, std::string(kDefaultSupportAddress)},
      {PXSettingsTaglineSetting, std::string(kDefaultTagline)},
  });
}

// Gives the owning pointer in this class's own type, as the targets and delegates below need it.
// It works only while a shared_ptr owns the object.
std::shared_ptr<PXSettingViewController> PXSettingViewController::self() {
  return std::static_pointer_cast<PXSettingViewController>(shared_from_this());
}

// Refills both arrays in one pass, adding to both or to neither, so that one index names the same
// service in each. With only Facebook and Flickr signed in, row 0 is FacebookSharer and row 1 is
// FlickrSharer, each with its own text beside it.
void PXSettingViewController::getAuthorizedShareServices() {
  authorizedShareServicesArray_.clear();
  shareServicesDisplayArray_.clear();
  const social::SharingFramework& framework = social::SharingFramework::shared();
  for (const LogoutService& entry : kLogoutServices) {
    if (!framework.isAuthorized(entry.service)) continue;
    authorizedShareServicesArray_.push_back(entry.sharerClassName);
    shareServicesDisplayArray_.push_back(fnd::localizedString(entry.text));
  }
}

// Builds the whole tree before handing it to setView(). Sizes come from the main screen, not from
// view(), which has nothing to give until this method ends.
void PXSettingViewController::loadView() {
  const double W = screenWidth();
  const double H = screenHeight();
  auto screen = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 0, W, H));
  const std::shared_ptr<ui::View> content = screen->contentView();

  navigationBar_ = std::make_shared<ui::NavigationBar>(gfx::makeRect(0, 0, W, ui::NavigationBar::kHeight));
  navigationBar_->setBarTintColor(gfx::Color::clear());
  navigationBar_->setBackgroundColor(gfx::Color::clear());
  navigationBar_->setTitleFont(ui::Font::named(kFontName, 20));
  navigationBar_->setTitleColor(gfx::Color::white(1));
  auto item = std::make_shared<ui::NavigationItem>(fnd::localizedString("Settings"));
  auto done = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done);
  done->setTarget(self(), &PXSettingViewController::doneAction);
  item->setRightBarButtonItem(done);
  navigationBar_->setItem(item);
  content->addSubview(navigationBar_);

  // The table takes what the bar leaves: it starts at the bar's height and is shorter by the same
  // amount, so its bottom edge meets the screen's.
  tableView_ = std::make_shared<ui::TableView>(gfx::makeRect(0, ui::NavigationBar::kHeight, W, H - ui::NavigationBar::kHeight),
                                               ui::TableViewStyle::Grouped);
  tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::SingleLine);
  tableView_->setSeparatorColor(gfx::Color::rgb(0.2, 0.2, 0.2));
  // A clear colour and a view not marked opaque go together here: both are needed for the blur
  // behind the table to show through.
  tableView_->setBackgroundColor(gfx::Color::clear());
  tableView_->setOpaque(false);
  tableView_->setDataSource(self());
  tableView_->setDelegate(self());
  content->addSubview(tableView_);
  setView(screen);
}

void PXSettingViewController::show() {
  sheet::slideUp(self(), view()->frame().height(), kAnimationDuration, "settings");
}

void PXSettingViewController::doneAction(ui::BarButtonItem&) {
  sheet::slideDown(self(), kAnimationDuration);
}

// The arrays are rebuilt first because the table reads them through numberOfRows() and
// cellForRow(). Before loadView() there is no table, and only the arrays are refreshed.
void PXSettingViewController::reloadData() {
  getAuthorizedShareServices();
  if (tableView_) tableView_->reloadData();
}

void PXSettingViewController::saveOriginalAction(ui::Control&) {
  if (!switchSaveOriginal_) return;
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  int error = 0;
  // Success ends here without a message. On failure, error holds the code that
  // writeFailureReason() puts into words, along with the folder of the settings file.
  if (defaults.setBool("SaveOriginal", switchSaveOriginal_->isOn(), &error)) return;
  // The switch stays as set: the setting holds in memory, and the person is
  // told that it will not outlive this run.
  PXMessageNotificationBox::sharedSingleton().showMessage(
      fnd::localizedString("Save Original could not be saved.") + "\n" +
      fnd::localizedString("It holds until Fotavia is closed.") + "\n" +
      writeFailureReason(error, "settings", defaults.filePath().parent_path()));
}

std::string PXSettingViewController::versionText() {
  return formatLocalized("Fotavia Lite v%@", PXTopPanelViewController::bundleVersion());
}

std::string PXSettingViewController::mailSubject() {
  return fnd::localizedString("About Fotavia Lite") + " v" + PXTopPanelViewController::bundleVersion();
}

// The version and tagline sections have no rows, so this header text is all they show. The tagline
// is read from the settings at each call, so a changed value appears when the header is next
// built.
std::string PXSettingViewController::headerText(int section) {
  switch (section) {
    case kGeneral: return fnd::localizedString("General");
    case kSharingServices: return fnd::localizedString("Sharing Services");
    case kLinks: return fnd::localizedString("Links");
    case kVersion: return versionText();
    case kTagline: return fnd::UserDefaults::shared().getString(PXSettingsTaglineSetting);
    default: return "";
  }
}

std::string PXSettingViewController::footerText(int section) {
  if (section != kSharingServices) return "";
  return fnd::localizedString(
      "You can logout from sharing services at here if you've actived them in share menu.");
}

// Counts the sharer names while cellForRow() reads the display texts; the two agree because the
// arrays are refilled together. With no sign-ins the sharing section has no rows but keeps its
// header and footer, whose texts and heights do not depend on the count.
int PXSettingViewController::numberOfRows(ui::TableView&, int section) {
  switch (section) {
    case kGeneral: return 1;
    case kSharingServices: return static_cast<int>(authorizedShareServicesArray_.size());
    case kLinks: return 2;
    default: return 0;
  }
}

// Relies on the order of the Section enum: sections 0 to 2 get 50 points, the version and tagline
// 20, and the blank one 0. A new section placed before kLinks would take the tall header too.
double PXSettingViewController::heightForHeader(ui::TableView&, int section) {
  if (section <= kLinks) return kHeaderHeight;
  return section == kBlank ? 0 : kSmallHeaderHeight;
}

double PXSettingViewController::heightForFooter(ui::TableView&, int section) {
  return section == kSharingServices ? kFooterHeight : 0;
}

// Centres a label of fixed width in a container as wide as the table. Rounding keeps the label's
// left edge on a whole point: a width of 375 gives 187.5 - 150 = 37.5, which becomes 38. The
// footer flag picks grey text on up to two lines instead of white text on one.
std::shared_ptr<ui::View> PXSettingViewController::headerOrFooterView(ui::TableView& table, const std::string& text,
                                                                      double height, double fontSize,
                                                                      bool footer) const {
  const double width = table.bounds().width();
  auto container = std::make_shared<ui::View>(gfx::makeRect(0, 0, width, height));
  container->setBackgroundColor(gfx::Color::clear());
  container->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  auto label = std::make_shared<ui::Label>(gfx::makeRect(std::round(width / 2 - kLabelWidth / 2), 0, kLabelWidth, height));
  // The container stretches with the table while the label keeps its width and shares the change
  // between both margins, so the text stays centred after a resize.
  label->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
  label->setBackgroundColor(gfx::Color::clear());
  label->setTextColor(footer ? gfx::Color::rgb(0.45, 0.45, 0.45) : gfx::Color::white(1));
  label->setFont(ui::Font::named(kFontName, fontSize));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setNumberOfLines(footer ? 2 : 1);
  label->setText(text);
  container->addSubview(label);
  return container;
}

std::shared_ptr<ui::View> PXSettingViewController::viewForHeader(ui::TableView& table, int section) {
  return headerOrFooterView(table, headerText(section), kHeaderHeight, section <= kLinks ? 18 : 14, false);
}

// The other sections get no view, matching the zero height that heightForFooter() gives them.
std::shared_ptr<ui::View> PXSettingViewController::viewForFooter(ui::TableView& table, int section) {
  if (section != kSharingServices) return nullptr;
  return headerOrFooterView(table, footerText(section), kHeaderHeight, 14, true);
}

// All rows share one reuse identifier, so a dequeued cell may last have served a different
// section. That is why text, accessory and selection style are set on both paths below.
std::shared_ptr<ui::TableViewCell> PXSettingViewController::cellForRow(ui::TableView& table, ui::IndexPath path) {
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(kCellIdentifier);
  cell->setBackgroundColor(gfx::Color::clear());
  // A reused cell may still hold the switch from the Save Original row. Left in place, it would
  // show up on a log-out or link row.
  if (auto old = cell->contentView()->viewWithTag(kSwitchTag)) old->removeFromSuperview();
  const auto label = cell->textLabel();
  label->setNumberOfLines(2);
  label->setTextColor(gfx::Color::white(1));
  label->setFont(ui::Font::named(kFontName, 14));

  if (path.section == kGeneral) {
    label->setText(fnd::localizedString("Save Original"));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setAccessoryType(ui::TableViewCellAccessory::None);
    // The switch is made once and kept across reloads, so the setting is read only at that moment;
    // later changes go from the switch to the setting. Its x of width - 70 with a width of 60
    // leaves 10 points at the right: on a 320-point screen it spans 250 to 310.
    if (!switchSaveOriginal_) {
      switchSaveOriginal_ = std::make_shared<ui::Switch>(gfx::makeRect(screenWidth() - 70, 9, 60, 27));
      switchSaveOriginal_->setTag(kSwitchTag);
      switchSaveOriginal_->addTarget(self(), &PXSettingViewController::saveOriginalAction,
                                     ui::ControlEvent::ValueChanged);
      switchSaveOriginal_->setOn(fnd::UserDefaults::shared().getBool("SaveOriginal"));
    }
    cell->contentView()->addSubview(switchSaveOriginal_);
    return cell;
  }

  std::string text;
  // A row beyond the array leaves the text empty instead of reading past the end.
  if (path.section == kSharingServices && path.row >= 0 &&
      path.row < static_cast<int>(shareServicesDisplayArray_.size())) {
    text = shareServicesDisplayArray_[static_cast<size_t>(path.row)];
  } else if (path.section == kLinks) {
    text = path.row == 0 ? fnd::localizedString("Please rate Fotavia in App Store, It's very important to us")
                         : fnd::localizedString("Contact Us");
  }
  label->setText(text);
  label->setHighlightedTextColor(gfx::Color::white(0));
  cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
  return cell;
}

// Deselecting first keeps the row from staying highlighted under whatever the tap opens. The Save
// Original row matches no branch, as its switch does the work.
void PXSettingViewController::didSelectRow(ui::TableView& table, ui::IndexPath path) {
  table.deselectRow(path, true);
  if (path.section == kSharingServices) {
    logoutServiceAtRow(path.row);
  } else if (path.section == kLinks && path.row == 0) {
    openRatingPage();
  } else if (path.section == kLinks && path.row == 1) {
    contactUs();
  }
}

// The row is an index into the arrays as last rebuilt, and one out of range is ignored. If no
// sharer can be made for the name, the log-out is skipped but the rows are still refreshed.
void PXSettingViewController::logoutServiceAtRow(int row) {
  if (row < 0 || row >= static_cast<int>(authorizedShareServicesArray_.size())) return;
  if (auto sharer = social::makeSharer(authorizedShareServicesArray_[static_cast<size_t>(row)])) sharer->logout();
  std::weak_ptr<PXSettingViewController> weak = self();
  // Queued, not called directly, so that the table's own didSelectRow() call returns before its
  // rows are rebuilt. The weak pointer means a waiting block neither keeps the screen alive nor
  // touches it once it is gone.
  dispatch::mainQueue()->async([weak] {
    if (auto screen = weak.lock()) screen->reloadData();
  });
}

void PXSettingViewController::openRatingPage() {
  rating::RatingPrompt& prompt = rating::RatingPrompt::shared();
  const std::string address = prompt.ratingPageURL();
  // Takes the address by value, because the prompt may call it after this method has returned. An
  // empty error means success and shows nothing.
  auto tell = [address](const std::string& error) {
    if (error.empty()) return;
    PXMessageNotificationBox::sharedSingleton().showMessage(ratingPageNotOpenedMessage(error, address));
  };
  std::string error;
  // A failure can be known at once, by a false return with error filled in, or be reported through
  // the callback; both end in the same message.
  if (!prompt.openRatingPage(tell, &error)) tell(error);
}

void PXSettingViewController::contactUs() {
  // Checked before a composer is made, so that nobody types a mail that could not be sent.
  if (!mail::MailComposeViewController::canSendMail()) {
    showSendMailFailed(fnd::localizedString("Mail cannot be sent from this computer: the mail outbox cannot be written.") +
                       "\n" + pathAsShown(fnd::outboxFolder("mail").string()));
    return;
  }
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) return;
  auto composer = std::make_shared<mail::MailComposeViewController>();
  composer->setMailComposeDelegate(self());
  composer->setToRecipients({fnd::UserDefaults::shared().getString(PXSupportMailAddressSetting)});
  composer->setSubject(mailSubject());
  // This reference is weak: once the method returns, the composer lives only as long as something
  // else holds it, and composer() then gives null.
  composer_ = composer;
  root->presentViewController(composer, true);
}

// A failed send returns early and leaves the composer presented, with composer_ still set, so its
// text goes on counting as unsaved work. Every other result dismisses it, and only Sent goes on to
// a message. The composer is still read after the dismissal, so the caller must keep it alive
// through this call.
void PXSettingViewController::mailComposeControllerDidFinish(mail::MailComposeViewController& composer,
                                                             mail::MailComposeResult result,
                                                             const std::string& error) {
  if (result == mail::MailComposeResult::Failed) {
    // The composer stays under the alert with what was typed, to be sent
    // again or copied: dismissing it would lose the text.
    if (composer.outboxError() == 0) {
      showSendMailFailed(error);
      return;
    }
    showSendMailFailed(
        formatLocalized("The message could not be sent: %@", fnd::outboxFailure("mail", composer.outboxError())) +
        "\n" + pathAsShown(fnd::outboxFolder("mail").string()));
    return;
  }
  // Cleared before the dismissal so that unsavedWorkMessage() stops reporting this mail at once,
  // even if the composer lives a little longer.
  composer_.reset();
  if (const auto root = PXShellControllers::shared().rootViewController()) root->dismissViewController(true);
  if (result != mail::MailComposeResult::Sent) return;
  // Where the mail went, as the share sheet tells of its mail.
  std::string told;
  // The order separates three outcomes: a mail program took the mail, one was tried and gave an
  // error, or none was tried. In the last two the message names the path where the mail waits.
  if (composer.sentToMailProgram()) {
    told = fnd::localizedString("The mail is open in the mail program");
  } else if (!composer.mailProgramError().empty()) {
    told = fnd::localizedString("The mail program did not take the mail: it waits in the outbox") + "\n" +
           pathAsShown(composer.sentPath());
  } else {
    told = fnd::localizedString("No mail program is set up: the mail waits in the outbox") + "\n" +
           pathAsShown(composer.sentPath());
  }
  PXMessageNotificationBox::sharedSingleton().showMessage(told);
}

// The answer arrives later, through the alert's callback: index 1, the discard button, throws the
// mail away, and any other index keeps it.
void PXSettingViewController::mailComposeControllerAsksToDiscard(mail::MailComposeViewController&,
                                                                 std::function<void(bool discard)> answer) {
  auto question = std::make_shared<ui::AlertView>(
      fnd::localizedString(kDiscardEditsTitle), fnd::localizedString(kUnsentMailMessage),
      fnd::localizedString("Cancel"), fnd::localizedString(kDiscardEditsButton),
      [answer](ui::AlertView&, int index) { answer(index == 1); });
  // Only a touch throws the typed text away: Return keeps it, as Escape does.
  question->setReturnButtonIndex(0);
  // With no window there is no one to ask, and nothing to keep the mail on.
  if (!question->show()) answer(true);
}

// Gives null, meaning nothing to ask about, when the composer is gone, has no body field, or the
// body is empty. Only the body counts: a changed subject or recipient alone raises no question.
const char* PXSettingViewController::unsavedWorkMessage() const {
  const auto composer = composer_.lock();
  const auto field = composer ? composer->bodyField() : nullptr;
  return field && !field->text().empty() ? kUnsentMailMessage : nullptr;
}

void PXSettingViewController::showSendMailFailed(const std::string& reason) {
  auto alert = std::make_shared<ui::AlertView>(fnd::localizedString("Send Mail Failed"), reason,
                                               fnd::localizedString("OK"), "", nullptr);
  alert->show();
}
