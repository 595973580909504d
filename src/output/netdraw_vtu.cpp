/*
 * Writes the mesh as ASCII XML in several passes over its elements. The first pass, measure,
 * counts points and cells and numbers the models, because the header states these totals ahead of
 * the data. Later passes record the elements again in the same order, so displacements, points and
 * connectivity agree by position alone and no geometry is held in memory. All text goes through
 * one block that flush hands to the stream. The first write error is kept there while the passes
 * run on, and netdraw_vtu_write returns it at the end.
 */
#include "netdraw_vtu.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "netdraw_record.h"

/* VTK cell type numbers. */
enum { VTK_LINE = 3, VTK_TRIANGLE = 5, VTK_POLYGON = 7, VTK_QUAD = 9 };

/* Output through one large block; numbers are formatted in place. */
struct vtu_out {
    FILE *fp;
    // The errno of the first failed write, 0 until then. Once it is set, flush discards text
    // instead of writing it.
    int err;
    size_t n;
    char buf[1 << 16];
};

/* Room left in the block before a flush is due; every single put fits. */
static const size_t VTU_PUT_MAX = 64;

// Empties the block even after a failure, so room can go on handing out space and the writers need
// no error checks of their own.
static void flush(vtu_out *out)
{
    // A short write may leave errno at 0; EIO stands in then, so that a failure is never returned
    // as success.
    if (out->n > 0 && out->err == 0 && std::fwrite(out->buf, 1, out->n, out->fp) != out->n)
        out->err = errno != 0 ? errno : EIO;
    out->n = 0;
}

// The result has at least VTU_PUT_MAX bytes behind it: the block is flushed once n passes 65536 -
// 64 = 65472. The caller advances n itself after writing.
static char *room(vtu_out *out)
{
    if (out->n + VTU_PUT_MAX > sizeof out->buf)
        flush(out);
    return out->buf + out->n;
}

static void put(vtu_out *out, const char *s)
{
    // Text of any length is cut into pieces of at most 64 bytes, the most that room promises; 150
    // bytes go as 64, 64 and 22.
    for (size_t len = std::strlen(s); len > 0;) {
        size_t chunk = len < VTU_PUT_MAX ? len : VTU_PUT_MAX;
        std::memcpy(room(out), s, chunk);
        out->n += chunk;
        s += chunk;
        len -= chunk;
    }
}

/* The shortest text that reads back as the same double, then sep. */
template <typename T>
static void put_number(vtu_out *out, T v, char sep)
{
    char *p = room(out);
    // The shortest form of a double needs at most 24 characters, so it fits in the 64 bytes with
    // the separator, and the result's error code needs no test. The format does not depend on the
    // locale, so the decimal sign stays a point.
    p = std::to_chars(p, out->buf + sizeof out->buf, v).ptr;
    *p++ = sep;
    out->n = (size_t)(p - out->buf);
}

static void put_point(vtu_out *out, const double *p)
{
    put_number(out, p[0], ' ');
    put_number(out, p[1], ' ');
    put_number(out, p[2], '\n');
}

static void open_array(vtu_out *out, const char *type, const char *name, bool vector)
{
    put(out, "        <DataArray type=\"");
    put(out, type);
    put(out, "\"");
    if (name) {
        put(out, " Name=\"");
        put(out, name);
        put(out, "\"");
    }
    if (vector)
        put(out, " NumberOfComponents=\"3\"");
    put(out, " format=\"ascii\">\n");
}

static void close_array(vtu_out *out)
{
    put(out, "        </DataArray>\n");
}

// The corner count alone decides: 4 corners give a quadrilateral, 6 a polygon.
static int cell_type(int npts)
{
    switch (npts) {
    case 2: return VTK_LINE;
    case 3: return VTK_TRIANGLE;
    case 4: return VTK_QUAD;
    default: return VTK_POLYGON;
    }
}

/* What the first pass learns: per element its cell count and model
 * number, per cell its size, and the model names in order of numbers. */
struct vtu_layout {
    // Entry e - 1 belongs to element e. The cell sizes below run through the elements in order and
    // through each one's cells in order, as the connectivity does.
    std::vector<int> element_cells;
    std::vector<int> element_model;
    std::vector<int> cell_sizes;
    std::vector<std::string> models;
    // The sum of the elements' own points; a place where two elements meet is counted once for
    // each.
    long long npoints = 0;
};

// Numbers start at 1 and follow first appearance: a known name returns its place in the list plus
// 1, a new one is appended and returns the new length.
static int model_number(vtu_layout *layout, const char *name)
{
    for (size_t k = 0; k < layout->models.size(); ++k)
        if (layout->models[k] == name)
            return (int)k + 1;
    layout->models.push_back(name);
    return (int)layout->models.size();
}

static void measure(vtu_layout *layout, mesh_t mesh, netdraw_record_t rec)
{
    int ne = mesh_num_elements(mesh);
    for (int e = 1; e <= ne; ++e) {
        element_t *element = mesh_element(mesh, e);
        netdraw_record_element(rec, element, false);
        int nc = netdraw_record_ncells(rec);
        layout->element_cells.push_back(nc);
        // An element without cells gets 0 and its model is not entered in the list. That 0 is
        // never printed, since write_per_cell prints once per cell.
        layout->element_model.push_back(nc > 0 ? model_number(layout, netdraw_record_model(element)) : 0);
        for (int c = 0; c < nc; ++c)
            layout->cell_sizes.push_back(netdraw_record_cell_size(rec, c));
        layout->npoints += netdraw_record_npoints(rec);
    }
}

static void write_header(vtu_out *out, const vtu_layout *layout)
{
    put(out, "<?xml version=\"1.0\"?>\n"
             "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\""
             " header_type=\"UInt64\">\n  <UnstructuredGrid>\n    <FieldData>\n");
    for (size_t k = 0; k < layout->models.size(); ++k) {
        put(out, "      <DataArray type=\"Int32\" Name=\"");
        put(out, layout->models[k].c_str());
        put(out, "\" NumberOfTuples=\"1\" format=\"ascii\">");
        // The separator doubles as markup: here it opens the closing tag, so model 2 gives
        // 2</DataArray>, and in the counts below the quote ends the attribute.
        put_number(out, (int)k + 1, '<');
        put(out, "/DataArray>\n");
    }
    put(out, "    </FieldData>\n    <Piece NumberOfPoints=\"");
    put_number(out, layout->npoints, '"');
    put(out, " NumberOfCells=\"");
    put_number(out, (long long)layout->cell_sizes.size(), '"');
    put(out, ">\n");
}

static void write_displacements(vtu_out *out, mesh_t mesh, netdraw_record_t rec, bool deformed)
{
    put(out, "      <PointData Vectors=\"displacement\">\n");
    open_array(out, "Float64", "displacement", true);
    int ne = mesh_num_elements(mesh);
    for (int e = 1; e <= ne; ++e) {
        netdraw_record_element(rec, mesh_element(mesh, e), deformed);
        int np = netdraw_record_npoints(rec);
        const double *p = netdraw_record_points(rec);
        const double *q = netdraw_record_moved(rec);
        for (int k = 0; k < np; ++k) {
            double d[3] = {0.0, 0.0, 0.0};
            // Without a state the loop does not run, the moved points are not read and every
            // vector is zero.
            for (int i = 0; deformed && i < 3; ++i)
                d[i] = q[3 * k + i] - p[3 * k + i];
            put_point(out, d);
        }
    }
    close_array(out);
    put(out, "      </PointData>\n");
}

/* Each element's number, or its model's, once per cell. */
static void write_per_cell(vtu_out *out, const vtu_layout *layout, const char *name, bool model)
{
    open_array(out, "Int32", name, false);
    for (size_t e = 0; e < layout->element_cells.size(); ++e)
        for (int c = 0; c < layout->element_cells[e]; ++c)
            put_number(out, model ? layout->element_model[e] : (int)e + 1, '\n');
    close_array(out);
}

// Must visit elements and points in the order of write_displacements, since the format pairs a
// point with its vector by position.
static void write_points(vtu_out *out, mesh_t mesh, netdraw_record_t rec)
{
    put(out, "      <Points>\n");
    open_array(out, "Float64", nullptr, true);
    int ne = mesh_num_elements(mesh);
    for (int e = 1; e <= ne; ++e) {
        netdraw_record_element(rec, mesh_element(mesh, e), false);
        int np = netdraw_record_npoints(rec);
        for (int k = 0; k < np; ++k)
            put_point(out, netdraw_record_points(rec) + 3 * k);
    }
    close_array(out);
    put(out, "      </Points>\n");
}

static void write_cells(vtu_out *out, mesh_t mesh, netdraw_record_t rec, const vtu_layout *layout)
{
    put(out, "      <Cells>\n");
    open_array(out, "Int64", "connectivity", false);
    // The points of all earlier elements. A cell's indices count within its own element, so if the
    // first element has 2 points, the cell (0, 1) of the second is written as 2 3.
    long long base = 0;
    int ne = mesh_num_elements(mesh);
    for (int e = 1; e <= ne; ++e) {
        netdraw_record_element(rec, mesh_element(mesh, e), false);
        for (int c = 0; c < netdraw_record_ncells(rec); ++c) {
            int size = netdraw_record_cell_size(rec, c);
            const int *cell = netdraw_record_cell(rec, c);
            for (int i = 0; i < size; ++i)
                put_number(out, base + cell[i], i + 1 < size ? ' ' : '\n');
        }
        base += netdraw_record_npoints(rec);
    }
    close_array(out);
    open_array(out, "Int64", "offsets", false);
    // An offset is the end of its cell in the connectivity list, so the size is added before
    // printing: sizes 2, 4, 3 give 2, 6, 9.
    long long offset = 0;
    for (int size : layout->cell_sizes)
        put_number(out, offset += size, '\n');
    close_array(out);
    open_array(out, "UInt8", "types", false);
    for (int size : layout->cell_sizes)
        put_number(out, cell_type(size), '\n');
    close_array(out);
    put(out, "      </Cells>\n");
}

int netdraw_vtu_write(FILE *fp, mesh_t mesh, const double *x)
{
    netdraw_record_t rec = netdraw_record_create(x);
    vtu_layout layout;
    measure(&layout, mesh, rec);
    vtu_out *out = new vtu_out;
    out->fp = fp;
    out->err = 0;
    out->n = 0;
    write_header(out, &layout);
    write_displacements(out, mesh, rec, x != nullptr);
    put(out, "      <CellData Scalars=\"element\">\n");
    write_per_cell(out, &layout, "element", false);
    write_per_cell(out, &layout, "model", true);
    put(out, "      </CellData>\n");
    write_points(out, mesh, rec);
    write_cells(out, mesh, rec, &layout);
    put(out, "    </Piece>\n  </UnstructuredGrid>\n</VTKFile>\n");
    flush(out);
    // The block has to reach the stream before the stream is flushed. Without fflush, an error on
    // text still buffered in fp would show only after this function had returned 0. The stream
    // stays open for the caller.
    if (out->err == 0 && std::fflush(fp) != 0)
        out->err = errno != 0 ? errno : EIO;
    int err = out->err;
    delete out;
    netdraw_record_destroy(rec);
    return err;
}
