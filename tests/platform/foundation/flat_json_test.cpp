/*
 * Checks what can be recovered from damaged JSON: the entries of the top-level object that are
 * surely complete, compared as parsed values, not as text.
 */
#include "platform/foundation/flat_json.h"

#include <gtest/gtest.h>

#include <string>

namespace flat_json_test {

fnd::Data bytesOf(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

TEST(ReadableFlatJsonEntries, KeepsTheEntriesThatEndBeforeTheDamage) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  };
  // A literal such as false is complete by itself, but a number at the cut is dropped, since 12
  // could be the start of 123. Nested values are left out while a later "c" is still kept.
  const Case cases[] = {
      {"whole", R"({"a": true, "b": "x", "c": 3, "d": [1, "y"]})", R"({"a": true, "b": "x", "c": 3, "d": [1, "y"]})"},
      {"cut after a literal", R"({"a": true, "b": false)", R"({"a": true, "b": false})"},
      {"cut inside a literal", R"({"a": true, "b": fal)", R"({"a": true})"},
      {"cut inside a string", R"({"a": null, "b": "xy)", R"({"a": null})"},
      {"a number is not closed", R"({"a": 1, "b": 12)", R"({"a": 1})"},
      {"a list is not closed", R"({"a": 1.5, "b": [1, 2)", R"({"a": 1.5})"},
      {"garbage after the object", R"({"a": 1}xyz)", R"({"a": 1})"},
      {"garbage in the middle", "{\"a\": 1, \"b\": \x01 \"c\": 2}", R"({"a": 1})"},
      {"nested values are skipped", R"({"a": {"x": 1}, "b": [1, [2]], "c": [3], "d": [[[)", R"({"c": [3]})"},
      {"a list at the top", R"([{"a": 1}])", "{}"},
      {"empty", "", "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnd::readableFlatJsonEntries(bytesOf(c.text)), nlohmann::json::parse(c.expected)) << c.what;
  }
}

TEST(ReadableFlatJsonEntries, SkipsADeepNestingWithoutBuildingIt) {
  // The brackets balance and "c" follows them, yet only "a" is expected: unlike the shallow
  // nesting above, this depth ends the recovery.
  const std::string text = R"({"a": true, "b": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "c": 1)";
  EXPECT_EQ(fnd::readableFlatJsonEntries(bytesOf(text)), nlohmann::json::parse(R"({"a": true})"));
}

}  // namespace
