#pragma once
// Where the application keeps its files and finds its resources. The
// environment is read on every call, so tests can point each root at a
// temporary folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace fnd {

// The folders follow the desktop's conventions (the XDG base directories
// and xdg-user-dirs). $FOTAVIA_HOME, when set, holds all of them instead:
// tests point it at a temporary folder. An XDG variable that is empty or not
// an absolute path is ignored, as the convention asks. None is created here
// unless it says so.

// Data: $FOTAVIA_HOME, else $XDG_DATA_HOME/fotavia (~/.local/share/fotavia).
std::filesystem::path homeRoot();

// homeRoot()/Documents, created (with its parents) when missing.
std::filesystem::path documentsRoot();

// Settings: $FOTAVIA_HOME, else $XDG_CONFIG_HOME/fotavia (~/.config/fotavia).
std::filesystem::path configRoot();

// The user's cache folder, shared by every desktop program (the shared
// thumbnail cache lives in it): $FOTAVIA_HOME/cache, else $XDG_CACHE_HOME
// (~/.cache).
std::filesystem::path cacheRoot();

// The pictures folder: $FOTAVIA_HOME/Pictures, else XDG_PICTURES_DIR as
// $XDG_CONFIG_HOME/user-dirs.dirs sets it, else ~/Pictures.
std::filesystem::path picturesRoot();

// The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file, with
// "$HOME" replaced by `home`; nothing when the file does not set it to
// "$HOME..." or an absolute path.
std::optional<std::filesystem::path> picturesDirFromUserDirs(std::string_view text,
                                                             const std::filesystem::path& home);

// $FOTAVIA_BUNDLE when set. Otherwise, for a program inside a build tree (a
// folder above the executable holds CMakeCache.txt), that tree's "bundle"
// folder, where the build assembles the complete bundle; for an installed
// program, <prefix>/share/fotavia/bundle of the prefix it is installed in
// (the program in <prefix>/bin or <prefix>/libexec/fotavia); else that of
// the prefix the build was configured with.
std::filesystem::path bundleRoot();

// The path of an existing regular file directly inside the bundle. Only plain
// file names are looked up (see isPlainFileName); anything else, or a
// missing file, yields nullopt.
std::optional<std::filesystem::path> bundlePathForResource(std::string_view name);

// Whether `path` is a regular file this process may run.
bool isRunnableProgram(const std::filesystem::path& path);
// The first runnable program of that name in a folder of $PATH (empty
// entries skipped), as the desktop's helpers (xdg-email, xdg-open) are found.
std::optional<std::filesystem::path> programOnPath(std::string_view name);

}  // namespace fnd
