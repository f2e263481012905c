#include "tools/bundlegen/luts.h"

#include <vector>

namespace bundlegen {

std::span<const LutSpec> bundleLuts() {
  // One line per table: {"name", [](int level) { return Rgba{...}; }},
  // Only names that the filters load belong here: the bundle carries no
  // table that nothing reads.
  static const std::vector<LutSpec> tables = {
  };
  return tables;
}

}  // namespace bundlegen
