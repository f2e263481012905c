/*
 * Builds the resource bundle in two phases. First the collectors fill one in-memory map from
 * relative path to bytes and refuse a path that is already taken; a bad input here ends the build
 * before the bundle folder is touched. Then buildBundle() writes the files whose bytes differ,
 * removes those that only the previous manifest lists, and writes the new manifest last. Bad
 * inputs and failed writes are logged and make it return false.
 */
#include "tools/bundlegen/bundle_builder.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "engine/data_store.h"
#include "platform/foundation/log.h"
#include "tools/bundlegen/store_writer.h"

namespace bundlegen {
namespace {

namespace fs = std::filesystem;

// Far above any hand-made resource; a larger input is a mistake in the tree.
constexpr uintmax_t kMaxInputBytes = 64u << 20;

// Returns nothing if the size cannot be read or exceeds kMaxInputBytes, or if the read falls
// short; an empty file yields empty bytes, not a failure.
std::optional<fnd::Data> readWholeFile(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxInputBytes) return std::nullopt;
  fnd::Data bytes(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::nullopt;
  }
  return bytes;
}

// A path that stays inside the bundle folder.
bool isSafeRelativePath(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  size_t start = 0;
  // The <= gives a trailing slash one more round: in "a/" start reaches 2, the part is empty and
  // the path is refused, as is "a//b".
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

// The shader loader hands texts to GL as C strings, and the store's
// scrambling keeps ASCII inside ASCII: anything else is refused here, at
// build time, instead of failing to compile on the device.
bool isStorableText(const fnd::Data& bytes, size_t& badOffset) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0 || bytes[i] >= 0x80) {
      badOffset = i;
      return false;
    }
  }
  return true;
}

// Writes beside the target and renames over it, so a failed write leaves the previous file in
// place. An error creating the folders is not checked here, because opening the temporary file
// then fails and is reported.
bool writeFile(const fs::path& path, const fnd::Data& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so an error such as a full disk shows in the
    // stream state.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      fnd::logf("bundlegen: cannot write %s", temporary.c_str());
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    fnd::logf("bundlegen: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// Leaves an identical file untouched, along with its modification time; one that cannot be read
// counts as changed.
bool writeIfChanged(const fs::path& path, const fnd::Data& bytes) {
  if (const auto existing = readWholeFile(path); existing && *existing == bytes) return true;
  return writeFile(path, bytes);
}

bool collectShaders(const BundleJob& job, std::map<std::string, fnd::Data>& outputs) {
  std::vector<StoreFile> files;
  std::set<std::string> names;
  for (const fs::path& shader : job.shaders) {
    const std::string name = shader.filename().string();
    const std::string extension = shader.extension().string();
    if (extension != ".vsh" && extension != ".fsh") {
      fnd::logf("bundlegen: %s is not a .vsh or .fsh file", shader.c_str());
      return false;
    }
    // The store keeps the bare file name, so a/blur.fsh and b/blur.fsh clash although their paths
    // differ.
    if (!names.insert(name).second) {
      fnd::logf("bundlegen: two shaders are named %s", name.c_str());
      return false;
    }
    const auto bytes = readWholeFile(shader);
    if (!bytes) {
      fnd::logf("bundlegen: cannot read %s", shader.c_str());
      return false;
    }
    size_t badOffset = 0;
    if (!isStorableText(*bytes, badOffset)) {
      fnd::logf("bundlegen: %s has a byte that is not plain ASCII at offset %zu", shader.c_str(), badOffset);
      return false;
    }
    files.push_back({name, std::string(bytes->begin(), bytes->end())});
  }
  // Sorted, so the store's bytes do not depend on the order the build lists the sources in.
  std::sort(files.begin(), files.end(), [](const StoreFile& a, const StoreFile& b) { return a.name < b.name; });
  outputs.emplace(std::string(PXShaderSourceStore::kFileName), encodeShaderStore(files));
  return true;
}

bool collectLuts(const BundleJob& job, std::map<std::string, fnd::Data>& outputs) {
  for (const LutSpec& spec : job.luts) {
    // Both checks come before buildLutTable(), which is handed the spec with its entry function.
    if (!isValidLutName(spec.name) || spec.entry == nullptr) {
      fnd::logf("bundlegen: bad look-up table entry \"%.*s\"", static_cast<int>(spec.name.size()), spec.name.data());
      return false;
    }
    if (!outputs.emplace(lutFileName(spec.name), encodeLutFile(buildLutTable(spec))).second) {
      fnd::logf("bundlegen: look-up table \"%.*s\" is listed twice", static_cast<int>(spec.name.size()),
                spec.name.data());
      return false;
    }
  }
  return true;
}

bool collectCopies(const BundleJob& job, std::map<std::string, fnd::Data>& outputs) {
  for (const CopiedFile& copy : job.copies) {
    if (!isSafeRelativePath(copy.relative)) {
      fnd::logf("bundlegen: %s is not a path inside the bundle", copy.relative.c_str());
      return false;
    }
    auto bytes = readWholeFile(copy.source);
    if (!bytes) {
      fnd::logf("bundlegen: cannot read %s", copy.source.c_str());
      return false;
    }
    // emplace() does not replace an entry, so a path taken by the shader store, a table or an
    // earlier copy ends the build.
    if (!outputs.emplace(copy.relative, std::move(*bytes)).second) {
      fnd::logf("bundlegen: %s would overwrite a generated file", copy.relative.c_str());
      return false;
    }
  }
  return true;
}

// Runs after the other collectors, so its emplace() also catches a clash with a copied file.
bool collectGenerated(const BundleJob& job, std::map<std::string, fnd::Data>& outputs) {
  for (const GeneratedFile& file : job.generated) {
    if (!isSafeRelativePath(file.relative)) {
      fnd::logf("bundlegen: %s is not a path inside the bundle", file.relative.c_str());
      return false;
    }
    if (!outputs.emplace(file.relative, file.bytes).second) {
      fnd::logf("bundlegen: %s is generated twice", file.relative.c_str());
      return false;
    }
  }
  return true;
}

// A missing manifest gives an empty set, so a first build removes nothing. Lines are checked again
// because buildBundle() deletes what they name: an entry such as "../notes" is dropped here.
std::set<std::string> readManifest(const fs::path& path) {
  std::set<std::string> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (isSafeRelativePath(line)) entries.insert(line);
  }
  return entries;
}

}  // namespace

bool buildBundle(const BundleJob& job) {
  std::map<std::string, fnd::Data> outputs;  // relative path -> bytes, sorted for the manifest
  if (!collectShaders(job, outputs) || !collectLuts(job, outputs) || !collectCopies(job, outputs) ||
      !collectGenerated(job, outputs)) {
    return false;
  }

  for (const auto& [relative, bytes] : outputs) {
    if (!writeIfChanged(job.outDir / relative, bytes)) return false;
  }
  // Has to run before the manifest is replaced below, which overwrites the old list. Files in the
  // folder that the old manifest does not name are left alone.
  for (const std::string& old : readManifest(job.manifest)) {
    std::error_code error;
    if (!outputs.contains(old)) fs::remove(job.outDir / old, error);
  }
  std::string manifest;
  for (const auto& entry : outputs) manifest += entry.first + "\n";
  // Written even when no output changed. If a write above fails, the old manifest stays and still
  // names the stale files for the next build to remove.
  return writeFile(job.manifest, fnd::Data(manifest.begin(), manifest.end()));
}

}  // namespace bundlegen
