/*
** The mathematics library. Angles are in degrees; "^" on numbers is the
** "pow" tag method of the number tag. Functions of two numbers check the
** second one first, so that is the one an error names when both are bad.
*/
#include <math.h>
#include <stdlib.h>

#include "lauxlib.h"
#include "lualib.h"

// Gives Lua scripts the C math functions, random numbers and the constant PI. Each wrapper checks
// its arguments on the Lua stack and returns the number of results it has pushed. lua_mathlibopen
// makes the functions in math_funcs global. The random functions share the C library's generator
// state, so a seed set from Lua also steers other users of rand() in the process.
#define PI 3.14159265358979323846
#define RADIANS_PER_DEGREE (PI / 180.0)
#define TORAD(a) ((a) * RADIANS_PER_DEGREE)
#define FROMRAD(a) ((a) / RADIANS_PER_DEGREE)

static int push(lua_State *L, double d) {
  lua_pushnumber(L, d);
  return 1;
}

static int math_abs(lua_State *L) { return push(L, fabs(luaL_check_number(L, 1))); }
static int math_sin(lua_State *L) { return push(L, sin(TORAD(luaL_check_number(L, 1)))); }
static int math_cos(lua_State *L) { return push(L, cos(TORAD(luaL_check_number(L, 1)))); }
static int math_tan(lua_State *L) { return push(L, tan(TORAD(luaL_check_number(L, 1)))); }
static int math_asin(lua_State *L) { return push(L, FROMRAD(asin(luaL_check_number(L, 1)))); }
static int math_acos(lua_State *L) { return push(L, FROMRAD(acos(luaL_check_number(L, 1)))); }
static int math_atan(lua_State *L) { return push(L, FROMRAD(atan(luaL_check_number(L, 1)))); }

static int math_atan2(lua_State *L) {
  // Fetched in its own statement because C++ leaves open the order in which the arguments of one
  // call are evaluated. With 1 as first argument and x = -1 the result is 135.
  double x = luaL_check_number(L, 2);
  return push(L, FROMRAD(atan2(luaL_check_number(L, 1), x)));
}

static int math_ceil(lua_State *L) { return push(L, ceil(luaL_check_number(L, 1))); }
static int math_floor(lua_State *L) { return push(L, floor(luaL_check_number(L, 1))); }

static int math_mod(lua_State *L) {
  double b = luaL_check_number(L, 2);
  // The result takes the sign of the first argument: mod(-7, 3) is -1.
  return push(L, fmod(luaL_check_number(L, 1), b));
}

static int math_sqrt(lua_State *L) { return push(L, sqrt(luaL_check_number(L, 1))); }

static int math_pow(lua_State *L) {
  double b = luaL_check_number(L, 2);
  return push(L, pow(luaL_check_number(L, 1), b));
}

static int math_log(lua_State *L) { return push(L, log(luaL_check_number(L, 1))); }
static int math_log10(lua_State *L) { return push(L, log10(luaL_check_number(L, 1))); }
static int math_exp(lua_State *L) { return push(L, exp(luaL_check_number(L, 1))); }
static int math_deg(lua_State *L) { return push(L, FROMRAD(luaL_check_number(L, 1))); }
static int math_rad(lua_State *L) { return push(L, TORAD(luaL_check_number(L, 1))); }

// Splits a finite number into a fraction, at least 0.5 and below 1 in magnitude, and a power of
// two: 8 gives 0.5 and 4. Zero gives 0 and 0.
static int math_frexp(lua_State *L) {
  int e;
  lua_pushnumber(L, frexp(luaL_check_number(L, 1), &e));
  lua_pushnumber(L, e);
  return 2;
}

static int math_ldexp(lua_State *L) {
  int e = luaL_check_int(L, 2);
  return push(L, ldexp(luaL_check_number(L, 1), e));
}

static int math_min(lua_State *L) {
  int n = lua_gettop(L);
  // Read outside the loop, so a call without arguments is an error.
  double dmin = luaL_check_number(L, 1);
  for (int i = 2; i <= n; i++) {
    double d = luaL_check_number(L, i);
    if (d < dmin) dmin = d;
  }
  return push(L, dmin);
}

static int math_max(lua_State *L) {
  int n = lua_gettop(L);
  double dmax = luaL_check_number(L, 1);
  for (int i = 2; i <= n; i++) {
    double d = luaL_check_number(L, i);
    if (d > dmax) dmax = d;
  }
  return push(L, dmax);
}

/* random() in [0, 1); random(u) in [1, u]; random(l, u) in [l, u]. */
static int math_random(lua_State *L) {
  // The remainder keeps r below 1, since a rand() of RAND_MAX turns into 0. Without it floor(r *
  // u) + 1 could reach u + 1.
  double r = (double)(rand() % RAND_MAX) / (double)RAND_MAX;
  switch (lua_gettop(L)) {
  case 0:
    return push(L, r);
  case 1: {
    int u = luaL_check_int(L, 1);
    luaL_arg_check(L, 1 <= u, 1, "interval is empty");
    return push(L, floor(r * u) + 1);
  }
  case 2: {
    int l = luaL_check_int(L, 1);
    int u = luaL_check_int(L, 2);
    luaL_arg_check(L, l <= u, 2, "interval is empty");
    // Taking the width in double avoids int overflow when l and u lie far apart. For l = -2, u = 2
    // and r = 0.5 this is floor(2.5) - 2 = 0.
    return push(L, floor(r * ((double)u - l + 1)) + l);
  }
  default:
    lua_error(L, "wrong number of arguments");
    return 0;
  }
}

static int math_randomseed(lua_State *L) {
  srand((unsigned int)luaL_check_int(L, 1));
  return 0;
}

static const struct luaL_reg math_funcs[] = {
    {"abs", math_abs},     {"sin", math_sin},         {"cos", math_cos},
    {"tan", math_tan},     {"asin", math_asin},       {"acos", math_acos},
    {"atan", math_atan},   {"atan2", math_atan2},     {"ceil", math_ceil},
    {"floor", math_floor}, {"mod", math_mod},         {"frexp", math_frexp},
    {"ldexp", math_ldexp}, {"sqrt", math_sqrt},       {"min", math_min},
    {"max", math_max},     {"log", math_log},         {"log10", math_log10},
    {"exp", math_exp},     {"deg", math_deg},         {"rad", math_rad},
    {"random", math_random}, {"randomseed", math_randomseed},
};

void lua_mathlibopen(lua_State *L) {
  luaL_openl(L, math_funcs);
  // math_pow is not in math_funcs, so scripts reach it through this tag method and not by a global
  // name.
  lua_pushcfunction(L, math_pow);
  lua_settagmethod(L, LUA_TNUMBER, "pow");
  lua_pushnumber(L, PI);
  lua_setglobal(L, "PI");
}
