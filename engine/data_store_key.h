#pragma once
// The scrambling of the shader store "data.dat". The bundle generator writes
// the store and the engine reads it, so both take the key and the routine
// from this one header: a second copy could drift and every shader would
// silently fail to load.
//
// The scrambling only keeps the shader texts from lying in the bundle as
// plain text; it protects nothing, so the key is no secret.

#include <cstddef>
#include <string>
#include <string_view>

// 42 printable ASCII characters, so that scrambled ASCII stays ASCII.
inline constexpr std::string_view kPXDataStoreKey = "Fotavia.shader-store:q7Lm2Xw9Rk4Tz8Vb3Nc6H";
static_assert(kPXDataStoreKey.size() == 42);

// Byte i of text XOR byte (i mod key length) of key; applying it twice gives
// the text back. An empty key leaves the text as it is.
inline std::string pxScrambleDataStoreText(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^
                               static_cast<unsigned char>(key[i % key.size()]));
  }
  return out;
}
