/*
 * Tests the store that maps shader names to their texts: the scrambling, the binary layout, and
 * loading from a file in the bundle folder. The helpers write a store as bytes (magic, version,
 * count, then the scrambled pairs), and the damage tests change one argument, cut the bytes or
 * overwrite a length field. Log captures tell a reported failure from a silent one.
 */
#include "engine/data_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_store_key.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/log.h"
#include "tests/support/test_support.h"

namespace {

// Kept as plain text; storeBytes scrambles both fields as it writes them, so tests can compare
// against these values directly.
struct Pair {
  std::string name;
  std::string text;
};

// Works in both directions, since XOR with the same key twice gives the input back.
std::string scramble(std::string_view text) { return PXShaderSourceStore::process_param(text, kPXDataStoreKey); }

// A store written field by field, so that each field can be damaged on its own.
// The count is the number of pairs unless given.
fnd::Data storeBytes(const std::vector<Pair>& pairs, std::string_view magic = "DAT",
                     std::string_view version = "1.0", std::optional<int32_t> count = std::nullopt) {
  fnd::BinaryWriter w;
  // The magic is written as bare bytes, while each string has an int32 length in front. The
  // offsets used in the damage tests depend on this.
  w.writeMagic(magic);
  w.writeString(version);
  // A given count may disagree with the pairs that follow, which is how the too large and negative
  // counts are made.
  w.writeInt32(count.value_or(static_cast<int32_t>(pairs.size())));
  for (const Pair& p : pairs) {
    w.writeString(scramble(p.name));
    w.writeString(scramble(p.text));
  }
  return w.take();
}

const std::vector<Pair> kShaders = {
    {"base.vsh", "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n"},
    {"base.fsh", "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
};

// Points the bundle root at a folder for one test.
class ScopedBundleRoot {
 public:
  explicit ScopedBundleRoot(const std::filesystem::path& root) {
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // run.
    if (const char* old = std::getenv("FOTAVIA_BUNDLE")) old_ = old;
    setenv("FOTAVIA_BUNDLE", root.c_str(), 1);
  }
  ~ScopedBundleRoot() {
    // An unset variable is removed again instead of being left behind as an empty string.
    if (old_) {
      setenv("FOTAVIA_BUNDLE", old_->c_str(), 1);
    } else {
      unsetenv("FOTAVIA_BUNDLE");
    }
  }

 private:
  std::optional<std::string> old_;
};

fnd::Data cut(fnd::Data bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// memcpy, because the offset need not be aligned: the version length sits at byte 3. The caller
// must keep offset + 4 within the data.
fnd::Data withInt32At(fnd::Data bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

}  // namespace

TEST(ShaderSourceStoreScramble, XorsWithTheKeyRepeatedEvery42Bytes) {
  EXPECT_EQ(scramble(""), "");

  // Zero bytes show the key stream itself: it restarts at 42 and 84.
  const std::string key(kPXDataStoreKey);
  EXPECT_EQ(scramble(std::string(90, '\0')), key + key + key.substr(0, 6));

  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>(1 + i % 127));
  const std::string once = scramble(text);
  // Byte 41 takes the key's last byte, 42 and 84 are its restarts, and 299 is the end of the text,
  // which uses key[299 % 42] = key[5].
  for (size_t i : {0u, 41u, 42u, 84u, 299u}) {
    EXPECT_EQ(static_cast<unsigned char>(once[i]),
              static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[i % 42]))
        << "byte " << i;
  }
  // The text runs from 1 to 127, so the top bit stays clear only if the key is ASCII too.
  for (char c : once) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "ASCII must stay ASCII";
  EXPECT_EQ(scramble(once), text);
}

TEST(ShaderSourceStore, ReadsBackEveryPairByPlainName) {
  PXShaderSourceStore store;
  fnd::LogCapture log;
  ASSERT_TRUE(store.loadData(storeBytes(kShaders)));
  EXPECT_EQ(store.count(), 2u);
  for (const Pair& p : kShaders) EXPECT_EQ(store.getData(p.name), p.text) << p.name;

  EXPECT_EQ(store.getData("blend.fsh"), std::nullopt);
  EXPECT_EQ(store.getData(""), std::nullopt);
  EXPECT_EQ(store.getData(scramble("base.vsh")), std::nullopt) << "names are looked up unscrambled";
  // The capture also covers the failed lookups above: a missing name is an ordinary answer and
  // logs nothing.
  EXPECT_EQ(log.count(), 0u);
}

TEST(ShaderSourceStore, LaterPairReplacesEarlierAndEmptyStoreIsValid) {
  PXShaderSourceStore store;
  // Three pairs but two names, hence the count of 2. The empty text must read back as an empty
  // string and not as a missing name.
  ASSERT_TRUE(store.loadData(storeBytes({{"a.fsh", "old"}, {"a.fsh", "new"}, {"e.fsh", ""}})));
  EXPECT_EQ(store.getData("a.fsh"), "new");
  EXPECT_EQ(store.getData("e.fsh"), "");
  EXPECT_EQ(store.count(), 2u);

  EXPECT_TRUE(store.loadData(storeBytes({})));
  EXPECT_EQ(store.count(), 0u) << "loading replaces what was there";
}

TEST(ShaderSourceStore, DamagedStoresLogOnceAndNeverReadPastTheEnd) {
  const fnd::Data good = storeBytes(kShaders);
  // Adds up to 14: magic, version length, "1.0" and count. The first name's length field therefore
  // sits at byte 14.
  const size_t header = 3 + 4 + 3 + 4;
  // Scrambling keeps the length, so the plain sizes give the right offset.
  const size_t firstPair = 4 + kShaders[0].name.size() + 4 + kShaders[0].text.size();
  struct Case {
    const char* what;
    fnd::Data bytes;
    // The number of whole pairs read before the damage, which stay available although loading
    // fails.
    size_t kept;
  };
  // Damage in the header keeps nothing, while damage among the pairs keeps those before it. A
  // count of 3 over two written pairs gives 2, and a cut inside the second pair gives 1.
  const Case cases[] = {
      {"empty", {}, 0},
      {"magic cut short", {'D', 'A'}, 0},
      {"wrong magic", storeBytes(kShaders, "DAX"), 0},
      {"wrong version", storeBytes(kShaders, "DAT", "1.1"), 0},
      {"empty version", storeBytes(kShaders, "DAT", ""), 0},
      {"negative version length", withInt32At(good, 3, -3), 0},
      {"version length past the end", withInt32At(good, 3, std::numeric_limits<int32_t>::max()), 0},
      {"no count", cut(good, header - 1), 0},
      {"negative count", storeBytes(kShaders, "DAT", "1.0", -1), 0},
      {"count above the pairs", storeBytes(kShaders, "DAT", "1.0", 3), 2},
      {"huge count", storeBytes(kShaders, "DAT", "1.0", std::numeric_limits<int32_t>::max()), 2},
      {"negative name length", withInt32At(good, header, -1), 0},
      {"name length past the end", withInt32At(good, header + firstPair, 1 << 30), 1},
      {"second length field cut", cut(good, header + firstPair + 2), 1},
      {"last text cut by a byte", cut(good, good.size() - 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PXShaderSourceStore store;
    // Loaded with a good store first, so a count of 0 afterwards shows that a failed load drops
    // the earlier contents.
    ASSERT_TRUE(store.loadData(good));
    fnd::LogCapture log;
    EXPECT_FALSE(store.loadData(c.bytes));
    EXPECT_EQ(store.count(), c.kept);
    if (c.kept > 0) {
      EXPECT_EQ(store.getData("base.vsh"), kShaders[0].text);
    }
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining("Shader store"), 1u);
  }
}

TEST(ShaderSourceStore, LoadsTheBundleStoreAndTreatsAMissingOneAsNoStore) {
  testsupport::TempDir dir;
  ScopedBundleRoot root(dir.path());
  PXShaderSourceStore store;
  // Filled first, so that the missing bundle store can be seen to empty it.
  ASSERT_TRUE(store.loadData(storeBytes(kShaders)));
  {
    fnd::LogCapture log;
    EXPECT_FALSE(store.loadFromBundle());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(log.count(), 0u) << "a bundle of plain shader files has no store";
  }
  {
    // A folder of that name exists but cannot be read as a file, so unlike a missing store this
    // failure is logged.
    std::filesystem::create_directory(dir.path() / "data.dat");
    fnd::LogCapture log;
    EXPECT_FALSE(store.loadFromFile(dir.path() / "data.dat"));
    EXPECT_EQ(log.count(), 1u);
    std::filesystem::remove(dir.path() / "data.dat");
  }
  const fnd::Data bytes = storeBytes(kShaders);
  // The temporary stream ends with this statement, which flushes and closes the file before
  // loadFromBundle opens it.
  std::ofstream(dir.path() / "data.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(store.loadFromBundle());
  EXPECT_EQ(store.getData("base.fsh"), kShaders[1].text);
}
