/*
 * Outside numerical libraries (LAPACK and BLAS, SuperLU, ARPACK) behind
 * one interface of the project's own types: plain arrays and sizes in,
 * the project's own opaque handles out. Nothing else in kavlo includes a
 * library header. The minimal configuration builds only linalg_none.cpp,
 * whose answers say that the library is not linked.
 */
#ifndef LINALG_H
#define LINALG_H

#endif
