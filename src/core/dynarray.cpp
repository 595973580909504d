/*
 * Stores elements in one heap block and keeps the bytes past the count zero through every change
 * of size. Writing past the end and setting the count both go through set_count, which grows the
 * block first when needed and clears whatever a smaller count drops. Reads are checked against the
 * count, not the capacity.
 */
#include "dynarray.h"

#include "kassert.h"

#include <climits>
#include <cstdlib>
#include <cstring>

static char *element_at(dynarray_t self, int i)
{
    // Widening before the multiplication keeps large offsets out of int range trouble: element
    // 50000000 of 48 bytes starts at 2400000000.
    return self->data + (size_t)i * (size_t)self->element_size;
}

dynarray_t dynarray_create(int element_size, int capacity)
{
    KASSERT(element_size > 0 && capacity > 0);
    dynarray_t self = (dynarray_t)std::calloc(1, sizeof(struct dynarray_struct));
    KASSERT(self != NULL);
    self->data = (char *)std::calloc((size_t)capacity, (size_t)element_size);
    KASSERT(self->data != NULL);
    self->element_size = element_size;
    self->capacity = capacity;
    self->count = 0;
    return self;
}

void dynarray_destroy(dynarray_t self)
{
    std::free(self->data);
    std::free(self);
}

void *dynarray_data(dynarray_t self)
{
    KASSERT(self != NULL);
    return self->data;
}

int dynarray_count(dynarray_t self)
{
    KASSERT(self != NULL);
    return self->count;
}

/* Growth at least doubles the capacity, so appending stays amortised constant time. */
static void grow_storage(dynarray_t self, int n)
{
    long long doubled = 2LL * self->capacity;
    // From capacity 16, a request for 17 gives 32 and one for 100 gives 100.
    int new_capacity = doubled > INT_MAX ? INT_MAX : (int)doubled;
    if (new_capacity < n)
        new_capacity = n;
    size_t bytes;
    KASSERT(!__builtin_mul_overflow((size_t)new_capacity, (size_t)self->element_size, &bytes));
    // Everything past the count is already zero, so keeping the old bytes
    // and zeroing the added room leaves the invariant whole.
    char *new_data = (char *)std::realloc(self->data, bytes);
    KASSERT(new_data != NULL);
    self->data = new_data;
    // Must run after data is replaced and before capacity is updated, since the old capacity marks
    // where the added room begins.
    std::memset(element_at(self, self->capacity), 0, (size_t)(new_capacity - self->capacity) * (size_t)self->element_size);
    self->capacity = new_capacity;
}

static inline void set_count(dynarray_t self, int n)
{
    if (n > self->capacity)
        grow_storage(self, n);
    // Shrinking from 10 to 4 clears elements 4 to 9, so they read as zeros if the count rises
    // again.
    if (n < self->count)
        std::memset(element_at(self, n), 0, (size_t)(self->count - n) * (size_t)self->element_size);
    self->count = n;
}

void dynarray_set_count(dynarray_t self, int n)
{
    KASSERT(self != NULL && n >= 0);
    set_count(self, n);
}

void *dynarray_get(dynarray_t self, int i)
{
    KASSERT(self != NULL);
    return i >= 0 && i < self->count ? element_at(self, i) : NULL;
}

void *dynarray_set(dynarray_t self, int i, const void *data)
{
    KASSERT(self != NULL && i >= 0);
    KASSERT(i < INT_MAX);  /* the count i + 1 must be an int */
    // Setting index 5 with a count of 2 makes the count 6 and leaves elements 2 to 4 zero.
    if (i >= self->count)
        set_count(self, i + 1);
    char *element = element_at(self, i);
    if (data != NULL)
        std::memcpy(element, data, (size_t)self->element_size);
    return element;
}
