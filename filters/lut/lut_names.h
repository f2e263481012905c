#pragma once
// The look-up tables the bundle ships, by file name. This is the one list:
// the bundle generator writes exactly these files, the filter tests check
// that each is in the built bundle and loads, and code that loads a bundle
// table takes its name from here.

#include <array>
#include <string_view>

// Grey tone curves of the monochrome looks ("none" stands before them in the
// monochrome panel): R = G = B = the curve, A the identity, so the curve
// applies the same through a lookup pass and through a grey lookup.
inline constexpr std::array<std::string_view, 11> PXMonochromeToneLutFilenames = {
    "lut_b1.tex", "lut_b2.tex", "lut_b3.tex", "lut_b4.tex",  "lut_b5.tex",  "lut_b6.tex",
    "lut_b7.tex", "lut_b8.tex", "lut_b9.tex", "lut_b10.tex", "lut_b11.tex",
};

// Tints of the monochrome looks, indexed by the tint index: entry i is the
// colour of grey level i (RGB), black through the tint to white; A the
// identity. Index 0 is no tint: every channel the identity.
inline constexpr std::array<std::string_view, 16> PXMonochromeTintLutFilenames = {
    "lut_t0.tex",  "lut_t1.tex",  "lut_t2.tex",  "lut_t3.tex",  "lut_t4.tex",  "lut_t5.tex",
    "lut_t6.tex",  "lut_t7.tex",  "lut_t8.tex",  "lut_t9.tex",  "lut_t10.tex", "lut_t11.tex",
    "lut_t12.tex", "lut_t13.tex", "lut_t14.tex", "lut_t15.tex",
};
