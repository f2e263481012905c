#include "engine/filter.h"

#include <cstdio>
#include <optional>
#include <typeinfo>
#include <variant>

#include "engine/diy_filter.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

constexpr std::string_view kRecordMagic = "FHD";

bool readName(fnd::BinaryReader& reader, std::string& out, const char* what, std::string& reason) {
  int32_t n = 0;
  if (!reader.readInt32(n)) {
    reason = std::string(what) + " length is truncated";
    return false;
  }
  if (n < 0 || static_cast<size_t>(n) > reader.remaining()) {
    reason = std::string(what) + " length " + std::to_string(n) + " does not fit the data";
    return false;
  }
  out.assign(static_cast<size_t>(n), '\0');
  reader.readBytes(out.data(), out.size());
  return true;
}

std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

PXFilter::PXFilter() : parameterValueContainer_(std::make_shared<PXFilterParameterValueContainer>()) {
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
  item->setNeutralValue(defaultValue);
  parameterRegistry_.push_back(std::move(item));
}

void PXFilter::declareFloatParameters(std::span<const PXFloatParameterDeclaration> table) {
  for (const PXFloatParameterDeclaration& row : table) {
    addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
        row.internalName, row.displayName, row.controlType, row.defaultValue, row.minValue, row.maxValue,
        row.minDisplayValue, row.maxDisplayValue);
    parameterRegistry_.back()->setNeutralValue(row.neutralValue);
  }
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

fnd::Data PXFilter::saveToData() {
  fnd::BinaryWriter writer;
  writer.writeMagic(kRecordMagic);
  writer.writeString(internalName_);
  writer.writeString(name_);
  parameterValueContainer_->writeBlock(writer);
  return writer.take();
}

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

void PXFilter::applyRecord(PXFilterRecord&& record) {
  // A record written by another build or damaged on disk must not drive a
  // program with a value no slider can reach.
  std::string adjusted;
  std::vector<const PXFloatFilterParameterRegistryItem*> refused;
  for (const auto& item : parameterRegistry_) {
    const PXFilterParameterValue* value = record.parameters.valueForParameter(item->internalName());
    if (value == nullptr || value->type() != PXFilterParameterValueTypeFloat) continue;
    const float stored = std::get<float>(value->value());
    const std::optional<float> held = item->valueWithinBounds(stored);
    if (held && *held == stored) continue;
    if (!adjusted.empty()) adjusted += ", ";
    adjusted += item->internalName() + " " + shortNumber(stored);
    if (held) {
      adjusted += " clamped to " + shortNumber(*held);
      record.parameters.setFloatValue_forParameter(*held, item->internalName());
    } else {
      adjusted += " dropped";
      record.parameters.removeParameter(item->internalName());
      refused.push_back(item.get());
    }
  }
  if (!adjusted.empty()) {
    fnd::logf("loadFromData: %s record holds values outside their bounds: %s", record.internalName.c_str(),
              adjusted.c_str());
  }
  setInternalName(record.internalName);
  setName(record.name);
  parameterValueContainer_->mergeFrom(std::move(record.parameters));
  for (const PXFloatFilterParameterRegistryItem* item : refused) {
    if (!parameterValueContainer_->doesParameterExist(item->internalName())) {
      parameterValueContainer_->setFloatValue_forParameter(static_cast<float>(item->defaultValue()),
                                                          item->internalName());
    }
  }
}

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
  fnd::registerClass<PXFilter, PXOriginalFilter>("PXOriginalFilter");
  fnd::registerClass<PXFilter, PXDIYFilter>("PXDIYFilter");
}

namespace {
// Function-local: the sanitizers misread a thread_local at namespace scope
// of a static library.
bool& renderingChainFlag() {
  thread_local bool rendering = false;
  return rendering;
}
bool& renderingPreviewFlag() {
  thread_local bool preview = false;
  return preview;
}
}  // namespace

bool PXIsRenderingChainOnThisThread() { return renderingChainFlag(); }
void PXSetRenderingChainOnThisThread(bool rendering) { renderingChainFlag() = rendering; }
bool PXIsRenderingPreviewOnThisThread() { return renderingPreviewFlag(); }
void PXSetRenderingPreviewOnThisThread(bool preview) { renderingPreviewFlag() = preview; }
