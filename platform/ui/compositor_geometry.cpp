#include "platform/ui/compositor_geometry.h"

namespace ui::compositing {

namespace {

// The largest multiple of `step` at or below v, and the smallest at or above.
int floorTo(int v, int step) { return v >= 0 ? v / step * step : -((-v + step - 1) / step * step); }
int ceilTo(int v, int step) { return -floorTo(-v, step); }

}  // namespace

BackdropPlan backdropPlan(const gfx::Rect& box, const PixelRect& scissor, double sigma, int width, int height) {
  BackdropPlan plan;
  plan.covered = scissor.intersect(pixelsTouching(box)).intersect({0, 0, width, height});
  if (plan.covered.empty() || !(sigma > 0) || !std::isfinite(sigma)) {
    plan.covered = {};
    return plan;
  }
  // Halved while the blur left for the reduced size keeps a sigma of two
  // texels or more: fewer texels would show the halvings' blocks.
  constexpr int kMostLevels = 5;
  while (plan.levels < kMostLevels && sigma / double(2 << plan.levels) >= 2) ++plan.levels;
  plan.factor = 1 << plan.levels;
  const double f = plan.factor;
  // Variances add: the halvings' box of f pixels spreads by (f^2 - 1) / 12,
  // the bilinear step by f^2 / 6 on average over a texel's pixels; at f = 1
  // both are nothing, every pixel taking its own texel.
  double reduced = sigma;
  if (plan.factor > 1) {
    const double variance = sigma * sigma - (f * f - 1) / 12 - f * f / 6;
    reduced = std::sqrt(std::max(variance, 0.25 * f * f)) / f;
  }
  const int reach = std::min(kBackdropReach, int(std::ceil(3 * reduced)));
  double gauss[2 * kBackdropReach + 1] = {};
  double total = 0;
  for (int i = -reach; i <= reach; ++i) {
    gauss[i + kBackdropReach] = std::exp(-double(i * i) / (2 * reduced * reduced));
    total += gauss[i + kBackdropReach];
  }
  int sum = 0;
  for (int i = 0; i < 2 * kBackdropReach + 1; ++i) {
    plan.weights[size_t(i)] = int(std::lround(kBackdropWeightTotal * gauss[i] / total));
    sum += plan.weights[size_t(i)];
  }
  plan.weights[kBackdropReach] += kBackdropWeightTotal - sum;

  // A covered pixel reads the texels about its own and the blur's reach
  // around those, each of which is the mean of a block of f x f pixels.
  const int margin = (reach + 2) * plan.factor;
  const PixelRect& c = plan.covered;
  plan.source = PixelRect{floorTo(c.x0 - margin, plan.factor), floorTo(c.y0 - margin, plan.factor),
                          ceilTo(c.x1 + margin, plan.factor), ceilTo(c.y1 + margin, plan.factor)}
                    .intersect({0, 0, width, height});
  plan.reducedWidth = (plan.source.width() + plan.factor - 1) / plan.factor;
  plan.reducedHeight = (plan.source.height() + plan.factor - 1) / plan.factor;
  return plan;
}

BackdropPlan backdropPlanOver(const BackdropPlan& plan, const PixelRect& source) {
  BackdropPlan over = plan;
  over.source = source;
  over.reducedWidth = (source.width() + plan.factor - 1) / plan.factor;
  over.reducedHeight = (source.height() + plan.factor - 1) / plan.factor;
  return over;
}

bool backdropServes(const BackdropPlan& made, const BackdropPlan& wanted) {
  return made.levels == wanted.levels && made.weights == wanted.weights && !made.source.empty() &&
         made.source.contains(wanted.source);
}

}  // namespace ui::compositing
