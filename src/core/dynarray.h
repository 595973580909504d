/*
 * Dynamic array: a growable array of fixed-size elements copied by value,
 * on the system heap. Every byte of the storage beyond the first `count`
 * elements is zero, so an element that comes into use unwritten reads as
 * zeros. Element addresses stay valid only until the capacity next grows.
 */
#ifndef DYNARRAY_H
#define DYNARRAY_H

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
void *dynarray_append(dynarray_t self, const void *data);

#endif
