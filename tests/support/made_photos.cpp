/*
 * Makes JPEG and PNG bytes in three ways: patching header fields of a tiny encoded grey picture,
 * assembling a progressive JPEG segment by segment, and driving libjpeg with a chosen scan script.
 * A patched file keeps the compressed data of its 8 x 8 picture, so header and content may
 * disagree. The JPEG patches rely on the offset found by baselineFrame and change bytes in place,
 * which keeps that offset valid from one patch to the next.
 */
#include "tests/support/made_photos.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <bit>
#include <cstdlib>
#include <vector>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace testsupport {
namespace {

// Where a baseline JPEG's frame header starts (FF C0, its length (2), the
// precision (1), then the height and the width (2 each, big-endian)).
size_t baselineFrame(const fnd::Data& jpeg) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
  }
  ADD_FAILURE() << "the encoder wrote no baseline frame header";
  // Zero can mean "not found" because a JPEG opens with FF D8, so no frame header starts there.
  return 0;
}

// An 8 x 8 mid-grey baseline JPEG and where its frame header starts.
fnd::Data greyJpeg(size_t* frame) {
  const std::vector<uint8_t> gray(64, 128);
  fnd::Data jpeg = gfx::encodeJPEG(*gfx::Image::createFromPixels(gray.data(), 8, 8, 8, gfx::PixelLayout::Gray), 90);
  *frame = baselineFrame(jpeg);
  return jpeg;
}

void append(fnd::Data& to, const fnd::Data& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

fnd::Data jpegDeclaringSize(int width, int height) {
  size_t at = 0;
  fnd::Data jpeg = jpegClaimingHeight(greyJpeg(&at), height);
  // The field holds 16 bits: 40000 is stored as 9C 40, while 65536 would wrap to 0.
  jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
  return jpeg;
}

fnd::Data jpegClaimingHeight(fnd::Data jpeg, int height) {
  const size_t at = baselineFrame(jpeg);
  if (at == 0) return jpeg;
  jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
  return jpeg;
}

fnd::Data pngDeclaringSize(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> gray(64, 128);
  fnd::Data png = gfx::encodePNG(*gfx::Image::createFromPixels(gray.data(), 8, 8, 8, gfx::PixelLayout::Gray));
  // The signature (8), then the header chunk: its length (4), "IHDR", the
  // width and the height (4 each, big-endian), 5 more bytes, its CRC.
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
  // right after them at 29. It has to follow both size writes, or it would not match them.
  put(29, uint32_t(crc32(0, png.data() + 12, 17)));
  return png;
}

fnd::Data jpegOfFrame(uint8_t sofMarker, int precision) {
  size_t at = 0;
  fnd::Data jpeg = greyJpeg(&at);
  // Only the announced coding and precision change; the tables and the scan data stay those of the
  // baseline encoder.
  jpeg[at + 1] = sofMarker;
  jpeg[at + 4] = uint8_t(precision);
  return jpeg;
}

// Every code is a single 0 bit, the rest of a scan's byte filled with 1 bits.
fnd::Data progressiveJpeg(int acScans) {
  const auto segment = [](uint8_t marker, const fnd::Data& body) {
    // The length counts its own two bytes but not the marker: the 65-byte quantisation body gives
    // 67, written 00 43.
    fnd::Data d = {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    append(d, body);
    return d;
  };
  fnd::Data quant = {0x00};
  quant.resize(65, 1);
  // Sixteen counts, one per code length: a single code of length 1 and none longer.
  fnd::Data oneCode = {0x01};
  oneCode.resize(16, 0);
  fnd::Data dcTable = {0x00}, acTable = {0x10};
  append(dcTable, oneCode);
  dcTable.push_back(0x00);  // DC: difference 0
  append(acTable, oneCode);
  acTable.push_back(0x00);  // AC: end of block
  fnd::Data d = {0xFF, 0xD8};
  append(d, segment(0xDB, quant));
  // A 16 x 16 frame whose first component is sampled 2 x 2 and the others 1 x 1, so one
  // interleaved unit holds 4 + 1 + 1 blocks.
  append(d, segment(0xC2, {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0}));
  append(d, segment(0xC4, dcTable));
  append(d, segment(0xC4, acTable));
  append(d, segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0}));
  d.push_back(0x03);  // six blocks
  for (int i = 0; i < acScans; ++i) {
    // Components take turns, so a fourth AC scan sends the first component's band again.
    const uint8_t component = uint8_t(1 + i % 3);
    append(d, segment(0xDA, {1, component, 0x00, 1, 63, 0}));
    // Component 1 has four blocks, 0000 padded to 0x0F; the others have one, 0 padded to 0x7F.
    d.push_back(uint8_t(component == 1 ? 0x0F : 0x7F));
  }
  d.push_back(0xFF);
  d.push_back(0xD9);
  return d;
}

fnd::Data jpegOf(const gfx::Image& photo, const JpegCoding& coding) {
  // Each component's DC values in a scan of its own, then its AC values.
  static const jpeg_scan_info kDcApart[] = {
      {1, {0}, 0, 0, 0, 0},  {1, {1}, 0, 0, 0, 0},  {1, {2}, 0, 0, 0, 0},
      {1, {0}, 1, 63, 0, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0},
  };
  // Covering coefficients 0 to 63 keeps the file sequential; libjpeg treats a script whose first
  // scan covers less, as in kDcApart, as progressive.
  static const jpeg_scan_info kSequentialApart[] = {
      {1, {0}, 0, 63, 0, 0},
      {1, {1}, 0, 63, 0, 0},
      {1, {2}, 0, 63, 0, 0},
  };
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Given a null buffer, jpeg_mem_dest allocates one itself and leaves freeing it to the caller.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(photo.pixelWidth());
  cinfo.image_height = JDIMENSION(photo.pixelHeight());
  cinfo.input_components = 4;
  // Pixels are native 32-bit words with blue in the lowest byte, so the byte order in memory
  // depends on the platform.
  cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  // Needs the input colour space set first, and resets the scan script, arithmetic flag and
  // restart interval, so the choices below must come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  switch (coding.scans) {
    case JpegScans::Sequential: break;
    case JpegScans::SequentialApart:
      cinfo.scan_info = kSequentialApart;
      cinfo.num_scans = int(std::size(kSequentialApart));
      break;
    case JpegScans::Progressive: jpeg_simple_progression(&cinfo); break;
    case JpegScans::DcApart:
      cinfo.scan_info = kDcApart;
      cinfo.num_scans = int(std::size(kDcApart));
      break;
  }
  cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
  cinfo.restart_interval = unsigned(coding.restartInterval);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(photo.data() + size_t(cinfo.next_scanline) * photo.stride());
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // out and outSize are final only once jpeg_finish_compress has run; destroying the compressor
  // does not release the buffer.
  fnd::Data jpeg(out, out + outSize);
  std::free(out);
  return jpeg;
}

fnd::Data progressiveJpegOf(const gfx::Image& photo, bool dcApart) {
  return jpegOf(photo, {dcApart ? JpegScans::DcApart : JpegScans::Progressive});
}

// Within entropy-coded data an FF is followed by 00 or a restart marker, so FF DA does not turn up
// there by chance. progressiveJpeg(2) yields three starts: the DC scan and two AC scans.
std::vector<size_t> jpegScanStarts(const fnd::Data& jpeg) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
  }
  return starts;
}

}  // namespace testsupport
