/*
 * Compares the cached GL capabilities with the driver's own answers, replaces them with overrides,
 * and checks extension matching, error reporting and the GLSL version guard. Capabilities are
 * static and shared by all threads, whereas a context is current on one thread at a time, so the
 * tests that question the driver first make the fixture's context current. The version guard works
 * on source text alone and uses no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/foundation/log.h"
#include "tests/platform/gl/gl_fixture.h"

namespace caps_test {

class GlCaps : public GlTest {};

TEST_F(GlCaps, AreReadFromTheDriverOnceAndServedToThreadsWithoutAContext) {
  ASSERT_TRUE(pair_.ui->makeCurrent());
  const std::string driverExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  GLint driverMaxSize = 0;
  GLint driverUnits = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMaxSize);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &driverUnits);
  // From here on this thread has no context, and the worker never gets one, so the values it reads
  // must have been stored earlier.
  ASSERT_TRUE(gl::Context::clearCurrent());

  fnd::LogCapture log;
  std::string extensions;
  int maxSize = 0;
  int units = 0;
  std::thread worker([&] {
    extensions = gl::Caps::extensions();
    maxSize = gl::Caps::maxTextureSize();
    units = gl::Caps::maxTextureImageUnits();
  });
  worker.join();
  EXPECT_EQ(extensions, driverExtensions);
  EXPECT_EQ(maxSize, driverMaxSize);
  EXPECT_EQ(units, driverUnits);
  EXPECT_GE(units, 8);  // the OpenGL ES 2.0 minimum
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(GlCaps, OverridesReplaceTheDriverValuesUntilReset) {
  ASSERT_TRUE(pair_.ui->makeCurrent());
  // Kept to show later that a reset brings back the driver's values and not some fixed defaults.
  const std::string driverExtensions = gl::Caps::extensions();
  const int driverMaxSize = gl::Caps::maxTextureSize();
  const int driverUnits = gl::Caps::maxTextureImageUnits();

  gl::Caps::overrideExtensions("GL_OES_texture_float GL_OES_texture_half_float");
  gl::Caps::overrideMaxTextureSize(2048);
  // Below the minimum of 8 checked above, so an override is taken as given, which lets a weaker
  // device be imitated.
  gl::Caps::overrideMaxTextureImageUnits(4);
  EXPECT_EQ(gl::Caps::extensions(), "GL_OES_texture_float GL_OES_texture_half_float");
  EXPECT_EQ(gl::Caps::maxTextureSize(), 2048);
  EXPECT_EQ(gl::Caps::maxTextureImageUnits(), 4);
  // The overriding list names half-float textures but no half-float color buffer; hasExtension
  // answers from that list.
  EXPECT_FALSE(gl::hasExtension("_color_buffer_half_float"));

  gl::Caps::resetOverrides();
  EXPECT_EQ(gl::Caps::extensions(), driverExtensions);
  EXPECT_EQ(gl::Caps::maxTextureSize(), driverMaxSize);
  EXPECT_EQ(gl::Caps::maxTextureImageUnits(), driverUnits);
}

TEST_F(GlCaps, HasExtensionMatchesAnyPartOfTheString) {
  gl::Caps::overrideExtensions(
      "GL_OES_standard_derivatives GL_OES_texture_float GL_EXT_color_buffer_half_float");
  struct Case {
    const char* text;
    bool found;
  };
  // The text must occur as one unbroken run: "GL_OES_texture_half_float" is not found, although
  // "GL_OES_texture_" and "half_float" both occur separately.
  const Case cases[] = {
      {"GL_OES_texture_float", true},
      {"_color_buffer_half_float", true},  // any vendor's prefix
      {"GL_OES_standard_derivatives", true},
      {"GL_OES_texture_half_float", false},
      {"GL_EXT_shader_framebuffer_fetch", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gl::hasExtension(c.text), c.found) << c.text;

  gl::Caps::overrideExtensions("");
  EXPECT_FALSE(gl::hasExtension("GL_OES_texture_float"));
}

TEST_F(GlCaps, CheckErrorLogsPendingErrorsOnceWithWhere) {
  ASSERT_TRUE(pair_.ui->makeCurrent());
  // GL keeps an error pending until it is read, so anything left from setup is ruled out before
  // the capture starts.
  ASSERT_TRUE(gl::checkError("start"));
  fnd::LogCapture log;
  // Not a valid capability, so GL records GL_INVALID_ENUM. The first check reports and clears it,
  // which is why the second returns true.
  glEnable(0x1234);
  EXPECT_FALSE(gl::checkError("after glEnable"));
  EXPECT_TRUE(gl::checkError("again"));
  // An assertion, because the next line indexes the first log entry.
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.lines()[0], "gl: GL_INVALID_ENUM (0x0500) at after glEnable");
}

TEST(GlslGuard, AcceptsOnlyVersion100) {
  struct Case {
    const char* source;
    bool es100;
  };
  // Comments are skipped before directives are looked for, so a version inside one is ignored,
  // while one following a closed comment counts. Source without a directive passes, as GLSL ES
  // then means version 100. The number is compared whole, so 1000 fails, and a later 300 fails
  // even after a valid 100.
  const Case cases[] = {
      {"precision mediump float;\nvoid main() {}\n", true},
      {"#version 100\nvoid main() {}\n", true},
      {"  #  version   100  \r\nvoid main() {}\n", true},
      {"// #version 300 es\nvoid main() {}\n", true},
      {"/* #version 300 es\n#version 310 es */\nvoid main() {}\n", true},
      {"#define VERSION 300\nvoid main() {}\n", true},
      {"", true},
      {"#version 300 es\nvoid main() {}\n", false},
      {"\n\n   #version 300 es\nvoid main() {}\n", false},
      {"# version 310 es\n", false},
      {"#version 1000\n", false},
      {"#version\n", false},
      {"#version 100 es\n", false},
      {"#version 100\n#version 300 es\n", false},
      {"/* a comment */ #version 300 es\n", false},
      {"#version 300 es", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gl::isGlslEs100(c.source), c.es100) << c.source;
}

}  // namespace
