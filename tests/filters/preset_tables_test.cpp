/*
 * Checks the constant data behind the preset looks: the reference distributions used for histogram
 * matching and the byte tables of the Japan looks. Each expanded table is compared with the short
 * shape it is listed by, and has to rise from level to level without falling. A few values are
 * also written out here, because a wrong number in the shape would pass the comparison of a table
 * with its own shape.
 */
#include "filters/lut/preset_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace preset_tables_test {

constexpr PXPresetCDF kAllCDFs[] = {PXPresetCDF::BW1,    PXPresetCDF::BW2,    PXPresetCDF::BW3,    PXPresetCDF::BW5,
                                    PXPresetCDF::BW6,    PXPresetCDF::Sepia1, PXPresetCDF::Sepia2, PXPresetCDF::Sepia3,
                                    PXPresetCDF::Sepia4, PXPresetCDF::Sepia5, PXPresetCDF::Sepia6, PXPresetCDF::Sepia7,
                                    PXPresetCDF::Sepia8, PXPresetCDF::Silver};
// A distribution added to the enum count but not to this list stops the build. Only the number is
// compared, so an entry listed twice would hide one left out.
static_assert(std::size(kAllCDFs) == PXPresetCDFCount);

// The first level at which the channel reaches the fraction, or 256.
int firstLevelReaching(const double* channel, double fraction) {
  for (int level = 0; level < 256; ++level) {
    if (channel[level] >= fraction) return level;
  }
  // 256 lies one past the last level, so it cannot be mistaken for a real answer.
  return 256;
}

TEST(PresetTables, EveryDistributionRisesToExactlyOneThroughItsListedLevels) {
  for (const PXPresetCDF which : kAllCDFs) {
    SCOPED_TRACE("distribution " + std::to_string(static_cast<int>(which)));
    const PXReferenceCDF& cdf = PXPresetReferenceCDF(which);
    const PXCDFShape& shape = PXPresetCDFShapeOf(which);
    const PXCDFChannelShape* channels[] = {&shape.red, &shape.green, &shape.blue};
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      // The three channels lie one after another, 256 values each: red from 0, green from 256,
      // blue from 512.
      const double* channel = cdf.data() + c * 256;
      // Exactly 1, not nearly: a last value just below it would leave a fraction of 1 unreached.
      EXPECT_EQ(channel[255], 1.0);
      EXPECT_EQ(channel[0], channels[c]->atZero);
      for (int level = 1; level < 256; ++level) {
        ASSERT_GE(channel[level], channel[level - 1]) << "falls at " << level;
        ASSERT_LE(channel[level], 1.0) << level;
      }
      for (size_t f = 0; f < PXCDFShapeFractions.size(); ++f) {
        // Sepia4 red lists level 102 for 0.50, which means level 101 is still below one half and
        // level 102 is not.
        EXPECT_EQ(firstLevelReaching(channel, PXCDFShapeFractions[f]), channels[c]->levels[f])
            << "fraction " << PXCDFShapeFractions[f];
      }
    }
  }
}

// A few values read straight off the looks' shapes, so a slip in the data is seen.
TEST(PresetTables, ShapesHoldTheLooksValues) {
  struct Case {
    PXPresetCDF which;
    int channel;
    double fraction;
    int level;
  };
  // Sepia8 blue gives level 0 for 0.25 because its distribution already starts at 0.2648, the
  // value checked below.
  const Case cases[] = {
      {PXPresetCDF::Sepia4, 0, 0.50, 102}, {PXPresetCDF::Sepia4, 2, 0.99, 197}, {PXPresetCDF::Silver, 2, 0.99, 227},
      {PXPresetCDF::BW5, 1, 0.25, 137},    {PXPresetCDF::Sepia8, 2, 0.25, 0},   {PXPresetCDF::BW6, 0, 0.01, 15},
  };
  for (const Case& c : cases) {
    const double* channel = PXPresetReferenceCDF(c.which).data() + c.channel * 256;
    EXPECT_EQ(firstLevelReaching(channel, c.fraction), c.level)
        << static_cast<int>(c.which) << " channel " << c.channel << " fraction " << c.fraction;
  }
  // Index 512 is blue at level 0, and 256 in the next line is green at level 0.
  EXPECT_EQ(PXPresetReferenceCDF(PXPresetCDF::Sepia8)[512], 0.2648);
  EXPECT_EQ(PXPresetReferenceCDF(PXPresetCDF::BW3)[256], 0.0078);

  // BW1 and BW2 treat the three channels alike.
  for (const PXPresetCDF which : {PXPresetCDF::BW1, PXPresetCDF::BW2}) {
    const PXReferenceCDF& cdf = PXPresetReferenceCDF(which);
    for (int level = 0; level < 256; ++level) {
      ASSERT_EQ(cdf[level], cdf[256 + level]) << level;
      ASSERT_EQ(cdf[level], cdf[512 + level]) << level;
    }
  }
}

TEST(PresetTables, JapanTablesRiseThroughTheirListedBytes) {
  for (int look = 1; look <= 3; ++look) {
    SCOPED_TRACE("Japan" + std::to_string(look));
    const PXJapanTables& tables = PXJapanLookupTables(look);
    const PXJapanShape& shape = PXJapanShapeOf(look);
    const std::pair<const PXByteTable*, const std::array<int, 17>*> pairs[] = {
        {&tables.all, &shape.all}, {&tables.red, &shape.red}, {&tables.green, &shape.green}, {&tables.blue, &shape.blue}};
    for (const auto& [table, listed] : pairs) {
      for (size_t i = 0; i < PXJapanShapeLevels.size(); ++i) {
        // The listed bytes pin 17 levels; the rising check below covers the levels between them.
        EXPECT_EQ((*table)[PXJapanShapeLevels[i]], (*listed)[i]) << "level " << PXJapanShapeLevels[i];
      }
      for (int level = 1; level < 256; ++level) ASSERT_GE((*table)[level], (*table)[level - 1]) << level;
    }
  }
  // In the first look the blue table changes nothing, so blue is shaped by the shared table alone.
  for (int level = 0; level < 256; ++level) ASSERT_EQ(PXJapanLookupTables(1).blue[level], level);
  EXPECT_EQ(PXJapanLookupTables(2).green, PXJapanLookupTables(1).green);
  EXPECT_EQ(PXJapanLookupTables(1).all[0], 30);
  EXPECT_EQ(PXJapanLookupTables(2).red[255], 230);
  EXPECT_EQ(PXJapanLookupTables(3).green[112], 149);
}

}  // namespace
