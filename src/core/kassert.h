/*
 * Always-on assertions.
 *
 * KASSERT(e) checks an internal precondition. It is not switched off by
 * NDEBUG: a failure reports the expression text, the source name and the
 * line on stderr, then aborts. KASSERT_TEXT(e, text) does the same but
 * reports `text` instead of the expression as written, for the few places
 * whose report must read differently from the code.
 */
#ifndef KASSERT_H
#define KASSERT_H

#ifndef __FILE_NAME__
#define __FILE_NAME__ __FILE__
#endif

[[noreturn]] void kassert_fail(const char *expr, const char *source, int line);

#define KASSERT(e) ((e) ? (void)0 : kassert_fail(#e, __FILE_NAME__, __LINE__))
#define KASSERT_TEXT(e, text) ((e) ? (void)0 : kassert_fail(text, __FILE_NAME__, __LINE__))

#endif
