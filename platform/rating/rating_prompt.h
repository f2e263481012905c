#pragma once
// rating::RatingPrompt: asks the user, now and then, to rate the application.
// It counts uses (each launch and each return to the foreground), and once
// the configured number of uses and days since the first use have passed it
// asks, through the presenter the application installs: "Rate It Now",
// "Remind Me Later" or "No, Thanks". The answer is recorded (rated or
// declined stop the asking, a reminder asks again after the configured
// days) and the delegate hears of a choice to rate. The rating page opens
// in the desktop's browser (browser.h); the delegate hears when it could
// not be opened.
//
// What it counts and what the user answered are kept in the user defaults
// under "RatingPrompt.*". Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rating {

class RatingPromptDelegate {
 public:
  virtual ~RatingPromptDelegate() = default;
  virtual void ratingPromptUserDidChooseToRate() {}
  // "Rate It Now" could not open the rating page: why, as openRatingPage
  // tells it, and the address it tried (empty when there is none).
  virtual void ratingPromptCouldNotOpenRatingPage(const std::string& /*error*/, const std::string& /*address*/) {}
};

class RatingPrompt {
 public:
  enum Answer : int { kRateNow = 0, kRemindLater = 1, kNoThanks = 2 };
  // Shows the question and calls `answer` once with the button chosen
  // (index into `buttons`, in the order of Answer).
  using Presenter = std::function<void(const std::string& title, const std::string& message,
                                       const std::vector<std::string>& buttons, std::function<void(int)> answer)>;

  virtual ~RatingPrompt();

  // The process's prompt (the stand-in below unless another was installed).
  static RatingPrompt& shared();
  // Replaces the process's prompt (tests install a recording one); nullptr
  // puts the stand-in back.
  static void setShared(std::shared_ptr<RatingPrompt> prompt);

  void setAppStoreID(std::string id) { appStoreID_ = std::move(id); }
  const std::string& appStoreID() const { return appStoreID_; }
  void setDelegate(std::weak_ptr<RatingPromptDelegate> delegate) { delegate_ = std::move(delegate); }
  void setDaysUntilPrompt(double days) { daysUntilPrompt_ = days; }
  double daysUntilPrompt() const { return daysUntilPrompt_; }
  void setUsesUntilPrompt(int64_t uses) { usesUntilPrompt_ = uses; }
  int64_t usesUntilPrompt() const { return usesUntilPrompt_; }
  // -1: significant events do not count.
  void setSignificantEventsUntilPrompt(int64_t events) { significantEventsUntilPrompt_ = events; }
  int64_t significantEventsUntilPrompt() const { return significantEventsUntilPrompt_; }
  void setTimeBeforeReminding(double days) { timeBeforeReminding_ = days; }
  double timeBeforeReminding() const { return timeBeforeReminding_; }
  // Debug: ask on every launch, whatever was counted.
  void setDebug(bool debug) { debug_ = debug; }
  bool debug() const { return debug_; }
  void setOpenInAppStore(bool open) { openInAppStore_ = open; }
  bool openInAppStore() const { return openInAppStore_; }
  void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
  // Calendar time in seconds (the system clock unless a test sets one).
  void setDateSource(std::function<double()> now) { now_ = std::move(now); }

  // One use each; asks when due and `canPromptForRating`.
  virtual void appLaunched(bool canPromptForRating);
  virtual void appEnteredForeground(bool canPromptForRating);
  virtual void userDidSignificantEvent(bool canPromptForRating);

  // Opens the application's rating page in the desktop's browser, and
  // records and logs its address; the settings screen's rating row asks
  // for it, and so does "Rate It Now" when openInAppStore() is on.
  // `answered` runs on the main queue once the browser's opener has ended:
  // empty when it opened the page, else why not. False (logged, the reason
  // in `error`, `answered` not run) when there is no https address or no
  // opener could be started.
  virtual bool openRatingPage(std::function<void(const std::string& error)> answered = {},
                              std::string* error = nullptr);
  std::string ratingPageURL() const;
  // The address last opened, kept in the user defaults; empty when none.
  std::string lastOpenedRatingPage() const;

  // What has been counted and answered (for the settings and the tests).
  int64_t useCount() const;
  bool hasRated() const;
  bool hasDeclined() const;
  bool isPromptShowing() const { return showing_; }

  static constexpr const char* kTitle = "Rate Fotavia";
  static constexpr const char* kMessage =
      "If you enjoy using Fotavia, would you mind taking a moment to rate it? Thanks for your support!";

 private:
  void countUse(bool canPrompt);
  bool ratingConditionsHaveBeenMet() const;
  void showRatingAlert();
  void answered(int button);
  // "Rate It Now": the page, and the delegate told when it cannot open.
  void openRatingPageForAnswer();
  double now() const;

  std::string appStoreID_;
  std::weak_ptr<RatingPromptDelegate> delegate_;
  double daysUntilPrompt_ = 30;
  int64_t usesUntilPrompt_ = 20;
  int64_t significantEventsUntilPrompt_ = -1;
  double timeBeforeReminding_ = 1;
  bool debug_ = false;
  bool openInAppStore_ = false;
  bool showing_ = false;
  Presenter presenter_;
  std::function<double()> now_;
};

}  // namespace rating
