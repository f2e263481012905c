#include "platform/rating/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

extern char** environ;

namespace rating {
namespace {

constexpr const char* kOpener = "xdg-open";

bool refuse(std::string* error, const std::string& reason) {
  fnd::logf("browser: %s", reason.c_str());
  if (error) *error = reason;
  return false;
}

// Waits for the opener: it may run as long as the browser it started, so
// it holds no queue anyone else needs. It lives as long as the process,
// and the program's end does not wait for it.
const std::shared_ptr<dispatch::Queue>& waitingQueue() {
  static const auto* queue = new std::shared_ptr<dispatch::Queue>(
      dispatch::Queue::create("com.fotavia.browser", dispatch::Queue::AtExit::Leave));
  return *queue;
}

// The opener's end as a text: empty when it ended well.
std::string waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "the end of xdg-open could not be read";
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return code == 0 ? std::string() : "xdg-open ended with status " + std::to_string(code);
  }
  return "xdg-open was stopped";
}

}  // namespace

bool isWebPageAddress(const std::string& address) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() <= kScheme.size() || address.compare(0, kScheme.size(), kScheme) != 0) return false;
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '\\') return false;
  }
  return true;
}

bool openWebPage(const std::string& address, std::function<void(const std::string& error)> answered,
                 std::string* error) {
  if (!isWebPageAddress(address)) return refuse(error, "the address is not an https address");
  const auto opener = fnd::programOnPath(kOpener);
  if (!opener) return refuse(error, "no xdg-open was found to open it with");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = opener->string();
  std::string argument = address;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return refuse(error, program + " could not be started: " + std::strerror(failed));
  waitingQueue()->async([pid, answered = std::move(answered)] {
    const std::string ended = waitFor(pid);
    dispatch::mainQueue()->async([answered, ended] {
      if (!ended.empty()) fnd::logf("browser: %s", ended.c_str());
      if (answered) answered(ended);
    });
  });
  return true;
}

}  // namespace rating
