/*
 * Forwards each named value to the matching function in the writer's table, with the writer's own
 * state as first argument, so the caller need not know the form of the output.
 */
#include "netout.h"

#include "kassert.h"

void netout_string(netout_t *self, const char *name, const char *s)
{
    KASSERT(self->methods->write_string);
    self->methods->write_string(self->data, name, s);
}

void netout_double(netout_t *self, const char *name, double d)
{
    KASSERT(self->methods->write_double);
    self->methods->write_double(self->data, name, d);
}

void netout_int(netout_t *self, const char *name, int i)
{
    KASSERT(self->methods->write_int);
    self->methods->write_int(self->data, name, i);
}

// The dimensions are passed on as given, so d must hold m*n entries in column-major order.
void netout_double_matrix(netout_t *self, const char *name,
                          const double *d, int m, int n)
{
    KASSERT(self->methods->write_double_matrix);
    self->methods->write_double_matrix(self->data, name, d, m, n);
}

void netout_int_matrix(netout_t *self, const char *name,
                       const int *i, int m, int n)
{
    KASSERT(self->methods->write_int_matrix);
    self->methods->write_int_matrix(self->data, name, i, m, n);
}
