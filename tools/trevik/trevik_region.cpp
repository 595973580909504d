#include "trevik_region.h"

#include <sys/mman.h>


void trevik_region_free_t::operator()(char *data) const
{
    if (mapped_size)
        munmap(data, mapped_size);
    else
        delete[] data;
}

// Blocks of a huge page or more are mapped (zero-filled), rounded up to
// whole huge pages and advised to use them: one huge page costs far less
// to fault in than the small pages it replaces, and takes one address
// translation.
trevik_region_t trevik_region_alloc(size_t size, bool zeroed)
{
    if (size >= TREVIK_HUGE_PAGE) {
        const size_t mapped = (size + TREVIK_HUGE_PAGE - 1) & ~(TREVIK_HUGE_PAGE - 1);
        void *data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            madvise(data, mapped, MADV_HUGEPAGE);
            return trevik_region_t(static_cast<char *>(data), trevik_region_free_t{mapped});
        }
    }
    return trevik_region_t(zeroed ? new char[size]() : new char[size], trevik_region_free_t{0});
}
