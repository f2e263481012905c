#pragma once
// The typed settings of one filter, and the rows that declare each of its
// values: bounds, default, neutral value and how a slider shows it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/geometry.h"

// The longest name a record may hold (its internal and display names, a
// parameter's name), and a DIY file a class name: a file name's limit, which
// no name the editor gives reaches. A longer length is damage, refused before
// anything is read.
inline constexpr size_t kPXMaxRecordNameBytes = 255;

// Stored in filter records, so the numbers must never change.
enum PXFilterParameterValueType : int32_t {
  PXFilterParameterValueTypeFloat = 0,
  PXFilterParameterValueTypeInt = 1,
  PXFilterParameterValueTypeString = 2,
  PXFilterParameterValueTypeUnsignedCharCArray = 3,
  PXFilterParameterValueTypeCGPointNSArray = 4,
  PXFilterParameterValueTypeIntNSArray = 5,
  PXFilterParameterValueTypeFloat32CArray = 6,
};

// One named, typed value. Only the container builds values, so a count can
// never disagree with the buffer it describes.
class PXFilterParameterValue {
 public:
  // The alternatives stand in the order of PXFilterParameterValueType.
  // The C arrays hold exactly count() elements (no buffer when count() is 0),
  // so a reader that runs past the end is caught at once under ASan.
  using Payload = std::variant<float, int32_t, std::string, std::unique_ptr<uint8_t[]>,
                               std::vector<gfx::Point>, std::vector<int32_t>, std::unique_ptr<float[]>>;

  PXFilterParameterValue(PXFilterParameterValue&&) = default;
  PXFilterParameterValue& operator=(PXFilterParameterValue&&) = default;

  const std::string& name() const { return name_; }
  PXFilterParameterValueType type() const { return type_; }
  // The element count of a C array; 1 for every other type.
  int32_t count() const { return count_; }
  const Payload& value() const { return value_; }

  bool operator==(const PXFilterParameterValue& other) const;

 private:
  friend class PXFilterParameterValueContainer;
  PXFilterParameterValue(std::string name, int32_t count, Payload value);

  PXFilterParameterValueType type_;
  int32_t count_;
  std::string name_;
  Payload value_;
};

// Name-to-value map with every user-visible setting of one filter. Panels
// never edit a container that a render may read: they clone it, change the
// clone and hand the clone to the filter.
class PXFilterParameterValueContainer {
 public:
  PXFilterParameterValueContainer() = default;
  // Copies are made only by clone(), which gives every C array a buffer of its own.
  PXFilterParameterValueContainer(const PXFilterParameterValueContainer&) = delete;
  PXFilterParameterValueContainer& operator=(const PXFilterParameterValueContainer&) = delete;
  PXFilterParameterValueContainer(PXFilterParameterValueContainer&&) = default;
  PXFilterParameterValueContainer& operator=(PXFilterParameterValueContainer&&) = default;

  bool doesParameterExist(std::string_view name) const;

  // Each setter replaces whatever the name held, of any type.
  void setFloatValue_forParameter(float value, std::string_view name);
  void setIntValue_forParameter(int32_t value, std::string_view name);
  void setStringValue_forParameter(std::string_view value, std::string_view name);
  // Copies count elements; the caller keeps its buffer. A null buffer with a
  // count, or a count that a record cannot hold (above INT32_MAX), stores
  // nothing, logs and returns false.
  bool setUnsignedCharCArrayValue_count_forParameter(const uint8_t* values, uint32_t count, std::string_view name);
  bool setFloat32CArrayValue_count_forParameter(const float* values, uint32_t count, std::string_view name);
  void setCGPointNSArrayValue_forParameter(std::vector<gfx::Point> points, std::string_view name);
  void setIntNSArrayValue_forParameter(std::vector<int32_t> values, std::string_view name);

  // Missing or not a float: logs "getFloatValueForParameter error[name]".
  // An int is converted; anything else yields 0.
  float getFloatValueForParameter(std::string_view name) const;
  // Missing yields 0 silently; a float is truncated toward zero (clamped to
  // the int32 range, NaN gives 0); anything else yields 0.
  int32_t getIntValueForParameter(std::string_view name) const;
  // The getters below yield nothing when the name is missing or holds another type.
  std::optional<std::string> getStringValueForParameter(std::string_view name) const;
  // The stored buffer itself, with its length; valid while the value stays
  // stored. An empty span is a stored array of count 0, not a missing one.
  std::optional<std::span<const uint8_t>> getUnsignedCharCArrayValueForParameter(std::string_view name) const;
  std::optional<std::span<const float>> getFloat32CArrayValueForParameter(std::string_view name) const;
  std::optional<std::vector<gfx::Point>> getCGPointNSArrayValueForParameter(std::string_view name) const;
  std::optional<std::vector<int32_t>> getIntNSArrayValueForParameter(std::string_view name) const;

  void removeParameter(std::string_view name);

  std::shared_ptr<PXFilterParameterValueContainer> clone() const;

  // The parameter block of a filter record.
  fnd::Data saveToData() const;
  void writeBlock(fnd::BinaryWriter& writer) const;
  // Reads the block at offset and merges it in (a name in the block replaces
  // the stored value; other names stay). Returns the offset behind the block,
  // or 0 for damaged data: then one line is logged and nothing changes.
  size_t loadFromData_offset(const fnd::Data& data, size_t offset);

  // Reads one block into out, which is cleared first. Logs nothing; on damage
  // returns false with reason set, and out must then be thrown away.
  static bool readBlock(fnd::BinaryReader& reader, PXFilterParameterValueContainer& out, std::string& reason);
  // Moves every value of other into this container, replacing common names.
  void mergeFrom(PXFilterParameterValueContainer&& other);

  // The stored value of that name, or nullptr; valid while it stays stored.
  const PXFilterParameterValue* valueForParameter(std::string_view name) const;
  std::vector<std::string> parameterNames() const;
  size_t parameterCount() const { return parameters_.size(); }

  // Same names holding the same types, counts and payloads.
  bool operator==(const PXFilterParameterValueContainer& other) const;

  // From now on every read of a name outside `declared` (any getter,
  // valueForParameter, doesParameterExist) is handed to `report`, on the
  // reading thread; clones keep the check. Tests run every filter on such a
  // container: a key a filter reads but does not declare would reach it
  // from a saved chain unchecked.
  void reportReadsOutside(std::vector<std::string> declared, std::function<void(std::string_view name)> report);

 private:
  struct ReadCheck {
    std::set<std::string, std::less<>> declared;
    std::function<void(std::string_view)> report;
  };

  void store(std::string_view name, int32_t count, PXFilterParameterValue::Payload value);
  void noteRead(std::string_view name) const {
    if (readCheck_ && !readCheck_->declared.contains(name)) readCheck_->report(name);
  }

  // Ordered by name so that the same settings always save to the same bytes.
  std::map<std::string, PXFilterParameterValue, std::less<>> parameters_;
  std::shared_ptr<const ReadCheck> readCheck_;
};

// How a slider's value label shows a number.
enum class PXShownForm : uint8_t {
  Whole,    // rounded to a whole number
  Decimal,  // with two decimals
};

// A row's control type that makes it one of the filter's registered
// sliders, the ones the generic slider panel shows.
inline constexpr int32_t kPXRegisteredSlider = 1;

// One value of any kind that a filter reads from its settings, declared
// once in the filter's descriptor: loading a record holds the value to the
// row (PXFilter::applyRecord), so no render ever sees a value the filter's
// own controls could not have stored, and every panel's control for the key
// (makeSlider(filter, key)) takes its range, default, reset and shown values
// from it. Number rows are written with designated initializers; the helpers
// below make the rest.
struct PXParameterRow {
  // The container key of the value.
  std::string_view internalName;
  // The string-table key of its slider's label; "" means none.
  std::string_view displayName;
  // kPXRegisteredSlider: a registry item of the filter (the generic slider
  // panel shows it, and a refused value loads as the default); 0: a value
  // that only a panel of its own sets.
  int32_t controlType = 0;
  // Numbers: the value a fresh control starts from and a reset returns to.
  double defaultValue = 0;
  // Numbers: the stored range; a loaded value is held inside it. Arrays: the
  // allowed element count.
  double minValue = 0;
  double maxValue = 0;
  // Numbers: the value at which the filter changes nothing.
  double neutralValue = 0;
  // What the slider shows at its two ends, and how.
  double minDisplayValue = 0;
  double maxDisplayValue = 0;
  PXShownForm shownForm = PXShownForm::Whole;
  // The slider's own units, stated once: slider = sliderAtStoredZero +
  // stored x sliderPerStored (a width fraction shown in pixels of the
  // 640-point reference: 640; a slider that runs against its value: -1).
  double sliderPerStored = 1;
  double sliderAtStoredZero = 0;
  // The range the thumb moves over, in slider units, when it is narrower
  // than the stored range (a value loaded from a record may still lie
  // anywhere in the stored range); both 0: the whole stored range.
  double minSliderValue = 0;
  double maxSliderValue = 0;
  PXFilterParameterValueType type = PXFilterParameterValueTypeFloat;
  // Strings: the allowed names, or, when empty, the parser that accepts the
  // string (no parser either: any string).
  std::span<const std::string_view> allowedNames;
  bool (*parser)(std::string_view) = nullptr;
  // Float arrays: the range every element must lie in (a non-finite or
  // outside element refuses the array). Not checked when min is above max.
  double minElement = 1;
  double maxElement = 0;
  // Float arrays whose elements each have a slider: one number row per
  // element (key empty), as many as the array holds; nullptr for none.
  const PXParameterRow* elementRows = nullptr;

  bool isRegisteredSlider() const {
    return type == PXFilterParameterValueTypeFloat && controlType == kPXRegisteredSlider;
  }
  double sliderFromStored(double stored) const { return sliderAtStoredZero + stored * sliderPerStored; }
  double storedFromSlider(double slider) const { return (slider - sliderAtStoredZero) / sliderPerStored; }
  // The range the thumb moves over, in slider units.
  double sliderMinimum() const {
    if (minSliderValue < maxSliderValue) return minSliderValue;
    const double a = sliderFromStored(minValue), b = sliderFromStored(maxValue);
    return a < b ? a : b;
  }
  double sliderMaximum() const {
    if (minSliderValue < maxSliderValue) return maxSliderValue;
    const double a = sliderFromStored(minValue), b = sliderFromStored(maxValue);
    return a < b ? b : a;
  }
};

// A number without a control of its own: bounds alone.
constexpr PXParameterRow pxFloatParameter(std::string_view name, double minValue, double maxValue) {
  return {.internalName = name, .minValue = minValue, .maxValue = maxValue};
}
constexpr PXParameterRow pxIntParameter(std::string_view name, int32_t minValue, int32_t maxValue) {
  return {.internalName = name,
          .minValue = double(minValue),
          .maxValue = double(maxValue),
          .type = PXFilterParameterValueTypeInt};
}
constexpr PXParameterRow pxStringParameter(std::string_view name, std::span<const std::string_view> allowed) {
  return {.internalName = name, .type = PXFilterParameterValueTypeString, .allowedNames = allowed};
}
constexpr PXParameterRow pxParsedStringParameter(std::string_view name, bool (*parser)(std::string_view)) {
  return {.internalName = name, .type = PXFilterParameterValueTypeString, .parser = parser};
}
// An array of that type whose count lies in [minCount, maxCount].
constexpr PXParameterRow pxArrayParameter(std::string_view name, PXFilterParameterValueType type, int32_t minCount,
                                          int32_t maxCount, double minElement = 1, double maxElement = 0) {
  return {.internalName = name,
          .minValue = double(minCount),
          .maxValue = double(maxCount),
          .type = type,
          .minElement = minElement,
          .maxElement = maxElement};
}

// The strength of a look mixed over the photo, "blendFactor": 0 the photo as
// it was, 1 the full look, shown 0 to 100. DIY chains, look-up tables, the
// presets and monochrome each declare it, and the look panels' strength
// slider is made from it, whichever of them the chosen look turns out to be.
inline constexpr std::string_view kPXBlendFactor = "blendFactor";
inline constexpr PXParameterRow kPXLookStrengthRow = {.internalName = kPXBlendFactor, .defaultValue = 1, .minValue = 0,
                                                      .maxValue = 1, .neutralValue = 0, .minDisplayValue = 0,
                                                      .maxDisplayValue = 100};

// The look a look panel chose, "currentFilterClassName" (a class, a chain or
// a table name), by which a re-edit finds its item again: declared beside
// the strength by every filter such a panel makes.
inline constexpr PXParameterRow kPXLookChoiceRow =
    pxParsedStringParameter("currentFilterClassName", &fnd::isPlainFileName);

// Whether a two-mode panel (shadows/highlights, sharpen) was in its simple
// mode, "isSimpleUIMode": 1 simple, 0 advanced; a re-edit opens in it.
inline constexpr PXParameterRow kPXSimpleUIModeRow = pxIntParameter("isSimpleUIMode", 0, 1);

// One user-adjustable parameter of a filter.
class PXFilterParameterRegistryItem {
 public:
  PXFilterParameterRegistryItem() = default;
  virtual ~PXFilterParameterRegistryItem() = default;

  int32_t type() const { return type_; }
  void setType(int32_t v) { type_ = v; }
  int32_t controlType() const { return controlType_; }
  void setControlType(int32_t v) { controlType_ = v; }
  // The container key of the parameter's value.
  const std::string& internalName() const { return internalName_; }
  void setInternalName(std::string_view v) { internalName_ = std::string(v); }
  // The slider's label; "" means none.
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string_view v) { displayName_ = std::string(v); }

 private:
  int32_t type_ = PXFilterParameterValueTypeFloat;
  int32_t controlType_ = 0;
  std::string internalName_;
  std::string displayName_;
};

class PXFloatFilterParameterRegistryItem : public PXFilterParameterRegistryItem {
 public:
  double defaultValue() const { return defaultValue_; }
  void setDefaultValue(double v) { defaultValue_ = v; }
  double minValue() const { return minValue_; }
  void setMinValue(double v) { minValue_ = v; }
  double maxValue() const { return maxValue_; }
  void setMaxValue(double v) { maxValue_ = v; }
  // What the slider shows at its two ends, apart from the stored range.
  double minDisplayValue() const { return minDisplayValue_; }
  void setMinDisplayValue(double v) { minDisplayValue_ = v; }
  double maxDisplayValue() const { return maxDisplayValue_; }
  void setMaxDisplayValue(double v) { maxDisplayValue_ = v; }
  // The value at which the filter changes nothing; the default when the
  // item was not declared through a table.
  double neutralValue() const { return neutralValue_; }
  void setNeutralValue(double v) { neutralValue_ = v; }

  // v held to [minValue, maxValue]; nullopt for NaN or an infinity, which
  // no slider can have stored. A range with min above max is not checked.
  std::optional<float> valueWithinBounds(float v) const;

 private:
  double defaultValue_ = 0;
  double minValue_ = 0;
  double maxValue_ = 0;
  double minDisplayValue_ = 0;
  double maxDisplayValue_ = 0;
  double neutralValue_ = 0;
};
