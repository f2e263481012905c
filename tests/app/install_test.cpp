// The installed program: `cmake --install` into a scratch prefix puts the
// program, its bundle, the desktop entry and the icon in their places, and
// the program found there opens a photo with the bundle of its own prefix.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/codec.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace install_test {

namespace fs = std::filesystem;

// The exit status of a shell command, its output in *output.
int shell(const std::string& command, std::string* output) {
  const std::string withOutput = command + " 2>&1";
  FILE* pipe = popen(withOutput.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  output->clear();
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstalledProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new testsupport::TempDir;
    std::string output;
    installStatus_ = shell("'" FOTAVIA_CMAKE "' --install '" FOTAVIA_BUILD_DIR "' --prefix '" +
                               prefix_->path().string() + "'",
                           &output);
    installOutput_ = new std::string(output);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete installOutput_;
  }
  void SetUp() override { ASSERT_EQ(installStatus_, 0) << *installOutput_; }
  static fs::path prefix() { return prefix_->path(); }

  static inline testsupport::TempDir* prefix_ = nullptr;
  static inline int installStatus_ = -1;
  static inline std::string* installOutput_ = nullptr;
};

TEST_F(InstalledProgram, PutsEachPartInItsPlace) {
  EXPECT_EQ(access((prefix() / "bin" / "fotavia").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(prefix() / "share" / "fotavia" / "bundle" / "data.dat"));
  const auto icon = gfx::decodeImageFile((prefix() / "share/icons/hicolor/256x256/apps/fotavia.png").string());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixelWidth(), 256);
  EXPECT_EQ(icon->pixelHeight(), 256);

  const fs::path entry = prefix() / "share" / "applications" / "fotavia.desktop";
  std::string output;
  EXPECT_EQ(shell("desktop-file-validate '" + entry.string() + "'", &output), 0) << output;
  EXPECT_EQ(output, "") << "no warnings either";
  const std::string text = readText(entry);
  for (const char* line : {"Exec=fotavia %f\n", "Icon=fotavia\n", "MimeType=image/jpeg;image/png;image/tiff;\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(InstalledProgram, OpensAPhotoWithTheBundleOfItsPrefixAndRunsAsFotavia) {
  testsupport::TempDir home;
  const fs::path shot = home.path() / "shot.png";
  const std::string program = (prefix() / "bin" / "fotavia").string();
  const std::string photo = (testsupport::testdataDir() / "chelsea.png").string();
  const std::string shotArg = shot.string();
  // As a launcher starts it, with the allocator's tunable set; and not with
  // the build tree's bundle (FOTAVIA_BUNDLE): it must find the installed one.
  std::vector<std::string> env = {"FOTAVIA_HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    // The sanitizer settings follow too: a sanitizer build of the program
    // needs the same suppressions as the test that starts it.
    for (const char* name : {"HOME=", "ASAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS=", "UBSAN_OPTIONS="}) {
      if (var.rfind(name, 0) == 0) env.push_back(var);
    }
  }
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program, "--headless", "--screenshot", shotArg, photo};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  // What `ps` and `top` show for it, sampled while it runs.
  std::set<std::string> names;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!name.empty()) names.insert(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the program did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names, std::set<std::string>{"fotavia"});
  const auto image = gfx::decodeImageFile(shot.string());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 750);
  EXPECT_EQ(image->pixelHeight(), 1334);
}

}  // namespace
