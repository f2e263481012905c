/*
 * Implements what filters share: declaring parameters, cloning, saving and loading a record, and
 * running with a fallback for lack of memory. Loading has two halves: a record is first read whole
 * into an object of its own, then its values are judged against the filter's declarations,
 * corrected or dropped, and merged into the parameter container, so damaged data changes nothing.
 * Declarations come from registry items and from tables held by view. Restoring an image and
 * measuring it go through two function pointers that another layer installs; until then a failed
 * render restores nothing and sizes read as 0 x 0. Per-thread values describe the chain render
 * running on the calling thread.
 */
#include "engine/filter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <typeinfo>
#include <variant>

#include "engine/diy_filter.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

constexpr std::string_view kRecordMagic = "FHD";

// Reads an int32 length and that many bytes. The length is checked against the name limit and
// against the bytes left before anything is allocated, so a damaged length cannot ask for
// gigabytes. On failure out keeps its old text and reason says which name was at fault; a length
// of 0 is valid and gives an empty name.
bool readName(fnd::BinaryReader& reader, std::string& out, const char* what, std::string& reason) {
  int32_t n = 0;
  if (!reader.readInt32(n)) {
    reason = std::string(what) + " length is truncated";
    return false;
  }
  if (n >= 0 && static_cast<size_t>(n) > kPXMaxRecordNameBytes) {
    reason = std::string(what) + " length " + std::to_string(n) + " is over " +
             std::to_string(kPXMaxRecordNameBytes) + " bytes";
    return false;
  }
  if (n < 0 || static_cast<size_t>(n) > reader.remaining()) {
    reason = std::string(what) + " length " + std::to_string(n) + " does not fit the data";
    return false;
  }
  out.assign(static_cast<size_t>(n), '\0');
  // The result needs no check, because the length was just compared with reader.remaining().
  reader.readBytes(out.data(), out.size());
  return true;
}

// A name read from a record, safe for one log line.
std::string printableText(std::string_view text) {
  std::string out;
  // Works on bytes, not characters: a two-byte UTF-8 letter comes out as two question marks. Line
  // breaks and other control bytes are replaced as well, so a name cannot split the log line.
  for (const char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > 64) out += "...";
  return out;
}

// Gives six significant digits at most, for log text: 1234567 becomes 1.23457e+06. Do not use it
// where the number must be read back exactly.
std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

PXFilter::PXFilter() : parameterValueContainer_(std::make_shared<PXFilterParameterValueContainer>()) {
  // With true the setter does not reach cleanCachedResources(); from a constructor that virtual
  // call would run the base version and not a subclass's.
  setCanCacheResources(true);
}

PXFilter::~PXFilter() = default;

void PXFilter::
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        std::string_view internalName, std::string_view displayName, int32_t controlType, double defaultValue,
        double minValue, double maxValue, double minDisplayValue, double maxDisplayValue) {
  auto item = std::make_shared<PXFloatFilterParameterRegistryItem>();
  item->setType(PXFilterParameterValueTypeFloat);
  item->setControlType(controlType);
  item->setInternalName(internalName);
  item->setDisplayName(displayName);
  item->setDefaultValue(defaultValue);
  item->setMinValue(minValue);
  item->setMaxValue(maxValue);
  item->setMinDisplayValue(minDisplayValue);
  item->setMaxDisplayValue(maxDisplayValue);
  // An item added by hand is neutral at its default; declareParameters() overwrites this with the
  // neutral value of its row.
  item->setNeutralValue(defaultValue);
  parameterRegistry_.push_back(std::move(item));
}

// Sliders become registry items, but the whole table is kept too, since recordDeclarations() takes
// the remaining rows from it and parameterRow() searches it first. The span copies no rows, which
// is why the table has to outlive the filter.
void PXFilter::declareParameters(std::span<const PXParameterRow> table) {
  for (const PXParameterRow& row : table) {
    if (!row.isRegisteredSlider()) continue;
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        row.internalName, row.displayName, row.controlType, row.defaultValue, row.minValue, row.maxValue,
        row.minDisplayValue, row.maxDisplayValue);
    // back() is the item just added, because the call above appends exactly one.
    parameterRegistry_.back()->setNeutralValue(row.neutralValue);
  }
  parameterTables_.push_back(table);
}

void PXFilter::setCanCacheResources(bool canCache) {
  canCacheResources_ = canCache;
  if (!canCache) cleanCachedResources();
}

std::shared_ptr<PXFloatFilterParameterRegistryItem> PXFilter::getFilterParameterRegistryItemByIndex(size_t index) const {
  if (index >= parameterRegistry_.size()) {
    fnd::logf("getFilterParameterRegistryItemByIndex: index %zu past the %zu parameters of %s", index,
              parameterRegistry_.size(), internalName_.c_str());
    return nullptr;
  }
  return parameterRegistry_[index];
}

std::shared_ptr<PXFloatFilterParameterRegistryItem> PXFilter::getFilterParameterRegistryItemByInternalName(
    std::string_view internalName) const {
  for (const auto& item : parameterRegistry_) {
    if (item->internalName() == internalName) return item;
  }
  return nullptr;
}

void PXFilter::cleanCachedResources() {}

std::shared_ptr<PXFilter> PXFilter::clone() const {
  std::shared_ptr<PXFilter> copy = newInstance();
  // A subclass without its own PX_FILTER_CLASS would silently clone into its parent class.
  const PXFilter& made = *copy;
  // typeid of a reference to a polymorphic object gives its dynamic type, so this compares the
  // class newInstance() really built with the class of this object.
  if (typeid(made) != typeid(*this)) {
    fnd::logf("clone: a subclass of %s lacks its own PX_FILTER_CLASS", className());
    return nullptr;
  }
  copy->setInternalName(internalName_);
  copy->setName(name_);
  copy->setParameterValueContainer(parameterValueContainer_->clone());
  return copy;
}

void PXFilter::process(PXImageWrapper&) {}

// The order of the writes is the record format: readRecord() expects magic, internal name, display
// name and parameter block in just this sequence, so the two must change together.
fnd::Data PXFilter::saveToData() {
  fnd::BinaryWriter writer;
  writer.writeMagic(kRecordMagic);
  writer.writeString(internalName_);
  writer.writeString(name_);
  parameterValueContainer_->writeBlock(writer);
  return writer.take();
}

// Success never returns 0, because the end offset lies behind the magic, and callers rely on that
// to tell failure. On failure out may already hold one or both names, so pass a record that can be
// thrown away.
size_t PXFilter::readRecord(const fnd::Data& data, size_t offset, PXFilterRecord& out, std::string& reason) {
  if (offset > data.size()) {
    reason = "offset " + std::to_string(offset) + " lies past the end of the data";
    return 0;
  }
  fnd::BinaryReader reader(data, offset);
  if (!reader.readMagic(kRecordMagic)) {
    reason = "no \"FHD\" magic";
    return 0;
  }
  if (!readName(reader, out.internalName, "internal name", reason)) return 0;
  if (!readName(reader, out.name, "display name", reason)) return 0;
  if (!PXFilterParameterValueContainer::readBlock(reader, out.parameters, reason)) return 0;
  return reader.offset();
}

// Sliders from a table already have a registry item, so the second loop adds just the other rows
// and a table slider is not listed twice.
std::vector<PXParameterRow> PXFilter::recordDeclarations() const {
  std::vector<PXParameterRow> all;
  for (const auto& item : parameterRegistry_) {
    // The item outlives the returned rows only as long as the filter does.
    all.push_back(pxFloatParameter(item->internalName(), item->minValue(), item->maxValue()));
  }
  for (const auto& table : parameterTables_) {
    for (const PXParameterRow& row : table) {
      if (!row.isRegisteredSlider()) all.push_back(row);
    }
  }
  return all;
}

// Tables are searched before the registry because a table row also carries what an item lacks,
// such as allowed names, a parser and element bounds.
std::optional<PXParameterRow> PXFilter::parameterRow(std::string_view key) const {
  for (const auto& table : parameterTables_) {
    for (const PXParameterRow& row : table) {
      if (row.internalName == key) return row;
    }
  }
  if (auto item = getFilterParameterRegistryItemByInternalName(key)) {
    return PXParameterRow{.internalName = item->internalName(),
                          .displayName = item->displayName(),
                          .controlType = item->controlType(),
                          .defaultValue = item->defaultValue(),
                          .minValue = item->minValue(),
                          .maxValue = item->maxValue(),
                          .neutralValue = item->neutralValue(),
                          .minDisplayValue = item->minDisplayValue(),
                          .maxDisplayValue = item->maxDisplayValue()};
  }
  return std::nullopt;
}

namespace {

const char* typeName(PXFilterParameterValueType type) {
  switch (type) {
    case PXFilterParameterValueTypeFloat: return "float";
    case PXFilterParameterValueTypeInt: return "int";
    case PXFilterParameterValueTypeString: return "string";
    default: return "array";
  }
}

// What loading does with one stored value against its declaration.
struct Verdict {
  // Keep leaves the stored value alone, Clamp replaces it with floatValue or intValue depending on
  // the declared type, and Drop removes it. The text in why is filled for Clamp and Drop and
  // completes a log entry that starts with the parameter's name.
  enum Kind { Keep, Clamp, Drop } kind = Keep;
  float floatValue = 0;
  int32_t intValue = 0;
  std::string why;
};

// Holds one number to its row, working in double so that int32 and float values are both exact.
// Example: an int row from 0 to 10 meets a stored float 12.7; it is clamped to 10, truncated to
// 10, and reported as "12.7 converted to 10". With 7.9 the result is 7, since the fraction is cut
// and not rounded.
Verdict judgeNumber(const PXParameterRow& row, double stored, bool wasOtherKind) {
  Verdict v;
  if (!std::isfinite(stored)) {
    v.kind = Verdict::Drop;
    v.why = shortNumber(stored) + " dropped";
    return v;
  }
  double held = stored;
  // A row whose minimum exceeds its maximum has no range. The test is also needed because
  // std::clamp is undefined for reversed bounds.
  if (row.minValue <= row.maxValue) held = std::clamp(held, row.minValue, row.maxValue);
  if (row.type == PXFilterParameterValueTypeInt) {
    // The limit to the int32 range comes before the cast, as converting a double outside that
    // range to int32_t is undefined behaviour.
    held = std::trunc(std::clamp(held, double(INT32_MIN), double(INT32_MAX)));
    v.intValue = static_cast<int32_t>(held);
  } else {
    held = std::clamp(held, -double(FLT_MAX), double(FLT_MAX));
    v.floatValue = static_cast<float>(held);
    // A bound no float holds exactly (0.4, pi / 6) is met by the float
    // nearest to it, which is what a control at that end stores.
    if (!wasOtherKind && v.floatValue == static_cast<float>(stored)) return v;
  }
  // A number of the other kind is never kept, even when its value is unchanged: an int 3 in a
  // float row is still rewritten, so that the container holds the declared type.
  if (held == stored && !wasOtherKind) return v;
  v.kind = Verdict::Clamp;
  v.why = shortNumber(stored) + (wasOtherKind ? " converted to " : " clamped to ") + shortNumber(held);
  return v;
}

bool elementsWithin(const PXParameterRow& row, std::span<const float> values) {
  if (row.minElement > row.maxElement) return true;
  for (const float e : values) {
    // Written as a negated test so that NaN, which fails both comparisons, is refused. A row
    // without element bounds has returned above, so NaN passes there.
    if (!(e >= row.minElement && e <= row.maxElement)) return false;
  }
  return true;
}

// Chooses the test by the declared type. Numbers of either kind go to judgeNumber(); strings and
// arrays must match the declared type exactly. Whatever matches no branch, such as a string in a
// float row, falls through to the Drop at the end.
Verdict judge(const PXParameterRow& row, const PXFilterParameterValue& value) {
  Verdict v;
  const bool numeric = row.type == PXFilterParameterValueTypeFloat || row.type == PXFilterParameterValueTypeInt;
  if (numeric) {
    if (const auto* f = std::get_if<float>(&value.value())) {
      return judgeNumber(row, *f, row.type != PXFilterParameterValueTypeFloat);
    }
    if (const auto* i = std::get_if<int32_t>(&value.value())) {
      return judgeNumber(row, *i, row.type != PXFilterParameterValueTypeInt);
    }
  } else if (value.type() == row.type) {
    if (row.type == PXFilterParameterValueTypeString) {
      const auto& text = std::get<std::string>(value.value());
      bool allowed = true;
      // A list of names takes precedence and the parser is asked when the list is empty; with
      // neither, any string is kept.
      if (!row.allowedNames.empty()) {
        allowed = std::find(row.allowedNames.begin(), row.allowedNames.end(), text) != row.allowedNames.end();
      } else if (row.parser != nullptr) {
        allowed = row.parser(text);
      }
      if (allowed) return v;
      v.kind = Verdict::Drop;
      v.why = "\"" + printableText(text) + "\" dropped";
      return v;
    }
    const int32_t count = value.type() == PXFilterParameterValueTypeCGPointNSArray
                              ? int32_t(std::get<std::vector<gfx::Point>>(value.value()).size())
                          : value.type() == PXFilterParameterValueTypeIntNSArray
                              ? int32_t(std::get<std::vector<int32_t>>(value.value()).size())
                              : value.count();
    // For an array row minValue and maxValue bound the number of elements, not their values. With
    // both at 4, an array of 3 is reported as "of 3 elements dropped".
    if (count < row.minValue || count > row.maxValue) {
      v.kind = Verdict::Drop;
      v.why = "of " + std::to_string(count) + " elements dropped";
      return v;
    }
    if (value.type() == PXFilterParameterValueTypeFloat32CArray) {
      const auto& buffer = std::get<std::unique_ptr<float[]>>(value.value());
      if (!elementsWithin(row, std::span<const float>(buffer.get(), size_t(count)))) {
        v.kind = Verdict::Drop;
        v.why = "with an element out of range dropped";
      }
    }
    return v;
  }
  v.kind = Verdict::Drop;
  v.why = std::string("of type ") + typeName(value.type()) + " where " + typeName(row.type) + " is declared dropped";
  return v;
}

}  // namespace

void PXFilter::applyRecord(PXFilterRecord&& record) {
  // A record written by another build or damaged on disk must not drive a
  // program with a value no control can reach.
  std::string adjusted;
  // Sliders whose stored value was dropped, remembered so that a default can be filled in after
  // the merge. The raw pointers stay valid because parameterRegistry_ owns the items.
  std::vector<const PXFloatFilterParameterRegistryItem*> refused;
  const std::vector<PXParameterRow> declared = recordDeclarations();
  // A number no declaration holds yet is still never NaN or an infinity.
  for (const std::string& name : record.parameters.parameterNames()) {
    const auto* f = std::get_if<float>(&record.parameters.valueForParameter(name)->value());
    if (f == nullptr || std::isfinite(*f)) continue;
    // Declared names are left to the loop below, which drops the value itself and notes the slider
    // as refused; handling them here would skip that note.
    if (std::any_of(declared.begin(), declared.end(), [&](const auto& row) { return row.internalName == name; })) {
      continue;
    }
    if (!adjusted.empty()) adjusted += ", ";
    adjusted += name + " " + shortNumber(*f) + " dropped";
    record.parameters.removeParameter(name);
  }
  for (const PXParameterRow& row : declared) {
    const PXFilterParameterValue* value = record.parameters.valueForParameter(row.internalName);
    if (value == nullptr) continue;
    const Verdict verdict = judge(row, *value);
    if (verdict.kind == Verdict::Keep) continue;
    if (!adjusted.empty()) adjusted += ", ";
    adjusted += std::string(row.internalName) + " " + verdict.why;
    const std::string name(row.internalName);
    if (verdict.kind == Verdict::Clamp) {
      if (row.type == PXFilterParameterValueTypeInt) {
        record.parameters.setIntValue_forParameter(verdict.intValue, name);
      } else {
        record.parameters.setFloatValue_forParameter(verdict.floatValue, name);
      }
      continue;
    }
    record.parameters.removeParameter(name);
    if (auto item = getFilterParameterRegistryItemByInternalName(name)) refused.push_back(item.get());
  }
  if (!adjusted.empty()) {
    fnd::logf("loadFromData: %s record holds values outside their declarations: %s",
              printableText(record.internalName).c_str(), adjusted.c_str());
  }
  // Nothing on the filter has changed up to here; the corrections above were made in the record.
  // The names are taken before the record's parameters are moved away.
  setInternalName(record.internalName);
  setName(record.name);
  parameterValueContainer_->mergeFrom(std::move(record.parameters));
  for (const PXFloatFilterParameterRegistryItem* item : refused) {
    // The default goes in just where the container still has no value. A filter that held 0.3
    // before loading keeps 0.3 when the record's value was dropped, while a fresh filter gets the
    // default.
    if (!parameterValueContainer_->doesParameterExist(item->internalName())) {
      parameterValueContainer_->setFloatValue_forParameter(static_cast<float>(item->defaultValue()),
                                                          item->internalName());
    }
  }
}

namespace {

// Null until a setter below runs. Atomic, so that a render on one thread can read the pointer
// while another installs it.
std::atomic<PXImageRestoreMaker> restoreMaker{nullptr};
std::atomic<PXImageSizeReader> sizeReader{nullptr};

}  // namespace

void PXSetImageRestoreMaker(PXImageRestoreMaker maker) { restoreMaker.store(maker); }

void PXSetImageSizeReader(PXImageSizeReader reader) { sizeReader.store(reader); }

gfx::Size PXImageSizeOf(const PXImageWrapper& image) {
  // Loaded once into a local, so the pointer that is tested is also the one that is called.
  const PXImageSizeReader reader = sizeReader.load();
  return reader ? reader(image) : gfx::Size{};
}

std::optional<PXPointStep> PXFilter::pointStep(const PXTexture*) { return std::nullopt; }

void PXFilter::processGuarded(PXImageWrapper& image) {
  const PXImageRestoreMaker maker = restoreMaker.load();
  // Must be taken before process(), which changes the image in place; afterwards there would be no
  // earlier state to go back to.
  const std::function<void()> restore = maker ? maker(image) : nullptr;
  try {
    process(image);
  } catch (const std::bad_alloc&) {
    fnd::logf("%s: not enough memory for this picture; it is left unchanged", className());
    if (restore) restore();
  }
}

// The end offset is returned without being compared with the size of the data, so a caller that
// needs the record to fill its data exactly has to check that itself.
size_t PXFilter::loadFromData(const fnd::Data& data) {
  PXFilterRecord record;
  std::string reason;
  const size_t end = readRecord(data, 0, record, reason);
  if (end == 0) {
    fnd::logf("loadFromData: filter record rejected: %s", reason.c_str());
    return 0;
  }
  applyRecord(std::move(record));
  return end;
}

void PXFilter::setParameterValueContainer(std::shared_ptr<PXFilterParameterValueContainer> container) {
  parameterValueContainer_ = container ? std::move(container) : std::make_shared<PXFilterParameterValueContainer>();
}

PXOriginalFilter::PXOriginalFilter() {
  setInternalName("PXOriginalFilter");
  setName(fnd::localizedString("Original"));
}

void registerEngineFilterClasses() {
  // The string has to equal what className() returns, since chains store that name and look the
  // class up by it when they are read.
  fnd::registerClass<PXFilter, PXOriginalFilter>("PXOriginalFilter");
  fnd::registerClass<PXFilter, PXDIYFilter>("PXDIYFilter");
}

namespace {
// Function-local: the sanitizers misread a thread_local at namespace scope
// of a static library.
bool& renderingChainFlag() {
  // Each thread has its own flag, starting at false. Returning a reference lets the getter and the
  // setter below share this one variable.
  thread_local bool rendering = false;
  return rendering;
}
bool& renderingPreviewFlag() {
  thread_local bool preview = false;
  return preview;
}
std::optional<gfx::Size>& chainSourceSize() {
  thread_local std::optional<gfx::Size> source;
  return source;
}
}  // namespace

bool PXIsRenderingChainOnThisThread() { return renderingChainFlag(); }
void PXSetRenderingChainOnThisThread(bool rendering) { renderingChainFlag() = rendering; }
bool PXIsRenderingPreviewOnThisThread() { return renderingPreviewFlag(); }
void PXSetRenderingPreviewOnThisThread(bool preview) { renderingPreviewFlag() = preview; }

std::optional<gfx::Size> PXChainSourceSizeOnThisThread() { return chainSourceSize(); }

// The outermost scope on a thread wins. If a stack starts from 4000 x 3000 and a DIY step inside
// it opens a scope with 5000 x 4000, the inner scope finds a size present, leaves set_ false, and
// 4000 x 3000 stays in force.
PXScopedChainSource::PXScopedChainSource(gfx::Size source) : set_(!chainSourceSize()) {
  if (set_) chainSourceSize() = source;
}

PXScopedChainSource::~PXScopedChainSource() {
  // The scope that stored the size is the one to clear it; an inner scope that cleared it would
  // leave the rest of the outer chain without a source size.
  if (set_) chainSourceSize().reset();
}
