#pragma once
// Writes EXIF orientation tags into JPEG files (libexif: link the suite with it).

#include <libexif/exif-data.h>

#include <cstdlib>

#include "platform/foundation/binary.h"

namespace gfxtest {

// The JPEG with an EXIF block holding only the orientation, spliced in after SOI.
inline fnd::Data withExifOrientation(const fnd::Data& jpeg, int value) {
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA, ExifShort(value));
  exif_entry_unref(entry);
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &block, &size);
  exif_data_unref(exif);
  fnd::Data out;
  out.reserve(jpeg.size() + size + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  const uint8_t marker[4] = {0xFF, 0xE1, uint8_t((size + 2) >> 8), uint8_t(size + 2)};
  out.insert(out.end(), marker, marker + 4);
  out.insert(out.end(), block, block + size);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  std::free(block);
  return out;
}

}  // namespace gfxtest
