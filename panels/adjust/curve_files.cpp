#include "panels/adjust/curve_files.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"

namespace curvefiles {
namespace {

// The byte length of the UTF-8 sequence at `p` and its UTF-16 length, or
// 0 when no well-formed sequence starts there.
struct Sequence {
  size_t bytes = 0;
  size_t units = 0;
};

Sequence sequenceAt(const uint8_t* p, size_t left) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) return {1, 1};
  size_t n = 0;
  uint32_t min = 0;
  uint32_t cp = 0;
  if ((b0 & 0xe0) == 0xc0) {
    n = 2, min = 0x80, cp = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    n = 3, min = 0x800, cp = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    n = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return {};
  }
  if (left < n) return {};
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return {};
    cp = (cp << 6) | (p[i] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
  return {n, cp >= 0x10000 ? 2u : 1u};
}

bool isVersionRead(const std::string& version) { return version == "1.0" || version == "1.1"; }

// A name of `length` at the reader's position by the version's rule; the
// reader moves past it.
std::optional<std::string> readName(const fnd::Data& data, fnd::BinaryReader& reader, const std::string& version,
                                    int32_t length) {
  if (length < 0) return std::nullopt;
  if (version == "1.1") {
    if (static_cast<size_t>(length) > reader.remaining()) return std::nullopt;
    std::string name(static_cast<size_t>(length), '\0');
    if (!reader.readBytes(name.data(), name.size())) return std::nullopt;
    return name;
  }
  size_t offset = reader.offset();
  auto name = fetechNSStringFromUTF8Data_offset_wrongLength(data, offset, length);
  if (name) reader.skip(offset - reader.offset());
  return name;
}

}  // namespace

std::optional<size_t> utf16LengthOfUTF8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t units = 0;
  for (size_t i = 0; i < bytes.size();) {
    const Sequence s = sequenceAt(p + i, bytes.size() - i);
    if (s.bytes == 0) return std::nullopt;
    i += s.bytes;
    units += s.units;
  }
  return units;
}

std::optional<std::string> fetechNSStringFromUTF8Data_offset_wrongLength(const fnd::Data& data, size_t& offset,
                                                                          int32_t units) {
  if (units < 0 || offset > data.size()) return std::nullopt;
  const size_t wanted = static_cast<size_t>(units);
  // Walking the text once finds the same run as decoding each candidate
  // length in turn: a cut sequence never decodes, and the unit count only
  // grows with the length.
  const size_t limit = std::min(data.size() - offset, wanted + kNameSearchSpan);
  const uint8_t* p = data.data() + offset;
  size_t bytes = 0;
  size_t counted = 0;
  while (true) {
    if (counted == wanted && bytes >= wanted) {
      offset += bytes;
      return std::string(reinterpret_cast<const char*>(p), bytes);
    }
    if (counted > wanted || bytes >= limit) return std::nullopt;
    const Sequence s = sequenceAt(p + bytes, limit - bytes);
    if (s.bytes == 0) return std::nullopt;
    bytes += s.bytes;
    counted += s.units;
  }
}

std::optional<std::string> curveFileNameForName(std::string_view name) {
  std::string file(name);
  file += kExtension;
  if (!fnd::isPlainFileName(name) || !fnd::isPlainFileName(file) || !utf16LengthOfUTF8(name)) return std::nullopt;
  return file;
}

bool sanitizeCurvePoints(PXCurvePoints& points) {
  for (const gfx::Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  for (gfx::Point& p : points) {
    p.x = std::clamp(p.x, 0.0, 255.0);
    p.y = std::clamp(p.y, 0.0, 255.0);
  }
  if (points.empty()) points = {{0, 0}, {255, 255}};
  return true;
}

std::shared_ptr<PXCurveData> readCurveFile(const fnd::Data& data, std::string_view source) {
  const std::string where = fnd::printableForLog(source);
  fnd::BinaryReader reader(data);
  if (!reader.readMagic(kCurveMagic)) {
    fnd::logf("curve file %s: not a curve file", where.c_str());
    return nullptr;
  }
  std::string version;
  if (!reader.readString(version)) {
    fnd::logf("curve file %s: the version is cut short", where.c_str());
    return nullptr;
  }
  if (!isVersionRead(version)) {
    fnd::logf("curve file %s: unknown version %s", where.c_str(), fnd::printableForLog(version).c_str());
    return nullptr;
  }
  int32_t length = 0;
  if (!reader.readInt32(length)) {
    fnd::logf("curve file %s: the name is cut short", where.c_str());
    return nullptr;
  }
  std::optional<std::string> name = readName(data, reader, version, length);
  if (!name) {
    fnd::logf("curve file %s: no name of length %d", where.c_str(), static_cast<int>(length));
    return nullptr;
  }
  if (!utf16LengthOfUTF8(*name)) {
    fnd::logf("curve file %s: the name is not UTF-8", where.c_str());
    return nullptr;
  }
  auto curve = std::make_shared<PXCurveData>();
  curve->name = std::move(*name);
  for (int channel = 0; channel < PXCurveChannelCount; ++channel) {
    int32_t count = 0;
    if (!reader.readCount(count, 8)) {
      fnd::logf("curve file %s: the points of channel %d are cut short or too many", where.c_str(), channel);
      return nullptr;
    }
    if (static_cast<size_t>(count) > PXCurveMaxInteractablePoints) {
      fnd::logf("curve file %s: channel %d holds %d points, more than the %zu a curve can have", where.c_str(),
                channel, static_cast<int>(count), PXCurveMaxInteractablePoints);
      return nullptr;
    }
    PXCurvePoints& points = *curve->curves[static_cast<size_t>(channel)];
    points.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      float x = 0;
      float y = 0;
      reader.readFloat32(x);
      reader.readFloat32(y);
      points.push_back({x, y});
    }
    if (!sanitizeCurvePoints(points)) {
      fnd::logf("curve file %s: a point of channel %d is not a number", where.c_str(), channel);
      return nullptr;
    }
  }
  return curve;
}

std::shared_ptr<PXCurveData> readCurveFileAtPath(const std::filesystem::path& path, std::string_view source) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return nullptr;  // a listed curve that is gone
  const std::optional<fnd::Data> data = fnd::readFile(path, kMaxFileBytes);
  if (!data) return nullptr;
  return readCurveFile(*data, source);
}

std::vector<std::string> readCurveNameList(const fnd::Data& data) {
  std::vector<std::string> names;
  fnd::BinaryReader reader(data);
  if (!reader.readMagic(kCurveNameListMagic)) {
    fnd::log("curvelist.lst: not a curve list");
    return names;
  }
  std::string version;
  int32_t count = 0;
  if (!reader.readString(version) || (isVersionRead(version) && !reader.readInt32(count))) {
    fnd::log("curvelist.lst: cut short");
    return names;
  }
  if (!isVersionRead(version)) {
    fnd::logf("curvelist.lst: unknown version %s", fnd::printableForLog(version).c_str());
    return names;
  }
  if (count < 0) fnd::logf("curvelist.lst: a count of %d lists nothing", static_cast<int>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    std::optional<std::string> name;
    if (reader.readInt32(length)) name = readName(data, reader, version, length);
    if (!name) {
      // Names further on cannot be found without this one's end.
      fnd::logf("curvelist.lst: the list ends at name %d of %d", static_cast<int>(i), static_cast<int>(count));
      break;
    }
    if (!curveFileNameForName(*name)) {
      fnd::logf("curvelist.lst: the name \"%s\" cannot be a file name, left out",
                fnd::printableForLog(*name).c_str());
      continue;
    }
    names.push_back(std::move(*name));
  }
  return names;
}

fnd::Data curveFileData(std::string_view name, const std::array<PXCurvePoints, PXCurveChannelCount>& curves) {
  fnd::BinaryWriter writer;
  writer.writeMagic(kCurveMagic);
  writer.writeString(kWrittenVersion);
  writer.writeString(name);
  for (const PXCurvePoints& points : curves) {
    writer.writeInt32(static_cast<int32_t>(points.size()));
    for (const gfx::Point& p : points) {
      writer.writeFloat32(static_cast<float>(p.x));
      writer.writeFloat32(static_cast<float>(p.y));
    }
  }
  return writer.take();
}

fnd::Data curveNameListData(const std::vector<std::string>& names) {
  fnd::BinaryWriter writer;
  writer.writeMagic(kCurveNameListMagic);
  writer.writeString(kWrittenVersion);
  writer.writeInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) writer.writeString(name);
  return writer.take();
}

}  // namespace curvefiles
