#pragma once
// User settings. Registered defaults live in memory only and are registered
// again by each launch; values that are set are kept in
// $FOTAVIA_HOME/defaults.json.
//
// Several processes may keep settings in one home at once. A change is
// written by key: under a lock on defaults.json.lock beside the file, the
// file is read again, only the keys this process changed are applied to it,
// and it is rewritten atomically, so a process never writes back a value it
// did not change. What the file held at that write is taken in, so the
// other processes' changes show here from this process's next write (or
// reload) on; for a key both set, the last writer wins.
//
// A getter returns the set value, else the registered default, else the empty
// value of its type (false, 0, 0.0, "", {}). Numbers and booleans convert
// among each other (a double is truncated toward zero for getInteger); a value
// of any other type reads as empty. A key with a declared rule (declareRule)
// has its set value checked as it is read: one of another type or outside
// the rule's range is ignored, as if it were not set, and told once (see
// notices below). A file that is not a flat object of scalars and lists of
// scalars is moved aside (as defaults.json.bad) before the write that
// replaces it, and the defaults apply.
//
// Notices: what the person should learn of the settings file (a value
// ignored, a damaged file kept aside and where) is logged and handed, once,
// to the notice handler the application installs, from whichever thread
// read or wrote the setting; notices given before a handler is installed
// wait for it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

  // What a key may hold, checked each time its set value is read.
  struct Rule {
    enum class Type { Bool, Integer, Double, String, StringArray };
    Type type = Type::Bool;
    // Integer and Double: the value's range (an Integer may be stored as a
    // whole double).
    double minimum = -1e308;
    double maximum = 1e308;
    // String: its bytes; StringArray: each element's bytes and the count.
    size_t maxBytes = 4096;
    size_t maxCount = 4096;
    // String: the grammar its text must follow, past the length (none: any).
    bool (*accepts)(std::string_view text) = nullptr;
  };
  static Rule boolRule() { return Rule{}; }
  static Rule integerRule(double minimum, double maximum) { return Rule{Rule::Type::Integer, minimum, maximum}; }
  static Rule doubleRule(double minimum, double maximum) { return Rule{Rule::Type::Double, minimum, maximum}; }
  static Rule stringRule(size_t maxBytes, bool (*accepts)(std::string_view) = nullptr) {
    return Rule{Rule::Type::String, -1e308, 1e308, maxBytes, 0, accepts};
  }
  static Rule stringArrayRule(size_t maxBytes, size_t maxCount) {
    return Rule{Rule::Type::StringArray, -1e308, 1e308, maxBytes, maxCount};
  }
  // The rule of that key; a key ending in '*' gives the rule of every key
  // that begins with what comes before it ("NewPathAdded.*"). Declared rules
  // hold for the life of the process (reload keeps them).
  void declareRule(std::string_view key, const Rule& rule);

  // Where notices go (see above); an empty function holds them again.
  using NoticeHandler = std::function<void(const std::string& message)>;
  static void setNoticeHandler(NoticeHandler handler);

  bool getBool(std::string_view key) const;
  int64_t getInteger(std::string_view key) const;
  double getDouble(std::string_view key) const;
  std::string getString(std::string_view key) const;
  std::vector<std::string> getStringArray(std::string_view key) const;
  // True when a value is set for the key (registered defaults do not count,
  // nor does a value its rule ignores).
  bool hasValue(std::string_view key) const;

  // Each setter stores the value and writes the file. A value that cannot be
  // kept in the file (a non-finite double) is refused with a log line.
  // setBool is false when the file could not be written (`error`, when
  // given, gets the errno, EIO when the failure has none); the value holds in
  // memory all the same, and is written with the next change that reaches
  // the file.
  bool setBool(std::string_view key, bool value, int* error = nullptr);
  void setInteger(std::string_view key, int64_t value);
  void setDouble(std::string_view key, double value);
  void setString(std::string_view key, std::string_view value);
  void setStringArray(std::string_view key, const std::vector<std::string>& value);
  // Adds `by` (saturating) to the value as the file holds it when written,
  // read as getInteger reads it (the default when its rule ignores it):
  // increments made by several processes all count, where a setInteger of a
  // value read earlier would undo theirs.
  void incrementInteger(std::string_view key, int64_t by = 1);
  // Applies `edit` to the list as the file holds it when written, read as
  // getStringArray reads it, so that another process's edit made since this
  // one last read the list stays. `edit` may be called again for a later
  // write (when this one fails), so it holds what it needs by value.
  void editStringArray(std::string_view key, std::function<void(std::vector<std::string>&)> edit);
  // Drops the set value, so the registered default shows again.
  void remove(std::string_view key);

  // Starts over as a new process would: forgets registered defaults and set
  // values and reads the file under the current configRoot() again.
  void reload();

  // The file in use: configRoot()/defaults.json as of the last load.
  std::filesystem::path filePath() const;

  // How long a write waits for another process to release the lock before
  // it writes without it (with a log line): a process stuck while holding
  // the lock never stops this one. One second unless a test sets it.
  static void setLockWaitForTesting(std::chrono::milliseconds wait);

 private:
  struct Change;

  UserDefaults();
  ~UserDefaults();
  void load();
  // The set value, unless it breaks the key's rule (then a notice is added,
  // once), else the registered default; nullptr when neither is there.
  const nlohmann::json* lookup(std::string_view key, std::vector<std::string>& notices) const;
  static void tell(std::vector<std::string> notices);
  // Applies the change to the values in memory and writes it; 0, or the
  // errno of a write that failed (EIO when the failure has none).
  int store(std::string_view key, const Change& change);
  int storeLocked(std::string_view key, const Change& change);
  int write();

  mutable std::mutex mutex_;
  std::filesystem::path file_;
  // The registered defaults, the values as this process sees them and the
  // changes not yet written, held apart: every file that reads a setting
  // includes this header, and the JSON library's is a large one.
  struct Stored;
  std::unique_ptr<Stored> stored_;
};

}  // namespace fnd
