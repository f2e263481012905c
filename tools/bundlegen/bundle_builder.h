#pragma once
// Assembles the bundle in the build tree: the shader store from the shader
// sources, the look-up tables, and the hand-made files copied as they are.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/binary.h"
#include "tools/bundlegen/lut_writer.h"

namespace bundlegen {

struct CopiedFile {
  std::filesystem::path source;
  std::string relative;  // '/'-separated path inside the bundle: "strings/en.json"
};

// A file made by the generator itself (a drawn image, say).
struct GeneratedFile {
  std::string relative;  // '/'-separated path inside the bundle
  fnd::Data bytes;
};

struct BundleJob {
  std::filesystem::path outDir;
  // The list of what the last run wrote, so that a file dropped from the
  // sources leaves the bundle too. Rewritten on every successful run, which
  // makes it the build's stamp.
  std::filesystem::path manifest;
  std::vector<std::filesystem::path> shaders;  // *.vsh and *.fsh, stored under their file names
  std::vector<CopiedFile> copies;
  std::span<const LutSpec> luts;
  std::vector<GeneratedFile> generated;
};

// Writes the bundle. Files whose bytes are unchanged keep their time stamps.
// Nothing is written unless every input is sound; a failure logs one line and
// returns false.
bool buildBundle(const BundleJob& job);

}  // namespace bundlegen
