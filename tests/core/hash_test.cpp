/*
 * Pins down a chained hash table: its bucket counts, its hash functions, and how it adds,
 * replaces, finds, removes and visits items. The string fixture uses a table that copies names
 * into a pool, so its tests compare both text and addresses. The int fixture stores the caller's
 * pointers and uses each value as its own hash, so tests can choose which keys collide and read
 * the chain order directly. In both, an item returned by a call is identified by its address, not
 * merely by an equal value.
 */
#include "hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HashTest, BucketCountIsTheFirstTableSizeCoveringTheHint)
{
    // A hint equal to a size gets that size, and one more moves to the next: 253 stays at 253, 254
    // goes to 509. Hints below 1 get the smallest table, and hints above 65521 are capped there.
    const struct { int hint, size; } cases[] = {
        {-5, 119}, {0, 119}, {1, 119}, {100, 119}, {119, 119}, {120, 253}, {253, 253},
        {254, 509}, {500, 509}, {4094, 8191}, {65521, 65521}, {100000, 65521}};
    for (const auto &c : cases) {
        hash_t table = hstrings_create(c.hint);
        EXPECT_EQ(table->size, c.size) << "hint " << c.hint;
        for (int i = 0; i < table->size; i++)
            ASSERT_EQ(table->table[i], nullptr);
        hash_destroy(table);
    }
}

TEST(HashTest, StringAndByteHashes)
{
    // 26499 is (97 * 16 + 98) * 16 + 99. The eight-letter key is long enough for the top four bits
    // to be folded back in, and the 0xE9 value is the one obtained by reading that byte as the
    // signed number -23.
    const struct { const char *key; unsigned int hash; } strings[] = {
        {"", 0}, {"a", 97}, {"abc", 26499}, {"abcdefgh", 144358056}, {"\xE9", 268435225}};
    for (const auto &c : strings)
        EXPECT_EQ(hash_strhash(c.key), c.hash) << '"' << c.key << '"';

    // 3014 is (97 * 5 + 98) * 5 + 99. Here 0xFF counts as 255, so bytes are unsigned, and a length
    // of zero or less gives 0.
    EXPECT_EQ(hash_bytehash("abc", 3), 3014u);
    EXPECT_EQ(hash_bytehash("\xFF", 1), 255u);
    EXPECT_EQ(hash_bytehash("abc", 0), 0u);
    EXPECT_EQ(hash_bytehash("abc", -1), 0u);
}

struct StringTableTest : testing::Test {
    mempool_t pool = mempool_create(4096);
    // Built from pool, which must therefore be declared first; TearDown releases them in the
    // opposite order.
    hash_t strings = hstrings_pcreate(pool, 10);
    void TearDown() override
    {
        hash_destroy(strings);
        mempool_destroy(pool);
    }
    // A request for zero bytes takes nothing, so two equal answers show that no pool memory was
    // used in between.
    char *next_free() { return (char *)mempool_get(pool, 0); }
};

TEST_F(StringTableTest, AddInternsOneCopyPerName)
{
    char name[] = "anchor";
    char *stored = (char *)hash_add(strings, name);
    EXPECT_NE(stored, name);
    EXPECT_STREQ(stored, "anchor");
    name[0] = 'X'; // the table kept its own copy

    char *before = next_free();
    // A separate buffer with the same text: the lookup must match by content, not by address.
    std::string again = "anchor";
    EXPECT_EQ(hash_add(strings, again.data()), stored);
    EXPECT_EQ(next_free(), before);
    EXPECT_EQ(hash_retrieve(strings, "anchor"), stored);
    EXPECT_EQ(hash_retrieve(strings, "Xnchor"), nullptr);
}

TEST_F(StringTableTest, InsertReplacesWithAFreshCopy)
{
    char name[] = "gap";
    // The result is the item that was displaced, so null means the name was new.
    EXPECT_EQ(hash_insert(strings, name), nullptr);
    char *first = (char *)hash_retrieve(strings, "gap");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, name);

    EXPECT_EQ(hash_insert(strings, name), first);
    char *second = (char *)hash_retrieve(strings, "gap");
    EXPECT_NE(second, first);
    EXPECT_STREQ(second, "gap");
    // Counting the entries shows that the second insert replaced the first instead of adding a
    // duplicate to the chain.
    int count = 0;
    hash_doall_arg(strings, [](void *, void *n) { ++*(int *)n; }, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(StringTableTest, NullItemsAndKeysAnswerNull)
{
    EXPECT_EQ(hash_insert(strings, NULL), nullptr);
    EXPECT_EQ(hash_add(strings, NULL), nullptr);
    EXPECT_EQ(hash_retrieve(strings, NULL), nullptr);
    EXPECT_EQ(hash_remove(strings, NULL), nullptr);
}

TEST_F(StringTableTest, TableInACallersPoolLeavesThePoolUsable)
{
    char *kept = mempool_strdup(pool, "kept");
    char *name = (char *)hash_add(strings, (void *)"beam2d");
    hash_destroy(strings);
    strings = hstrings_pcreate(pool, 10); // for the fixture's own teardown
    EXPECT_STREQ(kept, "kept");
    EXPECT_STREQ(name, "beam2d");
    EXPECT_STREQ(mempool_strdup(pool, "more"), "more");
}

/* A table of ints hashed by value and stored without copies, so chains are easy to build. */
int int_compare(const void *item, const void *key)
{
    // Zero means equal, as with strcmp.
    return *(const int *)item != *(const int *)key;
}

unsigned int int_hash(const void *item)
{
    return (unsigned int)*(const int *)item;
}

struct IntTableTest : testing::Test {
    hash_t table = hash_create(1, int_compare, int_hash, NULL); // 119 buckets
    // 1, 120 and 239 all leave 1 modulo 119 and share a bucket; 2 and 118 stand alone.
    int items[5] = {1, 120, 239, 2, 118};
    void TearDown() override { hash_destroy(table); }

    void add_all()
    {
        for (int &item : items)
            ASSERT_EQ(hash_add(table, &item), &item);
    }
    std::vector<int> visit()
    {
        std::vector<int> seen;
        // The lambda captures nothing so that it can convert to a plain function pointer; the
        // vector travels through the extra argument.
        hash_doall_arg(table, [](void *item, void *out) { ((std::vector<int> *)out)->push_back(*(int *)item); }, &seen);
        return seen;
    }
};

TEST_F(IntTableTest, VisitsBucketsInOrderAndEachChainNewestFirst)
{
    add_all();
    EXPECT_EQ(visit(), (std::vector<int>{239, 120, 1, 2, 118}));

    // hash_doall passes no extra argument, so the callback can reach the vector only because it is
    // static.
    static std::vector<int> plain;
    hash_doall(table, [](void *item) { plain.push_back(*(int *)item); });
    EXPECT_EQ(plain, visit());
}

TEST_F(IntTableTest, RemoveUnlinksOnlyTheMatchingEntry)
{
    add_all();
    int missing = 357, head = 239, middle = 120;
    EXPECT_EQ(hash_remove(table, &missing), nullptr);
    EXPECT_EQ(visit(), (std::vector<int>{239, 120, 1, 2, 118}));

    EXPECT_EQ(hash_remove(table, &head), &items[2]);
    // Removing the head of a chain must move the bucket's own pointer on to the next entry.
    EXPECT_EQ(table->table[1]->data, &items[1]);
    EXPECT_EQ(hash_remove(table, &middle), &items[1]);
    EXPECT_EQ(visit(), (std::vector<int>{1, 2, 118}));
    EXPECT_EQ(hash_retrieve(table, &head), nullptr);
    int one = 1;
    EXPECT_EQ(hash_retrieve(table, &one), &items[0]);
}

TEST_F(IntTableTest, HashesAboveTheSignedRangePickTheirBucketUnsigned)
{
    int negative = -1; // hashes to 0xFFFFFFFF, which is 17 modulo 119
    // A signed remainder would be -1 and index before the first bucket.
    EXPECT_EQ(hash_add(table, &negative), &negative);
    ASSERT_NE(table->table[17], nullptr);
    EXPECT_EQ(table->table[17]->data, &negative);
    EXPECT_EQ(hash_retrieve(table, &negative), &negative);
}

TEST_F(IntTableTest, InsertWithoutCopyStoresTheCallersPointer)
{
    add_all();
    int replacement = 120;
    // The key 120 is equal but lives at another address: the old pointer comes back and the new
    // one takes over its entry.
    EXPECT_EQ(hash_insert(table, &replacement), &items[1]);
    EXPECT_EQ(hash_retrieve(table, &items[1]), &replacement);
    EXPECT_EQ(visit(), (std::vector<int>{239, 120, 1, 2, 118})); // the entry kept its place
}

} // namespace
