/*
 * Tests the drawing layer by plugging in a back end that records calls instead of drawing. Each
 * test fills a Recorder through a method table, and the null slots of that table decide whether a
 * beam or polygon arrives whole or broken into simpler pieces. Most beam tests draw with planes,
 * rebuild the ten cross-sections from the recorded faces, and compare them with a box moved by
 * shape functions written out in the test. The cubic sampler hermite and the assertion on a
 * missing line operation are checked at the end.
 */
#include "netdraw.h"

#include "affine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Point = std::array<double, 3>;

const double kPi = std::acos(-1.0);
// An absolute tolerance, which suits coordinates of the order of 1 as used here.
const double kTol = 1e-12;

/* A back end that records what it is asked to draw. */
struct Recorder {
    std::vector<std::array<Point, 2>> lines;
    std::vector<std::vector<Point>> planes;
    int beams = 0;
    // The two beam pointers are kept as received, not copied, so that a test can check their
    // identity; they refer to the caller's Beam, which must outlive the record.
    const double *beam_transform = nullptr;
    double beam_lwh[3] = {0, 0, 0};
    const int *beam_vindex = nullptr;
    double *x = nullptr;
};

Point point_at(const double *p) { return {p[0], p[1], p[2]}; }

void rec_line(void *data, const double *x1, const double *x2)
{
    static_cast<Recorder *>(data)->lines.push_back({point_at(x1), point_at(x2)});
}

void rec_plane(void *data, const double *xpts, int npts)
{
    std::vector<Point> pts;
    // Points are packed as x, y, z triples and copied out, so the record does not depend on the
    // caller's array after the call.
    for (int k = 0; k < npts; ++k)
        pts.push_back(point_at(xpts + 3 * k));
    static_cast<Recorder *>(data)->planes.push_back(pts);
}

void rec_beam(void *data, const double *transform, double l, double w, double h,
              const int *vindex)
{
    Recorder *r = static_cast<Recorder *>(data);
    ++r->beams;
    r->beam_transform = transform;
    r->beam_lwh[0] = l;
    r->beam_lwh[1] = w;
    r->beam_lwh[2] = h;
    r->beam_vindex = vindex;
}

double *rec_get_x(void *data) { return static_cast<Recorder *>(data)->x; }

// The slots are line, plane, beam and get_x. This table lacks the last three, so polygons and
// beams must come down to lines, and no state vector is available.
netdraw_fun_t lines_only = {rec_line, nullptr, nullptr, nullptr};
netdraw_fun_t with_planes = {rec_line, rec_plane, nullptr, rec_get_x};
netdraw_fun_t with_beam = {rec_line, rec_plane, rec_beam, rec_get_x};

struct Beam {
    double transform[12];
    double l = 2.0, w = 0.4, h = 0.2;
    // Slots 0-2 are the translations of the first node and 3-5 its rotations; 6-8 and 9-11 are the
    // same for the second node. A slot of -1 refers to no variable and counts as zero
    // displacement.
    int vindex[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Beam() { affine_identity(transform); }
};

/* The 40 points (station j, corner i) recovered from the polygons of one
 * beam drawn with planes: side face 2 + 4(j-1) + k starts with corner k of
 * station j-1 followed by corner k of station j. */
std::array<std::array<Point, 4>, 10> stations_of(const Recorder &r)
{
    // Two end faces plus 4 side faces for each of the 9 gaps between 10 stations: 2 + 4 * 9 = 38.
    EXPECT_EQ(r.planes.size(), 38u);
    std::array<std::array<Point, 4>, 10> st{};
    for (int i = 0; i < 4; ++i)
        st[0][i] = r.planes[0][i];
    // Station 0 comes from the first end face, the others from point 1 of the side faces. For j =
    // 1, k = 0 that is plane 2; for j = 9, k = 3 it is plane 37, the last.
    for (int j = 1; j < 10; ++j)
        for (int k = 0; k < 4; ++k)
            st[j][k] = r.planes[2 + 4 * (j - 1) + k][1];
    return st;
}

Recorder draw(netdraw_fun_t *methods, Beam &b, double *x = nullptr)
{
    Recorder r;
    r.x = x;
    // The context points at the local recorder, which is enough because all drawing ends before
    // the record is returned.
    netdraw_gc_t gc = {methods, &r};
    netdraw_beam(&gc, b.transform, b.l, b.w, b.h, b.vindex);
    return r;
}

std::array<std::array<Point, 4>, 10> draw_with_planes(Beam &b, double *x)
{
    Recorder r = draw(&with_planes, b, x);
    EXPECT_TRUE(r.lines.empty());
    return stations_of(r);
}

void expect_point(const Point &got, const Point &want)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], kTol) << "component " << k;
}

/* Undeformed corner i of station j in local coordinates. */
Point box_corner(const Beam &b, int j, int i)
{
    // The corners run round the section, so neighbours in the list share an edge. With the default
    // w = 0.4 and h = 0.2 they are (0.2, -0.1), (0.2, 0.1), (-0.2, 0.1) and (-0.2, -0.1) in (y,
    // z).
    const double sy[4] = {0.5, 0.5, -0.5, -0.5};
    const double sz[4] = {-0.5, 0.5, 0.5, -0.5};
    return {b.l * j / 9, sy[i] * b.w, sz[i] * b.h};
}

TEST(NetdrawTest, LineXyzPassesBothPoints)
{
    Recorder r;
    netdraw_gc_t gc = {&lines_only, &r};
    netdraw_line_xyz(&gc, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0][0], (Point{1, 2, 3}));
    EXPECT_EQ(r.lines[0][1], (Point{4, 5, 6}));
}

// Fixes the order as well as the set of edges: the first line joins point 0 to the last point,
// then the edges follow in sequence. Coordinates pass through unchanged, so they can be compared
// exactly.
TEST(NetdrawTest, PlaneFallbackDrawsClosingEdgeFirst)
{
    Recorder r;
    netdraw_gc_t gc = {&lines_only, &r};
    const double pts[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    netdraw_plane(&gc, pts, 3);
    const Point p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {1, 1, 0};
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], (std::array<Point, 2>{p0, p2}));
    EXPECT_EQ(r.lines[1], (std::array<Point, 2>{p0, p1}));
    EXPECT_EQ(r.lines[2], (std::array<Point, 2>{p1, p2}));
}

// The closing edge needs a last point, so a count of zero must be caught before the null array is
// read.
TEST(NetdrawTest, PlaneFallbackWithoutPointsDrawsNothing)
{
    Recorder r;
    netdraw_gc_t gc = {&lines_only, &r};
    netdraw_plane(&gc, nullptr, 0);
    EXPECT_TRUE(r.lines.empty());
}

TEST(NetdrawTest, QuadPassesItsPointsInOrder)
{
    Recorder r;
    netdraw_gc_t gc = {&with_planes, &r};
    const double a[3] = {1, 0, 0}, b[3] = {2, 0, 0}, c[3] = {3, 0, 0}, d[3] = {4, 0, 0};
    netdraw_plane_quad(&gc, a, b, c, d);
    ASSERT_EQ(r.planes.size(), 1u);
    EXPECT_EQ(r.planes[0], (std::vector<Point>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
}

TEST(NetdrawTest, GetXIsNullWithoutTheOperation)
{
    Recorder r;
    double x[1] = {0};
    r.x = x;
    netdraw_gc_t plain = {&lines_only, &r};
    netdraw_gc_t full = {&with_planes, &r};
    EXPECT_EQ(netdraw_get_x(&plain), nullptr);
    EXPECT_EQ(netdraw_get_x(&full), x);
}

TEST(NetdrawTest, BeamReachesTheBackEndThroughItsRichestOperation)
{
    Beam b;
    {
        Recorder r = draw(&lines_only, b);
        // Each of the 38 quadrilaterals becomes 4 lines, 38 * 4 = 152; edges shared by two faces
        // are drawn twice.
        EXPECT_EQ(r.lines.size(), 152u);
    }
    {
        Recorder r = draw(&with_planes, b);
        EXPECT_TRUE(r.lines.empty());
        ASSERT_EQ(r.planes.size(), 38u);
        for (const auto &p : r.planes)
            EXPECT_EQ(p.size(), 4u);
    }
    {
        Recorder r = draw(&with_beam, b);
        EXPECT_EQ(r.beams, 1);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_TRUE(r.planes.empty());
        // A back end with its own beam operation gets the caller's arrays themselves, with no
        // displacement worked in, and must apply transform and vindex on its own.
        EXPECT_EQ(r.beam_transform, b.transform);
        EXPECT_EQ(r.beam_lwh[0], b.l);
        EXPECT_EQ(r.beam_lwh[1], b.w);
        EXPECT_EQ(r.beam_lwh[2], b.h);
        EXPECT_EQ(r.beam_vindex, b.vindex);
    }
}

TEST(NetdrawTest, BeamFacesFollowTheStations)
{
    Beam b;
    Recorder r = draw(&with_planes, b);
    ASSERT_EQ(r.planes.size(), 38u);
    for (int i = 0; i < 4; ++i) {
        expect_point(r.planes[0][i], box_corner(b, 0, i));
        expect_point(r.planes[1][i], box_corner(b, 9, i));
    }
    for (int j = 1; j < 10; ++j)
        for (int k = 0; k < 4; ++k) {
            // A side face goes out along corner k, across to the next corner and back, so its
            // outline does not cross itself. For k = 3 the next corner wraps round to 0.
            const auto &face = r.planes[2 + 4 * (j - 1) + k];
            int k1 = (k + 1) % 4;
            expect_point(face[0], box_corner(b, j - 1, k));
            expect_point(face[1], box_corner(b, j, k));
            expect_point(face[2], box_corner(b, j, k1));
            expect_point(face[3], box_corner(b, j - 1, k1));
        }
}

TEST(NetdrawTest, UndeformedBeamIsABoxMappedByTheTransform)
{
    Beam b;
    affine_rotate_oz(b.transform, 0.6);
    affine_rotate_ox(b.transform, -0.3);
    affine_translate_xyz(b.transform, 1, -2, 3);
    // A large value that would shift the box visibly if a slot of -1 were taken as an index.
    double x[1] = {5.0};

    /* No state vector, and a state vector that no slot refers to. */
    for (double *state : {static_cast<double *>(nullptr), x}) {
        auto st = draw_with_planes(b, state);
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 4; ++i) {
                Point want = box_corner(b, j, i);
                affine_apply(b.transform, want.data());
                expect_point(st[j][i], want);
            }
    }
}

TEST(NetdrawTest, FirstNodeTranslationFollowsTheHermiteShape)
{
    Beam b;
    // Slot 1 is the sideways y translation of the first node. The moved section follows the cubic
    // from 1 at t = 0 to 0 at t = 1; at station 3, t = 1/3, it is 1 - 1/3 + 2/27 = 20/27.
    b.vindex[1] = 0;
    double x[1] = {1.0};
    auto st = draw_with_planes(b, x);
    for (int j = 0; j < 10; ++j) {
        double t = j / 9.0;
        for (int i = 0; i < 4; ++i) {
            Point want = box_corner(b, j, i);
            want[1] += 1 - 3 * t * t + 2 * t * t * t;
            expect_point(st[j][i], want);
        }
    }
}

TEST(NetdrawTest, EveryEndValueActsInTheLocalFrame)
{
    /* In the plain frame and in a turned and shifted one, each end value
     * alone, stored in the state by its global components, moves the box
     * along one local axis by the value times a shape in t = j/9: the
     * Hermite shapes of the end translations and, times l, of the end
     * rotations (a rotation about y bends z the other way). */
    static constexpr double l = 2.0;
    // The lambdas capture nothing, as conversion to a plain function pointer requires; they can
    // still use l because it is static. The axial twists, slots 3 and 9, are left to the next test
    // because they do not move all corners alike.
    const struct {
        int slot, axis;
        double (*shape)(double);
    } cases[] = {
        {0, 0, [](double t) { return 1 - t; }},
        {6, 0, [](double t) { return t; }},
        {1, 1, [](double t) { return 1 - 3 * t * t + 2 * t * t * t; }},
        {7, 1, [](double t) { return 3 * t * t - 2 * t * t * t; }},
        {2, 2, [](double t) { return 1 - 3 * t * t + 2 * t * t * t; }},
        {8, 2, [](double t) { return 3 * t * t - 2 * t * t * t; }},
        {5, 1, [](double t) { return l * (t - 2 * t * t + t * t * t); }},
        {11, 1, [](double t) { return l * (t * t * t - t * t); }},
        {4, 2, [](double t) { return -l * (t - 2 * t * t + t * t * t); }},
        {10, 2, [](double t) { return -l * (t * t * t - t * t); }},
    };
    const double value = 0.05;
    for (bool turned : {false, true}) {
        for (const auto &c : cases) {
            Beam b;
            b.l = l;
            if (turned) {
                affine_rotate_oy(b.transform, 0.4);
                affine_rotate_oz(b.transform, -0.9);
                affine_rotate_ox(b.transform, 1.7);
                affine_translate_xyz(b.transform, 3, -1, 0.5);
            }
            double x[3] = {0, 0, 0};
            // The value is set along one local axis, then turned into global components by the
            // linear part of the transform. A turned frame can spread it over three components, so
            // the whole triple of slots is connected: slot 10 gives 10 - 1 = 9, and slots 9, 10,
            // 11 read x[0], x[1], x[2].
            x[c.slot % 3] = value;
            affine_apply_A(b.transform, x);
            for (int k = 0; k < 3; ++k)
                b.vindex[c.slot - c.slot % 3 + k] = k;
            auto st = draw_with_planes(b, x);
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 4; ++i) {
                    Point want = box_corner(b, j, i);
                    // The shift is along a local axis, so it is added before the transform is
                    // applied.
                    want[c.axis] += value * c.shape(j / 9.0);
                    affine_apply(b.transform, want.data());
                    SCOPED_TRACE(testing::Message() << (turned ? "turned" : "plain") << " slot "
                                                    << c.slot << " station " << j);
                    expect_point(st[j][i], want);
                }
        }
    }
}

TEST(NetdrawTest, EndRotationsAboutTheAxisTwistTheCorners)
{
    /* Corner 0 is (w/2, -h/2) in (y, z); a quarter turn at a node moves it
     * to (-h/2, -w/2) there. Between the ends it blends with zero slopes. */
    const struct {
        double twist1, twist2;
    } cases[] = {{kPi / 2, kPi / 2}, {kPi / 2, 0}, {0, kPi / 2}};
    for (const auto &c : cases) {
        Beam b;
        b.vindex[3] = 0;
        b.vindex[9] = 1;
        double x[2] = {c.twist1, c.twist2};
        auto st = draw_with_planes(b, x);
        // With w = 0.4 and h = 0.2 corner 0 goes from (0.2, -0.1) to (-0.1, -0.2). When both ends
        // turn equally, a and e coincide and the corner keeps that place along the beam.
        const Point plain = box_corner(b, 0, 0), turned = {0, -b.h / 2, -b.w / 2};
        const Point &a = c.twist1 != 0 ? turned : plain;
        const Point &e = c.twist2 != 0 ? turned : plain;
        for (int j = 0; j < 10; ++j) {
            double t = j / 9.0, blend = 3 * t * t - 2 * t * t * t;
            expect_point(st[j][0], {b.l * t, a[1] + (e[1] - a[1]) * blend,
                                    a[2] + (e[2] - a[2]) * blend});
        }
    }
}

TEST(NetdrawTest, GlobalDisplacementIsTakenIntoTheLocalFrame)
{
    /* The same global translation at both ends moves the whole beam by it,
     * whatever the beam's orientation. */
    Beam b;
    affine_rotate_oy(b.transform, 0.8);
    affine_rotate_oz(b.transform, -1.3);
    affine_translate_xyz(b.transform, 0.5, 0.5, -1);
    const double d[3] = {0.1, -0.25, 0.4};
    for (int k = 0; k < 3; ++k) {
        b.vindex[k] = k;
        // Both nodes may refer to the same state entries. The shapes of the two ends add up to 1
        // at every t, so equal translations move each station equally.
        b.vindex[6 + k] = k;
    }
    double x[3] = {d[0], d[1], d[2]};
    auto st = draw_with_planes(b, x);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 4; ++i) {
            Point want = box_corner(b, j, i);
            affine_apply(b.transform, want.data());
            // Unlike the end values in the previous tests, d is global and is added after the
            // transform.
            for (int k = 0; k < 3; ++k)
                want[k] += d[k];
            expect_point(st[j][i], want);
        }
}

TEST(HermiteTest, SamplesTheCubicThroughBothEnds)
{
    double f[3];
    // The arguments after the sample count are start value, start slope, end value and end slope.
    // Halfway the cubic is 3/4 - 2/8 = 0.5.
    hermite(f, 1, 1.0, 3, 0, 0, 1, 0);
    EXPECT_NEAR(f[0], 0.0, kTol);
    EXPECT_NEAR(f[1], 0.5, kTol);
    EXPECT_NEAR(f[2], 1.0, kTol);

    /* p(s) = s^3 on [0, 2], written with stride 2. */
    double g[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    hermite(g, 2, 2.0, 5, 0, 0, 8, 12);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(g[2 * k], std::pow(0.5 * k, 3), kTol);
    for (int k = 1; k < 9; k += 2)
        EXPECT_EQ(g[k], -1.0);

    /* A single sample is the start value, not 0/0. */
    double one = -1;
    hermite(&one, 1, 1.0, 1, 0.75, 2, 5, 3);
    EXPECT_EQ(one, 0.75);
}

TEST(NetdrawDeathTest, BackEndWithoutLineStopsAtFirstLine)
{
    Recorder r;
    netdraw_fun_t none = {nullptr, nullptr, nullptr, nullptr};
    netdraw_gc_t gc = {&none, &r};
    const double p[6] = {0, 0, 0, 1, 1, 1};
    // The pattern repeats the asserted expression literally, so renaming it breaks the test, and
    // so does a build with NDEBUG. The second call reaches the same assertion because the missing
    // plane operation falls back to lines.
    EXPECT_DEATH(netdraw_line(&gc, p, p + 3), "Assertion `gc->methods->line' failed");
    EXPECT_DEATH(netdraw_plane(&gc, p, 2), "Assertion `gc->methods->line' failed");
}

} // namespace
