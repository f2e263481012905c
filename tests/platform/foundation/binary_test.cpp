/*
 * Checks the binary writer and reader against exact bytes, then feeds the reader short or wrong
 * input, where it has to fail instead of reading past the end.
 */
#include "platform/foundation/binary.h"

#include <gtest/gtest.h>

#include <limits>

using fnd::BinaryReader;
using fnd::BinaryWriter;
using fnd::Data;

TEST(Binary, WritesLittleEndianForms) {
  BinaryWriter w;
  w.writeMagic("FHD");
  w.writeInt32(10);
  w.writeFloat32(1.0f);
  w.writeString("é");
  // The magic has neither length nor terminator; 1.0f is 0x3F800000, lowest byte first; the
  // string's length counts bytes, so "é" gives 2.
  Data expected = {'F', 'H', 'D', 10, 0, 0, 0, 0, 0, 0x80, 0x3F, 2, 0, 0, 0, 0xC3, 0xA9};
  EXPECT_EQ(w.data(), expected);

  BinaryReader r(w.data());
  int32_t i = 0;
  float f = 0;
  std::string s;
  EXPECT_TRUE(r.readMagic("FHD"));
  EXPECT_TRUE(r.readInt32(i));
  EXPECT_TRUE(r.readFloat32(f));
  EXPECT_TRUE(r.readString(s));
  EXPECT_EQ(i, 10);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(s, "é");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(Binary, RejectsWhatReachesPastTheEnd) {
  struct Case {
    const char* what;
    Data bytes;
  };
  const Case cases[] = {
      {"short int", {1, 2, 3}},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"length past end", {5, 0, 0, 0, 'a', 'b'}},
      {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
  };
  for (const auto& c : cases) {
    BinaryReader r(c.bytes);
    std::string s;
    EXPECT_FALSE(r.readString(s)) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    int32_t later = 0;
    EXPECT_FALSE(r.readInt32(later)) << c.what << ": a failed reader stays failed";
  }
}

TEST(Binary, CountIsCheckedAgainstElementSize) {
  BinaryWriter w;
  w.writeInt32(3);
  w.writeInt32(1);
  w.writeInt32(2);  // only two int32s follow a count of three
  BinaryReader r(w.data());
  int32_t n = 0;
  // Three elements of 4 bytes need 12, but only 8 bytes follow the count. With 1-byte elements the
  // same 3 fits.
  EXPECT_FALSE(r.readCount(n, 4));

  BinaryReader ok(w.data());
  EXPECT_TRUE(ok.readCount(n, 1));
  EXPECT_EQ(n, 3);
}

TEST(Binary, WrongMagicFailsWithoutConsuming) {
  Data bytes = {'D', 'A', 'X'};
  BinaryReader r(bytes);
  EXPECT_FALSE(r.readMagic("DAT"));
  EXPECT_EQ(r.offset(), 0u);
  // Starting at offset 4 of 3 bytes fails before anything is read.
  BinaryReader past(bytes, 4);
  EXPECT_FALSE(past.ok());
}
