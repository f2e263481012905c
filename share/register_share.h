#pragma once

// Registers the share sheet ("PXShareViewController") and the settings
// screen ("PXSettingViewController") for showScreenNamed, and the sharing
// configuration ("PXShareConfigurator") that the launch hands to the
// sharing framework, with the framework's sharers. Calling it again is
// harmless.
void registerShareClasses();
