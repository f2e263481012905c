#pragma once
// Writes the shader store "data.dat" that PXShaderSourceStore reads.

#include <string>
#include <vector>

#include "platform/foundation/binary.h"

namespace bundlegen {

struct StoreFile {
  std::string name;  // "base.vsh"
  std::string text;
};

// The store bytes with the pairs in the given order, names and texts
// scrambled with kPXDataStoreKey.
fnd::Data encodeShaderStore(const std::vector<StoreFile>& files);

}  // namespace bundlegen
