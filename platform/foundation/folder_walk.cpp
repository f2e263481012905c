/*
 * Lists a folder tree and moves or removes single items, giving errors as text instead of
 * exceptions. The listing recurses folder by folder into one shared vector that is sorted at the
 * end, so a folder that cannot be opened costs only its own files. Moving and removing both clear
 * the errno slot first and consult an armed error before they change the disk.
 */
#include "platform/foundation/folder_walk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fs = std::filesystem;

namespace fnd {
namespace {

// `relative` is empty for the root and gains one name per level. root / relative is what gets
// opened, `relative` alone is what gets listed: in "sub", the file b.crv becomes "sub/b.crv".
void walk(const fs::path& root, const fs::path& relative, int depth, std::vector<std::string>& out) {
  std::error_code error;
  fs::directory_iterator it(root / relative, error);
  if (error) {
    logf("walk: cannot read the folder %s: %s", printableForLog((root / relative).string(), 200).c_str(),
         error.message().c_str());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      logf("walk: stopped reading %s: %s", printableForLog((root / relative).string(), 200).c_str(),
           error.message().c_str());
      return;
    }
    // The status of the entry itself, not of a link's target: a link to a parent folder would
    // otherwise lead the walk in circles.
    const fs::file_status status = it->symlink_status(error);
    if (error) continue;
    const fs::path name = relative / it->path().filename();
    if (fs::is_regular_file(status)) {
      out.push_back(name.generic_string());
    } else if (fs::is_directory(status)) {
      // The root is depth 0, so files sixteen folders down are still listed, while a folder found
      // there is not entered.
      if (depth >= kMaxWalkDepth) {
        logf("walk: %s lies deeper than %d folders; not entered", printableForLog(name.string(), 200).c_str(),
             kMaxWalkDepth);
        continue;
      }
      walk(root, name, depth + 1, out);
    }
    // Symbolic links and special files are left alone.
  }
}

std::string describe(const char* what, const fs::path& path, int error) {
  return std::string(what) + " \"" + path.filename().string() + "\": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> listFilesRecursively(const fs::path& folder) {
  std::vector<std::string> files;
  walk(folder, fs::path(), 0, files);
  std::sort(files.begin(), files.end());
  return files;
}

std::string moveItem(const fs::path& from, const fs::path& to, int* failure) {
  int unused = 0;
  int& errorNumber = failure ? *failure : unused;
  errorNumber = 0;
  if (const int armed = detail::takeArmedMoveError(to)) {
    errorNumber = armed;
    return describe("Cannot move", from, armed);
  }
  // renameat2 refuses to replace in one step, so no check-then-move race can
  // lose a file.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Kept at once, since building the message may change errno.
  const int error = errno;
  errorNumber = error;
  if (error == EEXIST) {
    return "Cannot move \"" + from.filename().string() + "\": an item named \"" + to.filename().string() +
           "\" already exists.";
  }
  if (error != EINVAL && error != ENOSYS) return describe("Cannot move", from, error);
  // A file system without the no-replace rename: a hard link refuses to
  // replace too; then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int linkError = errno;
    errorNumber = linkError;
    if (linkError == EEXIST) {
      return "Cannot move \"" + from.filename().string() + "\": an item named \"" + to.filename().string() +
             "\" already exists.";
    }
    return describe("Cannot move", from, linkError);
  }
  if (::unlink(from.c_str()) != 0) {
    errorNumber = errno;
    return describe("Moved, but cannot remove the old name of", from, errorNumber);
  }
  // The slot still holds the EINVAL or ENOSYS of the first attempt, which the fallback has made
  // good.
  errorNumber = 0;
  return {};
}

std::string removeItem(const fs::path& path, int* failure) {
  int unused = 0;
  int& errorNumber = failure ? *failure : unused;
  errorNumber = 0;
  std::error_code error;
  // Looks at a link itself, so a link whose target is gone still counts as present and can be
  // removed.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) {
    errorNumber = error ? error.value() : ENOENT;
    return "Cannot remove \"" + path.filename().string() + "\": " +
           (error ? error.message() : std::string("no such file"));
  }
  if (const int armed = detail::takeArmedRemovalError(path)) {
    errorNumber = armed;
    return describe("Cannot remove", path, armed);
  }
  // Links inside the folder are removed without following them. After a failure part of the
  // content may already be gone.
  fs::remove_all(path, error);
  if (error) {
    errorNumber = error.value();
    return "Cannot remove \"" + path.filename().string() + "\": " + error.message();
  }
  return {};
}

}  // namespace fnd
