#pragma once
// One row per filter class, and per menu tool that stands for a family of
// them: the one place its names, menu entry and parameters are written. Each
// family keeps its rows beside its classes; filters/register_filters.cpp lists
// the families. Registration, the tool menus, the string-table check and the
// icon generator all read the rows.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter_parameter.h"

class PXFilter;

struct PXFilterMenuEntry {
  // The group whose bar shows the tool ("edit2", "adjust", "effect", "art",
  // "filter", "overlay"); "" for none.
  std::string_view group;
  // The tool's place in its group's bar, from 0.
  int position = 0;
  // A panel of its own ("<Name>PanelViewController"), else the generic slider
  // panel for its filter.
  bool ownPanel = false;
  // The icon generator's drawing for the tool's button; the picture is named
  // after the tool's internal name, lower-cased.
  std::string_view icon;
};

struct PXFilterDescriptor {
  // The filter's internalName, which is also the tool's (a tool row's alone).
  std::string_view internalName;
  // The class registered under this name; "" for a tool row that opens a
  // panel over classes registered by their own rows.
  std::string_view className;
  // The key of the display name in the string table; "" for none.
  std::string_view displayName;
  PXFilterMenuEntry menu;
  // Asked before the tool is shown: whether this GPU runs the class's
  // programs; nullptr when it always does.
  bool (*gpuSupported)() = nullptr;
  // The fragment programs ("<name>.fsh") it draws with.
  std::span<const std::string_view> programs;
  // One row per key its settings hold, of any kind: what the panels'
  // controls show and what a record read is checked against.
  std::span<const PXParameterRow> parameters;
  // Makes a fresh filter of the class; nullptr for a tool row.
  std::shared_ptr<PXFilter> (*make)() = nullptr;
};

// A row's programs when its class also draws with another's: both lists as
// one.
template <std::size_t A, std::size_t B>
consteval std::array<std::string_view, A + B> PXJoinPrograms(const std::array<std::string_view, A>& own,
                                                             const std::array<std::string_view, B>& borrowed) {
  std::array<std::string_view, A + B> all{};
  for (std::size_t i = 0; i < A; ++i) all[i] = own[i];
  for (std::size_t i = 0; i < B; ++i) all[A + i] = borrowed[i];
  return all;
}

template <class T>
std::shared_ptr<PXFilter> PXMakeFilter() {
  return std::make_shared<T>();
}

// The row of a class in its family's table, found while compiling: a class
// without a row does not build.
consteval const PXFilterDescriptor& PXDescriptorRow(std::span<const PXFilterDescriptor> rows,
                                                    std::string_view className) {
  for (const PXFilterDescriptor& row : rows) {
    if (row.className == className) return row;
  }
  throw "no descriptor row for this class";
}

// Registers each row's class by its class name (and its GPU condition). Rows
// without a class are skipped.
void registerFilterDescriptors(std::span<const PXFilterDescriptor> rows);
