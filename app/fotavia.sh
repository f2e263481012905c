#!/bin/sh
# The installed command: starts the program with the allocator's huge pages (the GL driver's large
# blocks come from the C library's allocator, which takes its tunables only at start).
GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
export GLIBC_TUNABLES
exec "$(dirname "$(readlink -f "$0")")/../libexec/fotavia/fotavia" "$@"
