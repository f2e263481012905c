#pragma once
// User settings. Registered defaults live in memory only and are registered
// again by each launch; values that are set are kept in
// $FOTAVIA_HOME/defaults.json, rewritten atomically on every change.
//
// A getter returns the set value, else the registered default, else the empty
// value of its type (false, 0, 0.0, "", {}). Numbers and booleans convert
// among each other (a double is truncated toward zero for getInteger); a value
// of any other type reads as empty. A file that is not a flat object of
// scalars and lists of scalars is moved aside (as defaults.json.bad) before
// the first write, and the defaults apply.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fnd {

class UserDefaults {
 public:
  using Value = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The one instance; it reads the file on first use.
  static UserDefaults& shared();

  // Adds to (or replaces within) the registered defaults. Nothing is written.
  void registerDefaults(const std::map<std::string, Value>& defaults);

  bool getBool(std::string_view key) const;
  int64_t getInteger(std::string_view key) const;
  double getDouble(std::string_view key) const;
  std::string getString(std::string_view key) const;
  std::vector<std::string> getStringArray(std::string_view key) const;
  // True when a value is set for the key (registered defaults do not count).
  bool hasValue(std::string_view key) const;

  // Each setter stores the value and writes the file. A value that cannot be
  // kept in the file (a non-finite double) is refused with a log line.
  // setBool is false when the file could not be written (`error`, when
  // given, gets the errno, EIO when the failure has none); the value holds in
  // memory all the same, until the process ends or another setter writes
  // the file.
  bool setBool(std::string_view key, bool value, int* error = nullptr);
  void setInteger(std::string_view key, int64_t value);
  void setDouble(std::string_view key, double value);
  void setString(std::string_view key, std::string_view value);
  void setStringArray(std::string_view key, const std::vector<std::string>& value);
  // Drops the set value, so the registered default shows again.
  void remove(std::string_view key);

  // Starts over as a new process would: forgets registered defaults and set
  // values and reads the file under the current configRoot() again.
  void reload();

  // The file in use: configRoot()/defaults.json as of the last load.
  std::filesystem::path filePath() const;

 private:
  UserDefaults();
  ~UserDefaults();
  void load();
  const nlohmann::json* lookup(std::string_view key) const;
  // 0, or the errno of a write that failed (EIO when the failure has none).
  int store(std::string_view key, nlohmann::json value);
  int save();

  mutable std::mutex mutex_;
  std::filesystem::path file_;
  // The registered defaults and the set values as JSON objects, held apart: every file that reads a setting
  // includes this header, and the JSON library's is a large one.
  struct Stored;
  std::unique_ptr<Stored> stored_;
  // The file on disk could not be read: it is moved aside before the first
  // write, so that its content is not silently replaced.
  bool moveAsideBeforeWrite_ = false;
};

}  // namespace fnd
