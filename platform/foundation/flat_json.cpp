#include "platform/foundation/flat_json.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace fnd {

std::optional<nlohmann::json> parseFlatJsonObject(const Data& bytes, std::vector<std::string>* nestedKeys) {
  using Event = nlohmann::json::parse_event_t;
  // The depth the parser reports is the number of containers open around
  // the event: 1 inside the top object, 2 inside a list that is a value.
  std::string currentKey;
  std::vector<std::string> nested;
  const nlohmann::json::parser_callback_t flatOnly = [&](int depth, Event event, nlohmann::json& parsed) {
    if (event == Event::key && depth == 1) {
      currentKey = parsed.is_string() ? parsed.get<std::string>() : std::string();
      return true;
    }
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (opens && (depth >= 2 || (depth == 1 && event == Event::object_start))) {
      // Refused here, nothing inside is built either.
      if (nested.empty() || nested.back() != currentKey) nested.push_back(currentKey);
      return false;
    }
    return true;
  };
  nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), flatOnly, false);
  if (!json.is_object()) return std::nullopt;
  // A list of which a part was refused goes as a whole.
  for (const std::string& key : nested) json.erase(key);
  std::sort(nested.begin(), nested.end());
  nested.erase(std::unique(nested.begin(), nested.end()), nested.end());
  if (nestedKeys) *nestedKeys = std::move(nested);
  return json;
}

namespace {

// Collects the top-level entries as they end; stops at the first error.
class EntryCollector {
 public:
  using json = nlohmann::json;

  json entries = json::object();

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(json::number_integer_t value) { return number(value); }
  bool number_unsigned(json::number_unsigned_t value) { return number(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }
  bool string(json::string_t& value) { return scalar(std::move(value)); }
  bool binary(json::binary_t&) { return false; }

  bool key(json::string_t& name) {
    if (depth_ == 1) {
      commitPending();
      key_ = std::move(name);
      refused_ = false;
    }
    return true;
  }

  bool start_object(std::size_t) { return open(/*isList=*/false); }
  bool start_array(std::size_t) { return open(/*isList=*/true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // False stops the parse: the text is no object.
  bool open(bool isList) {
    ++depth_;
    if (skipFrom_ > 0) return true;
    if (depth_ == 1) return !isList;
    if (depth_ == 2 && isList) {
      list_ = json::array();
      return true;
    }
    // Nested deeper than the flat shape: the entry goes whole, as
    // parseFlatJsonObject drops it, and nothing inside is built.
    skipFrom_ = depth_;
    refused_ = true;
    entries.erase(key_);
    return true;
  }
  bool close() {
    const int closing = depth_--;
    if (skipFrom_ > 0) {
      if (closing == skipFrom_) skipFrom_ = 0;
    } else if (closing == 2) {
      if (!refused_) entries[key_] = std::move(list_);
      list_ = nullptr;
    } else if (closing == 1) {
      commitPending();
    }
    return true;
  }
  template <typename T>
  bool scalar(T&& value) {
    if (skipFrom_ > 0 || refused_) return true;
    if (depth_ == 1) entries[key_] = std::forward<T>(value);
    if (depth_ == 2) list_.push_back(std::forward<T>(value));
    return true;
  }
  template <typename T>
  bool number(T value) {
    if (depth_ != 1) return scalar(value);
    pending_ = {key_, json(value)};
    return true;
  }
  void commitPending() {
    if (pending_) entries[pending_->first] = std::move(pending_->second);
    pending_.reset();
  }

  int depth_ = 0;
  int skipFrom_ = 0;  // the depth of the container being skipped; 0 when none
  bool refused_ = false;
  std::string key_;
  json list_;
  std::optional<std::pair<std::string, json>> pending_;
};

}  // namespace

nlohmann::json readableFlatJsonEntries(const Data& bytes) {
  EntryCollector collector;
  nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &collector);
  return std::move(collector.entries);
}

}  // namespace fnd
