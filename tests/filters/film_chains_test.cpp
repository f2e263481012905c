// The eighteen bundled film chains "01.qtf" ... "18.qtf", read as the analog
// film panel reads them and run on a photo.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/diy_filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace film_chains_test {

class FilmChains : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
  }
};

constexpr int kChains = 18;
constexpr int kWidth = 240;

std::string chainFile(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%02d.qtf", i);
  return name;
}

// Every chain loads, every step of it changes the picture and writes no log
// line (a misspelt setting reads as 0 and logs), and no two chains give
// nearly the same picture.
TEST_F(FilmChains, EachLoadsRunsEveryStepAndLooksItsOwn) {
  const auto photo = effecttest::photoAtWidth("chelsea.png", kWidth);
  ASSERT_TRUE(photo);
  std::vector<Bytes> results;
  for (int i = 1; i <= kChains; ++i) {
    const std::string file = chainFile(i);
    const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(file);
    ASSERT_TRUE(chain) << file;
    EXPECT_EQ(chain->name(), file.substr(0, 2));
    const auto& steps = chain->getFiltersArray();
    EXPECT_GE(steps.size(), 3u) << file;

    auto image = photo->clone();
    for (const auto& step : steps) {
      // A step carries the internal name its panel gives it: an overlay one
      // of the overlay panels', any other its class's own, where it has one.
      const auto fresh = fnd::ClassRegistry<PXFilter>::shared().make(step->className());
      ASSERT_TRUE(fresh);
      if (std::string(step->className()) == "PXOverlayFilter") {
        EXPECT_TRUE(step->internalName() == "paper" || step->internalName() == "noise" ||
                    step->internalName() == "lightleak" || step->internalName() == "vignette")
            << file << ": " << step->internalName();
      } else if (!fresh->internalName().empty()) {
        EXPECT_EQ(step->internalName(), fresh->internalName()) << file;
      }

      const Bytes before = pixelsOf(*image);
      fnd::LogCapture log;
      step->process(*image);
      EXPECT_EQ(log.count(), 0u) << file << ", " << step->className() << ": "
                                 << (log.count() ? log.lines()[0] : "");
      EXPECT_GT(effecttest::meanColourDifference(before, pixelsOf(*image)), 0.5)
          << file << ": " << step->className() << " " << step->name() << " changes nothing";
    }
    // The whole chain as the panel runs it gives the same picture.
    auto whole = photo->clone();
    chain->process(*whole);
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*whole), pixelsOf(*image)), 1) << file;
    results.push_back(pixelsOf(*image));
  }
  ASSERT_EQ(results.size(), size_t(kChains));
  for (int a = 0; a < kChains; ++a) {
    for (int b = a + 1; b < kChains; ++b) {
      EXPECT_GT(effecttest::meanColourDifference(results[a], results[b]), 6.0)
          << chainFile(a + 1) << " and " << chainFile(b + 1) << " look alike";
    }
  }
}

// The eighteen looks side by side, six to a row, against a golden sheet.
TEST_F(FilmChains, ContactSheetMatchesItsGolden) {
  const auto photo = effecttest::photoAtWidth("chelsea.png", kWidth);
  ASSERT_TRUE(photo);
  const int w = photo->getWidth() / 2, h = photo->getHeight() / 2;
  constexpr int kColumns = 6;
  const int rows = (kChains + kColumns - 1) / kColumns;
  Bytes sheet(size_t(w) * kColumns * h * rows * 4, 255);
  for (int i = 1; i <= kChains; ++i) {
    const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(chainFile(i));
    ASSERT_TRUE(chain);
    auto image = photo->clone();
    chain->process(*image);
    const Bytes small = pixelsOf(*effecttest::shrunk(*image, w));
    const int x0 = ((i - 1) % kColumns) * w, y0 = ((i - 1) / kColumns) * h;
    for (int y = 0; y < h; ++y) {
      std::copy_n(small.begin() + std::ptrdiff_t(y) * w * 4, w * 4,
                  sheet.begin() + (std::ptrdiff_t(y0 + y) * w * kColumns + x0) * 4);
    }
  }
  auto picture = std::make_shared<PXImageWrapper>();
  picture->copyPixelData_width_height(sheet.data(), w * kColumns, h * rows);
  EXPECT_TRUE(testsupport::matchesGolden(*picture, "film_chains", 4));
}

// Each saved chain as a user opens it: read from the bundle, applied to a
// test photo, compared with its own expected picture.
class SavedChain : public FilmChains, public ::testing::WithParamInterface<int> {};

TEST_P(SavedChain, AppliedToAPhotoMatchesItsExpectedPicture) {
  const std::string file = chainFile(GetParam());
  const auto photo = effecttest::photoAtWidth("coffee.png", 160);
  ASSERT_TRUE(photo);
  const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(file);
  ASSERT_TRUE(chain) << file;
  auto image = photo->clone();
  fnd::LogCapture log;
  chain->process(*image);
  EXPECT_EQ(log.count(), 0u) << file << ": " << (log.count() ? log.lines()[0] : "");
  EXPECT_TRUE(testsupport::matchesGolden(*image, "film_chains_" + file.substr(0, 2), 4));
}

INSTANTIATE_TEST_SUITE_P(Bundled, SavedChain, ::testing::Range(1, kChains + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return chainFile(info.param).substr(0, 2); });

}  // namespace
