#pragma once
// Walking, moving and removing the files of the user's folders (Documents).
//
// The walk lists regular files only, by their paths relative to the folder
// ("a.qtf", "sub/b.crv", '/' between components), sorted by byte order. It
// follows no symbolic link (a link is neither listed nor entered, whatever
// it points at), goes no deeper than kMaxWalkDepth folders below the root,
// and skips a folder it cannot read with one log line, listing the rest.
//
// Failures come back as a plain text for the user or the log, empty on
// success.

#include <filesystem>
#include <string>
#include <vector>

namespace fnd {

inline constexpr int kMaxWalkDepth = 16;

std::vector<std::string> listFilesRecursively(const std::filesystem::path& folder);

// Moves (renames) a file or folder; never replaces: when `to` exists the
// move fails and both stay as they were. The target's folder must exist.
// `error`, when given, gets the errno of a failure (0 on success).
std::string moveItem(const std::filesystem::path& from, const std::filesystem::path& to, int* error = nullptr);

// Removes a file, or a folder with what it holds. A missing item is an error.
// `error`, when given, gets the errno of a failure (0 on success).
std::string removeItem(const std::filesystem::path& path, int* error = nullptr);

}  // namespace fnd
