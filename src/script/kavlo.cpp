/*
 * The kavlo program: one session (the interpreter with the system's
 * script functions and types), the command-line scripts run in order,
 * then an interactive prompt until end of input.
 */
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <readline/readline.h>

#include "session.h"

static const char BANNER[] =
    "KAVLO 3.1\n"
    "Build system: i686-pc-cygwin\n"
    "Build date  : Fri Apr  4 10:59:37  2003\n"
    "Bug reports : bugs@kavlo.dev";

static const char PROMPT[] = "kavlo> ";

static void show_banner(void)
{
    std::puts(BANNER);
}

/* One input line without its terminator, to be released with free, or
 * null at end of input. A terminal gets the line editor; other input is
 * read plainly after the same prompt, so that nothing is echoed back. */
static char *read_line(void)
{
    if (isatty(STDIN_FILENO))
        return readline(PROMPT);
    std::fputs(PROMPT, stdout);
    std::fflush(stdout);
    char *line = NULL;
    size_t size = 0;
    ssize_t len = getline(&line, &size, stdin);
    if (len < 0) {
        std::free(line);
        return NULL;
    }
    if (len > 0 && line[len - 1] == '\n')
        line[len - 1] = '\0';
    return line;
}

int main(int argc, char **argv)
{
    session_t session = session_create(show_banner);
    lua_State *L = session_lua(session);

    for (int i = 1; i < argc; ++i)
        lua_dofile(L, argv[i]);

    for (char *line; (line = read_line()) != NULL;) {
        lua_dostring(L, line);
        std::free(line);
    }

    std::putchar('\n');
    session_destroy(session);
    return 0;
}
