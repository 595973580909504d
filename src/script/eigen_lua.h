/*
 * The dense symmetric eigensolver for scripts:
 *
 *   lambda, Z = eig(K [, M])
 *
 * solves K z = lambda M z for symmetric K and M (M = I when left out),
 * both n x n script matrices that stay as they are. lambda is a column of
 * eigenvalues in ascending order, Z holds the eigenvectors by columns,
 * M-orthonormal. Variables whose rows of M are all zero (no mass) are
 * condensed out: their values follow from K alone, so lambda has one
 * entry per variable with mass and Z is n x that count.
 */
#ifndef EIGEN_LUA_H
#define EIGEN_LUA_H

#include "lua.h"

void lua_eigen_register(lua_State *L);

#endif
