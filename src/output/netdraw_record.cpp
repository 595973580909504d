/*
 * Acts as a drawing back end that stores instead of drawing. netdraw_record_element runs the
 * element's display once with moving false, filling points and cells, and if asked once more with
 * moving true, filling moved; the flag decides both the target array and whether the callbacks see
 * the state. Points of the two passes correspond by position alone, which is why the sizes are
 * compared at the end. The buffers are reused, so the pointers handed out hold only until the next
 * element is recorded.
 */
#include "netdraw_record.h"

#include <cstring>
#include <vector>

#include "kassert.h"
#include "netdraw.h"
#include "netout.h"

struct netdraw_record_struct {
    // Borrowed from the caller and never freed here, so it must outlive the recording of elements.
    const double *x;
    bool moving;                    /* drawing the deformed pass */
    std::vector<double> points;
    std::vector<double> moved;
    // Cell c is conn[cell_start[c]] up to, but not including, conn[cell_start[c + 1]].
    std::vector<int> cell_start;    /* into conn; one extra entry at the end */
    std::vector<int> conn;
};

static std::vector<double> &target(netdraw_record_t self)
{
    return self->moving ? self->moved : self->points;
}

/* Appends n points; returns the number of the first. Cells are kept only
 * from the undeformed pass. */
static int add_points(netdraw_record_t self, const double *p, int n)
{
    std::vector<double> &pts = target(self);
    int first = (int)pts.size() / 3;
    pts.insert(pts.end(), p, p + 3 * n);
    return first;
}

/* A cell of n points: first + corners[i], or first + i without corners. */
static void add_cell(netdraw_record_t self, const int *corners, int n, int first)
{
    // The second pass would only repeat the same cells, since its points have the same numbers.
    if (self->moving)
        return;
    for (int i = 0; i < n; ++i)
        self->conn.push_back(first + (corners ? corners[i] : i));
    self->cell_start.push_back((int)self->conn.size());
}

static void record_line(void *data, const double *x1, const double *x2)
{
    netdraw_record_t self = (netdraw_record_t)data;
    int first = add_points(self, x1, 1);
    add_points(self, x2, 1);
    add_cell(self, nullptr, 2, first);
}

static void record_plane(void *data, const double *xpts, int npts)
{
    netdraw_record_t self = (netdraw_record_t)data;
    // Nothing is stored for an empty polygon, so no cell of size 0 arises.
    if (npts <= 0)
        return;
    add_cell(self, nullptr, npts, add_points(self, xpts, npts));
}

static void record_beam(void *data, const double *transform, double l, double w,
                        double h, const int *vindex)
{
    netdraw_record_t self = (netdraw_record_t)data;
    double pts[3 * NETDRAW_BEAM_POINTS];
    // A null state gives the undeformed tube, so both passes add 40 points in the same layout.
    netdraw_beam_shape(pts, transform, l, w, h, vindex, self->moving ? self->x : nullptr);
    int first = add_points(self, pts, NETDRAW_BEAM_POINTS);
    for (int f = 0; f < NETDRAW_BEAM_FACES; ++f) {
        int corners[4];
        netdraw_beam_face(f, corners);
        // The face numbers start at 0 within the beam, and first shifts them. For a second beam in
        // the same element first is 40, and its corners 5, 9, 10, 6 become 45, 49, 50, 46.
        add_cell(self, corners, 4, first);
    }
}

static double *record_get_x(void *data)
{
    netdraw_record_t self = (netdraw_record_t)data;
    // Elements that fetch the state themselves must also get none in the first pass. The cast only
    // fits the interface's type; the array is still the caller's const data.
    return self->moving ? (double *)self->x : nullptr;
}

static netdraw_fun_t record_methods = {record_line, record_plane, record_beam, record_get_x};

netdraw_record_t netdraw_record_create(const double *x)
{
    netdraw_record_t self = new netdraw_record_struct();
    self->x = x;
    return self;
}

void netdraw_record_destroy(netdraw_record_t self)
{
    delete self;
}

void netdraw_record_element(netdraw_record_t self, element_t *e, bool deformed)
{
    netdraw_gc_t gc = {&record_methods, self};
    self->points.clear();
    self->moved.clear();
    self->conn.clear();
    // The leading 0 starts the first cell, and makes the cell count 0 when nothing is drawn.
    self->cell_start.assign(1, 0);
    self->moving = false;
    element_display(e, &gc);
    if (!deformed)
        return;
    self->moving = true;
    element_display(e, &gc);
    self->moving = false;
    KASSERT(self->moved.size() == self->points.size());
}

int netdraw_record_npoints(netdraw_record_t self)
{
    return (int)self->points.size() / 3;
}

const double *netdraw_record_points(netdraw_record_t self)
{
    return self->points.data();
}

const double *netdraw_record_moved(netdraw_record_t self)
{
    return self->moved.data();
}

int netdraw_record_ncells(netdraw_record_t self)
{
    return (int)self->cell_start.size() - 1;
}

int netdraw_record_cell_size(netdraw_record_t self, int c)
{
    return self->cell_start[c + 1] - self->cell_start[c];
}

const int *netdraw_record_cell(netdraw_record_t self, int c)
{
    return self->conn.data() + self->cell_start[c];
}

/* A writer that keeps only the "model" string. */
static void keep_model(void *data, const char *name, const char *s)
{
    // Only the pointer is kept, so the string must outlive the output call. If several are
    // written, the last one wins.
    if (std::strcmp(name, "model") == 0)
        *(const char **)data = s;
}
static void skip_double(void *, const char *, double) {}
static void skip_int(void *, const char *, int) {}
static void skip_doubles(void *, const char *, const double *, int, int) {}
static void skip_ints(void *, const char *, const int *, int, int) {}

const char *netdraw_record_model(element_t *e)
{
    // The skipping functions fill the other slots, so the element may write any kind of value
    // without meeting a null method.
    netout_fun_t methods = {keep_model, skip_double, skip_int, skip_doubles, skip_ints};
    const char *model = "";
    netout_t out = {&methods, &model};
    element_output(e, &out);
    return model;
}
