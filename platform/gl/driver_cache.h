#pragma once
// Inside the GL layer: how keepDriverCacheSafe (gl.h) finds the driver's
// cache, open to the tests.

#include <string>

namespace gl {

// The folder the driver keeps its shader cache in, read from the
// environment as the driver reads it; empty when the driver keeps none
// (turned off, or no folder can be named).
std::string driverCacheFolder();

}  // namespace gl
