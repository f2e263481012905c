// Walking, moving and removing the files of the Documents folder.

#include "platform/foundation/folder_walk.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace folder_walk_test {

// Creates the missing parent folders first and replaces any earlier content, so a test can lay out
// a tree or reset a file with one call.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Gives an empty string when the file cannot be opened, so a missing file never matches the
// non-empty texts expected below.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderWalk, ListsFilesByRelativePathInOrderAndFollowsNoLink) {
  testsupport::TempDir dir;
  const fs::path docs = dir.path() / "Documents";
  write(docs / "b.qtf", "b");
  write(docs / "a.crv", "a");
  write(docs / "Sub" / "c.qtf", "c");
  write(docs / "Sub" / "deeper" / "d.txt", "d");
  fs::create_directories(docs / "empty");
  write(dir.path() / "outside" / "secret.qtf", "x");
  fs::create_directory_symlink(dir.path() / "outside", docs / "linked");
  fs::create_symlink(docs / "b.qtf", docs / "alias.qtf");

  // The order is by bytes, so the capital in "Sub" comes before "a.crv". The empty folder adds no
  // entry, and neither the linked folder nor the linked file is listed.
  EXPECT_EQ(fnd::listFilesRecursively(docs),
            (std::vector<std::string>{"Sub/c.qtf", "Sub/deeper/d.txt", "a.crv", "b.qtf"}));
  EXPECT_TRUE(fnd::listFilesRecursively(dir.path() / "missing").empty());
}

TEST(FolderWalk, StopsSixteenFoldersDownWithOneLogLine) {
  testsupport::TempDir dir;
  fs::path deep = dir.path();
  // Puts one file into each level, two levels deeper than the walk may go, so the number of files
  // found equals the depth reached.
  for (int depth = 1; depth <= fnd::kMaxWalkDepth + 2; ++depth) {
    deep /= "d";
    write(deep / ("at" + std::to_string(depth) + ".txt"), "");
  }
  fnd::LogCapture log;
  const std::vector<std::string> files = fnd::listFilesRecursively(dir.path());
  EXPECT_EQ(files.size(), size_t(fnd::kMaxWalkDepth));
  // "d/at1.txt" sorts before "d/d/at2.txt" because "a" comes before "d", so the last path is also
  // the deepest.
  EXPECT_EQ(files.back().substr(files.back().rfind('/') + 1), "at" + std::to_string(fnd::kMaxWalkDepth) + ".txt");
  // Two levels lie beyond the limit, but the walk stops at the first and so reports once.
  EXPECT_EQ(log.countContaining("deeper than"), 1u);
}

// For its life, the calling thread reads and searches folders only as their
// permissions let it: root (as CI runs) otherwise reads every folder through
// two capabilities, here taken out of the thread's effective set alone and
// given back at the end (the permitted set keeps them).
class FolderPermissionsApply {
 public:
  FolderPermissionsApply() {
    // Leaves applied_ false, so the destructor does not write back a set that was never read.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      // CAP_TO_INDEX picks which of the two 32-bit words holds the capability and CAP_TO_MASK its
      // bit in that word. Only the effective bits are cleared; the permitted ones have to stay, or
      // the destructor could not raise them again.
      reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    applied_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~FolderPermissionsApply() {
    if (applied_) syscall(SYS_capset, &header_, saved_);
  }
  FolderPermissionsApply(const FolderPermissionsApply&) = delete;
  FolderPermissionsApply& operator=(const FolderPermissionsApply&) = delete;
  bool applied() const { return applied_; }

 private:
  // Version 3 of the interface passes two data structs, hence the arrays of 2; pid 0 means the
  // calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool applied_ = false;
};

TEST(FolderWalk, SkipsAFolderItCannotReadWithOneLogLine) {
  testsupport::TempDir dir;
  write(dir.path() / "open" / "a.qtf", "");
  write(dir.path() / "shut" / "b.qtf", "");
  ::chmod((dir.path() / "shut").c_str(), 0);
  {
    // Scoped so that the capabilities are back before the folder's mode is restored and the
    // temporary folder is removed.
    FolderPermissionsApply asAUser;
    ASSERT_TRUE(asAUser.applied()) << std::strerror(errno);
    std::error_code shut;
    // Probes the folder directly first: if it could still be read, the walk below would prove
    // nothing about unreadable folders.
    fs::directory_iterator((dir.path() / "shut"), shut);
    ASSERT_TRUE(shut) << "the shut folder can still be read";
    fnd::LogCapture log;
    EXPECT_EQ(fnd::listFilesRecursively(dir.path()), std::vector<std::string>{"open/a.qtf"});
    EXPECT_EQ(log.countContaining("cannot read"), 1u);
  }
  ::chmod((dir.path() / "shut").c_str(), 0700);
}

TEST(FolderWalk, AMoveNeverReplacesAndRemoveReportsWhatIsMissing) {
  testsupport::TempDir dir;
  write(dir.path() / "Sunset.qtf", "old sunset");
  write(dir.path() / "Dawn.qtf", "dawn");

  // moveItem() and removeItem() return an empty string on success and otherwise a text saying what
  // went wrong.
  const std::string refused = fnd::moveItem(dir.path() / "Dawn.qtf", dir.path() / "Sunset.qtf");
  EXPECT_NE(refused.find("already exists"), std::string::npos) << refused;
  EXPECT_EQ(read(dir.path() / "Sunset.qtf"), "old sunset");
  EXPECT_EQ(read(dir.path() / "Dawn.qtf"), "dawn");

  EXPECT_EQ(fnd::moveItem(dir.path() / "Dawn.qtf", dir.path() / "Morning.qtf"), "");
  EXPECT_FALSE(fs::exists(dir.path() / "Dawn.qtf"));
  EXPECT_EQ(read(dir.path() / "Morning.qtf"), "dawn");
  // Dawn.qtf was moved away just above, so this fails for lack of a source although the target
  // name is free.
  EXPECT_NE(fnd::moveItem(dir.path() / "Dawn.qtf", dir.path() / "Noon.qtf"), "");

  EXPECT_EQ(fnd::removeItem(dir.path() / "Morning.qtf"), "");
  EXPECT_FALSE(fs::exists(dir.path() / "Morning.qtf"));
  EXPECT_NE(fnd::removeItem(dir.path() / "Morning.qtf"), "");
}

// Why a move failed, as the errno a caller turns into words for the person:
// from the system, or armed for the target's folder (a folder that refuses
// files, a full disk with no room for the new name). A failed move keeps
// the file where it was.
TEST(FolderWalk, AMoveHandsBackWhyItFailed) {
  testsupport::TempDir dir;
  const fs::path other = dir.path() / "other";
  fs::create_directories(other);
  // armed is the errno to inject, or 0 for none; armedFolder and armedName say where it applies,
  // and an empty name covers any file in that folder. error is the errno expected back, so the
  // last two rows expect 0: their fault is armed for another place and the move succeeds.
  const struct {
    const char* what;
    const char* from;
    const char* to;
    int armed;
    fs::path armedFolder;
    const char* armedName;
    int error;
  } cases[] = {
      {"the new name is taken", "Dawn.qtf", "Sunset.qtf", 0, {}, "", EEXIST},
      {"the file has gone", "Noon.qtf", "Evening.qtf", 0, {}, "", ENOENT},
      {"a folder that refuses files", "Dawn.qtf", "Morning.qtf", EROFS, dir.path(), "", EROFS},
      {"a full disk", "Dawn.qtf", "Morning.qtf", ENOSPC, dir.path(), "", ENOSPC},
      {"the new name refused", "Dawn.qtf", "Morning.qtf", EACCES, dir.path(), "Morning.qtf", EACCES},
      {"a failure armed for another folder", "Dawn.qtf", "Morning.qtf", EROFS, other, "", 0},
      {"a failure armed for another file", "Dawn.qtf", "Morning.qtf", EROFS, dir.path(), "Noon.qtf", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A row whose move succeeds leaves this file behind, and the next one would then fail with
    // EEXIST instead of its own error.
    fs::remove(dir.path() / "Morning.qtf");
    write(dir.path() / "Sunset.qtf", "sunset");
    write(dir.path() / "Dawn.qtf", "dawn");
    fnd::armFileWriteError(c.armed, c.armedFolder, c.armedName);
    // Starts at a value that no row expects, so a successful move has to write 0 itself.
    int error = -1;
    const std::string told = fnd::moveItem(dir.path() / c.from, dir.path() / c.to, &error);
    // Disarms at once, so that no later write or test meets a fault which its own row did not use
    // up.
    fnd::armFileWriteError(0, {});
    EXPECT_EQ(error, c.error) << told;
    // The text and the errno have to agree: a text exactly when there is an error.
    EXPECT_EQ(told.empty(), c.error == 0) << told;
    if (c.error != 0) {
      EXPECT_EQ(read(dir.path() / "Dawn.qtf"), "dawn") << "the file stays";
    }
    // Holds for every row, above all the first, where Sunset.qtf is the target that must not be
    // replaced.
    EXPECT_EQ(read(dir.path() / "Sunset.qtf"), "sunset");
  }
}

}  // namespace
