// The GL driver's shader cache on a disk that is full, read-only, or fills
// while GL runs: GL starts, draws, and builds programs it has not built
// before all the same. Each case runs in a process of its own, with the
// cache folder on a small disk of that process alone.

#include <gtest/gtest.h>

#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/gl/driver_cache.h"
#include "platform/gl/gl.h"
#include "platform/gl/program_cache.h"
#include "platform/gl/target.h"
#include "platform/mail/desktop_mail.h"
#include "platform/rating/browser.h"
#include "tests/support/private_disk.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace driver_cache_test {

// Program n draws its own colour, so each is one the driver has not built
// before (its cache on a new disk holds nothing).
std::optional<std::string> shaderText(std::string_view fileName) {
  if (fileName == "quad.vsh") return std::string("attribute vec4 position;\nvoid main() { gl_Position = position; }\n");
  const std::string n(fileName.substr(0, fileName.find('.')));
  return "precision mediump float;\nvoid main() { gl_FragColor = vec4(" + n + ".0 / 16.0, 0.5, 0.25, 1.0); }\n";
}

// Builds program n and draws it over a small target: whether its colour is
// what the target then holds.
bool drawsProgram(int n) {
  const GLuint program = gl::buildProgram("quad", std::to_string(n), shaderText);
  const auto target = gl::OffscreenTarget::create(4, 4);
  if (program == 0 || !target || !target->bind()) return false;
  glUseProgram(program);
  const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLint position = glGetAttribLocation(program, "position");
  glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, 0, quad);
  glEnableVertexAttribArray(GLuint(position));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(GLuint(position));
  std::vector<uint8_t> pixels(4 * 4 * 4);
  if (!target->readPixels(pixels.data())) return false;
  const int red = n * 255 / 16;
  return std::abs(pixels[0] - red) <= 1 && std::abs(pixels[1] - 128) <= 1 && std::abs(pixels[2] - 64) <= 1;
}

// The disk fills when the case starts, as soon as the program has settled
// the cache but before the driver starts (the moment the driver once made its
// index in), or after the first program was drawn.
enum class Fill { AtStart, BeforeGL, Later };

// A variable of the driver's set for the case (none where `name` is null).
struct Asked {
  const char* name = nullptr;
  const char* value = nullptr;
};

// The driver's variables for its cache, which no case takes from the
// test's environment.
const char* const kDriversVariables[] = {
    "MESA_SHADER_CACHE_DIR",       "MESA_GLSL_CACHE_DIR",      "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE",
    "MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_DATABASE", "MESA_DISK_CACHE_MULTI_FILE",
};

// In the case's own process: the cache folder (as the driver finds it
// without a folder of its own, under $XDG_CACHE_HOME) on a disk of `kib`
// KiB in that state, filled at the start or after the first program; GL
// starts on the platform (the X11 one on the X server `xDisplay`) and draws,
// and programs it has not built are built and drawn on the full disk. Any
// other end than 0 names the step that failed.
[[noreturn]] void startAndDraw(const std::string& dir, int kib, testsupport::DiskState state, Fill fill,
                               gl::Platform platform = gl::Platform::Surfaceless, const std::string& xDisplay = "",
                               Asked asked = {}) {
  if (testsupport::mountPrivateDisk(dir.c_str(), kib, state) != 0) std::_Exit(10);
  if (!xDisplay.empty()) setenv("DISPLAY", xDisplay.c_str(), 1);
  for (const char* name : kDriversVariables) unsetenv(name);
  if (asked.name != nullptr) setenv(asked.name, asked.value, 1);
  setenv("XDG_CACHE_HOME", dir.c_str(), 1);
  if (fill == Fill::BeforeGL) {
    gl::keepDriverCacheSafe();
    if (testsupport::fillDisk(dir.c_str()) != 0) std::_Exit(13);
  }
  const auto display = gl::Display::open(platform);
  const gl::ContextPair pair = display ? gl::createContextPair(display) : gl::ContextPair{};
  if (!pair.ui || !pair.ui->makeCurrent()) std::_Exit(11);
  if (!drawsProgram(1)) std::_Exit(12);
  if (fill != Fill::AtStart) {
    if (fill == Fill::Later && testsupport::fillDisk(dir.c_str()) != 0) std::_Exit(13);
    // Several: each new program writes its keys to other pages of the
    // driver's index.
    for (int n = 2; n <= 9; ++n) {
      if (!drawsProgram(n)) std::_Exit(14);
    }
    // The cache was on with room: turning it off always would cost every
    // tool's first preview its compile.
    struct stat index{};
    if (stat((dir + "/mesa_shader_cache/index").c_str(), &index) != 0) std::_Exit(15);
  }
  std::fputs("drawn\n", stderr);
  std::_Exit(0);
}

const char* const kFullDiskSaid =
    "shader cache is off for this run: the disk of [^\n]*/mesa_shader_cache has 0 KiB free.*drawn";

TEST(GlDriverCache, AFullOrReadOnlyDiskTurnsTheCacheOffAndGLGoesOn) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string cache = dir.path().string();
  EXPECT_EXIT(startAndDraw(cache, 2048, testsupport::DiskState::Full, Fill::AtStart), ::testing::ExitedWithCode(0),
              kFullDiskSaid);
  EXPECT_EXIT(startAndDraw(cache, 2048, testsupport::DiskState::ReadOnly, Fill::AtStart),
              ::testing::ExitedWithCode(0),
              "shader cache is off for this run: [^\n]*/mesa_shader_cache is on a read-only disk.*drawn");
}

// The window's display, on the X11 platform, alike (on an X server of the
// test's own).
TEST(GlDriverCache, AFullDiskTurnsTheCacheOffForTheWindowsDisplayToo) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  FOTAVIA_NEEDS_DESKTOP(testsupport::XServer::installed() ? "" : "no X server to start: Xvfb is not installed");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto server = testsupport::XServer::start("320x240x24");
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  testsupport::TempDir dir;
  EXPECT_EXIT(startAndDraw(dir.path().string(), 2048, testsupport::DiskState::Full, Fill::AtStart,
                           gl::Platform::X11, server->display()),
              ::testing::ExitedWithCode(0), kFullDiskSaid);
}

// With room at the start the cache stays on; the disk then fills, before
// the driver has started or after, and the programs built after it are built
// and drawn as before, whatever cache layout the environment asks for.
TEST(GlDriverCache, ADiskThatFillsAfterTheStartEndsNothing) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    Fill fill;
    Asked asked;
  };
  for (const Case c : {Case{Fill::BeforeGL, {}}, Case{Fill::Later, {}},
                       Case{Fill::Later, {"MESA_DISK_CACHE_SINGLE_FILE", "1"}},
                       Case{Fill::Later, {"MESA_DISK_CACHE_DATABASE", "1"}}}) {
    testsupport::TempDir dir;
    EXPECT_EXIT(startAndDraw(dir.path().string(), 4096, testsupport::DiskState::Free, c.fill,
                             gl::Platform::Surfaceless, "", c.asked),
                ::testing::ExitedWithCode(0), "drawn")
        << (c.fill == Fill::BeforeGL ? "filled before the driver started" : "filled after the first program")
        << (c.asked.name ? std::string(", ") + c.asked.name + "=" + c.asked.value : std::string());
  }
}

// A person's variable that keeps the cache on does not keep it on a disk
// that cannot back its index: the index would fault on the first program.
TEST(GlDriverCache, AFullDiskTurnsTheCacheOffWhateverTheEnvironmentAsks) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string cache = dir.path().string();
  for (const Asked asked : {Asked{"MESA_SHADER_CACHE_DISABLE", "false"}, Asked{"MESA_SHADER_CACHE_DISABLE", "0"},
                            Asked{"MESA_GLSL_CACHE_DISABLE", "no"}}) {
    EXPECT_EXIT(startAndDraw(cache, 2048, testsupport::DiskState::Full, Fill::AtStart, gl::Platform::Surfaceless, "",
                             asked),
                ::testing::ExitedWithCode(0), kFullDiskSaid)
        << asked.name << "=" << asked.value;
  }
}

// The folder checked is the one the driver will use, by the driver's own
// rules: its variables first (the older names where the newer are unset),
// then $XDG_CACHE_HOME; none where the person turned the cache off.
TEST(GlDriverCache, TheFolderCheckedIsTheOneTheDriverUses) {
  struct Case {
    const char* shaderDir;
    const char* glslDir;
    const char* shaderDisable;
    const char* glslDisable;
    const char* folder;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "/xdg/mesa_shader_cache"},
      {"/own", "/old", nullptr, nullptr, "/own/mesa_shader_cache"},
      {nullptr, "/old", nullptr, nullptr, "/old/mesa_shader_cache"},
      {"/own", nullptr, "true", nullptr, ""},
      {"/own", nullptr, "1", nullptr, ""},
      {"/own", nullptr, "YES", nullptr, ""},
      {"/own", nullptr, "false", nullptr, "/own/mesa_shader_cache"},
      {"/own", nullptr, "maybe", nullptr, "/own/mesa_shader_cache"},
      {"/own", nullptr, nullptr, "y", ""},
      {"/own", nullptr, "0", "true", "/own/mesa_shader_cache"},
      {"", nullptr, nullptr, nullptr, ""},
  };
  const ScopedEnv xdg("XDG_CACHE_HOME", "/xdg");
  for (const Case& c : cases) {
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    const ScopedEnv shaderDir("MESA_SHADER_CACHE_DIR", value(c.shaderDir));
    const ScopedEnv glslDir("MESA_GLSL_CACHE_DIR", value(c.glslDir));
    const ScopedEnv shaderDisable("MESA_SHADER_CACHE_DISABLE", value(c.shaderDisable));
    const ScopedEnv glslDisable("MESA_GLSL_CACHE_DISABLE", value(c.glslDisable));
    EXPECT_EQ(gl::driverCacheFolder(), c.folder)
        << (c.shaderDir ? c.shaderDir : "-") << " " << (c.glslDir ? c.glslDir : "-") << " "
        << (c.shaderDisable ? c.shaderDisable : "-") << " " << (c.glslDisable ? c.glslDisable : "-");
  }
}

// The size of the driver's index, which it takes as it finds it.
constexpr off_t kIndexBytes = 8 + 65536 * 20;

bool backed(const struct stat& file) { return file.st_size == kIndexBytes && file.st_blocks * 512 >= kIndexBytes; }

// An index an earlier run left: sparse, with a key in it.
constexpr off_t kKeyAt = 8 + 20 * 1000;
constexpr char kKey[] = "a key of an earlier run";

// In the case's own process, with the driver's cache in `root`: the index
// has all its blocks once the display is open, before any context (the
// driver makes or takes its index with the first), keeps the key an earlier
// run left, and is the same file with all its blocks once a program is built.
// Any other end than 0 names the step that failed.
[[noreturn]] void indexBackedBeforeTheDriverStarts(const std::string& root, bool leftByAnEarlierRun) {
  for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE",
                           "MESA_GLSL_CACHE_DISABLE"}) {
    unsetenv(name);
  }
  setenv("MESA_SHADER_CACHE_DIR", root.c_str(), 1);
  const std::string index = root + "/mesa_shader_cache/index";
  if (leftByAnEarlierRun) {
    std::filesystem::create_directories(root + "/mesa_shader_cache");
    FILE* file = std::fopen(index.c_str(), "wb");
    if (file == nullptr || std::fseek(file, kKeyAt, SEEK_SET) != 0 || std::fputs(kKey, file) < 0) std::_Exit(20);
    std::fclose(file);
    std::filesystem::resize_file(index, kIndexBytes);
  }
  const auto display = gl::Display::open(gl::Platform::Surfaceless);
  if (!display) std::_Exit(21);
  struct stat before{};
  if (stat(index.c_str(), &before) != 0) std::_Exit(22);
  if (!backed(before)) std::_Exit(23);
  if (leftByAnEarlierRun) {
    char key[sizeof kKey] = {};
    FILE* file = std::fopen(index.c_str(), "rb");
    if (file == nullptr || std::fseek(file, kKeyAt, SEEK_SET) != 0 || std::fread(key, 1, sizeof key - 1, file) == 0 ||
        std::string(key) != kKey) {
      std::_Exit(24);
    }
    std::fclose(file);
  }
  const gl::ContextPair pair = gl::createContextPair(display);
  if (!pair.ui || !pair.ui->makeCurrent() || !drawsProgram(1)) std::_Exit(25);
  struct stat after{};
  if (stat(index.c_str(), &after) != 0 || after.st_ino != before.st_ino || !backed(after)) std::_Exit(26);
  std::_Exit(0);
}

TEST(GlDriverCache, TheIndexHasAllItsBlocksBeforeTheDriverStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool leftByAnEarlierRun : {false, true}) {
    testsupport::TempDir dir;
    EXPECT_EXIT(indexBackedBeforeTheDriverStarts((dir.path() / "cache").string(), leftByAnEarlierRun),
                ::testing::ExitedWithCode(0), "")
        << (leftByAnEarlierRun ? "an index an earlier run left" : "no index yet");
  }
}

// In the case's own process, with the driver's cache in `root`, which
// cannot be made, and the person asking for the cache: once the display is
// open the cache is off and nothing was made, and GL draws. Any other end
// than 0 names the step that failed.
[[noreturn]] void offWhereTheFolderCannotBeMade(const std::string& root, const std::string& untouched) {
  for (const char* name : {"MESA_GLSL_CACHE_DIR", "MESA_GLSL_CACHE_DISABLE"}) unsetenv(name);
  setenv("MESA_SHADER_CACHE_DIR", root.c_str(), 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
  const auto display = gl::Display::open(gl::Platform::Surfaceless);
  if (!display) std::_Exit(21);
  const char* disable = std::getenv("MESA_SHADER_CACHE_DISABLE");
  if (disable == nullptr || std::string(disable) != "true") std::_Exit(22);
  std::error_code error;
  if (std::filesystem::is_directory(untouched, error)) std::_Exit(23);
  const gl::ContextPair pair = gl::createContextPair(display);
  if (!pair.ui || !pair.ui->makeCurrent() || !drawsProgram(1)) std::_Exit(25);
  std::fputs("drawn\n", stderr);
  std::_Exit(0);
}

TEST(GlDriverCache, AFolderThatCannotBeMadeTurnsTheCacheOffAndLeavesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const std::string file = (dir.path() / "file").string();
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  struct Case {
    std::string root;
    std::string untouched;
  };
  for (const Case& c : {Case{missing + "/cache", missing}, Case{file, file}}) {
    EXPECT_EXIT(offWhereTheFolderCannotBeMade(c.root, c.untouched), ::testing::ExitedWithCode(0),
                "shader cache is off for this run: [^\n]* cannot be made.*drawn")
        << c.root;
  }
}

// The test's environment without the driver's variables for its cache.
std::vector<std::string> environmentWithoutTheDrivers() {
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool driversOwn = false;
    for (const char* name : kDriversVariables) driversOwn = driversOwn || text.substr(0, text.find('=')) == name;
    if (!driversOwn) inherited.emplace_back(text);
  }
  return inherited;
}

// Starts a process of EGL and GL calls alone that builds one program, in
// `environment`: its id, or -1 (with a failure added).
pid_t startCompilingOneProgram(std::vector<std::string> environment) {
  char program[] = FOTAVIA_GL_COMPILE_ONE_PROGRAM;
  char* argv[] = {program, nullptr};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  if (const int error = posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()); error != 0) {
    ADD_FAILURE() << program << ": " << std::strerror(error);
    return -1;
  }
  return child;
}

// Waits for a process startCompilingOneProgram started: empty where it built
// its program, else what became of it.
std::string howItEnded(pid_t child) {
  if (child <= 0) return "it did not start";
  int status = 0;
  if (waitpid(child, &status, 0) != child) return std::string("it was lost: ") + std::strerror(errno);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "GL did not build a program (status " + std::to_string(status) + ")";
  }
  return {};
}

// The driver's reading of the variable that turns its cache off, asked of
// the driver itself: a process of EGL and GL calls alone, with the row's
// values and a cache folder of its own, shows whether the driver makes its
// cache there; the program must read the same. The rows' processes run side
// by side.
TEST(GlDriverCache, TheSwitchIsReadAsTheDriverReadsIt) {
  struct Row {
    const char* shaderDisable;
    const char* glslDisable;
  };
  const Row rows[] = {
      {"1", nullptr},     {"y", nullptr},   {"YES", nullptr},     {"t", nullptr},     {"True", nullptr},
      {"0", nullptr},     {"n", nullptr},   {"no", nullptr},      {"f", nullptr},     {"FALSE", nullptr},
      {"", nullptr},      {"off", nullptr}, {"garbage", nullptr}, {nullptr, nullptr},
      // Of the two names, the newer is read whenever it is set.
      {nullptr, "t"},     {"false", "1"},   {"", "true"},
  };
  const std::vector<std::string> inherited = environmentWithoutTheDrivers();
  auto said = [](const Row& row) {
    return std::string(row.shaderDisable ? row.shaderDisable : "(unset)") + " / " +
           (row.glslDisable ? row.glslDisable : "(unset)");
  };

  struct Run {
    testsupport::TempDir dir;
    pid_t child = -1;
  };
  std::vector<Run> runs(std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::vector<std::string> environment = inherited;
    environment.push_back("MESA_SHADER_CACHE_DIR=" + runs[i].dir.path().string());
    if (rows[i].shaderDisable) environment.push_back(std::string("MESA_SHADER_CACHE_DISABLE=") + rows[i].shaderDisable);
    if (rows[i].glslDisable) environment.push_back(std::string("MESA_GLSL_CACHE_DISABLE=") + rows[i].glslDisable);
    runs[i].child = startCompilingOneProgram(std::move(environment));
  }

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    if (const std::string ended = howItEnded(runs[i].child); !ended.empty()) {
      ADD_FAILURE() << "with " << said(row) << ": " << ended;
      continue;
    }
    const bool driverKeepsIt = std::filesystem::exists(runs[i].dir.path() / "mesa_shader_cache");

    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    const ScopedEnv shaderDir("MESA_SHADER_CACHE_DIR", runs[i].dir.path().string());
    const ScopedEnv glslDir("MESA_GLSL_CACHE_DIR", std::nullopt);
    const ScopedEnv shaderDisable("MESA_SHADER_CACHE_DISABLE", value(row.shaderDisable));
    const ScopedEnv glslDisable("MESA_GLSL_CACHE_DISABLE", value(row.glslDisable));
    EXPECT_EQ(!gl::driverCacheFolder().empty(), driverKeepsIt)
        << "MESA_SHADER_CACHE_DISABLE / MESA_GLSL_CACHE_DISABLE: " << said(row)
        << "; the driver keeps its cache: " << driverKeepsIt;
  }
}

// Whether the driver wrote a key into the index: the program gave it its
// blocks as zeros, and the driver writes each program's key as it builds it.
bool holdsAKey(const std::filesystem::path& index) {
  std::FILE* file = std::fopen(index.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<char> bytes(kIndexBytes);
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return std::any_of(bytes.begin() + std::min<size_t>(read, 8), bytes.begin() + read, [](char c) { return c != 0; });
}

// Whatever cache layout the person's variables ask the driver for, the
// driver keeps its cache in the index the program backed: a process of EGL
// and GL calls alone, started with the environment the program leaves, writes
// its key into that index and makes no other layout's folder. The same
// process with the row's variables as they are shows the layout the driver
// would have used, which the program's one log line must name. The rows'
// processes run side by side.
TEST(GlDriverCache, WhateverLayoutIsAskedTheDriverKeepsToTheBackedIndex) {
  static constexpr const char* kSingleFile = "MESA_DISK_CACHE_SINGLE_FILE";
  static constexpr const char* kDatabase = "MESA_DISK_CACHE_DATABASE";
  static constexpr const char* kMultiFile = "MESA_DISK_CACHE_MULTI_FILE";
  struct Row {
    const char* singleFile;
    const char* database;
    const char* multiFile;
    // The variable the log line names as asking for another layout; none
    // where the driver would have kept the multi-file layout anyway.
    const char* named;
  };
  const Row rows[] = {
      {nullptr, nullptr, nullptr, nullptr},
      {"1", nullptr, nullptr, kSingleFile},
      {"garbage", nullptr, nullptr, nullptr},
      {nullptr, "yes", nullptr, kDatabase},
      // The single-file layout wins where both are asked for.
      {"1", "1", nullptr, kSingleFile},
      {"f", "True", nullptr, kDatabase},
      // Read by newer drivers alone, where a no asks for their default
      // layout; this driver reads the database one's first.
      {nullptr, nullptr, "0", kMultiFile},
      {nullptr, "1", "1", kDatabase},
  };
  auto said = [](const Row& row) {
    auto one = [](const char* v) { return v ? std::string(v) : std::string("(unset)"); };
    return "single-file " + one(row.singleFile) + ", database " + one(row.database) + ", multi-file " +
           one(row.multiFile);
  };
  auto rowsVariables = [](const Row& row) {
    std::vector<std::pair<const char*, const char*>> set;
    if (row.singleFile) set.emplace_back(kSingleFile, row.singleFile);
    if (row.database) set.emplace_back(kDatabase, row.database);
    if (row.multiFile) set.emplace_back(kMultiFile, row.multiFile);
    return set;
  };
  // The driver's words for yes, in any case.
  const char* const kYes[] = {"1", "y", "yes", "t", "true"};
  const std::vector<std::string> inherited = environmentWithoutTheDrivers();

  struct Run {
    testsupport::TempDir asItIs;
    testsupport::TempDir asLeft;
    pid_t driverAlone = -1;
    pid_t afterTheProgram = -1;
    std::vector<std::string> logged;
    ino_t backed = 0;
    std::string multiFileLeft;
  };
  std::vector<Run> runs(std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    Run& run = runs[i];
    std::vector<std::string> environment = inherited;
    environment.push_back("MESA_SHADER_CACHE_DIR=" + run.asItIs.path().string());
    for (const auto& [name, value] : rowsVariables(rows[i])) environment.push_back(std::string(name) + "=" + value);
    run.driverAlone = startCompilingOneProgram(std::move(environment));

    // The program settles the cache in this process, and the driver's
    // process starts with the environment it leaves.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const char* name : kDriversVariables) {
      std::optional<std::string> value;
      if (std::string_view(name) == "MESA_SHADER_CACHE_DIR") value = run.asLeft.path().string();
      for (const auto& [asked, itsValue] : rowsVariables(rows[i])) {
        if (std::string_view(name) == asked) value = itsValue;
      }
      scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    const fnd::LogCapture log;
    gl::settleDriverCache();
    run.logged = log.lines();
    struct stat index{};
    if (stat((run.asLeft.path() / "mesa_shader_cache/index").c_str(), &index) == 0) run.backed = index.st_ino;
    if (const char* multiFile = std::getenv(kMultiFile)) run.multiFileLeft = multiFile;
    environment.clear();
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    run.afterTheProgram = startCompilingOneProgram(std::move(environment));
  }

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const Run& run = runs[i];
    SCOPED_TRACE(said(row));
    const std::string aloneEnded = howItEnded(run.driverAlone);
    const std::string afterEnded = howItEnded(run.afterTheProgram);
    if (!aloneEnded.empty() || !afterEnded.empty()) {
      ADD_FAILURE() << "the driver alone: " << aloneEnded << "; the driver after the program: " << afterEnded;
      continue;
    }

    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(run.asLeft.path())) {
      made.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(made, std::vector<std::string>{"mesa_shader_cache"}) << "the driver's folders after the program";
    const std::filesystem::path index = run.asLeft.path() / "mesa_shader_cache/index";
    struct stat after{};
    EXPECT_TRUE(stat(index.c_str(), &after) == 0 && run.backed == after.st_ino && backed(after) && holdsAKey(index))
        << "the driver's keys are in the index the program backed";

    // Newer drivers read a third variable, which only a yes keeps from
    // their default layout: this one cannot show what they do with it.
    EXPECT_TRUE(std::any_of(std::begin(kYes), std::end(kYes),
                            [&](const char* yes) { return strcasecmp(run.multiFileLeft.c_str(), yes) == 0; }))
        << kMultiFile << " left as \"" << run.multiFileLeft << "\"";

    const bool driverTookAnother = !std::filesystem::exists(run.asItIs.path() / "mesa_shader_cache");
    EXPECT_EQ(driverTookAnother, row.named != nullptr && row.named != kMultiFile)
        << "left alone, the driver took another layout";
    if (row.named == nullptr) {
      EXPECT_EQ(run.logged, std::vector<std::string>{});
    } else {
      const char* value = row.named == kSingleFile ? row.singleFile
                          : row.named == kDatabase ? row.database
                                                   : row.multiFile;
      const std::string expected = std::string("not the one ") + row.named + "=" + value + " asks for";
      EXPECT_TRUE(run.logged.size() == 1 && run.logged[0].find(expected) != std::string::npos)
          << "one line saying \"" << expected << "\" in: " << testing::PrintToString(run.logged);
    }
  }
}

// An account whose entry is larger than the buffer first offered: the
// lookup answers ERANGE until the buffer holds it.
constexpr size_t kEntryBytes = 100000;
constexpr char kLongHome[] = "/home/an-account-of-a-long-entry";
int lookupOfALongEntry(uid_t, passwd* entry, char* buffer, size_t size, passwd** found) {
  *found = nullptr;
  if (size < kEntryBytes) return ERANGE;
  std::memcpy(buffer, kLongHome, sizeof kLongHome);
  *entry = passwd{};
  entry->pw_dir = buffer;
  *found = entry;
  return 0;
}
int lookupNeverWithRoom(uid_t, passwd*, char*, size_t, passwd** found) {
  *found = nullptr;
  return ERANGE;
}

TEST(GlDriverCache, TheAccountsHomeIsFoundHoweverLargeItsEntry) {
  EXPECT_EQ(gl::accountHome(lookupOfALongEntry), kLongHome);
  // A lookup that never has room ends, naming no home.
  EXPECT_EQ(gl::accountHome(lookupNeverWithRoom), "");
}

// The variables the program sets for its own driver, in the order they are
// told.
const char* const kSetForItsDriver[] = {"MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_DATABASE",
                                        "MESA_DISK_CACHE_MULTI_FILE", "MESA_SHADER_CACHE_DISABLE"};

// Which of those the environment `entries` holds, as " NAME=value" each.
std::string driversVariablesIn(const std::vector<std::string>& entries) {
  std::string told;
  for (const char* name : kSetForItsDriver) {
    const std::string prefix = std::string(name) + "=";
    for (const std::string& entry : entries) {
      if (entry.starts_with(prefix)) told += " " + entry;
    }
  }
  return told;
}

// In the case's own process, whose environment is the person's: the program
// settles its driver's cache, then opens a page in the browser and a mail in
// the mail program (asking xdg-mime which there is), each a stand-in in
// `bin` that writes the environment it was given to <program>.env. Tells
// the driver's variables of the program's own environment and of each
// stand-in's; any other end than 0 names the step that failed.
[[noreturn]] void startThePersonsPrograms(const std::filesystem::path& bin) {
  gl::keepDriverCacheSafe();
  std::vector<std::string> own;
  for (char** entry = environ; *entry != nullptr; ++entry) own.emplace_back(*entry);
  std::fprintf(stderr, "its own:%s\n", driversVariablesIn(own).c_str());
  if (!rating::openWebPage("https://example.com/rate", {})) std::_Exit(20);
  const std::optional<std::filesystem::path> mailer = mail::desktopMailProgram();
  if (mailer != bin / "xdg-email") std::_Exit(21);
  if (!mail::openInDesktopMail(*mailer, mail::DesktopMail{{"a@example.org"}, "Subject", "Body", {}}, {})) {
    std::_Exit(22);
  }
  for (const char* program : {"xdg-open", "xdg-mime", "xdg-email"}) {
    const std::filesystem::path told = bin / (std::string(program) + ".env");
    if (!dispatch::runUntil([&] { return std::filesystem::exists(told); }, 20)) std::_Exit(23);
    std::vector<std::string> entries;
    std::ifstream in(told);
    for (std::string line; std::getline(in, line);) entries.push_back(line);
    std::fprintf(stderr, "%s saw:%s\n", program, driversVariablesIn(entries).c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(bin.parent_path(), ignored);
  std::_Exit(0);
}

// The browser, the mail program and the desktop's helpers run in the
// environment the person started the program in: the values it sets for its
// own driver (the cache's layout, or the cache turned off) reach none of
// them, and the person's own values of the same variables reach them as they
// were.
TEST(GlDriverCache, TheProgramsStartedForThePersonGetThePersonsEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> persons;
    bool cacheOff;
    const char* itsOwn;
  };
  const char* const kPinned = " MESA_DISK_CACHE_SINGLE_FILE=0 MESA_DISK_CACHE_DATABASE=0 MESA_DISK_CACHE_MULTI_FILE=1";
  const Row rows[] = {
      {"none of the driver's variables set", {}, false, kPinned},
      {"another layout asked for", {{"MESA_DISK_CACHE_SINGLE_FILE", "1"}}, false, kPinned},
      {"the cache off for lack of a folder",
       {{"MESA_DISK_CACHE_DATABASE", "1"}, {"MESA_SHADER_CACHE_DISABLE", "false"}},
       true,
       " MESA_DISK_CACHE_DATABASE=1 MESA_SHADER_CACHE_DISABLE=true"},
  };
  for (const Row& row : rows) {
    testsupport::TempDir dir;
    const std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    for (const char* program : {"xdg-open", "xdg-mime", "xdg-email"}) {
      std::ofstream(bin / program) << "#!/bin/sh\n/usr/bin/env > \"$0.part\"\n/bin/mv \"$0.part\" \"$0.env\"\n"
                                      "case \"$0\" in *xdg-mime) echo mailer.desktop;; esac\n";
      std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
    }
    // A file where the cache's folder would be made turns the cache off.
    std::ofstream(dir.path() / "file") << "not a folder";
    const std::filesystem::path cache = dir.path() / (row.cacheOff ? "file/cache" : "cache");

    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const char* name : kDriversVariables) {
      std::optional<std::string> value;
      if (std::string_view(name) == "MESA_SHADER_CACHE_DIR") value = cache.string();
      for (const auto& [set, itsValue] : row.persons) {
        if (std::string_view(name) == set) value = itsValue;
      }
      scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    scoped.push_back(std::make_unique<ScopedEnv>("PATH", bin.string()));
    scoped.push_back(std::make_unique<ScopedEnv>("FOTAVIA_MAIL_PROGRAM", std::nullopt));

    std::vector<std::string> persons;
    for (const auto& [name, value] : row.persons) persons.push_back(std::string(name) + "=" + value);
    const std::string seen = driversVariablesIn(persons);
    EXPECT_EXIT(startThePersonsPrograms(bin), ::testing::ExitedWithCode(0),
                std::string("its own:") + row.itsOwn + "\n.*xdg-open saw:" + seen + "\n.*xdg-mime saw:" + seen +
                    "\n.*xdg-email saw:" + seen + "\n")
        << row.what;
  }
}

}  // namespace driver_cache_test
