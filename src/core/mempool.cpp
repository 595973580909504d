/*
 * Spans form a singly linked list whose block 0 holds the link to the next span, with payload
 * starting at block 1. Requests advance blocks_used in the current span, which is the list's tail,
 * and a new span is appended when one does not fit. Rollback restores a saved span and fill level
 * and frees the spans after it; destruction frees the whole list.
 */
#include "mempool.h"

#include "kassert.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// blocks_for and mempool_get use the literals 15 and 16, which must agree with this size.
static_assert(sizeof(align_t) == 16, "the pool's block unit is 16 bytes");

/*
 * Rollback mark, stored just before the memory mempool_geth returns. With
 * 8-byte pointers it is 24 bytes, so it takes whole blocks of its own
 * rather than spilling into the caller's memory.
 */
typedef struct mempool_handle_t {
    int magic_number;
    int blocks_used;
    align_t *current_span;
    mempool_t pool;
} mempool_handle_t;

// Rounds up to whole blocks: 24 bytes give (24 + 15) / 16 = 2.
static const int MARK_BLOCKS = (int)((sizeof(mempool_handle_t) + sizeof(align_t) - 1) / sizeof(align_t));

#define POOL_IS_ALIVE(pool) KASSERT(pool != NULL && pool->magic_number == MEMPOOL_MAGIC_NUMBER)

// mempool_get takes its inline path only while this is null, so an open log sees every request.
FILE *mempool_log_fp = NULL;

#define MEMPOOL_LOG(...) (mempool_log_fp ? (void)std::fprintf(mempool_log_fp, __VA_ARGS__) : (void)0)

// 0 bytes take 0 blocks, 16 take 1 and 17 take 2. Unsigned arithmetic keeps the addition from
// overflowing near INT_MAX.
static int blocks_for(int size)
{
    return (int)(((unsigned)size + 15u) / 16u);
}

static align_t *span_next(align_t *span)
{
    return (align_t *)span[0].p;
}

static void release_spans_after(align_t *span)
{
    align_t *next = span_next(span);
    while (next) {
        // The link lives inside the span, so it must be read before the span is freed.
        align_t *after = span_next(next);
        std::free(next);
        next = after;
    }
    span[0].p = NULL;
}

// A request larger than the usual span gets a span of its own size. The extra block holds the
// link.
static align_t *allocate_span(mempool_t pool, int blocks_in_span)
{
    int payload = blocks_in_span >= pool->blocks_per_span ? blocks_in_span : pool->blocks_per_span;
    align_t *span = (align_t *)std::malloc(sizeof(align_t) * ((size_t)payload + 1));
    KASSERT(span != NULL);
    span[0].p = NULL;
    MEMPOOL_LOG("%p: Created new span at %p\n", (void *)pool, (void *)span);
    return span;
}

mempool_t mempool_create(int span_size)
{
    mempool_t pool;
    KASSERT(span_size > 0);
    KASSERT(pool = (mempool_t) malloc(sizeof(struct mempool_struct)));
    pool->magic_number = MEMPOOL_MAGIC_NUMBER;
    pool->blocks_per_span = blocks_for(span_size);
    pool->blocks_used = 0;
    // blocks_per_span must already be set, because allocate_span falls back on it for a request of
    // 0. A span size of 4096 gives 256 blocks.
    pool->first_span = pool->current_span = allocate_span(pool, 0);
    MEMPOOL_LOG("Allocated new mempool (%p), span size %d\n", (void *)pool, span_size);
    return pool;
}

void mempool_destroy(mempool_t pool)
{
    POOL_IS_ALIVE(pool);
    release_spans_after(pool->first_span);
    std::free(pool->first_span);
    pool->magic_number = 0;
    MEMPOOL_LOG("Destroyed mempool (%p)\n", (void *)pool);
    std::free(pool);
}

void *mempool_get_slow(mempool_t pool, int size)
{
    KASSERT(size >= 0);
    int blocks_requested = blocks_for(size);
    POOL_IS_ALIVE(pool);
    // The old span's unused tail is abandoned. With 256 blocks per span, a 5000-byte request gets
    // its own 313-block span; blocks_used then exceeds 256, so the next request opens another.
    if (pool->blocks_used + blocks_requested > pool->blocks_per_span) {
        align_t *span = allocate_span(pool, blocks_requested);
        pool->current_span[0].p = span;
        pool->current_span = span;
        pool->blocks_used = 0;
    }
    void *mem = pool->current_span + 1 + pool->blocks_used;
    pool->blocks_used += blocks_requested;
    MEMPOOL_LOG("%p: Allocated %d bytes / %d blocks at %p\n", (void *)pool, size, blocks_requested, mem);
    return mem;
}

void *mempool_cget(mempool_t pool, int size)
{
    // A negative size aborts here, before the cast below could turn it into a huge length.
    void *mem = mempool_get(pool, size);
    std::memset(mem, 0, (size_t)size);
    return mem;
}

void *mempool_geth(mempool_t pool, int size)
{
    POOL_IS_ALIVE(pool);
    /* The mark's blocks come on top of the request, which must stay an int. */
    KASSERT(size >= 0 && size <= INT_MAX - MARK_BLOCKS * (int)sizeof(align_t));
    // Captured before the mark is allocated, so rollback reclaims the mark too, along with any
    // span opened to hold it.
    mempool_handle_t handle = {MEMPOOL_HANDLE_MAGIC_NUMBER, pool->blocks_used, pool->current_span, pool};
    align_t *mark = (align_t *)mempool_get(pool, size + MARK_BLOCKS * (int)sizeof(align_t));
    std::memcpy(mark, &handle, sizeof handle);
    MEMPOOL_LOG("%p: Handle at %p, memory at %p\n", (void *)pool, (void *)mark, (void *)(mark + MARK_BLOCKS));
    return mark + MARK_BLOCKS;
}

void *mempool_cgeth(mempool_t pool, int size)
{
    void *mem = mempool_geth(pool, size);
    std::memset(mem, 0, (size_t)size);
    return mem;
}

void mempool_freeh(void *mem)
{
    KASSERT(mem != NULL);
    align_t *mark = (align_t *)mem - MARK_BLOCKS;
    mempool_handle_t handle;
    // Copied out because the mark may sit in a span that release_spans_after is about to free.
    std::memcpy(&handle, mark, sizeof handle);
    KASSERT(handle.magic_number == MEMPOOL_HANDLE_MAGIC_NUMBER);
    mempool_t pool = handle.pool;
    POOL_IS_ALIVE(pool);
    // Marks taken after this one are discarded with their memory, so nested marks must be released
    // newest first or skipped altogether.
    release_spans_after(handle.current_span);
    pool->blocks_used = handle.blocks_used;
    pool->current_span = handle.current_span;
    MEMPOOL_LOG("%p: Rollback to handle at %p\n", (void *)pool, (void *)mark);
}

void *mempool_memdup(mempool_t pool, const void *src, int size)
{
    if (src == NULL)
        return NULL;
    void *copy = mempool_get(pool, size);
    std::memcpy(copy, src, (size_t)size);
    return copy;
}

char *mempool_strdup(mempool_t pool, const char *src)
{
    if (src == NULL)
        return NULL;
    // The added byte keeps the terminator, so even an empty string takes one block.
    return (char *)mempool_memdup(pool, src, (int)std::strlen(src) + 1);
}

void mempool_start_log(const char *filename)
{
    KASSERT(mempool_log_fp == NULL);
    mempool_log_fp = std::fopen(filename, "a");
    KASSERT(mempool_log_fp != NULL);
    std::fprintf(mempool_log_fp, "Memory log started (%s)\n", filename);
}

void mempool_end_log(void)
{
    KASSERT(mempool_log_fp != NULL);
    std::fprintf(mempool_log_fp, "Closing memory log\n");
    std::fclose(mempool_log_fp);
    // Returns mempool_get to its inline path and lets mempool_start_log be called again.
    mempool_log_fp = NULL;
}

void mempool_flush_log(void)
{
    KASSERT(mempool_log_fp != NULL);
    std::fflush(mempool_log_fp);
}
