#pragma once
// Where the application keeps its files and finds its resources. The
// environment is read on every call, so tests can point each root at a
// temporary folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace fnd {

// $FOTAVIA_HOME, else ~/.local/share/fotavia. Not created here.
std::filesystem::path homeRoot();

// homeRoot()/Documents, created (with its parents) when missing.
std::filesystem::path documentsRoot();

// $FOTAVIA_BUNDLE when set. Otherwise, for a program inside a build tree (a
// folder above the executable holds CMakeCache.txt), that tree's "bundle"
// folder, where the build assembles the complete bundle; else the installed
// <prefix>/share/fotavia/bundle.
std::filesystem::path bundleRoot();

// The path of an existing regular file directly inside the bundle. Only plain
// file names are looked up (see isPlainFileName); anything else, or a
// missing file, yields nullopt.
std::optional<std::filesystem::path> bundlePathForResource(std::string_view name);

}  // namespace fnd
