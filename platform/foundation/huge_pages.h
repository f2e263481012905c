#pragma once
// Huge pages for the C library's large allocations.
//
// The GL driver keeps every texture and render target in memory it takes
// from the C library's allocator, which maps fresh pages for each large
// block and returns them when the block is freed. Faulting a 12-megapixel
// target in 4 KB at a time is most of what making it costs here. The
// allocator asks for huge pages on its mappings only when its tunable
// "glibc.malloc.hugetlb" is set before the process starts, so a program
// that makes large targets calls this first thing: it adds the tunable to
// the environment and starts the same program again with the same
// arguments, once. It returns (and the program runs on as it is) when the
// tunable is already set, when the restart was tried before, or when the
// program cannot be started again.

namespace fnd {

void restartWithHugePageAllocations();

// True when "glibc.malloc.hugetlb" appears in that GLIBC_TUNABLES value.
bool tunablesAskForHugePages(const char* tunables);

}  // namespace fnd
