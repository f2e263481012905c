/*
 * Shows a mail for the user to add text to, then passes it on or drops it. The setters fill
 * message_, and refresh copies it into the views once they are loaded; typed text stays in
 * bodyField_ until composedMessage merges the two. send hands the result to the desktop's mail
 * program, or to the outbox when there is no such program, when the message has attachments or
 * when the program reports an error. Outcomes reach the delegate through finish, and a failed one
 * leaves the composer open for another try.
 */
#include "platform/mail/mail_composer.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/mail/desktop_mail.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_view.h"

namespace mail {
namespace {

constexpr const char* kFont = "AvenirNextCondensed-Regular";
constexpr double kRowHeight = 44;
constexpr double kInset = 15;
constexpr double kFieldHeight = 32;

// Lays the composer out for whatever size it is given.
class ComposerView : public ui::View {
 public:
  // layoutSubviews uses these unchecked, so loadView fills all seven before it calls setView.
  std::shared_ptr<ui::View> bar, toRow, toRule, subjectRow, subjectRule, body, field;
  void layoutSubviews() override {
    const double w = bounds().width(), h = bounds().height();
    double y = 0;
    bar->setFrame(gfx::makeRect(0, y, w, ui::NavigationBar::kHeight));
    y += ui::NavigationBar::kHeight;
    toRow->setFrame(gfx::makeRect(kInset, y, w - 2 * kInset, kRowHeight));
    y += kRowHeight;
    toRule->setFrame(gfx::makeRect(kInset, y, w - kInset, 1));
    subjectRow->setFrame(gfx::makeRect(kInset, y + 1, w - 2 * kInset, kRowHeight));
    y += kRowHeight + 1;
    subjectRule->setFrame(gfx::makeRect(kInset, y, w - kInset, 1));
    y += 9;
    // The text starts at the top of the space below the subject.
    const double room = std::max(0.0, h - y - kFieldHeight - 20);
    // The 52 units held back are a 10 unit gap, the 32 of the smallest field and 10 to spare. With
    // 300 left below the subject, the body gets at most 248 and the field still fits.
    const double height = std::min(room, body->sizeThatFits({w - 2 * kInset, room}).height);
    body->setFrame(gfx::makeRect(kInset, y, w - 2 * kInset, height));
    // A body of zero height takes no gap either, so the field moves up into its place.
    y += height + (height > 0 ? 10 : 0);
    // The text view takes the rest of the height: a mail runs over lines.
    field->setFrame(gfx::makeRect(kInset - ui::TextView::kTextInset, y, w - 2 * kInset + ui::TextView::kTextInset,
                                  std::max(kFieldHeight, h - y - kInset)));
  }
};

std::shared_ptr<ui::Label> rowLabel(double size, const gfx::Color& colour) {
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::named(kFont, size));
  label->setTextColor(colour);
  return label;
}

// The separator goes in only once there is text before it; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

MailComposeViewController::MailComposeViewController() = default;

MailComposeViewController::~MailComposeViewController() = default;

// The outbox is asked about only when no mail program is found. Looking for one can start xdg-mime
// and wait for its answer, so this is no cheap getter.
bool MailComposeViewController::canSendMail() { return desktopMailProgram().has_value() || canQueueMail(); }

// May be called before or after the view loads: the value is kept in message_, and loadView ends
// with the refresh that shows it.
void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
  message_.to = std::move(recipients);
  refresh();
}

void MailComposeViewController::setSubject(std::string subject) {
  message_.subject = std::move(subject);
  refresh();
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
  message_.body = std::move(body);
  // Decides later how composedMessage joins the typed text and which text send gives the mail
  // program.
  message_.bodyIsHTML = isHTML;
  refresh();
}

// No view shows the attachments, so no refresh follows. A single one is enough to make send choose
// the outbox.
void MailComposeViewController::addAttachmentData(fnd::Data data, std::string mimeType, std::string fileName) {
  message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::refresh() {
  if (!isViewLoaded()) return;
  toLabel_->setText("To: " + joined(message_.to));
  subjectLabel_->setText("Subject: " + message_.subject);
  bodyLabel_->setText(message_.body);
  view()->setNeedsLayout();
  if (auto item = bar_->topItem()) {
    item->setTitle(message_.subject.empty() ? "New Message" : message_.subject);
    bar_->setNeedsLayout();
  }
}

void MailComposeViewController::loadView() {
  const ui::ScreenProfile screen = ui::mainScreen();
  auto root = std::make_shared<ComposerView>();
  root->setFrame(gfx::makeRect(0, 0, screen.size.width, screen.size.height));
  root->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  root->setBackgroundColor(gfx::Color::white(0.12));

  bar_ = std::make_shared<ui::NavigationBar>();
  bar_->setBarTintColor(gfx::Color::white(0.18));
  bar_->setTitleFont(ui::Font::named(kFont, 20));
  bar_->setTintColor(gfx::Color::rgb(1.0, 0.847, 0.0));
  auto item = std::make_shared<ui::NavigationItem>("New Message");
  // The buttons hold a weak pointer because the controller owns the bar that owns them; a strong
  // one would keep the controller alive for good. shared_from_this needs the controller to be in a
  // shared_ptr already.
  const std::weak_ptr<MailComposeViewController> weak =
      std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  auto cancelItem = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel);
  cancelItem->setAction([weak](ui::BarButtonItem&) {
    if (auto self = weak.lock()) self->cancel();
  });
  auto sendItem = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Send);
  sendItem->setAction([weak](ui::BarButtonItem&) {
    if (auto self = weak.lock()) self->send();
  });
  item->setLeftBarButtonItem(cancelItem);
  item->setRightBarButtonItem(sendItem);
  bar_->setItem(item);
  root->bar = bar_;
  root->addSubview(bar_);

  toLabel_ = rowLabel(16, gfx::Color::white(0.85));
  subjectLabel_ = rowLabel(16, gfx::Color::white(0.85));
  bodyLabel_ = rowLabel(16, gfx::Color::white(0.95));
  bodyLabel_->setNumberOfLines(0);
  root->toRow = toLabel_;
  root->subjectRow = subjectLabel_;
  root->body = bodyLabel_;
  root->toRule = std::make_shared<ui::View>();
  root->subjectRule = std::make_shared<ui::View>();
  for (const auto& rule : {root->toRule, root->subjectRule}) rule->setBackgroundColor(gfx::Color::white(0.3));
  bodyField_ = std::make_shared<ui::TextView>();
  bodyField_->setFont(ui::Font::named(kFont, 16));
  root->field = bodyField_;
  for (const std::shared_ptr<ui::View>& view :
       {root->toRow, root->toRule, root->subjectRow, root->subjectRule, root->body, root->field}) {
    root->addSubview(view);
  }
  // Has to come before refresh, which returns early while no view is loaded.
  setView(root);
  refresh();
}

void MailComposeViewController::viewDidAppear(bool) {
  if (bodyField_) bodyField_->becomeFirstResponder();
}

// Works on a copy of message_, so sending again after a failure does not add the typed text twice.
// A plain body "Hi" and typed "Yes" give "Hi", a blank line and "Yes".
Message MailComposeViewController::composedMessage() const {
  Message message = message_;
  const std::string typed = bodyField_ ? bodyField_->text() : std::string();
  if (typed.empty()) return message;
  if (!message.bodyIsHTML) {
    message.body = message.body.empty() ? typed : message.body + "\n\n" + typed;
    return message;
  }
  // Escaping comes before the line breaks are added, or their tags would be escaped too.
  std::string escaped = escapeHTML(typed);
  // The replacement is five characters long and ends in a newline itself, so the search resumes
  // behind it: a newline at 1 moves to 5, and the search goes on from 6.
  for (size_t at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at + 5)) {
    escaped.replace(at, 1, "<br>\n");
  }
  const std::string paragraph = "<p>" + escaped + "</p>";
  // The paragraph goes in front of the last closing body tag, to stay inside the document; without
  // that tag it goes at the end.
  const size_t end = message.body.rfind("</body>");
  if (end == std::string::npos) {
    message.body += paragraph;
  } else {
    message.body.insert(end, paragraph);
  }
  return message;
}

void MailComposeViewController::finish(MailComposeResult result, const std::string& error) {
  if (finished_) return;
  // A failure keeps the composer going: what was typed is still to be sent.
  finished_ = result != MailComposeResult::Failed;
  // finished_ is already set here, so unless the result is a failure, a cancel or send made by the
  // delegate during this call does nothing.
  if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinish(*this, result, error);
}

void MailComposeViewController::cancel() {
  if (handingOver_ || askingToDiscard_ || finished_) return;
  const auto delegate = delegate_.lock();
  // Only typed text is worth a question; what the setters put in does not count. Without a
  // delegate there is nobody to ask, so the composer closes at once.
  if (!delegate || !bodyField_ || bodyField_->text().empty()) {
    finish(MailComposeResult::Cancelled, {});
    return;
  }
  // Set before asking, since the delegate may answer within the call and an answer counts only
  // while this is true. A refusal clears it, so Cancel can ask again.
  askingToDiscard_ = true;
  const std::weak_ptr<MailComposeViewController> weak =
      std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  delegate->mailComposeControllerAsksToDiscard(*this, [weak](bool discard) {
    const auto self = weak.lock();
    if (!self || !self->askingToDiscard_) return;  // one answer per question
    self->askingToDiscard_ = false;
    if (discard) self->finish(MailComposeResult::Cancelled, {});
  });
}

void MailComposeViewController::send() {
  if (finished_ || handingOver_) return;
  // A Send after a failed one tells of its own way alone.
  sentPath_.clear();
  sentToMailProgram_ = false;
  mailProgramError_.clear();
  outboxError_ = 0;
  // This one copy serves the mail program and the outbox alike; text typed while the program runs
  // is not in it.
  const Message message = composedMessage();
  const auto program = desktopMailProgram();
  // The mail program attaches files, not data: a message with attachments
  // waits in the outbox, which carries them.
  if (!program || !message.attachments.empty()) {
    queue(message);
    return;
  }
  const std::string typed = bodyField_ ? bodyField_->text() : std::string();
  // DesktopMail takes plain text, so with an HTML body only the typed text is passed. A plain body
  // already has the typed text merged in.
  const DesktopMail desktop{message.to, message.subject, message.bodyIsHTML ? typed : message.body, {}};
  const std::weak_ptr<MailComposeViewController> weak =
      std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  auto answered = [weak, message](const std::string& programError) {
    const auto self = weak.lock();
    if (!self) return;
    self->handingOver_ = false;
    if (programError.empty()) {
      self->sentToMailProgram_ = true;
      self->finish(MailComposeResult::Sent, {});
      return;
    }
    // Kept even when the outbox then accepts the message, so a Sent result can still come with the
    // program's error.
    self->mailProgramError_ = programError;
    self->queue(message);
  };
  // Set before the start, as answered clears it. Until then Send and Cancel do nothing.
  handingOver_ = true;
  std::string error;
  // openInDesktopMail never runs answered when it returns false, so it is called here. The
  // stand-by text matters because answered takes an empty error for success.
  if (!openInDesktopMail(*program, desktop, answered, &error)) answered(error.empty() ? "it did not start" : error);
}

void MailComposeViewController::queue(const Message& message) {
  std::string error;
  // An empty path means failure. sentPath_ and outboxError_ are filled before finish, so the
  // delegate finds them up to date.
  sentPath_ = queueMessage(message, &error, &outboxError_);
  if (sentPath_.empty()) {
    finish(MailComposeResult::Failed, "The message could not be sent: " + error);
    return;
  }
  finish(MailComposeResult::Sent, {});
}

}  // namespace mail
