/*
 * Keeps settings as one flat JSON object in defaults.json and answers typed reads from a copy in
 * memory. A read takes the stored value if it keeps to its key's rule, else the registered
 * default, else zero or empty. A setter records a change, applies it to the copy, then replays the
 * unwritten changes onto the file as it is now, under a lock shared between processes, so that
 * concurrent writers keep one another's keys. One mutex guards the state; notices gathered under
 * it reach the handler after it is released.
 */
#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/file_lock.h"
#include "platform/foundation/flat_json.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace fnd {

namespace {

// Passed to readFile as its limit. When the read yields nothing, the file is handled as damaged,
// not as empty.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// Atomic because the setter for tests takes no lock, while any thread may be starting a write.
std::atomic<int64_t> lockWaitMilliseconds{1000};

// The JSON type follows the variant's active alternative, so a bool stays a boolean and does not
// become a number; keepsTo depends on that distinction.
nlohmann::json toJson(const UserDefaults::Value& value) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

// Casting a double outside the int64 range is undefined, so both ends are clamped first. 2^63 is
// exact as a double but one more than the largest int64, hence >=; -2^63 itself fits, hence <. So
// 1e19 gives the maximum, -2.7 gives -2 and NaN gives 0.
int64_t clampToInteger(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Unsigned is tested before integer because nlohmann's is_number_integer is true for unsigned
// numbers too, and one above the int64 maximum would wrap to a negative. Text, null and lists read
// as 0.
int64_t integerOf(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                           : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return clampToInteger(v.get<double>());
  return 0;
}

// A stored value read as getStringArray reads it.
std::vector<std::string> stringsOf(const nlohmann::json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& element : v) {
    // One element that is not text voids the whole list, so a caller never gets a partly read one.
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Whether a set value keeps to its key's rule; why not, when it does not.
bool keepsTo(const nlohmann::json& v, const UserDefaults::Rule& rule, std::string& why) {
  using Type = UserDefaults::Rule::Type;
  // Fills in `why` when it returns true. The test is written as "inside", so a NaN, which fails
  // both comparisons, counts as outside.
  auto outside = [&](double value) {
    if (value >= rule.minimum && value <= rule.maximum) return false;
    char range[96];
    std::snprintf(range, sizeof range, "outside %.17g to %.17g", rule.minimum, rule.maximum);
    why = range;
    return true;
  };
  switch (rule.type) {
    case Type::Bool:
      if (v.is_boolean()) return true;
      why = "not true or false";
      return false;
    case Type::Integer:
      if (v.is_number_integer() || v.is_number_unsigned()) return !outside(static_cast<double>(integerOf(v)));
      // A whole number stored as a float is accepted: 3.0 passes on to the range check, 3.5 does
      // not.
      if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>()) return !outside(v.get<double>());
      why = "not a whole number";
      return false;
    case Type::Double:
      if (v.is_number()) return !outside(v.get<double>());
      why = "not a number";
      return false;
    case Type::String: {
      if (!v.is_string()) {
        why = "not text";
        return false;
      }
      const auto& text = v.get_ref<const std::string&>();
      if (text.size() > rule.maxBytes) {
        why = "longer than " + std::to_string(rule.maxBytes) + " bytes";
        return false;
      }
      // The size is checked first, so the rule's own test never sees text longer than maxBytes.
      if (rule.accepts && !rule.accepts(text)) {
        why = "out of range";
        return false;
      }
      return true;
    }
    case Type::StringArray:
      if (!v.is_array()) {
        why = "not a list";
        return false;
      }
      // maxCount limits the list, while maxBytes limits each element by itself, not their sum.
      if (v.size() > rule.maxCount) {
        why = "a list of more than " + std::to_string(rule.maxCount);
        return false;
      }
      for (const auto& element : v) {
        if (!element.is_string() || element.get_ref<const std::string&>().size() > rule.maxBytes) {
          why = "a list holding other than text of up to " + std::to_string(rule.maxBytes) + " bytes";
          return false;
        }
      }
      return true;
  }
  return true;
}

// A set value as a person reads it in a message: short, one line.
std::string shownValue(const nlohmann::json& v) {
  // lookup also uses this text to remember what it has told, so two lists of the same length under
  // one key count as the same value.
  if (v.is_array()) return "a list of " + std::to_string(v.size());
  const std::string text =
      v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return printableForLog(text, 64);
}

// Replaces the first "%@" after the translation is fetched, so a translation may put it anywhere;
// a format without one is returned as it is.
std::string filled(std::string_view key, std::string_view text) {
  std::string format = localizedString(key);
  if (const size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, text);
  return format;
}

// Shared by all instances in the process, with its own mutex, so a handler can be installed or
// fetched without holding any instance's mutex_.
struct NoticeState {
  std::mutex mutex;
  UserDefaults::NoticeHandler handler;
  // Told before a handler was installed; a few are enough to read.
  std::vector<std::string> waiting;
  // Once 16 are waiting, further notices are dropped and the earliest stay.
  static constexpr size_t kMaxWaiting = 16;
};

NoticeState& noticeState() {
  // Never destroyed, so that a setting read during static destruction can still tell a notice.
  static auto* state = new NoticeState;
  return *state;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
  // which end was passed: the maximum plus 1 stays the maximum.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

struct SettingsFile {
  nlohmann::json values = nlohmann::json::object();
  // There, but not readable whole (logged): it is moved aside before it is
  // written over.
  bool damaged = false;
};

SettingsFile readSettingsFile(const std::filesystem::path& file) {
  SettingsFile read;
  std::error_code ec;
  // A missing file is the normal first run: empty values, not damaged. symlink_status does not
  // follow links, so a link with a missing target counts as present and goes on to readFile.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return read;
  std::optional<Data> bytes = readFile(file, kMaxFileBytes);
  if (!bytes) {
    read.damaged = true;  // readFile has logged why
    return read;
  }
  std::vector<std::string> nested;
  // An object that parses but reports nested entries is refused as a whole: its values stay empty
  // and it is marked damaged, just as a file that does not parse.
  std::optional<nlohmann::json> json = parseFlatJsonObject(*bytes, &nested);
  if (json && !nested.empty()) {
    logf(
        "UserDefaults: %s holds nested values; starting from the defaults and keeping it aside as "
        "%s.bad",
        file.c_str(), file.filename().c_str());
    read.damaged = true;
    return read;
  }
  if (!json) {
    logf(
        "UserDefaults: %s is not a JSON object; starting from the defaults and keeping it as "
        "%s.bad",
        file.c_str(), file.filename().c_str());
    read.damaged = true;
    return read;
  }
  read.values = std::move(*json);
  return read;
}

// The advisory lock that makes each write's read, change and rename one step
// among the processes sharing the file.
class SettingsLock {
 public:
  // The wait is bounded, and failing to get the lock does not stop the write; held() tells
  // afterwards which way it went.
  explicit SettingsLock(const std::filesystem::path& path)
      : lock_(path, std::chrono::milliseconds(lockWaitMilliseconds.load())) {}

  // A write that failed has said why already; one that went ahead without
  // the lock says that.
  void tellIfWrittenWithout(const std::filesystem::path& file, const std::filesystem::path& lockFile) const {
    if (lock_.held()) return;
    if (lock_.error() == EWOULDBLOCK) {
      logf("UserDefaults: wrote %s without its lock: another process held %s for over %lld ms", file.c_str(),
           lockFile.c_str(), static_cast<long long>(lockWaitMilliseconds.load()));
    } else {
      logf("UserDefaults: wrote %s without its lock %s: %s", file.c_str(), lockFile.c_str(),
           std::strerror(lock_.error()));
    }
  }

 private:
  FileLock lock_;
};

}  // namespace

// What this process did to one key, to be done again to the file as it is
// when written.
struct UserDefaults::Change {
  // The value is replaced: by `value`, or removed when there is none.
  bool replaces = false;
  // Empty together with `replaces` means removal. With `replaces` false it is not looked at.
  std::optional<nlohmann::json> value;
  // Then this is added, to the value read as an integer.
  int64_t add = 0;
  // Or the value, read as a list, is edited.
  std::function<void(std::vector<std::string>&)> edit;

  // This change followed by `next`.
  void then(const Change& next) {
    // A replacement makes whatever came before it irrelevant, so it takes over whole. Otherwise
    // the changes are merged: set 5, add 3, add 2 becomes "replace by 5, add 5", and a following
    // set 1 leaves just "replace by 1".
    if (next.replaces) {
      *this = next;
      return;
    }
    add = saturatingAdd(add, next.add);
    if (next.edit && edit) {
      // Both functions are captured by copy and run in the order they were asked for, since the
      // second may depend on what the first did to the list.
      edit = [first = edit, second = next.edit](std::vector<std::string>& list) {
        first(list);
        second(list);
      };
    } else if (next.edit) {
      edit = next.edit;
    }
  }

  void applyTo(nlohmann::json& values, const std::string& key, const nlohmann::json& registered,
               const Rule* rule) const {
    // The starting value is the replacement, or else the current value if it keeps to its rule;
    // add and edit fall back to the registered default when there is none. With a default of 10,
    // removing the key and then adding 1 gives 11. The outcome is not checked against the rule
    // here; lookup does that on reading.
    std::optional<nlohmann::json> result;
    std::string why;
    if (replaces) {
      result = value;
    } else if (auto it = values.find(key); it != values.end() && (!rule || keepsTo(*it, *rule, why))) {
      // A value its rule ignores is no base to add to or edit: the default is.
      result = *it;
    }
    const auto registeredValue = registered.find(key);
    // A zero add is skipped, so it does not turn a registered default into a stored value.
    if (add != 0) {
      int64_t base = 0;
      if (result) {
        base = integerOf(*result);
      } else if (registeredValue != registered.end()) {
        base = integerOf(*registeredValue);
      }
      result = saturatingAdd(base, add);
    }
    if (edit) {
      std::vector<std::string> list;
      if (result) {
        list = stringsOf(*result);
      } else if (registeredValue != registered.end()) {
        list = stringsOf(*registeredValue);
      }
      edit(list);
      result = nlohmann::json(list);
    }
    // Without a result the key goes, and reads fall back to the default. This is a removal, or
    // adds that cancelled out (+1, then -1) on a key with no usable value.
    if (result) {
      values[key] = std::move(*result);
    } else {
      values.erase(key);
    }
  }
};

// Guarded by the owner's mutex_. It sits behind a pointer, so const getters can still record in
// `told`.
struct UserDefaults::Stored {
  // Declared by the code, so kept through reload.
  std::map<std::string, Rule, std::less<>> rules;
  // Searched in order after the exact keys, and the first matching prefix wins, not the longest.
  std::vector<std::pair<std::string, Rule>> prefixRules;
  // The values ignored and told (key and value), once each.
  std::set<std::string, std::less<>> told;
  // Told by a write, handed on once the lock is released.
  std::vector<std::string> notices;

  const Rule* ruleOf(std::string_view key) const {
    if (auto it = rules.find(key); it != rules.end()) return &it->second;
    for (const auto& [prefix, rule] : prefixRules) {
      if (key.starts_with(prefix)) return &rule;
    }
    return nullptr;
  }

  // Never written to the file by itself; a default gets there only as the base of an add or an
  // edit.
  nlohmann::json registered = nlohmann::json::object();
  // The file as last read or written, with the changes not yet written.
  nlohmann::json values = nlohmann::json::object();
  // One merged change per key, kept until a write succeeds, so a failed write is made good by the
  // next one.
  std::map<std::string, Change, std::less<>> unwritten;
  // The damaged file found at load, which has been told once; a different
  // file in its place is read again.
  bool damageTold = false;
  std::optional<FileIdentity> damagedIdentity;
};

// No lock is needed here: no other thread can know the object yet.
UserDefaults::UserDefaults() : stored_(std::make_unique<Stored>()) { load(); }

// Defined here because destroying the unique_ptr needs Stored to be a complete type.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::shared() {
  // Never destroyed: settings may still be read during static destruction.
  static UserDefaults* instance = new UserDefaults;
  return *instance;
}

// Applies to the whole process, from the next lock taken.
void UserDefaults::setLockWaitForTesting(std::chrono::milliseconds wait) { lockWaitMilliseconds = wait.count(); }

// Runs with mutex_ held, except in the constructor. Registered defaults are cleared too, so they
// must be registered again after a reload, while rules stay. Changes not yet written are dropped,
// and ignored values may be told once more.
void UserDefaults::load() {
  // Asked anew at each load, so a reload follows a changed environment.
  file_ = configRoot() / "defaults.json";
  stored_->registered = nlohmann::json::object();
  stored_->unwritten.clear();
  stored_->told.clear();
  SettingsFile read = readSettingsFile(file_);
  stored_->values = std::move(read.values);
  stored_->damageTold = read.damaged;
  stored_->damagedIdentity = read.damaged ? identityOf(file_) : std::nullopt;
}

void UserDefaults::reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  load();
}

std::filesystem::path UserDefaults::filePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_;
}

void UserDefaults::registerDefaults(const std::map<std::string, Value>& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Merged key by key: a later registration replaces the same key and leaves the others.
  for (const auto& [key, value] : defaults) stored_->registered[key] = toJson(value);
}

void UserDefaults::declareRule(std::string_view key, const Rule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A trailing '*' declares a rule for a prefix: "view.*" covers keys starting with "view.".
  // Declaring a prefix again drops the old entry and appends the new one, which moves it behind
  // the other prefixes in the search.
  if (key.ends_with('*')) {
    const std::string prefix(key.substr(0, key.size() - 1));
    std::erase_if(stored_->prefixRules, [&](const auto& entry) { return entry.first == prefix; });
    stored_->prefixRules.emplace_back(prefix, rule);
  } else {
    stored_->rules.insert_or_assign(std::string(key), rule);
  }
}

void UserDefaults::setNoticeHandler(NoticeHandler handler) {
  NoticeState& state = noticeState();
  std::vector<std::string> waiting;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handler = handler;
    // Swapped out under the lock, so a waiting notice is handed over once. An empty handler leaves
    // them waiting for the next one.
    if (handler) waiting.swap(state.waiting);
  }
  // Called after the lock is released, since a handler that leads to another notice would
  // otherwise deadlock on this mutex.
  for (const std::string& notice : waiting) handler(notice);
}

// Call it without mutex_ held: the handler runs on this thread and may read settings itself. The
// handler is copied under the state's lock and called outside it, for the same reason.
void UserDefaults::tell(std::vector<std::string> notices) {
  if (notices.empty()) return;
  NoticeState& state = noticeState();
  NoticeHandler handler;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    handler = state.handler;
    if (!handler) {
      for (std::string& notice : notices) {
        if (state.waiting.size() < NoticeState::kMaxWaiting) state.waiting.push_back(std::move(notice));
      }
      return;
    }
  }
  for (const std::string& notice : notices) handler(notice);
}

// Needs mutex_ held, and the returned pointer may be used only while it is, since a write replaces
// the values it points into. Registered defaults are returned without a check against the rule. A
// null result means the key is neither stored nor registered.
const nlohmann::json* UserDefaults::lookup(std::string_view key, std::vector<std::string>& notices) const {
  const std::string k(key);
  if (auto it = stored_->values.find(k); it != stored_->values.end()) {
    const Rule* rule = stored_->ruleOf(key);
    std::string why;
    if (!rule || keepsTo(*it, *rule, why)) return &*it;
    // Once per key and value: the getters run often, from any thread.
    const std::string shown = shownValue(*it);
    // insert reports whether the pair is new, so a value that changes to another bad one is told
    // again, while repeated reads of the same one stay silent.
    if (stored_->told.insert(k + '\n' + shown).second) {
      logf("UserDefaults: \"%s\" = %s in %s is %s; its default is used", printableForLog(k).c_str(), shown.c_str(),
           file_.c_str(), why.c_str());
      notices.push_back(filled("The setting \"%@\" is out of range, so its default is used.", printableForLog(k)) +
                        "\n" + shown);
    }
  }
  if (auto it = stored_->registered.find(k); it != stored_->registered.end()) return &*it;
  return nullptr;
}

// The pattern shared by the getters: look up and copy the result under the lock, then tell the
// notices once it is released. Any nonzero number is true; text and lists read as false.
bool UserDefaults::getBool(std::string_view key) const {
  std::vector<std::string> notices;
  bool result = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const nlohmann::json* v = lookup(key, notices)) {
      if (v->is_boolean()) result = v->get<bool>();
      if (v->is_number()) result = v->get<double>() != 0.0;
    }
  }
  tell(std::move(notices));
  return result;
}

int64_t UserDefaults::getInteger(std::string_view key) const {
  std::vector<std::string> notices;
  int64_t result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Integers are read leniently: 2.9 gives 2 and true gives 1.
    if (const nlohmann::json* v = lookup(key, notices)) result = integerOf(*v);
  }
  tell(std::move(notices));
  return result;
}

double UserDefaults::getDouble(std::string_view key) const {
  std::vector<std::string> notices;
  double result = 0.0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const nlohmann::json* v = lookup(key, notices)) {
      if (v->is_boolean()) result = v->get<bool>() ? 1.0 : 0.0;
      if (v->is_number()) result = v->get<double>();
    }
  }
  tell(std::move(notices));
  return result;
}

std::string UserDefaults::getString(std::string_view key) const {
  std::vector<std::string> notices;
  std::string result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json* v = lookup(key, notices);
    // A stored value of another type that no rule rejects gives an empty string, not the
    // registered default.
    if (v && v->is_string()) result = v->get<std::string>();
  }
  tell(std::move(notices));
  return result;
}

std::vector<std::string> UserDefaults::getStringArray(std::string_view key) const {
  std::vector<std::string> notices;
  std::vector<std::string> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const nlohmann::json* v = lookup(key, notices)) result = stringsOf(*v);
  }
  tell(std::move(notices));
  return result;
}

bool UserDefaults::hasValue(std::string_view key) const {
  std::vector<std::string> notices;
  bool result = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A value that breaks its rule counts as not set.
    const nlohmann::json* v = lookup(key, notices);
    const auto it = stored_->values.find(std::string(key));
    // lookup may return the stored value or the default, so comparing addresses tells which one it
    // was. A key that has only a default gives false.
    result = v != nullptr && it != stored_->values.end() && v == &*it;
  }
  tell(std::move(notices));
  return result;
}

// Reports whether the write reached the file; `error`, when given, is set on success too, to 0.
// After a failure the new value still holds in memory and is written with the next change.
bool UserDefaults::setBool(std::string_view key, bool value, int* error) {
  const int failure = store(key, Change{true, value, 0});
  if (error) *error = failure;
  return failure == 0;
}
void UserDefaults::setInteger(std::string_view key, int64_t value) { store(key, Change{true, value, 0}); }
void UserDefaults::setString(std::string_view key, std::string_view value) {
  store(key, Change{true, std::string(value), 0});
}
void UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value) {
  store(key, Change{true, value, 0});
}

void UserDefaults::setDouble(std::string_view key, double value) {
  // JSON has no form for NaN or infinity; nlohmann would write null, which reads back as no
  // number.
  if (!std::isfinite(value)) {
    logf("UserDefaults: refused a non-finite value for \"%s\"", std::string(key).c_str());
    return;
  }
  store(key, Change{true, value, 0});
}

// Recorded as an amount, not as a result, so counts from other processes are kept: if this copy
// says 5 but the file now says 8, adding 1 writes 9.
void UserDefaults::incrementInteger(std::string_view key, int64_t by) {
  if (by != 0) store(key, Change{false, std::nullopt, by});
}

// The function runs more than once for a single call: on the list in memory, then on the list from
// the file, and again if a failed write is retried. It should therefore depend on nothing but the
// list it is given. It runs with mutex_ held, so calling back into this object would deadlock.
void UserDefaults::editStringArray(std::string_view key, std::function<void(std::vector<std::string>&)> edit) {
  if (edit) store(key, Change{false, std::nullopt, 0, std::move(edit)});
}

void UserDefaults::remove(std::string_view key) {
  std::vector<std::string> notices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing stored in memory means nothing to remove, and no write.
    if (!stored_->values.contains(std::string(key))) return;
    // Calls storeLocked directly, because store would lock mutex_ a second time.
    storeLocked(key, Change{true, std::nullopt, 0});
    notices.swap(stored_->notices);
  }
  tell(std::move(notices));
}

int UserDefaults::store(std::string_view key, const Change& change) {
  std::vector<std::string> notices;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result = storeLocked(key, change);
    // Notices left by the write are taken out under the lock and told after it.
    notices.swap(stored_->notices);
  }
  tell(std::move(notices));
  return result;
}

// Needs mutex_ held. Memory is changed first, so reads see the new value even when the write
// fails. The change must join the unwritten ones before write(), which works from those and not
// from the copy in memory.
int UserDefaults::storeLocked(std::string_view key, const Change& change) {
  const std::string k(key);
  change.applyTo(stored_->values, k, stored_->registered, stored_->ruleOf(k));
  if (auto it = stored_->unwritten.find(k); it != stored_->unwritten.end()) {
    it->second.then(change);
  } else {
    stored_->unwritten.emplace(k, change);
  }
  return write();
}

// Returns 0 or an error number, with mutex_ held by the caller. On every failure the unwritten
// changes stay for the next call.
int UserDefaults::write() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) {
    logf("UserDefaults: cannot create %s: %s", file_.parent_path().c_str(), ec.message().c_str());
    return ec.value() != 0 ? ec.value() : EIO;
  }
  // The lock is a file of its own because the settings file is replaced by a rename: a lock on it
  // would stay with the old file, and two writers could each hold one. It is kept until this
  // function returns, covering both the read and the write.
  std::filesystem::path lockFile = file_;
  lockFile += ".lock";
  const SettingsLock lock(lockFile);

  SettingsFile read;
  // The same damaged file is not read and logged again; if another file has taken its place, that
  // one is read.
  if (stored_->damageTold && identityOf(file_) == stored_->damagedIdentity) {
    read.damaged = true;  // told at load
  } else {
    read = readSettingsFile(file_);
  }
  if (read.damaged) {
    // Beside any copy an earlier damage left; writing without moving it would
    // destroy the only copy of the unreadable file.
    const bool gone = std::filesystem::symlink_status(file_, ec).type() == std::filesystem::file_type::not_found;
    if (!gone) {
      const std::filesystem::path aside = moveAside(file_, ".bad");
      if (aside.empty()) {
        logf("UserDefaults: %s could not be moved aside; settings are kept in memory only", file_.c_str());
        stored_->damageTold = true;  // told now: the next write only tries again
        stored_->damagedIdentity = identityOf(file_);
        return EIO;
      }
      logf("UserDefaults: the damaged %s is kept as %s", file_.c_str(), aside.c_str());
      // Only queued here, because mutex_ is held; store and remove pass it on after unlocking.
      stored_->notices.push_back(
          localizedString("The settings file could not be read, so the default settings are used.") + "\n" +
          filled("It is kept as %@", aside.string()));
    }
  }
  stored_->damageTold = false;

  nlohmann::json next = std::move(read.values);
  // Replayed on what was just read, not on the copy in memory. If another process has added b
  // while this one sets a to 3, the result holds both. The order of keys does not matter, as each
  // change touches its own key alone.
  for (const auto& [key, change] : stored_->unwritten) {
    change.applyTo(next, key, stored_->registered, stored_->ruleOf(key));
  }
  // Invalid UTF-8 in a string is written as U+FFFD rather than failing the
  // whole file.
  const std::string text = next.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  int error = 0;
  const bool written = writeFileAtomically(file_, Data(text.begin(), text.end()), AtomicWriteOptions{}, &error);
  // What the other processes wrote is taken in either way.
  stored_->values = std::move(next);
  if (!written) return error != 0 ? error : EIO;
  // Cleared only after a successful write: sooner would lose changes on a failure, and keeping
  // them would add an increment to the file a second time.
  stored_->unwritten.clear();
  lock.tellIfWrittenWithout(file_, lockFile);
  return 0;
}

}  // namespace fnd
