#pragma once

// Registers the frame panels, the frame preview controller and the frame
// panel's shuffle contribution.
void registerFramePanelClasses();
