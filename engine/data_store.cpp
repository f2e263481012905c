/*
 * Parses a shader store from bytes, a file or the bundle into a map that stays scrambled in
 * memory. loadFromBundle finds the path, loadFromFile reads the bytes and loadData parses them;
 * each empties the map first, so a failed load leaves no pairs of an earlier one. getData
 * unscrambles a text only when it is asked for.
 */
#include "engine/data_store.h"

#include <system_error>

#include "engine/data_store_key.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

bool PXShaderSourceStore::loadData(const fnd::Data& bytes) {
  dataDictionary_.clear();
  fnd::BinaryReader reader(bytes);
  if (!reader.readMagic(kMagic)) {
    fnd::log("Shader store: not a data store (bad magic)");
    return false;
  }
  std::string version;
  if (!reader.readString(version)) {
    fnd::log("Shader store: cut short in its version");
    return false;
  }
  if (version != kVersion) {
    fnd::log("Shader store: unsupported version");
    return false;
  }
  int32_t count = 0;
  if (!reader.readInt32(count)) {
    fnd::log("Shader store: cut short before its pair count");
    return false;
  }
  if (count < 0) {
    fnd::logf("Shader store: negative pair count %d", count);
    return false;
  }
  // The count is not trusted for sizing: every pair is read with checked
  // lengths, so a count larger than the data merely stops at the end.
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    std::string text;
    if (!reader.readString(name) || !reader.readString(text)) {
      fnd::logf("Shader store: cut short after %d of %d pairs", i, count);
      return false;
    }
    // When a name occurs twice, the later pair wins.
    dataDictionary_.insert_or_assign(std::move(name), std::move(text));
  }
  return true;
}

bool PXShaderSourceStore::loadFromFile(const std::filesystem::path& path) {
  dataDictionary_.clear();
  std::error_code error;
  // Looks at the path itself without following a link, so a link whose target is gone does not
  // count as missing and goes on to readFile, which logs the failure.
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) return false;
  const auto bytes = fnd::readFile(path, kMaxFileBytes);  // logs its own failure
  return bytes && loadData(*bytes);
}

bool PXShaderSourceStore::loadFromBundle() {
  dataDictionary_.clear();
  const auto path = fnd::bundlePathForResource(kFileName);
  return path && loadFromFile(*path);
}

std::optional<std::string> PXShaderSourceStore::getData(std::string_view fileName) const {
  // Scrambles the requested name to match the stored keys, so no stored name has to be unscrambled
  // for a lookup.
  const auto found = dataDictionary_.find(process_param(fileName, kPXDataStoreKey));
  if (found == dataDictionary_.end()) return std::nullopt;
  return process_param(found->second, kPXDataStoreKey);
}

std::string PXShaderSourceStore::process_param(std::string_view text, std::string_view key) {
  return pxScrambleDataStoreText(text, key);
}
