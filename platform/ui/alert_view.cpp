#include "platform/ui/alert_view.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
constexpr const char* kBoldFontName = "Futura-Medium";
constexpr double kPadding = 16;
constexpr double kTitleHeight = 26;
constexpr double kMessageLineHeight = 20;
constexpr double kFieldHeight = 30;
constexpr double kFieldGap = 10;
const gfx::Color kButtonColor = gfx::Color::rgb(1.0, 0.847, 0.0);

std::weak_ptr<AlertView>& lastShown() {
  static std::weak_ptr<AlertView> alert;
  return alert;
}

// Alerts asked to show while another one was up, oldest first.
std::deque<std::shared_ptr<AlertView>>& waiting() {
  static std::deque<std::shared_ptr<AlertView>> queue;
  return queue;
}

// True while an answered alert's callback runs: what it shows waits its turn.
bool answering = false;

// What runs once no alert is open any more.
std::vector<std::function<void()>>& afterAnswers() {
  static std::vector<std::function<void()>> work;
  return work;
}

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::string cancelButtonTitle,
                     std::string otherButtonTitle, Callback callback)
    : title_(std::move(title)), message_(std::move(message)), callback_(std::move(callback)) {
  buttonTitles_.push_back(std::move(cancelButtonTitle));
  if (!otherButtonTitle.empty()) buttonTitles_.push_back(std::move(otherButtonTitle));
}

AlertView::~AlertView() = default;

// Return and Escape in the field answer the alert.
class AlertView::FieldDelegate : public TextFieldDelegate {
 public:
  explicit FieldDelegate(AlertView* alert) : alert_(alert) {}
  void textFieldDidReturn(TextField&) override {
    if (!alert_->isKeyRepeat()) alert_->clickButtonAtIndex(alert_->returnButtonIndex());
  }
  void textFieldDidEscape(TextField&) override {
    if (!alert_->isKeyRepeat()) alert_->clickButtonAtIndex(0);
  }

 private:
  AlertView* alert_;  // the alert owns this delegate
};

int AlertView::addButtonWithTitle(std::string title) {
  if (asked_) {
    fnd::logf("ui: the alert \"%s\" is shown already; no button is added", fnd::printableForLog(title_).c_str());
    return -1;
  }
  buttonTitles_.push_back(std::move(title));
  return numberOfButtons() - 1;
}

void AlertView::setReturnButtonIndex(int index) {
  if (asked_) {
    fnd::logf("ui: the alert \"%s\" is shown already; its Return button stays",
              fnd::printableForLog(title_).c_str());
    return;
  }
  returnButton_ = index;
}

int AlertView::returnButtonIndex() const {
  if (!returnButton_) return numberOfButtons() > 1 ? 1 : 0;
  return *returnButton_ >= 0 && *returnButton_ < numberOfButtons() ? *returnButton_ : kNoButton;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  if (style_ == AlertViewStyle::Default) textField_.reset();
}

std::shared_ptr<TextField> AlertView::textField() {
  if (style_ != AlertViewStyle::PlainTextInput) return nullptr;
  if (!textField_) {
    textField_ = std::make_shared<TextField>();
    textField_->setFont(Font::named(kFontName, 16));
  }
  return textField_;
}

std::shared_ptr<AlertView> AlertView::visibleAlert() {
  auto alert = lastShown().lock();
  return alert && alert->isVisible() ? alert : nullptr;
}

bool AlertView::anyAlertOpen() { return answering || visibleAlert() || !waiting().empty(); }

void AlertView::afterAlertsAnswered(std::function<void()> work) {
  if (!work) return;
  if (!anyAlertOpen()) {
    work();
    return;
  }
  afterAnswers().push_back(std::move(work));
}

void AlertView::build() {
  const Font titleFont = Font::named(kBoldFontName, 18);
  const Font messageFont = Font::named(kFontName, 15);
  const std::vector<std::string> lines = wrapTextToWidth(message_, messageFont, kWidth - 2 * kPadding);
  const auto field = textField();
  const bool stacked = buttonTitles_.size() > 2;
  const double buttonsHeight = stacked ? kButtonHeight * buttonTitles_.size() : kButtonHeight;
  const double messageHeight = lines.size() * kMessageLineHeight;
  const gfx::Rect screen = superview() ? superview()->bounds() : bounds();
  // Too tall for the window, the message gives up the room it lacks (down
  // to one line) and scrolls: the title and every button stay touchable.
  const double rest = kPadding + kTitleHeight + (field ? kFieldGap + kFieldHeight : 0) + kPadding + buttonsHeight;
  const double room = screen.height() - 2 * kWindowMargin - rest;
  const double shownMessageHeight =
      messageHeight > room ? std::min(messageHeight, std::max(std::floor(room), kMessageLineHeight)) : messageHeight;
  const double height = rest + shownMessageHeight;
  setFrame(screen);
  setBackgroundColor(gfx::Color::rgb(0, 0, 0, kVeilAlpha));
  setUserInteractionEnabled(true);

  box_ = std::make_shared<View>(gfx::makeRect(std::round((screen.width() - kWidth) / 2),
                                              std::round((screen.height() - height) / 2), kWidth, height));
  // Opaque and well below the dimmed screen, with a light edge: nothing
  // behind shows through the texts, and the box stands apart from the veil.
  box_->setBackgroundColor(gfx::Color::white(0.05));
  box_->setBorderColor(gfx::Color::white(0.3));
  box_->setBorderWidth(1);
  box_->setCornerRadius(10);
  addSubview(box_);

  auto title = std::make_shared<Label>(gfx::makeRect(kPadding, kPadding, kWidth - 2 * kPadding, kTitleHeight));
  title->setFont(titleFont);
  title->setTextColor(gfx::Color::white(1));
  title->setTextAlignment(TextAlignment::Center);
  title->setText(title_);
  box_->addSubview(title);
  double y = kPadding + kTitleHeight;
  // The message's lines stand in the box, or in a scroll view that holds
  // them when they do not all fit.
  View* messageHolder = box_.get();
  double lineY = y;
  messageScroll_.reset();
  if (shownMessageHeight < messageHeight) {
    messageScroll_ = std::make_shared<ScrollView>(
        gfx::makeRect(kPadding, y, kWidth - 2 * kPadding, shownMessageHeight));
    messageScroll_->setContentSize({kWidth - 2 * kPadding, messageHeight});
    messageScroll_->setShowsVerticalScrollIndicator(true);
    box_->addSubview(messageScroll_);
    messageHolder = messageScroll_.get();
    lineY = 0;
  }
  const double lineX = messageScroll_ ? 0 : kPadding;
  for (const std::string& text : lines) {
    auto line = std::make_shared<Label>(gfx::makeRect(lineX, lineY, kWidth - 2 * kPadding, kMessageLineHeight));
    line->setFont(messageFont);
    line->setTextColor(gfx::Color::white(0.85));
    line->setTextAlignment(TextAlignment::Center);
    line->setText(text);
    messageHolder->addSubview(line);
    lineY += kMessageLineHeight;
  }
  y += shownMessageHeight;
  if (field) {
    field->setFrame(gfx::makeRect(kPadding, y + kFieldGap, kWidth - 2 * kPadding, kFieldHeight));
    if (!fieldDelegate_) fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    field->setDelegate(fieldDelegate_);
    box_->addSubview(field);
    y += kFieldGap + kFieldHeight;
  }
  y += kPadding;
  auto rule = std::make_shared<View>(gfx::makeRect(0, y, kWidth, 1));
  rule->setBackgroundColor(gfx::Color::white(0.3));
  box_->addSubview(rule);

  const auto self = std::static_pointer_cast<AlertView>(sharedView());
  const double w = stacked ? kWidth : kWidth / buttonTitles_.size();
  buttons_.clear();
  for (size_t i = 0; i < buttonTitles_.size(); ++i) {
    // Stacked, the cancel button comes last.
    const size_t slot = stacked ? (i == 0 ? buttonTitles_.size() - 1 : i - 1) : i;
    const gfx::Rect frame = stacked ? gfx::makeRect(0, y + 1 + kButtonHeight * slot, w, kButtonHeight - 1)
                                    : gfx::makeRect(w * slot, y + 1, w, kButtonHeight - 1);
    auto button = std::make_shared<Button>(frame);
    button->setTitle(buttonTitles_[i], ControlState::Normal);
    button->setTitleColor(kButtonColor, ControlState::Normal);
    button->setTitleColor(gfx::Color::white(1), ControlState::Highlighted);
    // The emphasised title is the one Return gives, and no other: the look
    // never points at an answer the key does not give.
    const bool emphasised = static_cast<int>(i) == returnButtonIndex();
    button->titleLabel()->setFont(emphasised ? titleFont.withSize(17) : messageFont.withSize(17));
    button->setTag(static_cast<int>(i));
    if (i == 0) button->addKeyEquivalent(Key::Escape);
    if (static_cast<int>(i) == returnButtonIndex()) button->addKeyEquivalent(Key::Return);
    button->addTarget(self, &AlertView::onButton, ControlEvent::TouchUpInside);
    box_->addSubview(button);
    buttons_.push_back(button);
    if (slot > 0) {
      auto divider = std::make_shared<View>(stacked ? gfx::makeRect(0, frame.minY() - 1, w, 1)
                                                    : gfx::makeRect(frame.minX(), y + 1, 1, kButtonHeight - 1));
      divider->setBackgroundColor(gfx::Color::white(0.3));
      box_->addSubview(divider);
    }
  }
}

bool AlertView::show() {
  if (isVisible() || isWaiting()) return true;
  asked_ = true;
  if (!Application::shared().keyWindow()) {
    fnd::logf("ui: no window to show the alert \"%s\" on", title_.c_str());
    return false;
  }
  if (answering || visibleAlert() || !waiting().empty()) {
    waiting().push_back(std::static_pointer_cast<AlertView>(sharedView()));
    if (!answering && !visibleAlert()) showNextWaiting();
    return true;
  }
  return present();
}

bool AlertView::isWaiting() const {
  const auto& queue = waiting();
  return std::any_of(queue.begin(), queue.end(), [this](const auto& alert) { return alert.get() == this; });
}

bool AlertView::present() {
  const std::shared_ptr<Window> window = Application::shared().keyWindow();
  if (!window) {
    fnd::logf("ui: no window to show the alert \"%s\" on", title_.c_str());
    return false;
  }
  previousFocus_ = window->focusedView();
  window->addSubview(sharedView());
  build();
  lastShown() = std::static_pointer_cast<AlertView>(sharedView());
  if (!textField_ || !textField_->becomeFirstResponder()) becomeFirstResponder();
  return true;
}

// A key held from before the alert showed reaches it only as repeats (the
// window ends a press when the focus moves here), and a repeat of a key
// pressed while it shows is the same press again: neither answers.
void AlertView::keyDown(Key key) {
  if (!isKeyRepeat()) performKeyEquivalent(key);
}

bool AlertView::isKeyRepeat() const {
  const Window* window = this->window();
  return window && window->isHandlingKeyRepeat();
}

bool AlertView::performKeyEquivalent(Key key) {
  if (!isVisible()) return false;
  View::performKeyEquivalent(key);
  return true;
}

// Hands the answer to the callback (once); the next waiting alert shows when the
// outermost answer is done, not from inside a callback that shows alerts itself.
void AlertView::answer(int index) {
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  const bool outer = !answering;
  answering = true;
  if (callback) callback(*this, index);
  if (!outer) return;
  answering = false;
  showNextWaiting();
  if (anyAlertOpen()) return;
  const std::vector<std::function<void()>> work = std::move(afterAnswers());
  afterAnswers().clear();
  for (const auto& w : work) w();
}

void AlertView::showNextWaiting() {
  auto& queue = waiting();
  while (!queue.empty() && !visibleAlert()) {
    const std::shared_ptr<AlertView> next = std::move(queue.front());
    queue.pop_front();
    next->present();  // one that finds no window is dropped (logged)
  }
}

void AlertView::dismissWithClickedButtonIndex(int index) {
  if (index < 0 || index >= numberOfButtons()) return;
  if (isVisible()) {
    clickButtonAtIndex(index);
    return;
  }
  auto& queue = waiting();
  const auto it = std::find_if(queue.begin(), queue.end(), [this](const auto& alert) { return alert.get() == this; });
  if (it == queue.end()) return;
  const std::shared_ptr<AlertView> keep = std::move(*it);
  queue.erase(it);
  answer(index);
}

gfx::Rect AlertView::buttonFrameInWindow(int index) const {
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return {};
  return buttons_[index]->convertRectToView(buttons_[index]->bounds(), nullptr);
}

gfx::Rect AlertView::boxFrameInWindow() const {
  if (!box_) return {};
  return box_->convertRectToView(box_->bounds(), nullptr);
}

void AlertView::onButton(Control& sender) { clickButtonAtIndex(sender.tag()); }

void AlertView::clickButtonAtIndex(int index) {
  if (index < 0 || index >= numberOfButtons() || !isVisible()) return;
  // The alert may be the last owner of itself once it leaves the window.
  const std::shared_ptr<View> keep = sharedView();
  Window* window = this->window();
  const bool hadFocus = isFirstResponder() || (textField_ && textField_->isFirstResponder());
  if (textField_) textField_->resignFirstResponder();
  resignFirstResponder();
  removeFromSuperview();
  if (const std::shared_ptr<View> previous = previousFocus_.lock();
      hadFocus && previous && previous->window() == window) {
    previous->becomeFirstResponder();
  }
  previousFocus_.reset();
  answer(index);
}

}  // namespace ui
