#pragma once
// DIY filter files: a chain of steps saved under a name the user chose, in
// the Documents folder, or shipped as a preset in the bundle ("01.qtf").
//
// File form: "PXDIYFILTER", the int32-length version "1.0", then the chain
// as PXDIYFilter writes it (int32 count, per step an int32-length class name
// and an int32-length filter record). Integers are int32 little-endian.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/diy_filter.h"

class PXFilterIOManager {
 public:
  // Larger files are refused unread: a real chain is a few kilobytes.
  static constexpr size_t kMaxFileBytes = 4u << 20;
  // The ending of every chain file, saved or shipped ("01.qtf").
  static constexpr std::string_view kFileExtension = ".qtf";

  // The one instance; it has no state, and there is no other way to make one.
  static PXFilterIOManager& sharedSingleton();

  PXFilterIOManager(const PXFilterIOManager&) = delete;
  PXFilterIOManager& operator=(const PXFilterIOManager&) = delete;

  // The Documents folder, where the user's DIY files lie.
  std::filesystem::path DIYFilterFilesPath() const;

  // Writes the chain as "<name>.qtf" in the Documents folder, replacing a
  // file of that name atomically: a failed or interrupted save leaves the
  // old file whole. Logs "Save filter "<name>" successed." or a line that
  // begins "Save filter "<name>" failed" and returns whether it succeeded.
  // The name must be a plain file name once ".qtf" is added (no '/', no NUL,
  // not "." or "..", at most 251 bytes), and the chain must not nest deeper
  // than PXDIYFilter::kMaxNestingLevels; otherwise nothing is written.
  // `writeError`, when given, gets the errno of a failed write of the file
  // (0 when it has none), and -1 otherwise: a save that succeeded, or one
  // refused before anything was written.
  bool saveFilterArray_ToFile(const PXDIYFilter::FilterList& filters, std::string_view name,
                              int* writeError = nullptr);
  // The bytes of a DIY file holding the chain, as saveFilterArray_ToFile
  // writes them (the bundle generator writes the bundled chains with it).
  // Empty, with reason set, when the chain cannot be written or its file
  // would be more than the reader takes (kMaxFileBytes).
  static fnd::Data fileDataForFilterArray(const PXDIYFilter::FilterList& filters, std::string& reason);

  // Why loadQTFFile gave nothing.
  enum class LoadFailure {
    None,
    // Not there, not a file, or not readable (no access, an I/O error).
    Unreadable,
    // Read, but not a DIY file the writer makes: larger than kMaxFileBytes,
    // wrong magic or version, an unknown class, a truncated entry, a name
    // over kPXMaxRecordNameBytes, nesting too deep, more than
    // PXDIYFilter::kMaxChainSteps steps.
    Damaged,
  };

  // A new DIY filter holding the file's chain and named after the file (its
  // name without folder and extension), with an empty container. nullptr,
  // with one log line, for a file that cannot be read or is damaged
  // (`failure`, when given, tells which). A damaged file costs time in
  // proportion to the bytes read: every count and length is checked before
  // what it counts is built.
  std::shared_ptr<PXDIYFilter> loadQTFFile(const std::filesystem::path& path, LoadFailure* failure = nullptr);
  // The bundle resource of that file name ("01.qtf"); nullptr, with a log
  // line, when the bundle has none or the name is not a plain file name.
  std::shared_ptr<PXDIYFilter> loadQTFFileFromResourceDir(std::string_view fileName);
  // The file of that name in the Documents folder; plain file names only.
  std::shared_ptr<PXDIYFilter> loadQTFFileFromDIYDir(std::string_view fileName);

 private:
  PXFilterIOManager() = default;
};
