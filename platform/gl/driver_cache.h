#pragma once
// Inside the GL layer: how keepDriverCacheSafe (gl.h) finds the driver's
// cache, open to the tests.

#include <pwd.h>
#include <sys/types.h>

#include <string>

namespace gl {

// The folder the driver keeps its shader cache in, read from the
// environment as the driver reads it; empty when the driver keeps none
// (turned off, or no folder can be named).
std::string driverCacheFolder();

// What keepDriverCacheSafe does once a process: backs the index and keeps
// the driver to the layout that uses it, or turns the cache off, changing
// the environment (which no other thread may read meanwhile).
void settleDriverCache();

// The home folder of the account that runs the process (the driver's, not
// $HOME), asked of `lookup` (getpwuid_r, or a stand-in): a buffer too small
// for the account's entry is grown until it holds it. Empty when the account
// has none.
using AccountLookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
std::string accountHome(AccountLookup lookup = getpwuid_r);

}  // namespace gl
