#pragma once
// Display texts: the English text is the key into the bundle's string table
// (bundle/strings/en.json, a JSON object of text to text). A key that the
// table lacks, or a missing table, gives the key as it stands.

#include <string>
#include <string_view>

namespace fnd {

// The table is read on first use and kept.
std::string localizedString(std::string_view key);

// Forgets the table, so that the next lookup reads it again from the current
// bundleRoot(). For tests that point FOTAVIA_BUNDLE elsewhere.
void reloadLocalizedStrings();

}  // namespace fnd
