/*
 * Turns a list of colours, with or without locations, into the sorted stops that a Gradient holds.
 */
#include "platform/graphics/gradient.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"

namespace gfx {

std::shared_ptr<Gradient> Gradient::create(const std::vector<Color>& colors, const std::vector<double>& locations) {
  if (colors.empty() || (!locations.empty() && locations.size() != colors.size())) {
    fnd::logf("gradient: %zu colours with %zu locations", colors.size(), locations.size());
    return nullptr;
  }
  std::vector<Stop> stops;
  stops.reserve(colors.size());
  for (size_t i = 0; i < colors.size(); ++i) {
    // Three colours without locations land at 0, 0.5 and 1. A lone colour goes to 0, avoiding 0/0.
    double at = locations.empty() ? (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1))
                                  : locations[i];
    // NaN would break the sort's ordering, so non-finite locations become 0.
    stops.push_back({std::isfinite(at) ? std::clamp(at, 0.0, 1.0) : 0.0, colors[i]});
  }
  // Stable, so stops sharing a location keep their given order.
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });
  return std::shared_ptr<Gradient>(new Gradient(std::move(stops)));
}

}  // namespace gfx
