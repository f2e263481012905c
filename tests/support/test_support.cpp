#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace testsupport {

std::filesystem::path testdataDir() {
  const char* env = std::getenv("FOTAVIA_TESTDATA");
  std::filesystem::path dir = env ? env : "";
  if (dir.empty() || !std::filesystem::is_directory(dir)) {
    ADD_FAILURE() << "test photos not found (FOTAVIA_TESTDATA=" << (env ? env : "") << ")";
  }
  return dir;
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("fotavia-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
