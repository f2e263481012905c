/*
 * Decides when to ask for a rating and keeps the outcome in the user defaults. Launches and
 * returns to the foreground go through countUse, significant events have a counter of their own,
 * and both then test ratingConditionsHaveBeenMet and may call showRatingAlert. The presenter hands
 * its button to answered, which records the choice and, for a choice to rate, may open the page.
 * Counts, dates and answers outlive the process, while thresholds, presenter, delegate and the
 * showing flag live in the object and must be set on each run.
 */
#include "platform/rating/rating_prompt.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/rating/browser.h"

namespace rating {

namespace {

// These strings are the stored names: renaming one leaves the value saved under the old name
// unread, so a user who declined would be asked again.
constexpr const char* kFirstUseDate = "RatingPrompt.FirstUseDate";
constexpr const char* kUseCount = "RatingPrompt.UseCount";
constexpr const char* kSignificantEventCount = "RatingPrompt.SignificantEventCount";
constexpr const char* kRated = "RatingPrompt.Rated";
constexpr const char* kDeclined = "RatingPrompt.Declined";
constexpr const char* kReminderRequestDate = "RatingPrompt.ReminderRequestDate";
constexpr const char* kRatingPageOpened = "RatingPrompt.RatingPageOpened";
constexpr const char* kRatingPageSetting = "RatingPageURL";
constexpr double kSecondsPerDay = 86400;

// The ID becomes part of the rating page's address, so a slash, space or question mark in it must
// not pass. The lambda takes unsigned char because isalnum is undefined for negative values.
bool isPlainStoreID(const std::string& id) {
  return !id.empty() && id.size() <= 32 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Holds null until shared() or setShared() fills it. The pointer is never deleted, so it can still
// be used while statics are torn down.
std::shared_ptr<RatingPrompt>& installed() {
  static auto* prompt = new std::shared_ptr<RatingPrompt>();
  return *prompt;
}

// Each key the prompt keeps, with what it may hold: a value out of range
// (a count below zero, a date that is no time since 1970 up to the year
// 2286) reads as unset and is told once by the settings.
fnd::UserDefaults& defaults() {
  // A static's initializer runs once, so the rules are in place before the first read or write
  // made through this function.
  static const bool declared = [] {
    using Defaults = fnd::UserDefaults;
    Defaults& shared = Defaults::shared();
    constexpr double kLatestDate = 1e10;
    // Just under the largest int64_t, about 9.223e18, so the limit is itself a valid count.
    constexpr double kMostCount = 9.2e18;
    shared.declareRule(kFirstUseDate, Defaults::doubleRule(0, kLatestDate));
    shared.declareRule(kReminderRequestDate, Defaults::doubleRule(0, kLatestDate));
    shared.declareRule(kUseCount, Defaults::integerRule(0, kMostCount));
    shared.declareRule(kSignificantEventCount, Defaults::integerRule(0, kMostCount));
    shared.declareRule(kRated, Defaults::boolRule());
    shared.declareRule(kDeclined, Defaults::boolRule());
    shared.declareRule(kRatingPageOpened, Defaults::stringRule(2048));
    shared.declareRule(kRatingPageSetting, Defaults::stringRule(2048));
    return true;
  }();
  (void)declared;
  return fnd::UserDefaults::shared();
}

}  // namespace

RatingPrompt::~RatingPrompt() = default;

// The reference is good only while something owns the prompt: setShared drops the share held here.
RatingPrompt& RatingPrompt::shared() {
  auto& prompt = installed();
  if (!prompt) prompt = std::make_shared<RatingPrompt>();
  return *prompt;
}

// After nullptr the next shared() builds a fresh prompt with default thresholds and no presenter,
// so the application's settings have to be made again.
void RatingPrompt::setShared(std::shared_ptr<RatingPrompt> prompt) { installed() = std::move(prompt); }

// Dates are compared across runs, so this has to be calendar time; a steady clock may start anew
// with each boot.
double RatingPrompt::now() const {
  if (now_) return now_();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t RatingPrompt::useCount() const { return defaults().getInteger(kUseCount); }
bool RatingPrompt::hasRated() const { return defaults().getBool(kRated); }
bool RatingPrompt::hasDeclined() const { return defaults().getBool(kDeclined); }

void RatingPrompt::appLaunched(bool canPromptForRating) { countUse(canPromptForRating); }

void RatingPrompt::appEnteredForeground(bool canPromptForRating) { countUse(canPromptForRating); }

// Adds no use and sets no first-use date; only countUse does that.
void RatingPrompt::userDidSignificantEvent(bool canPromptForRating) {
  defaults().incrementInteger(kSignificantEventCount);
  if (canPromptForRating && ratingConditionsHaveBeenMet()) showRatingAlert();
}

// The use is counted before the test, so it counts towards its own question: with the default of
// 20, the 20th use can already ask. The first-use date is written once and then left alone.
void RatingPrompt::countUse(bool canPrompt) {
  if (!defaults().hasValue(kFirstUseDate)) defaults().setDouble(kFirstUseDate, now());
  defaults().incrementInteger(kUseCount);
  if (canPrompt && ratingConditionsHaveBeenMet()) showRatingAlert();
}

// Debug passes over all the checks, recorded answers included. Otherwise each check can only hold
// the question back.
bool RatingPrompt::ratingConditionsHaveBeenMet() const {
  if (debug_) return true;
  if (hasRated() || hasDeclined() || showing_) return false;
  const double t = now();
  // With the default 30 days the wait is 30 * 86400 = 2,592,000 seconds. A clock set back before
  // the first use gives a negative difference, which also waits.
  if (t - defaults().getDouble(kFirstUseDate) < daysUntilPrompt_ * kSecondsPerDay) return false;
  if (useCount() < usesUntilPrompt_) return false;
  // A negative threshold turns this check off.
  if (significantEventsUntilPrompt_ >= 0 &&
      defaults().getInteger(kSignificantEventCount) < significantEventsUntilPrompt_) {
    return false;
  }
  // Applies only after "Remind Me Later". Uses and days already reached still count, so by default
  // the question can return one day later.
  if (defaults().hasValue(kReminderRequestDate) &&
      t - defaults().getDouble(kReminderRequestDate) < timeBeforeReminding_ * kSecondsPerDay) {
    return false;
  }
  return true;
}

// Without a presenter nothing is recorded and the flag stays clear, so the next due use tries
// again.
void RatingPrompt::showRatingAlert() {
  if (!presenter_) {
    fnd::log("RatingPrompt: no presenter, the rating question is not asked");
    return;
  }
  // Set before the call because a presenter may answer at once; set afterwards, it would stay true
  // and block later questions.
  showing_ = true;
  // The button order must match Answer, as the index is all that comes back. The callback holds a
  // bare this, so the prompt must outlive the question.
  presenter_(kTitle, kMessage, {"Rate It Now", "Remind Me Later", "No, Thanks"},
             [this](int button) { answered(button); });
}

// An index outside Answer ends the question but records nothing, so it can be asked again at the
// next due use.
void RatingPrompt::answered(int button) {
  if (!showing_) return;  // one answer per question
  showing_ = false;
  switch (button) {
    case kRateNow:
      // No store to open: the choice itself is what is kept.
      defaults().setBool(kRated, true);
      // The rating is already recorded here, so a page that fails to open does not bring the
      // question back.
      if (openInAppStore_) openRatingPageForAnswer();
      if (auto delegate = delegate_.lock()) delegate->ratingPromptUserDidChooseToRate();
      break;
    case kRemindLater:
      defaults().setDouble(kReminderRequestDate, now());
      break;
    case kNoThanks:
      defaults().setBool(kDeclined, true);
      break;
    default:
      fnd::logf("RatingPrompt: unknown answer %d", button);
      break;
  }
}

void RatingPrompt::openRatingPageForAnswer() {
  // The person who chose to rate expects the page: one that cannot open is
  // told, whether that is known at once or only once the opener has ended.
  const auto tell = [delegate = delegate_, address = ratingPageURL()](const std::string& error) {
    if (error.empty()) return;
    if (auto told = delegate.lock()) told->ratingPromptCouldNotOpenRatingPage(error, address);
  };
  std::string error;
  // A false return means the callback will not run, so the failure is told here; the two paths
  // never both tell it.
  if (!openRatingPage(tell, &error)) tell(error);
}

// The setting wins over the store ID and is passed on unchecked; openWebPage refuses it later if
// it is not https.
std::string RatingPrompt::ratingPageURL() const {
  const std::string configured = defaults().getString(kRatingPageSetting);
  if (!configured.empty()) return configured;
  if (!isPlainStoreID(appStoreID_)) return {};
  return "https://store.fotavia.example/app/id" + appStoreID_ + "/write-review";
}

std::string RatingPrompt::lastOpenedRatingPage() const { return defaults().getString(kRatingPageOpened); }

bool RatingPrompt::openRatingPage(std::function<void(const std::string& error)> answered, std::string* error) {
  const std::string url = ratingPageURL();
  if (url.empty()) {
    fnd::log("RatingPrompt: no rating page to open (no app store ID)");
    if (error) *error = "there is no rating page address";
    return false;
  }
  fnd::logf("RatingPrompt: opening the rating page %s", fnd::printableForLog(url, 200).c_str());
  if (!openWebPage(url, std::move(answered), error)) return false;
  // Recorded once the opener has started, not once the page has shown. A refused address leaves
  // the earlier record in place.
  defaults().setString(kRatingPageOpened, url);
  return true;
}

}  // namespace rating
