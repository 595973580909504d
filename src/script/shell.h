/*
 * The interactive prompt. On a terminal it is the line editor, with a
 * history of the lines typed (kept in ~/.kavlo_history, the last
 * SHELL_HISTORY_LINES of them) and completion of global names on Tab;
 * other input is read plainly after the same prompt, so that nothing is
 * echoed back and no history is written.
 */
#ifndef SHELL_H
#define SHELL_H

#include <cstddef>

#include "lua.h"

#define SHELL_HISTORY_LINES 1000

/* Starts the prompt for the interpreter L, whose globals Tab completes;
 * on a terminal, reads the saved history. */
void shell_open(lua_State *L);

/* One input line without its terminator, to be released with free, or
 * null at end of input; *len is its length, zero bytes included. A
 * non-empty line typed at a terminal enters the history. */
char *shell_read_line(size_t *len);

/* Saves the history (on a terminal) and forgets the interpreter. */
void shell_close(void);

#endif
