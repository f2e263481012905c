#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "tests/platform/gl/gl_fixture.h"

namespace context_test {

class GlContexts : public GlTest {};

// A 4 x 2 RGBA image whose every byte differs, first row first.
std::vector<uint8_t> testPixels() {
  std::vector<uint8_t> pixels(4 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(7 + i * 8);
  return pixels;
}

GLuint makeTexture(int width, int height, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return texture;
}

GLuint compile(GLenum type, const char* source) {
  EXPECT_TRUE(gl::isGlslEs100(source));
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  EXPECT_EQ(ok, GL_TRUE);
  return shader;
}

// Draws the texture over the whole of the bound framebuffer, sampling it
// the way every image program does.
void drawTexture(GLuint texture) {
  const char* vertex =
      "attribute vec2 position;\n"
      "attribute vec2 texcoord0;\n"
      "varying vec2 uv;\n"
      "void main() { gl_Position = vec4(position, 0.0, 1.0); uv = texcoord0; }\n";
  const char* fragment =
      "precision mediump float;\n"
      "uniform sampler2D tex0;\n"
      "varying vec2 uv;\n"
      "void main() { gl_FragColor = texture2D(tex0, uv); }\n";
  GLuint program = glCreateProgram();
  GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  glUseProgram(program);

  const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLfloat texcoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
  GLint position = glGetAttribLocation(program, "position");
  GLint texcoord = glGetAttribLocation(program, "texcoord0");
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
  glEnableVertexAttribArray(position);
  glEnableVertexAttribArray(texcoord);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, "tex0"), 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  glDisableVertexAttribArray(position);
  glDisableVertexAttribArray(texcoord);
  glUseProgram(0);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
}

std::vector<uint8_t> readPixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

GLuint attachedTexture() {
  GLint name = -1;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  return static_cast<GLuint>(name);
}

TEST_F(GlContexts, TheDisplayIsOpenedOnceOnTheSurfacelessPlatform) {
  EXPECT_EQ(gl::Display::open(), display_);
  EXPECT_EQ(gl::Display::opened(), display_);
  EXPECT_EQ(display_->platform(), gl::Platform::Surfaceless);
  EXPECT_NE(display_->eglDisplay(), EGL_NO_DISPLAY);
  EXPECT_NE(display_->config(), nullptr);
  EXPECT_TRUE(display_->hasEglExtension("EGL_KHR_surfaceless_context"));
  EXPECT_FALSE(display_->hasEglExtension("EGL_KHR_surfaceless"));
  EXPECT_EQ(pair_.ui->display(), display_);
  EXPECT_EQ(pair_.ui->clientVersion(), 2);
}

// The goldens and the comparisons of GL's pictures with the CPU's hold byte
// for byte only on Mesa's llvmpipe, which CTest selects for every suite: on
// another renderer they would all fail for no fault of the code, and this
// case says why.
TEST_F(GlContexts, DrawWithTheSoftwareRasterizerTheGoldensWereMadeWith) {
  ASSERT_TRUE(pair_.ui->makeCurrent());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(std::string_view(renderer).starts_with("llvmpipe"))
      << "GL renders with " << renderer << ", not llvmpipe: run the suites through CTest, or with the variables "
      << "tests/CMakeLists.txt gives them (LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe)";
}

// A start that fails is tried once more; two in a row fail the open with a
// line that says so. Each case runs in a process of its own, where no display
// is open yet.
TEST(GlDisplayStart, AFailedStartIsTriedOnceMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto openAfterFailures = [](int failures) {
    gl::Display::failNextInitializationsForTesting(failures);
    const auto display = gl::Display::open();
    std::fprintf(stderr, "opened: %s\n", display ? "yes" : "no");
    std::exit(display && display->eglDisplay() != EGL_NO_DISPLAY ? 0 : 1);
  };
  EXPECT_EXIT(openAfterFailures(1), ::testing::ExitedWithCode(0), "eglInitialize failed[^\n]*\n.*opened: yes");
  EXPECT_EXIT(openAfterFailures(2), ::testing::ExitedWithCode(1),
              "could not be started on the surfaceless platform, at the second try either.*opened: no");
}

// The render queue's way: the background context on a worker fills a
// texture and finishes; the main thread then draws it with the UI context.
TEST_F(GlContexts, ATextureMadeInTheBackgroundIsSampledInTheUiContext) {
  const std::vector<uint8_t> pixels = testPixels();
  GLuint texture = 0;
  std::thread worker([&] {
    ASSERT_TRUE(pair_.background->makeCurrent());
    texture = makeTexture(4, 2, pixels.data());
    glFinish();
    EXPECT_TRUE(gl::checkError("background upload"));
    EXPECT_TRUE(gl::Context::clearCurrent());
  });
  worker.join();
  ASSERT_NE(texture, 0u);

  fnd::LogCapture log;
  ASSERT_TRUE(pair_.ui->makeCurrent());
  GLuint target = makeTexture(4, 2, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, pair_.ui->framebuffer());

  // Read straight from the shared texture...
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(readPixels(4, 2), pixels);

  // ...and sampled through a program into a texture of the UI side.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 4, 2);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  drawTexture(texture);
  EXPECT_EQ(readPixels(4, 2), pixels);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &texture);
  EXPECT_TRUE(gl::checkError("ui draw"));
  EXPECT_EQ(log.count(), 0u);
}

// A worker borrows a helper of the owner's share group for a scope (it
// reads the owner's texture there) and gives it back at the scope's end;
// no more than kMaxHelpers are lent at once, and a thread that has a
// context current keeps it and gets none.
TEST_F(GlContexts, HelpersAreLentToWorkersOneAtATimeAndComeBack) {
  const std::vector<uint8_t> pixels = testPixels();
  ASSERT_TRUE(pair_.background->makeCurrent());
  const GLuint texture = makeTexture(4, 2, pixels.data());
  glFinish();
  {
    const gl::HelperContextScope refused(pair_.background);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(pair_.background->isCurrent());
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::shared_ptr<gl::Context>> lent;
    for (int i = 0; i < gl::Context::kMaxHelpers; ++i) lent.push_back(pair_.background->borrowHelper());
    EXPECT_EQ(pair_.background->borrowHelper(), nullptr) << "all are lent";
    for (auto& helper : lent) {
      ASSERT_NE(helper, nullptr);
      pair_.background->giveBackHelper(std::move(helper));
    }
    std::vector<uint8_t> read;
    std::thread worker([&] {
      const gl::HelperContextScope helper(pair_.background);
      ASSERT_TRUE(helper.ok());
      EXPECT_NE(gl::Context::current(), nullptr);
      glBindFramebuffer(GL_FRAMEBUFFER, gl::currentFramebuffer());
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      read = readPixels(4, 2);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    });
    worker.join();
    EXPECT_EQ(read, pixels);
  }
  EXPECT_EQ(pair_.background->helperCount(), gl::Context::kMaxHelpers) << "the same helpers each round";
  glDeleteTextures(1, &texture);
}

TEST_F(GlContexts, EachThreadKeepsItsOwnCurrentContext) {
  fnd::LogCapture log;
  EXPECT_EQ(gl::Context::current(), nullptr);
  ASSERT_TRUE(pair_.ui->makeCurrent());
  EXPECT_EQ(gl::Context::current(), pair_.ui);
  EXPECT_TRUE(pair_.ui->isCurrent());
  EXPECT_TRUE(pair_.ui->makeCurrent());  // again: nothing changes

  std::thread worker([&] {
    EXPECT_EQ(gl::Context::current(), nullptr);
    EXPECT_FALSE(pair_.ui->isCurrent());
    ASSERT_TRUE(pair_.background->makeCurrent());
    EXPECT_EQ(gl::Context::current(), pair_.background);
    EXPECT_EQ(eglGetCurrentContext(), pair_.background->eglContext());
    EXPECT_TRUE(gl::Context::clearCurrent());
    EXPECT_EQ(gl::Context::current(), nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  });
  worker.join();

  EXPECT_EQ(gl::Context::current(), pair_.ui);
  EXPECT_EQ(eglGetCurrentContext(), pair_.ui->eglContext());
  ASSERT_TRUE(pair_.background->makeCurrent());  // switching needs no clear
  EXPECT_EQ(gl::Context::current(), pair_.background);
  EXPECT_FALSE(pair_.ui->isCurrent());
  EXPECT_TRUE(gl::Context::clearCurrent());
  EXPECT_EQ(gl::Context::current(), nullptr);
  EXPECT_TRUE(gl::Context::clearCurrent());  // clearing nothing is fine
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(GlContexts, AContextCurrentOnAnotherThreadIsRefused) {
  ASSERT_TRUE(pair_.ui->makeCurrent());
  fnd::LogCapture log;
  std::thread worker([&] {
    ASSERT_TRUE(pair_.background->makeCurrent());
    EXPECT_FALSE(pair_.ui->makeCurrent());
    // The failed switch leaves the thread where it was.
    EXPECT_EQ(gl::Context::current(), pair_.background);
    EXPECT_EQ(eglGetCurrentContext(), pair_.background->eglContext());
    EXPECT_TRUE(gl::Context::clearCurrent());
  });
  worker.join();
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("eglMakeCurrent failed for context \"ui\": EGL_BAD_ACCESS (0x3002)"),
            1u);

  // Once the main thread lets go, the worker may have it.
  ASSERT_TRUE(gl::Context::clearCurrent());
  bool madeCurrent = false;
  std::thread second([&] {
    madeCurrent = pair_.ui->makeCurrent();
    gl::Context::clearCurrent();
  });
  second.join();
  EXPECT_TRUE(madeCurrent);
}

// A queue thread that ends inside a block must not take the background
// context with it.
TEST_F(GlContexts, AThreadThatEndsReleasesItsContext) {
  std::weak_ptr<gl::Context> watched;
  {
    std::shared_ptr<gl::Context> context = gl::Context::create(display_, pair_.ui.get(), "short");
    ASSERT_NE(context, nullptr);
    watched = context;
    std::thread worker([&] { ASSERT_TRUE(context->makeCurrent()); });
    worker.join();
    fnd::LogCapture log;
    EXPECT_TRUE(context->makeCurrent());
    EXPECT_TRUE(gl::Context::clearCurrent());
    EXPECT_EQ(log.count(), 0u);
  }
  EXPECT_TRUE(watched.expired());
}

// Being current keeps a context alive: the thread's record holds it.
TEST_F(GlContexts, ACurrentContextOutlivesItsLastOtherOwner) {
  std::weak_ptr<gl::Context> watched;
  {
    std::shared_ptr<gl::Context> context = gl::Context::create(display_, nullptr, "held");
    ASSERT_NE(context, nullptr);
    watched = context;
    ASSERT_TRUE(context->makeCurrent());
  }
  ASSERT_FALSE(watched.expired());
  EXPECT_EQ(gl::Context::current(), watched.lock());
  EXPECT_TRUE(gl::checkError("held context"));
  fnd::LogCapture log;
  EXPECT_TRUE(gl::Context::clearCurrent());
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(GlContexts, EachContextHasItsOwnFramebuffer) {
  // Fresh contexts, so that no framebuffer exists yet in either.
  gl::ContextPair pair = gl::createContextPair(display_);
  ASSERT_NE(pair.ui, nullptr);
  fnd::LogCapture log;

  ASSERT_TRUE(pair.ui->makeCurrent());
  GLuint uiFramebuffer = pair.ui->framebuffer();
  ASSERT_NE(uiFramebuffer, 0u);
  EXPECT_EQ(pair.ui->framebuffer(), uiFramebuffer);
  EXPECT_EQ(gl::currentFramebuffer(), uiFramebuffer);
  GLuint texture = makeTexture(2, 2, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, uiFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  EXPECT_EQ(attachedTexture(), texture);

  ASSERT_TRUE(pair.background->makeCurrent());
  // A name taken by someone else in this context first must not be handed
  // out again: a framebuffer name means nothing across contexts.
  GLuint other = 0;
  glGenFramebuffers(1, &other);
  GLuint backgroundFramebuffer = pair.background->framebuffer();
  ASSERT_NE(backgroundFramebuffer, 0u);
  EXPECT_NE(backgroundFramebuffer, other);
  EXPECT_EQ(gl::currentFramebuffer(), backgroundFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, backgroundFramebuffer);
  EXPECT_EQ(attachedTexture(), 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &other);

  ASSERT_TRUE(pair.ui->makeCurrent());
  EXPECT_EQ(pair.ui->framebuffer(), uiFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, uiFramebuffer);
  EXPECT_EQ(attachedTexture(), texture);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &texture);
  EXPECT_TRUE(gl::checkError("framebuffers"));
  EXPECT_EQ(log.count(), 0u);

  // Asking from a thread where the context is not current yields nothing.
  ASSERT_TRUE(gl::Context::clearCurrent());
  EXPECT_EQ(pair.ui->framebuffer(), 0u);
  EXPECT_EQ(gl::currentFramebuffer(), 0u);
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(log.countContaining("not current"), 1u);
  EXPECT_EQ(log.countContaining("no context current"), 1u);
}

TEST_F(GlContexts, ContextsThatCannotBeMadeAreRefusedWithALogLine) {
  fnd::LogCapture log;
  EXPECT_EQ(gl::Context::create(display_, nullptr, "bad", 99), nullptr);
  EXPECT_EQ(gl::Context::create(nullptr, nullptr, "nodisplay"), nullptr);
  ASSERT_EQ(log.count(), 2u);
  EXPECT_EQ(log.countContaining("gl: eglCreateContext failed for context \"bad\": EGL_BAD_"), 1u);
  EXPECT_EQ(log.countContaining("no display for context \"nodisplay\""), 1u);
  EXPECT_EQ(gl::Context::current(), nullptr);
}

}  // namespace
