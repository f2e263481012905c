#include "platform/gl/driver_cache.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_programs.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

// The driver's index: a count of bytes, then one 20-byte key in each of
// 65 536 slots. The driver takes an index of this size as it finds it (its
// blocks too); one of any other size it cuts or stretches to this, sparse.
constexpr off_t kIndexBytes = 8 + 65536 * 20;
// Beyond the index, room for the cache to be of use: the entries of every
// program the filters build take about 2 MiB. An entry that finds no room
// is merely not written; this keeps the cache from starting on a disk where
// little more than its index would fit.
constexpr unsigned long long kEntriesRoom = 2 * 1024 * 1024;

// The driver's reading of its yes/no variable: these words, in any case,
// turn the cache off. Its words for no, and any word it does not know (an
// empty value too), leave the cache on.
bool saysYes(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "y", "yes", "t", "true"}) {
    if (strcasecmp(value, yes) == 0) return true;
  }
  return false;
}

// The driver's words for no, in any case. A layout variable that says
// neither yes nor no is read as unset.
bool saysNo(const char* value) {
  if (value == nullptr) return false;
  for (const char* no : {"0", "n", "no", "f", "false"}) {
    if (strcasecmp(value, no) == 0) return true;
  }
  return false;
}

// The variable that turns the cache off, of the two the driver reads: the
// newer one whenever it is set, whatever its value.
const char* disableVariable() {
  const char* value = std::getenv("MESA_SHADER_CACHE_DISABLE");
  return value != nullptr ? value : std::getenv("MESA_GLSL_CACHE_DISABLE");
}

std::string errorText(int error) { return std::strerror(error); }

// What was made here for the index, taken away again where the cache cannot
// stay on: nothing is left that the driver would not have made.
struct Made {
  std::vector<std::string> folders;
  std::string index;

  void undo() const {
    if (!index.empty()) unlink(index.c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) rmdir(folder->c_str());
  }
};

std::string failure(const std::string& what, const std::string& folder, int error) {
  if (error == EROFS) return folder + " is on a read-only disk";
  return what + " (" + errorText(error) + ")";
}

// As the driver makes its folders: one level, in a folder that exists (the
// driver keeps no cache where that fails). 0, or the errno.
int makeFolder(const std::string& path, Made& made) {
  if (mkdir(path.c_str(), 0755) == 0) {
    made.folders.push_back(path);
    return 0;
  }
  return errno == EEXIST ? 0 : errno;
}

// Makes the driver's index in the folder, where it is missing, and gives it
// all its blocks (an existing one keeps its bytes). Why it cannot be, or
// empty where it is.
std::string backIndex(const std::string& folder, Made& made) {
  const std::string root = folder.substr(0, folder.rfind('/'));
  for (const std::string& path : {root, folder}) {
    if (const int error = makeFolder(path, made); error != 0) {
      return failure(path + " cannot be made", folder, error);
    }
  }
  const std::string index = folder + "/index";
  int fd = open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    struct statvfs disk{};
    if (statvfs(folder.c_str(), &disk) != 0) {
      return failure("the disk of " + folder + " cannot be read", folder, errno);
    }
    if ((disk.f_flag & ST_RDONLY) != 0) return folder + " is on a read-only disk";
    const unsigned long long free = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    if (free < kIndexBytes + kEntriesRoom) {
      return "the disk of " + folder + " has " + std::to_string(free / 1024) + " KiB free, and the cache needs " +
             std::to_string((kIndexBytes + kEntriesRoom) / 1024) + " KiB";
    }
    fd = open(index.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      made.index = index;
    } else if (errno == EEXIST) {
      // Another process's driver made it meanwhile.
      fd = open(index.c_str(), O_RDWR | O_CLOEXEC);
    }
  }
  if (fd < 0) return failure("its index " + index + " cannot be written", folder, errno);
  const int error = posix_fallocate(fd, 0, kIndexBytes);
  close(fd);
  if (error != 0) return failure("its index " + index + " cannot be given its blocks", folder, error);
  return {};
}

// The variable that asks the driver for a layout other than the multi-file
// one, read as the driver reads them, as NAME=value; empty where none does.
// In the driver's order: the first of the two that says yes chooses its
// layout. The third is read by newer drivers alone, where a no asks for
// their default, which is not the multi-file layout.
std::string otherLayoutAsked() {
  for (const char* name : {"MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_DATABASE"}) {
    if (const char* value = std::getenv(name); saysYes(value)) {
      return std::string(name) + "=" + fnd::printableForLog(value);
    }
  }
  if (const char* value = std::getenv("MESA_DISK_CACHE_MULTI_FILE"); saysNo(value)) {
    return std::string("MESA_DISK_CACHE_MULTI_FILE=") + fnd::printableForLog(value);
  }
  return {};
}

// The variables that choose the cache's layout, set so that every driver
// keeps the multi-file layout, whose index backIndex made: each other layout
// maps an index of its own elsewhere (the single-file one in a folder named
// after the driver's build, not known before it starts). Newer drivers keep
// another layout where none is asked for, so this one is asked for outright.
void pinMultiFileLayout() {
  setenv("MESA_DISK_CACHE_SINGLE_FILE", "0", 1);
  setenv("MESA_DISK_CACHE_DATABASE", "0", 1);
  setenv("MESA_DISK_CACHE_MULTI_FILE", "1", 1);
}

}  // namespace

std::string accountHome(AccountLookup lookup) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // Far beyond any account's entry: a lookup that never has room ends.
  constexpr size_t kLargest = size_t(1) << 24;
  for (size_t size = suggested > 0 ? size_t(suggested) : 16384;; size *= 2) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && size < kLargest) continue;
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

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

void settleDriverCache() {
  // The variables set below are for this process's driver alone: the
  // programs started for the person (a browser runs a GL driver of its own)
  // get the environment as it was before.
  fnd::startingEnvironment();
  const std::string folder = driverCacheFolder();
  if (folder.empty()) return;
  Made made;
  const std::string why = backIndex(folder, made);
  if (why.empty()) {
    const std::string asked = otherLayoutAsked();
    pinMultiFileLayout();
    if (!asked.empty()) {
      fnd::logf("gl: the GL driver's shader cache keeps its multi-file layout in %s for this run, whose index is "
                "given its blocks before the driver starts, not the one %s asks for",
                folder.c_str(), asked.c_str());
    }
    return;
  }
  made.undo();
  // Whatever the person asked: an index without its blocks ends the
  // process on the first write the disk cannot take. The newer variable is
  // the one the driver reads whenever it is set.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  fnd::logf("gl: the GL driver's shader cache is off for this run: %s", why.c_str());
}

void keepDriverCacheSafe() {
  static const bool decided = (settleDriverCache(), true);
  (void)decided;
}

}  // namespace gl
