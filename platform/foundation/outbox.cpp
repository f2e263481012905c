/*
 * Finds and prepares the folder of a service's outbox, words its failures, and picks unused names
 * for new items. The errno that the preparation reports is the kind of value that the failure text
 * is chosen by. Nothing is created under a new name here; that is left to the caller.
 */
#include "platform/foundation/outbox.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ctime>
#include <random>
#include <system_error>

#include "platform/foundation/paths.h"

namespace fs = std::filesystem;

namespace fnd {

fs::path outboxFolder(std::string_view service) { return homeRoot() / "Outbox" / std::string(service); }

bool prepareOutboxFolder(const fs::path& folder, std::string* error, int* errorNumber) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    if (error) *error = "The outbox folder " + folder.string() + " cannot be made: " +
                        (ec ? ec.message() : std::string("something else stands there"));
    // Something other than a folder at the path is reported as ENOTDIR, whether creation said
    // EEXIST or gave no error at all.
    if (errorNumber) *errorNumber = ec && ec.value() != EEXIST ? ec.value() : ENOTDIR;
    return false;
  }
  // Creation also succeeds for a folder that already exists, which may be read-only.
  if (::access(folder.c_str(), W_OK) != 0) {
    const int why = errno;
    if (error) *error = "The outbox folder " + folder.string() + " cannot be written to.";
    if (errorNumber) *errorNumber = why;
    return false;
  }
  return true;
}

std::string outboxFailure(std::string_view owner, int error) {
  const std::string outbox = "the " + std::string(owner) + " outbox";
  switch (error) {
    case EROFS:
    case EACCES:
    case EPERM: return outbox + " cannot be written";
    case ENOSPC:
    case EDQUOT: return "the disk of " + outbox + " is full";
    case ENOTDIR:
    case EEXIST: return "something else stands where " + outbox + " goes";
    default: return outbox + " cannot be written (" + std::strerror(error) + ")";
  }
}

std::string newOutboxName(const fs::path& folder, std::initializer_list<std::string_view> extensions) {
  // The generator is shared and not thread-safe by itself, so the lock covers each draw.
  static std::mutex mutex;
  static std::mt19937 random(std::random_device{}());
  std::lock_guard<std::mutex> lock(mutex);
  const std::time_t now = std::time(nullptr);
  // UTC keeps names in time order when the local clock shifts for summer time.
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  // A taken name is replaced by a new random part under the same stamp.
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08x", stamp, static_cast<unsigned>(random()));
    bool free = true;
    std::error_code ec;
    for (std::string_view ext : extensions) {
      // A check that fails counts as no file, so an unreadable folder cannot keep the loop going.
      if (fs::exists(folder / (std::string(name) + std::string(ext)), ec)) free = false;
    }
    if (free) return name;
  }
}

}  // namespace fnd
