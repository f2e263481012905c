#pragma once
// The shader store "data.dat": shader file names and texts, both scrambled
// with kPXDataStoreKey. The application state keeps one store and the shader
// loader asks it for a text whenever the bundle has no plain file of that
// name. The operations map onto the data manager's: loadData, getData: and
// process:param:.
//
// Byte form (int32 little-endian, strings behind an int32 byte length):
//   "DAT" (3 bytes, no length) | string version "1.0" | int32 count |
//   count x (string scrambled name, string scrambled text)
//
// After loading, the store is only read, so getData may be called from any
// thread at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/binary.h"

class PXShaderSourceStore {
 public:
  static constexpr std::string_view kFileName = "data.dat";
  static constexpr std::string_view kMagic = "DAT";
  static constexpr std::string_view kVersion = "1.0";
  // Far above any real store; a larger file is refused before it is read.
  static constexpr size_t kMaxFileBytes = 64u << 20;

  // Replaces the contents with the pairs in bytes. A wrong magic or version
  // leaves the store empty; data cut short keeps the pairs read before the
  // damage. Either logs one line and returns false.
  bool loadData(const fnd::Data& bytes);
  // loadData of the file's bytes. A missing file empties the store without a
  // log line (a bundle may carry plain shader files only) and returns false.
  bool loadFromFile(const std::filesystem::path& path);
  // loadFromFile of the bundle's "data.dat": the data manager's loadData.
  bool loadFromBundle();

  // The unscrambled text stored under the file name ("base.vsh"), or nothing.
  std::optional<std::string> getData(std::string_view fileName) const;

  // The scrambling routine; scrambling and unscrambling are the same call.
  static std::string process_param(std::string_view text, std::string_view key);

  size_t count() const { return dataDictionary_.size(); }

 private:
  // Scrambled name -> scrambled text, as the store holds them.
  std::unordered_map<std::string, std::string> dataDictionary_;
};
