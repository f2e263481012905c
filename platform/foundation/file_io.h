#pragma once
// Safe file I/O. Every file the application writes goes through
// writeFileAtomically, so a reader sees either the old file or the new one,
// never a torn mixture; every file it reads is size-checked before the bytes
// are loaded.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/binary.h"

namespace fnd {

// Writes `bytes` to a temporary file in the target's folder, flushes it to
// disk and renames it over `path`. On any failure the temporary file is
// removed, one line is logged, false is returned and an existing file at
// `path` stays as it was. The folder must exist.
bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes);

struct AtomicWriteOptions {
  // The permissions asked for (the umask still applies).
  unsigned mode = 0666;
  // Off for caches, whose files can be made again: a file lost to a power
  // cut is no harm there, and the flush is most of a small file's cost.
  bool flush = true;
};
// `error`, when given, gets the errno of a failure (0 on success, and when
// the failure has none, such as a path that names no file).
bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes, const AtomicWriteOptions& options,
                         int* error = nullptr);

// Writes `bytes` as a new file in `folder` under the first of nameFor(1),
// nameFor(2), ... that no file has, and returns its path. The bytes go to a
// temporary file once, which then takes the first free name without ever
// replacing a file, so writers at once (threads or processes) each keep a
// file of their own. Empty (one log line) on failure, or when nameFor gives
// an empty name before a free one (no names left). The folder must exist.
// `error`, when given, gets the errno of a failure (0 on success, and when
// no names were left).
std::filesystem::path writeNewFile(const std::filesystem::path& folder, const Data& bytes,
                                   const std::function<std::string(int)>& nameFor,
                                   const AtomicWriteOptions& options = {}, int* error = nullptr);

// Moves the file at `path` aside, to `<name><suffix>` beside it or, when a
// file has that name already, `<name><suffix>-2`, -3, ...: never over
// another file, so an earlier copy kept aside stays too. Returns the new
// path; empty (one log line) when it could not be moved.
std::filesystem::path moveAside(const std::filesystem::path& path, const std::string& suffix);

// Removes from `folder` (not below it) the temporary files that
// writeFileAtomically leaves behind when the process dies before its rename:
// regular files named as its temporaries are, last written at least
// `minimumAge` ago (a save of another running instance is younger). Logs one
// line when it removed any; returns how many.
size_t removeStaleTemporaryFiles(const std::filesystem::path& folder,
                                 std::chrono::seconds minimumAge = std::chrono::minutes(10));

// Tells one file from another at the same path: a write that puts a new
// inode in place, and a change in place, which moves the times.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of what is at `path` (a link followed); nothing when nothing
// is there.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);
// The identity a stat() of it gave.
FileIdentity identityOfStat(const struct ::stat& info);

// Why readFile gave nothing.
enum class ReadFailure {
  None,
  NotFound,   // no such file (or a folder on its path is missing)
  NoAccess,   // no permission to open it
  NotAFile,   // a folder, a device, a pipe or a socket
  TooLarge,   // more than the bytes allowed
  ReadError,  // opened, but reading failed (an I/O error, say)
};

// The whole content of a regular file, or nullopt (with one log line) when it
// cannot be read or holds more than `maxBytes` bytes; `failure`, when given,
// tells which.
std::optional<Data> readFile(const std::filesystem::path& path, size_t maxBytes, ReadFailure* failure = nullptr);

// True for a single path component that names a file inside one folder:
// non-empty, at most 255 bytes, no '/' and no NUL, and neither "." nor "..".
// Names that arrive from outside (files, the user) must pass this before they
// are joined to a folder.
bool isPlainFileName(std::string_view name);

// Test hook for interrupted saves. An armed fault applies to the next
// writeFileAtomically call (from any thread) and is then disarmed.
enum class AtomicWriteFault {
  None,
  // The write stops after the data is flushed and before the rename, and
  // fails like any other failure: the temporary file is removed.
  FailBeforeRename,
  // As if the process died before the rename: the temporary file stays
  // behind, the target is untouched, and the call returns false.
  CrashBeforeRename,
};
void armAtomicWriteFault(AtomicWriteFault fault);

// Test hook for a folder that refuses files or a disk that is full: the next
// writeFileAtomically or writeNewFile call (from any thread) that writes into
// `folder` fails with that errno where the system reports it: on making the
// file for EACCES, EPERM and EROFS, on writing its bytes for any other. A
// removeItem (folder_walk.h) of an item in `folder` takes it as well when it
// is one of the first three (a full disk does not stop a removal), and a
// moveItem into `folder` takes any (the new name may need room the folder
// has not got). With a `name`, only the file of that name in `folder` takes
// it (one file that cannot be written while its neighbours can). 0 disarms.
void armFileWriteError(int error, const std::filesystem::path& folder, std::string name = {});

namespace detail {
// The armed error of the removal of `item` (EACCES, EPERM or EROFS),
// disarmed as it is taken; 0 when none is armed for it.
int takeArmedRemovalError(const std::filesystem::path& item);
// The armed error of a move to `target`, disarmed as it is taken; 0 when
// none is armed for it.
int takeArmedMoveError(const std::filesystem::path& target);
}  // namespace detail

}  // namespace fnd
