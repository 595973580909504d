/*
 * The mesh members that work on the sparse tangent, bound to the mesh like
 * the others (the mesh is the closure's upvalue, on top of the stack):
 *
 *   R, F = m.R_csc([x [, v, a, cx, cv, ca]])  residual and factored tangent
 *   x, info = m.newton([x0 [, options]])      Newton's method for R(x) = 0
 *   m.mmwrite(name [, x, v, a, cx, cv, ca])   the tangent as a Matrix Market file
 *
 * State vectors follow the rules of m.R: a one-column matrix of at most
 * nvars rows overwrites the leading entries of the current displacements
 * (of zeros for v and a). A nil argument takes the default: the current
 * displacements, no velocities or accelerations, cx = 1, cv = ca = 0.
 */
#ifndef MESH_SPARSE_LUA_H
#define MESH_SPARSE_LUA_H

#include "lua.h"

int lua_mesh_R_csc(lua_State *L);
int lua_mesh_newton(lua_State *L);
int lua_mesh_mmwrite(lua_State *L);

#endif
