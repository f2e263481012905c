#pragma once
// The stored tables of the preset looks: the reference distributions their
// histogram matching follows, and the byte tables of the Japan looks.
//
// Each table is given by a few points of its shape and filled in between by
// a monotone cubic (each piece stays between its two points), so the tables
// are ours, the same on every build, and keep the properties the looks rely
// on: a reference distribution never falls and ends at exactly 1.0, a byte
// table never falls. The tables are built on first use and then read-only,
// safe to share between threads.

#include <array>
#include <cstdint>

// A reference distribution: the cumulative fraction of red for levels 0 to
// 255, then green, then blue.
using PXReferenceCDF = std::array<double, 768>;
using PXByteTable = std::array<uint8_t, 256>;

// The fractions whose levels a distribution's shape lists, in order.
inline constexpr std::array<double, 7> PXCDFShapeFractions = {0.01, 0.10, 0.25, 0.50, 0.75, 0.90, 0.99};

// One channel of a distribution: its value at level 0 and, for each of the
// fractions above, the level at which it first reaches that fraction.
struct PXCDFChannelShape {
  double atZero;
  std::array<int, 7> levels;
};

struct PXCDFShape {
  PXCDFChannelShape red, green, blue;
};

// The distributions, one per look that matches histograms (BW7 shares Sepia1's).
enum class PXPresetCDF { BW1, BW2, BW3, BW5, BW6, Sepia1, Sepia2, Sepia3, Sepia4, Sepia5, Sepia6, Sepia7, Sepia8, Silver };
inline constexpr int PXPresetCDFCount = 14;

const PXCDFShape& PXPresetCDFShapeOf(PXPresetCDF which);
const PXReferenceCDF& PXPresetReferenceCDF(PXPresetCDF which);

// The four byte tables of a Japan look: the colour channels first, then all.
struct PXJapanTables {
  PXByteTable all, red, green, blue;
};

// The byte each Japan table holds at levels 0, 16, 32, ..., 240 and 255.
inline constexpr std::array<int, 17> PXJapanShapeLevels = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                                           144, 160, 176, 192, 208, 224, 240, 255};
struct PXJapanShape {
  std::array<int, 17> all, red, green, blue;
};

// Looks 1 to 3; any other number gives look 1's.
const PXJapanShape& PXJapanShapeOf(int look);
const PXJapanTables& PXJapanLookupTables(int look);
