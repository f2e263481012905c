// The entry point of every test program. A program holds the suites of one folder, compiled in batches and linked
// once; CTest still runs each suite in a process of its own (the shared preview controller and the busy indicator
// are made once per process) by naming the suite's files:
//
//   tests_panels --suite-sources=tests/panels/curve_panel_test.cpp [--gtest_filter=...]
//
// Only the cases written in those files run, further narrowed by the usual filter (flag or GTEST_FILTER). A suite
// that selects nothing, or a test name written in two files of one program, fails the run: either would quietly
// run the wrong cases.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(separator, start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) parts.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

// '*' any run of characters, '?' one character.
bool globMatches(const char* pattern, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      starPattern = pattern++;
      starName = name;
    } else if (starPattern) {
      pattern = starPattern + 1;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool anyMatches(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& pattern : patterns) {
    if (globMatches(pattern.c_str(), name.c_str())) return true;
  }
  return false;
}

// The filter's own grammar: positive patterns, then '-' and negative ones, each list split by ':'.
bool filterSelects(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  const std::string positive = filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
  const std::vector<std::string> positives = split(positive, ':');
  if (!positives.empty() && !anyMatches(positives, name)) return false;
  return !anyMatches(split(negative, ':'), name);
}

bool endsWithPath(const std::string& file, const std::string& suffix) {
  return file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         file[file.size() - suffix.size() - 1] == '/';
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--suite-sources=";
    if (std::string_view(argv[i]).starts_with(flag)) {
      sources = split(std::string_view(argv[i]).substr(flag.size()), ',');
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (sources.empty()) return RUN_ALL_TESTS();

  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  std::map<std::string, std::set<std::string>> filesOfTest;
  const std::string filter = GTEST_FLAG_GET(filter);
  std::string selected;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      const std::string name = std::string(suite.name()) + "." + info.name();
      filesOfTest[name].insert(info.file());
      bool ours = false;
      for (const std::string& source : sources) ours = ours || endsWithPath(info.file(), source);
      if (ours && filterSelects(filter, name)) selected += (selected.empty() ? "" : ":") + name;
    }
  }
  bool shared = false;
  for (const auto& [name, files] : filesOfTest) {
    if (files.size() < 2) continue;
    std::fprintf(stderr, "test %s is written in %zu files of this program; give each its own name\n", name.c_str(),
                 files.size());
    shared = true;
  }
  if (shared) return 1;
  if (selected.empty()) {
    std::fprintf(stderr, "no test in this program is written in the named sources under the filter '%s'\n",
                 filter.c_str());
    return 1;
  }
  GTEST_FLAG_SET(filter, selected);
  return RUN_ALL_TESTS();
}
