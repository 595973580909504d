/*
 * The mesh members that work on the sparse tangent, bound to the mesh like
 * the others (the mesh is the closure's upvalue, on top of the stack):
 *
 *   R, F = m.R_csc([x [, v, a, cx, cv, ca]])  residual and factored tangent
 *   x, info = m.newton([x0 [, options]])      Newton's method for R(x) = 0
 *   m.mmwrite(name [, x, v, a, cx, cv, ca])   the tangent as a Matrix Market file
 *   R, T = m.Rt([x, v, a, cx, cv, ca])        residual and dense tangent
 *                                             cx dR/dx + cv dR/dv + ca dR/da
 *   lambda, Z = m.eigs(k [, sigma [, x]])     the k eigenpairs of K z = lambda M z
 *                                             nearest sigma (default 0)
 *   R, K, M = m.RKM_csc([x [, v [, a]]])      residual, K = dR/dx and M = dR/da
 *                                             as sparse matrices (sparse_lua.h)
 *
 * m.Rt and m.RKM_csc need no outside library. m.eigs and m.RKM_csc take
 * K = dR/dx and M = dR/da at x, M as the difference of the tangents with
 * ca = 1 and ca = 0, both with cx = 0: some elements add their stiffness
 * whatever the coefficients are, and next to a device's stiffness its
 * mass would be lost to rounding. The eigenvalues of m.eigs come in
 * ascending order, its vectors (nactive x k) are M-orthonormal.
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
int lua_mesh_Rt(lua_State *L);
int lua_mesh_eigs(lua_State *L);
int lua_mesh_RKM_csc(lua_State *L);

#endif
