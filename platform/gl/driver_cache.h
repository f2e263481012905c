#pragma once
// Inside the GL layer: what keepDriverCacheSafe (gl.h) decided, used once
// the driver has started.

#include <string>

namespace gl {

// The folder the driver keeps its shader cache in, read from the
// environment as the driver reads it; empty when the driver keeps none
// (turned off, or no folder can be named).
std::string driverCacheFolder();

// Gives the index the driver made at its start all its blocks, so that a
// disk that fills later cannot fault on it. Called after each context is
// made until the index is found; does nothing where the cache is off.
void reserveDriverCacheIndex();

}  // namespace gl
