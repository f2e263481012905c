#pragma once
// The saved-curve files of the Documents folder: one "<name>.crv" per curve
// (magic "PXCurve") and the order file "curvelist.lst" (magic
// "PXCurveNameList"). Version "1.1" is written; "1.0" and "1.1" are read.
// In "1.0" a name's length field counts UTF-16 units, not bytes, so the
// reader searches for the byte run that decodes to that many units.
//
// Readers check every length and count against what is left before they
// allocate, and turn down a damaged file with one log line: a curve file
// whose name is not UTF-8 or whose coordinate is not finite, a list name
// that cannot be a file name. Coordinates are held to 0..255, and a channel
// without points gets (0, 0) and (255, 255).
//
// No state; safe from any thread.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/curve_model.h"
#include "platform/foundation/binary.h"

namespace curvefiles {

inline constexpr std::string_view kCurveMagic = "PXCurve";
inline constexpr std::string_view kCurveNameListMagic = "PXCurveNameList";
inline constexpr std::string_view kWrittenVersion = "1.1";
inline constexpr std::string_view kExtension = ".crv";
inline constexpr std::string_view kCurveNameListFileName = "curvelist.lst";
// Longer files are not curve files: 4 channels of a million points each.
inline constexpr size_t kMaxFileBytes = 32u << 20;
// A "1.0" name search tries byte runs up to this much longer than the
// stored length.
inline constexpr int kNameSearchSpan = 513;

// The UTF-16 length of valid UTF-8 text, or nothing when the bytes are not
// valid UTF-8 (cut, over-long or surrogate sequences, values past U+10FFFF).
std::optional<size_t> utf16LengthOfUTF8(std::string_view bytes);

// The "1.0" name of `units` UTF-16 units at `offset`: the shortest run of
// `units` .. `units` + 513 bytes that decodes to exactly that many units.
// On success `offset` moves past the run; otherwise nothing, and `offset`
// stays.
std::optional<std::string> fetechNSStringFromUTF8Data_offset_wrongLength(const fnd::Data& data, size_t& offset,
                                                                          int32_t units);

// The name a curve of this name is saved under ("<name>.crv"), when the name
// can be a file name in one folder; nothing otherwise.
std::optional<std::string> curveFileNameForName(std::string_view name);

// One curve file's content; nothing (one log line naming `source`) when it
// is not a curve file of a known version or is damaged.
std::shared_ptr<PXCurveData> readCurveFile(const fnd::Data& data, std::string_view source);
std::shared_ptr<PXCurveData> readCurveFileAtPath(const std::filesystem::path& path, std::string_view source);

// The names listed in an order file, in file order. A file that is not an
// order file of a known version lists nothing (one log line); a "1.0" name
// that cannot be found ends the list there; a name that cannot be a file
// name is left out (one log line each).
std::vector<std::string> readCurveNameList(const fnd::Data& data);

// The bytes of a "1.1" curve file and of a "1.1" order file.
fnd::Data curveFileData(std::string_view name, const std::array<PXCurvePoints, PXCurveChannelCount>& curves);
fnd::Data curveNameListData(const std::vector<std::string>& names);

// Points as a curve may hold them: each coordinate held to 0..255, an empty
// list made (0, 0), (255, 255). False, leaving `points` as it was, when a
// coordinate is not finite.
bool sanitizeCurvePoints(PXCurvePoints& points);

}  // namespace curvefiles
