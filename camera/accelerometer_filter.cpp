/*
 * Exponential filters over three-axis acceleration samples, built by factories that turn a sample
 * rate and a cutoff into one constant. Each call to addAcceleration folds a sample into the
 * running x_, y_ and z_, so samples must arrive in order and at about the promised rate. In
 * adaptive mode the strengths of the output and the new sample are compared, which slides the
 * constant between its plain value and a third of it.
 */
#include "camera/accelerometer_filter.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"

namespace {

double norm(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// dt and RC of a filter; false (logged) for a rate or cutoff that makes no
// filter.
bool timeConstants(double rate, double cutoff, double& dt, double& rc) {
  if (!(rate > 0) || !(cutoff > 0) || !std::isfinite(rate) || !std::isfinite(cutoff)) {
    fnd::logf("accelerometer filter: a sample rate of %g and a cutoff of %g make no filter", rate, cutoff);
    return false;
  }
  dt = 1.0 / rate;
  rc = 1.0 / cutoff;
  return true;
}

}  // namespace

void AccelerometerFilter::addAcceleration(const motion::Acceleration& sample) {
  x_ = sample.x;
  y_ = sample.y;
  z_ = sample.z;
}

double AccelerometerFilter::adaptiveWeight(const motion::Acceleration& sample) const {
  // Strengths of 1.00 and 1.03 give 0.03 / 0.02 - 1 = 0.5. A turn that leaves the strength
  // unchanged gives 0.
  const double d = std::fabs(norm(x_, y_, z_) - norm(sample.x, sample.y, sample.z)) / kMinStep - 1.0;
  return std::clamp(d, 0.0, 1.0);
}

// ---- LowpassFilter

std::shared_ptr<LowpassFilter> LowpassFilter::initWithSampleRate_cutoffFrequency(double rate, double cutoff) {
  double dt = 0, rc = 0;
  if (!timeConstants(rate, cutoff, dt, rc)) return nullptr;
  // A rate of 60 and a cutoff of 5 give dt 0.0167, RC 0.2 and a constant of 0.077.
  return std::make_shared<LowpassFilter>(Key{}, dt / (dt + rc));
}

void LowpassFilter::addAcceleration(const motion::Acceleration& sample) {
  double alpha = filterConstant_;
  if (adaptive_) {
    const double d = adaptiveWeight(sample);
    alpha = (1.0 - d) * filterConstant_ / kNoiseAttenuation + d * filterConstant_;
  }
  lastAlpha_ = alpha;
  x_ = sample.x * alpha + x_ * (1.0 - alpha);
  y_ = sample.y * alpha + y_ * (1.0 - alpha);
  z_ = sample.z * alpha + z_ * (1.0 - alpha);
}

// ---- HighpassFilter

std::shared_ptr<HighpassFilter> HighpassFilter::initWithSampleRate_cutoffFrequency(double rate, double cutoff) {
  double dt = 0, rc = 0;
  if (!timeConstants(rate, cutoff, dt, rc)) return nullptr;
  return std::make_shared<HighpassFilter>(Key{}, rc / (dt + rc));
}

void HighpassFilter::addAcceleration(const motion::Acceleration& sample) {
  double alpha = filterConstant_;
  if (adaptive_) {
    const double d = adaptiveWeight(sample);
    alpha = d * filterConstant_ / kNoiseAttenuation + (1.0 - d) * filterConstant_;
  }
  lastAlpha_ = alpha;
  // Needs the previous raw sample, so lastX_, lastY_ and lastZ_ are replaced only afterwards. A
  // steady input adds nothing and the output decays by alpha.
  x_ = alpha * (x_ + sample.x - lastX_);
  y_ = alpha * (y_ + sample.y - lastY_);
  z_ = alpha * (z_ + sample.z - lastZ_);
  lastX_ = sample.x;
  lastY_ = sample.y;
  lastZ_ = sample.z;
}
