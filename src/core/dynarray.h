/*
 * Dynamic array: a growable array of fixed-size elements copied by value,
 * on the system heap. Every byte of the storage beyond the first `count`
 * elements is zero, so an element that comes into use unwritten reads as
 * zeros. Element addresses stay valid only until the capacity next grows.
 */
#ifndef DYNARRAY_H
#define DYNARRAY_H

#include <cstddef>
#include <cstring>

/* Fields are the dynarray module's own; other code only holds the handle. */
struct dynarray_struct {
    char *data;
    int element_size;
    int count;
    int capacity;
};
typedef struct dynarray_struct *dynarray_t;

dynarray_t dynarray_create(int element_size, int capacity);
void dynarray_destroy(dynarray_t self);

void *dynarray_data(dynarray_t self);
int dynarray_count(dynarray_t self);
void dynarray_set_count(dynarray_t self, int n);

void *dynarray_get(dynarray_t self, int i);
void *dynarray_set(dynarray_t self, int i, const void *data);

/*
 * Appending within the capacity is inlined into the caller; a null array
 * and growth go through dynarray_set, which asserts and grows.
 *
 * The element copy gives the usual record sizes a fixed-size copy, a few
 * moves instead of a call. A fixed size is skipped where the compiler can
 * see that the source object is smaller: such a call cannot have that
 * element size, and the branch would only draw a bounds warning.
 */
template <int N>
inline bool dynarray_copy_fixed(char *to, const void *from, int size)
{
    if (size != N || __builtin_object_size(from, 0) < (size_t)N)
        return false;
    std::memcpy(to, from, N);
    return true;
}

template <int... N>
inline void dynarray_copy_element(char *to, const void *from, int size)
{
    if (!(dynarray_copy_fixed<N>(to, from, size) || ...))
        std::memcpy(to, from, (size_t)size);
}

inline void *dynarray_append(dynarray_t self, const void *data)
{
    if (self == NULL || self->count >= self->capacity)
        return dynarray_set(self, self ? self->count : 0, data);
    char *element = self->data + (size_t)self->count * (size_t)self->element_size;
    self->count++;
    if (data != NULL)
        dynarray_copy_element<8, 4, 16, 24, 32, 48>(element, data, self->element_size);
    return element;
}

#endif
