/*
 * Checks the file helpers in real temporary folders: plain names, atomic and new-file writes,
 * clean-up of stale temporaries, moving aside and bounded reads. Tests compare file contents and
 * the full list of names in the folder, so that a forgotten temporary file shows up as well. An
 * armed fault stops a write just before its rename to imitate a failure or a crash. LogCapture
 * counts the lines, since a failure has to be reported exactly once.
 */
#include "platform/foundation/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "tests/support/test_support.h"

namespace file_io_test {

namespace fs = std::filesystem;

fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// Gives an empty string for a file that cannot be opened too, so tests that expect empty content
// also check the names in the folder.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory_iterator promises no order; hidden files are included, which is how
// leftover temporaries are noticed.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlainFileName, AcceptsOnlyOneComponentInsideAFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  // The limit is 255 bytes: 255 passes and 256 does not. Names made of dots are refused only when
  // they are "." or "..", so "..." passes. The name with a NUL inside is built with its length, 3,
  // or it would be cut to a plain "a".
  const Case cases[] = {
      {"curve.crv", true},
      {".hidden", true},
      {"...", true},
      {"a b.qtf", true},
      {"\xC3\xA9t\xC3\xA9.crv", true},
      {std::string(255, 'x'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/etc", false},
      {"name/", false},
      {"../x.crv", false},
      {std::string("a\0b", 3), false},
      {std::string(256, 'x'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fnd::isPlainFileName(c.name), c.plain) << '"' << c.name << '"';
  }
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNothingElse) {
  testsupport::TempDir dir;
  const fs::path target = dir.path() / "list.lst";
  ASSERT_TRUE(fnd::writeFileAtomically(target, bytesOf("a much longer first version")));
  // Shorter than the first version, so any old bytes left past the end would show.
  ASSERT_TRUE(fnd::writeFileAtomically(target, bytesOf("short")));
  EXPECT_EQ(contentOf(target), "short");
  ASSERT_TRUE(fnd::writeFileAtomically(target, {}));
  EXPECT_EQ(contentOf(target), "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list.lst"});
}

// Both faults stop the write after the new content exists but before it takes the target's name,
// so the target keeps its old content. A plain failure still removes its temporary file, while a
// simulated crash leaves it behind.
TEST(WriteFileAtomically, InterruptedWriteLeavesTheOldFileWhole) {
  for (auto fault :
       {fnd::AtomicWriteFault::FailBeforeRename, fnd::AtomicWriteFault::CrashBeforeRename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "mine.qtf";
    ASSERT_TRUE(fnd::writeFileAtomically(target, bytesOf("old content")));

    fnd::LogCapture log;
    fnd::armAtomicWriteFault(fault);
    EXPECT_FALSE(fnd::writeFileAtomically(target, bytesOf("new content")));
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(contentOf(target), "old content");

    auto names = namesIn(dir.path());
    if (fault == fnd::AtomicWriteFault::FailBeforeRename) {
      EXPECT_EQ(names, std::vector<std::string>{"mine.qtf"});
    } else {
      // What a crash leaves behind is hidden and does not pass for a ".qtf".
      ASSERT_EQ(names.size(), 2u);
      const std::string& leftover = names[0] == "mine.qtf" ? names[1] : names[0];
      EXPECT_EQ(leftover.front(), '.');
      EXPECT_FALSE(leftover.ends_with(".qtf"));
      EXPECT_EQ(contentOf(dir.path() / leftover), "new content");
    }

    // The fault applies to one write only.
    EXPECT_TRUE(fnd::writeFileAtomically(target, bytesOf("newer")));
    EXPECT_EQ(contentOf(target), "newer");
  }
}

// At start the editor removes what killed saves left in its folders, and
// nothing else: not another instance's save in progress, not a file that
// only looks similar, not a folder or a link.
TEST(RemoveStaleTemporaryFiles, RemovesOnlyOldTemporariesOfInterruptedSaves) {
  testsupport::TempDir dir;
  const fs::path target = dir.path() / "mine.qtf";
  ASSERT_TRUE(fnd::writeFileAtomically(target, bytesOf("kept")));
  for (int i = 0; i < 3; ++i) {
    // Armed anew on each pass because a fault applies to one write only. Every pass leaves a
    // temporary file of its own, three in all.
    fnd::armAtomicWriteFault(fnd::AtomicWriteFault::CrashBeforeRename);
    ASSERT_FALSE(fnd::writeFileAtomically(target, bytesOf("lost")));
  }
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& name : namesIn(dir.path())) {
    // Only the leftovers are made old, as age is what tells an abandoned save from one in
    // progress.
    if (name != "mine.qtf") fs::last_write_time(dir.path() / name, hourAgo);
  }
  // A save in progress right now.
  fnd::armAtomicWriteFault(fnd::AtomicWriteFault::CrashBeforeRename);
  ASSERT_FALSE(fnd::writeFileAtomically(dir.path() / "other.crv", bytesOf("young")));
  // Each name breaks the pattern in one way: too few hex digits, no leading dot, capital hex
  // digits, and a "g" that is no hex digit. They are made an hour old as well, so it is the name
  // alone that must save them.
  const std::vector<std::string> lookAlikes = {".mine.qtf.tmp0123", "mine.qtf.tmp0123456789abcdef",
                                               ".mine.qtf.tmp0123456789ABCDEF", ".x.tmp0123456789abcdeg"};
  for (const std::string& name : lookAlikes) {
    std::ofstream(dir.path() / name) << "x";
    fs::last_write_time(dir.path() / name, hourAgo);
  }
  fs::create_directory(dir.path() / ".d.tmp0123456789abcdef");
  fs::create_symlink(target, dir.path() / ".l.tmp0123456789abcdef");
  // mine.qtf, three old temporaries, a young one, four look-alikes, the folder and the link: 11
  // names. The clean-up takes three and leaves 8.
  ASSERT_EQ(namesIn(dir.path()).size(), 1u + 3u + 1u + lookAlikes.size() + 2u);

  fnd::LogCapture log;
  EXPECT_EQ(fnd::removeStaleTemporaryFiles(dir.path()), 3u);
  // One line for the whole clean-up, not one for each file.
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(namesIn(dir.path()).size(), 1u + 1u + lookAlikes.size() + 2u);
  EXPECT_EQ(contentOf(target), "kept");
  // Nothing more to do, and nothing said.
  EXPECT_EQ(fnd::removeStaleTemporaryFiles(dir.path()), 0u);
  EXPECT_EQ(fnd::removeStaleTemporaryFiles(dir.path() / "missing"), 0u);
  EXPECT_EQ(log.count(), 1u);
}

TEST(WriteFileAtomically, FailuresLogOnceAndLeaveNoTemporaryFile) {
  testsupport::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  const fs::path targets[] = {
      dir.path() / "missing" / "x.crv",  // no such folder
      dir.path() / "folder",             // a folder cannot be replaced by a file
      dir.path() / "folder" / "..",      // names no file
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    fnd::LogCapture log;
    EXPECT_FALSE(fnd::writeFileAtomically(target, bytesOf("data")));
    EXPECT_EQ(log.count(), 1u);
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(namesIn(dir.path() / "folder").empty());
}

TEST(WriteNewFile, TakesTheFirstFreeNameNeverReplacingAndStopsWhenNoneIsLeft) {
  testsupport::TempDir dir;
  // Offers f1, f2 and f3; the empty name for any higher number tells writeNewFile() to stop
  // looking.
  const auto nameFor = [](int n) { return n <= 3 ? "f" + std::to_string(n) : std::string(); };
  std::ofstream(dir.path() / "f2") << "taken";
  EXPECT_EQ(fnd::writeNewFile(dir.path(), bytesOf("one"), nameFor), dir.path() / "f1");
  // f1 was taken by the call before and f2 from the start, so the third name is the first free
  // one.
  EXPECT_EQ(fnd::writeNewFile(dir.path(), bytesOf("three"), nameFor), dir.path() / "f3");
  {
    fnd::LogCapture log;
    // With all three names taken the result is an empty path, and no file is replaced.
    EXPECT_EQ(fnd::writeNewFile(dir.path(), bytesOf("four"), nameFor), fs::path());
    EXPECT_EQ(log.count(), 1u);
  }
  EXPECT_EQ(contentOf(dir.path() / "f1"), "one");
  EXPECT_EQ(contentOf(dir.path() / "f2"), "taken");
  EXPECT_EQ(contentOf(dir.path() / "f3"), "three");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"f1", "f2", "f3"})) << "no temporary file is left";
}

TEST(MoveAside, TakesTheFirstFreeNameBesideWithoutReplacingAnyFile) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "a.json";
  std::ofstream(dir.path() / "a.json.bad") << "first";
  std::ofstream(file) << "second";
  // "a.json.bad" is taken, so numbering starts with "-2"; the next move finds that taken as well
  // and gets "-3".
  EXPECT_EQ(fnd::moveAside(file, ".bad"), dir.path() / "a.json.bad-2");
  std::ofstream(file) << "third";
  EXPECT_EQ(fnd::moveAside(file, ".bad"), dir.path() / "a.json.bad-3");
  EXPECT_EQ(contentOf(dir.path() / "a.json.bad"), "first");
  EXPECT_EQ(contentOf(dir.path() / "a.json.bad-2"), "second");
  EXPECT_EQ(contentOf(dir.path() / "a.json.bad-3"), "third");
  fnd::LogCapture log;
  // The second move took a.json away, so there is no source any more; the failure is an empty path
  // and one log line.
  EXPECT_EQ(fnd::moveAside(file, ".bad"), fs::path()) << "nothing left to move";
  EXPECT_EQ(log.count(), 1u);
}

TEST(ReadFile, ReadsUpToTheLimitAndRefusesMore) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "ten";
  ASSERT_TRUE(fnd::writeFileAtomically(file, bytesOf("0123456789")));

  // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9, not cut
  // short.
  auto whole = fnd::readFile(file, 10);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, bytesOf("0123456789"));

  fnd::LogCapture log;
  EXPECT_FALSE(fnd::readFile(file, 9));
  EXPECT_EQ(log.count(), 1u);
  EXPECT_FALSE(fnd::readFile(dir.path() / "absent", 100));
  EXPECT_EQ(log.count(), 2u);
  EXPECT_FALSE(fnd::readFile(dir.path(), 100));  // a folder
  EXPECT_EQ(log.count(), 3u);
  // A named pipe where a file was expected (say "x.qtf" in Documents) is
  // refused at once; a blocking open would wait for a writer forever.
  const fs::path pipe = dir.path() / "pipe.qtf";
  // No process opens the other end, so a blocking open would hang the test here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(fnd::readFile(pipe, 100));
  EXPECT_EQ(log.count(), 4u);

  ASSERT_TRUE(fnd::writeFileAtomically(dir.path() / "empty", {}));
  // An empty file is a success with no bytes, even with a limit of 0, and differs from the empty
  // result of a failed read.
  auto empty = fnd::readFile(dir.path() / "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
