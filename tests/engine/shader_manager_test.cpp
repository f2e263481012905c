/*
 * Checks how a named vertex and fragment shader pair becomes a linked GL program, and what such
 * programs draw. The first tests drive a manager owned by the fixture: most lay out shader sources
 * in a temporary bundle, ask for pairs on the main thread or inside a render block, and compare
 * the returned name and the captured log lines, with 0 meaning a failed pair. The last two take
 * programs from the shared instance, draw a quad and compare one pixel with worked values. The
 * bundle path is process-wide, so it is set before a request and put back afterwards.
 */
#include "engine/shader_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/texture.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tools/bundlegen/store_writer.h"

namespace shader_manager_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Links with kFragment because both declare v_texcoord0 as a vec2 varying. Neither source has a
// #version line, which GLSL ES takes to mean version 1.00.
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec2 texcoord0;\n"
    "uniform mat4 matrix;\n"
    "varying vec2 v_texcoord0;\n"
    "void main() {\n"
    "  gl_Position = matrix * vec4(position, 0.0, 1.0);\n"
    "  v_texcoord0 = texcoord0;\n"
    "}\n";
const char* const kFragment =
    "precision mediump float;\n"
    "uniform sampler2D tex0;\n"
    "varying vec2 v_texcoord0;\n"
    "void main() { gl_FragColor = texture2D(tex0, v_texcoord0); }\n";
// The statement in main lacks its semicolon, so this text fails to compile whether it is handed
// over as a vertex or as a fragment shader.
const char* const kBroken = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0) }\n";


// Holds what one test changes: a manager with an empty program map, a temporary folder and the
// override of the bundle path. Tests that skip useBundle work with the build's own shaders.
class Shaders : public EngineGLTest {
 protected:
  void TearDown() override {
    // The override has to end before loadData runs, or the store would be read from the test's
    // folder again. For a test that never called useBundle this reset does nothing.
    bundle_.reset();
    PXCoreDataManager::sharedSingleton().loadData();  // the build's own store again
  }

  // Points the bundle at a fresh folder with these plain files and this
  // store. Only while no render block runs: the queue reads the environment.
  void useBundle(const std::vector<bundlegen::StoreFile>& plainFiles,
                 const std::vector<bundlegen::StoreFile>& storeFiles) {
    const fs::path root = dir_.path() / "bundle";
    fs::create_directories(root);
    // The temporary stream closes at the end of the statement, so each file is complete before
    // loadData runs below.
    for (const auto& file : plainFiles) std::ofstream(root / file.name) << file.text;
    // With no store files there is no data.dat at all, so such a bundle offers its plain files and
    // nothing else.
    if (!storeFiles.empty()) {
      const fnd::Data store = bundlegen::encodeShaderStore(storeFiles);
      std::ofstream(root / "data.dat", std::ios::binary)
          .write(reinterpret_cast<const char*>(store.data()), static_cast<std::streamsize>(store.size()));
    }
    // emplace ends an earlier override before it makes the new one. loadData comes last because it
    // needs both the new path and the finished files.
    bundle_.emplace("FOTAVIA_BUNDLE", root.string());
    PXCoreDataManager::sharedSingleton().loadData();
  }

  // The pair built inside a render block, as filters build theirs.
  GLuint buildOnFilterQueue(const char* vs, const char* fs) {
    // program is a plain variable written by the completion block. Setting the atomic done after
    // it makes the value visible to whoever sees done as true, so the two assignments must keep
    // their order.
    std::atomic<bool> done{false};
    GLuint program = 0;
    renderOnFilterQueue([this, vs, fs] { return shaders.getProgramVS_FS(vs, fs); },
                        [&](GLuint built) {
                          program = built;
                          done = true;
                        });
    // ASSERT_TRUE cannot be used in a function that returns a value. If the wait runs out, the
    // test is marked as failed and the initial 0 is returned.
    EXPECT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
    return program;
  }

  // A second request in the same context must be answered from the map:
  // with the sources gone, any rebuild would fail (and log).
  void expectCachedOnFilterQueue(const char* vs, const char* fs, GLuint expected) {
    // The parameter fs does not get in the way of the namespace alias: a name in front of :: is
    // looked up among namespaces and types, not variables. The override still points at the
    // removed folder, so the loadData below finds no store there either.
    fs::remove_all(dir_.path() / "bundle");
    PXCoreDataManager::sharedSingleton().loadData();
    fnd::LogCapture capture;
    // Two signs are checked together: the same name shows that the program was kept, and the empty
    // log shows that no lookup of the removed sources was tried and failed on the way.
    EXPECT_EQ(buildOnFilterQueue(vs, fs), expected);
    EXPECT_EQ(capture.count(), 0u);
  }

  // A manager of the test's own, so each test builds afresh. It lives in the
  // fixture, on the heap: ThreadSanitizer tracks a mutex by its address and
  // never learns that a stack object died, so a later stack mutex at the same
  // address would inherit this one's lock order.
  PXShaderManager shaders;
  // Declared before bundle_, so it is destroyed after it: the folder outlives the override that
  // names it.
  testsupport::TempDir dir_;
  std::optional<ScopedEnv> bundle_;
};

TEST_F(Shaders, BuiltOnTheRenderQueueFromPlainFilesAndCachedByName) {
  useBundle({{"base.vsh", kVertex}, {"base.fsh", kFragment}}, {});
  const GLuint program = buildOnFilterQueue("base", "base");
  // A fatal check, because the cache check below would mean nothing with 0: a failed pair gives 0
  // again on a second request as well.
  ASSERT_NE(program, 0u);
  // The program was built in the render queue's context, while this call runs on the main thread,
  // so it passes only if both contexts are in one share group.
  EXPECT_TRUE(glIsProgram(program)) << "programs are shared with the UI context";
  expectCachedOnFilterQueue("base", "base", program);
}

TEST_F(Shaders, BuiltFromTheShaderStore) {
  // The same pair as in the plain file test, but held in data.dat alone. The cache check then also
  // covers a store that was already read into memory, since the helper loads again after removing
  // the folder.
  useBundle({}, {{"base.vsh", kVertex}, {"base.fsh", kFragment}});
  const GLuint program = buildOnFilterQueue("base", "base");
  ASSERT_NE(program, 0u);
  expectCachedOnFilterQueue("base", "base", program);
}

// Uniform values belong to a program: the render queue and the main thread
// must not draw with one program object, or each overwrites the other's
// projection and samplers.
TEST_F(Shaders, EachContextGetsItsOwnProgram) {
  useBundle({{"base.vsh", kVertex}, {"base.fsh", kFragment}}, {});
  const GLuint onQueue = buildOnFilterQueue("base", "base");
  const GLuint onMain = shaders.getProgramVS_FS("base", "base");
  ASSERT_NE(onQueue, 0u);
  ASSERT_NE(onMain, 0u);
  // Both contexts share one set of program names, so different names do mean different program
  // objects.
  EXPECT_NE(onQueue, onMain);
  // The second request on the main thread must find the main thread's own entry, not the one the
  // queue made first.
  EXPECT_EQ(shaders.getProgramVS_FS("base", "base"), onMain);
}

// Successful programs are kept per context, but a failure is logged once for the pair. The queue
// asks first and causes the line; the main thread then gets 0 as well, and the count stays at 1.
TEST_F(Shaders, AMissingPairIsReportedOnceForBothContexts) {
  useBundle({{"base.vsh", kVertex}}, {});
  fnd::LogCapture capture;
  EXPECT_EQ(buildOnFilterQueue("base", "nosuchshader"), 0u);
  EXPECT_EQ(shaders.getProgramVS_FS("base", "nosuchshader"), 0u);
  EXPECT_EQ(capture.countContaining("Failed to load fragment shader"), 1u);
}

// The store holds broken text under both names. If either source came from there, the compile
// would fail, giving 0 and log lines, so a program with an empty log proves that both plain files
// were used.
TEST_F(Shaders, APlainFileWinsOverTheStore) {
  useBundle({{"base.vsh", kVertex}, {"base.fsh", kFragment}}, {{"base.vsh", kBroken}, {"base.fsh", kBroken}});
  fnd::LogCapture capture;
  EXPECT_NE(shaders.getProgramVS_FS("base", "base"), 0u);
  EXPECT_EQ(capture.count(), 0u);
}

// Runs on the build's own shaders, where "base" exists for both stages. Each case therefore lacks
// exactly one source, and the log line must name the right stage.
TEST_F(Shaders, AMissingSourceGivesZeroLoggedOnce) {
  struct Case {
    const char* vs;
    const char* fs;
    const char* line;
  };
  const Case cases[] = {
      {"base", "nosuchshader", "Failed to load fragment shader"},
      {"nosuchshader", "base", "Failed to load vertex shader"},
  };
  for (const Case& c : cases) {
    fnd::LogCapture capture;
    EXPECT_EQ(shaders.getProgramVS_FS(c.vs, c.fs), 0u);
    // The whole list is compared, so an extra line, such as one from a compile or link tried
    // without the absent source, fails the test too.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    // Emptied so that the second count covers the repeated request alone.
    capture.clear();
    EXPECT_EQ(shaders.getProgramVS_FS(c.vs, c.fs), 0u);
    EXPECT_EQ(capture.count(), 0u) << "a failed pair is not built again";
  }
}

// "blend" exists as a fragment shader only. A map key that ignored the order of the two names
// would answer the swapped request with baseBlend instead of 0, and the failed request must not
// disturb the entry that is already there.
TEST_F(Shaders, PairsInEitherOrderAreDistinctEntries) {
  fnd::LogCapture capture;
  const GLuint baseBlend = shaders.getProgramVS_FS("base", "blend");
  EXPECT_NE(baseBlend, 0u);
  EXPECT_EQ(shaders.getProgramVS_FS("blend", "base"), 0u) << "there is no vertex shader \"blend\"";
  EXPECT_EQ(shaders.getProgramVS_FS("base", "blend"), baseBlend);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Failed to load vertex shader"});
}

TEST_F(Shaders, OnlyGlslEs100IsCompiled) {
  const char* es300 = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  // A #version directive has to come before everything but comments and white space, so it is put
  // in front of the source. This one names the default version, so the shader means the same as
  // kFragment.
  const std::string es100 = std::string("#version 100\n") + kFragment;
  useBundle({{"base.vsh", kVertex}, {"es300.fsh", es300}, {"es100.fsh", es100}}, {});
  fnd::LogCapture capture;
  EXPECT_EQ(shaders.getProgramVS_FS("base", "es300"), 0u);
  // One line in total shows that the source is turned away before it reaches the compiler, since a
  // failed compile logs two lines, as CompileAndLinkFailuresAreLogged shows.
  EXPECT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.countContaining("es300.fsh is not GLSL ES 1.00"), 1u);
  capture.clear();
  EXPECT_NE(shaders.getProgramVS_FS("base", "es100"), 0u);
  EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Shaders, CompileAndLinkFailuresAreLogged) {
  // Valid on its own, but it reads a varying that kVertex does not declare. That mismatch shows up
  // only when the two shaders are linked.
  const char* unlinked =
      "precision mediump float;\n"
      "varying vec2 v_elsewhere;\n"
      "void main() { gl_FragColor = vec4(v_elsewhere, 0.0, 1.0); }\n";
  useBundle({{"base.vsh", kVertex}, {"broken.fsh", kBroken}, {"unlinked.fsh", unlinked}}, {});

  fnd::LogCapture capture;
  EXPECT_EQ(shaders.getProgramVS_FS("base", "broken"), 0u);
  // Fatal, because the lines are indexed below.
  ASSERT_EQ(capture.count(), 2u);
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // rest of the line is the driver's own wording and differs between systems.
  EXPECT_EQ(capture.lines()[0].rfind("Shader compile log:\n", 0), 0u) << capture.lines()[0];
  EXPECT_EQ(capture.lines()[1], std::string("Failed to compile shader:\n") + kBroken);

  capture.clear();
  EXPECT_EQ(shaders.getProgramVS_FS("base", "unlinked"), 0u);
  EXPECT_EQ(capture.countContaining("Failed to link program "), 1u);
  // Separates the two kinds of failure: both stages compiled, so the link message must stand
  // without a compile message.
  EXPECT_EQ(capture.countContaining("Failed to compile"), 0u);
}

// The spin on go holds the render block back until the main thread is about to ask too, so the two
// requests overlap as closely as possible. Each must still end up with its own context's program.
TEST_F(Shaders, RequestsFromBothThreadsAtOnceEachGetTheirContextsProgram) {
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  GLuint onQueue = 0;
  renderOnFilterQueue(
      [&] {
        while (!go) std::this_thread::yield();
        return shaders.getProgramVS_FS("base", "base");
      },
      [&](GLuint program) {
        onQueue = program;
        done = true;
      });
  // Must come before runUntil: the render block spins until it sees this flag, so the wait below
  // would otherwise run to its limit.
  go = true;
  const GLuint onMain = shaders.getProgramVS_FS("base", "base");
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  EXPECT_NE(onMain, 0u);
  EXPECT_NE(onQueue, 0u);
  EXPECT_NE(onQueue, onMain);
  // Asked once more after both builds are done, to show that the queue's result did not replace
  // the main thread's entry.
  EXPECT_EQ(shaders.getProgramVS_FS("base", "base"), onMain);
}

// ---------------------------------------------------------------- the bundle's programs

std::shared_ptr<PXTexture> texture2x1(const uint8_t (&texel)[4]) {
  // Both texels are equal, so the sampled colour does not depend on where or with which filter the
  // texture is read. GL copies the data during the upload, so a local array is enough.
  const uint8_t texels[8] = {texel[0], texel[1], texel[2], texel[3], texel[0], texel[1], texel[2], texel[3]};
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({2, 1}, GL_RGBA, GL_RGBA,
                                                                          GL_UNSIGNED_BYTE, texels, GL_CLAMP_TO_EDGE);
}

// Draws a quad over the whole target with the program and the textures on
// units 0, 1, ... after `uniforms` has set the rest; returns the first pixel.
Bytes drawAndRead(GLuint program, const PXTexture& target, const std::vector<const PXTexture*>& inputs,
                  const std::function<void()>& uniforms) {
  // Attaches the target to the shared framebuffer for the length of this call. It is detached
  // again at the end, so the framebuffer does not keep pointing at a texture the caller is about
  // to release.
  glBindFramebuffer(GL_FRAMEBUFFER, gl::currentFramebuffer());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture(), 0);
  glViewport(0, 0, static_cast<GLsizei>(target.size().width), static_cast<GLsizei>(target.size().height));
  glUseProgram(program);
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Corners in strip order: bottom left, bottom right, top left, top right. With the identity
  // matrix they are clip coordinates and cover the whole viewport.
  const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLfloat texcoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, identity);
  for (size_t unit = 0; unit < inputs.size(); ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, inputs[unit]->texture());
    const std::string sampler = "tex" + std::to_string(unit);
    // If the program has no such sampler, the location is -1 and GL ignores the call.
    glUniform1i(glGetUniformLocation(program, sampler.c_str()), static_cast<GLint>(unit));
  }
  glActiveTexture(GL_TEXTURE0);
  // Runs after glUseProgram because glUniform calls act on the program in use.
  uniforms();
  const GLuint position = static_cast<GLuint>(glGetAttribLocation(program, "position"));
  const GLuint texcoord = static_cast<GLuint>(glGetAttribLocation(program, "texcoord0"));
  // The arrays are read from client memory when glDrawArrays runs, so they must stay in scope
  // until then, and no buffer may be bound to GL_ARRAY_BUFFER or the pointers would be taken as
  // offsets.
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
  glEnableVertexAttribArray(position);
  glEnableVertexAttribArray(texcoord);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(position);
  glDisableVertexAttribArray(texcoord);
  Bytes pixel(4);
  // Has to happen while the target is still attached. One pixel is enough, since inputs of a
  // single colour fill the target evenly.
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixel;
}

void expectNear(const Bytes& actual, const std::vector<int>& expected, const std::string& what) {
  // Guards the indexing below. A fatal failure leaves this helper only; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // Two steps out of 255 leave room for rounding in the shader and in the 8-bit target.
    EXPECT_NEAR(actual[i], expected[i], 2) << what << ", channel " << i;
  }
}

TEST_F(Shaders, BlendMixesOriginalAndFilteredByTheFactor) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "blend");
  ASSERT_NE(program, 0u);
  auto original = texture2x1({200, 100, 0, 255});
  auto filtered = texture2x1({0, 100, 200, 255});
  struct Case {
    float factor;
    std::vector<int> expected;
  };
  // Each channel is original * (1 - factor) + filtered * factor. For 0.25 red is 200 * 0.75 + 0 =
  // 150 and blue is 0 + 200 * 0.25 = 50; green is 100 in both inputs and stays put.
  const Case cases[] = {{0, {200, 100, 0, 255}}, {0.25f, {150, 100, 50, 255}}, {1, {0, 100, 200, 255}}};
  for (const Case& c : cases) {
    // Starts fully transparent, which matches none of the expected colours, so a draw that did
    // nothing would be noticed.
    auto target = texture2x1({0, 0, 0, 0});
    const Bytes pixel = drawAndRead(program, *target, {original.get(), filtered.get()}, [&] {
      glUniform1f(glGetUniformLocation(program, "blendFactor"), c.factor);
    });
    expectNear(pixel, c.expected, "blendFactor " + std::to_string(c.factor));
  }
}

TEST_F(Shaders, BlendModeProgramsCombineWithTheTarget) {
  // Worked red values, with target red 100. Mode 1 at alpha 0.5: 200 * 0.5 + 100 * 0.5 = 150. Mode
  // 2 at 0.5: 200 * 0.5 + 100 = 200. Mode 3: 200 * 100 / 255 = 78, and at 0.5 halfway between 100
  // and 78, so 89. The premultiplied texel adds its 100 unscaled: 100 + 100 * (1 - 128 / 255) =
  // 150. The line program scales by alpha itself: 255 * 0.5 + 100 * 0.5 = 178. Mode 0 replaces the
  // target with the colour.
  struct Case {
    const char* program;
    uint8_t texel[4];
    int mode;
    float color[4];
    std::vector<int> expected;
  };
  // The target holds (100, 150, 200, 255) before each draw.
  const Case cases[] = {
      {"base_blend_mode", {200, 40, 80, 255}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},  // a transparent hole
      {"base_blend_mode", {200, 40, 80, 255}, 0, {1, 0, 0, 1}, {255, 0, 0, 255}},
      {"base_blend_mode", {200, 40, 80, 255}, 1, {1, 1, 1, 1}, {200, 40, 80, 255}},
      {"base_blend_mode", {200, 40, 80, 255}, 1, {1, 1, 1, 0.5f}, {150, 95, 140, 255}},
      {"base_blend_mode", {200, 40, 80, 255}, 1, {1, 0, 0, 1}, {200, 0, 0, 255}},
      {"base_blend_mode", {100, 20, 40, 128}, 1, {1, 1, 1, 1}, {150, 95, 140, 255}},  // premultiplied input
      {"base_blend_mode", {200, 40, 80, 255}, 2, {1, 1, 1, 0.5f}, {200, 170, 240, 255}},  // plus-lighter
      {"base_blend_mode", {200, 40, 80, 255}, 3, {1, 1, 1, 1}, {78, 24, 63, 255}},  // multiply
      {"base_blend_mode", {200, 40, 80, 255}, 3, {1, 1, 1, 0.5f}, {89, 87, 131, 255}},
      {"base_blend_mode", {200, 40, 80, 255}, 7, {1, 1, 1, 1}, {200, 40, 80, 255}},  // unknown: as 1
      {"line_blend_mode", {255, 255, 255, 128}, 1, {1, 1, 1, 1}, {178, 203, 228, 255}},  // straight alpha
      {"fill_blend_mode", {255, 255, 255, 255}, 1, {0, 0, 1, 0.5f}, {50, 75, 228, 255}},
      {"fill_blend_mode", {255, 255, 255, 255}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", c.program);
    ASSERT_NE(program, 0u) << c.program;
    auto source = texture2x1(c.texel);
    // Made anew for every case, because the result depends on what the target held before the
    // draw.
    auto target = texture2x1({100, 150, 200, 255});
    Bytes pixel;
    {
      // The mode goes to two places: this object sets up GL blending, and the blendMode uniform
      // tells the shader. The inner scope ends the object before the check below, which looks at
      // the state it leaves behind.
      PXBlendModeState blending(c.mode);
      pixel = drawAndRead(program, *target, {source.get()}, [&] {
        glUniform4f(glGetUniformLocation(program, "color"), c.color[0], c.color[1], c.color[2], c.color[3]);
        glUniform1i(glGetUniformLocation(program, "blendMode"), c.mode);
      });
    }
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is off again after the draw";
    expectNear(pixel, c.expected, std::string(c.program) + " mode " + std::to_string(c.mode));
  }
}

}  // namespace
