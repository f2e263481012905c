#include "platform/foundation/localized.h"

namespace fnd {

std::string localizedString(std::string_view key) { return std::string(key); }

}  // namespace fnd
