/*
 * Generates the control pictures twice and compares the runs by name and bytes, then decodes the
 * listed ones to check their size and ink.
 */
#include "tools/bundlegen/controls_images.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/graphics/codec.h"

namespace controls_images_test {

TEST(ControlsImages, EveryNamedPictureIsDrawnAtBothScalesTheSameWayEachTime) {
  std::vector<bundlegen::GeneratedFile> first, second;
  bundlegen::addControlsImages(first);
  bundlegen::addControlsImages(second);
  // Stops here on a mismatch, since the loop below indexes both lists with one i.
  ASSERT_EQ(first.size(), second.size());
  // Points into first, which must stay unchanged while the map is used.
  std::map<std::string, const fnd::Data*> files;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].relative, second[i].relative);
    EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].relative;
    // emplace reports false for a name already there, which catches duplicates.
    EXPECT_TRUE(files.emplace(first[i].relative, &first[i].bytes).second) << "twice: " << first[i].relative;
  }

  struct Expected {
    const char* name;
    double width, height;  // points
  };
  const Expected expected[] = {
      {"slider_thumb", 24, 24},     {"choosedmark", 18, 18},      {"res_error", 40, 40},
      {"newmark", 8, 8},            {"cam_choose_back", 40, 40},  {"cam_timer", 40, 40},
      {"cam_timer_10", 40, 40},     {"cam_flash_torch", 40, 40},  {"camera_normal", 40, 40},
      {"camera_down", 40, 40},      {"camera_disable", 40, 40},   {"photo_normal", 40, 40},
  };
  for (const Expected& e : expected) {
    for (int scale : {2, 3}) {
      const std::string file = std::string(e.name) + "@" + std::to_string(scale) + "x.png";
      ASSERT_TRUE(files.count(file)) << file;
      auto image = gfx::decodeImage(*files[file]);
      ASSERT_NE(image, nullptr) << file;
      // Points times scale: choosedmark at 3x is 18 * 3 = 54 pixels wide.
      EXPECT_EQ(image->pixelWidth(), int(e.width * scale)) << file;
      EXPECT_EQ(image->pixelHeight(), int(e.height * scale)) << file;
      // Something is drawn, on a transparent ground.
      const fnd::Data rgba = image->copyPixels(gfx::PixelLayout::RGBAStraight);
      size_t inked = 0;
      for (size_t i = 3; i < rgba.size(); i += 4) inked += rgba[i] > 40;  // the disabled states are faint
      // More than a fiftieth of the pixels must have alpha above 40: for 48 x 48 that is 2304 / 50
      // = 46, so at least 47.
      EXPECT_GT(inked, rgba.size() / 4 / 50) << file;
      // Byte 3 is the alpha of the first pixel.
      EXPECT_EQ(rgba[3], 0) << file << " has an opaque corner";
    }
  }
}

}  // namespace
