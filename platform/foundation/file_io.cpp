#include "platform/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "platform/foundation/log.h"

namespace fnd {

namespace {
int64_t nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }
}  // namespace

FileIdentity identityOfStat(const struct ::stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
          nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
  struct ::stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOfStat(info);
}

namespace {

std::atomic<AtomicWriteFault> armedFault{AtomicWriteFault::None};
struct ArmedWriteError {
  std::mutex mutex;
  int error = 0;
  std::filesystem::path folder;
  std::string name;  // empty: any file of the folder
};

ArmedWriteError& armedWriteError() {
  static auto* armed = new ArmedWriteError;
  return *armed;
}

bool armedFor(const ArmedWriteError& armed, const std::filesystem::path& folder, std::string_view name) {
  return armed.error != 0 && armed.folder.lexically_normal() == folder.lexically_normal() &&
         (armed.name.empty() || armed.name == name);
}

// The armed error for a write of the file `name` into `folder`, disarmed as
// it is taken.
int takeArmedWriteError(const std::filesystem::path& folder, std::string_view name) {
  ArmedWriteError& armed = armedWriteError();
  std::lock_guard lock(armed.mutex);
  if (!armedFor(armed, folder, name)) return 0;
  return std::exchange(armed.error, 0);
}

bool refusedOnCreate(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::filesystem::path folderOf(const std::filesystem::path& item) {
  return item.has_parent_path() ? item.parent_path() : std::filesystem::path(".");
}

}  // namespace

int detail::takeArmedRemovalError(const std::filesystem::path& item) {
  ArmedWriteError& armed = armedWriteError();
  std::lock_guard lock(armed.mutex);
  if (!refusedOnCreate(armed.error) || !armedFor(armed, folderOf(item), item.filename().string())) return 0;
  return std::exchange(armed.error, 0);
}

int detail::takeArmedMoveError(const std::filesystem::path& target) {
  return takeArmedWriteError(folderOf(target), target.filename().string());
}

namespace {

// The temporary name starts with a dot and ends with random hex, so that a
// file left behind by a crash is hidden and never matches a reader's
// extension filter (".crv", ".qtf").
std::string temporaryName(const std::string& target) {
  static constexpr size_t kKeptBytes = 200;  // room for the suffix within 255
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%08x%08x", random(), random());
  return "." + target.substr(0, kKeptBytes) + suffix;
}

// ".<target>.tmp" and sixteen hex digits, as temporaryName makes them.
bool isTemporaryName(const std::string& name) {
  constexpr size_t kHexDigits = 16;
  constexpr std::string_view kTag = ".tmp";
  if (name.size() < 1 + 1 + kTag.size() + kHexDigits || name.front() != '.') return false;
  const size_t tag = name.size() - kHexDigits - kTag.size();
  if (name.compare(tag, kTag.size(), kTag) != 0) return false;
  return std::all_of(name.end() - kHexDigits, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable. Best effort: the new file is already in
// place when this runs, so a failure here changes nothing the caller can act on.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates a temporary file for `name` in `folder` and writes and (by the
// options) flushes the bytes into it. False (one log line) when no temporary
// file could be made; otherwise true, with `failedStep` and `error` set when
// a later step failed (the file is then still there, for the caller to
// remove).
bool writeTemporary(const std::filesystem::path& folder, const std::string& name, const Data& bytes,
                    const AtomicWriteOptions& options, std::filesystem::path& temporary, const char*& failedStep,
                    int& error) {
  // open() with O_EXCL and mode 0666 lets the umask decide the permissions,
  // as for any other file the user creates (unless the caller asks for less).
  const int injected = takeArmedWriteError(folder, name);
  int fd = -1;
  if (injected != 0 && refusedOnCreate(injected)) {
    errno = injected;
  } else {
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      temporary = folder / temporaryName(name);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(options.mode & 07777));
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    error = errno;
    logf("writeFileAtomically: cannot create a temporary file beside %s: %s", (folder / name).c_str(),
         std::strerror(error));
    return false;
  }
  failedStep = nullptr;
  error = 0;
  if (injected != 0) {
    failedStep = "write";
    error = injected;
  } else if (!writeAll(fd, bytes.data(), bytes.size())) {
    failedStep = "write";
    error = errno;
  } else if (options.flush && ::fsync(fd) != 0) {
    failedStep = "flush";
    error = errno;
  }
  if (::close(fd) != 0 && !failedStep) {
    failedStep = "close";
    error = errno;
  }
  return true;
}

// Gives the temporary file the name `target` unless a file has it already.
// 0, or the errno of the failure (EEXIST when the name is taken).
int claimName(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without the no-replace rename: a hard link is refused
  // just the same when the name is taken.
  if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace

std::filesystem::path moveAside(const std::filesystem::path& path, const std::string& suffix) {
  constexpr int kMaxCopies = 1000;
  const std::string name = path.filename().string() + suffix;
  int result = EEXIST;
  for (int n = 1; n <= kMaxCopies && result == EEXIST; ++n) {
    const std::string aside = n == 1 ? name : name + "-" + std::to_string(n);
    if (!isPlainFileName(aside)) {
      result = ENAMETOOLONG;
      break;
    }
    const std::filesystem::path target = path.parent_path() / aside;
    result = claimName(path, target);
    if (result == 0) return target;
  }
  logf("moveAside: cannot move %s aside: %s", path.c_str(), std::strerror(result));
  return {};
}

size_t removeStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds minimumAge) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  const auto now = std::filesystem::file_time_type::clock::now();
  size_t removed = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (!isTemporaryName(path.filename().string())) continue;
    std::error_code entryError;
    // A link is never followed out of the folder, nor a folder emptied.
    if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
    const auto written = std::filesystem::last_write_time(path, entryError);
    if (entryError || now - written < minimumAge) continue;
    if (std::filesystem::remove(path, entryError)) ++removed;
  }
  if (removed > 0) {
    logf("removeStaleTemporaryFiles: removed %zu temporary files of interrupted saves in %s", removed,
         folder.c_str());
  }
  return removed;
}

bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes) {
  return writeFileAtomically(path, bytes, AtomicWriteOptions{});
}

bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes, const AtomicWriteOptions& options,
                         int* failure) {
  int unused = 0;
  int& error = failure ? *failure : unused;
  error = 0;
  const AtomicWriteFault fault = armedFault.exchange(AtomicWriteFault::None);
  const std::string name = path.filename().string();
  if (!isPlainFileName(name)) {
    logf("writeFileAtomically: %s does not name a file", path.c_str());
    return false;
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

  std::filesystem::path temporary;
  const char* failedStep = nullptr;
  if (!writeTemporary(folder, name, bytes, options, temporary, failedStep, error)) return false;
  if (!failedStep && fault == AtomicWriteFault::CrashBeforeRename) {
    logf("writeFileAtomically: simulated crash before renaming over %s", path.c_str());
    return false;
  }
  if (!failedStep && fault == AtomicWriteFault::FailBeforeRename) {
    failedStep = "rename (simulated failure)";
    error = EIO;
  }
  if (!failedStep && ::rename(temporary.c_str(), path.c_str()) != 0) {
    failedStep = "rename";
    error = errno;
  }
  if (failedStep) {
    ::unlink(temporary.c_str());
    logf("writeFileAtomically: %s of %s failed: %s", failedStep, path.c_str(),
         std::strerror(error));
    return false;
  }
  if (options.flush) syncFolder(folder);
  return true;
}

std::filesystem::path writeNewFile(const std::filesystem::path& folder, const Data& bytes,
                                   const std::function<std::string(int)>& nameFor,
                                   const AtomicWriteOptions& options, int* failure) {
  int unused = 0;
  int& error = failure ? *failure : unused;
  error = 0;
  const std::string first = nameFor(1);
  if (!isPlainFileName(first)) {
    error = EINVAL;
    logf("writeNewFile: \"%s\" does not name a file", first.c_str());
    return {};
  }
  std::filesystem::path temporary;
  const char* failedStep = nullptr;
  if (!writeTemporary(folder, first, bytes, options, temporary, failedStep, error)) return {};
  std::filesystem::path claimed;
  for (int n = 1; !failedStep && claimed.empty(); ++n) {
    const std::string name = n == 1 ? first : nameFor(n);
    if (name.empty()) {
      ::unlink(temporary.c_str());
      logf("writeNewFile: no free name left in %s", folder.c_str());
      return {};
    }
    if (!isPlainFileName(name)) {
      failedStep = "naming";
      error = EINVAL;
    } else if (const int result = claimName(temporary, folder / name); result == 0) {
      claimed = folder / name;
    } else if (result != EEXIST) {
      failedStep = "rename";
      error = result;
    }
  }
  if (failedStep) {
    ::unlink(temporary.c_str());
    logf("writeNewFile: %s of a new file in %s failed: %s", failedStep, folder.c_str(), std::strerror(error));
    return {};
  }
  if (options.flush) syncFolder(folder);
  return claimed;
}

std::optional<Data> readFile(const std::filesystem::path& path, size_t maxBytes, ReadFailure* failure) {
  ReadFailure ignored;
  ReadFailure& why = failure ? *failure : ignored;
  why = ReadFailure::None;
  // Non-blocking, so that a named pipe where a file was expected is refused
  // below instead of waiting for a writer forever; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    logf("readFile: cannot open %s: %s", path.c_str(), std::strerror(error));
    why = error == ENOENT || error == ENOTDIR ? ReadFailure::NotFound
          : error == EACCES || error == EPERM ? ReadFailure::NoAccess
          : error == ENXIO || error == EISDIR ? ReadFailure::NotAFile  // a socket; a folder
                                              : ReadFailure::ReadError;
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    logf("readFile: cannot read %s: %s", path.c_str(), std::strerror(error));
    why = ReadFailure::ReadError;
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    logf("readFile: %s is not a regular file", path.c_str());
    why = ReadFailure::NotAFile;
    return std::nullopt;
  }
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    ::close(fd);
    logf("readFile: %s holds %lld bytes, more than the %zu allowed", path.c_str(),
         static_cast<long long>(info.st_size), maxBytes);
    why = ReadFailure::TooLarge;
    return std::nullopt;
  }

  // The size is checked again while reading: the file may grow after fstat.
  // One byte more than it holds, so that the read that finds its end needs
  // no larger buffer.
  Data data(static_cast<size_t>(info.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() > maxBytes) break;
      data.resize(std::min(maxBytes + 1, std::max<size_t>(4096, data.size() * 2)));
    }
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      logf("readFile: cannot read %s: %s", path.c_str(), std::strerror(error));
      why = ReadFailure::ReadError;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  if (used > maxBytes) {
    logf("readFile: %s grew beyond the %zu bytes allowed", path.c_str(), maxBytes);
    why = ReadFailure::TooLarge;
    return std::nullopt;
  }
  data.resize(used);
  return data;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void armAtomicWriteFault(AtomicWriteFault fault) { armedFault.store(fault); }

void armFileWriteError(int error, const std::filesystem::path& folder, std::string name) {
  ArmedWriteError& armed = armedWriteError();
  std::lock_guard lock(armed.mutex);
  armed.error = error;
  armed.folder = folder;
  armed.name = std::move(name);
}

}  // namespace fnd
