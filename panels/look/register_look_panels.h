#pragma once

// Registers the look panels by class name and the dice's contributions of
// the colour, monochrome and analog film panels. Calling it again is harmless.
void registerLookPanelClasses();
