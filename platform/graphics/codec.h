#pragma once
// Image files: PNG, JPEG and TIFF decoding from memory or a file, encoding
// to memory, and the EXIF orientation of JPEG files.
//
// Decoders check the size in the header against the limits of pixel_layout.h
// before they allocate any pixels, and stop once the last row is decoded;
// a progressive JPEG of more than 100 scans is refused. Damaged, truncated or refused input gives
// nullptr and exactly one log line (so does a JPEG that opens without its
// end marker); nothing a file contains ends the process.
// Encoders give an empty Data and one log line on failure. Write the bytes
// with the foundation's atomic file writer. Safe on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/graphics/image.h"

namespace gfx {

enum class ImageFileType { Unknown, PNG, JPEG, TIFF };

// While one lives, the decodes of the calling thread give up once `cancelled`
// reads true: nullptr comes back, with one log line ("... decode cancelled").
// PNG and JPEG look at every row (and every scan of a progressive JPEG), TIFF
// only before its pixels. For work nobody may wait for, as a photo read ahead
// by a program that ends before it shows it.
class CancellableDecodes {
 public:
  explicit CancellableDecodes(const std::atomic<bool>& cancelled);
  ~CancellableDecodes();
  CancellableDecodes(const CancellableDecodes&) = delete;
  CancellableDecodes& operator=(const CancellableDecodes&) = delete;

 private:
  const std::atomic<bool>* previous_;
};
// True when the calling thread's decodes are to give up now.
bool decodesCancelled();

// The type by the first bytes, whatever the file name says.
ImageFileType sniffImageType(const uint8_t* data, size_t size);

// Why a file gives no image: how a refusal is explained to the person.
enum class ImageRefusal {
  NotAnImage,      // not a PNG, JPEG or TIFF file
  Damaged,         // broken in some way nothing else here explains
  EndsEarly,       // its data ends before its picture does: pixels would be made up
  NoPixels,        // a width or height of 0
  TooLarge,        // past the limits of pixel_layout.h
  DeepJpeg,        // a JPEG of more than 8 bits a channel (12-bit)
  UnreadableJpeg,  // a lossless or hierarchical JPEG, which libjpeg does not decode
  TooManyScans,    // a progressive JPEG of more than 100 scans
};

// What a decode found besides the pixels.
struct DecodeReport {
  // Why no image came back, when none did.
  ImageRefusal refusal = ImageRefusal::Damaged;
  // A JPEG that opened without its end marker: every pixel of every
  // component came from its data (a progressive one's later scans may be
  // missing, and it shows at lower detail), but the file may be incomplete.
  bool endMissing = false;
};

// By the first bytes. JPEG and TIFF images carry the orientation their file
// records (EXIF or the TIFF tag); the pixels stay as stored.
std::shared_ptr<Image> decodeImage(const uint8_t* data, size_t size, DecodeReport* report = nullptr);
inline std::shared_ptr<Image> decodeImage(const fnd::Data& data, DecodeReport* report = nullptr) {
  return decodeImage(data.data(), data.size(), report);
}
// Files above kMaxImageFileBytes are refused unread.
inline constexpr size_t kMaxImageFileBytes = size_t{256} << 20;
std::shared_ptr<Image> decodeImageFile(const std::string& path);

// The width and height a PNG, JPEG or TIFF file's header declares, read
// without decoding any pixels (and without the size limits: this is how a
// caller learns that a file was refused for its size). Nothing, without a
// log line, when no header can be read.
struct HeaderSize {
  int64_t width = 0;
  int64_t height = 0;
};
std::optional<HeaderSize> imageSizeInHeader(const uint8_t* data, size_t size);
std::optional<HeaderSize> jpegSizeInHeader(const uint8_t* data, size_t size);
std::optional<HeaderSize> tiffSizeInHeader(const uint8_t* data, size_t size);

// Why a file gives no image, as far as its header and markers tell without
// decoding a pixel (Damaged when they tell nothing: a decode's report knows
// more).
ImageRefusal refusalInHeader(const uint8_t* data, size_t size);
// The JPEG part of it, for a file that starts as a JPEG.
ImageRefusal jpegRefusalInHeader(const uint8_t* data, size_t size);

std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size);
// A JPEG without its end marker opens when every component has had data of
// its own and no scan is cut (report->endMissing tells it); one that ends
// before that is refused (EndsEarly), and so is an arithmetic-coded one, whose
// decoder cannot tell a cut scan from a whole one.
std::shared_ptr<Image> decodeJPEG(const uint8_t* data, size_t size, DecodeReport* report = nullptr);
// The most scans of a progressive JPEG that is decoded.
inline constexpr int kMaxJpegScans = 100;
// The scans a JPEG stream holds, counted from its markers without decoding,
// up to limit + 1.
int jpegScanCountUpTo(const uint8_t* data, size_t size, int limit);
std::shared_ptr<Image> decodeTIFF(const uint8_t* data, size_t size);

// A PNG's text entries in file order, keyword and text.
using PngText = std::vector<std::pair<std::string, std::string>>;
// Also hands back the file's text entries (empty on failure): at most 2 MB
// of text in all, compressed entries counted as inflated; the entries past
// that are left out. Without it no text is read at all.
std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size, PngText* text);
// Told the text entries that come before the pixels and the image's size as
// soon as the header is read; when it answers false the pixels are never
// decoded and nullptr comes back without a log line (a thumbnail-cache entry
// of another photo is no fault). Text after the pixels still lands in `text`.
using PngHeaderCheck = std::function<bool(const PngText& textBeforePixels, uint32_t width, uint32_t height)>;
std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size, PngText* text, const PngHeaderCheck& check,
                                 DecodeReport* report = nullptr);

// A JPEG decoded at a reduced size, through libjpeg's DCT scaling (which
// saves most of the work): the smallest of 1/8, 1/4 and 1/2 of each side
// whose longer side still reaches `minLongSide`, else the full size. Other
// types decode at full size.
std::shared_ptr<Image> decodeImageForSize(const uint8_t* data, size_t size, int minLongSide,
                                          DecodeReport* report = nullptr);

// Opaque images as RGB, premultiplied ones as RGBA (straight alpha, as PNG
// stores it), gray ones as gray.
fnd::Data encodePNG(const Image& image);
// The same pixels in a larger file for a few times less work: for
// screenshots, whose flat areas still pack well.
fnd::Data encodePNGFast(const Image& image);
// With text entries (uncompressed tEXt chunks, before the pixels): keywords
// of 1 to 79 characters, texts in Latin-1.
fnd::Data encodePNG(const Image& image, const PngText& text);
// Quality 1..100 (clamped). JPEG has no alpha: premultiplied pixels are
// written as shown over black. Gray images are written as gray.
fnd::Data encodeJPEG(const Image& image, int quality);
// LZW-compressed TIFF: RGB, RGBA with associated alpha, or gray.
fnd::Data encodeTIFF(const Image& image);

// EXIF orientation 1..8 to the orientation of this layer (1 up, 3 down,
// 6 right, 8 left, 2 up mirrored, 4 down mirrored, 5 left mirrored,
// 7 right mirrored); other values yield nothing.
std::optional<Orientation> orientationFromExif(int exifValue);
int exifFromOrientation(Orientation orientation);
// The orientation recorded in a JPEG's EXIF block; nothing when the file has
// no EXIF block, no orientation entry or a value outside 1..8.
std::optional<Orientation> jpegExifOrientation(const uint8_t* data, size_t size);

}  // namespace gfx
