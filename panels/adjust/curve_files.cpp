#include "panels/adjust/curve_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/foundation/file_io.h"
#include "platform/foundation/file_lock.h"
#include "platform/foundation/folder_walk.h"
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
// reader moves past it. A length past kMaxNameBytes is refused before any
// of the name is read.
std::optional<std::string> readName(const fnd::Data& data, fnd::BinaryReader& reader, const std::string& version,
                                    int32_t length) {
  if (length < 0 || static_cast<size_t>(length) > kMaxNameBytes) return std::nullopt;
  std::optional<std::string> name;
  if (version == "1.1") {
    if (static_cast<size_t>(length) > reader.remaining()) return std::nullopt;
    name.emplace(static_cast<size_t>(length), '\0');
    if (!reader.readBytes(name->data(), name->size())) return std::nullopt;
  } else {
    size_t offset = reader.offset();
    name = fetechNSStringFromUTF8Data_offset_wrongLength(data, offset, length);
    if (name) reader.skip(offset - reader.offset());
  }
  if (name && name->size() > kMaxNameBytes) return std::nullopt;
  return name;
}

// The version text, refused past kMaxVersionBytes before it is read.
bool readVersion(fnd::BinaryReader& reader, std::string& version) {
  int32_t length = 0;
  if (!reader.readInt32(length) || length < 0 || static_cast<size_t>(length) > kMaxVersionBytes ||
      static_cast<size_t>(length) > reader.remaining()) {
    return false;
  }
  version.resize(static_cast<size_t>(length));
  return reader.readBytes(version.data(), version.size());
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

std::string curveNameOfFile(std::string_view file) {
  if (file.ends_with(kExtension)) file.remove_suffix(kExtension.size());
  return std::string(file);
}

std::shared_ptr<PXCurveData> readCurveFile(const fnd::Data& data, std::string_view source) {
  const std::string where = fnd::printableForLog(source);
  fnd::BinaryReader reader(data);
  if (!reader.readMagic(kCurveMagic)) {
    fnd::logf("curve file %s: not a curve file", where.c_str());
    return nullptr;
  }
  std::string version;
  if (!readVersion(reader, version)) {
    fnd::logf("curve file %s: the version is cut short or too long", where.c_str());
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
    fnd::logf("curve file %s: no name of length %d (at most %zu bytes)", where.c_str(), static_cast<int>(length),
              kMaxNameBytes);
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

namespace {

// Up to `maxBytes` of the regular file at `path`, without a log line.
struct Head {
  fnd::Data bytes;
  FileIdentity identity;
  bool missing = false;
  bool larger = false;     // the file holds more than was read
  bool notAFile = false;   // a folder, a pipe, a device
  int error = 0;           // opening or reading failed
};
Head readHead(const std::filesystem::path& path, size_t maxBytes) {
  Head head;
  // Non-blocking, so that a pipe where a file was expected is refused
  // instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    head.error = errno;
    head.missing = head.error == ENOENT || head.error == ENOTDIR;
    head.notAFile = head.error == ENXIO;
    return head;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    head.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    head.notAFile = true;
  } else {
    head.identity = fnd::identityOfStat(info);
    head.bytes.resize(std::min(maxBytes, static_cast<size_t>(std::max<off_t>(info.st_size, 0))) + 1);
    size_t used = 0;
    while (used < head.bytes.size()) {
      const ssize_t n = ::read(fd, head.bytes.data() + used, head.bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        head.error = errno;
        break;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    // One byte more than allowed says the file goes on (it may have grown).
    head.larger = used > maxBytes;
    head.bytes.resize(std::min(used, maxBytes));
  }
  ::close(fd);
  return head;
}

// The names the folder's order file lists; `exists` and `whole` say
// whether there is one and whether it was read whole. One log line in all
// when it is not.
std::vector<std::string> listedNames(const std::filesystem::path& folder, bool& exists, bool& whole) {
  const Head head = readHead(folder / std::string(kCurveNameListFileName), kMaxFileBytes);
  exists = !head.missing;
  whole = true;
  if (head.missing) return {};
  if (head.error != 0 || head.notAFile || head.larger) {
    whole = false;
    fnd::logf("curvelist.lst: cannot be read: %s",
              head.larger      ? "larger than a curve list can be"
              : head.notAFile ? "not a file"
                              : std::strerror(head.error));
    return {};
  }
  return readCurveNameList(head.bytes, &whole);
}

}  // namespace

CurveRead readCurveAtPath(const std::filesystem::path& path, std::string_view source) {
  CurveRead read;
  Head head = readHead(path, kMaxCurveFileBytes);
  read.bytesRead = head.bytes.size();
  read.identity = head.identity;
  if (head.missing) {
    read.missing = true;
    return read;
  }
  const std::string where = fnd::printableForLog(source);
  if (head.notAFile) {
    fnd::logf("curve file %s: not a file", where.c_str());
  } else if (head.error != 0) {
    fnd::logf("curve file %s: cannot be read: %s", where.c_str(), std::strerror(head.error));
  } else if (read.curve = readCurveFile(head.bytes, source); read.curve && head.larger) {
    // A whole curve, and more behind it.
    fnd::logf("curve file %s: longer than a curve file can be", where.c_str());
    read.curve = nullptr;
  }
  return read;
}

std::shared_ptr<PXCurveData> readCurveFileAtPath(const std::filesystem::path& path, std::string_view source) {
  return readCurveAtPath(path, source).curve;
}

std::vector<std::string> readCurveNameList(const fnd::Data& data, bool* whole) {
  bool unused = true;
  bool& readWhole = whole ? *whole : unused;
  readWhole = false;
  std::vector<std::string> names;
  fnd::BinaryReader reader(data);
  if (!reader.readMagic(kCurveNameListMagic)) {
    fnd::log("curvelist.lst: not a curve list");
    return names;
  }
  std::string version;
  int32_t count = 0;
  if (!readVersion(reader, version) || (isVersionRead(version) && !reader.readInt32(count))) {
    fnd::log("curvelist.lst: cut short");
    return names;
  }
  if (!isVersionRead(version)) {
    fnd::logf("curvelist.lst: unknown version %s", fnd::printableForLog(version).c_str());
    return names;
  }
  if (count < 0) {
    fnd::logf("curvelist.lst: a count of %d lists nothing", static_cast<int>(count));
    return names;
  }
  // Each entry takes at least its length field, and no folder needs more
  // entries than the most curves listed.
  const size_t bound = std::min({static_cast<size_t>(count), reader.remaining() / 4, kMaxListedCurves});
  for (size_t i = 0; i < bound; ++i) {
    int32_t length = 0;
    std::optional<std::string> name;
    if (reader.readInt32(length)) name = readName(data, reader, version, length);
    if (!name || !curveFileNameForName(*name)) {
      // Names further on cannot be trusted without this one's end.
      fnd::logf("curvelist.lst: the list ends at entry %zu of %d%s%s", i, static_cast<int>(count),
                name ? ", whose name cannot be a file name: " : "",
                name ? fnd::printableForLog(*name).c_str() : "");
      return names;
    }
    names.push_back(std::move(*name));
  }
  if (bound < static_cast<size_t>(count)) {
    fnd::logf("curvelist.lst: the list ends at entry %zu of %d", bound, static_cast<int>(count));
    return names;
  }
  readWhole = true;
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

// ---- The folder

std::vector<std::string> curveFilesInOrder(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  bool exists = false;
  bool whole = true;
  for (const std::string& name : listedNames(folder, exists, whole)) {
    std::string file = name + std::string(kExtension);
    if (seen.insert(file).second) files.push_back(std::move(file));
  }
  for (std::string& file : fnd::listFilesRecursively(folder)) {
    if (file.size() <= kExtension.size() || !file.ends_with(kExtension)) continue;
    if (seen.insert(file).second) files.push_back(std::move(file));
  }
  return files;
}

std::optional<ScannedCurve> scanCurveFile(const std::filesystem::path& folder, const std::string& file,
                                          const ScannedCurve* previous) {
  const std::filesystem::path path = folder / file;
  if (previous) {
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity) return std::nullopt;
    if (previous->identity == *identity) return *previous;
  }
  CurveRead read = readCurveAtPath(path, file);
  if (read.missing) return std::nullopt;  // a listed curve that is gone
  return ScannedCurve{file, read.identity, std::move(read.curve)};
}

std::vector<ScannedCurve> scanCurveFolder(const std::filesystem::path& folder,
                                          const std::vector<ScannedCurve>& previous) {
  std::map<std::string_view, const ScannedCurve*> known;
  for (const ScannedCurve& curve : previous) known.emplace(curve.file, &curve);
  std::vector<ScannedCurve> scanned;
  for (const std::string& file : curveFilesInOrder(folder)) {
    const auto it = known.find(file);
    if (auto curve = scanCurveFile(folder, file, it == known.end() ? nullptr : it->second)) {
      scanned.push_back(std::move(*curve));
    }
  }
  return scanned;
}

namespace {

std::atomic<int64_t> listLockWaitMilliseconds{1000};

// The folder's lock, held while it lives. One that cannot be taken stops
// nothing; that is logged once a run.
class ListLock {
 public:
  explicit ListLock(const std::filesystem::path& folder)
      : lock_(folder / std::string(kCurveNameListLockFileName),
              std::chrono::milliseconds(listLockWaitMilliseconds.load())) {
    static std::atomic<bool> told{false};
    if (!lock_.held() && !told.exchange(true)) {
      fnd::logf("curvelist.lst: the curves are changed without their lock %s: %s",
                (folder / std::string(kCurveNameListLockFileName)).c_str(), std::strerror(lock_.error()));
    }
  }

 private:
  fnd::FileLock lock_;
};

// The curve files directly in the folder (not below it) whose names can be
// listed, by name.
std::vector<std::string> curveNamesInFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (file.size() <= kExtension.size() || !file.ends_with(kExtension)) continue;
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    std::string name = curveNameOfFile(file);
    if (curveFileNameForName(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The order file read again and changed by this window's change alone:
// the curves of the folder it does not list join it first (as the bar
// shows them, `fresh` apart: the curve the change is about), then
// `change`, then entries whose file is gone leave it. An order file that
// could not be read whole is moved aside first, as "curvelist.lst.bad".
// Under the folder's lock. False (the errno in `error`) when it could not
// be written.
bool editNameList(const std::filesystem::path& folder, const std::string& fresh,
                  const std::function<void(std::vector<std::string>&)>& change, int& error) {
  error = 0;
  const std::filesystem::path path = folder / std::string(kCurveNameListFileName);
  bool exists = false;
  bool whole = true;
  std::vector<std::string> names = listedNames(folder, exists, whole);
  if (exists && !whole && fnd::moveAside(path, ".bad").empty()) {
    error = EIO;
    fnd::log("Save curvelist.lst failed.");
    return false;
  }
  std::set<std::string> listed(names.begin(), names.end());
  for (std::string& name : curveNamesInFolder(folder)) {
    if (name != fresh && !listed.contains(name)) names.push_back(std::move(name));
  }
  change(names);
  std::set<std::string> kept;
  std::erase_if(names, [&](const std::string& name) {
    return !kept.insert(name).second || !identityOf(folder / (name + std::string(kExtension)));
  });
  if (!fnd::writeFileAtomically(path, curveNameListData(names), fnd::AtomicWriteOptions{}, &error)) {
    fnd::log("Save curvelist.lst failed.");
    return false;
  }
  return true;
}

void takeListEdit(WriteResult& result, const std::filesystem::path& folder, const std::string& fresh,
                  const std::function<void(std::vector<std::string>&)>& change) {
  result.listWritten = editNameList(folder, fresh, change, result.listError);
}

WriteResult failed(int error, const std::filesystem::path& in) {
  WriteResult result;
  result.outcome = Outcome::Failed;
  result.error = error;
  result.failedIn = in;
  return result;
}

WriteResult outcome(Outcome what) {
  WriteResult result;
  result.outcome = what;
  return result;
}

// Where `path` is, anything at all (a dangling link too).
bool somethingAt(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The file of that name made where no file has it: the file's name (Done),
// Used, or Failed.
WriteResult createCurveFile(const std::filesystem::path& folder, const std::string& name,
                            const std::array<PXCurvePoints, PXCurveChannelCount>& curves) {
  const std::optional<std::string> file = curveFileNameForName(name);
  if (!file) return failed(EINVAL, folder);
  if (somethingAt(folder / *file)) return outcome(Outcome::Used);
  int error = 0;
  const std::filesystem::path written = fnd::writeNewFile(
      folder, curveFileData(name, curves), [&](int n) { return n == 1 ? *file : std::string(); }, {}, &error);
  if (written.empty()) {
    // No error but no file: another program took the name meanwhile.
    if (error == 0) return outcome(Outcome::Used);
    fnd::logf("Save curve \"%s\" failed.", fnd::printableForLog(name).c_str());
    return failed(error, folder);
  }
  fnd::logf("Save curve \"%s\" successed.", fnd::printableForLog(name).c_str());
  WriteResult result = outcome(Outcome::Done);
  result.file = *file;
  result.identity = identityOf(written).value_or(FileIdentity{});
  return result;
}

// Done when the file is still the one read; Gone or Changed otherwise.
Outcome stillAsRead(const std::filesystem::path& path, const FileIdentity& read) {
  const std::optional<FileIdentity> now = identityOf(path);
  if (!now) return Outcome::Gone;
  return *now == read ? Outcome::Done : Outcome::Changed;
}

}  // namespace

WriteResult saveNewCurve(const std::filesystem::path& folder, const std::string& name,
                         const std::array<PXCurvePoints, PXCurveChannelCount>& curves) {
  const ListLock lock(folder);
  WriteResult result = createCurveFile(folder, name, curves);
  if (result.outcome != Outcome::Done) return result;
  takeListEdit(result, folder, name, [&](std::vector<std::string>& names) { names.push_back(name); });
  return result;
}

WriteResult overwriteCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read,
                           const std::string& name, const std::array<PXCurvePoints, PXCurveChannelCount>& curves) {
  const ListLock lock(folder);
  const std::filesystem::path path = folder / file;
  if (const Outcome now = stillAsRead(path, read); now != Outcome::Done) return outcome(now);
  int error = 0;
  if (!fnd::writeFileAtomically(path, curveFileData(name, curves), fnd::AtomicWriteOptions{}, &error)) {
    fnd::logf("Save curve \"%s\" failed.", fnd::printableForLog(name).c_str());
    return failed(error, path.parent_path());
  }
  fnd::logf("Save curve \"%s\" successed.", fnd::printableForLog(name).c_str());
  WriteResult result = outcome(Outcome::Done);
  result.file = file;
  result.identity = identityOf(path).value_or(FileIdentity{});
  return result;
}

WriteResult renameCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read,
                        const std::string& newName, const std::array<PXCurvePoints, PXCurveChannelCount>& curves) {
  const ListLock lock(folder);
  const std::filesystem::path old = folder / file;
  if (const Outcome now = stillAsRead(old, read); now != Outcome::Done) return outcome(now);
  // The new file first: the old one goes only once the curve is safe under
  // its new name.
  WriteResult result = createCurveFile(folder, newName, curves);
  if (result.outcome != Outcome::Done) return result;
  int error = 0;
  if (const std::string why = fnd::removeItem(old, &error); !why.empty()) {
    // Both files would be read back as two curves: the new one goes, and
    // the curve keeps its name.
    fnd::logf("Remove curve file error:%s", why.c_str());
    if (const std::string undone = fnd::removeItem(folder / result.file); !undone.empty()) {
      fnd::logf("Remove curve file error:%s", undone.c_str());
    }
    return failed(error, old.parent_path());
  }
  const std::string oldName = curveNameOfFile(file);
  takeListEdit(result, folder, newName, [&](std::vector<std::string>& names) {
    const auto it = std::find(names.begin(), names.end(), oldName);
    if (it == names.end()) {
      names.push_back(newName);
    } else {
      *it = newName;
    }
  });
  return result;
}

WriteResult deleteCurve(const std::filesystem::path& folder, const std::string& file, const FileIdentity& read) {
  const ListLock lock(folder);
  const std::filesystem::path path = folder / file;
  const Outcome now = stillAsRead(path, read);
  if (now == Outcome::Changed) return outcome(now);
  if (now == Outcome::Done) {
    int error = 0;
    if (const std::string why = fnd::removeItem(path, &error); !why.empty()) {
      fnd::logf("Delete Curve file failed %s", why.c_str());
      return failed(error, path.parent_path());
    }
  }
  WriteResult result = outcome(Outcome::Done);
  result.file = file;
  const std::string name = curveNameOfFile(file);
  takeListEdit(result, folder, name, [&](std::vector<std::string>& names) { std::erase(names, name); });
  return result;
}

void setListLockWaitForTesting(std::chrono::milliseconds wait) { listLockWaitMilliseconds = wait.count(); }

}  // namespace curvefiles
