/*
 * Chooses a writer by the extension of the final name and runs it on a temporary file beside the
 * target. The steps are create, set permissions, draw, close and rename; the first error is kept
 * and the later steps are skipped, except for closing and removing the temporary file.
 */
#include "netdraw_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kassert.h"
#include "netdraw_vtu.h"

const char netdraw_file_extensions[] = ".svg, .vtu";

static bool ends_with(const char *name, const char *ext)
{
    size_t n = std::strlen(name), e = std::strlen(ext);
    // The strict n > e refuses a name that is nothing but the extension.
    return n > e && std::strcmp(name + n - e, ext) == 0;
}

bool netdraw_file_known(const char *name)
{
    return ends_with(name, ".svg") || ends_with(name, ".vtu");
}

static int draw(FILE *fp, const char *name, mesh_t mesh, const double *x,
                const netdraw_svg_options_t *svg)
{
    if (ends_with(name, ".svg"))
        return netdraw_svg_write(fp, mesh, x, svg);
    return netdraw_vtu_write(fp, mesh, x);
}

/* mkstemp makes the file private; a drawing gets the usual permissions. */
static int usual_permissions(int fd)
{
    // The mask can only be read by setting it, so it is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

int netdraw_file_write(const char *name, mesh_t mesh, const double *x,
                       const netdraw_svg_options_t *svg)
{
    KASSERT(netdraw_file_known(name));
    std::string temp = std::string(name) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return errno;
    int err = usual_permissions(fd);
    FILE *fp = err == 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        err = err != 0 ? err : errno;
        close(fd);
    } else {
        // Cleared so that an old value is not reported as the cause of a failed close.
        errno = 0;
        err = draw(fp, name, mesh, x, svg);
        // Closing flushes what is still buffered, so a full disk may show only here.
        if (std::fclose(fp) != 0 && err == 0)
            err = errno != 0 ? errno : EIO;
    }
    if (err == 0 && std::rename(temp.c_str(), name) != 0)
        err = errno;
    if (err != 0)
        unlink(temp.c_str());
    return err;
}
