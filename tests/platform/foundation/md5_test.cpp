/*
 * Checks md5Hex() against known digests in lowercase hex.
 */
#include "platform/foundation/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace md5_test {

TEST(Md5, KnownDigests) {
  // Lengths around the block and padding boundaries (55, 56, 64) included.
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {"file:///home/jens/photos/me.png", "c6ee772d9e49320e97ec29a7eb5b1697"},
  };
  // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 fills one block, 56
  // spills into a second, and 64 needs a whole extra block. The size printed tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(fnd::md5Hex(c.text), c.digest) << c.text.size() << " bytes";
}

}  // namespace
