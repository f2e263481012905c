#include "platform/foundation/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"

#ifndef FOTAVIA_INSTALL_PREFIX
#define FOTAVIA_INSTALL_PREFIX "/usr/local"
#endif

namespace fnd {
namespace {

std::optional<std::filesystem::path> environmentPath(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path userHome() {
  if (auto home = environmentPath("HOME")) return *home;
  // Services started without HOME still have a passwd entry.
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

// The bundle of the running program, if it is found beside it: the build
// tree's (a folder above the executable holds CMakeCache.txt), else the
// installed one of the prefix the program sits in (<prefix>/bin or
// <prefix>/libexec/fotavia), wherever the prefix was moved. Fixed for the life
// of the process, so it is looked up once.
const std::optional<std::filesystem::path>& programBundle() {
  static const std::optional<std::filesystem::path> bundle = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::optional<std::filesystem::path>();
    for (std::filesystem::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      if (std::filesystem::is_regular_file(dir / "CMakeCache.txt", ec)) {
        return std::optional<std::filesystem::path>(dir / "bundle");
      }
      if (dir == dir.root_path()) break;
    }
    std::filesystem::path prefix = exe.parent_path();
    for (int up = 0; up < 2 && !prefix.empty(); ++up, prefix = prefix.parent_path()) {
      const std::filesystem::path installed = prefix.parent_path() / "share" / "fotavia" / "bundle";
      if (std::filesystem::is_directory(installed, ec)) return std::optional<std::filesystem::path>(installed);
    }
    return std::optional<std::filesystem::path>();
  }();
  return bundle;
}

// An XDG base directory: the variable when it holds an absolute path, else
// the default under the user's home.
std::filesystem::path xdgDirectory(const char* variable, const std::filesystem::path& fallback) {
  if (auto value = environmentPath(variable); value && value->is_absolute()) return *value;
  return userHome() / fallback;
}

}  // namespace

std::filesystem::path homeRoot() {
  if (auto home = environmentPath("FOTAVIA_HOME")) return *home;
  return xdgDirectory("XDG_DATA_HOME", ".local/share") / "fotavia";
}

std::filesystem::path configRoot() {
  if (auto home = environmentPath("FOTAVIA_HOME")) return *home;
  return xdgDirectory("XDG_CONFIG_HOME", ".config") / "fotavia";
}

std::filesystem::path cacheRoot() {
  if (auto home = environmentPath("FOTAVIA_HOME")) return *home / "cache";
  return xdgDirectory("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path picturesRoot() {
  if (auto home = environmentPath("FOTAVIA_HOME")) return *home / "Pictures";
  const std::filesystem::path home = userHome();
  const std::filesystem::path file = xdgDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs";
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    constexpr size_t kMaxUserDirsBytes = 64 * 1024;
    if (std::optional<Data> bytes = readFile(file, kMaxUserDirsBytes)) {
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (auto pictures = picturesDirFromUserDirs(text, home)) return *pictures;
    }
  }
  return home / "Pictures";
}

std::optional<std::filesystem::path> picturesDirFromUserDirs(std::string_view text,
                                                             const std::filesystem::path& home) {
  // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures", as a shell reads
  // them: the last assignment wins, '#' starts a comment, a backslash keeps
  // the next character as it is.
  std::optional<std::filesystem::path> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    if (line.substr(0, kKey.size()) != kKey) continue;
    // A path is cut at a NUL wherever it is used, so such a line names no
    // folder at all.
    if (line.find('\0') != std::string_view::npos) continue;
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    constexpr std::string_view kHome = "$HOME";
    if (std::string_view(value).substr(0, kHome.size()) == kHome &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      std::string rest = value.substr(kHome.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      found = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      found = std::filesystem::path(value);
    }
  }
  return found;
}

std::filesystem::path documentsRoot() {
  std::filesystem::path documents = homeRoot() / "Documents";
  std::error_code ec;
  std::filesystem::create_directories(documents, ec);
  if (ec) logf("documentsRoot: cannot create %s: %s", documents.c_str(), ec.message().c_str());
  return documents;
}

std::filesystem::path bundleRoot() {
  if (auto bundle = environmentPath("FOTAVIA_BUNDLE")) return *bundle;
  if (const auto& bundle = programBundle()) return *bundle;
  return std::filesystem::path(FOTAVIA_INSTALL_PREFIX) / "share" / "fotavia" / "bundle";
}

std::optional<std::filesystem::path> bundlePathForResource(std::string_view name) {
  if (!isPlainFileName(name)) {
    logf("bundlePathForResource: refused the resource name \"%s\"", std::string(name).c_str());
    return std::nullopt;
  }
  std::filesystem::path path = bundleRoot() / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

bool isRunnableProgram(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> programOnPath(std::string_view name) {
  const char* variable = std::getenv("PATH");
  std::string_view rest = variable ? variable : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && isRunnableProgram(std::filesystem::path(folder) / name)) {
      return std::filesystem::path(folder) / name;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace fnd
