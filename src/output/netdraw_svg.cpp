/*
 * Draws the mesh as one SVG page, with the deformed shape over the undeformed one. The recorder's
 * cells from all elements are first joined into one 3D drawing, then projected on two screen axes;
 * the projected size sets the magnification, the magnified shape widens the box, and the box fixes
 * the scale and the page height. Only after that can anything be printed, because the opening tag
 * already needs the height. Coordinates stay in metres until to_pixels converts them in place.
 */
#include "netdraw_svg.h"

#include <cerrno>
#include <cmath>
#include <vector>

#include "kassert.h"
#include "netdraw_record.h"
#include "vars.h"

/* Page layout in pixels. */
static const double SVG_WIDTH = 800.0;
// The drawing is fitted to the width first; this limit takes over only for tall shapes.
static const double SVG_MAX_DRAWING_HEIGHT = 600.0;
static const double SVG_MARGIN = 30.0;
// Kept free at the top even when there is no title.
static const double SVG_TITLE_BAND = 40.0;
static const double SVG_LEGEND_BAND = 60.0;
/* Stroke widths and node mark radii, in pixels. */
static const double SVG_THIN = 0.6, SVG_STROKE = 1.0;
static const double SVG_NODE_REF = 1.5, SVG_NODE = 2.5;
/* The automatic magnification makes the largest displacement this part
 * of the device's size. */
static const double SVG_AUTO_PART = 0.1;
/* Views closer to the z axis than this (cosine) take y as up. */
static const double SVG_NEAR_Z = 0.9;

netdraw_svg_options_t netdraw_svg_defaults(void)
{
    // Looks along z, with no title; a scale of 0 asks for the automatic magnification.
    netdraw_svg_options_t opt = {{0.0, 0.0, 1.0}, 0.0, nullptr};
    return opt;
}

/* The largest of 1, 2, 5 times a power of ten that is not above v > 0. */
static double nice_floor(double v)
{
    // For v = 0.037 the decade is 0.01 and m is 3.7, which gives 0.02.
    double decade = std::pow(10.0, std::floor(std::log10(v)));
    double m = v / decade;
    /* log10 may land a hair off for exact powers */
    if (m >= 10.0 * (1 - 1e-12))
        return 10.0 * decade;
    return (m >= 5.0 ? 5.0 : m >= 2.0 ? 2.0 : 1.0) * decade;
}

// Rounding down keeps the largest drawn displacement within a tenth of the size. For size 2 and
// displacement 0.003 the ratio 0.2 / 0.003 = 66.7 becomes 50, drawn as 0.15. The negated
// comparisons also send NaN to 1, and displacements that are already large are never shrunk.
double netdraw_svg_auto_scale(double max_displacement, double size)
{
    if (!(max_displacement > 0.0) || !(size > 0.0) || max_displacement >= SVG_AUTO_PART * size)
        return 1.0;
    return nice_floor(SVG_AUTO_PART * size / max_displacement);
}

/* Screen axes: right and up, both perpendicular to the view direction. */
struct svg_axes {
    double right[3], up[3];
};

static double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/* Up is the z axis projected on the picture, or the y axis when the view
 * is close to z; right = up x view. */
static svg_axes make_axes(const double *view)
{
    double len = std::sqrt(dot(view, view));
    KASSERT(len > 0.0);
    double n[3] = {view[0] / len, view[1] / len, view[2] / len};
    double hint[3] = {0.0, 0.0, 1.0};
    // A hint parallel to the view would project to length 0 and break the division by ul.
    // Switching at 0.9 keeps that length at least sqrt(1 - 0.81) = 0.436 for z, and larger for y.
    if (std::fabs(n[2]) > SVG_NEAR_Z) {
        hint[1] = 1.0;
        hint[2] = 0.0;
    }
    svg_axes a;
    double h = dot(hint, n);
    for (int i = 0; i < 3; ++i)
        a.up[i] = hint[i] - h * n[i];
    double ul = std::sqrt(dot(a.up, a.up));
    for (int i = 0; i < 3; ++i)
        a.up[i] /= ul;
    // Both factors are perpendicular unit vectors, so right needs no scaling of its own. The
    // default view (0, 0, 1) gives up = y and right = x, the usual xy picture.
    a.right[0] = a.up[1] * n[2] - a.up[2] * n[1];
    a.right[1] = a.up[2] * n[0] - a.up[0] * n[2];
    a.right[2] = a.up[0] * n[1] - a.up[1] * n[0];
    return a;
}

/* The whole device: points undeformed and at the state (3D), cells as
 * global point numbers, and the nodes at both places. */
struct svg_drawing {
    // Parallel arrays: point n starts at 3n in both, and conn holds n.
    std::vector<double> ref, moved;
    std::vector<int> cell_start{0}, conn;
    std::vector<double> node_ref, node_moved;
};

static void collect_nodes(svg_drawing *d, mesh_t mesh, const double *x)
{
    static const char *const axes[3] = {"x", "y", "z"};
    vars_mgr_t vars = mesh_vars_mgr(mesh);
    for (int i = 1; i <= mesh_num_nodes(mesh); ++i) {
        const mesh_node_t *node = mesh_node(mesh, i);
        for (int k = 0; k < 3; ++k) {
            // A node may lack a variable for a direction, and such a component stays where it is.
            // Without a state nothing is looked up and both places coincide.
            int v = x ? vars_lookup_node(vars, i, axes[k]) : -1;
            d->node_ref.push_back(node->x[k]);
            d->node_moved.push_back(node->x[k] + (v >= 0 ? x[v] : 0.0));
        }
    }
}

static void collect(svg_drawing *d, mesh_t mesh, const double *x)
{
    netdraw_record_t rec = netdraw_record_create(x);
    for (int e = 1; e <= mesh_num_elements(mesh); ++e) {
        netdraw_record_element(rec, mesh_element(mesh, e), x != nullptr);
        // Must be taken before the insertion below: it is the number that the element's point 0
        // gets in the joined arrays.
        int base = (int)d->ref.size() / 3;
        int np = netdraw_record_npoints(rec);
        const double *p = netdraw_record_points(rec);
        // The recorder makes no second drawing without a state, so the undeformed points stand in
        // and the displacement is 0.
        const double *q = x ? netdraw_record_moved(rec) : p;
        d->ref.insert(d->ref.end(), p, p + 3 * np);
        d->moved.insert(d->moved.end(), q, q + 3 * np);
        for (int c = 0; c < netdraw_record_ncells(rec); ++c) {
            const int *cell = netdraw_record_cell(rec, c);
            for (int i = 0; i < netdraw_record_cell_size(rec, c); ++i)
                d->conn.push_back(base + cell[i]);
            d->cell_start.push_back((int)d->conn.size());
        }
    }
    netdraw_record_destroy(rec);
    collect_nodes(d, mesh, x);
}

// Measured in 3D, so motion along the view direction counts too. The arrays must be equally long;
// empty ones give 0.
static double max_displacement(const std::vector<double> &a, const std::vector<double> &b)
{
    double m = 0.0;
    for (size_t k = 0; k < a.size(); k += 3) {
        double d[3] = {b[k] - a[k], b[k + 1] - a[k + 1], b[k + 2] - a[k + 2]};
        m = std::fmax(m, std::sqrt(dot(d, d)));
    }
    return m;
}

/* Projected points: undeformed, or magnified by s along the displacement. */
static std::vector<double> project(const svg_axes &axes, const std::vector<double> &ref,
                                   const std::vector<double> &moved, double s)
{
    // Three coordinates become two, but the order stays, so the point numbers in conn remain valid
    // with a stride of 2.
    std::vector<double> out;
    for (size_t k = 0; k < ref.size(); k += 3) {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = ref[k + i] + s * (moved[k + i] - ref[k + i]);
        out.push_back(dot(p, axes.right));
        out.push_back(dot(p, axes.up));
    }
    return out;
}

struct svg_box {
    // Starting inside out lets the first point set both limits; while the box is empty, size
    // reports 0.
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    void add(const std::vector<double> &pts)
    {
        for (size_t k = 0; k < pts.size(); ++k) {
            lo[k % 2] = std::fmin(lo[k % 2], pts[k]);
            hi[k % 2] = std::fmax(hi[k % 2], pts[k]);
        }
    }
    double size(int i) const { return hi[i] > lo[i] ? hi[i] - lo[i] : 0.0; }
};

/* Pixels per metre and the pixel position of the projected origin. */
struct svg_frame {
    double k, tx, ty, height;
};

static svg_frame make_frame(const svg_box &box)
{
    double bw = box.size(0), bh = box.size(1);
    double avail = SVG_WIDTH - 2 * SVG_MARGIN;
    // A 10 x 5 box gives k = 740 / 10 = 74 and is 370 pixels high, within the limit. A 1 x 2 box
    // would be 1480 high, so k falls to 600 / 2 = 300. If both sizes are 0, k stays 1.
    double k = 1.0;
    if (bw > 0.0)
        k = avail / bw;
    if (bh > 0.0 && (bw == 0.0 || k * bh > SVG_MAX_DRAWING_HEIGHT))
        k = SVG_MAX_DRAWING_HEIGHT / bh;
    // An empty box still has infinite limits, which must not reach the page offsets.
    double x0 = std::isfinite(box.lo[0]) ? box.lo[0] : 0.0;
    double y1 = std::isfinite(box.hi[1]) ? box.hi[1] : 0.0;
    svg_frame f;
    f.k = k;
    // Centres the drawing: the 1 x 2 box is 300 pixels wide, so its left edge lies at 30 + 220 =
    // 250.
    f.tx = SVG_MARGIN + 0.5 * (avail - k * bw) - k * x0;
    f.ty = SVG_TITLE_BAND + k * y1;
    f.height = SVG_TITLE_BAND + k * bh + SVG_LEGEND_BAND;
    return f;
}

static void put_text(FILE *fp, const char *s)
{
    for (; *s; ++s) {
        // Enough for text between tags; quotes pass unchanged, so this is not for attribute
        // values.
        switch (*s) {
        case '&': std::fputs("&amp;", fp); break;
        case '<': std::fputs("&lt;", fp); break;
        case '>': std::fputs("&gt;", fp); break;
        default: std::fputc(*s, fp);
        }
    }
}

/* Projected coordinates to pixels, y downwards. */
static void to_pixels(std::vector<double> &pts, const svg_frame &f)
{
    for (size_t k = 0; k < pts.size(); k += 2) {
        pts[k] = f.k * pts[k] + f.tx;
        // SVG counts y from the top, hence the minus sign; ty puts the highest point just below
        // the title band.
        pts[k + 1] = f.ty - f.k * pts[k + 1];
    }
}

static void put_cells(FILE *fp, const svg_drawing &d, const std::vector<double> &pts)
{
    for (size_t c = 0; c + 1 < d.cell_start.size(); ++c) {
        // Lines are written as polygons too: two points, whose closing edge runs back over the
        // first.
        std::fputs("<polygon points=\"", fp);
        for (int i = d.cell_start[c]; i < d.cell_start[c + 1]; ++i)
            std::fprintf(fp, "%s%.7g,%.7g", i > d.cell_start[c] ? " " : "",
                         pts[2 * d.conn[i]], pts[2 * d.conn[i] + 1]);
        std::fputs("\"/>\n", fp);
    }
}

static void put_nodes(FILE *fp, const std::vector<double> &pts, double r)
{
    for (size_t k = 0; k < pts.size(); k += 2)
        std::fprintf(fp, "<circle cx=\"%.7g\" cy=\"%.7g\" r=\"%g\"/>\n", pts[k], pts[k + 1], r);
}

/* Bottom left: the magnification, and a bar of a round length. */
static void put_legend(FILE *fp, const svg_frame &f, const svg_box &box, double s)
{
    double y = f.height - SVG_LEGEND_BAND + 25.0;
    // The two escaped bytes are the multiplication sign in UTF-8, the encoding declared at the top
    // of the page.
    std::fprintf(fp, "<g id=\"legend\" font-size=\"12\">\n"
                     "<text x=\"%g\" y=\"%g\">displacements \xC3\x97 %g</text>\n",
                 SVG_MARGIN, y, s);
    double size = std::fmax(box.size(0), box.size(1));
    if (size > 0.0) {
        // About a quarter of the undeformed size: for 10 m, 2.5 rounds down to a 2 m bar, which is
        // 148 pixels at 74 pixels per metre.
        double len = nice_floor(0.25 * size);
        double px = len * f.k;
        std::fprintf(fp, "<path d=\"M%g %gh%gM%g %gv8M%g %gv8\" stroke=\"black\" stroke-width=\"1.5\"/>\n"
                         "<text x=\"%g\" y=\"%g\">%g m</text>\n",
                     SVG_MARGIN, y + 20, px, SVG_MARGIN, y + 16, SVG_MARGIN + px, y + 16,
                     SVG_MARGIN + px + 8, y + 24, len);
    }
    std::fputs("</g>\n", fp);
}

int netdraw_svg_write(FILE *fp, mesh_t mesh, const double *x, const netdraw_svg_options_t *opt)
{
    svg_axes axes = make_axes(opt->view);
    svg_drawing d;
    collect(&d, mesh, x);
    // The same array is passed twice, so the displacement term is 0 and no state value enters.
    std::vector<double> ref = project(axes, d.ref, d.ref, 0.0);
    std::vector<double> nref = project(axes, d.node_ref, d.node_ref, 0.0);
    svg_box box;
    box.add(ref);
    box.add(nref);
    // A positive option wins. Otherwise elements and nodes are both searched, so that displaced
    // nodes count even if no cell is drawn.
    double s = opt->scale > 0.0 ? opt->scale
                                : netdraw_svg_auto_scale(std::fmax(max_displacement(d.ref, d.moved),
                                                                   max_displacement(d.node_ref, d.node_moved)),
                                                         std::fmax(box.size(0), box.size(1)));
    std::vector<double> moved = project(axes, d.ref, d.moved, s);
    std::vector<double> nmoved = project(axes, d.node_ref, d.node_moved, s);
    // Copied before the box grows, so the bar's length in metres does not depend on the
    // magnification.
    svg_box legend_box = box;
    box.add(moved);
    box.add(nmoved);
    svg_frame f = make_frame(box);

    std::fprintf(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
                     "viewBox=\"0 0 %g %g\" font-family=\"sans-serif\">\n"
                     "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 SVG_WIDTH, f.height, SVG_WIDTH, f.height);
    if (opt->title) {
        std::fprintf(fp, "<text id=\"title\" x=\"%g\" y=\"26\" font-size=\"16\" font-weight=\"bold\">",
                     SVG_MARGIN);
        put_text(fp, opt->title);
        std::fputs("</text>\n", fp);
    }
    // Conversion overwrites the metres, so it must come after every measurement and run once per
    // array.
    for (std::vector<double> *pts : {&ref, &nref, &moved, &nmoved})
        to_pixels(*pts, f);
    /* The map from projected metres to pixels, for readers of the picture. */
    std::fprintf(fp, "<g id=\"device\" data-metres-to-pixels=\"%.9g 0 0 %.9g %.9g %.9g\" "
                     "stroke-linejoin=\"round\">\n",
                 f.k, -f.k, f.tx, f.ty);
    std::fprintf(fp, "<g id=\"undeformed\" fill=\"none\" stroke=\"#a0a0a0\" stroke-width=\"%g\">\n",
                 SVG_THIN);
    // Later shapes cover earlier ones: the undeformed outline comes first, then the filled
    // deformed cells, then the node marks on top.
    put_cells(fp, d, ref);
    put_nodes(fp, nref, SVG_NODE_REF);
    std::fprintf(fp, "</g>\n<g id=\"deformed\" data-magnification=\"%.9g\" fill=\"#9ecae1\" "
                     "stroke=\"#08519c\" stroke-width=\"%g\">\n",
                 s, SVG_STROKE);
    put_cells(fp, d, moved);
    std::fprintf(fp, "</g>\n<g id=\"nodes\" fill=\"#c00000\">\n");
    put_nodes(fp, nmoved, SVG_NODE);
    std::fputs("</g>\n</g>\n", fp);
    put_legend(fp, f, legend_box, s);
    std::fputs("</svg>\n", fp);
    // Flushing brings out errors that buffering has held back, and the error flag catches those of
    // earlier prints. EIO stands in when errno says nothing, so a failure never returns 0.
    if (std::fflush(fp) != 0 || std::ferror(fp))
        return errno != 0 ? errno : EIO;
    return 0;
}
