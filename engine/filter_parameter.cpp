/*
 * Holds a filter's parameters as named, typed values and converts the whole set to and from a
 * binary block. The setters end in store, which replaces whatever the name held; the typed getters
 * go through valueForParameter, which notes the read and finds the entry. writeBlock and readBlock
 * mirror each other and must change together, and reading checks each length against the bytes
 * left before it allocates. loadFromData_offset reads into a scratch container and merges it on
 * success, so a damaged block leaves the present parameters as they were.
 */
#include "engine/filter_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/log.h"

namespace {

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2; NaN gives 0 and values out of
// range stop at the nearest int32 limit.
int32_t truncateToInt32(float f) {
  if (std::isnan(f)) return 0;
  // Outside the int32 range the cast would be undefined.
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  // Strictly less, unlike the test above: -2147483648 is both a float and a valid int32, while
  // 2147483647 has no exact float and the next one up, 2147483648, is already out of range.
  if (f < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// Copies raw bytes, so T must be trivially copyable. A count of 0 gives a null buffer and keeps a
// null source away from memcpy.
template <class T>
std::unique_ptr<T[]> copyArray(const T* values, size_t count) {
  if (count == 0) return nullptr;
  auto buffer = std::make_unique_for_overwrite<T[]>(count);
  std::memcpy(buffer.get(), values, count * sizeof(T));
  return buffer;
}

// Both buffers must hold count elements, so the caller compares the counts first. Floats are
// compared by value: an array holding a NaN differs even from its own copy, and 0 equals -0. With
// a count of 0 the pointers, which may be null, are not touched.
template <class T>
bool sameArray(const std::unique_ptr<T[]>& a, const std::unique_ptr<T[]>& b, int32_t count) {
  if (count == 0) return true;
  return std::equal(a.get(), a.get() + count, b.get());
}

// Reads an int32 length or count that must be >= 0 and, times elementSize,
// fit in what is left of the data.
bool readLength(fnd::BinaryReader& reader, size_t elementSize, int32_t& out, const std::string& what,
                std::string& reason, size_t maximum = SIZE_MAX) {
  int32_t n = 0;
  if (!reader.readInt32(n)) {
    reason = what + " is truncated";
    return false;
  }
  if (n < 0) {
    reason = what + " is negative (" + std::to_string(n) + ")";
    return false;
  }
  if (static_cast<size_t>(n) > maximum) {
    reason = what + " (" + std::to_string(n) + ") is over " + std::to_string(maximum);
    return false;
  }
  // Dividing what is left, instead of multiplying n, cannot overflow. With 20 bytes left and
  // 8-byte elements, 20 / 8 is 2, so a count of 3 is refused. elementSize must not be 0.
  if (static_cast<size_t>(n) > reader.remaining() / elementSize) {
    reason = what + " (" + std::to_string(n) + ") reaches past the end of the data";
    return false;
  }
  out = n;
  return true;
}

// The count must have passed readLength with sizeof(T) as its element size: the buffer starts
// uninitialised and the outcome of readBytes is not looked at.
template <class T>
std::unique_ptr<T[]> readArray(fnd::BinaryReader& reader, int32_t count) {
  if (count == 0) return nullptr;
  auto buffer = std::make_unique_for_overwrite<T[]>(static_cast<size_t>(count));
  reader.readBytes(buffer.get(), static_cast<size_t>(count) * sizeof(T));
  return buffer;
}

// True means the setter must store nothing. Counts arrive unsigned but are kept as int32, hence
// the limit of 2147483647. A null pointer is accepted with a count of 0, which stores an empty
// array. The name is a view without a promised NUL, so it is logged with its length.
bool refuseArray(const char* setter, const void* values, uint32_t count, std::string_view name) {
  if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    fnd::logf("%s count %u is too large for [%.*s]", setter, count, static_cast<int>(name.size()), name.data());
    return true;
  }
  if (values == nullptr && count != 0) {
    fnd::logf("%s no buffer for %u elements of [%.*s]", setter, count, static_cast<int>(name.size()), name.data());
    return true;
  }
  return false;
}

}  // namespace

// The type is the index of the alternative the payload holds, so the order of the alternatives in
// Payload must match the numbers of PXFilterParameterValueType. writeBlock stores that number, so
// reordering them would also change what saved blocks mean.
PXFilterParameterValue::PXFilterParameterValue(std::string name, int32_t count, Payload value)
    : type_(static_cast<PXFilterParameterValueType>(value.index())),
      count_(count),
      name_(std::move(name)),
      value_(std::move(value)) {}

bool PXFilterParameterValue::operator==(const PXFilterParameterValue& other) const {
  if (type_ != other.type_ || count_ != other.count_ || name_ != other.name_) return false;
  // The types are equal by now, so std::get fits both sides. The two raw array kinds need their
  // elements compared, since the variant's own == would compare the buffer addresses; the other
  // kinds compare by value.
  switch (type_) {
    case PXFilterParameterValueTypeUnsignedCharCArray:
      return sameArray(std::get<std::unique_ptr<uint8_t[]>>(value_),
                       std::get<std::unique_ptr<uint8_t[]>>(other.value_), count_);
    case PXFilterParameterValueTypeFloat32CArray:
      return sameArray(std::get<std::unique_ptr<float[]>>(value_), std::get<std::unique_ptr<float[]>>(other.value_),
                       count_);
    default:
      return value_ == other.value_;
  }
}

// An earlier value of the name is replaced whole, type included: an int set over a float leaves an
// int. count is the length for the two raw array kinds and 1 for the rest, even for vectors, which
// carry their own size.
void PXFilterParameterValueContainer::store(std::string_view name, int32_t count, PXFilterParameterValue::Payload value) {
  std::string key(name);
  parameters_.insert_or_assign(key, PXFilterParameterValue(key, count, std::move(value)));
}

bool PXFilterParameterValueContainer::doesParameterExist(std::string_view name) const {
  // Asking whether a name exists counts as a read, and it is noted before the lookup, so absent
  // names are noted too.
  noteRead(name);
  return parameters_.find(name) != parameters_.end();
}

void PXFilterParameterValueContainer::setFloatValue_forParameter(float value, std::string_view name) {
  store(name, 1, value);
}

void PXFilterParameterValueContainer::setIntValue_forParameter(int32_t value, std::string_view name) {
  store(name, 1, value);
}

void PXFilterParameterValueContainer::setStringValue_forParameter(std::string_view value, std::string_view name) {
  store(name, 1, std::string(value));
}

bool PXFilterParameterValueContainer::setUnsignedCharCArrayValue_count_forParameter(const uint8_t* values,
                                                                                     uint32_t count,
                                                                                     std::string_view name) {
  // A refused array leaves any earlier value of the name in place.
  if (refuseArray("setUnsignedCharCArrayValue:count:forParameter:", values, count, name)) return false;
  store(name, static_cast<int32_t>(count), copyArray(values, count));
  return true;
}

bool PXFilterParameterValueContainer::setFloat32CArrayValue_count_forParameter(const float* values, uint32_t count,
                                                                                std::string_view name) {
  if (refuseArray("setFloat32CArrayValue:count:forParameter:", values, count, name)) return false;
  store(name, static_cast<int32_t>(count), copyArray(values, count));
  return true;
}

void PXFilterParameterValueContainer::setCGPointNSArrayValue_forParameter(std::vector<gfx::Point> points,
                                                                         std::string_view name) {
  store(name, 1, std::move(points));
}

void PXFilterParameterValueContainer::setIntNSArrayValue_forParameter(std::vector<int32_t> values,
                                                                     std::string_view name) {
  store(name, 1, std::move(values));
}

// The result points into the container, so it must not be kept across a change to that parameter.
// Null means the name is absent; a value of another type is still returned, and the typed getters
// sort that out.
const PXFilterParameterValue* PXFilterParameterValueContainer::valueForParameter(std::string_view name) const {
  noteRead(name);
  auto it = parameters_.find(name);
  return it == parameters_.end() ? nullptr : &it->second;
}

float PXFilterParameterValueContainer::getFloatValueForParameter(std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value != nullptr) {
    if (const auto* f = std::get_if<float>(&value->value())) return *f;
  }
  // Reached for a missing name and for a wrong type alike. An int is still converted, but after
  // the log line; other types give 0.
  fnd::logf("getFloatValueForParameter error[%.*s]", static_cast<int>(name.size()), name.data());
  if (value != nullptr) {
    if (const auto* i = std::get_if<int32_t>(&value->value())) return static_cast<float>(*i);
  }
  return 0;
}

// Unlike the float getter this logs nothing itself: a float of 3.7 quietly gives 3, and a missing
// name or another type gives 0.
int32_t PXFilterParameterValueContainer::getIntValueForParameter(std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return 0;
  if (const auto* i = std::get_if<int32_t>(&value->value())) return *i;
  if (const auto* f = std::get_if<float>(&value->value())) return truncateToInt32(*f);
  return 0;
}

std::optional<std::string> PXFilterParameterValueContainer::getStringValueForParameter(std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&value->value())) return *s;
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> PXFilterParameterValueContainer::getUnsignedCharCArrayValueForParameter(
    std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* buffer = std::get_if<std::unique_ptr<uint8_t[]>>(&value->value())) {
    // A view of the stored buffer, not a copy, so it ends when the parameter is replaced or
    // removed. An empty stored array gives a span of size 0, which callers can tell from nullopt.
    return std::span<const uint8_t>(buffer->get(), static_cast<size_t>(value->count()));
  }
  return std::nullopt;
}

std::optional<std::span<const float>> PXFilterParameterValueContainer::getFloat32CArrayValueForParameter(
    std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* buffer = std::get_if<std::unique_ptr<float[]>>(&value->value())) {
    return std::span<const float>(buffer->get(), static_cast<size_t>(value->count()));
  }
  return std::nullopt;
}

std::optional<std::vector<gfx::Point>> PXFilterParameterValueContainer::getCGPointNSArrayValueForParameter(
    std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return std::nullopt;
  // The vector is copied out, so unlike the spans of the raw array getters it outlives later
  // changes.
  if (const auto* points = std::get_if<std::vector<gfx::Point>>(&value->value())) return *points;
  return std::nullopt;
}

std::optional<std::vector<int32_t>> PXFilterParameterValueContainer::getIntNSArrayValueForParameter(
    std::string_view name) const {
  const PXFilterParameterValue* value = valueForParameter(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* ints = std::get_if<std::vector<int32_t>>(&value->value())) return *ints;
  return std::nullopt;
}

// Removing an absent name does nothing, and a removal is not noted as a read.
void PXFilterParameterValueContainer::removeParameter(std::string_view name) {
  auto it = parameters_.find(name);
  if (it != parameters_.end()) parameters_.erase(it);
}

// The check is held by shared pointer to const, so clones made afterwards use the same one, while
// a later call here replaces it for this container alone. The transparent std::less<> lets the set
// be searched with a string_view without building a string.
void PXFilterParameterValueContainer::reportReadsOutside(std::vector<std::string> declared,
                                                         std::function<void(std::string_view name)> report) {
  readCheck_ = std::make_shared<const ReadCheck>(
      ReadCheck{std::set<std::string, std::less<>>(declared.begin(), declared.end()), std::move(report)});
}

// Walks the map directly, so copying notes no reads. The read check goes along with the values.
std::shared_ptr<PXFilterParameterValueContainer> PXFilterParameterValueContainer::clone() const {
  auto copy = std::make_shared<PXFilterParameterValueContainer>();
  copy->readCheck_ = readCheck_;
  for (const auto& entry : parameters_) {
    const std::string& name = entry.first;
    const int32_t count = entry.second.count();
    std::visit(
        [&](const auto& payload) {
          using T = std::decay_t<decltype(payload)>;
          // unique_ptr payloads cannot be copied, so their elements go into a new buffer of count
          // elements. The test must be if constexpr: the plain copy in the other branch would not
          // compile for them.
          if constexpr (std::is_same_v<T, std::unique_ptr<uint8_t[]>> || std::is_same_v<T, std::unique_ptr<float[]>>) {
            copy->store(name, count, copyArray(payload.get(), static_cast<size_t>(count)));
          } else {
            copy->store(name, count, payload);
          }
        },
        entry.second.value());
  }
  return copy;
}

// Writes an int32 entry count, then for each entry its name, its int32 type and a payload whose
// form depends on the type. An int named "ab" takes 4 + 2 bytes for the name, 4 for the type and 4
// for the value: 14 in all.
void PXFilterParameterValueContainer::writeBlock(fnd::BinaryWriter& writer) const {
  writer.writeInt32(static_cast<int32_t>(parameters_.size()));
  for (const auto& [name, value] : parameters_) {
    writer.writeString(name);
    writer.writeInt32(value.type());
    const auto& payload = value.value();
    switch (value.type()) {
      case PXFilterParameterValueTypeFloat:
        writer.writeFloat32(std::get<float>(payload));
        break;
      case PXFilterParameterValueTypeInt:
        writer.writeInt32(std::get<int32_t>(payload));
        break;
      case PXFilterParameterValueTypeString:
        writer.writeString(std::get<std::string>(payload));
        break;
      case PXFilterParameterValueTypeUnsignedCharCArray:
        writer.writeInt32(value.count());
        writer.writeBytes(std::get<std::unique_ptr<uint8_t[]>>(payload).get(), static_cast<size_t>(value.count()));
        break;
      case PXFilterParameterValueTypeCGPointNSArray: {
        const auto& points = std::get<std::vector<gfx::Point>>(payload);
        writer.writeInt32(static_cast<int32_t>(points.size()));
        // Two float32 for each point make the 8 bytes that readBlock counts on; coordinates are
        // narrowed to float here.
        for (const gfx::Point& p : points) {
          writer.writeFloat32(static_cast<float>(p.x));
          writer.writeFloat32(static_cast<float>(p.y));
        }
        break;
      }
      case PXFilterParameterValueTypeIntNSArray: {
        const auto& ints = std::get<std::vector<int32_t>>(payload);
        writer.writeInt32(static_cast<int32_t>(ints.size()));
        for (int32_t i : ints) writer.writeInt32(i);
        break;
      }
      case PXFilterParameterValueTypeFloat32CArray: {
        const float* floats = std::get<std::unique_ptr<float[]>>(payload).get();
        writer.writeInt32(value.count());
        for (int32_t i = 0; i < value.count(); ++i) writer.writeFloat32(floats[i]);
        break;
      }
    }
  }
}

fnd::Data PXFilterParameterValueContainer::saveToData() const {
  fnd::BinaryWriter writer;
  writeBlock(writer);
  return writer.take();
}

// out is emptied first and filled as entries are read, so after a failure it holds those before
// the damage. Callers with values to keep must pass a scratch container, as loadFromData_offset
// does.
bool PXFilterParameterValueContainer::readBlock(fnd::BinaryReader& reader, PXFilterParameterValueContainer& out,
                                                std::string& reason) {
  out.parameters_.clear();
  int32_t entries = 0;
  // Each entry takes at least its name length and its type: 8 bytes.
  if (!readLength(reader, 8, entries, "entry count", reason)) return false;
  // A name that comes twice is not an error: store lets the later entry win, so out can end up
  // with fewer parameters than the count says.
  for (int32_t i = 0; i < entries; ++i) {
    const std::string entry = "entry " + std::to_string(i);
    int32_t n = 0;
    if (!readLength(reader, 1, n, entry + " name length", reason, kPXMaxRecordNameBytes)) return false;
    std::string name(static_cast<size_t>(n), '\0');
    // readLength has made sure that n bytes are left, so this read needs no check of its own; the
    // same holds for the string and array payloads below.
    reader.readBytes(name.data(), name.size());
    int32_t type = 0;
    if (!reader.readInt32(type)) {
      reason = entry + " value type is truncated";
      return false;
    }
    const std::string payload = entry + " payload";
    switch (type) {
      case PXFilterParameterValueTypeFloat: {
        float f = 0;
        if (!reader.readFloat32(f)) {
          reason = payload + " is truncated";
          return false;
        }
        out.store(name, 1, f);
        break;
      }
      case PXFilterParameterValueTypeInt: {
        int32_t v = 0;
        if (!reader.readInt32(v)) {
          reason = payload + " is truncated";
          return false;
        }
        out.store(name, 1, v);
        break;
      }
      case PXFilterParameterValueTypeString: {
        int32_t m = 0;
        // Unlike names, string values have no cap but the bytes left in the data.
        if (!readLength(reader, 1, m, payload + " length", reason)) return false;
        std::string s(static_cast<size_t>(m), '\0');
        reader.readBytes(s.data(), s.size());
        out.store(name, 1, std::move(s));
        break;
      }
      case PXFilterParameterValueTypeUnsignedCharCArray: {
        int32_t c = 0;
        if (!readLength(reader, 1, c, payload + " count", reason)) return false;
        out.store(name, c, readArray<uint8_t>(reader, c));
        break;
      }
      case PXFilterParameterValueTypeCGPointNSArray: {
        int32_t c = 0;
        // The whole array is checked at once: 3 points need 24 bytes. The vector is therefore
        // sized by data that is there, and the reads in the loop cannot run out.
        if (!readLength(reader, 8, c, payload + " count", reason)) return false;
        std::vector<gfx::Point> points(static_cast<size_t>(c));
        for (gfx::Point& p : points) {
          float x = 0, y = 0;
          reader.readFloat32(x);
          reader.readFloat32(y);
          p = {x, y};
        }
        out.store(name, 1, std::move(points));
        break;
      }
      case PXFilterParameterValueTypeIntNSArray: {
        int32_t c = 0;
        if (!readLength(reader, 4, c, payload + " count", reason)) return false;
        std::vector<int32_t> ints(static_cast<size_t>(c));
        for (int32_t& v : ints) reader.readInt32(v);
        out.store(name, 1, std::move(ints));
        break;
      }
      case PXFilterParameterValueTypeFloat32CArray: {
        int32_t c = 0;
        if (!readLength(reader, 4, c, payload + " count", reason)) return false;
        out.store(name, c, readArray<float>(reader, c));
        break;
      }
      default:
        // Our writer never writes another type, so this can only be damage.
        reason = entry + " has unknown value type " + std::to_string(type);
        return false;
    }
  }
  return true;
}

// Names found on both sides take other's value, and names only here are kept. other is left empty.
void PXFilterParameterValueContainer::mergeFrom(PXFilterParameterValueContainer&& other) {
  for (auto& [name, value] : other.parameters_) parameters_.insert_or_assign(name, std::move(value));
  other.parameters_.clear();
}

// Returns the reader's position after the block, for the caller to go on from. 0 can stand for
// failure because a block that was read has at least the 4 bytes of its entry count behind it.
size_t PXFilterParameterValueContainer::loadFromData_offset(const fnd::Data& data, size_t offset) {
  fnd::BinaryReader reader(data, offset);
  PXFilterParameterValueContainer block;
  std::string reason;
  if (offset > data.size()) {
    reason = "offset " + std::to_string(offset) + " lies past the end of the data";
  } else if (readBlock(reader, block, reason)) {
    mergeFrom(std::move(block));
    return reader.offset();
  }
  fnd::logf("loadFromData:offset: parameter block rejected: %s", reason.c_str());
  return 0;
}

std::vector<std::string> PXFilterParameterValueContainer::parameterNames() const {
  std::vector<std::string> names;
  names.reserve(parameters_.size());
  for (const auto& [name, value] : parameters_) names.push_back(name);
  return names;
}

// The read check is left out of the comparison, so containers with the same values are equal
// whatever reads they report.
bool PXFilterParameterValueContainer::operator==(const PXFilterParameterValueContainer& other) const {
  return parameters_ == other.parameters_;
}

// NaN and infinities give nullopt. With bounds 0 and 1, 1.5 gives 1 and -0.2 gives 0.
std::optional<float> PXFloatFilterParameterRegistryItem::valueWithinBounds(float v) const {
  if (!std::isfinite(v)) return std::nullopt;
  // A minimum above the maximum means no bounds, and v passes unchanged. This must come before
  // std::clamp, whose behaviour is undefined for such a pair.
  if (minValue_ > maxValue_) return v;
  return static_cast<float>(std::clamp(static_cast<double>(v), minValue_, maxValue_));
}
