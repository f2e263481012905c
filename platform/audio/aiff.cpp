/*
 * Converts between AIFF bytes and a Sound in memory. readAIFF walks the chunks of the FORM, lets
 * readCommon check the format, remembers where the samples lie, and decodes them once both needed
 * chunks have been found. writeAIFF puts out the same layout in one pass, with sizes computed
 * beforehand. The small helpers handle big-endian numbers, chunk names and the 80-bit sample rate.
 */
#include "platform/audio/aiff.h"

#include <cmath>
#include <cstring>

namespace audio {
namespace {

// What a sound device can be asked to play.
constexpr double kMinSampleRate = 1000;
constexpr double kMaxSampleRate = 192000;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBe16(fnd::Data& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putBe32(fnd::Data& out, uint32_t v) {
  putBe16(out, uint16_t(v >> 16));
  putBe16(out, uint16_t(v));
}
void putId(fnd::Data& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

// The 80-bit extended float of the sample rate: sign and 15-bit exponent,
// then a 64-bit mantissa with its integer bit explicit. NaN for infinities
// and NaNs.
double extended(const uint8_t* p) {
  const int exponent = be16(p) & 0x7fff;
  const bool negative = p[0] & 0x80;
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
  if (exponent == 0x7fff) return NAN;
  // The mantissa is read as an integer, so its 63 fraction bits are taken off the exponent along
  // with the bias 16383. For 44100 the exponent is 16398 and the mantissa 44100 * 2^48; 16398 -
  // 16383 - 63 = -48 gives 44100 back.
  const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

void putExtended(fnd::Data& out, uint32_t value) {
  // Zero has no set bit, so the search for the top bit below would never find one; ten zero bytes
  // are its encoding.
  if (value == 0) {
    out.insert(out.end(), 10, 0);
    return;
  }
  int top = 31;
  while (!(value >> top & 1)) --top;
  putBe16(out, uint16_t(16383 + top));
  // Moves the highest set bit to bit 63, where the format wants its explicit integer bit. For
  // 44100 top is 15, the exponent 16398, and the bytes are 40 0E AC 44 followed by six zeros.
  const uint64_t mantissa = uint64_t(value) << (63 - top);
  for (int i = 7; i >= 0; --i) out.push_back(uint8_t(mantissa >> (i * 8)));
}

bool fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool sameId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

std::string idText(const uint8_t* p) {
  std::string id(reinterpret_cast<const char*>(p), 4);
  for (char& c : id) {
    // Keeps unprintable bytes of a damaged file out of the messages. Bytes from 0x80 up are caught
    // whether char is signed or not, as they come out below 0x20 or above 0x7e.
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return id;
}

struct Common {
  int channels = 0;
  uint32_t frames = 0;
  int bits = 0;
  double rate = 0;
};

bool readCommon(const uint8_t* p, uint32_t size, Common& out, std::string* error) {
  if (size < 18) return fail(error, "COMM chunk of " + std::to_string(size) + " bytes, 18 needed");
  // The field is signed: 0xFFFF becomes -1 and is refused below like any other count but 1 and 2.
  out.channels = int16_t(be16(p));
  out.frames = be32(p + 2);
  out.bits = int16_t(be16(p + 6));
  out.rate = extended(p + 8);
  if (out.channels != 1 && out.channels != 2) {
    return fail(error, std::to_string(out.channels) + " channels (1 or 2 are played)");
  }
  if (out.bits != 16) return fail(error, std::to_string(out.bits) + "-bit samples (16-bit are played)");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(out.rate >= kMinSampleRate && out.rate <= kMaxSampleRate)) {
    return fail(error, "a sample rate out of range");
  }
  if (out.frames == 0) return fail(error, "no sample frames");
  return true;
}

}  // namespace

std::optional<Sound> readAIFF(const fnd::Data& bytes, std::string* error) {
  auto refuse = [error](std::string reason) -> std::optional<Sound> {
    fail(error, reason);
    return std::nullopt;
  };
  const uint8_t* data = bytes.data();
  if (bytes.size() < 12 || !sameId(data, "FORM")) return refuse("not an AIFF file (no FORM)");
  if (!sameId(data + 8, "AIFF")) return refuse("a FORM of type " + idText(data + 8) + ", not AIFF");
  const uint64_t formSize = be32(data + 4);
  // The 8 bytes of id and size are not part of the FORM's own count, while the 4 of the type are.
  // Bytes after the FORM's end are ignored.
  if (formSize < 4 || formSize > bytes.size() - 8) {
    return refuse("the FORM claims " + std::to_string(formSize) + " bytes, " + std::to_string(bytes.size() - 8) +
                  " are there");
  }
  const size_t end = size_t(8 + formSize);

  std::optional<Common> common;
  const uint8_t* sampleBytes = nullptr;
  size_t sampleByteCount = 0;
  size_t at = 12;
  while (at < end) {
    if (end - at < 8) return refuse("a chunk header cut short");
    const uint8_t* header = data + at;
    const uint32_t size = be32(header + 4);
    // `at` never passes `end`, and the check above leaves at least 8 bytes, so this subtraction
    // cannot wrap around.
    if (size > end - at - 8) {
      return refuse("chunk " + idText(header) + " claims " + std::to_string(size) + " bytes, " +
                    std::to_string(end - at - 8) + " are left");
    }
    const uint8_t* body = header + 8;
    if (sameId(header, "COMM")) {
      if (common) return refuse("two COMM chunks");
      Common c;
      if (!readCommon(body, size, c, error)) return std::nullopt;
      common = c;
    } else if (sameId(header, "SSND")) {
      if (sampleBytes) return refuse("two SSND chunks");
      if (size < 8) return refuse("SSND chunk of " + std::to_string(size) + " bytes, 8 needed");
      const uint32_t offset = be32(body);
      if (offset > size - 8) return refuse("SSND offset past its chunk");
      // Points into `bytes`, without a copy. The samples start after the offset and block size
      // fields plus the offset itself: a chunk of 20 bytes with offset 4 leaves 8 bytes of
      // samples.
      sampleBytes = body + 8 + offset;
      sampleByteCount = size - 8 - offset;
    }
    // Chunks of odd length carry a pad byte, which the last may leave out.
    at += 8 + size_t(size);
    if ((size & 1) && at < end) ++at;
  }
  if (!common) return refuse("no COMM chunk");
  if (!sampleBytes) return refuse("no SSND chunk");
  // Computed after the loop because COMM and SSND may come in either order, and in 64 bits because
  // frames * channels * 2 can exceed 32. Three stereo frames need 12 bytes, which become 6
  // samples; surplus bytes in SSND are left unread.
  const uint64_t needed = uint64_t(common->frames) * uint64_t(common->channels) * 2;
  if (needed > sampleByteCount) {
    return refuse(std::to_string(common->frames) + " frames claimed, " +
                  std::to_string(sampleByteCount / (size_t(common->channels) * 2)) + " in SSND");
  }

  Sound sound;
  sound.sampleRate = int(std::lround(common->rate));
  sound.channels = common->channels;
  sound.samples.resize(size_t(needed / 2));
  for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t(be16(sampleBytes + 2 * i));
  return sound;
}

fnd::Data writeAIFF(const Sound& sound) {
  const uint32_t frames = uint32_t(sound.frameCount());
  const uint32_t sampleBytes = frames * uint32_t(sound.channels) * 2;
  fnd::Data out;
  out.reserve(54 + sampleBytes);
  putId(out, "FORM");
  // The type, the whole COMM chunk and the whole SSND chunk. One stereo frame has 4 sample bytes,
  // so this is 4 + 26 + 20 = 50 in a file of 58 bytes. Both chunk lengths are even, so no pad byte
  // is needed.
  putBe32(out, 4 + (8 + 18) + (8 + 8 + sampleBytes));
  putId(out, "AIFF");
  putId(out, "COMM");
  putBe32(out, 18);
  putBe16(out, uint16_t(sound.channels));
  putBe32(out, frames);
  putBe16(out, 16);
  putExtended(out, uint32_t(sound.sampleRate));
  putId(out, "SSND");
  putBe32(out, 8 + sampleBytes);
  putBe32(out, 0);  // offset
  putBe32(out, 0);  // block size
  for (size_t i = 0; i < size_t(frames) * size_t(sound.channels); ++i) putBe16(out, uint16_t(sound.samples[i]));
  return out;
}

}  // namespace audio
