/*
 * Appends values to a growing byte vector and reads them back from a borrowed buffer through a
 * moving offset. Every write ends in writeBytes, and the fixed-size reads share readBytes. The
 * reader keeps only a pointer, so the buffer must outlive it. Values are copied bytewise, so they
 * may sit at any alignment.
 */
#include "platform/foundation/binary.h"

#include <bit>
#include <cstring>

namespace fnd {
namespace {

static_assert(std::endian::native == std::endian::little,
              "file forms are little-endian; a big-endian host needs byte swaps here");

}  // namespace

void BinaryWriter::writeMagic(std::string_view ascii) { writeBytes(ascii.data(), ascii.size()); }

void BinaryWriter::writeInt32(int32_t v) { writeBytes(&v, sizeof v); }

void BinaryWriter::writeFloat32(float v) { writeBytes(&v, sizeof v); }

void BinaryWriter::writeString(std::string_view utf8) {
  writeInt32(static_cast<int32_t>(utf8.size()));
  writeBytes(utf8.data(), utf8.size());
}

void BinaryWriter::writeBytes(const void* bytes, size_t n) {
  if (n == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  data_.insert(data_.end(), p, p + n);
}

// An offset equal to size is valid with nothing left; one past it starts the reader failed.
BinaryReader::BinaryReader(const uint8_t* bytes, size_t size, size_t offset)
    : bytes_(bytes), size_(size), offset_(offset), ok_(offset <= size) {}

bool BinaryReader::take(size_t n) {
  // While ok_ holds, offset_ <= size_, so this subtraction cannot wrap, whereas offset_ + n could
  // for a huge n.
  if (!ok_ || n > size_ - offset_) {
    ok_ = false;
    return false;
  }
  return true;
}

bool BinaryReader::readMagic(std::string_view ascii) {
  if (!ok_ || ascii.size() > size_ - offset_) {
    ok_ = false;
    return false;
  }
  if (std::memcmp(bytes_ + offset_, ascii.data(), ascii.size()) != 0) {
    ok_ = false;
    return false;
  }
  offset_ += ascii.size();
  return true;
}

bool BinaryReader::readInt32(int32_t& out) { return readBytes(&out, sizeof out); }

bool BinaryReader::readFloat32(float& out) { return readBytes(&out, sizeof out); }

bool BinaryReader::readString(std::string& out, size_t maxBytes) {
  int32_t n = 0;
  // Element size 1 compares the length with the bytes left, which keeps the assign below inside
  // the buffer.
  if (!readCount(n, 1)) return false;
  if (static_cast<size_t>(n) > maxBytes) {
    ok_ = false;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(bytes_ + offset_), static_cast<size_t>(n));
  offset_ += static_cast<size_t>(n);
  return true;
}

bool BinaryReader::readCount(int32_t& out, size_t elementSize) {
  int32_t n = 0;
  if (!readInt32(n)) return false;
  if (n < 0) {
    ok_ = false;
    return false;
  }
  // Dividing avoids an overflow in n * elementSize: with 10 bytes left and elements of 4, 10 / 4 =
  // 2, so a count of 3 fails.
  if (elementSize != 0 && static_cast<size_t>(n) > (size_ - offset_) / elementSize) {
    ok_ = false;
    return false;
  }
  out = n;
  return true;
}

bool BinaryReader::readBytes(void* out, size_t n) {
  if (!take(n)) return false;
  if (n != 0) std::memcpy(out, bytes_ + offset_, n);
  offset_ += n;
  return true;
}

bool BinaryReader::skip(size_t n) {
  if (!take(n)) return false;
  offset_ += n;
  return true;
}

}  // namespace fnd
