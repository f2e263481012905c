#pragma once
// The program's one registration of everything made by name above the shell,
// handed to PXAppDelegate and run at launch before any look-up.

// Panels ("PX<Name>PanelViewController"), the history, share and settings
// screens (PXShowableScreen), the camera screen ("PXCameraViewController"),
// the sharing configuration ("PXShareConfigurator") and the shuffle providers
// under the panel names of PXShufflePresetPanelClassNames and
// PXShuffleOverlayPanelClassNames. A new family adds its line here.
void registerLaunchClasses();
