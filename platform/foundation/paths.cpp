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

// The bundle beside the build tree that holds the running program, if any.
// Fixed for the life of the process, so it is looked up once.
const std::optional<std::filesystem::path>& buildTreeBundle() {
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
    return std::optional<std::filesystem::path>();
  }();
  return bundle;
}

}  // namespace

std::filesystem::path homeRoot() {
  if (auto home = environmentPath("FOTAVIA_HOME")) return *home;
  return userHome() / ".local" / "share" / "fotavia";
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
  if (const auto& bundle = buildTreeBundle()) return *bundle;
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

}  // namespace fnd
