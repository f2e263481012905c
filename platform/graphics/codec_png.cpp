// PNG through libpng. libpng reports errors by longjmp: the setjmp frames
// below hold no C++ objects, and everything that must survive a jump lives in
// the caller's state struct.

#include <png.h>

#include <csetjmp>
#include <cstring>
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

// libpng reports a chunk longer than the chunk limit as a benign error, which
// a reader turns into a warning and then allocates the chunk anyway: a few
// bytes claiming 2 GB of text cost 2 GB. That one ends the read; the other
// warnings (an odd colour profile, say) still leave the picture readable.
void onPngWarning(png_structp png, png_const_charp message) {
  if (message && std::strstr(message, "chunk data is too large")) onPngError(png, message);
}

// Far above the text, profile and metadata chunks of any photo or
// thumbnail, far below what a damaged length can claim.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->size - src->offset) png_error(png, "truncated file");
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
  bool hasAlpha = false;
  PixelBuffer pixels;
  std::vector<png_bytep> rows;
};

void appendText(png_structp png, png_infop info, PngText* text) {
  png_textp entries = nullptr;
  const int count = png_get_text(png, info, &entries, nullptr);
  for (int i = 0; i < count; ++i) {
    const size_t length =
        entries[i].compression >= PNG_ITXT_COMPRESSION_NONE ? entries[i].itxt_length : entries[i].text_length;
    text->emplace_back(entries[i].key, std::string(entries[i].text ? entries[i].text : "", entries[i].text ? length : 0));
  }
}

// Returns false after a libpng error (the message is in st->error).
bool readPng(png_structp png, png_infop info, PngDecodeState* st, PngText* text, const PngHeaderCheck* check) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &st->source, readFromMemory);
  png_set_sig_bytes(png, 0);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (check && *check) {
    appendText(png, info, &st->textBeforePixels);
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
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");
  st->hasAlpha = alpha;
  // Memory comes from the caller's struct, so a later jump cannot leak it.
  st->pixels = allocatePixels(size_t(w) * 4 * size_t(h), false, "PNG");
  if (!st->pixels) png_error(png, "out of memory");
  st->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) st->rows[y] = st->pixels.get() + size_t(y) * size_t(w) * 4;
  png_read_image(png, st->rows.data());
  // Text may come before or after the pixels; both land in `info`.
  png_read_end(png, text ? info : nullptr);
  if (text) appendText(png, info, text);
  return true;
}

struct PngEncodeState {
  PngError error;
  fnd::Data out;
  std::vector<uint8_t> row;
};

void writeToData(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<fnd::Data*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + length);
}
void flushNothing(png_structp) {}

bool writePng(png_structp png, png_infop info, const Image* image, bool fast, const PngText* text,
              PngEncodeState* st) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int w = image->pixelWidth(), h = image->pixelHeight();
  pixelconv::Format src = pixelconv::Format::NativeOpaque, dst = pixelconv::Format::RGB;
  int colorType = PNG_COLOR_TYPE_RGB;
  switch (image->storage()) {
    case ImageStorage::Opaque: break;
    case ImageStorage::Premultiplied:
      src = pixelconv::Format::NativePremultiplied;
      dst = pixelconv::Format::RGBAStraight;
      colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    case ImageStorage::Gray:
      src = dst = pixelconv::Format::Gray;
      colorType = PNG_COLOR_TYPE_GRAY;
      break;
  }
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

std::shared_ptr<Image> decodePNG(const uint8_t* data, size_t size, PngText* text, const PngHeaderCheck& check) {
  if (text) text->clear();
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    fnd::log("PNG: not a PNG file");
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
  bool ok = readPng(png, info, &st, text, &check);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (text) text->clear();
    if (st.refusedText) return nullptr;  // the caller's own verdict, no fault of the file
    if (st.refusedSize) {
      fnd::logf("PNG: refused image size %d x %d", st.width, st.height);
    } else {
      fnd::logf("PNG: damaged file: %s", st.error.message[0] ? st.error.message : "unknown error");
    }
    return nullptr;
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

}  // namespace

fnd::Data encodePNG(const Image& image) { return encodePNGWith(image, false, {}); }

fnd::Data encodePNG(const Image& image, const PngText& text) { return encodePNGWith(image, false, text); }

fnd::Data encodePNGFast(const Image& image) { return encodePNGWith(image, true, {}); }

}  // namespace gfx
