#pragma once
// Easing curves for animations that are stepped frame by frame: each maps the
// elapsed fraction of a duration, t from 0 to 1, to the fraction of the
// movement. Plain values without platform needs, usable on any thread.

#include <memory>

enum PXEasingFunctionType : int {
  kPXEasingFunctionEaseInQuad = 0,
  kPXEasingFunctionEaseOutQuad = 1,
  kPXEasingFunctionEaseInOutQuad = 2,
  kPXEasingFunctionEaseInCubic = 3,
  kPXEasingFunctionEaseOutCubic = 4,
  kPXEasingFunctionEaseInOutCubic = 5,
  kPXEasingFunctionEaseInQuart = 6,
  kPXEasingFunctionEaseOutQuart = 7,
  kPXEasingFunctionEaseInOutQuart = 8,
  kPXEasingFunctionEaseInBack = 9,
  kPXEasingFunctionEaseOutBack = 10,
  kPXEasingFunctionEaseInOutBack = 11,
};

// One of twelve preset cubic Bezier curves from (0, 0) to (1, 1). The input t
// is taken as the curve parameter itself, so only the heights of the two
// inner control points shape the result; the x coordinates are kept but
// never solved for.
class PXEasingFunction {
 public:
  // The straight line until control points are set.
  PXEasingFunction() = default;
  // A type outside the table gives the straight line (logged).
  static std::shared_ptr<PXEasingFunction> initWithEasingFunctionType(int type);

  void setControlPoints(double p1x, double p1y, double p2x, double p2y);
  double evaluateAt(double t) const;

  double p1x() const { return p1x_; }
  double p1y() const { return p1y_; }
  double p2x() const { return p2x_; }
  double p2y() const { return p2y_; }

 private:
  // Thirds make the Bezier height equal to t.
  double p1x_ = 1.0 / 3, p1y_ = 1.0 / 3, p2x_ = 2.0 / 3, p2y_ = 2.0 / 3;
};

class Evaluate {
 public:
  virtual ~Evaluate() = default;
  virtual double evaluateAt(double t) const = 0;
};

// y(t) = t^3 + 3 t (1 - t)^2 first + 3 t^2 (1 - t) second.
class BezierEvaluator : public Evaluate {
 public:
  BezierEvaluator(double first, double second) : firstControlPoint_(first), secondControlPoint_(second) {}
  static std::shared_ptr<BezierEvaluator> initWithFirst_second(double first, double second);

  double evaluateAt(double t) const override;
  double firstControlPoint() const { return firstControlPoint_; }
  double secondControlPoint() const { return secondControlPoint_; }

 private:
  double firstControlPoint_;
  double secondControlPoint_;
};

// y(t) = 1 - scale (e^(-c t) - offset), rising from 0 to 1, fast at first.
// A rate of 0 (or one that is not a finite number) has no decay to speak of:
// the evaluator is then the straight line.
class ExponentialDecayEvaluator : public Evaluate {
 public:
  explicit ExponentialDecayEvaluator(double coefficient);
  static std::shared_ptr<ExponentialDecayEvaluator> initWithCoefficient(double coefficient);

  double evaluateAt(double t) const override;
  double coeff() const { return coeff_; }
  double offset() const { return offset_; }
  double scale() const { return scale_; }

 private:
  double coeff_;
  double offset_;
  double scale_;
};

// The step response of an under-damped oscillator (0 < zeta < 1):
// y(t) = 1 - e^(-zeta omega t) / d x sin(d omega t + phase),
// d = sqrt(1 - zeta^2), phase = atan(d / zeta). Other damping ratios get
// the response of their kind of oscillator (critically damped at 1,
// over-damped above it, undamped at 0 or below; not a finite number counts
// as 1), never a division by zero.
class SecondOrderResponseEvaluator : public Evaluate {
 public:
  SecondOrderResponseEvaluator(double omega, double zeta) : omega_(omega), zeta_(zeta) {}
  static std::shared_ptr<SecondOrderResponseEvaluator> initWithOmega_zeta(double omega, double zeta);

  double evaluateAt(double t) const override;
  double omega() const { return omega_; }
  double zeta() const { return zeta_; }

 private:
  double omega_;
  double zeta_;
};
