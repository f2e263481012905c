#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace testsupport {

namespace {

// The test program's own process, as it was loaded.
const pid_t programProcess = ::getpid();

// A death test's child (forked, or started again to run the test up to its
// statement) and a forked second process end without unwinding, so a folder
// made there is named after the program's process, which removes it.
pid_t processThatRemoves() {
  // Started again: the program's command line names the death test it runs.
  if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return ::getppid();
  return ::getpid() == programProcess ? 0 : programProcess;
}

std::string childsPrefix(pid_t parent) { return "fotavia-test-child-of-" + std::to_string(parent) + "-"; }

}  // namespace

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
  const pid_t remover = processThatRemoves();
  const std::string prefix = remover == 0 ? std::string("fotavia-test-") : childsPrefix(remover);
  for (;;) {
    path_ = base / (prefix + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (processThatRemoves() != 0) return;
  // The children this test started have ended by now: what they made goes too.
  const std::string prefix = childsPrefix(::getpid());
  std::filesystem::directory_iterator entry(path_.parent_path(), ec);
  for (; !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    std::error_code removing;
    if (entry->path().filename().string().starts_with(prefix)) std::filesystem::remove_all(entry->path(), removing);
  }
}

}  // namespace testsupport
