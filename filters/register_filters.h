#pragma once

#include <span>
#include <string_view>
#include <vector>

struct PXFilterDescriptor;

// Registers every filter class by its class name (the engine's own included),
// from the families' descriptor rows, so DIY files, panels and the shuffle can
// build filters by name. Calling it again is harmless.
void registerAllFilterClasses();

// Every family's descriptor rows, family by family: what registration, the
// tool menus, the string-table check and the icon generator read.
const std::vector<const PXFilterDescriptor*>& allFilterDescriptors();

// A family of filters: the stem its files are named by (filters/<group>/
// <name>.h and .cpp, the suite tests/filters/<name>_test.cpp) and its rows.
// A family of one tool carries the tool's name; the engine's own tools have
// no family files ("").
struct PXFilterFamily {
  std::string_view name;
  std::span<const PXFilterDescriptor> rows;
};

// The families in registration order.
const std::vector<PXFilterFamily>& allFilterFamilies();
