// JPEG through libjpeg's API (libjpeg-turbo). Its error_exit must not
// return, so it longjmps back; the setjmp frames hold no C++ objects, and
// everything that must survive a jump lives in the caller's state struct.

#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx {
namespace {

// libjpeg-turbo writes the colour bytes in this order straight into cairo's
// native words (the fourth byte, which cairo ignores for opaque pixels, is 255).
constexpr J_COLOR_SPACE kNativeColorSpace =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  // The source ran out before the decoder was done with the stream: its end
  // marker, at least, is missing.
  bool sourceRanDry = false;
  // A scan needed data that the stream does not hold (cut inside it, or a
  // frame header claiming more rows than its data holds).
  bool dataMissing = false;
  bool tooManyScans = false;
  bool cancelled = false;
};

// Each scan of a progressive file is a pass over every block it covers, and
// nothing stops a file from repeating scans: a few hundred kilobytes of empty
// ones keep a decoder busy for minutes on a large picture. Encoders write
// about ten; a hundred leaves room for any real progression while a refused
// file costs a few seconds at most, at the largest size we open.
constexpr int kMaxScans = kMaxJpegScans;

// What a JPEG stream's markers tell without decoding any data: how many
// scans it has, up to one past `scanLimit`, whether its end marker is there,
// and, for a stream cut short, whether the scans it holds give every colour
// component some data of its own.
struct JpegStream {
  int scans = 0;
  bool endOfImage = false;
  // Where the last whole marker segment, or the scan data running to the
  // end, stops: a stream cut inside a marker segment is decoded up to it.
  size_t wholeEnd = 0;
  // Every component of the frame is in a scan that gives it a first value
  // for each block: any scan of a sequential frame, the first DC pass of a
  // progressive one.
  bool everyComponentHasData = false;
};

bool isFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

JpegStream walkJpegStream(const uint8_t* data, size_t size, int scanLimit) {
  JpegStream stream;
  const uint8_t* p = data + 2;  // past the start-of-image marker
  const uint8_t* const end = data + size;
  stream.wholeEnd = 2;
  bool progressive = false;
  std::vector<uint8_t> components, covered;  // the frame's component ids; one flag each
  const auto segmentEnd = [&] { return size_t(p - data); };
  while (end - p >= 2) {
    if (p[0] != 0xFF || p[1] == 0xFF) {  // fill bytes, or stray ones before a marker
      ++p;
      continue;
    }
    const uint8_t marker = p[1];
    if (marker == 0xD9) {
      stream.endOfImage = true;
      stream.wholeEnd = segmentEnd() + 2;
      break;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;  // markers without a length
      stream.wholeEnd = segmentEnd();
      continue;
    }
    if (end - p < 4) break;
    const size_t length = size_t(p[2]) << 8 | p[3];
    if (length < 2 || length > size_t(end - p) - 2) break;
    const uint8_t* const body = p + 4;
    const size_t bodyLength = length - 2;
    p += 2 + length;
    stream.wholeEnd = segmentEnd();
    if (isFrameMarker(marker) && components.empty() && bodyLength >= 6) {
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      const size_t count = std::min<size_t>(body[5], (bodyLength - 6) / 3);
      for (size_t i = 0; i < count; ++i) components.push_back(body[6 + 3 * i]);
      covered.assign(components.size(), 0);
    }
    if (marker != 0xDA) continue;
    if (++stream.scans > scanLimit) break;
    if (bodyLength >= 1) {
      const size_t count = body[0];
      if (bodyLength >= 1 + 2 * count + 3) {
        const uint8_t ss = body[1 + 2 * count], ah = body[3 + 2 * count] >> 4;
        if (!progressive || (ss == 0 && ah == 0)) {
          for (size_t i = 0; i < count; ++i) {
            const auto at = std::find(components.begin(), components.end(), body[1 + 2 * i]);
            if (at != components.end()) covered[size_t(at - components.begin())] = 1;
          }
        }
      }
    }
    // The entropy-coded data runs to the next marker that is neither a stuffed
    // 0xFF (FF 00) nor a restart (FF D0..D7).
    bool toTheEnd = true;
    while (end - p >= 2) {
      const uint8_t* const mark = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(end - p) - 1));
      if (!mark) break;
      p = mark;
      const uint8_t next = p[1];
      if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
        p += next == 0xFF ? 1 : 2;
        continue;
      }
      toTheEnd = false;
      break;
    }
    if (toTheEnd) {
      stream.wholeEnd = size;  // the decoder tells whether the scan is whole
      break;
    }
    stream.wholeEnd = segmentEnd();
  }
  stream.everyComponentHasData =
      !components.empty() && std::all_of(covered.begin(), covered.end(), [](uint8_t c) { return c != 0; });
  return stream;
}

int countJpegScansUpTo(const uint8_t* data, size_t size, int limit) {
  return walkJpegStream(data, size, limit).scans;
}

// Called at every scan's start and every row of blocks the input reads: what
// the byte count above cannot see (a stream libjpeg reads differently) still
// stops here.
void onJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (decodesCancelled()) {
    err->cancelled = true;
    std::longjmp(err->jump, 1);
  }
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  err->tooManyScans = true;
  std::longjmp(err->jump, 1);
}

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (!err->message[0]) cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void onJpegMessage(j_common_ptr cinfo, int level) {
  // A scan whose data ends before its blocks do decodes as grey from there
  // on: the file is cut short, or its frame header claims more rows than its
  // data holds. Either way we refuse it. Only a Huffman decoder says so; an
  // arithmetic one is silent (see the caller). A source that merely runs dry
  // after the last block (no end marker) leaves every pixel as the data gave it.
  // Other warnings (stray bytes before a marker) are common in camera files.
  if (level >= 0) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->sourceRanDry = true;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) err->dataMissing = true;
}

void silent(j_common_ptr) {}

void installErrorHandlers(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  err.mgr.output_message = silent;
}

struct JpegDecodeState {
  JpegError error;
  jpeg_progress_mgr progress{};
  int width = 0;
  int height = 0;
  bool refusedSize = false;
  bool cmyk = false;
  bool arithmetic = false;
  // Walked before the decode when the file does not end in an end marker.
  std::optional<JpegStream> stream;
  // Some component would have no data of its own, or a scan is cut.
  bool endsEarly = false;
  PixelBuffer pixels;
  std::vector<uint8_t> scratch;
};

// CMYK from Adobe files is stored inverted; others are plain ink amounts.
void cmykRowToNative(const uint8_t* cmyk, uint8_t* dst, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4) {
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    uint32_t word = 0xFF000000u | r << 16 | g << 8 | b;
    std::memcpy(dst + 4 * size_t(x), &word, 4);
  }
}

// minLongSide 0 decodes at full size.
bool readJpeg(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size, int minLongSide, JpegDecodeState* st) {
  if (setjmp(st->error.jump)) return false;
  jpeg_create_decompress(cinfo);
  st->progress.progress_monitor = onJpegProgress;
  cinfo->progress = &st->progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  st->width = int(std::min<JDIMENSION>(cinfo->image_width, 0x7FFFFFFF));
  st->height = int(std::min<JDIMENSION>(cinfo->image_height, 0x7FFFFFFF));
  st->arithmetic = cinfo->arith_code;
  if (!imageSizeAllowed(cinfo->image_width, cinfo->image_height)) {
    st->refusedSize = true;
    return false;
  }
  // A file walked already (one without its end marker) is not walked again.
  if (cinfo->progressive_mode &&
      (st->stream ? st->stream->scans : countJpegScansUpTo(data, size, kMaxScans)) > kMaxScans) {
    st->error.tooManyScans = true;
    return false;
  }
  if (st->stream && !st->stream->endOfImage && !st->stream->everyComponentHasData) {
    st->endsEarly = true;  // known from the markers: no need to decode a block
    return false;
  }
  st->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = st->cmyk ? JCS_CMYK : kNativeColorSpace;
  // The exact integer transform, with smooth chroma upsampling: libjpeg-turbo
  // runs both in SIMD, as fast as its inexact "fast" transform, and the
  // colour conversion writes straight into our pixel layout.
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  if (minLongSide > 0) {
    const JDIMENSION longSide = std::max(cinfo->image_width, cinfo->image_height);
    for (unsigned denominator : {8u, 4u, 2u}) {
      if ((longSide + denominator - 1) / denominator >= JDIMENSION(minLongSide)) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = denominator;
        break;
      }
    }
    jpeg_calc_output_dimensions(cinfo);
    st->width = int(cinfo->output_width);
    st->height = int(cinfo->output_height);
  }
  jpeg_start_decompress(cinfo);
  if (int(cinfo->output_width) != st->width || int(cinfo->output_height) != st->height) {
    ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
  }
  const size_t stride = size_t(st->width) * 4;
  st->pixels = allocatePixels(stride * size_t(st->height), false, "JPEG");
  if (!st->pixels) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  if (st->cmyk) st->scratch.resize(stride);
  while (cinfo->output_scanline < cinfo->output_height) {
    uint8_t* dst = st->pixels.get() + size_t(cinfo->output_scanline) * stride;
    if (st->cmyk) {
      JSAMPROW row = st->scratch.data();
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) ERREXIT(cinfo, JERR_INPUT_EMPTY);
      cmykRowToNative(st->scratch.data(), dst, st->width, cinfo->saw_Adobe_marker);
    } else {
      JSAMPROW rows[16];
      JDIMENSION want = std::min<JDIMENSION>(16, cinfo->output_height - cinfo->output_scanline);
      for (JDIMENSION i = 0; i < want; ++i) rows[i] = dst + size_t(i) * stride;
      if (jpeg_read_scanlines(cinfo, rows, want) == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    if (st->error.dataMissing) return false;
  }
  jpeg_finish_decompress(cinfo);
  return !st->error.dataMissing;
}

// Compressed bytes go straight into a growing Data.
struct DataDestination {
  jpeg_destination_mgr mgr;
  fnd::Data* out;
};
constexpr size_t kDestinationChunk = 64 * 1024;

void initDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DataDestination*>(cinfo->dest);
  d->out->resize(kDestinationChunk);
  d->mgr.next_output_byte = d->out->data();
  d->mgr.free_in_buffer = d->out->size();
}

boolean emptyDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DataDestination*>(cinfo->dest);
  size_t used = d->out->size();
  d->out->resize(used * 2);
  d->mgr.next_output_byte = d->out->data() + used;
  d->mgr.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<DataDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

struct JpegEncodeState {
  JpegError error;
  fnd::Data out;
  DataDestination destination;
};

bool writeJpeg(jpeg_compress_struct* cinfo, const Image* image, int quality, JpegEncodeState* st) {
  if (setjmp(st->error.jump)) return false;
  jpeg_create_compress(cinfo);
  st->destination.mgr.init_destination = initDestination;
  st->destination.mgr.empty_output_buffer = emptyDestination;
  st->destination.mgr.term_destination = termDestination;
  st->destination.out = &st->out;
  cinfo->dest = &st->destination.mgr;
  cinfo->image_width = JDIMENSION(image->pixelWidth());
  cinfo->image_height = JDIMENSION(image->pixelHeight());
  bool gray = image->storage() == ImageStorage::Gray;
  cinfo->input_components = gray ? 1 : 4;
  cinfo->in_color_space = gray ? JCS_GRAYSCALE : kNativeColorSpace;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg reads the rows only; its API has no const form.
    JSAMPROW row = const_cast<uint8_t*>(image->data() + size_t(cinfo->next_scanline) * image->stride());
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

namespace {

std::shared_ptr<Image> decodeJPEGAtLeast(const uint8_t* data, size_t size, int minLongSide, DecodeReport* report) {
  DecodeReport ignored;
  if (!report) report = &ignored;
  *report = {};
  if (!data || size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    fnd::log("JPEG: not a JPEG file");
    report->refusal = ImageRefusal::NotAnImage;
    return nullptr;
  }
  JpegDecodeState st;
  // A file without its end marker is decoded from the whole marker segments
  // and scan data it holds: a segment cut short would be read on through
  // made-up bytes. Most files end in the marker, and skip this walk.
  size_t whole = size;
  if (data[size - 2] != 0xFF || data[size - 1] != 0xD9) {
    st.stream = walkJpegStream(data, size, kMaxScans);
    if (!st.stream->endOfImage) whole = st.stream->wholeEnd;
  }
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  installErrorHandlers(st.error);
  cinfo.err = &st.error.mgr;
  bool ok = readJpeg(&cinfo, data, whole, minLongSide, &st);
  jpeg_destroy_decompress(&cinfo);
  bool endMissing = false;
  bool arithmeticEndMissing = false;
  if (ok && st.error.sourceRanDry && st.arithmetic) {
    // An arithmetic decoder reads zero bits past its data without a word,
    // as it must: encoders drop a scan's trailing zero bytes. So a scan cut
    // short decodes as a whole one would, and once the end marker is gone
    // too, nothing vouches for the rows it made.
    ok = false;
    arithmeticEndMissing = true;
  } else if (ok && st.error.sourceRanDry) {
    // The decoder looked for the end marker and found none (a cut stream
    // runs it dry as well). Opened only if every component had data of its
    // own before the end.
    if (!st.stream) st.stream = walkJpegStream(data, size, kMaxScans);
    endMissing = true;
    ok = st.stream->everyComponentHasData;
    st.endsEarly = !ok;
  }
  if (!ok) {
    // A decoder that ran out of source on its way has read made-up bytes:
    // whatever it stopped at, the data ended first.
    const bool early = st.endsEarly || st.error.dataMissing || st.error.sourceRanDry;
    if (st.error.cancelled) {
      fnd::log("JPEG: decode cancelled");
    } else if (st.refusedSize) {
      fnd::logf("JPEG: refused image size %d x %d", st.width, st.height);
      report->refusal = ImageRefusal::TooLarge;
    } else if (st.error.tooManyScans) {
      fnd::logf("JPEG: refused: more than %d progressive scans", kMaxScans);
      report->refusal = ImageRefusal::TooManyScans;
    } else if (arithmeticEndMissing) {
      fnd::log("JPEG: refused: the file's end marker is missing, and arithmetic-coded data cannot show whether it "
               "ends early");
      report->refusal = ImageRefusal::EndsEarly;
    } else if (early) {
      fnd::log("JPEG: damaged file: the data ends early");
      report->refusal = ImageRefusal::EndsEarly;
    } else {
      fnd::logf("JPEG: damaged file: %s", st.error.message[0] ? st.error.message : "unknown error");
      report->refusal = jpegRefusalInHeader(data, size);
    }
    return nullptr;
  }
  if (endMissing) {
    fnd::log("JPEG: the file's end marker is missing; every pixel came from its data");
    report->endMissing = true;
  }
  Orientation orientation = jpegExifOrientation(data, size).value_or(Orientation::Up);
  return Image::adopt(std::move(st.pixels), st.width, st.height, ImageStorage::Opaque, 1, orientation);
}

}  // namespace

std::shared_ptr<Image> decodeJPEG(const uint8_t* data, size_t size, DecodeReport* report) {
  return decodeJPEGAtLeast(data, size, 0, report);
}

int jpegScanCountUpTo(const uint8_t* data, size_t size, int limit) {
  if (!data || size < 2) return 0;
  return countJpegScansUpTo(data, size, limit);
}

namespace {

bool readJpegHeader(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size, JpegError* error) {
  if (setjmp(error->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  return jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
}

}  // namespace

ImageRefusal jpegRefusalInHeader(const uint8_t* data, size_t size) {
  if (!data || size < 3) return ImageRefusal::Damaged;
  JpegError error;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  installErrorHandlers(error);
  cinfo.err = &error.mgr;
  ImageRefusal refusal = ImageRefusal::Damaged;
  if (readJpegHeader(&cinfo, data, size, &error)) {
    if (!imageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
      refusal = ImageRefusal::TooLarge;
    } else if (cinfo.progressive_mode && countJpegScansUpTo(data, size, kMaxScans) > kMaxScans) {
      refusal = ImageRefusal::TooManyScans;
    }
  } else {
    // What the library stopped at, once the frame header was read.
    switch (error.mgr.msg_code) {
      case JERR_EMPTY_IMAGE: refusal = ImageRefusal::NoPixels; break;
      case JERR_BAD_PRECISION:
        if (cinfo.data_precision > 8) refusal = ImageRefusal::DeepJpeg;
        break;
      case JERR_SOF_UNSUPPORTED: refusal = ImageRefusal::UnreadableJpeg; break;
      default: break;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return refusal;
}

std::optional<HeaderSize> jpegSizeInHeader(const uint8_t* data, size_t size) {
  if (!data || size < 3) return std::nullopt;
  JpegError error;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  installErrorHandlers(error);
  cinfo.err = &error.mgr;
  std::optional<HeaderSize> found;
  if (readJpegHeader(&cinfo, data, size, &error)) found = HeaderSize{cinfo.image_width, cinfo.image_height};
  jpeg_destroy_decompress(&cinfo);
  return found;
}

std::shared_ptr<Image> decodeImageForSize(const uint8_t* data, size_t size, int minLongSide, DecodeReport* report) {
  if (sniffImageType(data, size) != ImageFileType::JPEG) return decodeImage(data, size, report);
  return decodeJPEGAtLeast(data, size, std::max(1, minLongSide), report);
}

fnd::Data encodeJPEG(const Image& image, int quality) {
  JpegEncodeState st;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  installErrorHandlers(st.error);
  cinfo.err = &st.error.mgr;
  bool ok = writeJpeg(&cinfo, &image, std::clamp(quality, 1, 100), &st);
  jpeg_destroy_compress(&cinfo);
  if (!ok) {
    fnd::logf("JPEG: encoding failed: %s", st.error.message);
    return {};
  }
  return std::move(st.out);
}

}  // namespace gfx
