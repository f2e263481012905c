#pragma once
// The look-up tables the bundle ships, by file name. This is the one list:
// the bundle generator writes exactly these files, the filter tests check
// that each is in the built bundle and loads, and code that loads a bundle
// table takes its name from here.

#include <array>
#include <cstdint>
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

// The colour each tint stands for, R, G, B bytes, in tint order: table i
// runs from black through this colour (at its own luminance) to white, and
// the monochrome panel shows it on the disc of tint i. Index 0, white, is
// no tint.
inline constexpr std::array<std::array<uint8_t, 3>, 16> PXMonochromeTintColors = {{
    {255, 255, 255}, {195, 81, 44},   {214, 169, 52}, {183, 168, 65}, {212, 208, 44}, {189, 193, 38},
    {116, 124, 49},  {78, 127, 38},   {76, 175, 59},  {23, 192, 151}, {68, 192, 190}, {25, 198, 240},
    {10, 129, 229},  {198, 143, 224}, {190, 84, 206}, {178, 82, 192},
}};

// Colour tables of the preset looks (filters/lut/presets.h): R, G and B the
// channel curves, A the identity.
inline constexpr std::string_view PXCafeLutFilename = "lut_cafe.tex";
inline constexpr std::string_view PXDarkBlueLutFilename = "lut_darkblue.tex";
inline constexpr std::string_view PXSilverLutFilename = "lut_silver.tex";
inline constexpr std::string_view PXLandscapeLutFilename = "lut_landscape.tex";
inline constexpr std::string_view PXEnhanceLutFilename = "lut_enhance.tex";
inline constexpr std::string_view PXEnhance2LutFilename = "lut_enhance2.tex";
inline constexpr std::string_view PXNewLutFilename = "lut_new.tex";
inline constexpr std::array<std::string_view, 7> PXPresetLookLutFilenames = {
    PXCafeLutFilename,     PXDarkBlueLutFilename, PXSilverLutFilename, PXLandscapeLutFilename,
    PXEnhanceLutFilename,  PXEnhance2LutFilename, PXNewLutFilename,
};

// The colour panel's own tables (its other entries name tables above or
// preset classes): R, G and B the channel curves, A the identity.
inline constexpr std::array<std::string_view, 15> PXColorLookLutFilenames = {
    "lut_70s.tex",      "lut_instant.tex", "lut_japan1.tex", "lut_japan3.tex", "lut_mood.tex",
    "lut_moodgreen.tex", "lut_redscale.tex", "lut_warm.tex",  "lut_softwarm1.tex", "lut_new1.tex",
    "lut_purple.tex",   "lut_xproc1.tex",  "lut_xproc2.tex", "lut_green.tex",  "lut_lemon.tex",
};

// Colour tables of the art looks (ink drawing, pop art, woodcut): entry i is
// the colour of tone i, dark ink through to paper; A the identity.
// "lut_original.tex" is the plain grey ramp, which leaves a picture as it is.
inline constexpr std::string_view PXOriginalLutFilename = "lut_original.tex";
inline constexpr std::string_view PXHatchingBrownLutFilename = "lut_hatching_brown.tex";
inline constexpr std::array<std::string_view, 10> PXArtLutFilenames = {
    PXOriginalLutFilename,          PXHatchingBrownLutFilename,    "lut_hatching_blue.tex",
    "lut_hatching_red.tex",         "lut_hatching_green.tex",      "lut_hatching_purple_brown.tex",
    "lut_hatching_blue_black.tex",  "lut_hatching_green_black.tex", "lut_hatching_purple.tex",
    "lut_hatching_gray.tex",
};
