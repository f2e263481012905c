// The mail composer and the .eml it writes, read back by Python's email
// package as a mail reader would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/foundation/outbox.h"
#include "platform/mail/mail_composer.h"
#include "platform/mail/message.h"
#include "platform/ui/button.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/key.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace mail_test {

// Records what a composer reports. Counting the calls shows a repeated answer as well as a missing
// one, which the last result alone would hide.
class Ending : public mail::MailComposeDelegate {
 public:
  void mailComposeControllerDidFinish(mail::MailComposeViewController&, mail::MailComposeResult r,
                                      const std::string& e) override {
    ++calls;
    result = r;
    error = e;
  }
  int calls = 0;
  // Starts at a value that none of these tests expects, so a composer that stays silent cannot
  // pass for one that sent, failed or was cancelled.
  mail::MailComposeResult result = mail::MailComposeResult::Saved;
  std::string error;
};

// What Python's email package reads from the file, one fact a line.
std::string readByPython(const fs::path& eml) {
  // The default policy decodes header words and transfer encodings, so the lines hold the text a
  // reader would see. For an attachment the decoded length and the first three bytes in hex are
  // enough to recognise it.
  const std::string script = R"PY(
import sys, email
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('defects', len(msg.defects))
print('to', msg['To'])
print('subject', msg['Subject'])
body = msg.get_body(preferencelist=('html', 'plain'))
print('body', body.get_content_type(), body.get_content().strip())
for part in msg.iter_attachments():
    data = part.get_content()
    print('attachment', part.get_content_type(), part.get_filename(), len(data), data[:3].hex())
)PY";
  const fs::path scriptPath = eml.parent_path() / "read_eml.py";
  std::ofstream(scriptPath) << script;
  // Python's error output joins the returned text, so a script that fails shows its reason in the
  // failed comparison.
  const std::string command = "python3 " + scriptPath.string() + " " + eml.string() + " 2>&1";
  std::string out;
  // If the pipe cannot be opened the result stays empty, which matches none of the expected texts.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  // The script was written next to the .eml, that is in the outbox folder, and must not stay among
  // the mails.
  fs::remove(scriptPath);
  return out;
}

class MailTest : public uitest::UiTest {
 protected:
  MailTest() : home_("FOTAVIA_HOME", dir_.path().string()) {}
  // Each composer reports to the fixture's own ending unless a test gives it another delegate. The
  // subject has accents, a dash and 75 characters, too much for a single encoded word of RFC 2047,
  // so reading it back tests the header encoding too.
  std::shared_ptr<mail::MailComposeViewController> composer() {
    auto c = std::make_shared<mail::MailComposeViewController>();
    c->setMailComposeDelegate(ending);
    c->setToRecipients({"support@fotavia.example"});
    c->setSubject("About Fotavia Lite v1.0 – café, crème brûlée and a rather long subject line");
    c->setMessageBody("Hello,\nthe curves are lovely.", false);
    return c;
  }
  // Comes before home_, since the constructor passes its path to home_ and members are built in
  // declaration order.
  testsupport::TempDir dir_;
  ScopedEnv home_;
  std::shared_ptr<Ending> ending = std::make_shared<Ending>();
};

TEST_F(MailTest, SendWritesAnEmlThatPythonReadsBack) {
  auto c = composer();
  // Nine bytes, of which the first three are FF D8 FF; Python's line for the attachment must
  // therefore end in "9 ffd8ff".
  const fnd::Data jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
  c->addAttachmentData(jpeg, "image/jpeg", "photo.jpg");
  EXPECT_TRUE(mail::MailComposeViewController::canSendMail());
  c->view();  // the Send button of the bar does what send() does
  auto window = makeWindow();
  window->addSubview(c->view());
  // The frames must be settled before the tap, whose position is worked out from the button's
  // frame.
  window->layoutAndDisplayIfNeeded();
  // Nothing was tapped before this, so the composer itself gave the body the focus, and the typed
  // text goes there.
  EXPECT_TRUE(c->bodyField()->isFirstResponder());
  window->handleText("Thanks, Ana");
  const gfx::Rect send = c->navigationBar()->rightButton()->frame();
  // The button's frame is in the bar's coordinates; converting to no view gives the window's, in
  // which the tap is made.
  uitest::tap(*window, c->navigationBar()->convertPointToView({send.midX(), send.midY()}, nullptr));

  ASSERT_EQ(ending->calls, 1);
  EXPECT_EQ(ending->result, mail::MailComposeResult::Sent);
  EXPECT_EQ(ending->error, "");
  const fs::path eml = c->sentPath();
  ASSERT_FALSE(eml.empty());
  EXPECT_EQ(eml.parent_path(), fnd::outboxFolder("mail"));
  EXPECT_EQ(eml.extension(), ".eml");
  // The typed text follows the preset body after one blank line, and the zero defects say that
  // Python found the structure well formed.
  EXPECT_EQ(readByPython(eml),
            "defects 0\n"
            "to support@fotavia.example\n"
            "subject About Fotavia Lite v1.0 – café, crème brûlée and a rather long subject line\n"
            "body text/plain Hello,\nthe curves are lovely.\n\nThanks, Ana\n"
            "attachment image/jpeg photo.jpg 9 ffd8ff\n");
  // The composer has already reported Sent, so neither a second send nor a cancel may reach the
  // delegate.
  c->send();
  c->cancel();
  EXPECT_EQ(ending->calls, 1) << "a composer answers once";
}

TEST_F(MailTest, AFileWhereTheOutboxShouldBeFailsSendWithAText) {
  fs::create_directories(dir_.path() / "Outbox");
  // A plain file takes the name of the folder, so the folder cannot be made there.
  std::ofstream(dir_.path() / "Outbox" / "mail") << "in the way";
  EXPECT_FALSE(mail::MailComposeViewController::canSendMail());
  auto c = composer();
  // Sending is tried although canSendMail() said no: the composer must still answer, with a text
  // that names the outbox.
  c->send();
  ASSERT_EQ(ending->calls, 1);
  EXPECT_EQ(ending->result, mail::MailComposeResult::Failed);
  EXPECT_NE(ending->error.find("outbox"), std::string::npos) << ending->error;
}

TEST_F(MailTest, HeadersWithControlCharactersAreRefusedAndCancelWritesNothing) {
  fnd::LogCapture log;
  using namespace std::string_literals;
  // The s suffix keeps the text after the NUL; as a plain literal it would end there. The last
  // case is U+0085, a control that takes two bytes in UTF-8, so a look at single bytes below 0x20
  // would miss it.
  const std::string unsafe[] = {"Hi\r\nBcc: everyone@example.com", "line\nbreak", "nul\0inside"s, "vertical\vtab",
                                "form\ffeed",  "tab\there", "escape\x1b[31m", "delete\x7f", "c1 \xc2\x85 next line"};
  for (const std::string& text : unsafe) {
    mail::Message subject;
    subject.subject = text;
    EXPECT_FALSE(mail::encodeMessage(subject)) << text;
    mail::Message recipient;
    recipient.to = {"a@example.com" + text};
    EXPECT_FALSE(mail::encodeMessage(recipient)) << text;
  }
  // Each text was tried once as a subject and once in a recipient, so nine texts make 18 log
  // lines. Counted before the composer below can add its own.
  EXPECT_EQ(log.countContaining("control character"), 2 * std::size(unsafe));
  mail::Message fine;
  fine.to = {"ann@example.com"};
  // These lie just outside the refused ranges: U+00A0 follows the last C1 control and shares its
  // lead byte 0xC2, and ~ (0x7E) comes right before delete (0x7F).
  fine.subject = "Caf\xc3\xa9 \xc2\xa0 \xe2\x80\x93 ~";  // U+00A0 and U+2013 are no controls
  EXPECT_TRUE(mail::encodeMessage(fine));

  auto c = composer();
  c->setSubject("two\nlines");
  c->send();
  EXPECT_EQ(ending->result, mail::MailComposeResult::Failed);
  auto cancelled = composer();
  // A delegate of its own, because ending already holds the Failed of the composer before.
  auto second = std::make_shared<Ending>();
  cancelled->setMailComposeDelegate(second);
  cancelled->cancel();
  EXPECT_EQ(second->result, mail::MailComposeResult::Cancelled);
  // Covers both composers, the refused and the cancelled one; whether the folder was made at all
  // is left open.
  EXPECT_TRUE(!fs::exists(fnd::outboxFolder("mail")) || fs::is_empty(fnd::outboxFolder("mail")));
}

TEST_F(MailTest, TypedTextJoinsAnHTMLBodyAsItsLastParagraph) {
  auto c = composer();
  c->setMessageBody("<html><body><p>Set</p></body></html>", true);
  auto window = makeWindow();
  window->addSubview(c->view());
  window->handleText("a < b");
  // The paragraph goes in before the closing body tag, and the typed < is escaped so that it
  // cannot open a tag.
  EXPECT_EQ(c->composedMessage().body, "<html><body><p>Set</p><p>a &lt; b</p></body></html>");
}

// Return in the body starts a new line: the text view grows to show several
// and the mail keeps them, in a plain body and as line breaks in an HTML one
// (Return was ignored, and "line1" ran into "second line").
TEST_F(MailTest, ReturnInTheBodyStartsALineTheMailKeeps) {
  auto c = composer();
  auto window = makeWindow();
  window->addSubview(c->view());
  window->layoutAndDisplayIfNeeded();
  // The view was put into the window directly, so the test itself tells the controller that it has
  // appeared.
  c->viewDidAppear(false);
  window->handleText("line1");
  window->handleKey(ui::Key::Return);
  window->handleText("second line");
  EXPECT_EQ(c->bodyField()->text(), "line1\nsecond line");
  EXPECT_GE(c->bodyField()->frame().height(), 3 * c->bodyField()->font().lineHeight()) << "room for several lines";
  c->send();
  ASSERT_EQ(ending->result, mail::MailComposeResult::Sent);
  EXPECT_NE(readByPython(c->sentPath()).find("body text/plain Hello,\nthe curves are lovely.\n\nline1\nsecond line\n"),
            std::string::npos);

  auto html = composer();
  html->setMessageBody("<html><body><p>Set</p></body></html>", true);
  html->view();
  // CR and LF together are one line end and must give one <br>, not two.
  html->bodyField()->setText("a\r\nb");
  EXPECT_EQ(html->composedMessage().body, "<html><body><p>Set</p><p>a<br>\nb</p></body></html>");
}

// Two lines pasted into the body (Japanese, Arabic) go into the mail as
// they were, with what is typed after them; what an input method is still
// composing when Send is pressed does not (Paste did nothing, and the mail
// held only the typed text).
TEST_F(MailTest, PastedLinesGoIntoTheMailAndAnUnfinishedCompositionDoesNot) {
  auto c = composer();
  auto window = makeWindow();
  window->addSubview(c->view());
  window->layoutAndDisplayIfNeeded();
  c->viewDidAppear(false);
  // The clipboard separates the two lines by CR LF; the mail is expected to hold a single line
  // feed between them.
  ui::clipboard().setText("\u6771\u4eac\u3078\u884c\u304d\u307e\u3059\r\n\u0645\u0631\u062d\u0628\u0627");
  window->handleKey(ui::Key::Paste);
  window->handleText(" ok");
  // This text is still marked, not committed: it can be read from markedText(), but the mail below
  // must end at " ok".
  window->handleMarkedText("\u306b\u307b", 2);
  EXPECT_EQ(c->bodyField()->markedText(), "\u306b\u307b");
  c->send();
  ASSERT_EQ(ending->result, mail::MailComposeResult::Sent);
  EXPECT_NE(readByPython(c->sentPath())
                .find("body text/plain Hello,\nthe curves are lovely.\n\n"
                      "\u6771\u4eac\u3078\u884c\u304d\u307e\u3059\n\u0645\u0631\u062d\u0628\u0627 ok\n"),
            std::string::npos)
      << readByPython(c->sentPath());
}

// A tab pasted into the body stays in it: in the .eml (its body is base64,
// which carries it as it is) and in the body handed to the desktop's mail
// program (the tab was dropped on the paste: "F<tab>G" went out as "FG").
TEST_F(MailTest, APastedTabGoesIntoTheMailAndToTheMailProgram) {
  // Pastes, sends and waits for the answer in the same way for both routes; each block below then
  // looks at what its own route received.
  const auto pasteAndSend = [&](mail::MailComposeViewController& c) {
    auto window = makeWindow();
    window->addSubview(c.view());
    window->layoutAndDisplayIfNeeded();
    c.viewDidAppear(false);
    ui::clipboard().setText("F\tG");
    window->handleKey(ui::Key::Paste);
    EXPECT_EQ(c.bodyField()->text(), "F\tG");
    c.send();
    // The main loop has to run while waiting, because the answer may come after send() has
    // returned.
    EXPECT_TRUE(dispatch::runUntil([&] { return ending->calls > 0; }, 20)) << "the mail is sent";
    EXPECT_EQ(ending->result, mail::MailComposeResult::Sent);
  };
  {
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", "none");
    auto c = composer();
    pasteAndSend(*c);
    EXPECT_NE(readByPython(c->sentPath()).find("body text/plain Hello,\nthe curves are lovely.\n\nF\tG\n"),
              std::string::npos)
        << readByPython(c->sentPath());
  }
  {
    // A mail program that keeps its arguments, each ended by a NUL.
    const fs::path mailer = dir_.path() / "mailer";
    // The script writes next to itself, to mailer.args. The NUL after each argument keeps the body
    // in one piece although it holds line breaks. The stream is a temporary, so the file is
    // complete and closed before it is run.
    std::ofstream(mailer) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\n";
    // Without the execute bit the script could not be started as a program.
    fs::permissions(mailer, fs::perms::owner_all);
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer.string());
    // The first block left a count of 1, with which the wait would end at once and accept the
    // earlier result.
    ending->calls = 0;
    auto c = composer();
    pasteAndSend(*c);
    EXPECT_TRUE(c->sentToMailProgram());
    std::ifstream in(dir_.path() / "mailer.args", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    const auto body = std::find(arguments.begin(), arguments.end(), "--body");
    // The option must be followed by a value, since the next line reads the argument after it.
    ASSERT_TRUE(body != arguments.end() && body + 1 != arguments.end());
    EXPECT_EQ(body[1], "Hello,\nthe curves are lovely.\n\nF\tG");
  }
}

TEST(Base64, MatchesTheStandardVectors) {
  // Lengths 0 to 6 cover each remainder by three: one byte left over gives two padding signs, two
  // give one, and none gives no padding.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(mail::base64(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out) << in;
  }
}

}  // namespace
