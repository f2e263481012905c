// The fotavia program: a photo named on the command line is opened as if
// picked, and the headless screenshot is taken once it is shown.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "tests/support/declared_size_jpeg.h"
#include "tests/support/test_support.h"

namespace program_test {

// The program's exit status.
int run(const std::filesystem::path& home, const std::string& arguments) {
  const std::string command = "FOTAVIA_HOME='" + home.string() + "' '" FOTAVIA_PROGRAM "' " + arguments +
                              " > '" + (home / "out.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// R, G, B at (x, y).
std::array<int, 3> pixel(const gfx::Image& image, int x, int y) {
  const fnd::Data rgbx = image.copyPixels(gfx::PixelLayout::RGBX);
  const size_t i = (size_t(y) * image.pixelWidth() + x) * 4;
  return {rgbx[i], rgbx[i + 1], rgbx[i + 2]};
}

TEST(Program, TheScreenshotIsTakenOnceThePhotoIsShown) {
  testsupport::TempDir home;
  const auto photoPath = testsupport::testdataDir() / "chelsea.png";
  const auto shotPath = home.path() / "shot.png";
  ASSERT_EQ(run(home.path(), "--headless --screenshot '" + shotPath.string() + "' '" + photoPath.string() + "'"), 0);
  const auto shot = gfx::decodeImageFile(shotPath.string());
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->pixelWidth(), 750);
  ASSERT_EQ(shot->pixelHeight(), 1334);

  // The photo stands 1:1 in the middle of the preview area (the screen less
  // the 60-point band).
  const auto photo = gfx::decodeImageFile(photoPath.string());
  ASSERT_NE(photo, nullptr);
  const int left = (750 - photo->pixelWidth()) / 2;
  const int top = (1334 - 120 - photo->pixelHeight()) / 2;
  int worst = 0;
  for (const auto& [x, y] : {std::pair{100, 100}, {225, 150}, {400, 250}, {30, 280}}) {
    const auto want = pixel(*photo, x, y);
    int best = 255;  // the corner may fall half a pixel either way
    for (int dx = 0; dx <= 1; ++dx) {
      const auto got = pixel(*shot, left + x + dx, top + y);
      int diff = 0;
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(got[c] - want[c]));
      best = std::min(best, diff);
    }
    worst = std::max(worst, best);
  }
  EXPECT_LE(worst, 3);
}

TEST(Program, APhotoThatCannotBeOpenedFailsTheRun) {
  testsupport::TempDir home;
  const auto notAPhoto = home.path() / "notes.png";
  {
    std::FILE* f = std::fopen(notAPhoto.c_str(), "w");
    std::fputs("not a picture", f);
    std::fclose(f);
  }
  EXPECT_EQ(run(home.path(), "--headless --screenshot '" + (home.path() / "s.png").string() + "' '" +
                                 notAPhoto.string() + "'"),
            1);
  EXPECT_EQ(run(home.path(), "--headless '" + (home.path() / "missing.jpg").string() + "'"), 1);
  {
    std::ifstream log(home.path() / "out.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("missing.jpg\": This photo was not found."), std::string::npos) << said;
  }
  EXPECT_EQ(run(home.path(), "one.png two.png"), 2) << "one photo at most";
  EXPECT_EQ(run(home.path(), "--headless"), 0);
}

TEST(Program, TheReasonGivenIsTheIntakesWhateverAlertIsOnTheScreen) {
  testsupport::TempDir home;
  // Launched often enough that the rating question is due on this launch.
  std::ofstream(home.path() / "defaults.json") << R"({"RatingPrompt.UseCount": 5})";
  const auto large = home.path() / "large.jpg";
  {
    const fnd::Data jpeg = testsupport::jpegDeclaringSize(10000, 7000);
    std::ofstream(large, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
  }
  EXPECT_EQ(run(home.path(), "--headless '" + large.string() + "'"), 1);
  std::ifstream log(home.path() / "out.log");
  const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("large.jpg\": This photo is too large. The editor opens photos of up to 67 megapixels"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("enjoy"), std::string::npos) << said;
}

}  // namespace
