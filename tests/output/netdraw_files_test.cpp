/*
 * Checks the VTU and SVG writers on a mesh whose drawing is known exactly. The fixture registers
 * one element model, builds a mesh of one node and one element, and numbers the node's two
 * variables, so that a state of two numbers shifts the whole drawing. The tests compare the
 * written cell arrays, or the error returned when the output cannot be stored. The automatic
 * magnification is tested on plain numbers.
 */
#include "netdraw_svg.h"
#include "netdraw_vtu.h"

#include "mesh.h"
#include "modelmgr.h"
#include "netdraw.h"
#include "netout.h"
#include "vars.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/* Element "shapes" on one node, with the node's variables x and y: it
 * draws a segment, a triangle, a quadrilateral and a pentagon near the
 * node, every point moved by the node's (x, y). */
struct shapes_t {
    element_t element;
    int node;
    int vars[2];
};

element_t *shapes_init(mesh_t mesh, const char *, model_element_t *table)
{
    shapes_t *self = (shapes_t *)mempool_cget(mesh_pool(mesh), sizeof(shapes_t));
    self->element.model = table;
    self->element.data = self;
    mesh_param_get_nodes(mesh, &self->node, 1);
    return &self->element;
}

void shapes_vars(void *data, vars_mgr_t vars)
{
    shapes_t *self = (shapes_t *)data;
    // These are indices into the state vector, not values; shapes_display looks the values up each
    // time it draws.
    self->vars[0] = vars_node(vars, self->node, "x");
    self->vars[1] = vars_node(vars, self->node, "y");
}

void shapes_display(void *data, netdraw_gc_t *gc)
{
    shapes_t *self = (shapes_t *)data;
    const double *x = netdraw_get_x(gc);
    // With no state vector netdraw_get_x yields null and the shapes stay at rest, as the
    // vtu(nullptr) check expects.
    double dx = x ? x[self->vars[0]] : 0.0, dy = x ? x[self->vars[1]] : 0.0;
    double pts[3 * 5];
    // Round n emits a shape of n points: for n = 4 at rest they are (4, 0), (5, 1), (6, 0), (7,
    // 1). The four rounds give 2 + 3 + 4 + 5 = 14 points.
    for (int n = 2; n <= 5; ++n) {
        for (int k = 0; k < n; ++k) {
            pts[3 * k] = n + k + dx;
            pts[3 * k + 1] = k % 2 + dy;
            pts[3 * k + 2] = 0.0;
        }
        if (n == 2)
            netdraw_line(gc, pts, pts + 3);
        else
            netdraw_plane(gc, pts, n);
    }
}

void shapes_output(void *, netout_t *netout)
{
    netout_string(netout, "model", "shapes");
}

struct ShapesMesh : testing::Test {
    model_mgr_t mgr = model_mgr_init();
    mesh_t mesh;
    double x[2] = {0.25, -0.5};
    ShapesMesh()
    {
        model_element_t shapes = {};
        shapes.init = shapes_init;
        shapes.vars = shapes_vars;
        shapes.display = shapes_display;
        shapes.output = shapes_output;
        model_mgr_add_element(mgr, "shapes", &shapes);
        mesh = mesh_create(mgr);
        mesh_add_node(mesh, "a", 0, 0, 0);
        mesh_params_clear(mesh);
        mesh_add_param_node(mesh, 1);
        mesh_add_element(mesh, "shapes");
        vars_get_vartypes(mesh_vars_mgr(mesh));
        vars_assign(mesh_vars_mgr(mesh));
    }
    ~ShapesMesh() override
    {
        // The element keeps a pointer to its model table, so the mesh goes before the manager.
        mesh_destroy(mesh);
        model_mgr_destroy(mgr);
    }
    std::string vtu(const double *state)
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *fp = open_memstream(&buf, &len);
        EXPECT_EQ(netdraw_vtu_write(fp, mesh, state), 0);
        // open_memstream settles buf and len on a flush or close, so the string is built after
        // this.
        std::fclose(fp);
        std::string text(buf, len);
        std::free(buf);
        return text;
    }
};

/* The text of the data array named name, without its tags. */
std::string array(const std::string &text, const std::string &name)
{
    size_t open = text.find("Name=\"" + name + "\"");
    size_t start = text.find('>', open) + 2;
    return text.substr(start, text.find("        </DataArray>", start) - start);
}

TEST_F(ShapesMesh, VtuCellsByTheirSizes)
{
    std::string text = vtu(x);
    EXPECT_NE(text.find("<Piece NumberOfPoints=\"14\" NumberOfCells=\"4\">"), std::string::npos);
    EXPECT_NE(text.find("Name=\"shapes\" NumberOfTuples=\"1\" format=\"ascii\">1<"), std::string::npos);
    EXPECT_EQ(array(text, "types"), "3\n5\n9\n7\n");   /* line, triangle, quad, polygon */
    // An offset is the running end of a cell's points: 2, 2 + 3 = 5, 5 + 4 = 9, 9 + 5 = 14. Cells
    // share no points, so connectivity just counts up.
    EXPECT_EQ(array(text, "offsets"), "2\n5\n9\n14\n");
    EXPECT_EQ(array(text, "connectivity"), "0 1\n2 3 4\n5 6 7 8\n9 10 11 12 13\n");
    EXPECT_EQ(array(text, "element"), "1\n1\n1\n1\n");
    std::string moves;
    for (int k = 0; k < 14; ++k)
        moves += "0.25 -0.5 0\n";
    EXPECT_EQ(array(text, "displacement"), moves);
    std::string rest;
    for (int k = 0; k < 14; ++k)
        rest += "0 0 0\n";
    EXPECT_EQ(array(vtu(nullptr), "displacement"), rest);
}

TEST_F(ShapesMesh, FullDeviceIsAnError)
{
    // /dev/full opens normally but refuses data with ENOSPC; with buffering the failure may show
    // up only at a flush.
    FILE *fp = std::fopen("/dev/full", "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(netdraw_vtu_write(fp, mesh, x), ENOSPC);
    netdraw_svg_options_t opt = netdraw_svg_defaults();
    EXPECT_EQ(netdraw_svg_write(fp, mesh, x, &opt), ENOSPC);
    std::fclose(fp);
}

// The factor is a tenth of the size over the displacement, cut down to 1, 2 or 5 times a power of
// ten. For 2e-5 in 1e-4 that is 0.5, which is raised to 1.
TEST(NetdrawSvg, AutomaticMagnification)
{
    const struct {
        double disp, size, expected;
    } cases[] = {
        {1e-6, 1e-4, 10.0},       /* a tenth exactly */
        {3e-7, 1e-4, 20.0},       /* 33.3 rounds down to 20 */
        {1.5e-9, 1e-4, 5000.0},   /* 6667 rounds down to 5000 */
        {2e-5, 1e-4, 1.0},        /* already visible */
        {0.0, 1e-4, 1.0},         /* nothing moves */
        {1e-6, 0.0, 1.0},         /* a device of one point */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.disp << " in " << c.size);
        EXPECT_DOUBLE_EQ(netdraw_svg_auto_scale(c.disp, c.size), c.expected);
    }
}

}  // namespace
