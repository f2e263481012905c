/*
 * Runs a list of filters as one filter, and saves and loads that list as nested binary records.
 * The steps work in order on the same image, or the image goes to an installed blend function when
 * the strength is below 1; a flag set per thread can stop the chain between steps. In saving,
 * writeRecord and writeEntries call each other once per nesting level; in loading, readDIYRecord
 * and readFilterEntries do the same and share one step budget. A failure travels up as a reason
 * text, which saveToData and loadFromData log.
 */
#include "engine/diy_filter.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace {

// Shared by all DIY filters and null until setBlendFunction is called; atomic because it may be
// set on one thread while another processes.
std::atomic<PXDIYFilter::BlendFunction> installedBlend{nullptr};

constexpr std::string_view kBlendFactor = kPXBlendFactor;

// Class names in a damaged file may be long or hold control bytes; the log
// line names them readably and briefly.

std::string entryLabel(size_t index, std::string_view className) {
  return "entry " + std::to_string(index + 1) + " (\"" + fnd::printableForLog(className) + "\"): ";
}

// A failure inside a nested chain names the path to it ("entry 2/1/3 ...")
// and the class of the innermost entry only, so that a deep file still gives
// a short line.
std::string nestedReason(size_t index, std::string_view className, const std::string& inner) {
  constexpr std::string_view kEntry = "entry ";
  if (inner.compare(0, kEntry.size(), kEntry) == 0) {
    // Each level puts its own number in front on the way out: at index 1, an inner text starting
    // "entry 1/3" becomes "entry 2/1/3".
    return std::string(kEntry) + std::to_string(index + 1) + "/" + inner.substr(kEntry.size());
  }
  // A reason that names no entry, such as the nesting limit, gets the label of the entry that
  // holds the nested chain.
  return entryLabel(index, className) + inner;
}

std::string tooDeep() {
  return "DIY filters nest deeper than " + std::to_string(PXDIYFilter::kMaxNestingLevels) + " levels";
}

std::string tooManySteps() {
  return "the chain holds more than " + std::to_string(PXDIYFilter::kMaxChainSteps) + " steps";
}

}  // namespace

namespace {
// The chain's strength: below 1 the result is mixed back toward the input.
constexpr PXParameterRow kDIYRecord[] = {
    kPXLookStrengthRow,
    kPXLookChoiceRow,
    // Set by the DIY panel on a chain it applies, so the history names the
    // step a copy.
    pxIntParameter(PXDIYFilter::kCopyFlag, 0, 1),
};
}  // namespace

PXDIYFilter::PXDIYFilter() {
  setInternalName("DIYFilter");
  declareParameters(kDIYRecord);
}

// Copies deeply: a nested DIY step comes back through this method, so the copy shares no step
// object with the original. Null steps are dropped, and one step that cannot be copied gives up
// the whole copy rather than returning a shorter chain.
std::shared_ptr<PXFilter> PXDIYFilter::clone() const {
  std::shared_ptr<PXFilter> copy = PXFilter::clone();
  if (!copy) return nullptr;
  // PXFilter::clone has checked that the copy is of this very class.
  auto& diy = static_cast<PXDIYFilter&>(*copy);
  for (const auto& step : filtersArray_) {
    if (!step) continue;
    std::shared_ptr<PXFilter> stepCopy = step->clone();
    if (!stepCopy) return nullptr;
    diy.filtersArray_.push_back(std::move(stepCopy));
  }
  return copy;
}

void PXDIYFilter::addSubFilter(std::shared_ptr<PXFilter> filter) {
  if (!filter) {
    fnd::logf("addSubFilter: no filter given to DIY filter \"%s\"", name().c_str());
    return;
  }
  filtersArray_.push_back(std::move(filter));
}

void PXDIYFilter::process(PXImageWrapper& image) {
  // Declared outside the if so that the scope lasts until process returns, over the blend as well
  // as the plain chain. It stays empty for an image without a positive size.
  std::optional<PXScopedChainSource> source;
  if (const gfx::Size size = PXImageSizeOf(image); size.width > 0 && size.height > 0) source.emplace(size);
  const PXFilterParameterValue* factor = parameterValueContainer()->valueForParameter(kBlendFactor);
  // A factor that is absent or of another type counts as full strength, and the chain runs
  // unblended.
  const bool numeric = factor && (factor->type() == PXFilterParameterValueTypeFloat ||
                                  factor->type() == PXFilterParameterValueTypeInt);
  if (numeric) {
    const float alpha = parameterValueContainer()->getFloatValueForParameter(kBlendFactor);
    if (alpha < 1.0f) {
      // Loaded once into a local, so the pointer tested is also the pointer called.
      const BlendFunction blend = installedBlend.load();
      if (!blend) {
        fnd::logf("PXDIYFilter: cannot blend \"%s\" without the GL engine (registerDIYFilterBlend); image left unchanged",
                  name().c_str());
        return;
      }
      // processChain is not called here on this path; running the steps is left to the blend
      // function, which gets this filter for that.
      blend(image, alpha, *this);
      return;
    }
  }
  processChain(image);
}

void PXDIYFilter::processChain(PXImageWrapper& image) {
  for (const auto& step : filtersArray_) {
    // Checked before each step, so a step already running finishes and the image keeps the work
    // done up to then. The caller gets no sign that the chain was cut short.
    if (PXScopedChainCancellation::isCancelled()) return;
    if (step) step->processGuarded(image);
  }
}

namespace {
// Function-local: the sanitizers misread a thread_local at namespace scope
// of a static library.
std::shared_ptr<const std::atomic<bool>>& chainCancellation() {
  // Handed out by reference so that the scope object can swap the thread's flag in and out.
  thread_local std::shared_ptr<const std::atomic<bool>> cancelled;
  return cancelled;
}
}  // namespace

PXScopedChainCancellation::PXScopedChainCancellation(std::shared_ptr<const std::atomic<bool>> cancelled)
    : previous_(std::exchange(chainCancellation(), std::move(cancelled))) {}

// Puts back the flag of the enclosing scope. Scopes must therefore end in reverse order, on the
// thread that opened them; while an inner one is open, only its flag is looked at, even if it is
// null.
PXScopedChainCancellation::~PXScopedChainCancellation() { chainCancellation() = std::move(previous_); }

bool PXScopedChainCancellation::isCancelled() {
  const auto& cancelled = chainCancellation();
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

void PXDIYFilter::setBlendFunction(BlendFunction blend) { installedBlend.store(blend); }

// Returns empty data on failure; the partly filled writer is dropped, so a caller never receives
// half a record.
fnd::Data PXDIYFilter::saveToData() {
  fnd::BinaryWriter writer;
  std::string reason;
  if (!writeRecord(1, writer, reason)) {
    fnd::logf("saveToData: DIY filter \"%s\" not saved: %s", name().c_str(), reason.c_str());
    return {};
  }
  return writer.take();
}

bool PXDIYFilter::writeRecord(int level, fnd::BinaryWriter& writer, std::string& reason) {
  if (level > kMaxNestingLevels) {
    reason = tooDeep();
    return false;
  }
  // One count at the top covers the nested chains too, so deeper levels need not count again.
  if (level == 1 && countSteps(filtersArray_, 1) > kMaxChainSteps) {
    reason = tooManySteps();
    return false;
  }
  // The qualified call writes just the base record; a virtual call would come back to this class's
  // saveToData and recurse.
  const fnd::Data base = PXFilter::saveToData();
  writer.writeBytes(base.data(), base.size());
  return writeEntries(filtersArray_, level, writer, reason);
}

size_t PXDIYFilter::countSteps(const FilterList& filters, int level) {
  // Stops once past the limit: a chain that holds itself, or one multiplied
  // by nesting, is counted no further than it can be written.
  size_t count = 0;
  for (const auto& step : filters) {
    if (!step) continue;
    ++count;
    const auto* diy = dynamic_cast<const PXDIYFilter*>(step.get());
    // A nested filter counts as a step itself, along with its contents: two steps, one of them
    // holding three, make 5. The level test ends the descent even for a chain that holds itself.
    if (diy && level < kMaxNestingLevels) count += countSteps(diy->filtersArray_, level + 1);
    if (count > kMaxChainSteps) break;
  }
  return count;
}

bool PXDIYFilter::writeFilterEntries(const FilterList& filters, int level, fnd::BinaryWriter& writer,
                                     std::string& reason) {
  // Entries written from here have not passed through writeRecord's count at level 1, so the limit
  // is checked here.
  if (countSteps(filters, level) > kMaxChainSteps) {
    reason = tooManySteps();
    return false;
  }
  return writeEntries(filters, level, writer, reason);
}

bool PXDIYFilter::writeEntries(const FilterList& filters, int level, fnd::BinaryWriter& writer,
                               std::string& reason) {
  size_t count = 0;
  // Null steps are skipped below, so they must not be counted: the reader expects exactly as many
  // entries as this number says.
  for (const auto& step : filters) count += step ? 1 : 0;
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    reason = "too many steps for one chain";
    return false;
  }
  writer.writeInt32(static_cast<int32_t>(count));
  size_t index = 0;
  for (const auto& step : filters) {
    if (!step) continue;
    // Refused while saving because loading applies the same byte limit to class names, and a
    // longer one would make a record that cannot be read back.
    for (const std::string_view name : {std::string_view(step->className()), std::string_view(step->internalName()),
                                        std::string_view(step->name())}) {
      if (name.size() > kPXMaxRecordNameBytes) {
        reason = entryLabel(index, step->className()) + "a name of " + std::to_string(name.size()) +
                 " bytes, over " + std::to_string(kPXMaxRecordNameBytes);
        return false;
      }
    }
    fnd::Data record;
    if (auto* diy = dynamic_cast<PXDIYFilter*>(step.get())) {
      // A nested record goes to a writer of its own because its length has to be written before
      // its bytes.
      fnd::BinaryWriter inner;
      std::string innerReason;
      if (!diy->writeRecord(level + 1, inner, innerReason)) {
        reason = nestedReason(index, step->className(), innerReason);
        return false;
      }
      record = inner.take();
    } else {
      record = step->saveToData();
    }
    if (record.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      reason = entryLabel(index, step->className()) + "record larger than 2 GiB";
      return false;
    }
    writer.writeString(step->className());
    writer.writeInt32(static_cast<int32_t>(record.size()));
    writer.writeBytes(record.data(), record.size());
    // Advances only for steps written, so the numbers in messages match the positions a reader
    // counts.
    ++index;
  }
  return true;
}

size_t PXDIYFilter::loadFromData(const fnd::Data& data) {
  PXFilterRecord record;
  FilterList chain;
  std::string reason;
  // One budget for the whole tree, passed down by reference.
  size_t stepsLeft = kMaxChainSteps;
  const size_t end = readDIYRecord(data, 0, data.size(), 1, stepsLeft, record, chain, reason);
  if (end == 0) {
    fnd::logf("loadFromData: DIY record rejected: %s", reason.c_str());
    return 0;
  }
  // Nothing on this filter changes until the whole record has been read, so a rejected one leaves
  // it as it was. The steps are then added after those already present.
  applyRecord(std::move(record));
  for (auto& step : chain) filtersArray_.push_back(std::move(step));
  return end;
}

size_t PXDIYFilter::readDIYRecord(const fnd::Data& data, size_t begin, size_t end, int level, size_t& stepsLeft,
                                  PXFilterRecord& record, FilterList& chain, std::string& reason) {
  if (level > kMaxNestingLevels) {
    reason = tooDeep();
    return 0;
  }
  size_t offset = PXFilter::readRecord(data, begin, record, reason);
  if (offset == 0) return 0;
  // readRecord was given the whole data and does not know where this entry ends, so an overrun
  // into the next entry is caught here.
  if (offset > end) {
    reason = "filter record runs past the end of its entry";
    return 0;
  }
  if (!readFilterEntries(data, offset, end, level, stepsLeft, chain, reason)) return 0;
  return offset;
}

// On success, moves offset past the chain and appends its steps to out; on failure both stay
// untouched, though stepsLeft may already be reduced.
bool PXDIYFilter::readFilterEntries(const fnd::Data& data, size_t& offset, size_t end, int level, size_t& stepsLeft,
                                    FilterList& out, std::string& reason) {
  if (end > data.size() || offset > end) {
    reason = "chain lies outside the data";
    return false;
  }
  // Bounded by end instead of data.size(), so counts and lengths inside a nested record are
  // checked against that record alone.
  fnd::BinaryReader reader(data.data(), end, offset);
  int32_t count = 0;
  // Each entry takes at least its two lengths, so a count is checked
  // against what is left before anything is built.
  if (!reader.readCount(count, 8)) {
    reason = "entry count is missing, negative or larger than the data";
    return false;
  }
  if (static_cast<size_t>(count) > stepsLeft) {
    reason = "entry count " + std::to_string(count) + " takes the chain past " + std::to_string(kMaxChainSteps) +
             " steps";
    return false;
  }
  // Taken off before the entries are read, so nested chains draw on what remains: an outer count
  // of 2 and a nested count of 3 use up 5.
  stepsLeft -= static_cast<size_t>(count);
  FilterList steps;
  for (int32_t i = 0; i < count; ++i) {
    const auto index = static_cast<size_t>(i);
    std::string className;
    if (!reader.readString(className, kPXMaxRecordNameBytes)) {
      reason = "entry " + std::to_string(index + 1) + ": class name is truncated or over " +
               std::to_string(kPXMaxRecordNameBytes) + " bytes";
      return false;
    }
    const std::string label = entryLabel(index, className);
    int32_t length = 0;
    if (!reader.readCount(length, 1)) {
      reason = label + "record length is missing, negative or larger than the data";
      return false;
    }
    const size_t recordBegin = reader.offset();
    const size_t recordEnd = recordBegin + static_cast<size_t>(length);
    // Moves on to the next entry at once; the record is read separately through recordBegin and
    // recordEnd.
    reader.skip(static_cast<size_t>(length));

    std::shared_ptr<PXFilter> step = fnd::ClassRegistry<PXFilter>::shared().make(className);
    if (!step) {
      reason = label + "no such filter class";
      return false;
    }
    std::string inner;
    if (auto* diy = dynamic_cast<PXDIYFilter*>(step.get())) {
      PXFilterRecord record;
      FilterList chain;
      const size_t recordStop =
          readDIYRecord(data, recordBegin, recordEnd, level + 1, stepsLeft, record, chain, inner);
      if (recordStop == 0) {
        reason = nestedReason(index, className, inner);
        return false;
      }
      // The nested record must fill its stated length exactly: one of 40 bytes beginning at 100
      // has to stop at 140, and a stop at 132 is reported as ending after 32.
      if (recordStop != recordEnd) {
        reason = label + "record of " + std::to_string(length) + " bytes ends after " +
                 std::to_string(recordStop - recordBegin);
        return false;
      }
      diy->applyRecord(std::move(record));
      diy->filtersArray_ = std::move(chain);
    } else {
      // The step reads a record of its own. Its base part is checked first,
      // without logging, so that damage is reported once, with the entry.
      const fnd::Data record(data.begin() + static_cast<std::ptrdiff_t>(recordBegin),
                             data.begin() + static_cast<std::ptrdiff_t>(recordEnd));
      PXFilterRecord probe;
      // Tested only for failure, not against the record size, since a step may store more after
      // its base part.
      if (PXFilter::readRecord(record, 0, probe, inner) == 0) {
        reason = label + inner;
        return false;
      }
      const size_t consumed = step->loadFromData(record);
      if (consumed != record.size()) {
        reason = label + "record of " + std::to_string(length) + " bytes read as " + std::to_string(consumed);
        return false;
      }
    }
    steps.push_back(std::move(step));
  }
  offset = reader.offset();
  for (auto& step : steps) out.push_back(std::move(step));
  return true;
}
