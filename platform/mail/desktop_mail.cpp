#include "platform/mail/desktop_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_programs.h"
#include "platform/mail/message.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOverride = "FOTAVIA_MAIL_PROGRAM";

constexpr const char* kMailProgram = "the mail program";

// Starts the program with nothing to read and its output to `output` (or
// nowhere). Its process id, or -1 with the reason in `error`.
pid_t start(const fs::path& program, std::vector<std::string> arguments, int output, std::string* error) {
  std::string notStarted;
  const pid_t pid = fnd::startUserProgram(program, std::move(arguments), output, &notStarted);
  if (pid < 0) {
    const std::string reason = std::string(kMailProgram) + " " + notStarted;
    fnd::logf("mail: %s", reason.c_str());
    if (error) *error = reason;
  }
  return pid;
}

// The program the desktop names for mailto: links; empty when none.
std::string mailtoHandler(const fs::path& xdgMime) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = start(xdgMime, {"query", "default", "x-scheme-handler/mailto"}, pipe[1], nullptr);
  ::close(pipe[1]);
  std::string answer;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || answer.size() > 4096) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe[0]);
  if (pid > 0) fnd::waitForUserProgram(pid, "xdg-mime");
  const size_t end = answer.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : answer.substr(0, end + 1);
}

// Waits for the mail programs: one may run until the user closes it, so it
// holds no queue anyone else needs. It lives as long as the process, and the
// program's end does not wait for it.
const std::shared_ptr<dispatch::Queue>& waitingQueue() {
  static const auto* queue = new std::shared_ptr<dispatch::Queue>(
      dispatch::Queue::create("com.fotavia.mailprogram", dispatch::Queue::AtExit::Leave));
  return *queue;
}

}  // namespace

std::optional<fs::path> desktopMailProgram() {
  if (const char* chosen = std::getenv(kOverride)) {
    const std::string value = chosen;
    if (value.empty() || value == "none") return std::nullopt;
    if (fnd::isRunnableProgram(value)) return fs::path(value);
    fnd::logf("mail: %s names no program to run; mail goes to the outbox", kOverride);
    return std::nullopt;
  }
  const auto email = fnd::programOnPath("xdg-email");
  const auto mime = fnd::programOnPath("xdg-mime");
  if (!email || !mime || mailtoHandler(*mime).empty()) return std::nullopt;
  return email;
}

std::vector<std::string> desktopMailArguments(const DesktopMail& mail) {
  std::vector<std::string> arguments{"--utf8", "--subject", mail.subject, "--body", mail.body};
  for (const fs::path& file : mail.attachments) {
    arguments.push_back("--attach");
    arguments.push_back(file.string());
  }
  for (const std::string& recipient : mail.to) {
    if (recipient.empty() || recipient.front() == '-' || hasControlCharacter(recipient)) {
      fnd::log("mail: a recipient that is no plain address is left out of the mail");
      continue;
    }
    arguments.push_back(recipient);
  }
  return arguments;
}

bool openInDesktopMail(const fs::path& program, const DesktopMail& mail,
                       std::function<void(const std::string& error)> answered, std::string* error) {
  const pid_t pid = start(program, desktopMailArguments(mail), -1, error);
  if (pid < 0) return false;
  waitingQueue()->async([pid, answered = std::move(answered)] {
    const std::string ended = fnd::waitForUserProgram(pid, kMailProgram);
    dispatch::mainQueue()->async([answered, ended] {
      if (!ended.empty()) fnd::logf("mail: %s", ended.c_str());
      if (answered) answered(ended);
    });
  });
  return true;
}

}  // namespace mail
