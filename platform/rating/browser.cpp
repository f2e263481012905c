#include "platform/rating/browser.h"

#include <memory>
#include <string_view>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_programs.h"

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
  std::string notStarted;
  const pid_t pid = fnd::startUserProgram(*opener, {address}, -1, &notStarted);
  if (pid < 0) return refuse(error, notStarted);
  waitingQueue()->async([pid, answered = std::move(answered)] {
    const std::string ended = fnd::waitForUserProgram(pid, kOpener);
    dispatch::mainQueue()->async([answered, ended] {
      if (!ended.empty()) fnd::logf("browser: %s", ended.c_str());
      if (answered) answered(ended);
    });
  });
  return true;
}

}  // namespace rating
