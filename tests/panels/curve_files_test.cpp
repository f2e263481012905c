// The saved-curve files: the byte layout written, what reads back, the
// "1.0" names counted in UTF-16 units, and damaged files turned down with
// one log line each.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "panels/adjust/curve_files.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/log.h"
#include "tests/support/test_support.h"

namespace {

// What the process has read from files so far (the kernel's count).
uint64_t bytesReadByThisProcess() {
  // Each line of /proc/self/io is a word and a number, so the loop reads them in pairs until it
  // meets "rchar:". That counter covers the bytes returned by read calls, cached pages included,
  // which makes it fit for measuring how much a reader asked for. It grows over the life of the
  // process, so only the difference of two calls means anything.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // The failure has to be recorded here: two calls that both gave 0 would differ by 0 and let an
  // upper-bound check pass without having measured anything.
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Copied with memcpy because the fields follow each other without padding and sit at odd offsets
// such as 7. Nothing checks the range, so offset + 4 must lie within the data.
int32_t int32At(const fnd::Data& data, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, data.data() + offset, 4);
  return v;
}

std::string textAt(const fnd::Data& data, size_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(data.data()) + offset, n);
}

// A curve file by hand: the magic, the version, the name field as given
// (length and bytes apart, for "1.0"), then blocks of (count, points).
fnd::Data curveFile(std::string_view version, int32_t nameLength, std::string_view nameBytes,
                    const std::vector<std::pair<int32_t, std::vector<float>>>& blocks,
                    std::string_view magic = "PXCurve") {
  fnd::BinaryWriter w;
  w.writeMagic(magic);
  w.writeString(version);
  // The length is written apart from the bytes so that the two can disagree: 4 units over the 5
  // bytes of "Café", or 1000 over a single byte.
  w.writeInt32(nameLength);
  w.writeBytes(nameBytes.data(), nameBytes.size());
  // The count goes in as given, whatever number of floats follows, so a block can claim 2147483647
  // points and hold one. Passing fewer than four blocks ends the file early.
  for (const auto& [count, values] : blocks) {
    w.writeInt32(count);
    for (float v : values) w.writeFloat32(v);
  }
  return w.take();
}

// Four channels of two points each, (0,0) and (255,255). Tests that need one odd channel copy this
// and replace a block, so the rest of their file stays valid.
const std::vector<std::pair<int32_t, std::vector<float>>> kStraight = {
    {2, {0, 0, 255, 255}}, {2, {0, 0, 255, 255}}, {2, {0, 0, 255, 255}}, {2, {0, 0, 255, 255}}};

}  // namespace

TEST(CurveFiles, SunsetIsWrittenAsLaidOutAndReadsBackAsFloat32) {
  // Values such as 64.3 and 128.123456789 change when narrowed to 32 bits, so a comparison with
  // the original doubles would fail below.
  std::array<PXCurvePoints, PXCurveChannelCount> curves = {
      PXCurvePoints{{0, 0}, {64.3, 90.7}, {255, 255}}, PXCurvePoints{{0, 10}, {255, 240}},
      PXCurvePoints{{0, 0}, {255, 255}}, PXCurvePoints{{0, 0}, {128.123456789, 100.1}, {255, 200}}};
  const fnd::Data file = curvefiles::curveFileData("Sunset", curves);
  EXPECT_EQ(textAt(file, 0, 7), "PXCurve");
  EXPECT_EQ(int32At(file, 7), 3);
  EXPECT_EQ(textAt(file, 11, 3), "1.1");
  EXPECT_EQ(int32At(file, 14), 6);
  EXPECT_EQ(textAt(file, 18, 6), "Sunset");
  EXPECT_EQ(int32At(file, 24), 3) << "channel 0's count right after the name";
  // The header ends at 7 + 4 + 3 + 4 + 6 = 24; four counts take 16 bytes and ten points of two
  // floats take 80, which makes 120 with nothing after them.
  EXPECT_EQ(file.size(), 24u + 4 * 4 + (3 + 2 + 2 + 3) * 8u);

  const auto read = curvefiles::readCurveFile(file, "Sunset.crv");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, "Sunset");
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    const PXCurvePoints& got = *read->curves[static_cast<size_t>(c)];
    ASSERT_EQ(got.size(), curves[static_cast<size_t>(c)].size()) << c;
    for (size_t i = 0; i < got.size(); ++i) {
      // Exact equality is right here: the expected value is narrowed the same way as the stored
      // one, and widening a float back to double loses nothing.
      EXPECT_EQ(got[i].x, static_cast<float>(curves[static_cast<size_t>(c)][i].x));
      EXPECT_EQ(got[i].y, static_cast<float>(curves[static_cast<size_t>(c)][i].y));
    }
  }

  // The list has the same header shape with a longer magic: 15 bytes, a version length at 15, its
  // text at 19, the number of names at 22, then each name as a length and its bytes.
  const fnd::Data list = curvefiles::curveNameListData({"Sunset"});
  EXPECT_EQ(textAt(list, 0, 15), "PXCurveNameList");
  EXPECT_EQ(int32At(list, 15), 3);
  EXPECT_EQ(textAt(list, 19, 3), "1.1");
  EXPECT_EQ(int32At(list, 22), 1);
  EXPECT_EQ(int32At(list, 26), 6);
  EXPECT_EQ(textAt(list, 30, 6), "Sunset");
  EXPECT_EQ(list.size(), 36u);
  EXPECT_EQ(curvefiles::readCurveNameList(list), std::vector<std::string>{"Sunset"});
}

TEST(CurveFiles, Version10NamesAreCountedInUTF16Units) {
  // 'Café' is 4 units over 5 bytes; the blocks follow the 5 bytes.
  const auto cafe = curvefiles::readCurveFile(
      curveFile("1.0", 4, "Caf\xc3\xa9", {{2, {0, 0, 255, 255}}, {1, {7, 9}}, {2, {0, 0, 255, 255}}, {2, {0, 0, 255, 255}}}),
      "Cafe.crv");
  // Taking 4 as a byte count would leave the last byte of "é" in front of the first block, whose
  // count would then read a9 02 00 00, or 681, and the file would be refused.
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->name, "Caf\xc3\xa9");
  EXPECT_EQ(*cafe->curves[1], (PXCurvePoints{{7, 9}}));

  struct Case {
    const char* bytes;
    int32_t units;
    size_t expectBytes;  // 0: no name
  } cases[] = {
      {"Sunset", 6, 6},
      {"\xe6\x97\xa5\xe6\x9c\xac", 2, 6},         // two 3-byte characters
      {"\xf0\x9f\x8c\x85!", 3, 5},                 // an astral character counts two units
      {"ab\xff", 3, 0},                            // never valid
      {"abc", 4, 0},                               // runs out
  };
  for (const Case& c : cases) {
    // Built from strlen, so the terminating zero is left out and "abc" really ends before a fourth
    // unit.
    const fnd::Data data(c.bytes, c.bytes + std::strlen(c.bytes));
    size_t offset = 0;
    // The offset goes in and out: it moves past the bytes used when a name is found, 5 for the
    // three units of the astral case, and stays where it was when none is.
    const auto name = curvefiles::fetechNSStringFromUTF8Data_offset_wrongLength(data, offset, c.units);
    if (c.expectBytes == 0) {
      EXPECT_FALSE(name) << c.bytes;
      EXPECT_EQ(offset, 0u);
    } else {
      ASSERT_TRUE(name) << c.bytes;
      EXPECT_EQ(name->size(), c.expectBytes);
      EXPECT_EQ(offset, c.expectBytes);
    }
  }

  // An order file of version "1.0": the list stops at a name it cannot find.
  fnd::BinaryWriter w;
  w.writeMagic("PXCurveNameList");
  w.writeString("1.0");
  w.writeInt32(3);
  w.writeInt32(4);
  w.writeBytes("Caf\xc3\xa9", 5);
  w.writeInt32(2);
  w.writeBytes("\xff\xfe", 2);
  // This entry is sound by itself, five units over five bytes, so its absence from the result
  // shows that reading stopped at the bad name instead of skipping it.
  w.writeString("Later");
  EXPECT_EQ(curvefiles::readCurveNameList(w.data()), std::vector<std::string>{"Caf\xc3\xa9"});
}

TEST(CurveFiles, PointsAreHeldToTheCurveSquare) {
  const auto read = curvefiles::readCurveFile(
      curveFile("1.1", 1, "C", {{0, {}}, {2, {-20, 300, 255, 255}}, {2, {0, 0, 255, 255}}, {2, {0, 0, 255, 255}}}),
      "C.crv");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read->curves[0], (PXCurvePoints{{0, 0}, {255, 255}})) << "an empty channel is the straight line";
  // Each coordinate is clamped by itself, so (-20, 300) becomes (0, 255); a point outside the
  // square does not make the file damaged.
  EXPECT_EQ((*read->curves[1])[0], (gfx::Point{0, 255}));
}

// The editor keeps a channel's points a level apart from 0 to 255, so a
// curve it made holds at most 256; a file of more (up to the size cap: about
// a million a channel, a minute of thumbnail maps) is refused at read.
TEST(CurveFiles, AChannelHoldsNoMorePointsThanTheEditorCanMake) {
  const auto channelOf = [](int32_t count) {
    std::vector<float> values;
    for (int32_t i = 0; i < count; ++i) {
      // The remainder keeps coordinates from 0 to 255 at any count, so the number of points is the
      // only thing that can get the file refused.
      values.push_back(float(i % 256));
      values.push_back(float(i % 256));
    }
    return std::pair<int32_t, std::vector<float>>{count, values};
  };
  const auto fileWith = [&](int32_t count) {
    auto blocks = kStraight;
    blocks[2] = channelOf(count);
    return curveFile("1.1", 1, "P", blocks);
  };
  {
    fnd::LogCapture log;
    const auto read = curvefiles::readCurveFile(fileWith(256), "P.crv");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->curves[2]->size(), 256u);
    EXPECT_EQ(log.count(), 0u);
  }
  // 257 is the first count past the limit; 800000 points take 6.4 MB of floats.
  for (const int32_t count : {257, 800000}) {
    fnd::LogCapture log;
    EXPECT_EQ(curvefiles::readCurveFile(fileWith(count), "P.crv"), nullptr) << count;
    EXPECT_EQ(log.count(), 1u) << count;
    EXPECT_EQ(log.countContaining("more than the 256"), 1u) << count;
  }
}

TEST(CurveFiles, DamagedFilesAreTurnedDownWithOneLogLineEach) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto truncated = curveFile("1.1", 1, "T", kStraight);
  // Three bytes less cuts into the last float of the fourth channel, so every count and the first
  // three channels still read well.
  truncated.resize(truncated.size() - 3);
  struct Case {
    const char* what;
    fnd::Data data;
  } cases[] = {
      {"bad magic", curveFile("1.1", 1, "M", kStraight, "PXCurvX")},
      {"version 2.0", curveFile("2.0", 1, "V", kStraight)},
      {"truncated block", truncated},
      {"count 2^31 - 1", curveFile("1.1", 1, "H", {{2147483647, {0, 0}}})},
      {"negative count", curveFile("1.1", 1, "N", {{-1, {}}})},
      {"name longer than the file", curveFile("1.1", 1000, "L", kStraight)},
      {"name of 256 bytes", curveFile("1.1", 256, std::string(256, 'L'), kStraight)},
      {"1.0 name of 300 units", curveFile("1.0", 300, std::string(300, 'L'), kStraight)},
      {"name not UTF-8", curveFile("1.1", 2, "\xc3\x28", kStraight)},
      {"1.0 name not found", curveFile("1.0", 3, "\xff\xff\xff", kStraight)},
      {"coordinate not finite", curveFile("1.1", 1, "F", {{2, {0, 0, nan, 255}}, {0, {}}, {0, {}}, {0, {}}})},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps the lines of one file from being counted against the
    // next.
    fnd::LogCapture log;
    EXPECT_EQ(curvefiles::readCurveFile(c.data, "x.crv"), nullptr) << c.what;
    EXPECT_EQ(log.lines().size(), 1u) << c.what;
  }

}

// An order file ends at its first bad entry, with one log line in all, however
// many entries it claims or holds: a file of 30 MB that claims 2^31 - 1
// empty names logs one line, not millions.
TEST(CurveFiles, OrderFilesEndAtTheirFirstBadEntryWithOneLogLine) {
  const auto list = [](std::string_view version, int32_t count, const std::function<void(fnd::BinaryWriter&)>& body) {
    fnd::BinaryWriter w;
    w.writeMagic("PXCurveNameList");
    w.writeString(version);
    w.writeInt32(count);
    body(w);
    return w.take();
  };
  const auto names = [](std::initializer_list<std::string_view> names) {
    // The returned function holds only the initializer_list, not the strings behind it, and those
    // last until the end of the full expression. Pass it straight to list, as the cases below do;
    // kept in a variable, it would read dead memory.
    return [names](fnd::BinaryWriter& w) {
      for (std::string_view name : names) w.writeString(name);
    };
  };
  fnd::Data flooded = list("1.1", 0x7fffffff, [](fnd::BinaryWriter&) {});
  // Four zero bytes read as a name of length 0, so the 30 MB hold nearly 7.9 million entries after
  // a 26-byte header.
  flooded.resize(30u << 20);  // empty names to its end
  fnd::Data crowded = list("1.1", 0x7fffffff, [](fnd::BinaryWriter&) {});
  // Each entry is a little-endian length of 1 and an "a", ten more than the cap. The names are all
  // equal, yet the result is expected to fill the cap, so repeats are not merged.
  for (size_t i = 0; i < curvefiles::kMaxListedCurves + 10; ++i) {
    const uint8_t entry[] = {1, 0, 0, 0, 'a'};
    crowded.insert(crowded.end(), std::begin(entry), std::end(entry));
  }
  const struct {
    const char* what;
    fnd::Data data;
    std::vector<std::string> names;  // empty: none
    size_t listed = 0;               // when more than names can show
  } cases[] = {
      {"a name that cannot be a file name", list("1.1", 4, names({"Good", "../x", "Later", ".."})), {"Good"}},
      {"count 2^31 - 1 over one name", list("1.1", 0x7fffffff, names({"Only"})), {"Only"}},
      {"30 MB of empty names", flooded, {}},
      {"more names than a folder needs", crowded, {}, curvefiles::kMaxListedCurves},
      {"a name of 256 bytes", list("1.1", 2, names({"Good", std::string(256, 'a')})), {"Good"}},
      {"a 1.0 name of 256 units", list("1.0", 2, names({"Good", std::string(256, 'a')})), {"Good"}},
      {"version 2.0", list("2.0", 1, names({"Ignored"})), {}},
      {"a negative count", list("1.1", -1, names({"Ignored"})), {}},
      {"bad magic", fnd::Data{'P', 'X'}, {}},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    // Set to the opposite of what is expected, so a reader that never touches the flag fails the
    // check. The names before the bad entry still come back; the flag is what tells a cut list
    // from a complete one.
    bool whole = true;
    const std::vector<std::string> read = curvefiles::readCurveNameList(c.data, &whole);
    if (c.listed != 0) {
      EXPECT_EQ(read.size(), c.listed) << c.what;
    } else {
      EXPECT_EQ(read, c.names) << c.what;
    }
    EXPECT_FALSE(whole) << c.what;
    EXPECT_EQ(log.count(), 1u) << c.what;
  }
  fnd::LogCapture log;
  bool whole = false;
  EXPECT_EQ(curvefiles::readCurveNameList(list("1.1", 2, names({"A", std::string(251, 'b')})), &whole),
            (std::vector<std::string>{"A", std::string(251, 'b')}));
  EXPECT_TRUE(whole);
  EXPECT_EQ(log.count(), 0u);
}

// A curve file's name is at most a file name's 255 bytes. A longer one is
// damage found on its length field: of a file of 8 or 30 MB, the reader
// reads no more than a curve file can hold.
TEST(CurveFiles, ANameOfMegabytesIsRefusedOnItsLengthField) {
  {
    fnd::LogCapture log;
    EXPECT_NE(curvefiles::readCurveFile(curveFile("1.1", 255, std::string(255, 'n'), kStraight), "n.crv"), nullptr);
    EXPECT_EQ(curvefiles::readCurveFile(curveFile("1.1", 256, std::string(256, 'n'), kStraight), "n.crv"), nullptr);
    // One capture spans both reads, so the single line belongs to the refused name and the
    // 255-byte one logged nothing.
    EXPECT_EQ(log.count(), 1u);
  }
  testsupport::TempDir folder;
  for (const size_t megabytes : {8, 30}) {
    const size_t length = megabytes << 20;
    const std::filesystem::path path = folder.path() / "Huge.crv";
    {
      // The inner scope closes the stream, so the whole file is written out before it is read. The
      // second round truncates and reuses the same path.
      std::ofstream out(path, std::ios::binary);
      // The header carries the true length but no name bytes; those follow in chunks of 1 MB, then
      // four valid blocks. The file is therefore consistent, and only the size of its name is
      // wrong.
      const fnd::Data header = curveFile("1.1", static_cast<int32_t>(length), "", {});
      out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
      const std::string chunk(1 << 20, 'n');
      for (size_t i = 0; i < megabytes; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      for (const auto& [count, values] : kStraight) {
        out.write(reinterpret_cast<const char*>(&count), 4);
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
      }
    }
    fnd::LogCapture log;
    const uint64_t before = bytesReadByThisProcess();
    EXPECT_EQ(curvefiles::readCurveFileAtPath(path, "Huge.crv"), nullptr) << megabytes;
    // The difference also includes the first call's own read of /proc/self/io, a small amount that
    // the extra 4096 bytes leave room for.
    EXPECT_LE(bytesReadByThisProcess() - before, curvefiles::kMaxCurveFileBytes + 4096) << megabytes << " MB";
    EXPECT_EQ(log.count(), 1u) << megabytes;
  }
}

TEST(CurveFiles, OnlyPlainNamesBecomeFileNames) {
  EXPECT_EQ(curvefiles::curveFileNameForName("Sunset"), "Sunset.crv");
  // 251 bytes and the four of ".crv" make exactly 255, the longest file name allowed; 252 below is
  // one too many.
  EXPECT_EQ(curvefiles::curveFileNameForName(std::string(251, 'a')), std::string(251, 'a') + ".crv");
  // The name with a zero byte needs its explicit length of 3, since otherwise the string would end
  // at the zero and become the valid name "a".
  for (const std::string& bad : {std::string("a/b"), std::string("."), std::string(".."), std::string(),
                                 std::string(252, 'a'), std::string("a\0b", 3), std::string("\xff")}) {
    EXPECT_FALSE(curvefiles::curveFileNameForName(bad)) << bad;
  }
}
