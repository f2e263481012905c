#pragma once
// The byte forms of our own files: int32 and float32 little-endian, strings
// as UTF-8 bytes behind an int32 byte length, magics as bare ASCII.
// The reader checks every length against what is left before it reads or
// allocates; once a read fails, every later read fails too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

using Data = std::vector<uint8_t>;

class BinaryWriter {
 public:
  BinaryWriter() = default;
  explicit BinaryWriter(Data initial) : data_(std::move(initial)) {}

  void writeMagic(std::string_view ascii);  // the bytes alone, no length
  void writeInt32(int32_t v);
  void writeFloat32(float v);
  void writeString(std::string_view utf8);  // int32 byte length, then bytes
  void writeBytes(const void* bytes, size_t n);

  const Data& data() const { return data_; }
  Data take() { return std::move(data_); }

 private:
  Data data_;
};

class BinaryReader {
 public:
  BinaryReader(const uint8_t* bytes, size_t size, size_t offset = 0);
  explicit BinaryReader(const Data& data, size_t offset = 0)
      : BinaryReader(data.data(), data.size(), offset) {}

  // True when the next bytes equal the magic; consumes them only then.
  bool readMagic(std::string_view ascii);
  bool readInt32(int32_t& out);
  bool readFloat32(float& out);
  // A length-prefixed string; a negative length, one past the end or one
  // over maxBytes fails, checked on the length before anything is copied.
  bool readString(std::string& out, size_t maxBytes = SIZE_MAX);
  // An int32 count that must be >= 0 and, times elementSize, fit in what is
  // left. A count of 0 is fine.
  bool readCount(int32_t& out, size_t elementSize);
  bool readBytes(void* out, size_t n);
  bool skip(size_t n);

  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }
  size_t remaining() const { return ok_ ? size_ - offset_ : 0; }

 private:
  bool take(size_t n);  // checks and fails the reader when n bytes are not left

  const uint8_t* bytes_;
  size_t size_;
  size_t offset_;
  bool ok_;
};

}  // namespace fnd
