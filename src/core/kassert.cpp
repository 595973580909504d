/*
 * Flushes stdout first so earlier output is not lost, then reports and aborts.
 */
#include "kassert.h"

#include <cstdio>
#include <cstdlib>

void kassert_fail(const char *expr, const char *source, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", source, line, expr);
    std::fflush(stderr);
    std::abort();
}
