/*
 * Prints a mesh as text. Node lines are written directly, while materials and elements describe
 * themselves through a table of callbacks whose state is the stream. The braces of a block come
 * from netout_file and the indented lines between them from the callbacks.
 */
#include "netout_file.h"

#include "modelmgr.h"
#include "netout.h"

/* Text operations; the writer state is the output stream. */

static void write_string(void *pself, const char *name, const char *s)
{
    std::fprintf(static_cast<FILE *>(pself), "  %s = '%s'\n", name, s);
}

static void write_double(void *pself, const char *name, double d)
{
    // %g keeps six significant digits: 1234567 is printed as 1.23457e+06, so reading the text back
    // may not give the same value.
    std::fprintf(static_cast<FILE *>(pself), "  %s = %g\n", name, d);
}

static void write_int(void *pself, const char *name, int i)
{
    std::fprintf(static_cast<FILE *>(pself), "  %s = %d\n", name, i);
}

/* A column-major m x n matrix, one text line per row, every value followed
 * by a space. */
template <typename T>
static void write_matrix(FILE *fp, const char *name, const T *a, int m, int n,
                         const char *format)
{
    std::fprintf(fp, "  %s = [\n", name);
    // Rows are the outer loop although columns are contiguous: for a 2 x 3 matrix the first line
    // takes entries 0, 2, 4 and the second 1, 3, 5.
    for (int i = 0; i < m; ++i) {
        std::fputs("    ", fp);
        for (int j = 0; j < n; ++j)
            std::fprintf(fp, format, a[i + j * m]);
        std::fputc('\n', fp);
    }
    std::fputs("  ]\n", fp);
}

static void write_double_matrix(void *pself, const char *name,
                                const double *darray, int m, int n)
{
    // The format has to match the element type, because fprintf cannot check a format passed in as
    // a variable.
    write_matrix(static_cast<FILE *>(pself), name, darray, m, n, "%g ");
}

static void write_int_matrix(void *pself, const char *name,
                             const int *iarray, int m, int n)
{
    write_matrix(static_cast<FILE *>(pself), name, iarray, m, n, "%d ");
}

void netout_file(FILE *fp, mesh_t mesh)
{
    // The initializers follow the field order of netout_fun_t. The table and the writer live on
    // this stack frame, so they are valid only until netout_file returns.
    netout_fun_t methods = {write_string, write_double, write_int,
                            write_double_matrix, write_int_matrix};
    netout_t netout = {&methods, fp};

    int num_nodes = mesh_num_nodes(mesh);
    // Nodes, materials and elements are all numbered from 1 up to and including their count.
    for (int i = 1; i <= num_nodes; ++i) {
        const mesh_node_t *node = mesh_node(mesh, i);
        std::fprintf(fp, "%d: %s = [%g, %g, %g]\n", i,
                     node->name ? node->name : "(anon)",
                     node->x[0], node->x[1], node->x[2]);
    }
    std::fputc('\n', fp);

    int num_materials = mesh_num_materials(mesh);
    for (int i = 1; i <= num_materials; ++i) {
        std::fputs("material {\n", fp);
        material_output(mesh_material(mesh, i), &netout);
        std::fputs("}\n\n", fp);
    }

    int num_elements = mesh_num_elements(mesh);
    for (int i = 1; i <= num_elements; ++i) {
        std::fputs("element {\n", fp);
        element_output(mesh_element(mesh, i), &netout);
        std::fputs("}\n\n", fp);
    }
}
