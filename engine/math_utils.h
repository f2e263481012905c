#pragma once
// Stateless arithmetic shared by the filters, the curve model and the panels.
// Safe to call from any thread.

#include <cstdint>

#include "platform/graphics/geometry.h"

// True for 1, 2, 4, ... and, by the two's-complement rule, for INT32_MIN.
bool isPowerOfTwo(int32_t x);

gfx::Point cubicBezierPoint(gfx::Point p0, gfx::Point p1, gfx::Point p2, gfx::Point p3, double t);

// Hue in degrees; a hue outside [0, 360) is wrapped into it, a non-finite hue
// is taken as 0. Saturation and value are expected in [0, 1].
void hsvToRgb(double h, double s, double v, double& r, double& g, double& b);

// Writes hue in [0, 360), saturation and value in [0, 1] for inputs in [0, 1].
void rgbToHsv(double r, double g, double b, double& h, double& s, double& v);

// Hermite ramp from 0 at e0 to 1 at e1; equal edges make it a hard step at e0.
double smoothStep(double e0, double e1, double x);

// Turns p about the origin by a radians, counter-clockwise when y points up.
gfx::Point rotatePoint(gfx::Point p, double a);

// Crossing of the unbounded line p1-p2 with the unbounded line p3-p4. Parallel
// (or coincident) lines meet nowhere in the finite plane: the result is then
// (+inf, +inf), which a caller looking for the nearest crossing passes over.
gfx::Point lineIntersection(gfx::Point p1, gfx::Point p2, gfx::Point p3, gfx::Point p4);
