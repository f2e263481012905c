// Damaged filter records, as a damaged saved chain hands them over: each
// fixture under damaged/ once crashed a render, ran for minutes or asked for
// gigabytes. Beside them, every family's declarations refuse damaged values
// at load, and the passes themselves hold what a caller hands them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/gaussian_blur.h"
#include "filters/effect/lens_blur.h"
#include "filters/frame/frame2_masks.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "tests/support/engine_gl_test.h"

namespace damaged_records_test {

class DamagedRecords : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
  }
};

fnd::Data fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(FOTAVIA_DAMAGED_DIR) / name, std::ios::binary);
  return fnd::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::shared_ptr<PXImageWrapper> gradient(int w, int h) {
  auto pixels = std::make_unique<uint8_t[]>(size_t(w) * size_t(h) * 4);
  for (int i = 0; i < w * h; ++i) {
    pixels[size_t(i) * 4] = uint8_t(i * 7);
    pixels[size_t(i) * 4 + 1] = uint8_t(i * 3);
    pixels[size_t(i) * 4 + 2] = uint8_t(255 - i);
    pixels[size_t(i) * 4 + 3] = 255;
  }
  return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), w, h);
}

TEST_F(DamagedRecords, EachFixtureLoadsBoundedAndRendersAtItsUsualCost) {
  struct Case {
    const char* file;
    const char* className;
    int w, h;
    // The value the record's damaged key holds once loaded.
    const char* key;
    std::function<bool(const PXFilterParameterValueContainer&)> loaded;
    // The largest side the render may leave.
    int maxSide;
    // Whether loading says it changed the value.
    bool logged = true;
  };
  const auto dropped = [](const char* key) {
    return [=](const PXFilterParameterValueContainer& c) { return !c.doesParameterExist(key); };
  };
  const auto intIs = [](const char* key, int32_t v) {
    return [=](const PXFilterParameterValueContainer& c) {
      return c.valueForParameter(key)->type() == PXFilterParameterValueTypeInt && c.getIntValueForParameter(key) == v;
    };
  };
  const auto floatAtMost = [](const char* key, float v) {
    return [=](const PXFilterParameterValueContainer& c) {
      return c.valueForParameter(key)->type() == PXFilterParameterValueTypeFloat &&
             c.getFloatValueForParameter(key) <= v;
    };
  };
  const Case cases[] = {
      // NaN once reached the ring passes' tap index and read far outside their buffer.
      {"tilt_shift_lens_nan.fhd", "PXTiltShiftFilter", 48, 32, "blurValue", dropped("blurValue"), 48},
      {"absurd_dilation_nan.fhd", "PXAbsurdFilter", 48, 32, "dilationStrengthToWidth",
       dropped("dilationStrengthToWidth"), 48},
      // Once an uncaught bad_alloc, and 131 000 passes.
      {"gaussian_radius_int_max.fhd", "PXGaussianBlur2Filter", 48, 32, "blurRadius", intIs("blurRadius", 16384), 48},
      {"gaussian_radius_65536.fhd", "PXGaussianBlur2Filter", 48, 32, "blurRadius", intIs("blurRadius", 16384), 48},
      // The slider's float stored as an int skipped its bounds: 52 s and 21 GB.
      {"circular_blur_int_parameter.fhd", "PXCircularBlurFilter", 64, 48, "parameter", floatAtMost("parameter", 1),
       64},
      // A ring reach that padded a small picture into 18 GB.
      {"lens_blur_sample_radius_1e5.fhd", "PXLensBlur2Filter", 48, 32, "sampleRadiusFactor",
       floatAtMost("sampleRadiusFactor", 64), 48},
      // A 3 x 3 photo once became 16384 x 16384.
      // A 3 x 3 photo once became 16384 x 16384: the zoom is one the panel
      // can store, the canvas it asks for is not.
      {"square_frame_zoom_tiny.fhd", "PXFrameSquareFilter", 3, 3, "zoomScale", floatAtMost("zoomScale", 64), 256,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fnd::Data record = fixture(c.file);
    ASSERT_FALSE(record.empty());
    const auto filter = fnd::ClassRegistry<PXFilter>::shared().make(c.className);
    ASSERT_TRUE(filter);
    {
      fnd::LogCapture log;
      EXPECT_EQ(filter->loadFromData(record), record.size());
      EXPECT_EQ(log.countContaining(c.key), c.logged ? 1u : 0u);
    }
    EXPECT_TRUE(c.loaded(*filter->parameterValueContainer()));
    auto image = gradient(c.w, c.h);
    filter->processGuarded(*image);
    ASSERT_FALSE(image->isEmpty());
    EXPECT_LE(std::max(image->getWidth(), image->getHeight()), c.maxSide);
  }
}

// What loading guards, the passes guard again for callers that set values
// directly: the picture is left as it was, with a log line.
TEST_F(DamagedRecords, PassesRefuseValuesNoRecordCanHold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    PXDilationFilter dilation;
    dilation.setDilationStrengthToWidth(nan);
    auto image = gradient(48, 32);
    const auto before = testsupport::pixelsOf(*image);
    fnd::LogCapture log;
    dilation.process(*image);
    EXPECT_EQ(testsupport::pixelsOf(*image), before);
    EXPECT_EQ(log.count(), 1u);
  }
  {
    PXLensBlur2Filter lens;
    lens.parameterValueContainer()->setFloatValue_forParameter(nan, PXLensBlur2Filter::kSampleRadiusFactor);
    auto image = gradient(48, 32);
    const auto before = testsupport::pixelsOf(*image);
    lens.process(*image);
    EXPECT_EQ(testsupport::pixelsOf(*image), before);
  }
  {
    // A reach of 1e5 ring units on 48 x 32: taps past the picture read its
    // edge, so the margin around it need not be wider than the picture.
    PXLensBlur2Filter far;
    far.parameterValueContainer()->setFloatValue_forParameter(1e5f, PXLensBlur2Filter::kSampleRadiusFactor);
    auto image = gradient(48, 32);
    const auto before = testsupport::pixelsOf(*image);
    far.process(*image);
    EXPECT_NE(testsupport::pixelsOf(*image), before);
  }
  {
    // The widest Gaussian of a picture is as wide as its longer side.
    PXGaussianBlur2Filter huge, widest;
    huge.setBlurRadius(std::numeric_limits<int32_t>::max());
    widest.setBlurRadius(48);
    EXPECT_EQ(huge.blurRadiusFor({48, 32}), 48);
    auto a = gradient(48, 32), b = gradient(48, 32);
    huge.process(*a);
    widest.process(*b);
    EXPECT_EQ(testsupport::pixelsOf(*a), testsupport::pixelsOf(*b));
  }
  {
    PXFrameSquareFilter frame;
    auto& c = *frame.parameterValueContainer();
    c.setIntValue_forParameter(frameSolidColor, PXFrame2Filter::kFrameType);
    c.setFloatValue_forParameter(1e-4f, PXFrame2Filter::kZoomScale);
    c.setFloatValue_forParameter(1, PXFrame2Filter::kInitZoomScale);
    auto image = gradient(3, 3);
    frame.process(*image);
    EXPECT_LE(std::max(image->getWidth(), image->getHeight()), 256);
    const gfx::Size promised = frame.imageSizeAfterProcess({3, 3});
    EXPECT_LE(std::max(promised.width, promised.height), 256.5);
  }
}

// A filter that gives up half-way for want of memory.
class ExhaustedFilter : public PXFilter {
  PX_FILTER_CLASS(ExhaustedFilter)

 public:
  void process(PXImageWrapper& image) override {
    image.setTexture(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        {8, 8}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE));
    throw std::bad_alloc();
  }
};

TEST_F(DamagedRecords, ARenderThatCannotAllocateLeavesTheImageAsItWas) {
  auto image = gradient(48, 32);
  image->getTexture();
  const auto before = testsupport::pixelsOf(*image);
  ExhaustedFilter filter;
  fnd::LogCapture log;
  filter.processGuarded(*image);
  EXPECT_EQ(image->getWidth(), 48);
  EXPECT_EQ(testsupport::pixelsOf(*image), before);
  EXPECT_EQ(log.count(), 1u);
}

// Every family that declares a string, int or array refuses a damaged one
// at load with one line: a string outside its names or grammar is dropped,
// an int outside its range clamped, an array of a length outside its
// declaration dropped.
TEST_F(DamagedRecords, EveryDeclaredStringIntAndArrayIsRefusedAtLoad) {
  std::set<std::string> declaring;
  for (const std::string& className : fnd::ClassRegistry<PXFilter>::shared().names()) {
    // A chain's record holds its steps, not one container: this plain record
    // is not one it reads.
    if (className == "PXDIYFilter") continue;
    const auto probe = fnd::ClassRegistry<PXFilter>::shared().make(className);
    ASSERT_TRUE(probe);
    for (const PXParameterRow& row : probe->recordDeclarations()) {
      const std::string name(row.internalName);
      SCOPED_TRACE(className + " " + name);
      auto source = fnd::ClassRegistry<PXFilter>::shared().make(className);
      // A whole record of the class (some keep their settings outside the
      // container until saved), with one value damaged.
      source->saveToData();
      auto& c = *source->parameterValueContainer();
      std::function<bool(const PXFilterParameterValueContainer&)> refused;
      if (row.type == PXFilterParameterValueTypeString) {
        c.setStringValue_forParameter("\x01../damaged", name);
        refused = [&](const auto& loaded) { return !loaded.doesParameterExist(name); };
      } else if (row.type == PXFilterParameterValueTypeInt) {
        if (row.maxValue >= double(INT32_MAX)) continue;
        c.setIntValue_forParameter(INT32_MAX, name);
        refused = [&](const auto& loaded) { return loaded.getIntValueForParameter(name) == int32_t(row.maxValue); };
      } else if (row.type != PXFilterParameterValueTypeFloat) {
        const auto count = int32_t(row.maxValue) + 1;
        if (row.type == PXFilterParameterValueTypeIntNSArray) {
          c.setIntNSArrayValue_forParameter(std::vector<int32_t>(size_t(count), 1), name);
        } else if (row.type == PXFilterParameterValueTypeCGPointNSArray) {
          c.setCGPointNSArrayValue_forParameter(std::vector<gfx::Point>(size_t(count)), name);
        } else if (row.type == PXFilterParameterValueTypeFloat32CArray) {
          const std::vector<float> values(size_t(count), 0.5f);
          c.setFloat32CArrayValue_count_forParameter(values.data(), uint32_t(count), name);
        } else {
          const std::vector<uint8_t> values(size_t(count), 1);
          c.setUnsignedCharCArrayValue_count_forParameter(values.data(), uint32_t(count), name);
        }
        refused = [&](const auto& loaded) { return !loaded.doesParameterExist(name); };
      } else {
        continue;
      }
      declaring.insert(className);
      fnd::BinaryWriter writer;
      writer.writeMagic("FHD");
      writer.writeString(source->internalName());
      writer.writeString(source->name());
      c.writeBlock(writer);
      const fnd::Data record = writer.take();
      const auto fresh = fnd::ClassRegistry<PXFilter>::shared().make(className);
      fnd::LogCapture log;
      EXPECT_EQ(fresh->loadFromData(record), record.size());
      EXPECT_EQ(log.count(), 1u);
      EXPECT_EQ(log.countContaining(name), 1u);
      EXPECT_TRUE(refused(*fresh->parameterValueContainer()));
    }
  }
  // The families whose records carry strings, ints or arrays.
  for (const char* family : {"PXHalftoneFilter", "PXHatchingFilter", "PXWoodcutFilter", "PXPopArtFilter",
                             "PXOverlayFilter", "PXFrameFilter", "PXFrameSquareFilter", "PXFrameFilmFilter",
                             "PXTiltShiftFilter", "PXGaussianBlur2Filter", "PXMonochromeFilter", "PXBokeh2Filter",
                             "PXCropFilter", "PXPerspectiveCorrectionFilter", "PXCurveFilter", "PXLookupFilter",
                             "PXSelectiveColorFilter", "PXChannelMixerFilter"}) {
    EXPECT_TRUE(declaring.count(family)) << family;
  }
}

// Every key a filter reads is declared, so that loading a record holds it to
// its bounds before any render sees it. Each registered class runs on a
// container that reports any read of an undeclared key: as saved, and with
// every declared number at each end of its range and every declared string
// at a name it allows (other branches read other keys).
TEST_F(DamagedRecords, EveryKeyAFilterReadsIsDeclared) {
  std::mutex mutex;
  std::set<std::string> undeclared;
  for (const std::string& className : fnd::ClassRegistry<PXFilter>::shared().names()) {
    for (const int variant : {0, 1, 2}) {
      const auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
      ASSERT_TRUE(filter);
      filter->saveToData();
      auto& c = *filter->parameterValueContainer();
      std::vector<std::string> declared;
      for (const PXParameterRow& row : filter->recordDeclarations()) {
        declared.emplace_back(row.internalName);
        if (variant == 0) continue;
        const double end = variant == 1 ? row.minValue : row.maxValue;
        if (row.type == PXFilterParameterValueTypeFloat) c.setFloatValue_forParameter(float(end), declared.back());
        if (row.type == PXFilterParameterValueTypeInt) {
          c.setIntValue_forParameter(int32_t(std::clamp(end, -1e6, 1e6)), declared.back());
        }
        if (row.type == PXFilterParameterValueTypeString) {
          if (!row.allowedNames.empty()) {
            c.setStringValue_forParameter(row.allowedNames[variant == 1 ? 0 : row.allowedNames.size() - 1],
                                          declared.back());
          } else if (row.parser) {
            for (const std::string_view table : PXArtLutFilenames) {
              if (!row.parser(table)) continue;
              c.setStringValue_forParameter(table, declared.back());
              break;
            }
          }
        }
      }
      c.reportReadsOutside(declared, [&, className](std::string_view name) {
        const std::lock_guard<std::mutex> lock(mutex);
        undeclared.insert(className + " reads \"" + std::string(name) + "\"");
      });
      auto image = gradient(48, 32);
      filter->imageSizeAfterProcess(image->getSize());
      filter->pointStep(nullptr);
      filter->processGuarded(*image);
      if (const auto copy = filter->clone()) copy->processGuarded(*gradient(48, 32));
    }
  }
  for (const std::string& read : undeclared) ADD_FAILURE() << read;
}

}  // namespace
