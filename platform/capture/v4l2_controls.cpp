/*
 * Turns the difference between the state last sent and the wanted one into V4L2 control writes, so
 * an unchanged setting costs no request. For focus, exposure and white balance the mode goes out
 * before the value it governs. The flash shares the LED mode control with the torch: flashFires
 * decides, fireFlash switches the LED over before the still's frame and endFlash switches it back.
 * readBack covers the opposite direction, asking only for values that an automatic mode is
 * choosing at the moment.
 */
#include "platform/capture/v4l2_controls.h"

#include <algorithm>

namespace capture::webcam {

namespace {
// An automatic flash fires from this sensitivity on.
constexpr float kAutoFlashISO = 400;
}  // namespace

void apply(V4L2Backend::Camera& c, Stream& s, const DeviceState& want, std::optional<DeviceState>& applied) {
  // With nothing applied yet, `was` is `want` itself: every comparison below finds no change, and
  // `all` alone lets the writes through.
  const bool all = !applied;
  const DeviceState& was = all ? want : *applied;
  if (c.has(V4L2_CID_FOCUS_AUTO) && (all || want.focusMode != was.focusMode))
    s.set(V4L2_CID_FOCUS_AUTO, want.focusMode != FocusMode::Locked);
  // Entering Locked sends the position even when it is unchanged, since autofocus may have moved
  // the lens meanwhile.
  if (c.has(V4L2_CID_FOCUS_ABSOLUTE) && want.focusMode == FocusMode::Locked &&
      (all || want.focusMode != was.focusMode || want.lensPosition != was.lensPosition))
    s.set(V4L2_CID_FOCUS_ABSOLUTE, c.focusValueOf(want.lensPosition));

  const bool manual = want.exposureMode == ExposureMode::Locked || want.exposureMode == ExposureMode::Custom;
  if (c.has(V4L2_CID_EXPOSURE_AUTO) && (all || want.exposureMode != was.exposureMode)) {
    // Each direction needs an item the camera's menu has; a negative autoExposure means there is
    // no automatic one, and the mode is then left alone.
    if (manual && c.control(V4L2_CID_EXPOSURE_AUTO)->offers(V4L2_EXPOSURE_MANUAL))
      s.set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
    else if (!manual && c.autoExposure >= 0)
      s.set(V4L2_CID_EXPOSURE_AUTO, c.autoExposure);
  }
  // An ISO menu may have an automatic mode of its own, which holds it.
  if (c.has(V4L2_CID_ISO_SENSITIVITY_AUTO) && (all || want.exposureMode != was.exposureMode))
    s.set(V4L2_CID_ISO_SENSITIVITY_AUTO, manual ? V4L2_ISO_SENSITIVITY_MANUAL : V4L2_ISO_SENSITIVITY_AUTO);
  if (manual && (all || want.exposureMode != was.exposureMode || !(want.exposureDuration == was.exposureDuration))) {
    // The control counts in units of 100 microseconds: 1/50 s is 0.02 * 10000 = 200, then brought
    // within the control's range and step.
    if (const Control* e = c.control(V4L2_CID_EXPOSURE_ABSOLUTE))
      s.set(V4L2_CID_EXPOSURE_ABSOLUTE, e->clampToStep(want.exposureDuration.seconds() * 10000));
  }
  if (manual && c.hasISO() && (all || want.exposureMode != was.exposureMode || want.ISO != was.ISO))
    s.set(c.ISOControl(), c.ISOValueOf(want.ISO));
  if (c.has(V4L2_CID_AUTO_EXPOSURE_BIAS) && (all || want.exposureTargetBias != was.exposureTargetBias))
    s.set(V4L2_CID_AUTO_EXPOSURE_BIAS, c.biasValueOf(want.exposureTargetBias));

  if (c.has(V4L2_CID_AUTO_WHITE_BALANCE) && (all || want.whiteBalanceMode != was.whiteBalanceMode))
    s.set(V4L2_CID_AUTO_WHITE_BALANCE, want.whiteBalanceMode != WhiteBalanceMode::Locked);
  // Only the temperature half of the gains is sent; the tint is dropped, having no control to go
  // to.
  if (const Control* t = c.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
      t && want.whiteBalanceMode == WhiteBalanceMode::Locked &&
      (all || want.whiteBalanceMode != was.whiteBalanceMode || !(want.whiteBalanceGains == was.whiteBalanceGains)))
    s.set(V4L2_CID_WHITE_BALANCE_TEMPERATURE,
          t->clampToStep(temperatureAndTintForGains(want.whiteBalanceGains).temperature));

  if (c.has(V4L2_CID_ZOOM_ABSOLUTE) && (all || want.videoZoomFactor != was.videoZoomFactor))
    s.set(V4L2_CID_ZOOM_ABSOLUTE, c.zoomValueOf(want.videoZoomFactor));

  if (c.has(V4L2_CID_FLASH_LED_MODE) && (all || want.torchMode != was.torchMode || want.torchLevel != was.torchLevel)) {
    const bool torch = want.torchMode == TorchMode::On && c.control(V4L2_CID_FLASH_LED_MODE)->offers(V4L2_FLASH_LED_MODE_TORCH);
    if (torch) {
      // The level runs over the control's own range: 0.5 between 10 and 110 gives 10 + 0.5 * 100 =
      // 60. It is sent ahead of the mode, so that the LED lights at the new intensity.
      if (const Control* level = c.control(V4L2_CID_FLASH_TORCH_INTENSITY))
        s.set(V4L2_CID_FLASH_TORCH_INTENSITY, level->clampToStep(level->minimum + double(want.torchLevel) * (level->maximum - level->minimum)));
    }
    s.set(V4L2_CID_FLASH_LED_MODE, torch ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
  }
  // `was` may refer into `applied`, so this assignment has to stay after the last comparison.
  applied = want;
}

bool flashFires(const V4L2Backend::Camera& c, const DeviceState& want) {
  if (!c.description.hasFlash || want.torchMode == TorchMode::On) return false;
  return want.flashMode == FlashMode::On || (want.flashMode == FlashMode::Auto && want.ISO >= kAutoFlashISO);
}

void fireFlash(const V4L2Backend::Camera& c, Stream& s) {
  if (const Control* source = c.control(V4L2_CID_FLASH_STROBE_SOURCE);
      source && source->offers(V4L2_FLASH_STROBE_SOURCE_SOFTWARE))
    s.set(V4L2_CID_FLASH_STROBE_SOURCE, V4L2_FLASH_STROBE_SOURCE_SOFTWARE);
  // The strobe source and the flash mode have to be in place before the strobe command, which acts
  // at once.
  s.set(V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_FLASH);
  if (c.has(V4L2_CID_FLASH_STROBE)) s.set(V4L2_CID_FLASH_STROBE, 0);
}

// Writes the LED mode directly, because fireFlash leaves `applied` untouched: apply would see no
// change of torch and leave the LED in flash mode.
void endFlash(const V4L2Backend::Camera& c, Stream& s, const DeviceState& want) {
  if (c.has(V4L2_CID_FLASH_STROBE_STOP)) s.set(V4L2_CID_FLASH_STROBE_STOP, 0);
  s.set(V4L2_CID_FLASH_LED_MODE, want.torchMode == TorchMode::On ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
}

V4L2Backend::Camera::ReadBack readBack(V4L2Backend::Camera& c, Stream& s, const DeviceState& want) {
  V4L2Backend::Camera::ReadBack r;
  // Shared by all the reads; each uses it only after its own get succeeded, so one control's value
  // never passes for another's.
  int32_t v = 0;
  if (want.focusMode != FocusMode::Locked && c.has(V4L2_CID_FOCUS_ABSOLUTE) && s.get(V4L2_CID_FOCUS_ABSOLUTE, &v))
    r.lensPosition = c.lensPositionOf(v);
  const bool manual = want.exposureMode == ExposureMode::Locked || want.exposureMode == ExposureMode::Custom;
  // A reading of 0 becomes 1, which keeps the duration above zero; 333 reads as 333/10000 s, about
  // 33 ms.
  if (!manual && c.has(V4L2_CID_EXPOSURE_ABSOLUTE) && s.get(V4L2_CID_EXPOSURE_ABSOLUTE, &v))
    r.exposureDuration = Duration{std::max(1, v), 10000};
  if (!manual && c.hasISO() && s.get(c.ISOControl(), &v)) r.ISO = c.ISOOf(v);
  if (want.whiteBalanceMode != WhiteBalanceMode::Locked && c.has(V4L2_CID_WHITE_BALANCE_TEMPERATURE) &&
      s.get(V4L2_CID_WHITE_BALANCE_TEMPERATURE, &v))
    r.temperature = float(std::max(1000, v));
  return r;
}

}  // namespace capture::webcam
