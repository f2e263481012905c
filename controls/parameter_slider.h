#pragma once
// The controls a panel asks for by key: the filter's row for the key gives
// the slider's range, its default mark, what its value label shows and the
// label's text, so a panel writes none of them itself. Also the one layout
// of a labelled slider row that the tool panels share.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/filter_parameter.h"
#include "platform/graphics/geometry.h"

class PXFilter;
class PXSlider;
namespace ui {
class Label;
class View;
}  // namespace ui

// A slider at `frame` for the number `key` of the filter (a float or an
// int), in the row's slider units: the thumb moves over the row's slider
// range, the default mark and the first value are the row's default, and
// the value label shows the row's shown range in its form. nullptr, with a
// log line, when the filter declares no number of that key.
std::shared_ptr<PXSlider> makeSlider(const PXFilter& filter, std::string_view key, const gfx::Rect& frame);

// The same for a row that several filters share (a look's strength), for a
// panel whose step's filter is known only once a look is chosen.
std::shared_ptr<PXSlider> makeSlider(const PXParameterRow& row, const gfx::Rect& frame);

// The same for value `index` of the float array `key`, from the array row's
// element rows; nullptr, with a log line, when it has none for that index.
std::shared_ptr<PXSlider> makeElementSlider(const PXFilter& filter, std::string_view key, size_t index,
                                            const gfx::Rect& frame);
// The element row of value `index` of the array `key`; nullopt when there is
// none.
std::optional<PXParameterRow> elementRow(const PXFilter& filter, std::string_view key, size_t index);

// The row's default in slider units; 0, with the same log line, when the
// filter declares no number of that key.
double defaultSliderValue(const PXFilter& filter, std::string_view key);

// A value read back from a record for the slider of that row: a missing or
// non-finite value gives the default, and every value is held to the stored
// range.
double sliderValueFromRecord(const PXParameterRow& row, std::optional<double> recorded);

// The labelled slider row of the tool panels, `y` its top: the slider
// stands at x = labelWidth + 5 and reaches 10 points short of the right
// edge of the screen, 40 high; the label sits 10 lower at x = labelX, its
// room ending 2 points short of the slider, whose thumb at the minimum
// would cover the label's end.
struct PXSliderRowLayout {
  static constexpr double kDefaultLabelWidth = 60;
  static constexpr double kSliderHeight = 40;

  double y = 0;
  double labelWidth = kDefaultLabelWidth;
  double labelX = 5;

  gfx::Rect sliderFrame() const;
  gfx::Rect labelRoom() const;
};

// The label of such a row (controls::makePhotoLabel), added to `view`.
std::shared_ptr<ui::Label> addSliderRowLabel(ui::View& view, const PXSliderRowLayout& layout, const std::string& text);
