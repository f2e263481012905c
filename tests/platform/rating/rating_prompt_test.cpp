// The rating prompt: when it asks, and what each answer leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/rating/rating_prompt.h"
#include "tests/support/forked_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace rating_prompt_test {

// Drives one rating prompt through its uses, events and answers and checks when it asks and what
// it remembers. The fixture replaces the clock, the window and the delegate, so a test moves days
// by adding to a number, sees each question as a title in a list, and answers it by calling the
// stored callback. The counts and answers live in the user defaults of a temporary home, which is
// how a reload or a second process can be checked against them. The last test follows an answer on
// to the browser, played by a script on the PATH.
constexpr double kDay = 86400;

class Rater : public rating::RatingPromptDelegate {
 public:
  void ratingPromptUserDidChooseToRate() override { ++chose; }
  int chose = 0;
};

class RatingPromptTest : public ::testing::Test {
 protected:
  // The members are built in declaration order: the folder, then the variable that names it, then
  // the prompt. The defaults are reloaded only after that, so they are read from the empty home
  // and not from an earlier test's.
  RatingPromptTest() : home_("FOTAVIA_HOME", dir_.path().string()) {
    fnd::UserDefaults::shared().reload();
    // As the launch configures it.
    prompt.setDaysUntilPrompt(0);
    prompt.setUsesUntilPrompt(3);
    prompt.setSignificantEventsUntilPrompt(-1);
    prompt.setTimeBeforeReminding(2);
    prompt.setOpenInAppStore(true);
    prompt.setDelegate(rater);
    prompt.setDateSource([this] { return date; });
    // Nothing is shown and nothing is answered here: the callback is kept, so the question stays
    // open until a test calls answer().
    prompt.setPresenter([this](const std::string& title, const std::string&, const std::vector<std::string>& buttons,
                               std::function<void(int)> answer) {
      asked.push_back(title);
      EXPECT_EQ(buttons.size(), 3u);
      pending = std::move(answer);
    });
  }
  ~RatingPromptTest() override { fnd::UserDefaults::shared().reload(); }

  // The callback is moved out and the member cleared before the call, so one question can be
  // answered once only, and a new question raised during the call would not be overwritten
  // afterwards. Answering when nothing was asked fails the test.
  void answer(int button) {
    auto a = std::move(pending);
    pending = nullptr;
    ASSERT_TRUE(a);
    a(button);
  }

  testsupport::TempDir dir_;
  ScopedEnv home_;
  rating::RatingPrompt prompt;
  std::shared_ptr<Rater> rater = std::make_shared<Rater>();
  std::vector<std::string> asked;
  std::function<void(int)> pending;
  // Seconds, as kDay is. It moves only when a test adds to it, so the waits are exact and take no
  // real time.
  double date = 1.7e9;
};

TEST_F(RatingPromptTest, AsksOnTheThirdUseAndRecordsARating) {
  prompt.appLaunched(true);
  prompt.appEnteredForeground(true);
  EXPECT_TRUE(asked.empty());
  // This is the third use and reaches the threshold, but false forbids the question. It is not
  // lost: the next use that may ask, the fourth, brings it up.
  prompt.appEnteredForeground(false);  // counted, but may not ask now
  EXPECT_TRUE(asked.empty());
  prompt.appLaunched(true);
  ASSERT_EQ(asked, std::vector<std::string>{"Rate Fotavia"});
  EXPECT_EQ(prompt.useCount(), 4);
  prompt.appEnteredForeground(true);
  EXPECT_EQ(asked.size(), 1u) << "not again while the question is open";

  answer(rating::RatingPrompt::kRateNow);
  EXPECT_TRUE(prompt.hasRated());
  EXPECT_EQ(rater->chose, 1);
  prompt.appLaunched(true);
  EXPECT_EQ(asked.size(), 1u) << "a rating ends the asking";

  // Kept across launches.
  fnd::UserDefaults::shared().reload();
  EXPECT_TRUE(prompt.hasRated());
  // Four uses up to the question, one while it was open and one after the rating: uses go on being
  // counted when there is nothing left to ask.
  EXPECT_EQ(prompt.useCount(), 6);
}

TEST_F(RatingPromptTest, ARemindAsksAgainAfterTwoDaysANoNever) {
  for (int i = 0; i < 3; ++i) prompt.appLaunched(true);
  answer(rating::RatingPrompt::kRemindLater);
  // The reminder is due 172800 seconds after the answer. This stops 60 short of it, and the 120
  // added below land 60 past it.
  date += 2 * kDay - 60;
  prompt.appLaunched(true);
  EXPECT_EQ(asked.size(), 1u);
  date += 120;
  prompt.appLaunched(true);
  ASSERT_EQ(asked.size(), 2u);
  answer(rating::RatingPrompt::kNoThanks);
  EXPECT_TRUE(prompt.hasDeclined());
  EXPECT_EQ(rater->chose, 0);
  date += 30 * kDay;
  prompt.appLaunched(true);
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(RatingPromptTest, DaysAndSignificantEventsHoldTheQuestionBack) {
  prompt.setDaysUntilPrompt(1);
  prompt.setSignificantEventsUntilPrompt(1);
  for (int i = 0; i < 3; ++i) prompt.appLaunched(true);
  // Four uses and a full day now meet two of the three conditions. The event below supplies the
  // last one and asks by itself, without waiting for another use.
  date += kDay;
  prompt.appLaunched(true);
  EXPECT_TRUE(asked.empty()) << "no significant event yet";
  prompt.userDidSignificantEvent(true);
  EXPECT_EQ(asked.size(), 1u);
}

// Two windows count uses in one home: every use counts, and a "No, Thanks"
// given in one window stays when the other is used after it.
TEST_F(RatingPromptTest, TwoWindowsCountEveryUseAndKeepEachOthersAnswer) {
  prompt.appLaunched(false);
  // The other process has its own copy of the prompt and of the asked list, so what it does can
  // reach this one only through the stored defaults.
  testsupport::ForkedProcess other([this] {
    prompt.setDebug(true);  // asked whatever the count
    prompt.appEnteredForeground(true);
    ASSERT_EQ(asked.size(), 1u);
    answer(rating::RatingPrompt::kNoThanks);
    prompt.appEnteredForeground(false);
  });
  prompt.appEnteredForeground(false);
  EXPECT_TRUE(other.work());
  prompt.appEnteredForeground(true);
  // One use before the split, two in the other window and two here. A window that wrote back its
  // own remembered count would lose some of them.
  EXPECT_EQ(prompt.useCount(), 5);
  EXPECT_TRUE(prompt.hasDeclined());
  EXPECT_TRUE(asked.empty()) << "declined in the other window";
  fnd::UserDefaults::shared().reload();
  EXPECT_EQ(prompt.useCount(), 5);
  EXPECT_TRUE(prompt.hasDeclined());
}

TEST_F(RatingPromptTest, WithoutAPresenterNothingIsAskedOrRecorded) {
  prompt.setPresenter(nullptr);
  fnd::LogCapture log;
  for (int i = 0; i < 3; ++i) prompt.appLaunched(true);
  // The first two launches are below the threshold, so only the third gets as far as looking for a
  // presenter.
  EXPECT_EQ(log.countContaining("no presenter"), 1u);
  EXPECT_FALSE(prompt.hasRated());
  EXPECT_FALSE(prompt.hasDeclined());
  EXPECT_FALSE(prompt.isPromptShowing());
}

// The rating page opens in the desktop's browser: xdg-open, found on the
// PATH, gets the address as its one argument, and only an https address is
// ever handed over.
TEST_F(RatingPromptTest, OpeningTheRatingPageHandsItsHttpsAddressToXdgOpen) {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  ScopedEnv path("PATH", bin.string());
  // The script writes the number of arguments, then each on its own line. It fills a .part file
  // and renames it, so the waiting test never reads a half-written answer. The move is called by
  // its full path because PATH now holds this folder alone.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.part\"\n/bin/mv \"$0.part\" \"$0.args\"\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const auto arguments = bin / "xdg-open.args";
  const auto told = [&] {
    EXPECT_TRUE(dispatch::runUntil([&] { return std::filesystem::exists(arguments); }, 20));
    std::ifstream in(arguments);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  fnd::LogCapture log;
  std::string error;
  EXPECT_FALSE(prompt.openRatingPage({}, &error)) << "no app store ID, no address";
  EXPECT_NE(error, "");
  EXPECT_EQ(prompt.lastOpenedRatingPage(), "");

  prompt.setAppStoreID("1234567");
  ASSERT_TRUE(prompt.openRatingPage());
  const std::string page = prompt.lastOpenedRatingPage();
  EXPECT_NE(page.find("1234567"), std::string::npos);
  EXPECT_EQ(log.countContaining(page), 1u);
  EXPECT_EQ(told(), "1\n" + page + "\n");

  // The app store ID set above still stands, so each refusal also shows that a bad address in the
  // settings fails the call and does not fall back to the address built from the ID.
  for (const char* refused : {"http://example.com/rate", "file:///etc/passwd", "-https://example.com",
                              "https://example.com/a b", "https://example.com/\n--help", "javascript:alert(1)"}) {
    // Removed before each attempt, so that a file found after the loop could only come from a
    // refused address, and the last told() waits for a new call.
    std::filesystem::remove(arguments);
    fnd::UserDefaults::shared().setString("RatingPageURL", refused);
    error.clear();
    EXPECT_FALSE(prompt.openRatingPage({}, &error)) << refused;
    EXPECT_NE(error, "") << refused;
  }
  EXPECT_FALSE(std::filesystem::exists(arguments)) << "nothing refused reached xdg-open";

  fnd::UserDefaults::shared().setString("RatingPageURL", "https://example.com/rate");
  fnd::UserDefaults::shared().setString("RatingPrompt.RatingPageOpened", "");
  for (int use = 0; use < 3; ++use) prompt.appLaunched(true);
  answer(rating::RatingPrompt::kRateNow);
  EXPECT_EQ(prompt.lastOpenedRatingPage(), "https://example.com/rate") << "Rate It Now opens the page";
  EXPECT_EQ(told(), "1\nhttps://example.com/rate\n");
}

}  // namespace
