// The settings screen on the launched editor: the defaults it registers,
// its sections, Save Original across a restart, log-out rows, the rating
// row, Contact Us, its look; and the sharing configuration the launch
// hands to the sharing framework.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/mail/mail_composer.h"
#include "platform/mail/message.h"
#include "platform/rating/rating_prompt.h"
#include "platform/social/sharing.h"
#include "platform/ui/button.h"
#include "platform/ui/key.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/switch.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "share/setting_view_controller.h"
#include "share/share_configurator.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/unsaved_edits.h"
#include "tests/share/share_fixture.h"

namespace settings_screen_test {

// The cases share one rhythm: act through a tap or a call, let time pass with advanceBy, drain the
// queue with settle, then look. The helpers open the settings screen, read its rows and labels as
// text, and close it through the button at the right of its bar.
class SettingsTest : public sharetest::EditorTest {
 protected:
  // The shared rating prompt and the armed write error belong to the whole process, not to the
  // fixture. A failed ASSERT leaves a case early, so both are cleared here; otherwise the next
  // case would meet this one's prompt or its full disk.
  void TearDown() override {
    rating::RatingPrompt::setShared(nullptr);
    fnd::armFileWriteError(0, {});
    sharetest::EditorTest::TearDown();
  }
  // Can return null: a missing screen is recorded as a failure here, but EXPECT does not stop the
  // case, so callers assert on the result before using it. The table is laid out before returning,
  // so that its cells can be read and tapped straight away.
  std::shared_ptr<PXSettingViewController> openSettings() {
    EXPECT_TRUE(showScreenNamed("PXSettingViewController"));
    advanceBy(0.3);
    settle();
    auto settings = childOfRoot<PXSettingViewController>();
    EXPECT_NE(settings, nullptr) << "no settings on the root screen";
    if (settings) settings->tableView()->layoutIfNeeded();
    return settings;
  }
  // Layout comes first so that the button has its frame when the tap is aimed at it. The caller's
  // own pointer keeps the controller alive afterwards, which lets a case check that it was
  // detached.
  void done(PXSettingViewController& settings) {
    settings.view()->layoutIfNeeded();
    tap(*settings.navigationBar()->rightButton());
    advanceBy(0.3);
    settle();
  }
  // A missing cell gives a marker text instead of a null dereference, so the comparison in the
  // case fails with a readable message and the run goes on.
  static std::string rowText(ui::TableView& table, int section, int row) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({section, row});
    return cell ? cell->textLabel()->text() : "<no cell>";
  }
  // Looks at direct subviews only and takes the first label in subview order. The two markers
  // differ so that a failure shows whether the view itself was missing or merely held no label.
  static std::string labelIn(const std::shared_ptr<ui::View>& view) {
    if (!view) return "<none>";
    for (const auto& sub : view->subviews()) {
      if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) return label->text();
    }
    return "<no label>";
  }
  // Authorizes straight in the process's sharing framework, with no log-in page. The cases call it
  // before openSettings, so that the log-out rows are there when the table is first laid out.
  static void signIn(std::initializer_list<social::Service> services) {
    for (auto service : services) social::SharingFramework::shared().authorize(service);
  }
};

// The editor launched on a settings file written beforehand.
class SettingsFileTest : public SettingsTest {
 protected:
  // The text is kept as given, broken JSON included, because it is written only later, when
  // beforeLaunch runs.
  explicit SettingsFileTest(std::string content) : content_(std::move(content)) {}
  // The order matters. An output stream does not create folders, so the parent is made first; the
  // temporary stream closes at the end of its statement, so the file is complete when reload reads
  // it; and the reload replaces what the shared defaults held before.
  void beforeLaunch() override {
    std::filesystem::create_directories(fnd::UserDefaults::shared().filePath().parent_path());
    std::ofstream(fnd::UserDefaults::shared().filePath()) << content_;
    fnd::UserDefaults::shared().reload();
  }
  // The strips on the root screen whose first line is `headline`: the
  // lines of each, top to bottom.
  std::vector<std::vector<std::string>> strips(const std::string& headline) const {
    std::vector<std::vector<std::string>> found;
    // Only direct children of the root view are considered as strips; labels nested deeper inside
    // them are not collected.
    for (const auto& view : root->view()->subviews()) {
      std::vector<std::shared_ptr<ui::Label>> labels;
      for (const auto& sub : view->subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) labels.push_back(label);
      }
      // Subview order need not be the order on the screen, so the lines are sorted by their top
      // edge. The stable sort keeps labels at equal height in subview order.
      std::stable_sort(labels.begin(), labels.end(),
                       [](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
      // The empty check must stay in front: most views need not hold a label, and labels[0] on an
      // empty vector is undefined.
      if (labels.empty() || labels[0]->text() != headline) continue;
      std::vector<std::string> lines;
      for (const auto& label : labels) lines.push_back(label->text());
      found.push_back(lines);
    }
    return found;
  }
  std::string content_;
};

// Values of the wrong type or out of range: each is ignored (its default
// used) and told once, in the log and the strip, however often it is read.
class SettingsOutOfRangeTest : public SettingsFileTest {
 protected:
  // Each value is wrong in its own way: a string, a number and an array where a boolean belongs, a
  // resolution and a count out of range, a date far too large, a string where a list belongs. The
  // last key ends in the running version, so the raw string is split to splice it in; for a
  // version 1.0 the key would be NewPathAdded.1.0.
  SettingsOutOfRangeTest()
      : SettingsFileTest(R"({"SaveOriginal": "yes", "Resolution": 7, "ShakeToShuffle": 0,
                             "RightHandedness": [true], "RatingPrompt.UseCount": -5,
                             "RatingPrompt.FirstUseDate": 1e300, "NewPathArray": "adjust.curve",
                             "NewPathAdded.)" + PXTopPanelViewController::bundleVersion() + R"(": "no"})") {}
};

TEST_F(SettingsOutOfRangeTest, EachIsIgnoredAndToldOnceInTheStrip) {
  auto& defaults = fnd::UserDefaults::shared();
  // Capturing starts before the reads below, so the first pass is caught. If the second pass
  // logged again, the counts at the end would be 2.
  fnd::LogCapture log;
  // The stored 0 for ShakeToShuffle shows that nothing is converted: taken as a boolean it would
  // read false, but the default, true, comes back. Likewise Resolution gives 1 and not 7 cut down
  // to some limit.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_FALSE(defaults.getBool("SaveOriginal"));
    EXPECT_EQ(defaults.getInteger("Resolution"), 1);
    EXPECT_TRUE(defaults.getBool("ShakeToShuffle"));
    EXPECT_TRUE(defaults.getBool("RightHandedness"));
  }
  advanceBy(0.1);
  settle();
  // This case has not read the last two keys itself, so their strips come from the editor's own
  // reads. One strip for each key is the point: a strip per read would give two for the first
  // four.
  for (const char* key : {"SaveOriginal", "Resolution", "ShakeToShuffle", "RightHandedness", "NewPathArray",
                          "RatingPrompt.FirstUseDate"}) {
    const std::string headline = "The setting \"" + std::string(key) + "\" is out of range, so its default is used.";
    EXPECT_EQ(strips(headline).size(), 1u) << key;
  }
  // Read at the launch: told then, and the counts started again from their defaults.
  EXPECT_EQ(strips("The setting \"NewPathAdded." + PXTopPanelViewController::bundleVersion() +
                   "\" is out of range, so its default is used.")
                .size(),
            1u);
  // The launch counted its use from the default, not on from -5, and
  // marked this version's new tools: neither value was used.
  EXPECT_EQ(defaults.getInteger("RatingPrompt.UseCount"), 1);
  // The file held a plain string under this key, so a list with entries can only have been put
  // there by the running editor.
  EXPECT_FALSE(defaults.getStringArray("NewPathArray").empty());
  // The strip has two lines: the headline, then the rejected value as plain text, here yes without
  // its JSON quotes.
  const auto saveOriginal = strips("The setting \"SaveOriginal\" is out of range, so its default is used.");
  ASSERT_EQ(saveOriginal.size(), 1u);
  EXPECT_EQ(saveOriginal[0],
            (std::vector<std::string>{"The setting \"SaveOriginal\" is out of range, so its default is used.", "yes"}));
  EXPECT_EQ(log.countContaining("\"SaveOriginal\""), 1u);
  EXPECT_EQ(log.countContaining("\"Resolution\""), 1u);
}

// A settings file that cannot be read is kept aside by the launch's first
// write, and the strip says where it went, the path in full.
class DamagedSettingsTest : public SettingsFileTest {
 protected:
  // The text breaks off inside the word true, so the file as a whole cannot be parsed. That is a
  // different path from a single bad value, which costs only its own key.
  DamagedSettingsTest() : SettingsFileTest("{\"SaveOriginal\": tru") {}
};

TEST_F(DamagedSettingsTest, TheStripSaysWhereTheDamagedFileWent) {
  advanceBy(0.1);
  settle();
  // The suffix is added to the whole file name and does not replace its extension: a file called
  // x.json would be kept as x.json.bad.
  const std::filesystem::path aside = fnd::UserDefaults::shared().filePath().string() + ".bad";
  EXPECT_TRUE(std::filesystem::exists(aside));
  const auto told = strips("The settings file could not be read, so the default settings are used.");
  ASSERT_EQ(told.size(), 1u);
  // A long path may be wrapped over several labels. The lines after the headline are joined with
  // nothing between them, so the comparison holds only if wrapping neither dropped nor added a
  // character.
  std::string lines;
  for (size_t i = 1; i < told[0].size(); ++i) lines += told[0][i];
  EXPECT_EQ(lines, "It is kept as " + aside.string()) << "the path in full";
  // Another write, now that the damaged file has been moved aside, must not bring up a second
  // strip; the count below stays at 1.
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  advanceBy(0.1);
  settle();
  EXPECT_EQ(strips("The settings file could not be read, so the default settings are used.").size(), 1u);
}

TEST_F(SettingsTest, SectionsWithNoSignedInService) {
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->view()->frame(), gfx::makeRect(0, 0, 375, 667));
  EXPECT_EQ(settings->navigationBar()->titleLabel()->text(), "Settings");
  auto& table = *settings->tableView();
  // The table fills what the bar leaves: it starts at 44, and 667 - 44 = 623.
  EXPECT_EQ(table.frame(), gfx::makeRect(0, 44, 375, 623));
  EXPECT_EQ(table.style(), ui::TableViewStyle::Grouped);
  // Fatal on a mismatch, because the loop below asks the table about sections 0 to 5 and indexes
  // the three arrays with the same numbers.
  ASSERT_EQ(table.numberOfSections(), 6);
  // The arrays are indexed by section. Section 1 has no rows because no service is signed in, yet
  // it keeps its header and its footer of 60. Sections 3 and 4 are headers alone, showing the
  // version and the tagline, and section 5 takes no space at all.
  const int rows[] = {1, 0, 2, 0, 0, 0};
  const double headers[] = {50, 50, 50, 20, 20, 0};
  const double footers[] = {0, 60, 0, 0, 0, 0};
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(table.numberOfRows(s), rows[s]) << s;
    EXPECT_EQ(table.rectForHeader(s).height(), headers[s]) << s;
    EXPECT_EQ(table.rectForFooter(s).height(), footers[s]) << s;
  }
  EXPECT_EQ(labelIn(settings->viewForHeader(table, 0)), "General");
  EXPECT_EQ(labelIn(settings->viewForHeader(table, 1)), "Sharing Services");
  EXPECT_EQ(labelIn(settings->viewForHeader(table, 2)), "Links");
  EXPECT_EQ(labelIn(settings->viewForHeader(table, 3)), "Fotavia Lite v" + PXTopPanelViewController::bundleVersion());
  EXPECT_EQ(labelIn(settings->viewForHeader(table, 4)), PXSettingViewController::kDefaultTagline);
  EXPECT_EQ(labelIn(settings->viewForFooter(table, 1)),
            "You can logout from sharing services at here if you've actived them in share menu.");
  EXPECT_EQ(settings->viewForFooter(table, 0), nullptr);
  EXPECT_EQ(rowText(table, 0, 0), "Save Original");
  EXPECT_EQ(rowText(table, 2, 0), "Please rate Fotavia in App Store, It's very important to us");
  EXPECT_EQ(rowText(table, 2, 1), "Contact Us");
  // The switch sits at the right of its row: 305 + 60 = 365, which leaves 10 points of the 375
  // wide screen.
  EXPECT_EQ(settings->saveOriginalSwitch()->frame(), gfx::makeRect(305, 9, 60, 27));
  done(*settings);
  // Closing must undo both halves of the containment, the view in its superview and the controller
  // in its parent.
  EXPECT_EQ(settings->view()->superview(), nullptr);
  EXPECT_EQ(settings->parentViewController(), nullptr);
}

TEST_F(SettingsTest, DefaultsAndSaveOriginalAcrossARestart) {
  auto& defaults = fnd::UserDefaults::shared();
  EXPECT_FALSE(defaults.getBool("SaveOriginal")) << "before the first opening";
  PXSettingViewController::registerDefaults();
  EXPECT_TRUE(defaults.getBool("ShakeToShuffle"));
  EXPECT_FALSE(defaults.getBool("SaveOriginal"));
  EXPECT_EQ(defaults.getInteger("Resolution"), 1);
  // Reading a default gives a value whether or not one is stored, so hasValue is needed to tell
  // the two apart. Registering must not write the default as though the user had chosen it.
  EXPECT_FALSE(defaults.hasValue("SaveOriginal")) << "registered, not stored";

  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(settings->saveOriginalSwitch()->isOn());
  tap(*settings->saveOriginalSwitch());
  EXPECT_TRUE(defaults.getBool("SaveOriginal"));
  done(*settings);
  // The screen is opened again to show that the switch takes its position from the stored setting.
  settings = openSettings();
  EXPECT_TRUE(settings->saveOriginalSwitch()->isOn());
  done(*settings);
  // Had the tap changed only the value in memory, reading the file again would lose it and the
  // setting would fall back to false.
  defaults.reload();  // what a restart reads
  EXPECT_TRUE(defaults.getBool("SaveOriginal"));
}

TEST_F(SettingsTest, ALogOutRemovesItsRowOnTheNextTurn) {
  // Flickr is signed in first, but the rows below list Twitter first: their order is the screen's
  // and does not follow the order of signing in.
  signIn({social::Service::Flickr, social::Service::Twitter});
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  auto& table = *settings->tableView();
  ASSERT_EQ(table.numberOfRows(1), 2);
  EXPECT_EQ(rowText(table, 1, 0), "Logout from Twitter");
  EXPECT_EQ(rowText(table, 1, 1), "Logout from Flickr");
  // The log-out has two steps. The framework forgets the service during the tap, while the table
  // still reports 2 rows; the row goes only when the queued reload runs in runPending.
  tap(*table.cellForRow({1, 0}));
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Twitter));
  EXPECT_EQ(table.numberOfRows(1), 2);
  dispatch::runPending();
  ASSERT_EQ(table.numberOfRows(1), 1);
  EXPECT_EQ(rowText(table, 1, 0), "Logout from Flickr");
  EXPECT_EQ(table.rectForFooter(1).height(), 60) << "the footer stays";

  // A reload owed to a screen that has gone does nothing.
  tap(*table.cellForRow({1, 0}));
  // The tap just before has queued another reload. The weak pointer shows whether that queued work
  // keeps the screen alive: once the screen is detached and the case's pointer is reset, nothing
  // may own it any more.
  std::weak_ptr<PXSettingViewController> weak = settings;
  settings->view()->removeFromSuperview();
  settings->removeFromParentViewController();
  // The table reference above points into this screen, so it must not be used after this line.
  settings.reset();
  EXPECT_TRUE(weak.expired());
  // Runs the reload whose screen is gone. Nothing is left to look at, so the check is that this
  // returns normally; the log-out itself still counts.
  dispatch::runPending();
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Flickr));
}

// The rating row opens the rating page in the desktop's browser: xdg-open
// gets the https address as its one argument (the row only logged it). When
// nothing could open it, no xdg-open or one that failed, the strip says so
// over the address.
TEST_F(SettingsTest, TheRatingRowOpensTheRatingPageInTheBrowser) {
  // The case installs its own prompt so that it can ask it for the page address and for the last
  // page opened. TearDown takes it out again.
  auto prompt = std::make_shared<rating::RatingPrompt>();
  prompt->setAppStoreID("fotavia");
  rating::RatingPrompt::setShared(prompt);
  const std::string page = prompt->ratingPageURL();
  ASSERT_TRUE(page.starts_with("https://")) << page;
  const auto bin = home() / "bin";
  std::filesystem::create_directories(bin);
  // PATH now holds only this empty folder, so no browser on the machine can be started. It also
  // means the scripts below must name /bin/mv in full, since a bare mv would not be found.
  ScopedEnv path("PATH", bin.string());
  const auto opener = bin / "xdg-open";
  const auto arguments = bin / "xdg-open.args";
  // Each opener replaces the last whole, and tells its arguments whole.
  const auto installOpener = [&](int status) {
    // The script is written under another name and renamed over the opener, so the opener is
    // replaced in one step and a script still running is not written into.
    const auto next = bin / "next";
    // The script writes the number of its arguments, then each on its own line, first to a .part
    // file that it moves into place. A waiting case therefore cannot read half a list. $0 is the
    // script's own path, which makes the result xdg-open.args.
    std::ofstream(next) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.part\"\n/bin/mv \"$0.part\" \"$0.args\"\nexit "
                        << status << "\n";
    std::filesystem::permissions(next, std::filesystem::perms::owner_all);
    std::filesystem::rename(next, opener);
    // Without this the next wait would be satisfied at once by the arguments of the previous run.
    std::filesystem::remove(arguments);
  };
  const auto toldArguments = [&] {
    // The opener runs as a process of its own, so its file can appear after the tap has been
    // handled; the loop is kept running until it does.
    EXPECT_TRUE(dispatch::runUntil([&] { return std::filesystem::exists(arguments); }, 20));
    std::ifstream told(arguments);
    return std::string((std::istreambuf_iterator<char>(told)), {});
  };
  const std::string failed = "The rating page could not be opened: ";
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  auto rate = [&] {
    tap(*settings->tableView()->cellForRow({2, 0}));
    settle();
  };

  // The folder is still empty here, so this tap meets a missing xdg-open.
  rate();
  EXPECT_TRUE(stripStartsWith(failed)) << "no xdg-open";
  EXPECT_TRUE(strip(page));
  // Gives the first failure's strip time to go; the searches for the same text further down would
  // otherwise find it.
  advanceBy(5);
  settle();

  installOpener(0);
  rate();
  // The leading 1 is the argument count: an address split in two would show as 2 and one more
  // line.
  EXPECT_EQ(toldArguments(), "1\n" + page + "\n") << "the address, as one argument";
  EXPECT_EQ(prompt->lastOpenedRatingPage(), page);

  // One that fails, answered after the one before (its openers are waited
  // for in turn): only it is told.
  installOpener(4);
  rate();
  EXPECT_EQ(toldArguments(), "1\n" + page + "\n");
  // The arguments are in place before the script exits, so seeing them does not mean that its
  // status is known. This waits separately for the status 4 to be reported.
  EXPECT_TRUE(dispatch::runUntil(
      [&] {
        settle();
        return stripStartsWith(failed);
      },
      20))
      << "xdg-open could not open it";
  // stripStartsWith tells only that there is such a strip. Counting the labels in the whole tree
  // shows that there is exactly one; a second would mean that the successful opening was reported
  // as failed too.
  int told = 0;
  // A std::function and not auto, because the lambda calls itself by name to go down the tree.
  const std::function<void(const ui::View&)> count = [&](const ui::View& view) {
    for (const auto& sub : view.subviews()) {
      if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text().starts_with(failed)) ++told;
      count(*sub);
    }
  };
  count(*root->view());
  EXPECT_EQ(told, 1) << "the page that opened is not told as failed";
}

TEST_F(SettingsTest, ContactUsWritesToSupportAndTellsAFailure) {
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  tap(*settings->tableView()->cellForRow({2, 1}));
  advanceBy(0.5);
  auto composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->message().subject, "About Fotavia Lite v" + PXTopPanelViewController::bundleVersion());
  EXPECT_EQ(composer->message().to, std::vector<std::string>{PXSettingViewController::kDefaultSupportAddress});
  composer->send();
  advanceBy(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "a sent mail needs no alert";
  // Nothing names a mail program here, so the message ends up as a single .eml file in the outbox.
  EXPECT_EQ(sharetest::filesIn(fotaviaHome() / "Outbox" / "mail", ".eml").size(), 1u);
  EXPECT_TRUE(strip("No mail program is set up: the mail waits in the outbox"));
  advanceBy(5);

  // The composer's failure.
  tap(*settings->tableView()->cellForRow({2, 1}));
  advanceBy(0.5);
  composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
  ASSERT_NE(composer, nullptr);
  // The delegate method is called directly with a failed result, which tests the screen's answer
  // to it without making a real write fail.
  settings->mailComposeControllerDidFinish(*composer, mail::MailComposeResult::Failed, "The disk is full.");
  advanceBy(0.5);
  EXPECT_EQ(root->presentedViewController(), composer) << "kept for another Send";
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Send Mail Failed");
  EXPECT_EQ(alert->message(), "The disk is full.");
  alert->clickButtonAtIndex(0);
  advanceBy(0.5);
  // Nothing was typed in this composer, so cancelling closes it without a question.
  composer->cancel();
  advanceBy(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // No mail can be written: told at once, no composer.
  std::filesystem::remove_all(fotaviaHome() / "Outbox" / "mail");
  // A plain file stands where the folder should be. No mail can be written inside it, whatever
  // rights the user running the tests has, which taking away permissions would not ensure for
  // root.
  ASSERT_TRUE(fnd::writeFileAtomically(fotaviaHome() / "Outbox" / "mail", fnd::Data{'x'}));
  tap(*settings->tableView()->cellForRow({2, 1}));
  advanceBy(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Send Mail Failed");
  EXPECT_FALSE(alert->message().empty());
  // The folder stands on a line of its own at the end, with the home folder shortened to ~.
  EXPECT_TRUE(alert->message().ends_with("\n~/fotavia/Outbox/mail")) << "and names the folder: " << alert->message();
}

// Contact Us's Send goes to the mail program where one is set up, as the
// share sheet's mail does, and tells where the mail went (it always wrote
// to the outbox and told nothing); a program that does not take the mail
// leaves it in the outbox.
TEST_F(SettingsTest, ContactUsSendsThroughTheMailProgramAndTellsWhereTheMailWent) {
  const auto mailer = [&](const char* name, int status) {
    const auto script = home() / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nexit "
                          << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
  };
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  // An ASSERT inside a lambda leaves only the lambda, so after a failure in here the case goes on
  // with the checks that follow the call.
  auto send = [&](const char* text) {
    tap(*settings->tableView()->cellForRow({2, 1}));
    advanceBy(0.5);
    auto composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
    ASSERT_NE(composer, nullptr);
    composer->bodyField()->setText(text);
    composer->send();
    // Waits for whichever end comes: the flag when the program took the mail, the path when it was
    // written to the outbox. One helper can therefore serve both halves of the case.
    ASSERT_TRUE(
        dispatch::runUntil([&] { return composer->sentToMailProgram() || !composer->sentPath().empty(); }, 20));
    advanceBy(0.5);
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
  };
  const auto outbox = fotaviaHome() / "Outbox" / "mail";
  {
    // The variable lives in this block, so it is put back before the second half sets its own
    // program.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer("mailer", 0));
    send("Hello");
    EXPECT_TRUE(strip("The mail is open in the mail program"));
    EXPECT_TRUE(sharetest::filesIn(outbox, ".eml").empty()) << "nothing waits in the outbox";
    std::ifstream args(home() / "mailer.args");
    const std::string text((std::istreambuf_iterator<char>(args)), {});
    // With one argument per line, an option followed directly by its value shows that the two were
    // passed as neighbouring arguments.
    EXPECT_NE(text.find("--subject\nAbout Fotavia Lite v" + PXTopPanelViewController::bundleVersion() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("--body\nHello\n"), std::string::npos) << text;
    // The line break on each side makes the address a whole argument; an address joined to an
    // option would not match.
    EXPECT_NE(text.find(std::string("\n") + PXSettingViewController::kDefaultSupportAddress + "\n"), std::string::npos)
        << text;
  }
  advanceBy(5);
  {
    // This program can be started but exits with 4, so the refusal is known only after it has run.
    // The mail must then be written to the outbox, and the strip must tell its path.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer("refuses", 4));
    send("Hello again");
    const auto mails = sharetest::filesIn(outbox, ".eml");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(strip("The mail program did not take the mail: it waits in the outbox"));
    EXPECT_TRUE(strip("~/" + std::filesystem::relative(mails[0], home()).string())) << "and where";
  }
}

// The Contact Us mail takes lines: Return starts one, and the mail program
// gets the body with its line break (it got "line1second line"). Its Cancel
// asks first when text is typed, as closing the window does, and keeps the
// mail when answered Cancel (it threw the text away unasked); with nothing
// typed it just goes.
TEST_F(SettingsTest, ContactUsTakesLinesAndItsCancelAsksBeforeLosingTheText) {
  const auto mailer = home() / "mailer";
  // There is no exit line, so the script ends with the status of its last command, the printing,
  // which is 0 when the file could be written.
  std::ofstream(mailer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
  std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
  ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer.string());
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  auto contactUs = [&] {
    tap(*settings->tableView()->cellForRow({2, 1}));
    advanceBy(0.5);
    settle();
    auto composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
    EXPECT_NE(composer, nullptr);
    if (composer) composer->view()->layoutIfNeeded();
    return composer;
  };
  auto press = [&](const std::shared_ptr<ui::Button>& button) {
    ASSERT_NE(button, nullptr);
    tap(*button);
    advanceBy(0.5);
    settle();
  };

  auto composer = contactUs();
  ASSERT_NE(composer, nullptr);
  // The text goes to the window and no field is tapped first, so this also relies on the body
  // having the focus as soon as the composer opens.
  window->handleText("line1");
  window->handleKey(ui::Key::Return);
  window->handleText("second line");
  press(composer->navigationBar()->rightButton());
  ASSERT_TRUE(dispatch::runUntil([&] { return composer->sentToMailProgram(); }, 20));
  advanceBy(0.5);
  settle();
  std::ifstream args(home() / "mailer.args");
  const std::string text((std::istreambuf_iterator<char>(args)), {});
  // The body is one argument with a line break inside, so it takes two lines of the recorded file.
  EXPECT_NE(text.find("--body\nline1\nsecond line\n"), std::string::npos) << text;
  advanceBy(5);
  settle();

  composer = contactUs();
  ASSERT_NE(composer, nullptr);
  press(composer->navigationBar()->leftButton());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "nothing typed: nothing asked";
  EXPECT_EQ(root->presentedViewController(), nullptr);

  composer = contactUs();
  ASSERT_NE(composer, nullptr);
  window->handleText("Hello");
  // Button 0 keeps the mail and button 1 discards it. The tap is aimed at the middle of the
  // button's frame, so it goes through the window like a user's touch and does not call the alert
  // directly.
  const auto cancelAnswered = [&](int button) {
    press(composer->navigationBar()->leftButton());
    const auto question = ui::AlertView::visibleAlert();
    ASSERT_NE(question, nullptr) << "Cancel with text typed asks";
    EXPECT_EQ(question->title(), kDiscardEditsTitle);
    EXPECT_EQ(question->message(), PXSettingViewController::kUnsentMailMessage);
    const gfx::Rect r = question->buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    advanceBy(0.5);
    settle();
  };
  cancelAnswered(0);
  EXPECT_EQ(root->presentedViewController(), composer) << "kept";
  // The text is checked as well as the composer, since a composer reopened empty would also look
  // kept.
  EXPECT_EQ(composer->bodyField()->text(), "Hello");
  cancelAnswered(1);
  EXPECT_EQ(root->presentedViewController(), nullptr) << "discarded";
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_TRUE(sharetest::filesIn(fotaviaHome() / "Outbox" / "mail", ".eml").empty());
}

// A Contact Us Send the outbox refuses (a full disk, a folder that cannot
// be written) leaves the composer open with the typed text under an alert
// that says why and names the whole folder, wrapped in the box (the
// composer was dismissed first and the text was lost). Once the outbox
// takes files again, Send writes the mail and the composer closes. While
// the kept text waits, closing the window and Cancel still ask first.
TEST_F(SettingsTest, AFailedContactUsSendKeepsTheTextAndNamesTheFolder) {
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  // A home deep enough that its outbox does not fit on one line of an alert.
  const auto deep = home() / "a-folder-with-a-rather-long-name-for-keeping-the-photos-in" /
                    "and-below-it-another-folder-with-an-even-longer-name-than-that" / "fotavia";
  // The editor is already running when this changes, so the case relies on the outbox folder being
  // looked up at the time of the send.
  ScopedEnv deepHome("FOTAVIA_HOME", deep.string());
  const auto outbox = deep / "Outbox" / "mail";
  const std::string shownOutbox = "~/" + std::filesystem::relative(outbox, home()).string();
  auto contactUs = [&] {
    tap(*settings->tableView()->cellForRow({2, 1}));
    advanceBy(0.5);
    settle();
    auto composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
    EXPECT_NE(composer, nullptr);
    if (composer) composer->view()->layoutIfNeeded();
    return composer;
  };
  auto press = [&](const std::shared_ptr<ui::Button>& button) {
    ASSERT_NE(button, nullptr);
    tap(*button);
    advanceBy(0.5);
    settle();
  };
  auto answer = [&](const ui::AlertView& alert, int button) {
    const gfx::Rect r = alert.buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    advanceBy(0.5);
    settle();
  };
  // Every line of the alert's texts inside the box (the buttons aside).
  auto shownWhole = [](const ui::AlertView& alert) {
    // Measures each label's text in its own font against the label's width and reports those that
    // would be cut off. The 0.01 allows for rounding. Buttons are skipped together with whatever
    // is inside them.
    bool whole = true;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
      for (const auto& sub : view.subviews()) {
        if (std::dynamic_pointer_cast<ui::Button>(sub)) continue;
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub);
            label && ui::measureText(label->text(), label->font()).width > label->bounds().width() + 0.01) {
          ADD_FAILURE() << "runs over: " << label->text();
          whole = false;
        }
        walk(*sub);
      }
    };
    walk(alert);
    return whole;
  };
  // Short enough for one line of the .eml's base64.
  const std::string typed = "The curves\npanel is lovely";

  // The two error numbers must lead to two different explanations, while the title, the opening
  // words and the folder line stay the same.
  const struct {
    const char* how;
    int error;
    const char* cause;
  } cases[] = {
      {"a full disk", ENOSPC, "the disk of the mail outbox is full"},
      {"a read-only outbox", EROFS, "the mail outbox cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each round starts without an outbox, so the one mail counted at its end is that round's own.
    std::filesystem::remove_all(outbox);
    auto composer = contactUs();
    ASSERT_NE(composer, nullptr);
    window->handleText("The curves");
    window->handleKey(ui::Key::Return);
    window->handleText("panel is lovely");
    ASSERT_EQ(composer->bodyField()->text(), typed);
    // Armed after the composer has opened and only for the outbox path, so that the failing write
    // is the one made by Send.
    fnd::armFileWriteError(c.error, outbox);
    press(composer->navigationBar()->rightButton());

    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Send Mail Failed");
    EXPECT_EQ(alert->message(), std::string("The message could not be sent: ") + c.cause + "\n" + shownOutbox);
    EXPECT_TRUE(shownWhole(*alert));
    EXPECT_EQ(root->presentedViewController(), composer) << "the composer stays under the alert";
    EXPECT_EQ(composer->bodyField()->text(), typed);
    EXPECT_TRUE(sharetest::filesIn(outbox, ".eml").empty());

    // Dismissing the alert must leave the composer and its text as they were, ready for another
    // Send.
    answer(*alert, 0);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    ASSERT_EQ(root->presentedViewController(), composer);
    EXPECT_EQ(composer->bodyField()->text(), typed);

    // With the error cleared, the same composer sends again and nothing is typed in between, so
    // the mail that is written must hold the text from before the failure.
    fnd::armFileWriteError(0, {});
    press(composer->navigationBar()->rightButton());
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr) << "sent, the composer closes";
    const auto mails = sharetest::filesIn(outbox, ".eml");
    ASSERT_EQ(mails.size(), 1u);
    std::ifstream eml(mails[0]);
    const std::string written((std::istreambuf_iterator<char>(eml)), {});
    // The body is looked for in its encoded form. The text is 26 bytes, which makes nine groups of
    // four, 36 characters, so no line break can fall inside it in the file.
    EXPECT_NE(written.find(mail::base64(reinterpret_cast<const uint8_t*>(typed.data()), typed.size())),
              std::string::npos)
        << "with the text typed before the failure";
    EXPECT_TRUE(strip("No mail program is set up: the mail waits in the outbox"));
    advanceBy(5);
    settle();
  }

  // The text kept after a failure is still work to ask about.
  auto composer = contactUs();
  ASSERT_NE(composer, nullptr);
  window->handleText("Hello");
  fnd::armFileWriteError(ENOSPC, outbox);
  press(composer->navigationBar()->rightButton());
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  answer(*alert, 0);
  // The outbox works again from here on, so the questions below come from the kept text and not
  // from another failed write.
  fnd::armFileWriteError(0, {});
  ASSERT_EQ(root->presentedViewController(), composer);
  // False means that the termination is held back while the question is open; the app ends only if
  // the answer is to discard.
  EXPECT_FALSE(app_->requestTermination());
  settle();
  auto question = ui::AlertView::visibleAlert();
  ASSERT_NE(question, nullptr) << "closing the window asks";
  EXPECT_EQ(question->title(), kDiscardEditsTitle);
  EXPECT_EQ(question->message(), PXSettingViewController::kUnsentMailMessage);
  answer(*question, 0);
  EXPECT_FALSE(app_->isTerminated());
  ASSERT_EQ(root->presentedViewController(), composer);
  press(composer->navigationBar()->leftButton());
  question = ui::AlertView::visibleAlert();
  ASSERT_NE(question, nullptr) << "Cancel asks";
  EXPECT_EQ(question->message(), PXSettingViewController::kUnsentMailMessage);
  answer(*question, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr) << "discarded";
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  // The one file is the mail from the last round of the loop. Hello failed once and was then
  // discarded, so it must not have added a second.
  EXPECT_EQ(sharetest::filesIn(outbox, ".eml").size(), 1u) << "nothing more written";
}

TEST_F(SettingsTest, GoldenWithTwoSignedInServices) {
  signIn({social::Service::Twitter, social::Service::Facebook});
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  // A further second lets anything still moving come to rest before the picture is compared.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("settings_screen"));
}

// Text typed into the Contact Us mail is lost with the window: closing asks
// first, and says so beside the edit's own message. An empty mail or one
// that has ended holds nothing. (After the golden: the preview made once per
// process goes on showing this case's photo under the screen.)
TEST_F(SettingsTest, ClosingTheWindowWithAMailTypedAsksFirst) {
  // A photo is needed for the edit step added near the end; the mail checks before that do not
  // depend on it.
  openPhoto(makePhoto("rocket.jpg", 800, 600));
  auto settings = openSettings();
  ASSERT_NE(settings, nullptr);
  auto contactUs = [&] {
    tap(*settings->tableView()->cellForRow({2, 1}));
    advanceBy(0.5);
    auto composer = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
    EXPECT_NE(composer, nullptr);
    return composer;
  };
  // Closing, answered with Cancel (0) or Discard (1); the question's text.
  auto close = [&](int button, const char* golden = nullptr) -> std::string {
    // The helper covers one whole attempt to close: ask, check the question, answer it by a tap.
    // If no question appears it returns a text that equals none of the expected messages, so the
    // caller's comparison fails too.
    EXPECT_FALSE(app_->requestTermination());
    settle();
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_NE(question, nullptr) << "closing asks";
    if (!question) return "<not asked>";
    EXPECT_EQ(question->title(), kDiscardEditsTitle);
    const std::string message = question->message();
    if (golden) { EXPECT_TRUE(screenMatchesGolden(golden)); }
    const gfx::Rect r = question->buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    settle();
    return message;
  };

  auto composer = contactUs();
  ASSERT_NE(composer, nullptr);
  // The delegate is asked directly because here the answer is yes: a real termination request
  // would end the app and the rest of the case with it.
  EXPECT_TRUE(delegate_->shouldTerminate(*app_)) << "nothing typed: nothing asked";
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

  window->handleText("Hello");
  ASSERT_EQ(composer->bodyField()->text(), "Hello");
  EXPECT_EQ(close(0), PXSettingViewController::kUnsentMailMessage);
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_EQ(root->presentedViewController(), composer) << "cancelled, the mail stays";
  // Typed without tapping the field again. The result Hello again shows that the alert gave the
  // focus back and that the new text went to the end of the old.
  window->handleText(" again");
  EXPECT_EQ(composer->bodyField()->text(), "Hello again") << "and its field takes the typing again";

  composer->send();
  advanceBy(0.5);
  ASSERT_EQ(sharetest::filesIn(fotaviaHome() / "Outbox" / "mail", ".eml").size(), 1u);
  // The settings screen is still open, but a finished mail no longer counts as unsent work, so the
  // delegate agrees at once.
  EXPECT_TRUE(delegate_->shouldTerminate(*app_)) << "the mail is sent: nothing asked";
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

  // A step no export has saved, and a new mail typed: both are told.
  addStep("PXBrightnessFilter", 1.3f);
  composer = contactUs();
  ASSERT_NE(composer, nullptr);
  window->handleText("More");
  // Both kinds of work are named in one question: the edit's message first, then a space, then the
  // mail's.
  EXPECT_EQ(close(1, "settings_mail_close_question"), std::string(kDiscardEditsMessage) + " " + PXSettingViewController::kUnsentMailMessage);
  EXPECT_TRUE(app_->isTerminated()) << "discarded, the window closes";
  // Left in the queue, the quit could end a loop run by a later case in the same process.
  dispatch::run();  // takes the quit the termination asked for
}

TEST_F(SettingsTest, TheLaunchInstallsTheConfiguration) {
  const social::ConfigurationProvider& config = social::SharingFramework::shared().configuration();
  // The cast gives null for another type, so this shows that the launch installed this very class.
  // The answers after it are then read through the interface, as the framework reads them.
  ASSERT_NE(dynamic_cast<const PXShareConfigurator*>(&config), nullptr);
  EXPECT_EQ(config.appName(), "Fotavia");
  EXPECT_TRUE(config.allowOfflineQueue());
}

TEST(ShareConfigurator, AnswersEveryQuestion) {
  // Built on its own, without an editor, so these answers must not depend on a launch.
  const PXShareConfigurator c;
  EXPECT_EQ(c.appName(), "Fotavia");
  EXPECT_EQ(c.appURL(), "");
  EXPECT_TRUE(c.allowOfflineQueue());
  EXPECT_TRUE(c.instagramLetterBoxImages());
  EXPECT_EQ(c.instagramLetterBoxColor(), gfx::Color::white(1));
  EXPECT_TRUE(c.instagramOnlyPhotoFiles());
  EXPECT_TRUE(c.isMailHTML());
  EXPECT_EQ(c.mailJPGQuality(), 1.0);
  EXPECT_TRUE(c.mailToRecipients().empty());
  EXPECT_EQ(c.flickrCallbackUrl(), "fotavia://flickr");
  EXPECT_EQ(c.flickrPermissions(), "write");
  EXPECT_EQ(c.facebookLocalAppId(), "pro");
  EXPECT_EQ(c.facebookWritePermissions(), (std::vector<std::string>{"publish_actions"}));
  EXPECT_FALSE(c.facebookReadPermissions());
  EXPECT_FALSE(c.forcePreIOS6FacebookPosting());
  EXPECT_EQ(c.twitterUseXAuth(), 0);
  EXPECT_EQ(c.twitterUsernameXAuth(), "");
  EXPECT_FALSE(c.forcePreIOS5TwitterAccess());
  EXPECT_EQ(c.shareSignature(), 0);
  EXPECT_TRUE(c.textMessageToRecipients().empty());

  using List = std::vector<std::string>;
  EXPECT_EQ(c.defaultFavoriteImageSharers(), (List{"Mail", "Facebook", "Copy"}));
  EXPECT_EQ(c.defaultFavoriteURLSharers(), (List{"Twitter", "Facebook", "Pocket"}));
  EXPECT_EQ(c.defaultFavoriteTextSharers(), (List{"Mail", "Twitter", "Facebook"}));
  // The favourites for files depend on the type. An empty type and a PDF give the two basic names;
  // video, audio and image types add Tumblr as a third.
  EXPECT_EQ(c.defaultFavoriteFileSharers(""), (List{"Mail", "Evernote"}));
  EXPECT_EQ(c.defaultFavoriteFileSharers("application/pdf"), (List{"Mail", "Evernote"}));
  for (const char* type : {"video/mp4", "audio/mpeg", "image/jpeg"}) {
    EXPECT_EQ(c.defaultFavoriteFileSharers(type), (List{"Mail", "Evernote", "Tumblr"})) << type;
  }
  EXPECT_TRUE(c.autoOrderFavoriteSharers());
  EXPECT_EQ(c.maxFavCount(), 3);

  EXPECT_EQ(c.readabilityUseXAuth(), 1);
  EXPECT_EQ(c.hatenaScope(), "write_public,read_public");
  EXPECT_EQ(c.dropboxRootFolder(), "sandbox");
  EXPECT_TRUE(c.dropboxShouldOverwriteExistedFile());
  EXPECT_FALSE(c.dropboxDestinationFolder());
  EXPECT_TRUE(c.bufferShouldShortenURLs());
  // The list holds copies of the answers as strings, so they stay valid for the whole loop. These
  // are the keys and addresses for which the configurator gives empty text.
  for (const std::string& empty :
       {c.vkontakteAppId(), c.pocketConsumerKey(), c.diigoKey(), c.evernoteHost(), c.evernoteConsumerKey(),
        c.evernoteSecret(), c.linkShortenerLogin(), c.linkShortenerKey(), c.linkedInConsumerKey(), c.linkedInSecret(),
        c.linkedInCallbackUrl(), c.readabilityConsumerKey(), c.readabilitySecret(), c.foursquareV2ClientId(),
        c.foursquareV2RedirectURI(), c.tumblrConsumerKey(), c.tumblrSecret(), c.tumblrCallbackUrl(),
        c.hatenaConsumerKey(), c.hatenaSecret(), c.plurkAppKey(), c.plurkAppSecret(), c.plurkCallbackURL(),
        c.youTubeAppClientID(), c.youTubeAppClientSecret(), c.dropboxAppKey(), c.dropboxAppSecret(),
        c.bufferClientID(), c.bufferClientSecret()}) {
    EXPECT_EQ(empty, "");
  }

  EXPECT_TRUE(c.usePlatformShareUI());
  EXPECT_EQ(c.barStyle(), PXShareConfigurator::BarStyle::Default);
  EXPECT_FALSE(c.barTintForView());
  EXPECT_FALSE(c.formFontColor());
  EXPECT_FALSE(c.formBackgroundColor());
  EXPECT_EQ(c.modalPresentationStyle(), PXShareConfigurator::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(c.modalTransitionStyle(), PXShareConfigurator::ModalTransitionStyle::CoverVertical);
  EXPECT_EQ(c.shareMenuAlphabeticalOrder(), 0);
  EXPECT_TRUE(c.showActionSheetMoreButton());
  EXPECT_TRUE(c.allowAutoShare());
  EXPECT_EQ(c.printOutputType(), 1);
  EXPECT_FALSE(c.facebookLinkPicture());
  EXPECT_FALSE(c.facebookLinkDescription());
  EXPECT_EQ(c.popoverSourceRect(), "{{0, 0}, {0, 0}}");
}

TEST(ShareConfigurator, KeysAreSettingsReadAtRunTime) {
  // Declared before the environment variable, so it is destroyed after it: the variable is put
  // back first, then the folder is removed.
  testsupport::TempDir home;
  ScopedEnv env{"FOTAVIA_HOME", home.path().string()};
  auto& defaults = fnd::UserDefaults::shared();
  // The defaults are shared by the process and may still hold an earlier case's values. Reading
  // again after the variable is set moves them to the new, empty home.
  defaults.reload();
  // Made before any key is set. The later answers can be right only if each call reads the
  // settings afresh and nothing was copied at construction.
  const PXShareConfigurator c;
  for (const std::string& unset : {c.twitterConsumerKey(), c.twitterSecret(), c.twitterCallbackUrl(),
                                   c.facebookAppId(), c.flickrConsumerKey(), c.flickrSecretKey(),
                                   c.googlePlusClientId()}) {
    EXPECT_EQ(unset, "");
  }
  defaults.setString("SharingTwitterConsumerKey", "k1");
  defaults.setString(PXTwitterCallbackURLSetting, "https://example.org/back");
  EXPECT_EQ(c.twitterConsumerKey(), "k1");
  EXPECT_EQ(c.twitterCallbackUrl(), "https://example.org/back");
  // The shared defaults stay when the folder goes, so the keys are removed while the variable
  // still points to it; later cases would otherwise see k1.
  defaults.remove("SharingTwitterConsumerKey");
  defaults.remove(PXTwitterCallbackURLSetting);
}

}  // namespace
