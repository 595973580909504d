/*
 * Chooses the mode and sets the exit status: an argument starting with "-R", at any position,
 * selects noweb mode.
 */
#include "trevik.h"

#include <cstdio>
#include <cstring>

namespace {

bool noweb_mode(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "-R", 2) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        trevik_help();
        return -1;
    }
    int status = noweb_mode(argc, argv) ? trevik_noweb_main(argc, argv) : trevik_main(argc, argv);
    // Output is buffered, so a write error may show only at this flush; an earlier failure has
    // already given its message.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        std::fputs("Error writing standard output\n", stderr);
        status = -1;
    }
    return status;
}
