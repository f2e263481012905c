#pragma once
// Filters whose settings are rows of float arrays (selective colour's ranges,
// the channel mixer's output rows): their declared rows with a slider per
// value, and the read that refuses a row shorter than the filter takes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "engine/filter_descriptor.h"
#include "engine/filter_parameter.h"
#include "platform/foundation/log.h"

namespace float_rows {

// Copies valuesPerRow floats of each named array into out, row after row.
// A missing or short array would leave the program reading uniforms that
// were never set, so it stops the filter instead (one log line).
template <size_t Rows>
inline bool readFloatRows(const PXFilterParameterValueContainer& container,
                          const std::array<std::string_view, Rows>& names, size_t valuesPerRow, float* out,
                          const char* filterName) {
  for (size_t row = 0; row < Rows; ++row) {
    const std::string_view name = names[row];
    const auto values = container.getFloat32CArrayValueForParameter(name);
    if (!values) {
      fnd::logf("%s: no float array \"%.*s\"; image left unchanged", filterName, static_cast<int>(name.size()),
                name.data());
      return false;
    }
    if (values->size() < valuesPerRow) {
      fnd::logf("%s: \"%.*s\" holds %zu of its %zu values; image left unchanged", filterName,
                static_cast<int>(name.size()), name.data(), values->size(), valuesPerRow);
      return false;
    }
    std::copy_n(values->begin(), valuesPerRow, out + row * valuesPerRow);
  }
  return true;
}


// The panels' sliders of one value of a row: -1 to 1 shown as -100 to 100,
// or -1 to 2 shown as -100 to 200 for a channel's share in the mixer.
constexpr PXParameterRow shiftElement(double defaultValue) {
  return {.defaultValue = defaultValue, .minValue = -1, .maxValue = 1, .minDisplayValue = -100,
          .maxDisplayValue = 100};
}
constexpr PXParameterRow shareElement(double defaultValue) {
  return {.defaultValue = defaultValue, .minValue = -1, .maxValue = 2, .minDisplayValue = -100,
          .maxDisplayValue = 200};
}

// One array of a row's values for each named row, each with the sliders of
// its values.
template <size_t Rows>
constexpr std::array<PXParameterRow, Rows> floatRows(const std::array<std::string_view, Rows>& names,
                                                     size_t valuesPerRow,
                                                     const PXParameterRow* const (&elements)[Rows]) {
  std::array<PXParameterRow, Rows> rows{};
  for (size_t i = 0; i < Rows; ++i) {
    rows[i] = pxArrayParameter(names[i], PXFilterParameterValueTypeFloat32CArray, int32_t(valuesPerRow),
                               int32_t(valuesPerRow));
    rows[i].elementRows = elements[i];
  }
  return rows;
}

}  // namespace float_rows
