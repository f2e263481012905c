// TIFF through libtiff, reading and writing memory through client procs.
// libtiff reports through per-file handlers here (no process-wide state): the
// first message is kept and logged once by the caller.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx {
namespace {

// A seekable memory file; reading one also reads through `source`.
struct MemoryFile {
  // Borrowed, not copied: the caller's bytes must stay valid until the TIFF handle is closed.
  const uint8_t* source = nullptr;
  size_t sourceSize = 0;
  fnd::Data written;
  bool writable = false;
  // One position shared by reads and writes. A seek may leave it past the end, which memRead and
  // memWrite each handle.
  size_t offset = 0;

  size_t size() const { return writable ? written.size() : sourceSize; }
  const uint8_t* bytes() const { return writable ? written.data() : source; }
};

// Copies what is left, up to n bytes, and advances by that amount. With 100 bytes, offset 90 and n
// 20, it copies 10 and returns 10; at or past the end it returns 0, and the comparison keeps the
// unsigned subtraction from wrapping.
tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0) return 0;
  size_t left = f->offset < f->size() ? f->size() - f->offset : 0;
  size_t take = std::min(left, size_t(n));
  if (take) std::memcpy(buf, f->bytes() + f->offset, take);
  f->offset += take;
  return tmsize_t(take);
}

// Writes at the current offset, overwriting existing bytes and growing the buffer only when the
// end moves past it. This lets libtiff seek back and patch offsets it wrote earlier. A file opened
// for reading yields -1.
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->writable || n < 0) return -1;
  size_t end = f->offset + size_t(n);
  if (end > f->written.size()) f->written.resize(end);
  std::memcpy(f->written.data() + f->offset, buf, size_t(n));
  f->offset = end;
  return n;
}

toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->offset : whence == SEEK_END ? f->size() : 0;
  uint64_t target = base + off;  // toff_t is unsigned: negative offsets wrap
  if (whence != SEEK_SET && int64_t(off) < 0) target = base - uint64_t(-int64_t(off));
  // A seek to before the start wraps to a huge unsigned value, so this one upper bound refuses it
  // along with absurdly distant targets. The offset is left unchanged then.
  if (target > uint64_t(1) << 40) return toff_t(-1);
  f->offset = size_t(target);
  return target;
}

// Nothing to release: the MemoryFile belongs to the calling function, which still needs `written`
// after TIFFClose.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size(); }
// Returning 0 says that mapping is unavailable, so libtiff goes through memRead instead.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// An empty `first` means that no error was reported. The decoder and encoder also use it as a
// failure flag, next to libtiff's return values.
struct TiffMessages {
  char first[256] = "";
};

int onTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMessages*>(user);
  // Later errors are often consequences of the first, so they don't replace it. Both prints are
  // bounded, so a long message is cut rather than overflowing.
  if (!m->first[0]) {
    char text[200];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::snprintf(m->first, sizeof m->first, "%s%s%s", module ? module : "", module ? ": " : "", text);
  }
  return 1;  // handled: nothing reaches stderr
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Both `file` and `messages` are kept by pointer in the returned handle, so they must outlive it;
// callers declare them as locals ahead of the handle and close it before returning. Returns null
// when libtiff refuses the file.
TIFF* openMemory(MemoryFile* file, const char* mode, TiffMessages* messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
  // Strip and tile buffers that a damaged header declares are refused
  // beyond what the largest accepted image could need.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxImagePixels) * 8);
  TIFF* tif = TIFFClientOpenExt("memory", mode, file, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                memUnmap, options);
  // The options only carry settings into the open call and can be freed whether or not it
  // succeeded.
  TIFFOpenOptionsFree(options);
  return tif;
}

// The width and height tags of the first directory, read from the bytes:
// libtiff refuses a directory of width or height 0 without telling which.
std::optional<HeaderSize> sizeInFirstDirectory(const uint8_t* data, size_t size) {
  // The first byte gives the byte order of every number after it. The caller has checked that at
  // least 8 bytes exist, which covers this byte and the directory offset at 4.
  const bool little = data[0] == 'I';
  const auto read = [&](size_t at, int bytes) {
    uint32_t v = 0;
    // Assembles the value from its lowest byte up. The big-endian bytes 01 02 are visited as 02,
    // then 01, giving 0x0102 = 258. There is no bounds check here, so each use must first make
    // sure that its range lies inside the data.
    for (int i = 0; i < bytes; ++i) v |= uint32_t(data[at + size_t(little ? i : bytes - 1 - i)]) << (8 * i);
    return v;
  };
  const size_t directory = read(4, 4);
  // The directory can't overlap the 8-byte header, and its 2-byte entry count must fit. `size` is
  // at least 8, so the subtraction can't wrap.
  if (directory < 8 || directory > size - 2) return std::nullopt;
  const size_t entries = read(directory, 2);
  std::optional<uint32_t> width, height;
  for (size_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each, after the 2-byte count: tag at 0, type at 2, count at 4, value at
    // 8.
    const size_t at = directory + 2 + 12 * i;
    if (at + 12 > size) return std::nullopt;
    const uint32_t tag = read(at, 2), type = read(at + 2, 2), count = read(at + 4, 4);
    if ((tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) || count != 1) continue;
    std::optional<uint32_t> value;
    // A short sits in the first two bytes of the 4-byte value field in either byte order, so it is
    // read from the same place as a long. Other types leave the value empty, and the size then
    // counts as unknown.
    if (type == TIFF_SHORT) value = read(at + 8, 2);
    if (type == TIFF_LONG) value = read(at + 8, 4);
    (tag == TIFFTAG_IMAGEWIDTH ? width : height) = value;
  }
  if (!width || !height) return std::nullopt;
  return HeaderSize{*width, *height};
}

}  // namespace

std::optional<HeaderSize> tiffSizeInHeader(const uint8_t* data, size_t size) {
  if (!data || size < 8) return std::nullopt;
  MemoryFile file;
  file.source = data;
  file.sourceSize = size;
  TiffMessages messages;
  TIFF* tif = openMemory(&file, "rm", &messages);
  if (!tif) {
    // Only a declared zero side is passed on, so that the caller can tell an empty image from a
    // damaged file. A nonzero size here means libtiff refused the file for some other reason.
    const auto declared = sizeInFirstDirectory(data, size);
    if (declared && (declared->width == 0 || declared->height == 0)) return declared;
    return std::nullopt;
  }
  uint32_t w = 0, h = 0;
  const bool found = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFClose(tif);
  return found ? std::optional<HeaderSize>(HeaderSize{w, h}) : std::nullopt;
}

// Checks run from cheap to costly: header, size limit, libtiff's own support test, cancellation,
// and only then the pixel allocation. Every exit after a successful open has to close the handle.
std::shared_ptr<Image> decodeTIFF(const uint8_t* data, size_t size) {
  if (!data || size < 8) {
    fnd::log("TIFF: not a TIFF file");
    return nullptr;
  }
  MemoryFile file;
  file.source = data;
  file.sourceSize = size;
  TiffMessages messages;
  TIFF* tif = openMemory(&file, "rm", &messages);
  if (!tif) {
    fnd::logf("TIFF: damaged file: %s", messages.first[0] ? messages.first : "cannot read the header");
    return nullptr;
  }
  uint32_t w = 0, h = 0;
  uint16_t tiffOrientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tiffOrientation);
  // Must come before the allocation and the narrowing to int below, since both sides come straight
  // from the file.
  if (!imageSizeAllowed(w, h)) {
    TIFFClose(tif);
    fnd::logf("TIFF: refused image size %u x %u", w, h);
    return nullptr;
  }
  // libtiff writes its reason here without being told the length; 1024 bytes is the size its
  // interface requires.
  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif, why)) {
    TIFFClose(tif);
    fnd::logf("TIFF: unsupported or damaged file: %s", why);
    return nullptr;
  }
  // Empty when the tag has no matching Orientation. The read below then asks for top-left rows and
  // the image is marked Up.
  std::optional<Orientation> orientation = orientationFromExif(tiffOrientation);
  if (decodesCancelled()) {
    TIFFClose(tif);
    fnd::log("TIFF: decode cancelled");
    return nullptr;
  }
  PixelBuffer pixels = allocatePixels(size_t(w) * 4 * size_t(h), false, "TIFF");
  if (!pixels) {
    TIFFClose(tif);
    return nullptr;
  }
  // Asking for the file's own orientation leaves the rows as stored; the
  // orientation travels with the image like a JPEG's EXIF orientation.
  int ok = TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(pixels.get()),
                                     orientation ? int(tiffOrientation) : ORIENTATION_TOPLEFT, 1);
  TIFFClose(tif);
  // libtiff can report an error and still return success, so a recorded message also rejects the
  // image instead of letting through partly decoded pixels.
  if (!ok || messages.first[0]) {
    fnd::logf("TIFF: damaged file: %s", messages.first[0] ? messages.first : "cannot read the pixels");
    return nullptr;
  }
  // libtiff delivers packed ABGR words. They are converted in place, and the result decides
  // whether the image is stored as premultiplied or opaque.
  bool alpha = pixelconv::packedABGRToNative(pixels.get(), size_t(w) * size_t(h));
  return Image::adopt(std::move(pixels), int(w), int(h), alpha ? ImageStorage::Premultiplied : ImageStorage::Opaque,
                      1, orientation.value_or(Orientation::Up));
}

// Writes one 8-bit LZW directory into memory, with 1, 3 or 4 samples a pixel depending on the
// storage. On any failure it logs one line and returns empty data.
fnd::Data encodeTIFF(const Image& image) {
  MemoryFile file;
  file.writable = true;
  TiffMessages messages;
  TIFF* tif = openMemory(&file, "w", &messages);
  if (!tif) {
    fnd::logf("TIFF: encoding failed: %s", messages.first);
    return {};
  }
  const int w = image.pixelWidth(), h = image.pixelHeight();
  pixelconv::Format src = pixelconv::Format::NativeOpaque, dst = pixelconv::Format::RGB;
  uint16_t samples = 3;
  if (image.storage() == ImageStorage::Premultiplied) {
    src = pixelconv::Format::NativePremultiplied;
    // The colours stay premultiplied in the file, which is why the extra sample is declared as
    // associated alpha further down.
    dst = pixelconv::Format::RGBAPremultiplied;
    samples = 4;
  } else if (image.storage() == ImageStorage::Gray) {
    src = dst = pixelconv::Format::Gray;
    samples = 1;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  // The predictor tag belongs to the LZW codec, so libtiff accepts it only once the compression
  // has been set.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
  if (samples == 4) {
    uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  // Depends on the width, sample count and bit depth, so those tags must be set first. The 0 lets
  // libtiff choose the number of rows.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  // One packed row, reused for each line: 10 RGB pixels take 30 bytes here, against 40 in the
  // image's native words.
  std::vector<uint8_t> row(size_t(w) * samples);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    pixelconv::convertRow(image.data() + size_t(y) * image.stride(), src, row.data(), dst, w);
    // Rows go in from top to bottom because compressed strips can't be written in random order.
    // The first failure ends the loop.
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif) == 1;
  // Closing flushes what is still pending into `file.written`, so it must come before the bytes
  // are taken and before the messages are checked for the last time.
  TIFFClose(tif);
  if (!ok || messages.first[0]) {
    fnd::logf("TIFF: encoding failed: %s", messages.first[0] ? messages.first : "cannot write");
    return {};
  }
  // A member of a local isn't moved implicitly; without std::move the whole encoded file would be
  // copied.
  return std::move(file.written);
}

}  // namespace gfx
