// The GL layer's drawing primitives: offscreen targets, the program cache and
// the context bracket, which the UI layer and the engine both stand on.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/gl/program_cache.h"
#include "platform/gl/target.h"
#include "tests/platform/gl/gl_fixture.h"

namespace target_test {

// Draws, reads back, switches contexts and compiles programs on the display and context pair the
// suite shares. No context is current when a test starts, so each test first checks that state and
// then makes one current itself.
class GlTargetTest : public GlTest {};

TEST_F(GlTargetTest, AnOffscreenTargetClearsAndReadsBackAndRefusesWhatItCannotBe) {
  {
    fnd::LogCapture log;
    // 4 x 4 is an ordinary size, so the refusal can only come from having no context; this must
    // run before the makeCurrent below.
    EXPECT_EQ(gl::OffscreenTarget::create(4, 4), nullptr) << "no context current";
    EXPECT_EQ(log.count(), 1u);
  }
  ASSERT_TRUE(pair_.ui->makeCurrent());
  for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{gl::Caps::maxTextureSize() + 1, 1}}) {
    // A fresh capture for each size, so the count of 1 holds per refusal and does not add up over
    // the loop.
    fnd::LogCapture log;
    EXPECT_EQ(gl::OffscreenTarget::create(w, h), nullptr) << w << " x " << h;
    EXPECT_EQ(log.count(), 1u);
  }

  auto target = gl::OffscreenTarget::create(3, 2);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->texture(), 0u);
  ASSERT_TRUE(target->bindAndClear(1, 0, 0, 1));
  // Only the first row turns blue: the first row in memory is y = 0.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 3, 1);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  std::vector<uint8_t> pixels(3 * 2 * 4);
  ASSERT_TRUE(target->readPixels(pixels.data()));
  // Four bytes a pixel, three pixels a row: i = 3 starts at byte 12, the first pixel of row y = 1,
  // which the scissored clear left red.
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> expected =
        i < 3 ? std::vector<uint8_t>{0, 0, 255, 255} : std::vector<uint8_t>{255, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i * 4, pixels.begin() + i * 4 + 4), expected) << "pixel " << i;
  }

  // A read leaves the binding it found: the target stays the one drawn into.
  auto other = gl::OffscreenTarget::create(3, 2);
  ASSERT_NE(other, nullptr);
  // This leaves `other` bound, so the read of `target` has to put `other` back for the white clear
  // to land there.
  ASSERT_TRUE(other->bindAndClear(0, 1, 0, 1));
  ASSERT_TRUE(target->readPixels(pixels.data()));
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(target->readPixels(pixels.data()));
  EXPECT_EQ(pixels[12], 255) << "the clear after the read went into the read target";
  // Red and white both have 255 in byte 12; only this green byte tells them apart.
  EXPECT_EQ(pixels[13], 0);
  ASSERT_TRUE(other->readPixels(pixels.data()));
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 255);
}

TEST_F(GlTargetTest, TheContextScopePutsBackWhateverWasCurrent) {
  {
    const gl::ContextScope scope(pair_.background);
    EXPECT_TRUE(scope.ok());
    EXPECT_TRUE(pair_.background->isCurrent());
  }
  EXPECT_EQ(gl::Context::current(), nullptr);

  ASSERT_TRUE(pair_.ui->makeCurrent());
  {
    const gl::ContextScope scope(pair_.background);
    EXPECT_TRUE(pair_.background->isCurrent());
  }
  EXPECT_TRUE(pair_.ui->isCurrent());
  {
    // A null context makes the scope fail, and the UI context must still be current after it ends.
    const gl::ContextScope scope(nullptr);
    EXPECT_FALSE(scope.ok());
  }
  EXPECT_TRUE(pair_.ui->isCurrent());

  gl::finishAndClearCurrent();
  EXPECT_EQ(gl::Context::current(), nullptr);
}

constexpr const char* kVertex = R"(attribute vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";
constexpr const char* kFragment = R"(precision mediump float;
void main() { gl_FragColor = vec4(1.0); }
)";

TEST_F(GlTargetTest, TheProgramCacheBuildsEachPairOncePerContextAndReportsAFailureOnce) {
  std::map<std::string, int> loads;
  gl::ProgramCache cache([&loads](std::string_view name) -> std::optional<std::string> {
    // Counted before the name is matched, so failed loads count too.
    ++loads[std::string(name)];
    if (name == "plain.vsh") return kVertex;
    if (name == "plain.fsh") return kFragment;
    if (name == "broken.fsh") return std::string("void main() { this is not GLSL }");
    return std::nullopt;
  });
  {
    fnd::LogCapture log;
    EXPECT_EQ(cache.program("plain", "plain"), 0u) << "no context current";
    EXPECT_EQ(log.count(), 1u);
  }

  ASSERT_TRUE(pair_.ui->makeCurrent());
  const GLuint onUi = cache.program("plain", "plain");
  ASSERT_NE(onUi, 0u);
  EXPECT_EQ(cache.program("plain", "plain"), onUi);

  GLuint onBackground = 0;
  // The UI context stays current on the main thread meanwhile. A failed ASSERT only leaves the
  // lambda, and onBackground, still 0, then fails the check after the join.
  std::thread([&] {
    ASSERT_TRUE(pair_.background->makeCurrent());
    onBackground = cache.program("plain", "plain");
    gl::finishAndClearCurrent();
  }).join();
  EXPECT_NE(onBackground, 0u);
  EXPECT_NE(onBackground, onUi) << "uniform values belong to a program: each context has its own";
  // Three requests, two loads: one per context, with the repeat on the UI context served from the
  // cache.
  EXPECT_EQ(loads["plain.fsh"], 2);

  fnd::LogCapture log;
  EXPECT_EQ(cache.program("plain", "broken"), 0u);
  EXPECT_EQ(log.countContaining("Failed to compile shader"), 1u);
  // Taken after the first failure, however many lines that wrote: the repeat must add none and the
  // missing shader exactly one.
  const size_t lines = log.count();
  EXPECT_EQ(cache.program("plain", "broken"), 0u);
  EXPECT_EQ(cache.program("plain", "missing"), 0u);
  EXPECT_EQ(log.countContaining("Failed to load fragment shader"), 1u);
  EXPECT_EQ(log.count(), lines + 1) << "the broken pair is reported once";
}

}  // namespace
