#include "RpcAllocator.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void RpcTuneAllocatorForLargeMessages()
{
#if defined(__GLIBC__)
    // 32 MiB is the highest mapping threshold glibc takes on 64-bit systems.
    // Setting either value also stops glibc's sliding adjustment of both.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

void RpcReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
