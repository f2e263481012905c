#pragma once
// Huge pages for the C library's large allocations.
//
// The GL driver keeps every texture and render target in memory it takes
// from the C library's allocator, which maps fresh pages for each large
// block and returns them when the block is freed. Faulting a 12-megapixel
// target in 4 KB at a time is most of what making it costs here. The
// allocator asks for huge pages on its mappings only when its tunable
// "glibc.malloc.hugetlb" is in GLIBC_TUNABLES when the process starts, so
// whatever launches a program that makes large targets sets it: scripts/run,
// the installed launcher, scripts/bench and the test environment. The
// program itself never restarts to get it.

namespace fnd {

// True when "glibc.malloc.hugetlb" appears in that GLIBC_TUNABLES value.
bool tunablesAskForHugePages(const char* tunables);

// True when this process was started with the tunable.
bool startedWithHugePageAllocations();

}  // namespace fnd
