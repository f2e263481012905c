/*
 * Lays the shader files out as one flat binary stream: magic, version, pair count, then the
 * scrambled strings.
 */
#include "tools/bundlegen/store_writer.h"

#include "engine/data_store.h"
#include "engine/data_store_key.h"

namespace bundlegen {

fnd::Data encodeShaderStore(const std::vector<StoreFile>& files) {
  fnd::BinaryWriter writer;
  writer.writeMagic(PXShaderSourceStore::kMagic);
  writer.writeString(PXShaderSourceStore::kVersion);
  // Counts pairs, not strings: two files write 2 here and four strings below; an empty list writes
  // 0 and nothing after.
  writer.writeInt32(static_cast<int32_t>(files.size()));
  for (const StoreFile& file : files) {
    writer.writeString(pxScrambleDataStoreText(file.name, kPXDataStoreKey));
    writer.writeString(pxScrambleDataStoreText(file.text, kPXDataStoreKey));
  }
  return writer.take();
}

}  // namespace bundlegen
