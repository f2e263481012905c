#pragma once
// Display texts: the English text is the key into the bundle's string table.
// A key that the table lacks is returned as it stands.

#include <string>
#include <string_view>

namespace fnd {

std::string localizedString(std::string_view key);

}  // namespace fnd
