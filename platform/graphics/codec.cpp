/*
 * Chooses a decoder by a file's first bytes, and answers questions about size, refusal and
 * orientation without decoding pixels. sniffImageType steers decoding as well as the header
 * queries, so a new file type needs a case in each of them. Decoders poll a per-thread
 * cancellation flag, set for the lifetime of a guard object.
 */
#include "platform/graphics/codec.h"

#include <libexif/exif-data.h>

#include <climits>
#include <cstring>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"

namespace gfx {
namespace {

// Borrowed from the caller, not copied: the flag has to outlive the guard that installed it.
thread_local const std::atomic<bool>* decodeCancellation = nullptr;

}  // namespace

// Guards nest: an inner one replaces the outer flag, which is not consulted again until the inner
// is gone. Destroy them on the thread that made them, in reverse order.
CancellableDecodes::CancellableDecodes(const std::atomic<bool>& cancelled) : previous_(decodeCancellation) {
  decodeCancellation = &cancelled;
}

CancellableDecodes::~CancellableDecodes() { decodeCancellation = previous_; }

// Relaxed is enough because no other data is published through the flag; seeing it late only costs
// some extra decoding.
bool decodesCancelled() { return decodeCancellation != nullptr && decodeCancellation->load(std::memory_order_relaxed); }

ImageFileType sniffImageType(const uint8_t* data, size_t size) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data) return ImageFileType::Unknown;
  if (size >= 8 && std::memcmp(data, png, 8) == 0) return ImageFileType::PNG;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFileType::JPEG;
  // The number 42 in the file's own byte order: little-endian after II, big-endian after MM.
  if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                    (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42))) {
    return ImageFileType::TIFF;
  }
  return ImageFileType::Unknown;
}

std::shared_ptr<Image> decodeImage(const uint8_t* data, size_t size, DecodeReport* report) {
  DecodeReport ignored;
  if (!report) report = &ignored;
  *report = {};
  std::shared_ptr<Image> image;
  switch (sniffImageType(data, size)) {
    case ImageFileType::PNG: image = decodePNG(data, size, nullptr, PngHeaderCheck(), report); break;
    case ImageFileType::JPEG: return decodeJPEG(data, size, report);
    case ImageFileType::TIFF:
      image = decodeTIFF(data, size);
      // decodeTIFF takes no report, so the reason is worked out from the header afterwards, and
      // only on failure.
      if (!image) report->refusal = refusalInHeader(data, size);
      break;
    case ImageFileType::Unknown:
      fnd::log("image: not a PNG, JPEG or TIFF file");
      report->refusal = ImageRefusal::NotAnImage;
      break;
  }
  return image;
}

std::shared_ptr<Image> decodeImageFile(const std::string& path) {
  std::optional<fnd::Data> bytes = fnd::readFile(path, kMaxImageFileBytes);
  if (!bytes) return nullptr;  // readFile has logged why
  return decodeImage(*bytes);
}

std::optional<HeaderSize> imageSizeInHeader(const uint8_t* data, size_t size) {
  switch (sniffImageType(data, size)) {
    case ImageFileType::PNG: {
      // The IHDR chunk comes first: its length, its type, then the sides.
      const auto big = [data](size_t at) {
        // Big-endian, widened before shifting so that a top byte of 0x80 or more cannot overflow
        // an int. Bytes 00 00 02 80 give 640.
        return int64_t(data[at]) << 24 | int64_t(data[at + 1]) << 16 | int64_t(data[at + 2]) << 8 | data[at + 3];
      };
      // 8 signature bytes, 4 of length and 4 of type put the width at 16 and the height at 20,
      // ending at 24.
      if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return std::nullopt;
      return HeaderSize{big(16), big(20)};
    }
    case ImageFileType::JPEG: return jpegSizeInHeader(data, size);
    case ImageFileType::TIFF: return tiffSizeInHeader(data, size);
    case ImageFileType::Unknown: break;
  }
  return std::nullopt;
}

ImageRefusal refusalInHeader(const uint8_t* data, size_t size) {
  const ImageFileType type = sniffImageType(data, size);
  if (type == ImageFileType::Unknown) return ImageRefusal::NotAnImage;
  if (type == ImageFileType::JPEG) return jpegRefusalInHeader(data, size);
  const auto declared = imageSizeInHeader(data, size);
  if (!declared) return ImageRefusal::Damaged;
  // Tested before the limits, so a zero side is reported as NoPixels whatever imageSizeAllowed
  // makes of it.
  if (declared->width == 0 || declared->height == 0) return ImageRefusal::NoPixels;
  if (!imageSizeAllowed(declared->width, declared->height)) return ImageRefusal::TooLarge;
  // The declared size is acceptable, so the header offers no better explanation.
  return ImageRefusal::Damaged;
}

std::optional<Orientation> orientationFromExif(int v) {
  switch (v) {
    case 1: return Orientation::Up;
    case 2: return Orientation::UpMirrored;
    case 3: return Orientation::Down;
    case 4: return Orientation::DownMirrored;
    case 5: return Orientation::LeftMirrored;
    case 6: return Orientation::Right;
    case 7: return Orientation::RightMirrored;
    case 8: return Orientation::Left;
    default: return std::nullopt;
  }
}

int exifFromOrientation(Orientation o) {
  switch (o) {
    case Orientation::Up: return 1;
    case Orientation::UpMirrored: return 2;
    case Orientation::Down: return 3;
    case Orientation::DownMirrored: return 4;
    case Orientation::LeftMirrored: return 5;
    case Orientation::Right: return 6;
    case Orientation::RightMirrored: return 7;
    case Orientation::Left: return 8;
  }
  // Reached only by a value that is none of the enumerators; it counts as upright.
  return 1;
}

std::optional<Orientation> jpegExifOrientation(const uint8_t* data, size_t size) {
  // libexif takes the length as an unsigned int, so a larger size would be cut down silently.
  if (!data || size == 0 || size > UINT_MAX) return std::nullopt;
  ExifData* exif = exif_data_new();
  if (!exif) return std::nullopt;
  // Read what the file holds: no entries added or changed to suit the standard.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, data, static_cast<unsigned int>(size));
  std::optional<Orientation> result;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // The entry's bytes come from the file, so type and length are checked before two of them are
  // read as a short. In a big-endian block, 00 06 reads as 6, which is Right.
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2 && entry->data) {
    result = orientationFromExif(exif_get_short(entry->data, exif_data_get_byte_order(exif)));
  }
  // This releases the entry too; result holds a plain value by now.
  exif_data_unref(exif);
  return result;
}

}  // namespace gfx
