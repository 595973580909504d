/*
 * Reads the prompt's input lines, through readline on a terminal and through getline otherwise.
 * Opening decides once which of the two is used and keeps the interpreter in a file-level
 * variable, because readline's completion callbacks have no parameter for it. So there is one
 * prompt at a time, and shell_open must come before reading and closing.
 */
#include "shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

static const char PROMPT[] = "kavlo> ";
static const char HISTORY_NAME[] = "/.kavlo_history";

static lua_State *shell_L;
static bool on_terminal;
static std::string history_path;

/* The global names that start with text, gathered when a completion
 * starts and handed out one by one; readline releases each copy. */
static char *next_global(const char *text, int state)
{
    static std::vector<std::string> names;
    static size_t next;
    // readline passes 0 for the first call of a completion and nonzero for the following ones,
    // which only step through the gathered names.
    if (state == 0) {
        names.clear();
        next = 0;
        size_t len = std::strlen(text);
        lua_getglobals(shell_L);
        lua_pushnil(shell_L);
        while (lua_next(shell_L, -2) != 0) {
            // Only true string keys are read: lua_tostring would turn a number key into a string
            // in place and upset lua_next.
            if (lua_type(shell_L, -2) == LUA_TSTRING) {
                const char *name = lua_tostring(shell_L, -2);
                if (std::strncmp(name, text, len) == 0)
                    names.emplace_back(name);
            }
            // Drops the value and keeps the key, from which lua_next continues.
            lua_pop(shell_L, 1);
        }
        lua_pop(shell_L, 1);
    }
    return next < names.size() ? strdup(names[next++].c_str()) : NULL;
}

static char **complete(const char *text, int, int)
{
    rl_attempted_completion_over = 1; /* no file names when nothing matches */
    return rl_completion_matches(text, next_global);
}

void shell_open(lua_State *L)
{
    shell_L = L;
    on_terminal = isatty(STDIN_FILENO);
    if (!on_terminal)
        return;
    rl_readline_name = "kavlo";
    rl_attempted_completion_function = complete;
    stifle_history(SHELL_HISTORY_LINES);
    const char *home = std::getenv("HOME");
    if (home != NULL && *home != '\0') {
        history_path = std::string(home) + HISTORY_NAME;
        read_history(history_path.c_str());
    }
}

static char *read_plain(size_t *len_out)
{
    std::fputs(PROMPT, stdout);
    std::fflush(stdout);
    char *line = NULL;
    size_t size = 0;
    ssize_t len = getline(&line, &size, stdin);
    if (len < 0) {
        // getline may have allocated the buffer even when it fails.
        std::free(line);
        return NULL;
    }
    // The last line of the input may lack a newline and is then kept whole.
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';
    *len_out = (size_t)len;
    return line;
}

char *shell_read_line(size_t *len)
{
    if (!on_terminal)
        return read_plain(len);
    char *line = readline(PROMPT);
    if (line != NULL) {
        *len = std::strlen(line);
        if (*len > 0)
            add_history(line);
    }
    return line;
}

void shell_close(void)
{
    if (on_terminal && !history_path.empty()) {
        write_history(history_path.c_str());
        history_truncate_file(history_path.c_str(), SHELL_HISTORY_LINES);
    }
    shell_L = NULL;
}
