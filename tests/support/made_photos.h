#pragma once
// Small photo files made in memory, of the kinds the decoders refuse from
// their headers or markers alone, and their nearest valid neighbours.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/binary.h"

namespace gfx {
class Image;
}

namespace testsupport {

// A small baseline JPEG whose header declares width x height: all that a
// decoder learns of a photo before it decodes a pixel. Whatever size it
// names, the file stays a few hundred bytes.
fnd::Data jpegDeclaringSize(int width, int height);

// The same small JPEG with its frame header made another process's (`sofMarker`,
// 0xC0 to 0xCF) of `precision` bits a sample: a 12-bit or a lossless JPEG as
// far as any reader of its header can tell.
fnd::Data jpegOfFrame(uint8_t sofMarker, int precision);

// A progressive 16 x 16 JPEG, YCbCr 4:2:0, of flat mid-grey: a DC scan, then
// `acScans` AC scans taking the components in turn.
fnd::Data progressiveJpeg(int acScans);

// How a JPEG made here from a photo is coded.
enum class JpegScans {
  Sequential,       // one scan of every component
  SequentialApart,  // one scan per component, each complete
  Progressive,      // the encoder's usual scans, the first giving every component its DC values
  DcApart,          // progressive: one DC scan per component, then one AC scan each
};
struct JpegCoding {
  JpegScans scans = JpegScans::Sequential;
  bool arithmetic = false;  // arithmetic coding in place of Huffman tables
  int restartInterval = 0;  // in MCUs; 0 writes no restart markers
};

// `photo` (opaque) as a JPEG of quality 90 coded as `coding` says. Codings
// that differ only in their entropy coding hold the same coefficients.
fnd::Data jpegOf(const gfx::Image& photo, const JpegCoding& coding);

// `photo` as a progressive JPEG: jpegOf with Progressive, or DcApart.
fnd::Data progressiveJpegOf(const gfx::Image& photo, bool dcApart = false);

// A baseline JPEG made here under a frame header that declares `height`
// rows, whatever its data holds.
fnd::Data jpegClaimingHeight(fnd::Data jpeg, int height);

// Where each scan's marker (FF DA) starts in a JPEG made here.
std::vector<size_t> jpegScanStarts(const fnd::Data& jpeg);

// A small PNG whose header declares width x height (its header's checksum
// made to match).
fnd::Data pngDeclaringSize(uint32_t width, uint32_t height);

}  // namespace testsupport
