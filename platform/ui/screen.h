#pragma once
// The main screen: its size in points and its scales. There is no physical
// screen behind it; the profile is chosen by the user default "ScreenProfile"
// ("375x667@2": width x height in points @ scale), 375 x 667 at scale 2 when
// the setting is missing or unreadable. Tests override the profile.
//
// Safe from any thread: the engine reads the scale on the render queue.

#include <optional>
#include <string_view>

#include "platform/graphics/geometry.h"

namespace ui {

struct ScreenProfile {
  gfx::Size size{375, 667};  // points
  double scale = 2;          // device pixels per point of images and layers
  double nativeScale = 2;    // device pixels per point of GL surfaces
  friend bool operator==(const ScreenProfile&, const ScreenProfile&) = default;
};

// "WxH@S", or "WxH@S/N" with a native scale N that differs from S. Sides
// and scales must be finite and within what a screen can be: sides of 100
// to 4096 points, scales of 0.5 to 4, and no side over 8192 device pixels
// at either scale. Anything else yields nothing.
std::optional<ScreenProfile> parseScreenProfile(std::string_view text);

// The profile in force: the test override, else the setting, else the
// default. The setting is a string of the settings' own rules (parsed as
// above): one out of range is ignored and told once by the settings.
ScreenProfile mainScreen();

// Installs (or with nullopt removes) a profile that wins over the setting.
void setMainScreenOverride(std::optional<ScreenProfile> profile);

// Overrides the profile for one scope and restores the previous override.
class ScopedScreenOverride {
 public:
  explicit ScopedScreenOverride(const ScreenProfile& profile);
  ~ScopedScreenOverride();
  ScopedScreenOverride(const ScopedScreenOverride&) = delete;
  ScopedScreenOverride& operator=(const ScopedScreenOverride&) = delete;

 private:
  std::optional<ScreenProfile> previous_;
};

}  // namespace ui
