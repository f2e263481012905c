#include "app/launch_registration.h"

#include "camera/register_camera.h"
#include "history/register_history.h"
#include "panels/adjust/register_adjust_panels.h"
#include "panels/art/register_art_panels.h"
#include "panels/bokeh/register_bokeh_panels.h"
#include "panels/effect/register_effect_panels.h"
#include "panels/frame/register_frame_panels.h"
#include "panels/geometry/register_geometry_panels.h"
#include "panels/look/register_look_panels.h"
#include "panels/overlay/register_overlay_panels.h"
#include "share/register_share.h"

void registerLaunchClasses() {
  // Each family above the shell registers here, once, in this order:
  // panels, screens, the camera, the sharing configuration, then the
  // shuffle providers (which the preset and overlay panels supply).
  registerAdjustPanelClasses();
  registerArtPanelClasses();
  registerBokehPanelClasses();
  registerEffectPanelClasses();
  registerFramePanelClasses();
  registerGeometryPanelClasses();
  registerOverlayPanelClasses();
  registerHistoryClasses();
  registerLookPanelClasses();
  registerShareClasses();
  registerCameraClasses();
}
