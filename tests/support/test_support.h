#pragma once
// Shared helpers of the test suites.

#include <filesystem>
#include <string>

namespace testsupport {

// Folder of the real photos; fails the calling test when it is missing.
std::filesystem::path testdataDir();

// A fresh temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
