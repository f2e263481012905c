#pragma once
// The class operation GPUSupported of filter classes, asked by class name:
// the tool menus leave out a tool whose filter class answers no. A filter
// family whose programs need GL extensions registers its class's test beside
// its class registration; a class that registers none counts as supported.

#include <functional>
#include <string>
#include <string_view>

// A second registration under the same name replaces the first.
void registerFilterGPUSupported(std::string className, std::function<bool()> test);
// Runs the registered test (true when none is registered).
bool filterClassGPUSupported(std::string_view className);
