#pragma once
// MD5 digests, for the names the desktop's shared caches give their files
// (a thumbnail is named by the MD5 of its photo's URI). Not for anything that
// needs to resist forgery. Safe on any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fnd {

std::array<uint8_t, 16> md5(std::string_view bytes);
// The digest as 32 lower-case hex digits.
std::string md5Hex(std::string_view bytes);

}  // namespace fnd
