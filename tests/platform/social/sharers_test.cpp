// The sharers: what the device flags allow, what a post leaves in the
// outbox, the own sign-in across a restart, and Instagram's square.

#include "platform/social/sharers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/outbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/codec.h"
#include "platform/dispatch/main_loop.h"
#include "platform/mail/desktop_mail.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace sharers_test {

// Shares small pictures through sharers made by class name and checks the files this leaves in a
// temporary home. A share goes to the outbox folder of its service, or, for mail, to a program
// named by an environment variable, with the outbox as the fallback. What a sharer may do comes
// from three places: the flags in device.json, the configuration below, and the sign-ins kept by
// the shared framework. Dropping that framework stands for a restart, since the next use builds a
// new one that knows only what is on disk.
class Queueing : public social::ConfigurationProvider {
 public:
  bool allowOfflineQueue() const override { return queue; }
  bool instagramLetterBoxImages() const override { return true; }
  bool isMailHTML() const override { return true; }
  double mailJPGQuality() const override { return 1.0; }
  bool queue = true;
};

// w x h of opaque red.
std::shared_ptr<gfx::Image> red(int w, int h) {
  auto context = gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBX);
  context->setFillColor(gfx::Color::rgb(1, 0, 0));
  context->fillRect(gfx::makeRect(0, 0, w, h));
  return context->takeImage();
}

// The extension includes its dot. With the error code, a folder that does not exist gives an empty
// list instead of an exception, so a test can ask about an outbox that was never made.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  return files;
}

class SharersTest : public ::testing::Test {
 protected:
  // The shared framework outlives a single test, so the one left by an earlier test is dropped
  // before the configuration is set; otherwise its state would carry over. The home must be in
  // place before either step.
  SharersTest() : home_("FOTAVIA_HOME", dir_.path().string()) {
    fnd::UserDefaults::shared().reload();
    social::registerSharerClasses();
    social::SharingFramework::setShared(nullptr);
    social::SharingFramework::shared().setConfiguration(config);
  }
  ~SharersTest() override {
    // The destructor body runs before the members go, so the framework is dropped while its home
    // folder still exists.
    social::SharingFramework::setShared(nullptr);
    fnd::UserDefaults::shared().reload();
  }
  // Replaces the whole flags file, so a flag absent from the new text is gone and not merged with
  // the earlier one.
  void seed(const std::string& json) {
    fs::create_directories(dir_.path() / "Sharing");
    std::ofstream(dir_.path() / "Sharing" / "device.json") << json;
  }

  testsupport::TempDir dir_;
  ScopedEnv home_;
  // The framework holds this same object, so a test that clears queue changes the policy at once,
  // without setting the configuration again.
  std::shared_ptr<Queueing> config = std::make_shared<Queueing>();
};

TEST_F(SharersTest, TheSeededFlagsDecideCanShare) {
  const char* names[] = {"InstagramSharer", "TwitterAccountSharer", "FacebookAccountSharer", "TwitterSharer",
                         "FacebookSharer", "FlickrSharer", "GooglePlusSharer", "SinaWeiboSharer", "MailSharer"};
  // Both lists run parallel to names. Only the first three sharers depend on the device flags; the
  // other six can share with no file at all.
  const std::vector<bool> unseeded = {false, false, false, true, true, true, true, true, true};
  const std::vector<bool> seeded = {true, true, false, true, true, true, true, true, true};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto sharer = social::makeSharer(names[i]);
    ASSERT_NE(sharer, nullptr) << names[i];
    EXPECT_STREQ(sharer->className(), names[i]);
    EXPECT_EQ(sharer->canShare(), unseeded[i]) << names[i];
  }
  // The Facebook flag is the text "yes" and not the boolean true, and it counts as not set: this
  // is why the third entry of seeded is still false.
  seed(R"({"instagramInstalled": true, "twitterSystemAccount": true, "facebookSystemAccount": "yes"})");
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(social::makeSharer(names[i])->canShare(), seeded[i]) << names[i];
  }
  // The flags were all readable a moment ago, so this also shows that they are read again and not
  // remembered. A file that cannot be parsed allows nothing and is reported in the log.
  seed("{damaged");
  fnd::LogCapture log;
  EXPECT_FALSE(social::makeSharer("InstagramSharer")->canShare());
  EXPECT_EQ(log.countContaining("damaged"), 1u);
  // Only a known class name makes a sharer; a name that merely ends in one gives null.
  EXPECT_EQ(social::makeSharer("../MailSharer"), nullptr);
}

TEST_F(SharersTest, AShareLeavesTheImageAndItsCaptionInTheOutbox) {
  // The quotes would break JSON that was put together without escaping, and the slashes and dots
  // would lead out of the folder if the caption were used as a file name.
  const std::string caption = "Developed in #Fotavia \"/../etc\"";
  std::string queued;
  EXPECT_EQ(social::makeSharer("TwitterSharer")->share(*red(30, 20), caption, &queued), "");
  const fs::path folder = fnd::outboxFolder("twitter");
  EXPECT_EQ(fs::path(queued).parent_path(), folder);
  EXPECT_EQ(fs::path(queued).extension(), ".jpg") << "the picture is what the user looks for";
  const auto captions = filesIn(folder, ".json");
  ASSERT_EQ(captions.size(), 1u);
  ASSERT_EQ(filesIn(folder, ".jpg").size(), 1u);
  const auto bytes = fnd::readFile(captions[0], 4096);
  ASSERT_TRUE(bytes);
  // The last argument turns exceptions off: text that is not JSON gives a discarded value instead
  // of a throw.
  const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  EXPECT_EQ(json.value("title", ""), caption);
  EXPECT_EQ(json.value("sharer", ""), "TwitterSharer");
  // The caption file names its picture relative to the folder they share, so the name is joined to
  // the outbox folder before it is opened.
  const auto image = gfx::decodeImageFile((folder / json.value("image", "")).string());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 30);
  // Picture and caption share one stem, which is what pairs them when several posts wait in the
  // same folder.
  EXPECT_EQ(fs::path(json.value("image", "")).stem(), captions[0].stem()) << "a generated name, not the caption";
}

TEST_F(SharersTest, APostSignsNothingInAndASignInLastsUntilItsLogoutAcrossARestart) {
  auto flickr = social::makeSharer("FlickrSharer");
  EXPECT_FALSE(flickr->isAuthorized());
  for (const char* name : {"FlickrSharer", "TwitterSharer", "FacebookSharer", "GooglePlusSharer", "SinaWeiboSharer"}) {
    // An empty string from share() means success; anything else is the error text.
    EXPECT_EQ(social::makeSharer(name)->share(*red(8, 8), "hello"), "") << name;
    EXPECT_FALSE(social::makeSharer(name)->isAuthorized()) << name << ": the post waits, nobody signed in";
  }
  EXPECT_TRUE(social::makeSharer("TwitterAccountSharer")->isAuthorized()) << "a device account needs no sign-in";

  // The sign-in is set directly, as no post makes one. After the framework is dropped, only the
  // stored copy can answer, and the check on Twitter shows that the other services stay signed
  // out.
  social::SharingFramework::shared().authorize(social::Service::Flickr);  // a sign-in that took place
  social::SharingFramework::setShared(nullptr);  // a restart
  EXPECT_TRUE(social::SharingFramework::shared().isAuthorized(social::Service::Flickr));
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Twitter));
  social::makeSharer("FlickrSharer")->logout();
  // Dropped once more, because a logout that changed memory but not the file would look right
  // until the next start.
  social::SharingFramework::setShared(nullptr);
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Flickr));
}

TEST_F(SharersTest, InstagramGetsAWhiteLetterBoxedSquare) {
  seed(R"({"instagramInstalled": true})");
  EXPECT_EQ(social::makeSharer("InstagramSharer")->share(*red(60, 40), "Developed in #Fotavia"), "");
  const auto pictures = filesIn(fnd::outboxFolder("instagram"), ".jpg");
  ASSERT_EQ(pictures.size(), 1u);
  const auto square = gfx::decodeImageFile(pictures[0].string());
  ASSERT_NE(square, nullptr);
  ASSERT_EQ(square->pixelWidth(), 60);
  // The 60 x 40 photo keeps its size and gets (60 - 40) / 2 = 10 white rows above and below: rows
  // 0 to 9 and 50 to 59. Rows 2 and 57 lie inside the bands and row 30 inside the photo, away from
  // the edges that JPEG blurs.
  ASSERT_EQ(square->pixelHeight(), 60);
  const fnd::Data rgba = square->copyPixels(gfx::PixelLayout::RGBAStraight);
  // Four bytes to a pixel, row after row: (30, 2) starts at byte (2 * 60 + 30) * 4 = 600.
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * 60 + x) * 4]; };
  for (int y : {2, 57}) {
    // Green and blue tell white from the photo; red is high in both and would prove nothing. The
    // limits leave room for JPEG's rounding.
    EXPECT_GT(at(30, y)[1], 240) << "white band at row " << y;
    EXPECT_GT(at(30, y)[2], 240);
  }
  EXPECT_GT(at(30, 30)[0], 200);
  EXPECT_LT(at(30, 30)[1], 60) << "the photo in the middle";
}

TEST_F(SharersTest, WithoutOfflineQueueingAPostIsRefusedWithAnError) {
  config->queue = false;
  fnd::LogCapture log;
  const std::string error = social::makeSharer("FacebookSharer")->share(*red(8, 8), "hello");
  EXPECT_NE(error, "");
  EXPECT_EQ(log.countContaining("outbox"), 1u);
  // The refusal comes before anything is written: not even the folder is made.
  EXPECT_FALSE(fs::exists(fnd::outboxFolder("facebook")));
  EXPECT_FALSE(social::makeSharer("FacebookSharer")->isAuthorized()) << "a refused post signs nothing in";
}

TEST_F(SharersTest, MailWritesAnHTMLMessageWithTheJPEG) {
  config->queue = false;  // mail waits in its own outbox regardless
  std::string path;
  EXPECT_EQ(social::makeSharer("MailSharer")->share(*red(16, 16), "This photo is developed in Fotavia.", &path), "");
  ASSERT_EQ(fs::path(path).extension(), ".eml");
  // The message holds the encoded picture as well as the text, so the limit is 1 MiB here against
  // 4096 bytes for a caption.
  const auto bytes = fnd::readFile(path, 1 << 20);
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_NE(text.find("Subject: This photo is developed in Fotavia."), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/html; charset=UTF-8"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: image/jpeg; name=\"photo.jpg\""), std::string::npos);
}

// A stand-in for the desktop's mail program: it writes its arguments, one a
// line, to <script>.args and ends with the given status.
fs::path fakeMailProgram(const fs::path& folder, const char* name, int status) {
  const fs::path script = folder / name;
  // In the script $0 is its own path, so the arguments land beside it: mailer writes mailer.args.
  // Each fake program gets a name of its own, so one run's arguments are not taken for another's.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nexit " << status
                        << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// An argument that itself holds a line break would show up as two lines. A missing file gives an
// empty list.
std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Mail tests with a folder of their own for fake programs, apart from the home, so the scripts and
// their argument files never mix with what a share writes.
class MailProgramTest : public SharersTest {
 protected:
  // The mail shared with its outcome, once it is told.
  social::ShareOutcome mailOutcome(const std::string& title = "This photo is developed in Fotavia.") {
    // The outcome arrives through a callback, perhaps only after the program has ended, so the
    // main loop is run until it has come. If it does not come in time, the test is marked failed
    // and goes on with an empty outcome instead of reading an unset optional.
    std::optional<social::ShareOutcome> told;
    social::makeSharer("MailSharer")->shareWithOutcome(*red(16, 16), title,
                                                       [&](const social::ShareOutcome& o) { told = o; });
    EXPECT_TRUE(dispatch::runUntil([&] { return told.has_value(); }, 20)) << "the outcome is told";
    return told.value_or(social::ShareOutcome{});
  }
  testsupport::TempDir programs_;
};

TEST_F(MailProgramTest, AMailOpensInTheMailProgramWithItsPhotoOrWaitsInTheOutbox) {
  {
    // Taken: the program got the subject, the body and the photo, which
    // waits in the mail outbox for it.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", fakeMailProgram(programs_.path(), "mailer", 0).string());
    const social::ShareOutcome outcome = mailOutcome();
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.toMailProgram);
    EXPECT_EQ(fs::path(outcome.path).parent_path(), fnd::outboxFolder("mail"));
    EXPECT_EQ(fs::path(outcome.path).extension(), ".jpg");
    const auto photo = gfx::decodeImageFile(outcome.path);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->pixelWidth(), 16);
    // The title serves as both subject and body, and the whole list is compared, so an extra or
    // reordered argument fails too.
    EXPECT_EQ(linesOf(programs_.path() / "mailer.args"),
              (std::vector<std::string>{"--utf8", "--subject", "This photo is developed in Fotavia.", "--body",
                                        "This photo is developed in Fotavia.", "--attach", outcome.path}));
    EXPECT_TRUE(filesIn(fnd::outboxFolder("mail"), ".eml").empty());
  }
  {
    // Not taken: the mail waits in the outbox, and why is told.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", fakeMailProgram(programs_.path(), "broken", 3).string());
    fnd::LogCapture log;
    const social::ShareOutcome outcome = mailOutcome();
    EXPECT_EQ(outcome.error, "");
    EXPECT_FALSE(outcome.toMailProgram);
    // The script's exit status appears in the reason. The reason has its own field and error stays
    // empty, because the mail was not lost but written to the outbox.
    EXPECT_NE(outcome.mailProgramError.find("status 3"), std::string::npos) << outcome.mailProgramError;
    EXPECT_EQ(fs::path(outcome.path).extension(), ".eml");
    EXPECT_TRUE(fs::exists(outcome.path));
    // All the blocks share one home, so the picture from the first block is still there. A second
    // one would mean that the failed attempt had left its copy behind.
    EXPECT_EQ(filesIn(fnd::outboxFolder("mail"), ".jpg").size(), 1u) << "only the photo the first program took";
  }
  {
    // A subject with a control character is refused before any program or
    // outbox sees it.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", fakeMailProgram(programs_.path(), "strict", 0).string());
    fnd::LogCapture log;
    const social::ShareOutcome outcome = mailOutcome(std::string("Photo\vBcc: x@example.org"));
    EXPECT_NE(outcome.error, "");
    EXPECT_FALSE(outcome.toMailProgram);
    // The script writes this file whenever it runs, so its absence shows that it was never
    // started.
    EXPECT_FALSE(fs::exists(programs_.path() / "strict.args"));
  }
  // Having no program is an ordinary case: unlike the failing one above, it leaves
  // mailProgramError empty.
  for (const char* none : {"none", "", "/no/such/mailer"}) {
    // No mail program: straight to the outbox.
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", std::string(none));
    const social::ShareOutcome outcome = mailOutcome();
    EXPECT_EQ(outcome.error, "") << none;
    EXPECT_FALSE(outcome.toMailProgram) << none;
    EXPECT_EQ(outcome.mailProgramError, "") << none;
    EXPECT_EQ(fs::path(outcome.path).extension(), ".eml") << none;
  }
}

// Without the override, a mail program is set up when xdg-email is found
// and the desktop names a program for mailto: links.
TEST_F(MailProgramTest, SetUpMeansXdgEmailAndAMailtoHandler) {
  ScopedEnv program("FOTAVIA_MAIL_PROGRAM", std::nullopt);
  const fs::path bin = programs_.path();
  // PATH holds only the test's folder, so a real xdg-email or xdg-mime on the machine cannot
  // change the result. The scripts manage with what the shell has built in.
  ScopedEnv path("PATH", bin.string());
  const auto writeScript = [&](const char* name, const char* body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  EXPECT_EQ(mail::desktopMailProgram(), std::nullopt) << "no xdg-email";
  writeScript("xdg-email", "exit 0");
  // This one succeeds but prints nothing. A zero exit status is not enough; a handler must be
  // named in the output.
  writeScript("xdg-mime", "exit 0");
  EXPECT_EQ(mail::desktopMailProgram(), std::nullopt) << "no program for mailto: links";
  // The name is printed only for this exact query, so a question about another type, or asked in
  // other words, would still find no handler.
  writeScript("xdg-mime", "[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo mailer.desktop");
  EXPECT_EQ(mail::desktopMailProgram(), bin / "xdg-email");
}

// Recipients go after the options; one that would read as an option, or
// holds a control character, is left out.
TEST(DesktopMail, RecipientsNeverReadAsOptions) {
  // Only the arguments are built, nothing is run, so the attachment need not exist. Of the four
  // recipients the second starts with a dash and the third holds a line break; the two left out
  // are each logged, and the others keep their order.
  mail::DesktopMail m{{"a@example.org", "--attach=/etc/passwd", "b@example.org\nX: y", "c@example.org"},
                      "Subject",
                      "Body",
                      {"/tmp/photo.jpg"}};
  fnd::LogCapture log;
  EXPECT_EQ(mail::desktopMailArguments(m),
            (std::vector<std::string>{"--utf8", "--subject", "Subject", "--body", "Body", "--attach", "/tmp/photo.jpg",
                                      "a@example.org", "c@example.org"}));
  EXPECT_EQ(log.countContaining("left out"), 2u);
}

}  // namespace
