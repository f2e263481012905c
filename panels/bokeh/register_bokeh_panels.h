#pragma once

// The bokeh panels by class name, and the random look's bokeh under the
// older panel's name.
void registerBokehPanelClasses();
