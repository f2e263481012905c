#pragma once

// Registers every filter class by its class name (the engine's own included),
// so DIY files, panels and the shuffle can build filters by name. Calling it
// again is harmless.
void registerAllFilterClasses();
