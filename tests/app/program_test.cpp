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
#include "platform/graphics/image_ops.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/support/made_photos.h"
#include "tests/support/test_support.h"
#include "tests/support/x_server.h"

namespace program_test {

// The program's exit status.
int run(const std::filesystem::path& home, const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " FOTAVIA_HOME='" + home.string() + "' '" FOTAVIA_PROGRAM "' " + arguments +
                              " > '" + (home / "out.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the last run printed.
std::string said(const std::filesystem::path& home) {
  std::ifstream log(home / "out.log");
  return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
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
  ASSERT_EQ(run(home.path(), "--headless --screenshot '" + shotPath.string() + "' '" + photoPath.string() + "'"), 0)
      << said(home.path());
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

void writeBytes(const std::filesystem::path& path, const fnd::Data& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// The largest difference of any channel between two screenshots of one size.
int largestDifference(const gfx::Image& a, const gfx::Image& b) {
  const fnd::Data x = a.copyPixels(gfx::PixelLayout::RGBX), y = b.copyPixels(gfx::PixelLayout::RGBX);
  if (x.size() != y.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(int(x[i]) - int(y[i])));
  return worst;
}

// A large JPEG is shown first from its reduced decode: the screenshot shows
// it as the full photo's (here the same pixels as a PNG, which is decoded in
// full), placed, sized and turned upright alike.
TEST(Program, ALargeJPEGIsShownAsItsFullDecodeIs) {
  testsupport::TempDir home;
  const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  ASSERT_NE(source, nullptr);
  const auto large = gfx::scaleImage(*source, 1804, 1200, 1);
  ASSERT_NE(large, nullptr);
  // Stored on its side and tagged "turn right".
  const fnd::Data jpeg = gfxtest::withExifOrientation(gfx::encodeJPEG(*large, 92), 6);
  writeBytes(home.path() / "large.jpg", jpeg);
  const auto decoded = gfx::decodeJPEG(jpeg.data(), jpeg.size());
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->orientation(), gfx::Orientation::Right);
  // The same pixels upright, as a PNG (which is decoded in full at intake).
  const auto upright = gfx::bakeOrientation(*decoded, 1200, 1804);
  ASSERT_NE(upright, nullptr);
  writeBytes(home.path() / "large.png", gfx::encodePNG(*upright));

  for (const char* name : {"large.jpg", "large.png"}) {
    const auto shot = home.path() / (std::string(name) + ".shot.png");
    ASSERT_EQ(run(home.path(), "--headless --screenshot '" + shot.string() + "' '" + (home.path() / name).string() + "'"),
              0)
        << name << ": " << said(home.path());
  }
  const auto fromJpeg = gfx::decodeImageFile((home.path() / "large.jpg.shot.png").string());
  const auto fromPng = gfx::decodeImageFile((home.path() / "large.png.shot.png").string());
  ASSERT_NE(fromJpeg, nullptr);
  ASSERT_NE(fromPng, nullptr);
  EXPECT_LE(largestDifference(*fromJpeg, *fromPng), 16) << "a few levels at edges, from the smaller decode";
}

// In a window too, --screenshot waits until the photo is shown (on an X
// server of the test's own; without one to start, a failure where the
// desktop is required, else a skip).
TEST(Program, InAWindowTheScreenshotIsTakenOnceThePhotoIsShown) {
  FOTAVIA_NEEDS_DESKTOP(testsupport::XServer::installed() ? "" : "no X server to start: Xvfb is not installed");
  testsupport::TempDir home;
  const auto server = testsupport::XServer::start("1024x1400x24");
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  const auto photoPath = testsupport::testdataDir() / "chelsea.png";
  const auto shotPath = home.path() / "shot.png";
  ASSERT_EQ(run(home.path(), "--screenshot '" + shotPath.string() + "' '" + photoPath.string() + "'",
                "DISPLAY=" + server->display() + " SDL_AUDIODRIVER=dummy"),
            0)
      << said(home.path());
  const auto shot = gfx::decodeImageFile(shotPath.string());
  ASSERT_NE(shot, nullptr);
  // The photo's centre, where the preview shows it.
  const auto photo = gfx::decodeImageFile(photoPath.string());
  ASSERT_NE(photo, nullptr);
  const double perPoint = shot->pixelWidth() / 375.0;
  const int centreX = shot->pixelWidth() / 2;
  const int centreY = int((shot->pixelHeight() - 60 * perPoint) / 2);
  const auto want = pixel(*photo, photo->pixelWidth() / 2, photo->pixelHeight() / 2);
  const auto got = pixel(*shot, centreX, centreY);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 24) << "channel " << c;
}

// A GL driver that cannot start (none is found where it is looked for). A
// photo decoded in full (a PNG) is shown headless on the CPU alone; in a
// window GL is needed for what follows, and its failure ends the run with
// the reason, instead of a window that stays black. (`timeout` only keeps a
// run that would never end from holding up the suite.)
TEST(Program, APhotoIsShownWithoutGLAndAWindowWithoutGLEnds) {
  const std::string noGL = "LIBGL_DRIVERS_PATH=/nonexistent";
  testsupport::TempDir home;
  const auto photoPath = testsupport::testdataDir() / "chelsea.png";
  const auto shotPath = home.path() / "shot.png";
  ASSERT_EQ(run(home.path(), "--headless --screenshot '" + shotPath.string() + "' '" + photoPath.string() + "'", noGL),
            0)
      << said(home.path());
  const auto shot = gfx::decodeImageFile(shotPath.string());
  ASSERT_NE(shot, nullptr);
  const auto photo = gfx::decodeImageFile(photoPath.string());
  ASSERT_NE(photo, nullptr);
  const auto want = pixel(*photo, photo->pixelWidth() / 2, photo->pixelHeight() / 2);
  const auto got = pixel(*shot, shot->pixelWidth() / 2, (shot->pixelHeight() - 120) / 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 3) << "channel " << c;

  FOTAVIA_NEEDS_DESKTOP(testsupport::XServer::installed() ? "" : "no X server to start: Xvfb is not installed");
  const auto server = testsupport::XServer::start("1024x1400x24");
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  EXPECT_EQ(run(home.path(), "'" + photoPath.string() + "'",
                noGL + " DISPLAY=" + server->display() + " SDL_AUDIODRIVER=dummy timeout 60 env"),
            1)
      << said(home.path());
  const std::string log = said(home.path());
  EXPECT_NE(log.find("fotavia: the window cannot be drawn with OpenGL ES 2.0"), std::string::npos) << log;
  EXPECT_EQ(log.find("handed no GL context"), std::string::npos) << log;
  // The photo's work left for after the start asks nothing of a GL that
  // never started.
  EXPECT_EQ(log.find("before any GL context"), std::string::npos) << log;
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
  EXPECT_NE(said(home.path()).find("missing.jpg\": This photo was not found."), std::string::npos)
      << said(home.path());
  EXPECT_EQ(run(home.path(), "one.png two.png"), 2) << "one photo at most";
  EXPECT_EQ(run(home.path(), "--headless"), 0);
}

// Without a window the run ends at once, with the photo it was reading left
// unread (its read-ahead is let go, not waited for).
TEST(Program, WithoutAWindowTheRunEndsAndSaysWhy) {
  testsupport::TempDir home;
  const auto photo = home.path() / "photo.png";
  const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  ASSERT_NE(source, nullptr);
  writeBytes(photo, gfx::encodePNG(*gfx::scaleImage(*source, 2400, 1800, 1)));
  // A display no server answers on.
  EXPECT_EQ(run(home.path(), "'" + photo.string() + "'", "DISPLAY=:59999"), 1);
  const std::string log = said(home.path());
  EXPECT_NE(log.find("fotavia: no window could be opened on display"), std::string::npos) << log;
}

// The program finds its resources beside it in any build tree (one that
// takes its bundle from another tree too); where it cannot, it says where it
// looked and fails, instead of starting with no strings or icons.
TEST(Program, WithoutItsResourcesTheProgramSaysSoAndFails) {
  testsupport::TempDir home;
  EXPECT_EQ(run(home.path(), "--headless", "env -u FOTAVIA_BUNDLE"), 0) << said(home.path());
  EXPECT_EQ(said(home.path()).find(" in the bundle"), std::string::npos) << said(home.path());

  const auto empty = home.path() / "no-bundle";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(run(home.path(), "--headless", "FOTAVIA_BUNDLE='" + empty.string() + "'"), 1);
  const std::string log = said(home.path());
  EXPECT_NE(log.find("fotavia: the program's resources are missing: " + empty.string()), std::string::npos) << log;
  EXPECT_EQ(log.find(" in the bundle"), std::string::npos) << "it ends before it looks for any";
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
  const std::string log = said(home.path());
  EXPECT_NE(log.find("large.jpg\": This photo is too large. The editor opens photos of up to 67 megapixels"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("enjoy"), std::string::npos) << log;
}

}  // namespace
