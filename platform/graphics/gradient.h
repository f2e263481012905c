#pragma once
// gfx::Gradient: colours at locations 0..1 along a gradient, device RGB.

#include <memory>
#include <vector>

#include "platform/graphics/color.h"

namespace gfx {

class Gradient {
 public:
  struct Stop {
    double location;
    Color color;
  };

  // Locations empty: the colours are spread evenly from 0 to 1. nullptr (and
  // one log line) for no colours or a location list of another length; the
  // locations are clamped to 0..1 and sorted.
  static std::shared_ptr<Gradient> create(const std::vector<Color>& colors,
                                          const std::vector<double>& locations = {});

  const std::vector<Stop>& stops() const { return stops_; }

 private:
  explicit Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {}
  std::vector<Stop> stops_;
};

// Whether a gradient also paints before its start and after its end (with its
// end colours). Without them it paints only between the two.
enum GradientDrawingOptions : unsigned {
  kGradientDrawsNone = 0,
  kGradientDrawsBeforeStart = 1,
  kGradientDrawsAfterEnd = 2,
};

}  // namespace gfx
