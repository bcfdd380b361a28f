/*
 * Moves a buffer's bytes between heap and page mapping as it grows. The caller's mapped flag picks
 * the matching way to grow and to free. Once set it stays set, even if a later request is small.
 */
#include "ColumnBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace dataset::columnbuffer_impl {

namespace {

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundToPages(size_t bytes)
{
    const size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace

void* resize(void* old, size_t oldBytes, size_t used, size_t bytes, bool* mapped, size_t* granted)
{
    if (bytes < MappedBytes && !*mapped) {
        void* p = std::realloc(old, bytes);
        if (!p)
            throw std::bad_alloc();
        *granted = bytes;
        return p;
    }
    const size_t want = roundToPages(bytes);
    void* p = nullptr;
    if (*mapped) {
        // The capacity counts whole elements, so oldBytes can fall short of the mapping: 21845
        // elements of 12 bytes make 262140, rounded back to 262144.
        p = mremap(old, roundToPages(oldBytes), want, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
    } else {
        p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (used)
            std::memcpy(p, old, used);
        // Freed only after the copy, so a failed mmap leaves the old buffer intact.
        std::free(old);
        *mapped = true;
    }
    *granted = want;
    return p;
}

void release(void* p, size_t bytes, bool mapped)
{
    if (mapped)
        munmap(p, roundToPages(bytes));
    else
        std::free(p);
}

} // namespace dataset::columnbuffer_impl
