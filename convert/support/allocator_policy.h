#pragma once
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Each audio segment of a conversion opens an encoder of several megabytes
// and closes it again. glibc raises its mmap threshold past such blocks once
// the first is freed, after which they come from the heap, which then grows
// with every segment: a fixed threshold keeps them mapped, so that the
// encoders' memory goes back at each segment. A setting for the whole
// process, hence for the programs to call, never the library.
inline void KeepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}
