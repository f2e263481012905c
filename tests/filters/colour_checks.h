#pragma once
// What the colour filters' suites share: pictures that hold every hue, a
// filter run on a buffer image, table files in a Documents folder of the
// test's own, and the checks each of those filters must pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_layout.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace colour_checks {

struct Rgb {
  int r, g, b;
};

// width x height RGBX bytes (fourth byte 255).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Rgb at(size_t pixel) const { return {bytes[pixel * 4], bytes[pixel * 4 + 1], bytes[pixel * 4 + 2]}; }
  size_t count() const { return bytes.size() / 4; }
};

// Every hue at several saturations and lightnesses, greys from black to white
// included: whatever a range or tone test could miss is somewhere in here.
inline Pixels sweep() {
  Pixels p{48, 48, {}};
  p.bytes.resize(size_t{48} * 48 * 4);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* px = &p.bytes[(size_t(y) * p.width + x) * 4];
      px[0] = uint8_t(x * 255 / 47);
      px[1] = uint8_t(y * 255 / 47);
      px[2] = uint8_t((x * 7 + y * 13) % 256);
      if (x == y) px[0] = px[1] = px[2] = uint8_t(x * 255 / 47);
      px[3] = 255;
    }
  }
  return p;
}

inline Pixels solid(Rgb c) {
  Pixels p{4, 4, {}};
  for (int i = 0; i < 16; ++i) {
    p.bytes.insert(p.bytes.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
  }
  return p;
}

inline Pixels photo() {
  const auto image = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  if (!image) return {};
  return {image->pixelWidth(), image->pixelHeight(), image->copyPixels(gfx::PixelLayout::RGBX)};
}

inline std::shared_ptr<PXImageWrapper> wrap(const Pixels& pixels) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.bytes.data(), pixels.width, pixels.height);
  return image;
}

// The largest difference of any colour channel.
inline int maxColourDifference(const Pixels& a, const uint8_t* b) {
  int worst = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b[i])));
  }
  return worst;
}

inline int luma(Rgb c) { return int(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

inline void setRows(PXFilter& filter, std::span<const std::string_view> names, const std::vector<std::array<float, 4>>& rows) {
  for (size_t i = 0; i < names.size(); ++i) {
    filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rows[i].data(), 4, names[i]);
  }
}

// A table file in Documents, where the table loader looks after the bundle.
inline void writeTable(std::string_view name, const std::function<std::array<uint8_t, 4>(int level)>& entry,
                int32_t width = 256, int32_t height = 1) {
  fnd::BinaryWriter writer;
  writer.writeMagic("PXLUTTEX");
  writer.writeString("1.0");
  writer.writeInt32(width);
  writer.writeInt32(height);
  for (int level = 0; level < 256; ++level) {
    const auto rgba = entry(level);
    writer.writeBytes(rgba.data(), 4);
  }
  ASSERT_TRUE(fnd::writeFileAtomically(fnd::documentsRoot() / std::string(name), writer.data()));
}

class ColourFilterTest : public EngineGLTest {
 protected:
  // The filter run on a buffer image of the pixels; the result read back.
  Pixels run(PXFilter& filter, const Pixels& input) {
    auto image = wrap(input);
    filter.process(*image);
    Pixels out{image->getWidth(), image->getHeight(), {}};
    const uint8_t* bytes = image->getPixelData();
    if (bytes) out.bytes.assign(bytes, bytes + size_t(out.width) * out.height * 4);
    return out;
  }
  Rgb runOn(PXFilter& filter, Rgb colour) { return run(filter, solid(colour)).at(0); }

 private:
  // Tables the tests write go to a Documents folder of their own.
  testsupport::TempDir home_;
  ScopedEnv homeEnv_{"FOTAVIA_HOME", home_.path().string()};
};

// A neutral setting still draws its pass (the image becomes a texture) but
// keeps every colour of every hue and of a photo within one level.
inline void expectNeutralDrawsWithinOne(const std::function<std::shared_ptr<PXFilter>()>& make) {
  const Pixels images[] = {sweep(), photo()};
  ASSERT_FALSE(images[1].bytes.empty());
  for (const Pixels& input : images) {
    auto image = wrap(input);
    make()->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture) << "the pass was skipped";
    ASSERT_EQ(image->getWidth(), input.width);
    ASSERT_EQ(image->getHeight(), input.height);
    EXPECT_LE(maxColourDifference(input, image->getPixelData()), 1);
  }
}

struct BadInput {
  const char* name;
  std::function<std::shared_ptr<PXFilter>()> make;
  const char* logged;  // the log line names the cause
};

// Input that would give a wrong picture leaves the buffer untouched (not
// even converted) and is told in one log line naming the cause.
inline void expectBadInputLeavesTheImage(std::span<const BadInput> cases) {
  const Pixels input = sweep();
  for (const BadInput& c : cases) {
    auto filter = c.make();
    auto image = wrap(input);
    fnd::LogCapture log;
    filter->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData) << c.name << ": the image was converted";
    EXPECT_EQ(maxColourDifference(input, image->getPixelData()), 0) << c.name;
    EXPECT_EQ(log.count(), 1u) << c.name;
    EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name;
  }
}

// Made by its class name with its own names; its panel drives it, so it has
// no registry items.
inline void expectBuiltByClassName(const char* className, const char* internalName, const char* displayName) {
  registerAllFilterClasses();
  const auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  ASSERT_NE(filter, nullptr) << className;
  EXPECT_EQ(filter->internalName(), internalName);
  EXPECT_EQ(filter->name(), displayName);
  EXPECT_EQ(filter->getFilterParameterRegistryItemCount(), 0u) << className;
}

}  // namespace colour_checks
