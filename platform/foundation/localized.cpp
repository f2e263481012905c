/*
 * Translates display texts through a table that the first lookup reads from the bundle. One mutex
 * guards the table, and a reload only empties it, leaving the reading to the next lookup.
 */
#include "platform/foundation/localized.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace fnd {
namespace {

constexpr size_t kMaxTableBytes = 4 * 1024 * 1024;

using Table = std::map<std::string, std::string, std::less<>>;

std::mutex tableMutex;
std::optional<Table> loadedTable;

Table readTable() {
  Table table;
  const std::filesystem::path path = bundleRoot() / "strings" / "en.json";
  std::optional<Data> bytes = readFile(path, kMaxTableBytes);
  if (!bytes) return table;  // readFile has logged why
  // With exceptions off, broken text gives a discarded value, which the object check below turns
  // away.
  nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!json.is_object()) {
    logf("localizedString: %s is not a JSON object of texts", path.c_str());
    return table;
  }
  for (const auto& [key, value] : json.items()) {
    if (value.is_string()) table.emplace(key, value.get<std::string>());
  }
  return table;
}

}  // namespace

std::string localizedString(std::string_view key) {
  std::lock_guard<std::mutex> lock(tableMutex);
  // Read under the lock, so threads that arrive together read it once. A failed read is kept as an
  // empty table and not tried again until a reload.
  if (!loadedTable) loadedTable = readTable();
  auto it = loadedTable->find(key);
  return it != loadedTable->end() ? it->second : std::string(key);
}

void reloadLocalizedStrings() {
  std::lock_guard<std::mutex> lock(tableMutex);
  loadedTable.reset();
}

}  // namespace fnd
