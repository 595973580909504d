/*
 * Exercises a growable array of fixed-size elements: how its capacity grows, what unwritten slots
 * hold, and what the accessors answer at and beyond the count. The fixture tests share a Node
 * array of capacity 16, made afresh for each test; the others create and destroy arrays of their
 * own. Some expectations read the capacity field or raw memory past the count, so they depend on
 * the storage layout as well as on the functions. The death tests match the exact text of a failed
 * assertion, so rewording a precondition breaks them.
 */
#include "dynarray.h"

#include "kassert_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

struct Node {
    double x[3];
    int id;
};

bool is_zero(const void *mem, size_t n)
{
    const unsigned char *bytes = (const unsigned char *)mem;
    for (size_t i = 0; i < n; i++)
        if (bytes[i])
            return false;
    return true;
}

struct DynarrayTest : testing::Test {
    dynarray_t nodes = dynarray_create(sizeof(Node), 16);
    void TearDown() override { dynarray_destroy(nodes); }
    Node *at(int i) { return (Node *)dynarray_get(nodes, i); }
};

TEST_F(DynarrayTest, GrowthAtLeastDoublesAndKeepsTheElements)
{
    // A count within the capacity leaves it alone; 17 doubles 16 to 32; 100 is more than twice 16,
    // so the capacity becomes exactly 100.
    const struct { int count, capacity; } cases[] = {{16, 16}, {17, 32}, {100, 100}};
    for (const auto &c : cases) {
        dynarray_t array = dynarray_create(sizeof(Node), 16);
        Node first = {{1, 2, 3}, 7};
        dynarray_append(array, &first);
        dynarray_set_count(array, c.count);
        EXPECT_EQ(array->capacity, c.capacity) << c.count;
        EXPECT_EQ(dynarray_count(array), c.count);
        EXPECT_EQ(std::memcmp(dynarray_data(array), &first, sizeof first), 0);
        // Covers the whole capacity, not just the count: for 17 of 32 this checks 31 slots, 15 of
        // them past the count.
        EXPECT_TRUE(is_zero((Node *)dynarray_data(array) + 1, sizeof(Node) * (c.capacity - 1)));
        dynarray_destroy(array);
    }
}

TEST_F(DynarrayTest, SetBeyondTheCountFillsTheGapWithZeros)
{
    Node node = {{0.5, 0, -1}, 5};
    // Storing at index 5 of an empty array makes the count 6 and leaves slots 0 to 4 as a gap that
    // must read as zero.
    Node *stored = (Node *)dynarray_set(nodes, 5, &node);
    EXPECT_EQ(dynarray_count(nodes), 6);
    EXPECT_EQ(stored, at(5));
    EXPECT_EQ(stored->id, 5);
    EXPECT_TRUE(is_zero(dynarray_data(nodes), 5 * sizeof(Node)));

    // A NULL source yields a zeroed slot when the index is new, but leaves an existing element as
    // it was. The count stays within the capacity of 16, so the pointer in stored is still good
    // below.
    Node *fresh = (Node *)dynarray_set(nodes, 7, NULL);
    EXPECT_EQ(dynarray_count(nodes), 8);
    EXPECT_TRUE(is_zero(fresh, sizeof(Node)));
    EXPECT_EQ(dynarray_set(nodes, 5, NULL), stored);
    EXPECT_EQ(stored->id, 5);
}

TEST_F(DynarrayTest, ShrinkingZeroesTheDroppedElements)
{
    for (int i = 0; i < 6; i++) {
        Node node = {{1.0 * i, 1, 1}, i + 1};
        dynarray_append(nodes, &node);
    }
    // The capacity stays 16, so growing back to 6 exposes the same memory. Without clearing, the
    // ids 3 to 6 would reappear.
    dynarray_set_count(nodes, 2);
    dynarray_set_count(nodes, 6);
    EXPECT_EQ(at(1)->id, 2);
    EXPECT_TRUE(is_zero(at(2), 4 * sizeof(Node)));
}

TEST_F(DynarrayTest, GetAnswersNullOutsideTheCount)
{
    dynarray_set_count(nodes, 3);
    EXPECT_EQ(at(-1), nullptr);
    EXPECT_EQ(at(3), nullptr);
    EXPECT_EQ(at(INT_MAX), nullptr);
    EXPECT_EQ((char *)at(2), (char *)dynarray_data(nodes) + 2 * sizeof(Node));
}

TEST_F(DynarrayTest, AppendReturnsTheNewLastElementAcrossGrowth)
{
    for (int i = 0; i < 40; i++) {
        Node node = {{0, 0, 0}, i};
        Node *last = (Node *)dynarray_append(nodes, &node);
        ASSERT_EQ(dynarray_count(nodes), i + 1);
        // Growth happens at the 17th and 33rd append; the returned pointer must lie in the new
        // storage, not in the block just outgrown.
        ASSERT_EQ(last, at(i));
    }
    // Read again only after the last growth, so an element lost in a move shows up here.
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(at(i)->id, i);
}

TEST(DynarrayCopyTest, AppendCopiesExactlyOneElementOfAnySize)
{
    /* Sizes with a fixed-size copy and sizes without one. */
    for (int size : {1, 4, 7, 8, 12, 16, 24, 32, 40, 48, 100}) {
        dynarray_t array = dynarray_create(size, 4);
        unsigned char source[128];
        for (int e = 0; e < 2; e++) {
            // The whole 128-byte source is filled, so a copy longer than one element leaves
            // nonzero bytes in the slot after it.
            std::memset(source, 0x11 * (e + 1), sizeof source);
            unsigned char *stored = (unsigned char *)dynarray_append(array, source);
            EXPECT_EQ(stored, (unsigned char *)dynarray_data(array) + e * size) << size;
        }
        unsigned char *fresh = (unsigned char *)dynarray_append(array, NULL);
        EXPECT_EQ(dynarray_count(array), 3) << size;
        const unsigned char *bytes = (const unsigned char *)dynarray_data(array);
        // For size 7, bytes 0 to 6 are 0x11, 7 to 13 are 0x22, and 14 to 27 are zero: the NULL
        // append and the unused fourth slot.
        for (int k = 0; k < 4 * size; k++)
            ASSERT_EQ(bytes[k], k < 2 * size ? 0x11 * (k / size + 1) : 0) << "size " << size << " byte " << k;
        EXPECT_EQ(fresh, bytes + 2 * size);
        dynarray_destroy(array);
    }
}

TEST(DynarrayDeathTest, BrokenPreconditionsAreAssertions)
{
    const std::string created = kassert_report("dynarray", "element_size > 0 && capacity > 0");
    const std::string self = kassert_report("dynarray", "self != NULL");
    const std::string count = kassert_report("dynarray", "self != NULL && n >= 0");
    const std::string index = kassert_report("dynarray", "self != NULL && i >= 0");
    dynarray_t array = dynarray_create(4, 1);
    int value = 1;
    // Each death statement runs in a child process, so the array created above stays intact here
    // and is destroyed normally at the end.
    EXPECT_DEATH(dynarray_create(0, 1), created);
    EXPECT_DEATH(dynarray_create(4, 0), created);
    EXPECT_DEATH(dynarray_create(-4, 1), created);
    EXPECT_DEATH(dynarray_data(NULL), self);
    EXPECT_DEATH(dynarray_count(NULL), self);
    EXPECT_DEATH(dynarray_get(NULL, 0), self);
    EXPECT_DEATH(dynarray_set_count(NULL, 1), count);
    EXPECT_DEATH(dynarray_set_count(array, -1), count);
    EXPECT_DEATH(dynarray_set(NULL, 0, &value), index);
    EXPECT_DEATH(dynarray_set(array, -1, &value), index);
    EXPECT_DEATH(dynarray_append(NULL, &value), index);
    /* Its count, INT_MAX + 1, would not be an int. */
    EXPECT_DEATH(dynarray_set(array, INT_MAX, &value), kassert_report("dynarray", "i < INT_MAX"));
    dynarray_destroy(array);
}

TEST(DynarrayDeathTest, ExhaustedAllocatorIsAnAssertion)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports impossible allocations itself";
#else
    EXPECT_DEATH(dynarray_create(INT_MAX, INT_MAX), kassert_report("dynarray", "self->data != NULL"));
    dynarray_t array = dynarray_create(1 << 20, 1);
    // About 2^51 bytes: the single element of 1 MiB fits, but growing to INT_MAX of them cannot be
    // satisfied.
    EXPECT_DEATH(dynarray_set_count(array, INT_MAX), kassert_report("dynarray", "new_data != NULL"));
    dynarray_destroy(array);
#endif
}

} // namespace
