#pragma once

// Registers the history sheet under "PXHistoryViewController" for
// showScreenNamed. Calling it again is harmless.
void registerHistoryClasses();
