#include "platform/gl/driver_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

// The driver's index: a count of bytes, then one 20-byte key in each of
// 65 536 slots.
constexpr off_t kIndexBytes = 8 + 65536 * 20;
// Beyond the index, room for the cache to be of use: the entries of every
// program the filters build take about 2 MiB. An entry that finds no room
// is merely not written; this keeps the cache from starting on a disk where
// little more than its index would fit.
constexpr unsigned long long kEntriesRoom = 2 * 1024 * 1024;

// The driver's reading of its yes/no variable: a value it does not know
// leaves the cache on.
bool saysYes(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "true", "y", "yes"}) {
    if (strcasecmp(value, yes) == 0) return true;
  }
  return false;
}

// The variable that turns the cache off, of the two the driver reads (the
// newer one first).
const char* disableVariable() {
  const char* value = std::getenv("MESA_SHADER_CACHE_DISABLE");
  return value != nullptr ? value : std::getenv("MESA_GLSL_CACHE_DISABLE");
}

// The home folder the driver uses: the account's, not $HOME.
std::string accountHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string errorText(int error) { return std::strerror(error); }

// The nearest folder of the path that exists: where the driver will make
// what is missing.
std::filesystem::path nearestExisting(std::filesystem::path path) {
  std::error_code error;
  while (!std::filesystem::exists(path, error)) {
    if (!path.has_relative_path()) break;
    path = path.parent_path();
    if (path.empty()) return ".";
  }
  return path;
}

// Why the cache may not stay on in the folder, or empty where it may. An
// existing index gets its blocks here.
std::string whyNot(const std::string& folder, const std::string& index) {
  const int fd = open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    const int error = posix_fallocate(fd, 0, kIndexBytes);
    close(fd);
    if (error == 0) return {};
    return "its index " + index + " cannot be given its blocks (" + errorText(error) + ")";
  }
  if (errno != ENOENT) return "its index " + index + " cannot be written (" + errorText(errno) + ")";
  const std::filesystem::path existing = nearestExisting(folder);
  struct statvfs disk{};
  if (statvfs(existing.c_str(), &disk) != 0) {
    return "the disk of " + folder + " cannot be read (" + errorText(errno) + ")";
  }
  if ((disk.f_flag & ST_RDONLY) != 0) return folder + " is on a read-only disk";
  if (access(existing.c_str(), W_OK) != 0) return existing.string() + " cannot be written (" + errorText(errno) + ")";
  const unsigned long long free = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  if (free < kIndexBytes + kEntriesRoom) {
    return "the disk of " + folder + " has " + std::to_string(free / 1024) + " KiB free, and the cache needs " +
           std::to_string((kIndexBytes + kEntriesRoom) / 1024) + " KiB";
  }
  return {};
}

// The index of the cache where it stays on; empty where it is off.
std::string decide() {
  const std::string folder = driverCacheFolder();
  if (folder.empty()) return {};
  const std::string index = folder + "/index";
  const std::string why = whyNot(folder, index);
  if (why.empty()) return index;
  if (disableVariable() != nullptr) {
    // The person asked for the cache: it stays, and the index still gets
    // its blocks once the driver has made it, where the disk has them.
    fnd::logf("gl: the GL driver's shader cache stays on, as the environment asks, though %s; a full disk may end "
              "the program",
              why.c_str());
    return index;
  }
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  fnd::logf("gl: the GL driver's shader cache is off for this run: %s", why.c_str());
  return {};
}

const std::string& keptIndex() {
  static const std::string index = decide();
  return index;
}

std::atomic<bool> indexReserved{false};

}  // namespace

std::string driverCacheFolder() {
  if (saysYes(disableVariable())) return {};
  const char* named = std::getenv("MESA_SHADER_CACHE_DIR");
  if (named == nullptr) named = std::getenv("MESA_GLSL_CACHE_DIR");
  std::string root;
  if (named != nullptr) {
    root = named;
  } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr) {
    root = xdg;
  } else {
    const std::string home = accountHome();
    if (home.empty()) return {};
    root = home + "/.cache";
  }
  // The driver makes no cache in a folder it cannot name.
  if (root.empty()) return {};
  return root + "/mesa_shader_cache";
}

void keepDriverCacheSafe() { (void)keptIndex(); }

void reserveDriverCacheIndex() {
  const std::string& index = keptIndex();
  if (index.empty() || indexReserved.load()) return;
  const int fd = open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Not made yet (or not by this driver): the next context tries again.
    if (errno != ENOENT) indexReserved = true;
    return;
  }
  const int error = posix_fallocate(fd, 0, kIndexBytes);
  close(fd);
  if (indexReserved.exchange(true)) return;
  if (error != 0) {
    fnd::logf("gl: the GL driver's shader cache index %s cannot be given its blocks (%s); a full disk may end the "
              "program",
              index.c_str(), errorText(error).c_str());
  }
}

}  // namespace gl
