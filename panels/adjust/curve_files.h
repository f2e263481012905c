#pragma once
// The saved-curve files of the Documents folder: one "<name>.crv" per curve
// (magic "PXCurve") and the order file "curvelist.lst" (magic
// "PXCurveNameList"). Version "1.1" is written; "1.0" and "1.1" are read.
// In "1.0" a name's length field counts UTF-16 units, not bytes, so the
// reader searches for the byte run that decodes to that many units.
//
// Readers check every length and count against what is left before they
// allocate, and turn down a damaged file with one log line: a curve file
// whose name is not UTF-8 or whose coordinate is not finite, a name longer
// than a file name can be (checked on its length field, before anything is
// read of it). Coordinates are held to 0..255, and a channel without points
// gets (0, 0) and (255, 255). An order file ends at its first bad entry.
//
// The writers change the folder under a lock beside the order file
// ("curvelist.lst.lock"), so that windows sharing the folder each apply
// their own change to the files as they are: a curve file is made only
// where none is (a name whose file exists, read or not, is used), replaced
// or removed only while it is still the file that was read, and the order
// file is read again and changed by the one entry.
//
// No state of their own; safe from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/curve_model.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/file_io.h"

namespace curvefiles {

inline constexpr std::string_view kCurveMagic = "PXCurve";
inline constexpr std::string_view kCurveNameListMagic = "PXCurveNameList";
inline constexpr std::string_view kWrittenVersion = "1.1";
inline constexpr std::string_view kExtension = ".crv";
inline constexpr std::string_view kCurveNameListFileName = "curvelist.lst";
inline constexpr std::string_view kCurveNameListLockFileName = "curvelist.lst.lock";
// The longest name a curve file or the order file holds: a file name's
// bound. A longer one is damage, found on its length field.
inline constexpr size_t kMaxNameBytes = 255;
// The longest version text read ("1.0" and "1.1" are three bytes).
inline constexpr size_t kMaxVersionBytes = 16;
// A "1.0" name search tries byte runs up to this much longer than the
// stored length.
inline constexpr int kNameSearchSpan = 513;
// The most a curve file can hold: its header with the longest name a "1.0"
// search finds, and four channels of the most points a channel holds. No
// more of any file is read.
inline constexpr size_t kMaxCurveFileBytes =
    7 + 4 + kMaxVersionBytes + 4 + kMaxNameBytes + kNameSearchSpan + 4 * (4 + PXCurveMaxInteractablePoints * 8);
// The most entries an order file lists, and its largest size.
inline constexpr size_t kMaxListedCurves = 100000;
inline constexpr size_t kMaxFileBytes = 32u << 20;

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
// The name a curve file stands for: its path relative to the folder without
// ".crv".
std::string curveNameOfFile(std::string_view file);

// One curve file's content; nothing (one log line naming `source`) when it
// is not a curve file of a known version or is damaged.
std::shared_ptr<PXCurveData> readCurveFile(const fnd::Data& data, std::string_view source);

using fnd::FileIdentity;
using fnd::identityOf;

// A curve file as read: its curve, or none when it is missing (no log line)
// or could not be read (one log line naming `source`: damaged, a newer
// version, unreadable, not a file). At most kMaxCurveFileBytes of it are
// read, whatever its size.
struct CurveRead {
  std::shared_ptr<PXCurveData> curve;
  bool missing = false;
  FileIdentity identity;  // of the file the bytes came from
  size_t bytesRead = 0;
};
CurveRead readCurveAtPath(const std::filesystem::path& path, std::string_view source);
std::shared_ptr<PXCurveData> readCurveFileAtPath(const std::filesystem::path& path, std::string_view source);

// The names listed in an order file, in file order, up to its first bad
// entry: a name that cannot be found ("1.0"), is longer than kMaxNameBytes,
// or cannot be a file name. A file that is not an order file of a known
// version lists nothing. One log line in all when the file is not listed
// whole; `whole`, when given, says whether it was.
std::vector<std::string> readCurveNameList(const fnd::Data& data, bool* whole = nullptr);

// The bytes of a "1.1" curve file and of a "1.1" order file.
fnd::Data curveFileData(std::string_view name, const std::array<PXCurvePoints, PXCurveChannelCount>& curves);
fnd::Data curveNameListData(const std::vector<std::string>& names);

// Points as a curve may hold them: each coordinate held to 0..255, an empty
// list made (0, 0), (255, 255). False, leaving `points` as it was, when a
// coordinate is not finite.
bool sanitizeCurvePoints(PXCurvePoints& points);

// ---- The folder

// One curve file of the folder, as a scan found it.
struct ScannedCurve {
  std::string file;  // relative to the folder ("Sunset.crv", "sub/Dusk.crv")
  FileIdentity identity;
  // nullptr when the file could not be read.
  std::shared_ptr<PXCurveData> curve;
};
// The curve files of the folder (relative to it) in the order they are
// shown: those the order file lists, then the others the folder and its
// subfolders hold, by path. Nothing is read of them.
std::vector<std::string> curveFilesInOrder(const std::filesystem::path& folder);
// One of them read, or taken as `previous` (its scan before, when there is
// one) while its identity is the same: not read again, nor its damage
// logged again. Nothing when it is missing.
std::optional<ScannedCurve> scanCurveFile(const std::filesystem::path& folder, const std::string& file,
                                          const ScannedCurve* previous);
// All of them, scanned so; a listed file that is missing is left out.
std::vector<ScannedCurve> scanCurveFolder(const std::filesystem::path& folder,
                                          const std::vector<ScannedCurve>& previous = {});

enum class Outcome {
  Done,
  Used,     // the new name's file exists: nothing was written
  Gone,     // the file is no longer there
  Changed,  // the file is no longer the one that was read: left as it is
  Failed,   // a write or removal failed: nothing changed
};
struct WriteResult {
  Outcome outcome = Outcome::Failed;
  // Failed: the errno (0 when none is known) and the folder it failed in.
  int error = 0;
  std::filesystem::path failedIn;
  // Done: the curve's file, and whether the order file took the change
  // (with its errno when not).
  std::string file;
  FileIdentity identity;
  bool listWritten = true;
  int listError = 0;
};

// A new curve file of that name, made only where no file has its name, and
// listed last.
WriteResult saveNewCurve(const std::filesystem::path& folder, const std::string& name,
                         const std::array<PXCurvePoints, PXCurveChannelCount>& curves);
// The curve file `file` written anew, while it is still the file `read`;
// the order file is not changed.
WriteResult overwriteCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read,
                           const std::string& name, const std::array<PXCurvePoints, PXCurveChannelCount>& curves);
// The curve of `file` (still the file `read`) saved under a new name, made
// only where no file has that name, and its old file removed; the order
// file lists the new name in the old one's place.
WriteResult renameCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read,
                        const std::string& newName, const std::array<PXCurvePoints, PXCurveChannelCount>& curves);
// The curve file `file` removed while it is still the file `read`, and its
// entry with it. One already gone is done.
WriteResult deleteCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read);

// How long the writers wait for another process's lock before going on
// without it; for tests.
void setListLockWaitForTesting(std::chrono::milliseconds wait);

}  // namespace curvefiles
