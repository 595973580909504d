/*
 * Memory pool: an arena allocator.
 *
 * Memory is handed out in 16-byte blocks carved from spans obtained from the
 * system allocator, and is released all at once by mempool_destroy. A
 * rollback mark taken with mempool_geth lets a caller give back everything
 * taken since the mark with mempool_freeh, stack fashion. An optional
 * process-wide log file records spans, allocations, marks and rollbacks.
 */
#ifndef MEMPOOL_H
#define MEMPOOL_H

#include <cstdio>

/* The block unit: every request is rounded up to whole blocks of this. */
typedef union align_t {
    int i;
    long l;
    long *lp;
    void *p;
    void (*fp)(void);
    float f;
    double d;
    long double ld;
} align_t;

#define MEMPOOL_MAGIC_NUMBER 0x1234
#define MEMPOOL_HANDLE_MAGIC_NUMBER 0xA911

/* Fields are the pool module's own; other code only holds the handle. */
struct mempool_struct {
    int magic_number;
    int blocks_per_span;
    int blocks_used;
    align_t *first_span;
    align_t *current_span;
};
typedef struct mempool_struct *mempool_t;

/* The span size, in bytes, of the pools that kavlo's modules create for
 * themselves (meshes, variable managers, the registry, hash tables, the
 * program's session): a few hundred small records per span, little waste
 * for a pool that holds only a handful. */
enum { MEMPOOL_SPAN = 4096 };

mempool_t mempool_create(int span_size);
void mempool_destroy(mempool_t pool);

/* The pool's debug log stream, null while the log is off. */
extern FILE *mempool_log_fp;

/* mempool_get's general path: checks the pool, opens spans, writes the log. */
void *mempool_get_slow(mempool_t pool, int size);

/* `size` bytes from the pool, rounded up to whole 16-byte blocks. Inline
 * because it is the hot path of every pool: a request that fits the current
 * span while the log is off is a bump of the span's fill level; a
 * negative size goes to the general path, which rejects it. */
inline void *mempool_get(mempool_t pool, int size)
{
    int blocks = (int)(((unsigned)size + 15u) / 16u);
    if (size >= 0 && pool != nullptr && pool->magic_number == MEMPOOL_MAGIC_NUMBER &&
        mempool_log_fp == nullptr && pool->blocks_used + blocks <= pool->blocks_per_span) {
        void *mem = pool->current_span + 1 + pool->blocks_used;
        pool->blocks_used += blocks;
        return mem;
    }
    return mempool_get_slow(pool, size);
}
void *mempool_cget(mempool_t pool, int size);
void *mempool_geth(mempool_t pool, int size);
void *mempool_cgeth(mempool_t pool, int size);
void mempool_freeh(void *mem);

void *mempool_memdup(mempool_t pool, const void *src, int size);
char *mempool_strdup(mempool_t pool, const char *src);

void mempool_start_log(const char *filename);
void mempool_end_log(void);
void mempool_flush_log(void);

#endif
