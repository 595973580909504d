/*
 * Runs both modes over the same steps: read a file into a fragment list, expand fragments from it,
 * release the list. Noweb mode sends the expansions to standard output, while extension mode gives
 * each matching fragment its own file or prints the path. Failures print a message where they
 * occur and travel up as -1, which stops the remaining work. Before output goes to an existing
 * file, the list is told which file that is, because its text may still rest on the mapped input.
 */
#include "trevik.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "trevik_expand.h"
#include "trevik_read.h"

static bool starts_with(const char *arg, const char *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// A stream longer than the machine's memory cannot be held.
static size_t memory_size()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the limit is then SIZE_MAX, which means none.
    return pages > 0 && page > 0 ? size_t(pages) * size_t(page) : SIZE_MAX;
}

// Reads a file into *list; open_failure is the message for a file that
// cannot be opened.
static int read_fragments(const char *path, const char *open_failure, trevik_list_t *list)
{
    FILE *in = std::fopen(path, "r");
    if (!in) {
        std::fprintf(stderr, open_failure, path);
        return -1;
    }
    const trevik_read_t read = trevik_read(in, memory_size());
    // The error flag belongs to the stream, so it must be read before fclose.
    bool failed = std::ferror(in);
    std::fclose(in);
    *list = read.list;
    if (read.status == TREVIK_READ_ZERO_NAME && !failed) {
        std::fprintf(stderr, "Chunk name with a zero byte at line %zu of %s\n", read.line, path);
        return -1;
    }
    if (failed || read.status != TREVIK_READ_OK) {
        std::fprintf(stderr, "Error reading %s\n", path);
        // A stream error can come with a list already built, so the list is released here; callers
        // release it only after a 0.
        trevik_list_delete(*list);
        return -1;
    }
    return 0;
}

static int write_fragment(trevik_fragment_t fragment, trevik_list_t list, const std::string &path)
{
    struct stat st;
    // This must come before the fopen, since "w" empties an existing file at once. A path that
    // does not exist yet cannot be the input.
    if (stat(path.c_str(), &st) == 0)
        trevik_list_keep_input(list, st);
    FILE *out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "Error opening %s for output\n", path.c_str());
        return -1;
    }
    int status = trevik_expand(list, trevik_fragment_name(fragment), 0, out);
    // The expansion leaves out the last line end of the text, so it is added here: a body "x\n" is
    // expanded to "x" and written as "x\n".
    if (status == 0)
        std::fputc('\n', out);
    bool failed = std::ferror(out);
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (std::fclose(out) != 0)
        failed = true;
    // A failed expansion has already printed its own message, so a write error is not reported on
    // top of it.
    if (failed && status == 0) {
        std::fprintf(stderr, "Error writing %s\n", path.c_str());
        status = -1;
    }
    return status;
}

void trevik_help()
{
    std::fputs("Syntax:\n"
               "\n"
               "  trevik -Rroot nwfile\n"
               "\n"
               "    Noweb compatibility mode.  Expand listed root fragments\n"
               "    to stdout from the specified nwfile.  Only one file can\n"
               "    be handled at a time.\n"
               "\n"
               "  trevik [-ddir] [-underscore] [-list] .ext nwfiles\n"
               "\n"
               "    Process all fragments with the given extension and write\n"
               "    them to appropriately named files in a given output dir.\n"
               "    If the -underscore option is specified, all dash chars are\n"
               "    replaced by underscores.\n"
               "\n"
               "    If -list is specified, the (pathed) names of the files\n"
               "    that would be generated are printed to the standard output.\n"
               "    In this case, the files themselves are not specified.\n"
               "\n",
               stderr);
}

int trevik_noweb_main(int argc, char **argv)
{
    const char *file = nullptr;
    for (int i = 1; i < argc; i++) {
        // Everything that starts with a dash counts as an option here, and exactly one other
        // argument must remain.
        if (argv[i][0] == '-')
            continue;
        if (file) {
            std::fputs("Can only process one file at a time.\n", stderr);
            return -1;
        }
        file = argv[i];
    }
    if (!file) {
        std::fputs("Could not find file name\n", stderr);
        return -1;
    }
    trevik_list_t list;
    if (read_fragments(file, "Could not find file %s\n", &list) < 0)
        return -1;
    struct stat st;
    // Standard output may be redirected to a file, so it gets the same check as a named output
    // file.
    if (fstat(fileno(stdout), &st) == 0)
        trevik_list_keep_input(list, st);
    int status = 0;
    for (int i = 1; i < argc && status == 0; i++) {
        // The root name follows directly: "-Rmain" expands "main". A name that is not defined
        // writes nothing and still counts as success.
        if (starts_with(argv[i], "-R"))
            status = trevik_expand(list, argv[i] + 2, 0, stdout);
        if (status == 0)
            std::fputc('\n', stdout);
    }
    trevik_list_delete(list);
    return status;
}

// Writes or lists the chunks of one file whose names end in the extension.
static int process_file(const char *path, std::string_view extension, std::string_view prefix,
                        bool underscore, bool list_only)
{
    trevik_list_t list;
    if (read_fragments(path, "Could not open %s for input\n", &list) < 0)
        return -1;
    int status = 0;
    for (trevik_fragment_t f = trevik_list_first(list); f && status == 0; f = trevik_fragment_next(f)) {
        const std::string_view name = trevik_fragment_name(f);
        size_t dot = name.rfind('.');
        // The extension starts after the last dot, so "x.tar.c" matches "c" but not "tar.c". A
        // name without a dot is passed over.
        if (dot == std::string_view::npos || name.substr(dot + 1) != extension)
            continue;
        // The prefix is put in front as it stands, with no separator: "-dout/" and "b.c" give
        // "out/b.c", whereas "-dout" gives "outb.c".
        std::string out_path(prefix);
        out_path += name;
        // Starts after the prefix, so with "-dmy-dir/" the name "my-file.c" becomes
        // "my-dir/my_file.c".
        if (underscore)
            std::replace(out_path.begin() + ptrdiff_t(prefix.size()), out_path.end(), '-', '_');
        if (list_only) {
            out_path += '\n';
            std::fwrite(out_path.data(), 1, out_path.size(), stdout);
        } else {
            status = write_fragment(f, list, out_path);
        }
    }
    trevik_list_delete(list);
    return status;
}

int trevik_main(int argc, char **argv)
{
    std::string_view prefix;
    bool underscore = false, list_only = false;
    for (int i = 1; i < argc; i++) {
        // All options are collected before any file is processed, so they may stand anywhere on
        // the command line; the last -d wins.
        if (starts_with(argv[i], "-d"))
            prefix = argv[i] + 2;
        else if (std::strcmp(argv[i], "-underscore") == 0)
            underscore = true;
        else if (std::strcmp(argv[i], "-list") == 0)
            list_only = true;
    }
    for (int e = 1; e < argc; e++) {
        // An argument starting with a dot is an extension, so an input path such as "./x.nw" is
        // not taken as a file.
        if (argv[e][0] != '.')
            continue;
        // Each extension goes through all the files, so a file is read again for each one. The
        // first failure ends the run, and files written before it remain.
        for (int i = 1; i < argc; i++) {
            if (argv[i][0] == '-' || argv[i][0] == '.')
                continue;
            if (process_file(argv[i], argv[e] + 1, prefix, underscore, list_only) < 0)
                return -1;
        }
    }
    return 0;
}
