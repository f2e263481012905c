#include "filters/lut/preset_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// ---------------------------------------------------------------- shapes

// Per look and channel: the value at level 0, then the levels at which 1 %,
// 10 %, 25 %, 50 %, 75 %, 90 % and 99 % are first reached.
constexpr PXCDFShape kCDFShapes[PXPresetCDFCount] = {
    // BW1: the three channels alike.
    {{0.0271, {0, 1, 7, 59, 165, 216, 240}}, {0.0271, {0, 1, 7, 59, 165, 216, 240}},
     {0.0271, {0, 1, 7, 59, 165, 216, 240}}},
    // BW2: the three channels alike.
    {{0.0748, {0, 2, 41, 103, 175, 226, 255}}, {0.0748, {0, 2, 41, 103, 175, 226, 255}},
     {0.0748, {0, 2, 41, 103, 175, 226, 255}}},
    // BW3
    {{0.0073, {1, 38, 80, 140, 188, 209, 232}}, {0.0078, {1, 38, 80, 140, 188, 209, 232}},
     {0.0073, {1, 38, 80, 140, 188, 209, 232}}},
    // BW5
    {{0.0008, {12, 72, 144, 189, 219, 230, 246}}, {0.0013, {11, 71, 137, 182, 212, 224, 244}},
     {0.0017, {10, 67, 129, 172, 204, 217, 240}}},
    // BW6
    {{0.0000, {15, 24, 32, 45, 72, 126, 217}}, {0.0004, {14, 23, 30, 42, 67, 121, 212}},
     {0.0006, {12, 21, 28, 40, 64, 116, 208}}},
    // Sepia1 (and BW7)
    {{0.0619, {0, 7, 25, 118, 194, 228, 255}}, {0.0773, {0, 2, 7, 71, 153, 200, 255}},
     {0.0927, {0, 1, 6, 42, 118, 180, 254}}},
    // Sepia2
    {{0.0002, {3, 10, 26, 49, 98, 178, 255}}, {0.0005, {4, 9, 19, 35, 72, 144, 249}},
     {0.0720, {0, 2, 8, 19, 45, 107, 239}}},
    // Sepia3
    {{0.0694, {0, 1, 4, 24, 115, 218, 255}}, {0.0697, {0, 1, 3, 24, 85, 192, 250}},
     {0.1039, {0, 0, 2, 11, 25, 136, 218}}},
    // Sepia4
    {{0.0000, {24, 46, 56, 102, 229, 253, 255}}, {0.0000, {13, 40, 50, 86, 206, 245, 252}},
     {0.0102, {0, 21, 31, 60, 160, 192, 197}}},
    // Sepia5
    {{0.0001, {29, 46, 60, 99, 137, 208, 250}}, {0.0014, {36, 49, 61, 93, 126, 196, 242}},
     {0.0049, {20, 34, 44, 67, 92, 156, 208}}},
    // Sepia6
    {{0.0004, {13, 42, 61, 104, 162, 207, 254}}, {0.0030, {6, 29, 46, 85, 146, 195, 250}},
     {0.0233, {0, 9, 19, 46, 102, 163, 246}}},
    // Sepia7
    {{0.0001, {8, 20, 48, 111, 175, 212, 255}}, {0.0025, {4, 16, 38, 90, 151, 196, 251}},
     {0.0108, {0, 11, 29, 70, 130, 181, 248}}},
    // Sepia8
    {{0.0015, {11, 55, 73, 92, 132, 193, 255}}, {0.0050, {5, 47, 64, 83, 121, 183, 253}},
     {0.2648, {0, 0, 0, 7, 52, 138, 252}}},
    // Silver
    {{0.0000, {1, 1, 7, 90, 202, 240, 253}}, {0.0000, {4, 19, 40, 110, 190, 222, 244}},
     {0.0000, {5, 24, 45, 105, 162, 196, 227}}},
};

constexpr std::array<int, 17> kIdentityShape = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                                144, 160, 176, 192, 208, 224, 240, 255};
constexpr std::array<int, 17> kJapan1Green = {0,   18,  37,  56,  74,  92,  111, 129, 147,
                                              164, 181, 198, 212, 224, 235, 245, 255};

constexpr PXJapanShape kJapanShapes[3] = {
    {{30, 60, 86, 110, 131, 150, 167, 182, 194, 205, 215, 224, 231, 238, 245, 250, 255},
     {0, 19, 38, 57, 76, 94, 113, 131, 149, 167, 185, 202, 216, 227, 237, 247, 255},
     kJapan1Green,
     kIdentityShape},
    {{33, 58, 81, 103, 125, 145, 163, 180, 194, 205, 215, 224, 232, 239, 245, 250, 255},
     {0, 11, 22, 34, 46, 59, 72, 85, 99, 113, 129, 144, 161, 178, 195, 212, 230},
     kJapan1Green,
     {0, 14, 28, 43, 57, 71, 85, 100, 114, 128, 142, 157, 171, 185, 199, 214, 227}},
    {{18, 42, 65, 87, 109, 130, 149, 167, 183, 196, 207, 217, 226, 235, 242, 249, 255},
     {28, 48, 67, 86, 104, 121, 136, 151, 163, 175, 185, 195, 204, 212, 220, 227, 233},
     {25, 46, 66, 85, 103, 119, 135, 149, 162, 173, 184, 194, 203, 212, 220, 227, 234},
     {0, 17, 34, 50, 66, 82, 97, 111, 125, 139, 151, 164, 176, 188, 200, 211, 221}},
};

// ---------------------------------------------------------------- interpolation

struct Knot {
  int level;
  double value;
};

// The value at every level 0..255 of the monotone cubic through the knots
// (levels rising from 0 to 255, values never falling): Hermite pieces with
// the slopes of Fritsch and Butland, a weighted harmonic mean of the two
// neighbouring secants (0 where the data stops rising), which keeps every
// piece between its two knots. At a knot the curve is the knot's value exactly.
std::array<double, 256> monotoneCurve(const std::vector<Knot>& knots) {
  const size_t n = knots.size();
  std::vector<double> secant(n - 1);
  for (size_t k = 0; k + 1 < n; ++k) {
    secant[k] = (knots[k + 1].value - knots[k].value) / double(knots[k + 1].level - knots[k].level);
  }
  std::vector<double> slope(n);
  slope[0] = secant[0];
  slope[n - 1] = secant[n - 2];
  for (size_t k = 1; k + 1 < n; ++k) {
    const double before = secant[k - 1];
    const double after = secant[k];
    if (before <= 0 || after <= 0) {
      slope[k] = 0;
      continue;
    }
    const double h0 = knots[k].level - knots[k - 1].level;
    const double h1 = knots[k + 1].level - knots[k].level;
    const double w0 = 2 * h1 + h0;
    const double w1 = h1 + 2 * h0;
    slope[k] = (w0 + w1) / (w0 / before + w1 / after);
  }

  std::array<double, 256> curve{};
  size_t k = 0;
  for (int level = 0; level < 256; ++level) {
    while (k + 2 < n && level >= knots[k + 1].level) ++k;
    if (level == knots[k].level) {
      curve[level] = knots[k].value;
      continue;
    }
    if (level == knots[k + 1].level) {
      curve[level] = knots[k + 1].value;
      continue;
    }
    const double h = knots[k + 1].level - knots[k].level;
    const double t = (level - knots[k].level) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    curve[level] = (2 * t3 - 3 * t2 + 1) * knots[k].value + (t3 - 2 * t2 + t) * h * slope[k] +
                   (-2 * t3 + 3 * t2) * knots[k + 1].value + (t3 - t2) * h * slope[k + 1];
  }
  return curve;
}

// Knots of one channel's distribution: level 0, then each listed level at
// the largest fraction listed for it (a level listed for several fractions
// reaches them all there), then 1.0 at level 255.
std::vector<Knot> cdfKnots(const PXCDFChannelShape& shape) {
  std::vector<Knot> knots = {{0, shape.atZero}};
  for (size_t f = 0; f < PXCDFShapeFractions.size(); ++f) {
    const int level = shape.levels[f];
    if (level == 0) continue;  // reached by the value at level 0 already
    if (knots.back().level == level) {
      knots.back().value = PXCDFShapeFractions[f];
    } else {
      knots.push_back({level, PXCDFShapeFractions[f]});
    }
  }
  if (knots.back().level == 255) {
    // A fraction first reached at the top level: the level below stays
    // just short of it, and the top level holds the rest (clipped whites).
    const double fraction = knots.back().value;
    knots.back() = {254, fraction - 0.001};
    knots.push_back({255, 1.0});
  } else {
    knots.push_back({255, 1.0});
  }
  return knots;
}

void fillChannel(double* out, const PXCDFChannelShape& shape) {
  const std::array<double, 256> curve = monotoneCurve(cdfKnots(shape));
  double previous = 0;
  for (int level = 0; level < 256; ++level) {
    // Rounding must not make the distribution fall or leave 0..1.
    previous = std::clamp(std::max(curve[level], previous), 0.0, 1.0);
    out[level] = previous;
  }
  out[255] = 1.0;
}

PXByteTable byteTable(const std::array<int, 17>& shape) {
  std::vector<Knot> knots;
  for (size_t i = 0; i < shape.size(); ++i) knots.push_back({PXJapanShapeLevels[i], double(shape[i])});
  const std::array<double, 256> curve = monotoneCurve(knots);
  PXByteTable table{};
  for (int level = 0; level < 256; ++level) {
    table[level] = static_cast<uint8_t>(std::lround(std::clamp(curve[level], 0.0, 255.0)));
  }
  return table;
}

int japanIndex(int look) { return look >= 1 && look <= 3 ? look - 1 : 0; }

}  // namespace

const PXCDFShape& PXPresetCDFShapeOf(PXPresetCDF which) { return kCDFShapes[static_cast<int>(which)]; }

const PXReferenceCDF& PXPresetReferenceCDF(PXPresetCDF which) {
  static const std::array<PXReferenceCDF, PXPresetCDFCount> tables = [] {
    std::array<PXReferenceCDF, PXPresetCDFCount> out{};
    for (int i = 0; i < PXPresetCDFCount; ++i) {
      fillChannel(out[i].data(), kCDFShapes[i].red);
      fillChannel(out[i].data() + 256, kCDFShapes[i].green);
      fillChannel(out[i].data() + 512, kCDFShapes[i].blue);
    }
    return out;
  }();
  return tables[static_cast<int>(which)];
}

const PXJapanShape& PXJapanShapeOf(int look) { return kJapanShapes[japanIndex(look)]; }

const PXJapanTables& PXJapanLookupTables(int look) {
  static const std::array<PXJapanTables, 3> tables = [] {
    std::array<PXJapanTables, 3> out{};
    for (int i = 0; i < 3; ++i) {
      out[i] = {byteTable(kJapanShapes[i].all), byteTable(kJapanShapes[i].red), byteTable(kJapanShapes[i].green),
                byteTable(kJapanShapes[i].blue)};
    }
    return out;
  }();
  return tables[japanIndex(look)];
}
