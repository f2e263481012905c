#pragma once
// Smoothing of the accelerometer's samples. The camera screen runs a
// low-pass filter over them to find the direction of gravity without the
// shake of the hand; a high-pass filter keeps only the shake. In adaptive
// mode a filter follows a large change of the signal's strength (the user
// turning the device) with its plain constant and smooths small ones three
// times harder.
//
// Main thread (or any one thread at a time).

#include <memory>
#include <string>

#include "platform/motion/motion.h"

class AccelerometerFilter {
 public:
  virtual ~AccelerometerFilter() = default;

  // The base keeps the sample as it comes.
  virtual void addAcceleration(const motion::Acceleration& sample);
  virtual std::string name() const { return "You should not see this"; }

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  bool isAdaptive() const { return adaptive_; }
  void setAdaptive(bool adaptive) { adaptive_ = adaptive; }

 protected:
  // The step, in units of gravity, of the signal's strength from which an
  // adaptive filter passes a change with its plain constant.
  static constexpr double kMinStep = 0.02;
  // How much harder an adaptive filter smooths a small change.
  static constexpr double kNoiseAttenuation = 3.0;
  // How far the sample's strength lies from the output's, 0 (within one
  // step) to 1 (two steps or more).
  double adaptiveWeight(const motion::Acceleration& sample) const;

  double x_ = 0, y_ = 0, z_ = 0;
  bool adaptive_ = false;
};

class LowpassFilter : public AccelerometerFilter {
 public:
  // rate in samples per second, cutoff in hertz; the constant is
  // dt / (dt + RC) with dt = 1 / rate and RC = 1 / cutoff.
  // nullptr (logged) unless both are positive numbers.
  static std::shared_ptr<LowpassFilter> initWithSampleRate_cutoffFrequency(double rate, double cutoff);
  // Construction goes through the factory; the key keeps it there.
  class Key {
    Key() = default;
    friend class LowpassFilter;
  };
  LowpassFilter(Key, double filterConstant) : filterConstant_(filterConstant) {}

  void addAcceleration(const motion::Acceleration& sample) override;
  std::string name() const override { return adaptive_ ? "Adaptive Lowpass Filter" : "Lowpass Filter"; }
  double filterConstant() const { return filterConstant_; }
  // The weight the last sample was given.
  double lastAlpha() const { return lastAlpha_; }

 private:
  double filterConstant_;
  double lastAlpha_ = 0;
};

class HighpassFilter : public AccelerometerFilter {
 public:
  // The constant is RC / (dt + RC).
  static std::shared_ptr<HighpassFilter> initWithSampleRate_cutoffFrequency(double rate, double cutoff);
  class Key {
    Key() = default;
    friend class HighpassFilter;
  };
  HighpassFilter(Key, double filterConstant) : filterConstant_(filterConstant) {}

  void addAcceleration(const motion::Acceleration& sample) override;
  std::string name() const override { return adaptive_ ? "Adaptive Highpass Filter" : "Highpass Filter"; }
  double filterConstant() const { return filterConstant_; }
  double lastAlpha() const { return lastAlpha_; }

 private:
  double filterConstant_;
  double lastX_ = 0, lastY_ = 0, lastZ_ = 0;
  double lastAlpha_ = 0;
};
