// PNG through libpng. libpng reports errors by longjmp: the setjmp frames
// below hold no C++ objects, and everything that must survive a jump lives in
// the caller's state struct.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <thread>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx {
namespace {

struct PngError {
  char message[200] = "";
};

void onPngError(png_structp png, png_const_charp message) {
  auto* err = static_cast<PngError*>(png_get_error_ptr(png));
  if (err && !err->message[0]) std::snprintf(err->message, sizeof err->message, "%s", message);
  png_longjmp(png, 1);
}

// The chunks libpng reads for us: the critical ones and the transparency.
// Every other chunk is skipped unread (readPng), and the text we keep is
// read from the bytes under its own bound (scanText).
bool libpngKeepsChunk(png_uint_32 type) {
  constexpr png_uint_32 kAncillaryBit = 0x20u << 24;  // lower case first letter
  constexpr png_uint_32 kTransparency = png_uint_32('t') << 24 | 'R' << 16 | 'N' << 8 | 'S';
  return (type & kAncillaryBit) == 0 || type == kTransparency;
}

// libpng checks every chunk's length against the chunk limit at its header,
// before it knows whether it keeps the chunk, and reports one over it as a
// benign error, which a reader turns into a warning and then reads on. A
// kept chunk that long ends the read; a skipped one costs nothing whatever
// its length (an XMP packet or an ICC profile of megabytes), and other
// warnings (an odd colour profile, say) still leave the picture readable.
void onPngWarning(png_structp png, png_const_charp message) {
  if (message && std::strstr(message, "chunk data is too large") && libpngKeepsChunk(png_get_io_chunk_type(png))) {
    onPngError(png, message);
  }
}

// Far above any chunk libpng keeps (a palette, a transparency table), far
// below what a damaged length can claim. libpng holds a pixel data chunk to
// the larger of this and what the image's size can take.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// All the text of one file together: far above the few keys of a thumbnail,
// far below what chunk after compressed chunk can inflate to.
constexpr size_t kMaxTextBytes = 2u << 20;

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t offset;
  // Rows still to come through the decoder, and whether it was stopped for
  // asking for more once there were none.
  uint64_t rowsLeft = UINT64_MAX;
  bool stoppedAfterRows = false;
  bool cancelled = false;
  // The decoder asked for more than the file holds.
  bool ranOut = false;
};

// Once the last row is decoded libpng goes on inflating whatever the stream
// still holds, to find its end: a 1 x 1 picture followed by megabytes of
// compressed zeros inflates gigabytes for nothing. The first read asked for
// after the last row ends the decode instead; the picture is whole by then.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->rowsLeft == 0) {
    src->stoppedAfterRows = true;
    png_error(png, "rows complete");
  }
  if (length > src->size - src->offset) {
    src->ranOut = true;
    png_error(png, "truncated file");
  }
  std::memcpy(out, src->data + src->offset, length);
  src->offset += length;
}

struct PngDecodeState {
  PngError error;
  PngSource source;
  int width = 0;
  int height = 0;
  bool refusedSize = false;
  bool refusedText = false;
  PngText textBeforePixels;
  PngText textAfterPixels;
  bool hasAlpha = false;
  PixelBuffer pixels;
  std::vector<png_bytep> rows;
};

// Sees every row the decoder makes, before it is stored and before libpng
// reads on; the rows pass unchanged.
void countRow(png_structp png, png_row_infop, png_bytep) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->rowsLeft > 0 && src->rowsLeft != UINT64_MAX) --src->rowsLeft;
  if (decodesCancelled()) {
    src->cancelled = true;
    png_error(png, "cancelled");
  }
}

// The rows of all passes together: a pass no column falls into is skipped.
uint64_t rowsToDecode(png_uint_32 width, png_uint_32 height, bool interlaced) {
  if (!interlaced) return height;
  uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(uint64_t(width), pass) > 0) rows += PNG_PASS_ROWS(uint64_t(height), pass);
  }
  return rows;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

enum class Inflated { Done, Damaged, OverBudget };

// Inflates a zlib stream, giving up as soon as it yields more than `limit`
// bytes: the work is bounded by the limit, whatever the stream claims.
Inflated inflateAtMost(const uint8_t* in, size_t size, size_t limit, std::string* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Inflated::Damaged;
  z.next_in = const_cast<Bytef*>(in);  // zlib only reads through it
  z.avail_in = uInt(size);
  out->clear();
  char buffer[16384];
  int ret = Z_OK;
  while (ret == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    ret = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - z.avail_out;
    if (produced > limit - out->size()) {
      inflateEnd(&z);
      return Inflated::OverBudget;
    }
    out->append(buffer, produced);
  }
  inflateEnd(&z);
  return ret == Z_STREAM_END ? Inflated::Done : Inflated::Damaged;
}

// The text entries of the file's tEXt, zTXt and iTXt chunks, read from the
// bytes themselves (libpng keeps none): those before the first IDAT chunk and
// those after it. At most kMaxTextBytes in all, inflated text included; the
// entries past that are left out, as are damaged ones (libpng drops those
// too).
void scanText(const uint8_t* data, size_t size, PngText* beforePixels, PngText* afterPixels) {
  size_t budget = kMaxTextBytes;
  bool afterIDAT = false;
  size_t at = 8;
  while (size - at >= 12) {
    const uint32_t length = bigEndian32(data + at);
    if (length > 0x7FFFFFFFu || length > size - at - 12) return;
    const uint8_t* type = data + at + 4;
    const uint8_t* body = type + 4;
    at += 12 + size_t(length);
    if (std::memcmp(type, "IEND", 4) == 0) return;
    if (std::memcmp(type, "IDAT", 4) == 0) afterIDAT = true;
    const bool plain = std::memcmp(type, "tEXt", 4) == 0, compressed = std::memcmp(type, "zTXt", 4) == 0,
               international = std::memcmp(type, "iTXt", 4) == 0;
    if (!plain && !compressed && !international) continue;
    if (crc32(0, type, length + 4) != bigEndian32(body + length)) continue;
    const uint8_t* end = body + length;
    const uint8_t* keyEnd = static_cast<const uint8_t*>(std::memchr(body, 0, length));
    if (!keyEnd || keyEnd == body || keyEnd - body > 79) continue;
    std::string key(reinterpret_cast<const char*>(body), size_t(keyEnd - body));
    const uint8_t* rest = keyEnd + 1;
    bool inflateRest = false;
    if (compressed) {
      if (rest >= end || *rest != 0) continue;  // only deflate is defined
      rest += 1;
      inflateRest = true;
    } else if (international) {
      if (end - rest < 2 || rest[1] != 0) continue;
      inflateRest = rest[0] != 0;
      rest += 2;
      for (int skip = 0; skip < 2 && rest; ++skip) {  // the language tag and the translated keyword
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, size_t(end - rest)));
        rest = nul ? nul + 1 : nullptr;
      }
      if (!rest) continue;
    }
    if (key.size() > budget) return;
    const size_t left = budget - key.size();
    std::string text;
    if (inflateRest) {
      const Inflated result = inflateAtMost(rest, size_t(end - rest), left, &text);
      if (result == Inflated::OverBudget) return;
      if (result == Inflated::Damaged) continue;
    } else {
      if (size_t(end - rest) > left) return;
      text.assign(reinterpret_cast<const char*>(rest), size_t(end - rest));
    }
    budget = left - text.size();
    PngText* into = afterIDAT ? afterPixels : beforePixels;
    if (into) into->emplace_back(std::move(key), std::move(text));
  }
}

// Returns false after a libpng error (the message is in st->error).
bool readPng(png_structp png, png_infop info, PngDecodeState* st, const PngHeaderCheck* check) {
  if (setjmp(png_jmpbuf(png))) return st->source.stoppedAfterRows;
  png_set_read_fn(png, &st->source, readFromMemory);
  png_set_sig_bytes(png, 0);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Every chunk but the header, palette, transparency and pixels is skipped
  // unread: the decoder uses none of them, and libpng would otherwise inflate
  // and keep each compressed text chunk, so that a file of many costs
  // gigabytes and seconds.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (check && *check) {
    if (!(*check)(st->textBeforePixels, w, h)) {
      st->refusedText = true;
      return false;
    }
  }
  if (!imageSizeAllowed(w, h)) {
    st->refusedSize = true;
    st->width = int(w);
    st->height = int(h);
    return false;
  }
  st->width = int(w);
  st->height = int(h);
  int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    alpha = true;
  }
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_set_read_user_transform_fn(png, countRow);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");
  st->hasAlpha = alpha;
  // Memory comes from the caller's struct, so a later jump cannot leak it.
  st->pixels = allocatePixels(size_t(w) * 4 * size_t(h), false, "PNG");
  if (!st->pixels) png_error(png, "out of memory");
  st->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) st->rows[y] = st->pixels.get() + size_t(y) * size_t(w) * 4;
  st->source.rowsLeft = rowsToDecode(w, h, png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
  png_read_image(png, st->rows.data());
  return true;
}

struct PngEncodeState {
  PngError error;
  fnd::Data out;
  std::vector<uint8_t> row;
};

// How an image's storage is written: the rows converted from `src` to
// `dst`, a PNG colour type of `channels` bytes a pixel.
struct PngLayout {
  pixelconv::Format src = pixelconv::Format::NativeOpaque;
  pixelconv::Format dst = pixelconv::Format::RGB;
  int colorType = PNG_COLOR_TYPE_RGB;
  int channels = 3;
};

PngLayout pngLayoutOf(const Image& image) {
  switch (image.storage()) {
    case ImageStorage::Opaque: break;
    case ImageStorage::Premultiplied:
      return {pixelconv::Format::NativePremultiplied, pixelconv::Format::RGBAStraight, PNG_COLOR_TYPE_RGB_ALPHA, 4};
    case ImageStorage::Gray:
      return {pixelconv::Format::Gray, pixelconv::Format::Gray, PNG_COLOR_TYPE_GRAY, 1};
  }
  return {};
}

void writeToData(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<fnd::Data*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + length);
}
void flushNothing(png_structp) {}

bool writePng(png_structp png, png_infop info, const Image* image, bool fast, const PngText* text,
              PngEncodeState* st) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int w = image->pixelWidth(), h = image->pixelHeight();
  const PngLayout layout = pngLayoutOf(*image);
  const pixelconv::Format src = layout.src, dst = layout.dst;
  const int colorType = layout.colorType;
  png_set_write_fn(png, &st->out, writeToData, flushNothing);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  // Written before the pixels, so a reader can stop at them.
  std::vector<png_text> entries;
  for (const auto& [key, value] : *text) {
    if (key.empty() || key.size() > 79 || key.find('\0') != std::string::npos) png_error(png, "bad text keyword");
    png_text entry{};
    entry.compression = PNG_TEXT_COMPRESSION_NONE;
    // libpng copies the entries and never writes through these.
    entry.key = const_cast<char*>(key.c_str());
    entry.text = const_cast<char*>(value.c_str());
    entry.text_length = value.size();
    entries.push_back(entry);
  }
  if (!entries.empty()) png_set_text(png, info, entries.data(), int(entries.size()));
  png_write_info(png, info);
  st->row.resize(size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    pixelconv::convertRow(image->data() + size_t(y) * image->stride(), src, st->row.data(), dst, w);
    png_write_row(png, st->row.data());
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size) { return decodePNG(data, size, nullptr); }

std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size, PngText* text) {
  return decodePNG(data, size, text, PngHeaderCheck());
}

std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size, PngText* text, const PngHeaderCheck& check,
                                 DecodeReport* report) {
  DecodeReport ignored;
  if (!report) report = &ignored;
  *report = {};
  if (text) text->clear();
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    fnd::log("PNG: not a PNG file");
    report->refusal = ImageRefusal::NotAnImage;
    return nullptr;
  }
  PngDecodeState st;
  st.source = {data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
    fnd::log("PNG: cannot create the decoder");
    return nullptr;
  }
  if (text || check) scanText(data, size, &st.textBeforePixels, text ? &st.textAfterPixels : nullptr);
  bool ok = readPng(png, info, &st, &check);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (st.refusedText) return nullptr;  // the caller's own verdict, no fault of the file
    if (st.source.cancelled) {
      fnd::log("PNG: decode cancelled");
    } else if (st.refusedSize) {
      fnd::logf("PNG: refused image size %d x %d", st.width, st.height);
      report->refusal = refusalInHeader(data, size);
    } else if (st.source.ranOut) {
      fnd::log("PNG: damaged file: the data ends early");
      report->refusal = ImageRefusal::EndsEarly;
    } else {
      fnd::logf("PNG: damaged file: %s", st.error.message[0] ? st.error.message : "unknown error");
      report->refusal = refusalInHeader(data, size);
    }
    return nullptr;
  }
  if (text) {
    *text = std::move(st.textBeforePixels);
    text->insert(text->end(), std::make_move_iterator(st.textAfterPixels.begin()),
                 std::make_move_iterator(st.textAfterPixels.end()));
  }
  // In place: the decoded rows become native words.
  size_t stride = size_t(st.width) * 4;
  pixelconv::convert(st.pixels.get(), stride, st.hasAlpha ? pixelconv::Format::RGBAStraight : pixelconv::Format::RGBX,
                     st.pixels.get(), stride,
                     st.hasAlpha ? pixelconv::Format::NativePremultiplied : pixelconv::Format::NativeOpaque, st.width,
                     st.height);
  return Image::adopt(std::move(st.pixels), st.width, st.height,
                      st.hasAlpha ? ImageStorage::Premultiplied : ImageStorage::Opaque);
}

namespace {

fnd::Data encodePNGWith(const Image& image, bool fast, const PngText& text) {
  PngEncodeState st;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(png ? &png : nullptr, nullptr);
    fnd::log("PNG: cannot create the encoder");
    return {};
  }
  bool ok = writePng(png, info, &image, fast, &text, &st);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    fnd::logf("PNG: encoding failed: %s", st.error.message);
    return {};
  }
  return std::move(st.out);
}

// The fast form: rows filtered by their left neighbour, deflated at the
// lowest level in bands of rows side by side, each band's stream flushed to
// a byte boundary so that the bands join into the one zlib stream of the
// IDAT chunk (its Adler-32 combined from theirs).
void appendBigEndian(fnd::Data& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void appendChunk(fnd::Data& out, const char type[4], const uint8_t* data, size_t size) {
  appendBigEndian(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  appendBigEndian(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

struct PngBand {
  int firstRow = 0;
  int rows = 0;
  fnd::Data deflated;
  uLong adler = 1;
  size_t rawBytes = 0;
  bool ok = false;
};

void deflateBand(const Image& image, pixelconv::Format src, pixelconv::Format dst, int channels, bool last,
                 PngBand& band) {
  const int w = image.pixelWidth();
  const size_t rowBytes = size_t(w) * size_t(channels) + 1;
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  band.deflated.resize(deflateBound(&z, uLong(rowBytes * size_t(band.rows))) + 16);
  std::vector<uint8_t> raw(size_t(w) * 4), row(rowBytes);
  z.next_out = band.deflated.data();
  z.avail_out = uInt(band.deflated.size());
  bool ok = true;
  for (int i = 0; i < band.rows && ok; ++i) {
    const int y = band.firstRow + i;
    pixelconv::convertRow(image.data() + size_t(y) * image.stride(), src, raw.data(), dst, w);
    row[0] = 1;  // Sub
    const size_t bytes = rowBytes - 1;
    for (size_t k = 0; k < bytes; ++k) {
      row[k + 1] = uint8_t(raw[k] - (k >= size_t(channels) ? raw[k - size_t(channels)] : 0));
    }
    band.adler = adler32(band.adler, row.data(), uInt(rowBytes));
    z.next_in = row.data();
    z.avail_in = uInt(rowBytes);
    const bool end = i + 1 == band.rows;
    const int flush = end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    ok = z.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
  }
  band.deflated.resize(z.total_out);
  band.rawBytes = rowBytes * size_t(band.rows);
  band.ok = ok;
  deflateEnd(&z);
}

fnd::Data encodePNGInBands(const Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  const PngLayout layout = pngLayoutOf(image);
  const pixelconv::Format src = layout.src, dst = layout.dst;
  const int colorType = layout.colorType, channels = layout.channels;
  // A band of at least half a megabyte each, on as many cores as there are,
  // up to eight.
  const size_t rowBytes = size_t(w) * size_t(channels) + 1;
  const size_t total = rowBytes * size_t(h);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = int(std::clamp<size_t>(total / (512 * 1024), 1, std::min(8u, cores)));
  std::vector<PngBand> parts(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    parts[size_t(b)].firstRow = int(int64_t(h) * b / bands);
    parts[size_t(b)].rows = int(int64_t(h) * (b + 1) / bands) - parts[size_t(b)].firstRow;
  }
  std::vector<std::thread> workers;
  for (int b = 1; b < bands; ++b) {
    workers.emplace_back(deflateBand, std::cref(image), src, dst, channels, b + 1 == bands, std::ref(parts[size_t(b)]));
  }
  deflateBand(image, src, dst, channels, bands == 1, parts[0]);
  for (std::thread& worker : workers) worker.join();

  fnd::Data idat = {0x78, 0x01};
  uLong adler = adler32(0, nullptr, 0);
  for (const PngBand& part : parts) {
    if (!part.ok) {
      fnd::log("PNG: encoding failed: deflate refused a band of rows");
      return {};
    }
    idat.insert(idat.end(), part.deflated.begin(), part.deflated.end());
    adler = adler32_combine(adler, part.adler, z_off_t(part.rawBytes));
  }
  appendBigEndian(idat, uint32_t(adler));

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  fnd::Data out(kSignature, kSignature + 8);
  fnd::Data header;
  appendBigEndian(header, uint32_t(w));
  appendBigEndian(header, uint32_t(h));
  header.insert(header.end(), {8, uint8_t(colorType), 0, 0, 0});
  appendChunk(out, "IHDR", header.data(), header.size());
  appendChunk(out, "IDAT", idat.data(), idat.size());
  appendChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

fnd::Data encodePNG(const Image& image) { return encodePNGWith(image, false, {}); }

fnd::Data encodePNG(const Image& image, const PngText& text) { return encodePNGWith(image, false, text); }

fnd::Data encodePNGFast(const Image& image) {
  if (!imageSizeAllowed(image.pixelWidth(), image.pixelHeight())) return encodePNGWith(image, true, {});
  return encodePNGInBands(image);
}

}  // namespace gfx
