/*
 * Exercises a memory pool that serves requests in 16-byte blocks from linked spans, can roll back
 * to a mark, and can log its events to a file. The tests watch it from outside, by comparing the
 * addresses of successive requests, and from inside, by reading current_span, blocks_used and the
 * link in a span's first block. Log state belongs to the process rather than to one pool, so a log
 * that was started must be ended before the next start. Misuse is tested in child processes, which
 * leaves the parent's pool and log untouched.
 */
#include "mempool.h"

#include "kassert_report.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const int SPAN = 4096;
// SPAN divided by the 16-byte block; change the two together.
const int BLOCKS = 256;

// Zero bytes take zero blocks, so this reports where the next request that fits the span will
// start, without moving that position.
char *next_free(mempool_t pool)
{
    return (char *)mempool_get(pool, 0);
}

struct MempoolTest : testing::Test {
    mempool_t pool = mempool_create(SPAN);
    void TearDown() override { mempool_destroy(pool); }
};

TEST_F(MempoolTest, RequestsAreRoundedToWholeBlocks)
{
    // Sizes round up: 17 bytes take 2 blocks, and 100 bytes take 7, which is 112 bytes.
    const struct { int size, blocks; } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 1}, {17, 2}, {20, 2}, {100, 7}};
    for (const auto &c : cases) {
        char *before = next_free(pool);
        char *mem = (char *)mempool_get(pool, c.size);
        EXPECT_EQ(mem, before) << c.size;
        EXPECT_EQ(next_free(pool) - mem, 16 * c.blocks) << c.size;
        EXPECT_EQ((uintptr_t)mem % alignof(std::max_align_t), 0u);
    }
}

TEST_F(MempoolTest, RequestThatFillsTheSpanIsServedFromIt)
{
    // Takes 255 of the 256 blocks, 4080 bytes, so that the next 16-byte request fits exactly.
    char *first = (char *)mempool_get(pool, 16 * (BLOCKS - 1));
    align_t *span = pool->current_span;
    char *last = (char *)mempool_get(pool, 16);
    EXPECT_EQ(last, first + 16 * (BLOCKS - 1));
    // Filling the last block must not open a new span yet; that waits for the next request.
    EXPECT_EQ(pool->current_span, span);
    EXPECT_EQ(pool->blocks_used, BLOCKS);

    char *next = (char *)mempool_get(pool, 1);
    EXPECT_NE(pool->current_span, span);
    // Element 0 of a span holds the link to the following span, so usable memory starts one
    // element in, and blocks_used does not count the link.
    EXPECT_EQ(span[0].p, pool->current_span);
    EXPECT_EQ(next, (char *)(pool->current_span + 1));
    EXPECT_EQ(pool->blocks_used, 1);
}

TEST_F(MempoolTest, LargeRequestGetsASpanOfItsOwnAndTheNextRequestANewOne)
{
    mempool_get(pool, 16);
    char *big = (char *)mempool_get(pool, 5000);
    align_t *big_span = pool->current_span;
    EXPECT_NE(big_span, pool->first_span);
    // 5000 bytes round up to 313 blocks, or 5008 bytes. The span is exactly that large and already
    // full, so even a one-byte request afterwards needs another span.
    EXPECT_EQ(pool->blocks_used, 313);
    std::memset(big, 0x5A, 5000); // a short span shows up under the address sanitizer

    mempool_get(pool, 1);
    EXPECT_NE(pool->current_span, big_span);
    EXPECT_EQ(pool->blocks_used, 1);
}

TEST_F(MempoolTest, ClearingGetsZeroExactlyTheRequestedBytes)
{
    // Lay down a known pattern, roll back over it and take the same memory again.
    for (bool with_mark : {false, true}) {
        // The outer mark gives both rounds a place to roll back to, so the second request lands on
        // the bytes dirtied by the first.
        void *outer = mempool_geth(pool, 0);
        unsigned char *dirty = (unsigned char *)mempool_get(pool, 64);
        std::memset(dirty, 0xAB, 64);
        mempool_freeh(outer);
        outer = mempool_geth(pool, 0);
        unsigned char *mem = (unsigned char *)(with_mark ? mempool_cgeth(pool, 20) : mempool_cget(pool, 20));
        // A mark occupies two blocks in front of the memory it returns, hence the shift of 32
        // bytes.
        EXPECT_EQ(mem, with_mark ? dirty + 32 : dirty);
        // Of the 32 bytes looked at, the first 20 are cleared and the other 12 keep 0xAB, although
        // they belong to the same two blocks. With the shift, these are the last 32 of the 64
        // dirtied bytes.
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(mem[i], i < 20 ? 0 : 0xAB) << "byte " << i << (with_mark ? " with mark" : "");
        // Only memory obtained together with a mark can be passed here; the plain clearing request
        // has none, so the outer one is used.
        mempool_freeh(with_mark ? mem : outer);
    }
}

TEST_F(MempoolTest, DuplicatesCopyAndNullSourcesTakeNothing)
{
    char *before = next_free(pool);
    EXPECT_EQ(mempool_memdup(pool, NULL, 10), nullptr);
    EXPECT_EQ(mempool_strdup(pool, NULL), nullptr);
    EXPECT_EQ(next_free(pool), before);

    // The zero in the middle shows that the length comes from the argument and not from a
    // terminator.
    const char bytes[3] = {1, 0, 2};
    char *copy = (char *)mempool_memdup(pool, bytes, 3);
    EXPECT_EQ(std::memcmp(copy, bytes, 3), 0);
    char *text = mempool_strdup(pool, "beam");
    EXPECT_STREQ(text, "beam");
    // Four letters and the terminator are 5 bytes, so one block.
    EXPECT_EQ(next_free(pool) - text, 16);
}

TEST_F(MempoolTest, MarkTakenInAFullSpanIsReleasedWithItsSpan)
{
    mempool_get(pool, SPAN);
    align_t *full = pool->current_span;
    // The first span has no block left, so the mark itself goes into the new span along with its
    // memory.
    void *mem = mempool_geth(pool, 100);
    EXPECT_NE(pool->current_span, full);
    std::memset(mem, 0xCD, 100);
    mempool_get(pool, 3 * SPAN); // another span after the mark's

    mempool_freeh(mem); // leaking either span shows up under the leak sanitizer
    // Rolling back frees the mark's span and the one after it, and returns to the full span with
    // its count restored and its link cleared. The following request must then open a new span
    // instead of writing past the end of this one.
    EXPECT_EQ(pool->current_span, full);
    EXPECT_EQ(pool->blocks_used, BLOCKS);
    EXPECT_EQ(full[0].p, nullptr);
    mempool_get(pool, 1);
    EXPECT_NE(pool->current_span, full);
}

TEST_F(MempoolTest, MarksNestLikeAStack)
{
    char *outer_mark = next_free(pool);
    char *outer = (char *)mempool_geth(pool, 40);
    std::strcpy(outer, "outer");
    char *inner_mark = next_free(pool);
    void *inner = mempool_geth(pool, 16);
    mempool_get(pool, 2 * SPAN);

    mempool_freeh(inner);
    EXPECT_STREQ(outer, "outer");
    // The free position returns to where the mark began, not to the memory behind it, so the
    // mark's own blocks are given back too.
    EXPECT_EQ(next_free(pool), inner_mark);

    inner = mempool_geth(pool, 16);
    mempool_get(pool, SPAN);
    // Releasing the outer mark directly also drops the inner mark and the span opened after it;
    // inner must not be used from here on.
    mempool_freeh(outer);
    EXPECT_EQ(mempool_get(pool, 16), outer_mark);
}

TEST_F(MempoolTest, RollingBackTwiceToOneMarkIsHarmless)
{
    char *mark = next_free(pool);
    void *mem = mempool_geth(pool, 16);
    mempool_freeh(mem);
    // Nothing is requested between the two calls, so the released mark has not been overwritten
    // and leads to the same place again.
    mempool_freeh(mem);
    EXPECT_EQ(next_free(pool), mark);
}

// Returns the whole file as text; a file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The attribute lets the compiler check the arguments against the format. Lines longer than 255
// characters are cut by the buffer below.
std::string line(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char *format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

struct MempoolLogTest : testing::Test {
    std::string dir, path;
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place, so afterwards tmpl holds the name
        // of a fresh directory and parallel runs do not share a log.
        std::string tmpl = testing::TempDir() + "mempool_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = dir + "/memory.log";
    }
    void TearDown() override
    {
        // The file goes first, because rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
};

TEST_F(MempoolLogTest, RecordsEveryEventAndAppendsToTheFile)
{
    // Existing text must survive, which shows that the log is opened for appending.
    std::ofstream(path) << "earlier run\n";
    mempool_start_log(path.c_str());
    mempool_t pool = mempool_create(100);
    align_t *span = pool->first_span;
    void *small = mempool_get(pool, 20);
    void *mem = mempool_geth(pool, 8);
    // The 20 bytes take two blocks, so the next mark starts 32 bytes further on.
    void *mark = (char *)small + 32;
    // The log is still open, so its buffered lines must be flushed before the file is read.
    mempool_flush_log();
    std::string flushed = read_file(path);
    mempool_freeh(mem);
    // 13 blocks do not fit in the rest of a 100-byte span, so this opens another one, whose
    // address is saved before the pool is destroyed.
    void *big = mempool_get(pool, 200);
    align_t *big_span = pool->current_span;
    mempool_destroy(pool);
    mempool_end_log();

    // The first span is logged before the pool itself. The marked request for 8 bytes appears as
    // 40 bytes in 3 blocks, since the mark adds 32, and the handle line follows it.
    std::string expected = "earlier run\n" + line("Memory log started (%s)\n", path.c_str()) +
                           line("%p: Created new span at %p\n", (void *)pool, (void *)span) +
                           line("Allocated new mempool (%p), span size %d\n", (void *)pool, 100) +
                           line("%p: Allocated %d bytes / %d blocks at %p\n", (void *)pool, 20, 2, small) +
                           line("%p: Allocated %d bytes / %d blocks at %p\n", (void *)pool, 40, 3, mark) +
                           line("%p: Handle at %p, memory at %p\n", (void *)pool, mark, mem);
    EXPECT_EQ(flushed, expected);
    expected += line("%p: Rollback to handle at %p\n", (void *)pool, mark) +
                line("%p: Created new span at %p\n", (void *)pool, (void *)big_span) +
                line("%p: Allocated %d bytes / %d blocks at %p\n", (void *)pool, 200, 13, big) +
                line("Destroyed mempool (%p)\n", (void *)pool) + "Closing memory log\n";
    EXPECT_EQ(read_file(path), expected);

    // Logging is off again: pools leave no trace, and a new log extends the file.
    mempool_destroy(mempool_create(SPAN));
    mempool_start_log(path.c_str());
    mempool_end_log();
    expected += line("Memory log started (%s)\n", path.c_str()) + "Closing memory log\n";
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(MempoolLogTest, MisuseOfTheLogIsAnAssertion)
{
    EXPECT_DEATH(mempool_end_log(), kassert_report("mempool", "mempool_log_fp != NULL"));
    EXPECT_DEATH(mempool_flush_log(), kassert_report("mempool", "mempool_log_fp != NULL"));
    EXPECT_DEATH(mempool_start_log((dir + "/missing/memory.log").c_str()),
                 kassert_report("mempool", "mempool_log_fp != NULL"));
    // Both starts happen in the child, so the second finds a log open while the parent still has
    // none.
    EXPECT_DEATH((mempool_start_log(path.c_str()), mempool_start_log(path.c_str())),
                 kassert_report("mempool", "mempool_log_fp == NULL"));
}

TEST(MempoolDeathTest, BrokenPreconditionsAreAssertions)
{
    const std::string alive = kassert_report("mempool", "pool != NULL && pool->magic_number == MEMPOOL_MAGIC_NUMBER");
    // All fields are zero, so it stands for a pool that is not null but lacks the magic number.
    struct mempool_struct dead = {};
    EXPECT_DEATH(mempool_create(0), kassert_report("mempool", "span_size > 0"));
    EXPECT_DEATH(mempool_create(-16), kassert_report("mempool", "span_size > 0"));
    EXPECT_DEATH(mempool_get(NULL, 8), alive);
    EXPECT_DEATH(mempool_get(&dead, 8), alive);
    EXPECT_DEATH(mempool_geth(&dead, 8), alive);
    EXPECT_DEATH(mempool_destroy(&dead), alive);
    EXPECT_DEATH(mempool_freeh(NULL), kassert_report("mempool", "mem != NULL"));

    mempool_t pool = mempool_create(SPAN);
    // Cleared memory ensures that the 32 bytes before plain + 32, where a mark would be, hold
    // zeros rather than leftovers from the heap.
    char *plain = (char *)mempool_cget(pool, 64);
    EXPECT_DEATH(mempool_freeh(plain + 32), kassert_report("mempool", "handle.magic_number == MEMPOOL_HANDLE_MAGIC_NUMBER"));
    EXPECT_DEATH(mempool_get(pool, -1), kassert_report("mempool", "size >= 0"));
    /* With its mark, the request would be more than an int can say. */
    const std::string with_mark = kassert_report("mempool", "size >= 0 && size <= INT_MAX - MARK_BLOCKS * (int)sizeof(align_t)");
    EXPECT_DEATH(mempool_geth(pool, INT_MAX - 8), with_mark);
    // Adding the mark's 32 bytes to -16 would give a positive 16, so the size must be checked
    // before the addition.
    EXPECT_DEATH(mempool_cgeth(pool, -16), with_mark);
    void *mem = mempool_geth(pool, 8);
    // The mark itself is intact; the check that fails is on the pool it leads back to. The number
    // is overwritten only in the child, so the parent can still destroy its pool.
    EXPECT_DEATH((pool->magic_number = 0, mempool_freeh(mem)), alive);
    mempool_destroy(pool);
}

} // namespace
