#pragma once
// mail::MailComposeViewController: the mail composer. It shows the
// recipients, the subject and the body the application set, and a text view
// of several lines where the user types (focused once the composer
// appears; Return starts a new line), under a bar with Cancel and Send.
// What is typed follows the set body, after a blank line (in an HTML body,
// as a paragraph of its own at its end, its line breaks kept). Cancel with
// text typed asks the delegate before the text is thrown away.
// Send hands the message to the desktop's mail program where one is set up
// (mail/desktop_mail.h) and a message without attachments lets it, and
// writes it as an .eml into the mail outbox ($FOTAVIA_HOME/Outbox/mail/)
// otherwise, or when the program did not take it. The delegate hears how it
// ended (cancelled, sent, or failed with a text for the user) and where a
// sent message went; dismissing the composer is the presenter's part. A
// failed Send ends nothing: the composer keeps what was typed, so the
// presenter can leave it open for another Send or a Cancel.
//
// Main thread only. Made with std::make_shared.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mail/message.h"
#include "platform/ui/view_controller.h"

namespace ui {
class Label;
class NavigationBar;
class TextView;
class View;
}  // namespace ui

namespace mail {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewController;

class MailComposeDelegate {
 public:
  virtual ~MailComposeDelegate() = default;
  // `error` is empty unless the result is Failed.
  virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                              const std::string& error) = 0;
  // Cancel with text typed into the body: `answer(true)` throws the mail
  // away (the composer ends as cancelled), `answer(false)` keeps it. By
  // default it is thrown away at once.
  virtual void mailComposeControllerAsksToDiscard(MailComposeViewController& /*controller*/,
                                                  std::function<void(bool discard)> answer) {
    answer(true);
  }
};

class MailComposeViewController : public ui::ViewController {
 public:
  MailComposeViewController();
  ~MailComposeViewController() override;

  // Whether Send can work now (a mail program is set up, or the outbox can
  // be written).
  static bool canSendMail();

  void setMailComposeDelegate(const std::shared_ptr<MailComposeDelegate>& delegate) { delegate_ = delegate; }
  void setToRecipients(std::vector<std::string> recipients);
  void setSubject(std::string subject);
  void setMessageBody(std::string body, bool isHTML);
  void addAttachmentData(fnd::Data data, std::string mimeType, std::string fileName);

  const Message& message() const { return message_; }
  // The text view the user types the body in (loaded with the view).
  std::shared_ptr<ui::TextView> bodyField() const { return bodyField_; }
  // The message as Send writes it: the set body with what was typed.
  Message composedMessage() const;
  // The .eml written by the last Send (empty when the mail program took it).
  const std::string& sentPath() const { return sentPath_; }
  // Where a sent message went: the mail program took it, or else why it did
  // not (empty when none is set up) before it went to the outbox.
  bool sentToMailProgram() const { return sentToMailProgram_; }
  const std::string& mailProgramError() const { return mailProgramError_; }
  // The errno of the outbox write the last Send failed on; 0 when it did
  // not fail there.
  int outboxError() const { return outboxError_; }

  // What the bar's buttons do. A Cancel or a Send that goes through answers
  // the delegate once; the composer then does nothing more. A Send that
  // fails answers Failed and leaves both buttons working. While the mail
  // program is being handed the message, both wait for its answer; while
  // the delegate is asked about discarding the typed text, Cancel does
  // nothing more.
  void send();
  void cancel();

  void loadView() override;
  void viewDidAppear(bool animated) override;
  std::shared_ptr<ui::NavigationBar> navigationBar() const { return bar_; }

 private:
  void finish(MailComposeResult result, const std::string& error);
  void refresh();

  Message message_;
  std::weak_ptr<MailComposeDelegate> delegate_;
  // Writes the message to the outbox and answers the delegate.
  void queue(const Message& message);

  std::string sentPath_;
  bool sentToMailProgram_ = false;
  std::string mailProgramError_;
  int outboxError_ = 0;
  bool handingOver_ = false;
  bool askingToDiscard_ = false;
  bool finished_ = false;
  std::shared_ptr<ui::NavigationBar> bar_;
  std::shared_ptr<ui::Label> toLabel_;
  std::shared_ptr<ui::Label> subjectLabel_;
  std::shared_ptr<ui::Label> bodyLabel_;
  std::shared_ptr<ui::TextView> bodyField_;
};

}  // namespace mail
