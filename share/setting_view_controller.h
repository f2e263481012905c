#pragma once
// PXSettingViewController: the settings screen. It slides up over the whole
// editor: the Save Original switch (also keep the unedited camera photo in
// the album), a log-out row for each sharing service that holds a sign-in,
// the rating row, Contact Us (a mail to the support address) and the
// version line. Creating it registers the application's defaults. A mail
// with text typed into it counts as work to ask about before the window
// closes, and before the mail's Cancel throws it away. A Send that fails
// leaves the mail open under an alert that says why and names the outbox's
// folder, to be sent again. The rating row opens the rating page in the
// desktop's browser; the message strip tells when it could not.
//
// The support address and the line under the version are settings
// (PXSupportMailAddressSetting, PXSettingsTaglineSetting) with defaults
// registered here; the rating page is the rating prompt's own setting.
//
// Main thread only. Made with std::make_shared (registered under its class
// name as a PXShowableScreen).

#include <memory>
#include <string>
#include <vector>

#include "platform/mail/mail_composer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "shell/screens.h"
#include "shell/unsaved_edits.h"

namespace ui {
class BarButtonItem;
class Control;
class NavigationBar;
class Switch;
}  // namespace ui

inline constexpr const char* PXSupportMailAddressSetting = "SupportMailAddress";
inline constexpr const char* PXSettingsTaglineSetting = "SettingsTagline";

class PXSettingViewController : public ui::ViewController,
                                public PXShowableScreen,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public mail::MailComposeDelegate,
                                public PXUnsavedWorkHolder {
 public:
  enum Section : int { kGeneral = 0, kSharingServices, kLinks, kVersion, kTagline, kBlank, kSectionCount };
  static constexpr double kAnimationDuration = 0.25;
  static constexpr const char* kCellIdentifier = "Cell";
  static constexpr int kSwitchTag = 1;
  static constexpr const char* kDefaultSupportAddress = "support@fotavia.org";
  static constexpr const char* kDefaultTagline = "Thank you for using Fotavia.";
  static constexpr const char* kUnsentMailMessage = "The mail you are writing has not been sent. It will be lost.";

  // Registers the defaults and reads the signed-in services.
  PXSettingViewController();
  ~PXSettingViewController() override;

  static void registerDefaults();

  void loadView() override;
  // Over the root screen, sliding up in 0.25 s; nothing (logged) without one.
  void show() override;
  void doneAction(ui::BarButtonItem& sender);
  void reloadData();
  void getAuthorizedShareServices();
  // The switch's state into the settings file. When the file cannot be
  // written the state holds for this run only, and the message strip says
  // so, why, and which folder.
  void saveOriginalAction(ui::Control& sender);

  // The three rows of their own.
  void logoutServiceAtRow(int row);
  void openRatingPage();
  void contactUs();

  // mail::MailComposeDelegate
  void mailComposeControllerDidFinish(mail::MailComposeViewController& controller, mail::MailComposeResult result,
                                      const std::string& error) override;
  // Asks as closing the window does, of the mail alone.
  void mailComposeControllerAsksToDiscard(mail::MailComposeViewController& controller,
                                          std::function<void(bool discard)> answer) override;
  // The Contact Us mail on the screen until it ends, while text is typed
  // into it.
  const char* unsavedWorkMessage() const override;
  std::shared_ptr<mail::MailComposeViewController> composer() const { return composer_.lock(); }

  // ui::TableViewDataSource
  int numberOfSections(ui::TableView&) override { return kSectionCount; }
  int numberOfRows(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath row) override;
  // ui::TableViewDelegate
  double heightForHeader(ui::TableView& table, int section) override;
  double heightForFooter(ui::TableView& table, int section) override;
  std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int section) override;
  std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, int section) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath row) override;

  // The texts shown.
  static std::string headerText(int section);
  static std::string footerText(int section);
  static std::string versionText();
  static std::string mailSubject();

  const std::vector<std::string>& authorizedShareServices() const { return authorizedShareServicesArray_; }
  const std::vector<std::string>& shareServicesDisplay() const { return shareServicesDisplayArray_; }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::Switch>& saveOriginalSwitch() const { return switchSaveOriginal_; }
  const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return navigationBar_; }

 private:
  std::shared_ptr<PXSettingViewController> self();
  std::shared_ptr<ui::View> headerOrFooterView(ui::TableView& table, const std::string& text, double height,
                                               double fontSize, bool footer) const;
  static void showSendMailFailed(const std::string& reason);

  std::shared_ptr<ui::Switch> switchShakeToShuffle_;
  std::shared_ptr<ui::Switch> switchSaveOriginal_;
  std::shared_ptr<ui::TableView> tableView_;
  std::vector<std::string> authorizedShareServicesArray_;
  std::vector<std::string> shareServicesDisplayArray_;
  std::shared_ptr<ui::NavigationBar> navigationBar_;
  std::weak_ptr<mail::MailComposeViewController> composer_;
};
