// Memory regions of the tangler: blocks from the heap or, from a huge page
// up, mapped and advised to use huge pages; a mapped file is a region too.
// A region frees itself the way it was taken.  Allocation failure throws
// std::bad_alloc, like the standard containers the tangler also uses.
#ifndef TREVIK_REGION_H
#define TREVIK_REGION_H

#include <cstddef>
#include <memory>

constexpr size_t TREVIK_HUGE_PAGE = size_t(1) << 21;

struct trevik_region_free_t {
    size_t mapped_size;  // 0 for a block from the heap
    void operator()(char *data) const;
};
typedef std::unique_ptr<char[], trevik_region_free_t> trevik_region_t;

// A block of at least `size` bytes, zero-filled when asked.
trevik_region_t trevik_region_alloc(size_t size, bool zeroed);

// Grows a block whose first `used` bytes are in use to at least `size`
// bytes, keeping those bytes.
void trevik_region_grow(trevik_region_t &region, size_t used, size_t size);

#endif
