#pragma once
// A saved chain of steps that acts as one filter. Its record is the usual
// filter record followed by the chain as filter entries (class name and
// record of each step); DIY files (filter_io_manager.h) store a chain the
// same way, so both share the entry reader and writer here.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "platform/foundation/binary.h"

class PXDIYFilter : public PXFilter {
  PX_FILTER_CLASS(PXDIYFilter)

 public:
  using FilterList = std::vector<std::shared_ptr<PXFilter>>;

  // Set (1) on a chain the DIY panel applies: the history calls it a copy.
  static constexpr std::string_view kCopyFlag = "copyFlag";

  // DIY filters may hold DIY filters, to this depth: a DIY filter (or a DIY
  // file's chain) is level 1, a DIY filter in its chain level 2, and so on.
  // The limit keeps a damaged or hostile file from recursing without end,
  // and the writers keep to it, so that every saved chain can be read back.
  static constexpr int kMaxNestingLevels = 16;
  // A chain holds at most this many steps, counted at every level (a DIY
  // step and each step inside it). The edit stack sets no limit of its own;
  // a person builds an edit one confirmed tool at a time, and the bundled
  // looks hold a handful of steps, so a thousand lies far beyond any edit
  // made by hand, while it keeps a chain's render to about a second at
  // preview size. Saving a DIY step again nests it, so reuse can multiply a
  // chain: the writers refuse past the limit, and every saved chain reads
  // back. A file over it is damaged, refused on its counts before a step is
  // built.
  static constexpr size_t kMaxChainSteps = 1000;

  // Internal name "DIYFilter", empty chain; the display name is the builder's.
  PXDIYFilter();

  // The base clone plus a clone of every step; nullptr (the base has logged)
  // when a step cannot be cloned, rather than a chain that lost a step.
  std::shared_ptr<PXFilter> clone() const override;

  // Appends; a null filter is refused with a log line.
  void addSubFilter(std::shared_ptr<PXFilter> filter);
  // The chain itself: the edit stack replaces a step in place when it is re-edited.
  FilterList& getFiltersArray() { return filtersArray_; }
  const FilterList& getFiltersArray() const { return filtersArray_; }
  // A list of its own holding the same filter objects.
  void setFiltersArray(const FilterList& filters) { filtersArray_ = filters; }

  // Runs the chain in order. With "blendFactor" below 1 in the container the
  // result is mixed back toward the input by that factor; that mix needs the
  // GL engine (see registerDIYFilterBlend): without it the image is left as
  // it was, with a log line.
  void process(PXImageWrapper& image) override;
  // The chain alone, in order, never blended; it stops between two steps
  // once the render is given up (PXScopedChainCancellation).
  void processChain(PXImageWrapper& image);

  // The DIY record (null steps are left out, as process and clone skip them).
  // Empty, with a log line, when the chain cannot be written: nested deeper
  // than kMaxNestingLevels, or a record past 2 GiB.
  fnd::Data saveToData() override;
  // Reads a DIY record from offset 0: the names replace this filter's, the
  // block is merged into the container and the steps are appended to the
  // chain. Returns the offset behind the last entry, or 0 for damaged data:
  // then one line is logged and the filter is left exactly as it was.
  size_t loadFromData(const fnd::Data& data) override;

  // The chain as written into a DIY record or file: an int32 count, then for
  // each step an int32-length class name and an int32-length record. `level`
  // is the nesting level of the DIY filter or file that owns the chain.
  // Neither function logs: on failure it returns false with reason set.
  // The writer refuses what the reader would: more than kMaxChainSteps
  // steps, a name over kPXMaxRecordNameBytes, nesting too deep.
  static bool writeFilterEntries(const FilterList& filters, int level, fnd::BinaryWriter& writer,
                                 std::string& reason);
  // Reads the chain that starts at `offset` and must lie before `end`, and
  // moves `offset` behind it. Builds each step by plain construction of its
  // class from the filter class registry (never anything else) and lets it
  // read its record, which it must consume exactly. Appends to `out` only
  // when every entry was read. Nested DIY records are read in place, so a
  // deep chain costs no copies of itself. `stepsLeft` is what the chain may
  // still hold (kMaxChainSteps for a file's chain), lowered by each count
  // read before its entries are; a class name's length is checked against
  // kPXMaxRecordNameBytes before it is read.
  static bool readFilterEntries(const fnd::Data& data, size_t& offset, size_t end, int level, size_t& stepsLeft,
                                FilterList& out, std::string& reason);
  // The steps of a chain at every level, each DIY step and its members.
  static size_t countSteps(const FilterList& filters, int level = 1);

  // The mix of process(), installed by the GL engine: keeps a copy of the
  // input, runs filter.processChain(image), then blends toward the copy.
  using BlendFunction = void (*)(PXImageWrapper& image, float alpha, PXDIYFilter& filter);
  static void setBlendFunction(BlendFunction blend);

 private:
  bool writeRecord(int level, fnd::BinaryWriter& writer, std::string& reason);
  static bool writeEntries(const FilterList& filters, int level, fnd::BinaryWriter& writer, std::string& reason);
  // Reads the DIY record in data[begin, end) at `level` into pieces that are
  // still private to the reader, so nothing is changed when it fails.
  // Returns the offset behind the record, or 0 with reason set.
  static size_t readDIYRecord(const fnd::Data& data, size_t begin, size_t end, int level, size_t& stepsLeft,
                              PXFilterRecord& record, FilterList& chain, std::string& reason);

  FilterList filtersArray_;
};

// A render that may be given up (a long chain under the busy indicator's
// Cancel). While one lives on a thread, every DIY chain run there stops
// between two of its steps once `cancelled` is set, leaving the image
// part-way: the render that installed it drops that image. Scopes nest; the
// innermost holds.
class PXScopedChainCancellation {
 public:
  explicit PXScopedChainCancellation(std::shared_ptr<const std::atomic<bool>> cancelled);
  ~PXScopedChainCancellation();
  PXScopedChainCancellation(const PXScopedChainCancellation&) = delete;
  PXScopedChainCancellation& operator=(const PXScopedChainCancellation&) = delete;

  // Whether the render on this thread has been given up.
  static bool isCancelled();

 private:
  std::shared_ptr<const std::atomic<bool>> previous_;
};

// Installs the blend of PXDIYFilter::process (GL engine, fotavia_engine).
// The program calls it once at launch, like the class registrations;
// calling it again is harmless.
void registerDIYFilterBlend();
