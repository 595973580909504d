/*
 * The kavlo program: one session (the interpreter with the system's
 * script functions and types), the options' chunks and the command-line
 * scripts run in order, then an interactive prompt until end of input.
 *
 * Exit status: 0 when every chunk and script ran; otherwise that of the
 * first failure, KAVLO_EXIT_ERROR for a script error and
 * KAVLO_EXIT_NOFILE for a script that cannot be opened (also for a
 * mistake in the options). Errors typed at the prompt change nothing.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "session.h"
#include "shell.h"

enum { KAVLO_EXIT_OK = 0, KAVLO_EXIT_ERROR = 1, KAVLO_EXIT_NOFILE = 2 };

static const char BANNER[] =
    "KAVLO 3.1\n"
    "Build system: i686-pc-cygwin\n"
    "Build date  : Fri Apr  4 10:59:37  2003\n"
    "Bug reports : bugs@kavlo.dev";

static const char VERSION[] = "kavlo 3.1";

static const char USAGE[] =
    "usage: kavlo [options] [script ...]\n"
    "Runs each script in order, then reads statements at the prompt.\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "  -b, --batch    no banner, no prompt; stop at the first failing script\n"
    "  -e STATEMENT   run STATEMENT before the scripts (repeatable, in order)\n"
    "  --             end of options: every later argument is a script\n"
    "Exit status: 0 when every script ran, 1 after a script error,\n"
    "2 when a script cannot be opened.\n"
    "Environment: KAVLO_LUA_PATH, directories (separated by ':') that use\n"
    "and nel_load search; the script library is searched after them.\n";

struct options {
    bool batch = false;
    std::vector<const char *> chunks; /* the -e statements, in order */
    int first_script = 0;             /* index in argv of the first script */
};

static void show_banner(void)
{
    std::puts(BANNER);
}

static int usage_error(const char *fmt, const char *arg)
{
    std::fprintf(stderr, "kavlo: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry 'kavlo --help'.\n");
    return KAVLO_EXIT_NOFILE;
}

/* Reads the options before the first script. Returns -1 to go on, or the
 * exit status for --help, --version and mistakes. */
static int parse_options(int argc, char **argv, options *opt)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return KAVLO_EXIT_OK;
        } else if (std::strcmp(a, "--version") == 0) {
            std::puts(VERSION);
            return KAVLO_EXIT_OK;
        } else if (std::strcmp(a, "-b") == 0 || std::strcmp(a, "--batch") == 0) {
            opt->batch = true;
        } else if (std::strcmp(a, "-e") == 0) {
            if (++i == argc)
                return usage_error("option %s needs a statement", a);
            opt->chunks.push_back(argv[i]);
        } else {
            return usage_error("unknown option %s", a);
        }
    }
    opt->first_script = i;
    return -1;
}

static int chunk_status(int status)
{
    return status == 0 ? KAVLO_EXIT_OK : KAVLO_EXIT_ERROR;
}

/* Runs one command-line script. A file that cannot be opened or read as
 * a file (a directory, say) is said so in a line of its own. */
static int run_script(lua_State *L, const char *name)
{
    FILE *f = std::fopen(name, "r");
    struct stat st;
    int err = f == NULL ? errno : fstat(fileno(f), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (f != NULL)
        std::fclose(f);
    if (err != 0) {
        std::fprintf(stderr, "kavlo: cannot open %s: %s\n", name, std::strerror(err));
        return KAVLO_EXIT_NOFILE;
    }
    int status = lua_dofile(L, name);
    return status == LUA_ERRFILE ? KAVLO_EXIT_NOFILE : chunk_status(status);
}

/* Runs the -e chunks, then the scripts; in batch mode it stops at the
 * first failure. Returns the status of the first failure. */
static int run_batch(lua_State *L, const options &opt, int argc, char **argv)
{
    int first = KAVLO_EXIT_OK;
    auto note = [&](int status) {
        if (first == KAVLO_EXIT_OK)
            first = status;
        return opt.batch && status != KAVLO_EXIT_OK;
    };
    for (const char *chunk : opt.chunks)
        if (note(chunk_status(lua_dostring(L, chunk))))
            return first;
    for (int i = opt.first_script; i < argc; ++i)
        if (note(run_script(L, argv[i])))
            return first;
    return first;
}

int main(int argc, char **argv)
{
    options opt;
    int status = parse_options(argc, argv, &opt);
    if (status >= 0)
        return status;

    session_t session = session_create(opt.batch ? NULL : show_banner);
    lua_State *L = session_lua(session);
    status = run_batch(L, opt, argc, argv);

    if (!opt.batch) {
        shell_open(L);
        size_t len;
        for (char *line; (line = shell_read_line(&len)) != NULL;) {
            /* The whole line runs, zero bytes included; the chunk is
             * named by its text, as lua_dostring names it. */
            lua_dobuffer(L, line, len, line);
            std::free(line);
        }
        shell_close();
        std::putchar('\n');
    }
    session_destroy(session);
    return status;
}
