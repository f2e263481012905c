#pragma once

#include <vector>

struct PXFilterDescriptor;

// Registers every filter class by its class name (the engine's own included),
// from the families' descriptor rows, so DIY files, panels and the shuffle can
// build filters by name. Calling it again is harmless.
void registerAllFilterClasses();

// Every family's descriptor rows, family by family: what registration, the
// tool menus, the string-table check and the icon generator read.
const std::vector<const PXFilterDescriptor*>& allFilterDescriptors();
