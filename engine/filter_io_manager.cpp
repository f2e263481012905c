/*
 * Turns a filter chain into the bytes of a DIY file and back, and moves those bytes to and from
 * disk. Saving checks the name, encodes the whole chain in memory and then writes, so a chain that
 * cannot be encoded leaves the disk untouched. Loading runs the other way: the folder loaders
 * settle the path, loadQTFFile reads the bytes under the size cap, and readDIYFile checks magic,
 * version, entries and end in that order before a filter is made. Both directions share the magic
 * and version constants, so changing either one makes files saved earlier unreadable.
 */
#include "engine/filter_io_manager.h"

#include <string>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace {

constexpr std::string_view kFileMagic = "PXDIYFILTER";
constexpr std::string_view kFileVersion = "1.0";

// User-typed names reach the log: control bytes (a NUL above all) are shown
// escaped so that the line says what was refused. A name is at most 255
// bytes, short enough to show whole.

// Reads a whole DIY file; on damage returns false with reason set.
bool readDIYFile(const fnd::Data& data, PXDIYFilter::FilterList& chain, std::string& reason) {
  fnd::BinaryReader reader(data);
  if (!reader.readMagic(kFileMagic)) {
    reason = "no \"PXDIYFILTER\" magic";
    return false;
  }
  std::string version;
  if (!reader.readString(version, kPXMaxRecordNameBytes)) {
    reason = "version is truncated or over " + std::to_string(kPXMaxRecordNameBytes) + " bytes";
    return false;
  }
  if (version != kFileVersion) {
    reason = "version \"" + fnd::printableForLog(version, 16) + "\" is not \"1.0\"";
    return false;
  }
  size_t offset = reader.offset();
  size_t stepsLeft = PXDIYFilter::kMaxChainSteps;
  if (!PXDIYFilter::readFilterEntries(data, offset, data.size(), 1, stepsLeft, chain, reason)) return false;
  // offset now has to stand at the end of the last entry. Extra bytes fail the file even though
  // its entries were read, so chain may already be filled when this returns false; callers must go
  // by the result.
  if (offset != data.size()) {
    reason = std::to_string(data.size() - offset) + " bytes follow the last entry";
    return false;
  }
  return true;
}

}  // namespace

PXFilterIOManager& PXFilterIOManager::sharedSingleton() {
  static PXFilterIOManager instance;
  return instance;
}

std::filesystem::path PXFilterIOManager::DIYFilterFilesPath() const { return fnd::documentsRoot(); }

bool PXFilterIOManager::saveFilterArray_ToFile(const PXDIYFilter::FilterList& filters, std::string_view name,
                                               int* writeError) {
  if (writeError) *writeError = -1;
  const std::string shown = fnd::printableForLog(name, 255);
  const std::string fileName = std::string(name) + std::string(PXFilterIOManager::kFileExtension);
  // The name itself must be plain too: "" would make the hidden ".qtf", and
  // "." or ".." would not name the filter they seem to.
  if (!fnd::isPlainFileName(name) || !fnd::isPlainFileName(fileName)) {
    // The limit shown is for the bare name: 255 less the 4 bytes of ".qtf" gives 251.
    fnd::logf("Save filter \"%s\" failed: not a plain file name (no '/', no NUL, not \".\" or \"..\", "
              "at most %zu bytes)",
              shown.c_str(), 255 - PXFilterIOManager::kFileExtension.size());
    return false;
  }
  std::string reason;
  const fnd::Data bytes = fileDataForFilterArray(filters, reason);
  // An encoded file has at least its magic, so no bytes at all can stand for failure, with the
  // cause in reason.
  if (bytes.empty()) {
    fnd::logf("Save filter \"%s\" failed: %s", shown.c_str(), reason.c_str());
    return false;
  }
  int error = 0;
  if (!fnd::writeFileAtomically(DIYFilterFilesPath() / fileName, bytes, fnd::AtomicWriteOptions{}, &error)) {
    fnd::logf("Save filter \"%s\" failed.", shown.c_str());
    if (writeError) *writeError = error;
    return false;
  }
  fnd::logf("Save filter \"%s\" successed.", shown.c_str());
  return true;
}

fnd::Data PXFilterIOManager::fileDataForFilterArray(const PXDIYFilter::FilterList& filters, std::string& reason) {
  fnd::BinaryWriter writer;
  writer.writeMagic(kFileMagic);
  writer.writeString(kFileVersion);
  if (!PXDIYFilter::writeFilterEntries(filters, 1, writer, reason)) return {};
  // The same cap is passed to readFile when loading. It is 4 << 20, so a file of 4194304 bytes is
  // still produced and one byte more is refused.
  if (writer.data().size() > kMaxFileBytes) {
    reason = "the file would be " + std::to_string(writer.data().size()) + " bytes, more than " +
             std::to_string(kMaxFileBytes) + " that are read back";
    return {};
  }
  return writer.take();
}

std::shared_ptr<PXDIYFilter> PXFilterIOManager::loadQTFFile(const std::filesystem::path& path, LoadFailure* failure) {
  if (failure) *failure = LoadFailure::None;
  fnd::ReadFailure readFailure = fnd::ReadFailure::None;
  std::optional<fnd::Data> data = fnd::readFile(path, kMaxFileBytes, &readFailure);
  if (!data) {
    // readFile has said why. No DIY file the writer makes is larger.
    if (failure) *failure = readFailure == fnd::ReadFailure::TooLarge ? LoadFailure::Damaged : LoadFailure::Unreadable;
    return nullptr;
  }
  PXDIYFilter::FilterList chain;
  std::string reason;
  if (!readDIYFile(*data, chain, reason)) {
    fnd::logf("loadQTFFile: %s rejected: %s", fnd::printableForLog(path.string(), 4096).c_str(), reason.c_str());
    if (failure) *failure = LoadFailure::Damaged;
    return nullptr;
  }
  auto filter = std::make_shared<PXDIYFilter>();
  // stem() drops the last extension alone: "01.qtf" gives "01", and "a.b.qtf" gives "a.b".
  filter->setName(path.stem().string());
  filter->setFiltersArray(chain);
  return filter;
}

std::shared_ptr<PXDIYFilter> PXFilterIOManager::loadQTFFileFromResourceDir(std::string_view fileName) {
  // bundlePathForResource refuses a name that is not plain, with its own line.
  std::optional<std::filesystem::path> path = fnd::bundlePathForResource(fileName);
  if (!path) {
    // A name that is not plain has been logged already, so this line is kept for a plain name that
    // was not found.
    if (fnd::isPlainFileName(fileName)) {
      fnd::logf("loadQTFFileFromResourceDir: the bundle has no \"%s\"", fnd::printableForLog(fileName, 255).c_str());
    }
    return nullptr;
  }
  return loadQTFFile(*path);
}

std::shared_ptr<PXDIYFilter> PXFilterIOManager::loadQTFFileFromDIYDir(std::string_view fileName) {
  // The check must come before the join: a name such as "../x.qtf" would lead out of the Documents
  // folder, and an absolute one would replace it.
  if (!fnd::isPlainFileName(fileName)) {
    fnd::logf("loadQTFFileFromDIYDir: refused the file name \"%s\"", fnd::printableForLog(fileName, 255).c_str());
    return nullptr;
  }
  return loadQTFFile(DIYFilterFilesPath() / std::string(fileName));
}
