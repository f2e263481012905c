#include "platform/foundation/flat_json.h"

#include <algorithm>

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

}  // namespace fnd
