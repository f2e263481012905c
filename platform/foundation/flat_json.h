#pragma once
// The one shape of the small JSON files the application keeps (settings,
// sign-ins): an object of keys to scalars or lists of scalars.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/binary.h"

namespace fnd {

// Parses `bytes` as such an object. A value nested deeper (an object as a
// value, a list inside a list) is refused while parsing, before any of it is
// built, and its key is listed in `nestedKeys`; the other entries are kept.
// Nothing deep is ever built: writing or freeing a value recurses once per
// level, so a file nested some thousands deep would overflow the stack
// there, and its pretty-printed copy would be gigabytes. nullopt when the
// text is not a JSON object.
std::optional<nlohmann::json> parseFlatJsonObject(const Data& bytes, std::vector<std::string>* nestedKeys);

// What can still be read of such an object when `bytes` are not one whole
// (a file cut short, bytes overwritten part-way): the entries that end
// before the damage. A number counts only once a ',' or '}' closes it (a
// number cut short reads as a smaller one), a list only once it is closed;
// nested values are skipped as parseFlatJsonObject refuses them. Empty when
// the text does not open an object.
nlohmann::json readableFlatJsonEntries(const Data& bytes);

}  // namespace fnd
