/*
 * Checks the bundle builder at three levels: the store and table encoders in memory, whole builds
 * in a temporary folder, and the bundle that the build itself produced. The encoder tests read
 * back what was written, the store through PXShaderSourceStore and the tables through readLutFile.
 * The BundleBuild tests start from one small sound job, change it and compare the resulting
 * folders and manifests. The BuiltBundle tests take their folders from build-time macros, and
 * compare the files there with the sources or with a second run of the generators.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/data_store.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "tests/support/test_support.h"
#include "platform/audio/aiff.h"
#include "tools/bundlegen/bundle_builder.h"
#include "tools/bundlegen/camera_sounds.h"
#include "tools/bundlegen/lut_writer.h"
#include "tools/bundlegen/luts.h"
#include "tools/bundlegen/overlay_images.h"
#include "tools/bundlegen/store_writer.h"

namespace fs = std::filesystem;
using bundlegen::Rgba;

namespace {

// Nothing when the file cannot be opened, which keeps a missing file apart from an empty one.
std::optional<fnd::Data> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return fnd::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing file reads as empty text here; a check that must tell the two apart needs readBytes or
// fs::exists.
std::string readText(const fs::path& path) {
  const auto bytes = readBytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void writeText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read at once.
  std::ofstream(path, std::ios::binary) << text;
}

// Every file under root, by '/'-separated relative path, with its bytes.
std::map<std::string, fnd::Data> tree(const fs::path& root) {
  std::map<std::string, fnd::Data> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Keys use '/' on every platform and the map sorts them, so two trees compare equal whatever
    // order the folders were walked in.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = *readBytes(entry.path());
  }
  return files;
}

// Reads a table file the way the texture loader must: every field checked.
struct LutFile {
  int32_t width = 0;
  int32_t height = 0;
  fnd::Data texels;
};
// Fails on a wrong magic or version, a short file, or bytes left over after the texels. It hands
// back width and height without judging them; the caller compares those.
std::optional<LutFile> readLutFile(const fnd::Data& bytes) {
  fnd::BinaryReader r(bytes);
  std::string version;
  LutFile lut;
  // One row of 256 texels of four bytes, a fixed size that does not follow the width and height in
  // the file.
  lut.texels.resize(1024);
  if (!r.readMagic("PXLUTTEX") || !r.readString(version) || version != "1.0" || !r.readInt32(lut.width) ||
      !r.readInt32(lut.height) || !r.readBytes(lut.texels.data(), lut.texels.size()) || r.remaining() != 0) {
    return std::nullopt;
  }
  return lut;
}

// Each channel behaves differently, so swapped channels or a reversed table show up: level 1 gives
// 1, 254, 7, 200.
constexpr bundlegen::LutSpec kRamp = {"test_ramp", [](int level) {
                                        const auto v = static_cast<uint8_t>(level);
                                        return Rgba{v, static_cast<uint8_t>(255 - level), 7, 200};
                                      }};
// Shares the ramp's entry function, so the name is all that can get this table refused.
constexpr bundlegen::LutSpec kBadName = {"Bad-Name", kRamp.entry};
// Each table is sound alone; the repeated name is the fault.
constexpr bundlegen::LutSpec kTwice[] = {kRamp, kRamp};

}  // namespace

TEST(BundlegenStore, ReaderGetsBackEveryPairTheWriterStored) {
  std::string printable;
  // The 95 characters from space to '~', so the long shader below comes to 95 + 2 + 95 = 192
  // characters.
  for (char c = ' '; c <= '~'; ++c) printable.push_back(c);
  const std::vector<bundlegen::StoreFile> files = {
      {"base.vsh", "void main() {}\n"},
      {"long.fsh", printable + "\n\t" + printable},  // several turns of the key
      {"empty.fsh", ""},
  };
  PXShaderSourceStore store;
  fnd::LogCapture log;
  ASSERT_TRUE(store.loadData(bundlegen::encodeShaderStore(files)));
  // The count covers the empty shader too: it must be stored as an entry, not dropped.
  EXPECT_EQ(store.count(), files.size());
  for (const auto& f : files) EXPECT_EQ(store.getData(f.name), f.text) << f.name;
  EXPECT_EQ(log.count(), 0u);
}

TEST(BundlegenLut, WritesA1047ByteTableOfOneRow) {
  const fnd::Data bytes = bundlegen::encodeLutFile(bundlegen::buildLutTable(kRamp));
  ASSERT_EQ(bytes.size(), bundlegen::kLutFileBytes);
  // The texels take 1024 bytes and the two sizes 4 each, which leaves 15 for the magic and the
  // version string.
  ASSERT_EQ(bytes.size(), 1047u);
  const auto lut = readLutFile(bytes);
  ASSERT_TRUE(lut);
  EXPECT_EQ(lut->width, 256);
  EXPECT_EQ(lut->height, 1);
  for (int level : {0, 1, 128, 255}) {
    // Texels lie in level order: level 128 starts at byte 512 and must read 128, 127, 7, 200.
    const uint8_t* t = &lut->texels[4 * level];
    EXPECT_EQ(t[0], level);
    EXPECT_EQ(t[1], 255 - level);
    EXPECT_EQ(t[2], 7);
    EXPECT_EQ(t[3], 200);
  }
  EXPECT_EQ(bundlegen::lutFileName("cafe"), "lut_cafe.tex");
}

TEST(BundlegenLut, EveryShippedTableIsWellFormed) {
  for (const auto& spec : bundlegen::bundleLuts()) {
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_TRUE(bundlegen::isValidLutName(spec.name));
    EXPECT_TRUE(readLutFile(bundlegen::encodeLutFile(bundlegen::buildLutTable(spec))));
  }
}

// A folder with two shaders, a text file and a binary file, and jobs that build them. A test
// changes the job it gets from job() and leaves the fixture's own inputs as they are for the next
// call.
class BundleBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(src() / "base.vsh", "attribute vec2 position;\n");
    writeText(src() / "base.fsh", "precision mediump float;\n");
    writeText(src() / "strings" / "en.json", "{\"Original\": \"Original\"}\n");
    // Not a decodable picture: the PNG signature, then a NUL and a 0xFF. The length of 10 is given
    // because a plain C string would end at the NUL; the bytes show whether a copy is exact.
    writeText(src() / "frame.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  }

  fs::path src() const { return dir_.path() / "src"; }
  fs::path out(const char* name = "out") const { return dir_.path() / name; }

  // Both outputs take their names from `name`, so one test can run several builds side by side:
  // "first" gives the folder first and, next to it, first.manifest. With the manifest outside the
  // folder, tree() lists bundle files alone.
  bundlegen::BundleJob job(const char* name = "out") const {
    bundlegen::BundleJob j;
    j.outDir = out(name);
    j.manifest = dir_.path() / (std::string(name) + ".manifest");
    j.shaders = {src() / "base.vsh", src() / "base.fsh"};
    j.copies = {{src() / "strings" / "en.json", "strings/en.json"}, {src() / "frame.png", "frame.png"}};
    j.luts = luts_;
    return j;
  }

  testsupport::TempDir dir_;
  // Held by the fixture so that the tables outlive every job a test makes from them.
  std::vector<bundlegen::LutSpec> luts_ = {kRamp};
};

TEST_F(BundleBuild, StoresShadersOnlyInTheStoreAndCopiesTheRest) {
  fnd::LogCapture log;
  ASSERT_TRUE(bundlegen::buildBundle(job()));
  EXPECT_EQ(log.count(), 0u);

  const auto files = tree(out());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  // The complete listing in the map's sorted order: a plain base.vsh or base.fsh beside the store
  // would fail here, as would any other extra file.
  EXPECT_EQ(names, (std::vector<std::string>{"data.dat", "frame.png", "lut_test_ramp.tex", "strings/en.json"}));
  EXPECT_EQ(files.at("frame.png"), *readBytes(src() / "frame.png"));
  EXPECT_EQ(files.at("strings/en.json"), *readBytes(src() / "strings" / "en.json"));
  EXPECT_TRUE(readLutFile(files.at("lut_test_ramp.tex")));

  PXShaderSourceStore store;
  ASSERT_TRUE(store.loadFromFile(out() / "data.dat"));
  EXPECT_EQ(store.count(), 2u);
  EXPECT_EQ(store.getData("base.vsh"), readText(src() / "base.vsh"));
  EXPECT_EQ(store.getData("base.fsh"), readText(src() / "base.fsh"));
}

TEST_F(BundleBuild, SameInputsGiveSameBytesWhateverTheSourceOrder) {
  ASSERT_TRUE(bundlegen::buildBundle(job("first")));
  auto second = job("second");
  // The order in which shaders are listed must reach neither the store's bytes nor the manifest.
  std::swap(second.shaders[0], second.shaders[1]);
  ASSERT_TRUE(bundlegen::buildBundle(second));
  EXPECT_EQ(tree(out("first")), tree(out("second")));
  // Calling job() again builds nothing; it works out the same manifest paths as before.
  EXPECT_EQ(readText(job("first").manifest), readText(job("second").manifest));
}

TEST_F(BundleBuild, ARerunDropsWhatLeftTheSourcesAndLeavesUnchangedFilesAlone) {
  ASSERT_TRUE(bundlegen::buildBundle(job()));
  // An hour back, so that a rewrite of the file shows in its time however coarse the file system's
  // clock is.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out() / "strings" / "en.json", old);

  auto rerun = job();
  rerun.copies.pop_back();  // frame.png
  rerun.luts = {};
  writeText(dir_.path() / "keep" / "elsewhere.txt", "not ours");
  ASSERT_TRUE(bundlegen::buildBundle(rerun));

  EXPECT_FALSE(fs::exists(out() / "frame.png"));
  EXPECT_FALSE(fs::exists(out() / "lut_test_ramp.tex"));
  EXPECT_TRUE(fs::exists(out() / "data.dat"));
  // Same bytes alone would not prove that the file was left alone; the old time does.
  EXPECT_EQ(fs::last_write_time(out() / "strings" / "en.json"), old);
  // One relative path a line, sorted, with the dropped picture and table gone.
  EXPECT_EQ(readText(rerun.manifest), "data.dat\nstrings/en.json\n");
}

TEST_F(BundleBuild, RefusesUnsoundInputsBeforeWritingAnything) {
  writeText(src() / "latin1.fsh", "// caf\xe9\n");
  // "void main() {}" is 14 characters; the explicit 15 keeps the NUL after it in the file.
  writeText(src() / "nul.fsh", std::string("void main() {}\0", 15));
  // Another folder but the same file name. The store looks shaders up by file name alone, so this
  // one clashes with the fixture's base.vsh.
  writeText(src() / "other" / "base.vsh", "");
  writeText(src() / "notes.txt", "");
  using Job = bundlegen::BundleJob;
  using Edit = void (*)(Job&, const fs::path&);
  // One refusal: `edit` adds a single fault to a job that would otherwise build, so the failure
  // can be put down to that fault.
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"non-ASCII shader", [](Job& j, const fs::path& s) { j.shaders.push_back(s / "latin1.fsh"); }},
      {"NUL in a shader", [](Job& j, const fs::path& s) { j.shaders.push_back(s / "nul.fsh"); }},
      {"shader name twice", [](Job& j, const fs::path& s) { j.shaders.push_back(s / "other" / "base.vsh"); }},
      {"not a shader", [](Job& j, const fs::path& s) { j.shaders.push_back(s / "notes.txt"); }},
      {"missing shader", [](Job& j, const fs::path& s) { j.shaders.push_back(s / "gone.fsh"); }},
      {"copy out of the bundle", [](Job& j, const fs::path& s) { j.copies.push_back({s / "notes.txt", "../x"}); }},
      {"absolute copy", [](Job& j, const fs::path& s) { j.copies.push_back({s / "notes.txt", "/tmp/x"}); }},
      {"copy over the store", [](Job& j, const fs::path& s) { j.copies.push_back({s / "notes.txt", "data.dat"}); }},
      {"missing copy", [](Job& j, const fs::path& s) { j.copies.push_back({s / "gone.png", "gone.png"}); }},
      {"table name", [](Job& j, const fs::path&) { j.luts = std::span(&kBadName, 1); }},
      {"table twice", [](Job& j, const fs::path&) { j.luts = std::span(kTwice); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The description doubles as the output name, so each case gets a folder and manifest no
    // earlier case could have made, and the checks that they do not exist mean something.
    auto j = job(c.what);
    c.edit(j, src());
    fnd::LogCapture log;
    EXPECT_FALSE(bundlegen::buildBundle(j));
    // A refusal is reported once, neither silently nor as a string of follow-on errors.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_FALSE(fs::exists(j.outDir));
    EXPECT_FALSE(fs::exists(j.manifest));
  }
}

TEST(BuiltBundle, CarriesEveryShaderInItsStoreAndNoPlainShaderFiles) {
  const fs::path built = FOTAVIA_BUILT_BUNDLE_DIR;
  const fs::path source = FOTAVIA_SOURCE_BUNDLE_DIR;
  std::error_code error;
  // Compares the folders themselves, so a symlink or another spelling of the path passes. With the
  // error argument a missing folder fails the check instead of throwing.
  ASSERT_TRUE(fs::equivalent(fnd::bundleRoot(), built, error)) << fnd::bundleRoot() << " is not " << built;
  PXShaderSourceStore store;
  fnd::LogCapture log;
  ASSERT_TRUE(store.loadFromBundle());
  EXPECT_EQ(log.count(), 0u);

  // Without these two, a source folder holding no shaders would match an empty store: the loop
  // would check nothing and the counts would agree on zero.
  EXPECT_TRUE(store.getData("base.vsh"));
  EXPECT_TRUE(store.getData("base.fsh"));
  size_t shaders = 0;
  for (const auto& entry : fs::directory_iterator(source)) {
    const auto extension = entry.path().extension();
    if (extension != ".vsh" && extension != ".fsh") continue;
    ++shaders;
    const auto name = entry.path().filename().string();
    EXPECT_EQ(store.getData(name), readText(entry.path())) << name;
  }
  // The loop finds shaders that are missing or differ; the equal count rules out extra entries,
  // such as one whose source has been deleted.
  EXPECT_EQ(store.count(), shaders);

  for (const auto& entry : fs::recursive_directory_iterator(built)) {
    const auto extension = entry.path().extension();
    EXPECT_TRUE(extension != ".vsh" && extension != ".fsh") << entry.path();
  }
  if (fs::exists(source / "strings" / "en.json")) {
    EXPECT_EQ(readText(built / "strings" / "en.json"), readText(source / "strings" / "en.json"));
  }
}

TEST(BuiltBundle, CarriesTheCountdownBeep) {
  const auto bytes = fnd::readFile(fs::path(FOTAVIA_BUILT_BUNDLE_DIR) / "cam_countdown.aif", 1 << 20);
  ASSERT_TRUE(bytes);
  // The bundled file must be byte for byte what the generator makes now, so a change to the sound
  // needs a rebuilt bundle.
  EXPECT_EQ(*bytes, audio::writeAIFF(bundlegen::countdownBeep()));
  const auto beep = audio::readAIFF(*bytes);
  ASSERT_TRUE(beep);
  EXPECT_EQ(beep->channels, 1);
  EXPECT_EQ(beep->sampleRate, 44100);
  ASSERT_EQ(beep->frameCount(), 4410u);  // 100 ms
  // 1 kHz: a hundred rising zero crossings.
  int rising = 0, peak = 0;
  for (size_t i = 1; i < beep->samples.size(); ++i) {
    // Counts steps from below zero to zero or above. The first sample is 0, so the tone's opening
    // rise is not counted, hence the tolerance of one around 1000 Hz x 0.1 s = 100.
    rising += beep->samples[i - 1] < 0 && beep->samples[i] >= 0;
    peak = std::max(peak, std::abs(int(beep->samples[i])));
  }
  EXPECT_NEAR(rising, 100, 1);
  // An absolute level, because the fade checks in the loop below are measured against the peak and
  // would fit a very faint tone as well.
  EXPECT_GT(peak, 10000);
  // The fades: silent at both ends, still quiet a millisecond in.
  EXPECT_EQ(beep->samples.front(), 0);
  EXPECT_LT(std::abs(int(beep->samples.back())), 50);
  // 44 samples at 44100 Hz are about one millisecond, taken from each end inwards.
  for (size_t i = 0; i < 44; ++i) {
    EXPECT_LT(std::abs(int(beep->samples[i])), peak / 4) << i;
    EXPECT_LT(std::abs(int(beep->samples[beep->samples.size() - 1 - i])), peak / 4) << i;
  }
}

// The overlay images the overlay panels offer, by base name, with the level
// at which each is neutral under its blend mode (white multiplied, black
// added or screened, mid grey under the overlay mode): most of each image
// must sit near it, or the overlay would shift the whole photo.
TEST(BuiltBundle, CarriesEveryOverlayImageNeutralForItsBlendMode) {
  struct Group {
    std::vector<std::string> names;
    double neutral;  // 0 to 1
    // How far the mean level may lie from `neutral`: 1.0 with 0.45 accepts a mean of 0.55 or more.
    double maxMeanDistance;
  };
  // Numbers from 1, padded below ten on request: ("grunge", 5, true) gives grunge01 to grunge05,
  // ("lightleak", 11, false) gives lightleak1 to lightleak11.
  const auto numbered = [](const std::string& prefix, int count, bool twoDigits) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + (twoDigits && i < 10 ? "0" : "") + std::to_string(i));
    return names;
  };
  const Group groups[] = {
      {{"canvas1", "canvas2", "sand", "recycle", "cardboard", "japanese", "wallpaper", "structure1", "structure2",
        "structure3", "peeling", "grunge", "ink"},
       1.0, 0.45},
      {numbered("grunge", 5, true), 0.5, 0.12},
      {{"grunge06", "etching"}, 0.0, 0.2},
      {numbered("lightleak", 11, false), 0.0, 0.35},
      {{"vignette1", "vignette2"}, 1.0, 0.4},
      {{"vignette3", "vignette4"}, 0.0, 0.3},
  };
  const fs::path built = FOTAVIA_BUILT_BUNDLE_DIR;
  std::vector<bundlegen::GeneratedFile> generated;
  // Makes the generated images afresh in memory, to be compared with the bundled files further
  // down.
  bundlegen::addOverlayImages(generated);
  size_t checked = 0;
  for (const Group& group : groups) {
    for (const std::string& name : group.names) {
      fs::path file = built / (name + ".jpg");
      // A .jpg is preferred; the .png name is tried when there is none, and the next check reports
      // a name that has neither.
      if (!fs::exists(file)) file = built / (name + ".png");
      ASSERT_TRUE(fs::exists(file)) << name << " is in the bundle as neither .jpg nor .png";
      const auto image = gfx::decodeImageFile(file.string());
      ASSERT_TRUE(image) << file;
      EXPECT_GE(image->pixelWidth(), 256) << name;
      EXPECT_TRUE(image->isOpaque()) << name << ": the overlay programs do not read alpha";
      const fnd::Data pixels = image->copyPixels(gfx::PixelLayout::RGBX);
      double sum = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        // Every fourth byte is RGBX's unused one and is left out, so the divisor below is three
        // bytes a pixel. A picture of bytes 204 throughout has mean 0.8, 0.2 away from white.
        if (i % 4 != 3) sum += pixels[i] / 255.0;
      }
      const double mean = sum / (pixels.size() / 4 * 3);
      EXPECT_LE(std::abs(mean - group.neutral), group.maxMeanDistance) << name << " has mean level " << mean;
      // A tiled paper repeats, which needs power-of-two sides on every GL.
      if (group.neutral == 1.0 && name.starts_with("canvas")) {
        // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767
        // is 512.
        EXPECT_EQ(image->pixelWidth() & (image->pixelWidth() - 1), 0) << name;
        EXPECT_EQ(image->pixelHeight() & (image->pixelHeight() - 1), 0) << name;
      }
      // The same bytes from a second run of the generator ("grunge" and
      // "etching" come from the frames' images).
      const auto again = std::find_if(generated.begin(), generated.end(), [&](const auto& g) {
        return g.relative == file.filename().string();
      });
      // Images that addOverlayImages does not make have no second copy to compare with, so they
      // end here, uncounted.
      if (again == generated.end()) continue;
      EXPECT_EQ(again->bytes, *readBytes(file)) << name;
      ++checked;
    }
  }
  // Each name occurs once in the groups, so `checked` reaches the generator's total when every
  // generated file was matched; one outside the groups leaves it short.
  EXPECT_EQ(checked, generated.size()) << "the generator makes overlay images no panel offers";
}
