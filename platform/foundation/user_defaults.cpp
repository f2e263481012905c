#include "platform/foundation/user_defaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/flat_json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace fnd {
namespace {

constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

nlohmann::json toJson(const UserDefaults::Value& value) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

int64_t clampToInteger(double v) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

struct UserDefaults::Stored {
  nlohmann::json registered = nlohmann::json::object();
  nlohmann::json values = nlohmann::json::object();
};

UserDefaults::UserDefaults() : stored_(std::make_unique<Stored>()) { load(); }

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::shared() {
  // Never destroyed: settings may still be read during static destruction.
  static UserDefaults* instance = new UserDefaults;
  return *instance;
}

void UserDefaults::load() {
  file_ = configRoot() / "defaults.json";
  stored_->registered = nlohmann::json::object();
  stored_->values = nlohmann::json::object();
  moveAsideBeforeWrite_ = false;

  std::error_code ec;
  if (std::filesystem::symlink_status(file_, ec).type() == std::filesystem::file_type::not_found) {
    return;  // first launch
  }
  std::optional<Data> bytes = readFile(file_, kMaxFileBytes);
  if (!bytes) {
    moveAsideBeforeWrite_ = true;  // readFile has logged why
    return;
  }
  std::vector<std::string> nested;
  std::optional<nlohmann::json> json = parseFlatJsonObject(*bytes, &nested);
  if (json && !nested.empty()) {
    logf(
        "UserDefaults: %s holds nested values; starting from the defaults and keeping it aside as "
        "%s.bad",
        file_.c_str(), file_.filename().c_str());
    moveAsideBeforeWrite_ = true;
    return;
  }
  if (!json) {
    logf(
        "UserDefaults: %s is not a JSON object; starting from the defaults and keeping it as "
        "%s.bad",
        file_.c_str(), file_.filename().c_str());
    moveAsideBeforeWrite_ = true;
    return;
  }
  stored_->values = std::move(*json);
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
  for (const auto& [key, value] : defaults) stored_->registered[key] = toJson(value);
}

const nlohmann::json* UserDefaults::lookup(std::string_view key) const {
  const std::string k(key);
  if (auto it = stored_->values.find(k); it != stored_->values.end()) return &*it;
  if (auto it = stored_->registered.find(k); it != stored_->registered.end()) return &*it;
  return nullptr;
}

bool UserDefaults::getBool(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const nlohmann::json* v = lookup(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  return false;
}

int64_t UserDefaults::getInteger(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const nlohmann::json* v = lookup(key);
  if (!v) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) return clampToInteger(v->get<double>());
  return 0;
}

double UserDefaults::getDouble(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const nlohmann::json* v = lookup(key);
  if (!v) return 0.0;
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_number()) return v->get<double>();
  return 0.0;
}

std::string UserDefaults::getString(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const nlohmann::json* v = lookup(key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<std::string> UserDefaults::getStringArray(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const nlohmann::json* v = lookup(key);
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& element : *v) {
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

bool UserDefaults::hasValue(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_->values.contains(std::string(key));
}

bool UserDefaults::setBool(std::string_view key, bool value, int* error) {
  const int failure = store(key, value);
  if (error) *error = failure;
  return failure == 0;
}
void UserDefaults::setInteger(std::string_view key, int64_t value) { store(key, value); }
void UserDefaults::setString(std::string_view key, std::string_view value) {
  store(key, std::string(value));
}
void UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value) {
  store(key, value);
}

void UserDefaults::setDouble(std::string_view key, double value) {
  if (!std::isfinite(value)) {
    logf("UserDefaults: refused a non-finite value for \"%s\"", std::string(key).c_str());
    return;
  }
  store(key, value);
}

int UserDefaults::store(std::string_view key, nlohmann::json value) {
  std::lock_guard<std::mutex> lock(mutex_);
  stored_->values[std::string(key)] = std::move(value);
  return save();
}

void UserDefaults::remove(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stored_->values.erase(std::string(key)) == 0) return;
  save();
}

int UserDefaults::save() {
  if (moveAsideBeforeWrite_) {
    // Beside any copy an earlier damage left; writing without moving it would
    // destroy the only copy of the unreadable file.
    std::error_code ec;
    const bool gone = std::filesystem::symlink_status(file_, ec).type() == std::filesystem::file_type::not_found;
    if (!gone && moveAside(file_, ".bad").empty()) {
      logf("UserDefaults: %s could not be moved aside; settings are kept in memory only", file_.c_str());
      return EIO;
    }
    moveAsideBeforeWrite_ = false;
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) {
    logf("UserDefaults: cannot create %s: %s", file_.parent_path().c_str(), ec.message().c_str());
    return ec.value() != 0 ? ec.value() : EIO;
  }
  // Invalid UTF-8 in a string is written as U+FFFD rather than failing the
  // whole file.
  const std::string text = stored_->values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  int error = 0;
  if (writeFileAtomically(file_, Data(text.begin(), text.end()), AtomicWriteOptions{}, &error)) return 0;
  return error != 0 ? error : EIO;
}

}  // namespace fnd
