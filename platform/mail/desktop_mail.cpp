#include "platform/mail/desktop_mail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/mail/message.h"

extern char** environ;

namespace mail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOverride = "FOTAVIA_MAIL_PROGRAM";

// Starts the program with nothing to read and its output to `output` (or
// nowhere). Its process id, or -1 with the reason in `error`.
pid_t start(const fs::path& program, std::vector<std::string> arguments, int output, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::string name = program.string();
  std::vector<char*> argv{name.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    const std::string reason = "the mail program " + name + " could not be started: " + std::strerror(failed);
    fnd::logf("mail: %s", reason.c_str());
    if (error) *error = reason;
    return -1;
  }
  return pid;
}

// The program's end as a text: empty when it ended well.
std::string waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "the mail program's end could not be read";
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return code == 0 ? std::string() : "the mail program ended with status " + std::to_string(code);
  }
  return "the mail program was stopped";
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
  if (pid > 0) waitFor(pid);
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
    const std::string ended = waitFor(pid);
    dispatch::mainQueue()->async([answered, ended] {
      if (!ended.empty()) fnd::logf("mail: %s", ended.c_str());
      if (answered) answered(ended);
    });
  });
  return true;
}

}  // namespace mail
