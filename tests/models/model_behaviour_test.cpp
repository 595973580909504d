/* Residuals, tangents, variables and prescriptions of the element models,
 * on small meshes with known answers. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "assemble.h"
#include "model_fixture.h"
#include "netdraw.h"

namespace {

const double pi = std::acos(-1.0);

double entry(const std::vector<double> &K, int n, int i, int j)
{
    return K[(size_t) j * n + i];
}

std::vector<double> times(const std::vector<double> &K, const std::vector<double> &x)
{
    size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            y[i] += K[j * n + i] * x[j];
    return y;
}

void expect_vectors_near(const std::vector<double> &got, const std::vector<double> &want,
                         double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

/* A free beam2d between (0,0,z1) and the given end, density 3, E 100,
 * w 0.5, h 2: EA = 100, EI = 100/48. */
void beam2d_mesh(test_mesh &m, double x2, double y2, double z1 = 0, double z2 = 0)
{
    m.node(0, 0, z1);
    m.node(x2, y2, z2);
    m.nodes({1, 2}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5).num("h", 2)
        .element("beam2d");
}

const double beam2d_EA = 100, beam2d_EI = 100.0 / 48;

}  // namespace

namespace {

/* The shapes of a planar beam of length l at s in [0, l] over the end
 * values (u1 v1 t1 u2 v2 t2): linear along the axis, cubic Hermite across
 * it. axial[k] and transverse[k] are the displacements for value k = 1. */
struct beam_shapes {
    double axial[6];
    double transverse[6];
};

beam_shapes beam_shapes_at(double s, double l)
{
    double t = s / l;
    return {{1 - t, 0, 0, t, 0, 0},
            {0, 1 - 3 * t * t + 2 * t * t * t, l * (t - 2 * t * t + t * t * t), 0,
             3 * t * t - 2 * t * t * t, l * (t * t * t - t * t)}};
}

/* The consistent mass rho A int N^T N ds, by four-point Gauss quadrature
 * (exact for the sixth-degree integrands). */
std::vector<double> consistent_mass(double rhoA, double l)
{
    const double xi[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                          0.8611363115940526};
    const double wt[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                          0.3478548451374538};
    std::vector<double> M(36, 0.0);
    for (int q = 0; q < 4; ++q) {
        beam_shapes N = beam_shapes_at(l * (xi[q] + 1) / 2, l);
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i)
                M[6 * j + i] += rhoA * wt[q] * l / 2 *
                                (N.axial[i] * N.axial[j] + N.transverse[i] * N.transverse[j]);
    }
    return M;
}

}  // namespace

TEST(Beam2d, AlongXTangentIsStiffnessPlusMassUnrotated)
{
    test_mesh m;
    beam2d_mesh(m, 2, 0, 0.3, -1.2);   /* the z coordinates play no part */
    m.finish();
    ASSERT_EQ(m.active(), 6);
    /* Variables x1 y1 rz1 x2 y2 rz2 are numbered 0 to 5 in that order. */
    EXPECT_EQ(m.var(1, "rz"), 2);
    EXPECT_EQ(m.var(2, "x"), 3);
    const double l = 2, mass = 3 * 0.5 * 2 * l;
    std::vector<double> K = m.dR(m.zero(), 1), M = m.dR(m.zero(), 0, 0, 1);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < i; ++j) {
            EXPECT_EQ(entry(K, 6, i, j), entry(K, 6, j, i)) << i << " " << j;
            EXPECT_EQ(entry(M, 6, i, j), entry(M, 6, j, i)) << i << " " << j;
        }

    /* Rigid motions: translations along x and y, a turn about node 1. */
    for (const std::vector<double> &rigid : {std::vector<double>{1, 0, 0, 1, 0, 0},
                                             std::vector<double>{0, 1, 0, 0, 1, 0},
                                             std::vector<double>{0, 0, 1, 0, l, 1}})
        expect_vectors_near(times(K, rigid), std::vector<double>(6, 0.0), 1e-12);

    /* Node 1 clamped, one end load at a time at node 2: the cantilever's
     * tip displacements P l / EA; P l^3 / 3EI and P l^2 / 2EI; M l^2 / 2EI
     * and M l / EI. */
    const double EA = beam2d_EA, EI = beam2d_EI;
    const struct {
        double load[3], tip[3];
    } tips[] = {
        {{1, 0, 0}, {l / EA, 0, 0}},
        {{0, 1, 0}, {0, l * l * l / (3 * EI), l * l / (2 * EI)}},
        {{0, 0, 1}, {0, l * l / (2 * EI), l / EI}},
    };
    for (const auto &tip : tips)
        for (int i = 0; i < 3; ++i) {
            double f = 0;
            for (int j = 0; j < 3; ++j)
                f += entry(K, 6, 3 + i, 3 + j) * tip.tip[j];
            EXPECT_NEAR(f, tip.load[i], 1e-12) << i;
        }

    /* The mass of the shapes, and the whole mass in each translation. */
    expect_vectors_near(M, consistent_mass(mass / l, l), 1e-12);
    for (const std::vector<double> &t : {std::vector<double>{1, 0, 0, 1, 0, 0},
                                         std::vector<double>{0, 1, 0, 0, 1, 0}}) {
        std::vector<double> Mt = times(M, t);
        double total = 0;
        for (int i = 0; i < 6; ++i)
            total += t[i] * Mt[i];
        EXPECT_NEAR(total, mass, 1e-12);
    }

    std::vector<double> dR = m.dR(m.zero(), 2, 7, 0.5);   /* cv has no effect */
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(dR[i], 2 * K[i] + 0.5 * M[i], 1e-12) << "entry " << i;
    for (double cv : {0.0, 1.0})
        for (double v : m.dR(m.zero(), 0, cv, 0))
            EXPECT_EQ(v, 0.0);
}

TEST(Beam2d, AlongYTheAxialStiffnessLandsOnY)
{
    test_mesh m;
    beam2d_mesh(m, 0, 2);
    m.finish();
    const double l = 2, k = beam2d_EI / (l * l * l), Ka = beam2d_EA / l;
    std::vector<double> dR = m.dR(m.zero(), 1);
    int x1 = m.var(1, "x"), y1 = m.var(1, "y"), r1 = m.var(1, "rz"), y2 = m.var(2, "y");
    EXPECT_NEAR(entry(dR, 6, y1, y1), Ka, 1e-12);
    EXPECT_NEAR(entry(dR, 6, y1, y2), -Ka, 1e-12);
    EXPECT_NEAR(entry(dR, 6, x1, x1), 12 * k, 1e-12);
    /* Local v is -x here, so the x-rotation coupling changes sign. */
    EXPECT_NEAR(entry(dR, 6, x1, r1), -6 * l * k, 1e-12);
    EXPECT_NEAR(entry(dR, 6, x1, y1), 0, 1e-12);
}

TEST(Beam2d, ResidualIsStiffnessTimesStateAndMassOnlyWithAccelerations)
{
    test_mesh m;
    m.node(0, 0);
    m.node(1, 1);
    m.node(3, 0.5);
    for (int e = 1; e <= 2; ++e)
        m.nodes({e, e + 1}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5)
            .num("h", 2).element("beam2d");
    m.finish();
    ASSERT_EQ(m.active(), 9);
    std::vector<double> x = {0.1, -0.2, 0.03, 0.4, 0.05, -0.06, 0.7, -0.8, 0.09};
    std::vector<double> a = {1, 2, 3, -4, 5, -6, 7, 8, -9};

    testing::internal::CaptureStdout();
    std::vector<double> Rx = m.R(x);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expect_vectors_near(Rx, times(m.dR(m.zero(), 1), x), 1e-12);

    /* A pure axial stretch of one beam gives no end moments. */
    std::vector<double> stretch(9, 0.0);
    stretch[m.var(2, "x")] = 1;
    stretch[m.var(2, "y")] = 1;
    std::vector<double> r = m.R(stretch);
    EXPECT_NEAR(r[m.var(1, "rz")], 0, 1e-12);
    EXPECT_NEAR(r[m.var(1, "x")], r[m.var(1, "y")], 1e-12);
    EXPECT_NEAR(r[m.var(1, "x")], -100 / std::sqrt(2.0), 1e-12);

    /* What the residual prints with accelerations depends on the
     * configuration: Beam2dTrace and Beam2dQuiet. */
    testing::internal::CaptureStdout();
    std::vector<double> Rxa = m.R(x, nullptr, &a);
    testing::internal::GetCapturedStdout();
    std::vector<double> want = times(m.dR(m.zero(), 0, 0, 1), a);
    for (size_t i = 0; i < want.size(); ++i)
        want[i] += Rx[i];
    expect_vectors_near(Rxa, want, 1e-12);
}

namespace {

/* A free beam3d along x, E 100, Poisson 0.25, density 3, viscosity 0.2,
 * fluid 0.1, section w x h, with extra parameters from `more`. */
template <class F>
void beam3d_mesh(test_mesh &m, double w, double h, F more)
{
    m.node(0, 0, 0);
    m.node(2, 0, 0);
    m.nodes({1, 2}).num("Youngsmodulus", 100).num("Poisson", 0.25).num("density", 3)
        .num("viscosity", 0.2).num("fluid", 0.1).num("w", w).num("h", h);
    more(m);
    m.element("beam3d");
    m.finish();
}

}  // namespace

TEST(Beam3d, SquareSectionTorsionConstant)
{
    test_mesh m;
    const double W = 0.4;
    beam3d_mesh(m, W, W, [](test_mesh &t) { t.num("shearmodulus", 30); });
    std::vector<double> dR = m.dR(m.zero(), 1);
    int rx1 = m.var(1, "rx"), rx2 = m.var(2, "rx");
    double J = 0.1408333333 * W * W * W * W;
    EXPECT_NEAR(entry(dR, 12, rx1, rx1), 30 * J / 2, 1e-9 * 30 * J / 2);
    EXPECT_NEAR(entry(dR, 12, rx1, rx2), -30 * J / 2, 1e-9 * 30 * J / 2);
}

TEST(Beam3d, CoefficientsWeighStiffnessDampingAndMass)
{
    test_mesh m;
    beam3d_mesh(m, 0.5, 0.3, [](test_mesh &) {});
    ASSERT_EQ(m.active(), 12);
    std::vector<double> K = m.dR(m.zero(), 1);
    std::vector<double> half = m.dR(m.zero(), 0.5);
    for (size_t i = 0; i < K.size(); ++i)
        EXPECT_NEAR(half[i], 0.5 * K[i], 1e-12);
    for (double v : m.dR(m.zero(), 0, 0, 0))
        EXPECT_EQ(v, 0.0);

    /* The mass-shaped matrix: total mass 3*2*0.5*0.3 = 0.9, film damping
     * 0.2*2*0.5/0.1 = 2; an axial end entry carries a third of it. */
    std::vector<double> C = m.dR(m.zero(), 0, 1, 0);
    std::vector<double> M = m.dR(m.zero(), 0, 0, 1);
    int x1 = m.var(1, "x"), x2 = m.var(2, "x");
    EXPECT_NEAR(entry(C, 12, x1, x1), 2.0 / 3, 1e-12);
    EXPECT_NEAR(entry(M, 12, x1, x1), 0.9 / 3, 1e-12);
    EXPECT_NEAR(entry(M, 12, x1, x2), 0.9 / 6, 1e-12);
    /* Rotary inertia of the section, Jx / A = (w^2 + h^2) / 12. */
    const double JxA = (0.25 + 0.09) / 12;
    int rx1 = m.var(1, "rx"), rx2 = m.var(2, "rx");
    EXPECT_NEAR(entry(M, 12, rx1, rx1), 0.9 * JxA / 3, 1e-12);
    EXPECT_NEAR(entry(M, 12, rx1, rx2), 0.9 * JxA / 6, 1e-12);
    EXPECT_NEAR(entry(M, 12, m.var(1, "y"), m.var(2, "rz")), -0.9 * 13 * 2 / 420.0, 1e-12);
    EXPECT_NEAR(entry(M, 12, m.var(1, "z"), m.var(1, "ry")), -0.9 * 11 * 2 / 210.0, 1e-12);
    /* A rigid translation along any axis carries the whole mass. */
    for (const char *axis : {"x", "y", "z"}) {
        std::vector<double> t(12, 0.0);
        t[m.var(1, axis)] = t[m.var(2, axis)] = 1;
        std::vector<double> Mt = times(M, t);
        double mass = 0;
        for (int i = 0; i < 12; ++i)
            mass += t[i] * Mt[i];
        EXPECT_NEAR(mass, 0.9, 1e-12) << axis;
    }
    std::vector<double> both = m.dR(m.zero(), 1, 2, 3);
    for (size_t i = 0; i < K.size(); ++i)
        EXPECT_NEAR(both[i], K[i] + 2 * C[i] + 3 * M[i], 1e-12);

    /* R with one state argument adds exactly the matching term. */
    std::vector<double> x(12), v(12), a(12);
    for (int i = 0; i < 12; ++i) {
        x[i] = 0.01 * (i + 1);
        v[i] = 0.3 - 0.05 * i;
        a[i] = 0.02 * i * i - 1;
    }
    expect_vectors_near(m.R(x), times(K, x), 1e-12);
    expect_vectors_near(m.R(m.zero(), &v), times(C, v), 1e-12);
    expect_vectors_near(m.R(m.zero(), nullptr, &a), times(M, a), 1e-12);
}

TEST(Beam3d, SkewBeamResidualUsesTheRotatedMatrices)
{
    test_mesh m;
    const double x1[3] = {0.1, -0.2, 0.3}, x2[3] = {1.3, 0.7, -0.5};
    m.node(x1[0], x1[1], x1[2]);
    m.node(x2[0], x2[1], x2[2]);
    m.nodes({1, 2}).num("Youngsmodulus", 100).num("Poisson", 0.25).num("density", 3)
        .num("viscosity", 0.2).num("fluid", 0.1).num("w", 0.5).num("h", 0.3)
        .mat("up", 1, 3, {0.2, 1, 0.4}).element("beam3d");
    m.finish();
    ASSERT_EQ(m.active(), 12);
    std::vector<double> K = m.dR(m.zero(), 1), C = m.dR(m.zero(), 0, 1, 0),
                        M = m.dR(m.zero(), 0, 0, 1);

    std::vector<double> s(12);
    for (int i = 0; i < 12; ++i)
        s[i] = 0.03 * (i + 1) - 0.2 * (i % 3);
    expect_vectors_near(m.R(s), times(K, s), 1e-12);
    expect_vectors_near(m.R(m.zero(), &s), times(C, s), 1e-12);
    expect_vectors_near(m.R(m.zero(), nullptr, &s), times(M, s), 1e-12);

    /* A small rigid rotation about any global axis strains nothing. */
    const char *disp[3] = {"x", "y", "z"}, *rot[3] = {"rx", "ry", "rz"};
    for (int axis = 0; axis < 3; ++axis) {
        double w[3] = {0, 0, 0};
        w[axis] = 1e-3;
        double d[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
        double u2[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2],
                        w[0] * d[1] - w[1] * d[0]};
        std::vector<double> x = m.zero();
        for (int k = 0; k < 3; ++k) {
            x[m.var(2, disp[k])] = u2[k];
            x[m.var(1, rot[k])] = x[m.var(2, rot[k])] = w[k];
        }
        for (double r : m.R(x))
            EXPECT_NEAR(r, 0, 1e-10) << rot[axis];
    }
}

TEST(Beam3d, NoFluidFilmKeepsTheTangentFinite)
{
    test_mesh m;
    m.node(0, 0, 0);
    m.node(0, 2, 0);
    m.nodes({1, 2}).num("Youngsmodulus", 100).num("Poisson", 0.25).num("density", 3)
        .num("viscosity", 0).num("fluid", 0).num("w", 0.5).num("h", 0.3).element("beam3d");
    m.finish();
    for (double v : m.dR(m.zero(), 1, 0, 1))
        EXPECT_TRUE(std::isfinite(v));
}

namespace {

/* Two plates one unit apart along y, e0 = h = V = l = 1. */
void gap_mesh(test_mesh &m, double w = 1)
{
    m.node(0, 0);
    m.node(0, 1);
    m.nodes({1, 2}).num("permittivity", 1).num("l", 1).num("w", w).num("h", 1).num("V", 1)
        .element("gap2d");
    m.finish();
}

}  // namespace

TEST(Gap, ForceAcrossTheGapWithFringing)
{
    test_mesh m;
    gap_mesh(m);
    ASSERT_EQ(m.active(), 6);
    std::vector<double> r = m.R(m.zero());
    /* F = l q(1) = 1 + 0.65, the weights summing to 2.0000000001. */
    EXPECT_NEAR(r[m.var(1, "y")], 1.65, 1e-9);
    EXPECT_NEAR(r[m.var(2, "y")], -1.65, 1e-9);
    for (const char *name : {"x", "rz"}) {
        EXPECT_NEAR(r[m.var(1, name)], 0, 1e-15) << name;
        EXPECT_NEAR(r[m.var(2, name)], 0, 1e-15) << name;
    }
}

TEST(Gap, RelativeRotationGivesOpposedMoments)
{
    test_mesh m;
    gap_mesh(m);
    std::vector<double> x = m.zero();
    x[m.var(1, "rz")] = 0.1;
    std::vector<double> r = m.R(x);
    double M1 = r[m.var(1, "rz")], M2 = r[m.var(2, "rz")];
    EXPECT_GT(std::fabs(M1), 1e-6);
    EXPECT_DOUBLE_EQ(M1, -M2);
}

TEST(Gap, TangentIgnoresCoefficientsAndWidth)
{
    test_mesh m, wide;
    gap_mesh(m);
    gap_mesh(wide, 7);
    std::vector<double> x = {0.01, 0.02, 0.03, -0.01, 0.05, 0.02};
    std::vector<double> K = m.dR(x, 1);
    EXPECT_EQ(m.dR(x, 0), K);
    EXPECT_EQ(m.dR(x, 0, 3, 4), K);
    EXPECT_EQ(wide.dR(x, 1), K);
    EXPECT_EQ(wide.R(x), m.R(x));
}

TEST(Gap, TangentAlongTheGapAndInRotationMatchesDifferences)
{
    test_mesh m;
    gap_mesh(m);
    std::vector<double> x = {0, 0.02, 0.01, 0, -0.03, -0.02};
    std::vector<double> K = m.dR(x, 1);
    const double h = 1e-6;
    for (const auto &[node, name] : {std::pair{1, "y"}, std::pair{2, "y"}, std::pair{1, "rz"}}) {
        int j = m.var(node, name);
        std::vector<double> xp = x, xm = x;
        xp[j] += h;
        xm[j] -= h;
        std::vector<double> rp = m.R(xp), rm = m.R(xm);
        int i = j;   /* the diagonal entry */
        EXPECT_NEAR(entry(K, 6, i, j), (rp[i] - rm[i]) / (2 * h), 1e-6) << name;
        int other = m.var(3 - node, name);
        EXPECT_NEAR(entry(K, 6, other, j), (rp[other] - rm[other]) / (2 * h), 1e-6) << name;
    }
    /* The coupling of rotation and translation is -n M_L by design: the
     * opposite of the change of the "y" residual with the rotation. */
    int y1 = m.var(1, "y"), r1 = m.var(1, "rz");
    std::vector<double> xp = x, xm = x;
    xp[r1] += h;
    xm[r1] -= h;
    double dRy = (m.R(xp)[y1] - m.R(xm)[y1]) / (2 * h);
    EXPECT_GT(std::fabs(dRy), 1e-3);
    EXPECT_NEAR(entry(K, 6, y1, r1), -dRy, 1e-6);
    EXPECT_EQ(entry(K, 6, r1, y1), entry(K, 6, y1, r1));
}

TEST(Gap, SkewGapPullsAlongTheDeformedDirection)
{
    test_mesh m;
    m.node(0, 0);
    m.node(0.6, 0.8);
    m.nodes({1, 2}).num("permittivity", 1).num("l", 1).num("w", 1).num("h", 1).num("V", 1)
        .element("gap2d");
    m.finish();
    /* x1 y1 rz1 x2 y2 rz2; the gap vector is relpos + u1 - u2. */
    std::vector<double> x = {0.05, -0.02, 0.04, -0.03, 0.01, -0.02};
    double d[2] = {0.6 + x[0] - x[3], 0.8 + x[1] - x[4]};
    double L = std::hypot(d[0], d[1]), n[2] = {d[0] / L, d[1] / L};
    std::vector<double> r = m.R(x);
    EXPECT_NEAR(r[0] * n[1] - r[1] * n[0], 0, 1e-15);
    EXPECT_GT(r[0] * n[0] + r[1] * n[1], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r[i], -r[i + 3]) << i;

    /* Moving either node along n only changes L, and the translational
     * rows follow the tangent exactly there. */
    std::vector<double> K = m.dR(x, 1);
    const double eps = 1e-6;
    for (int node = 0; node < 2; ++node) {
        std::vector<double> delta(6, 0.0), xp = x, xm = x;
        for (int k = 0; k < 2; ++k) {
            delta[3 * node + k] = eps * n[k];
            xp[3 * node + k] += delta[3 * node + k];
            xm[3 * node + k] -= delta[3 * node + k];
        }
        std::vector<double> rp = m.R(xp), rm = m.R(xm), Kd = times(K, delta);
        for (int row : {0, 1, 3, 4})
            EXPECT_NEAR((rp[row] - rm[row]) / 2, Kd[row], 1e-12) << node << " " << row;
    }
}

namespace {

/* A constraint from node 1 at the origin to node 2 at (1, 0). */
void constraint_mesh(test_mesh &m, const char *model)
{
    m.node(0, 0);
    m.node(1, 0);
    m.nodes({1, 2}).element(model);
    m.finish();
}

}  // namespace

TEST(Constraint2d, MultipliersFollowTheNodeVariables)
{
    test_mesh m;
    constraint_mesh(m, "constraint");
    ASSERT_EQ(m.active(), 9);
    EXPECT_EQ(m.var(1, "x"), 0);
    EXPECT_EQ(m.var(2, "rz"), 5);
    for (double r : m.R(m.zero()))
        EXPECT_EQ(r, 0.0);
}

TEST(Constraint2d, OffsetTurnsWithTheSecondNode)
{
    test_mesh m;
    constraint_mesh(m, "constraint2d");
    /* x1 y1 t1 x2 y2 t2 lx ly lrz */
    std::vector<double> x = {0.1, 0.2, 0.3, 0.4, 0.5, pi / 2, 1, 2, 3};
    std::vector<double> want = {
        1, 2, -1 * 1 + 0 * 2 + 3, -1, -2, -3,
        0.1 - 0.4 - 1,   /* lx: x1 - x2 - 1 */
        0.2 - 0.5 + 1,   /* ly: y1 - y2 + 1 */
        0.3 - pi / 2,
    };
    expect_vectors_near(m.R(x), want, 1e-15);

    std::vector<double> K = m.dR(x, 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(entry(K, 9, i, i), 0.0);
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ(entry(K, 9, i, j), entry(K, 9, j, i));
    }
    EXPECT_EQ(entry(K, 9, 0, 6), 1.0);
    EXPECT_EQ(entry(K, 9, 5, 8), -1.0);
    EXPECT_NEAR(entry(K, 9, 2, 6), -1, 1e-15);   /* a_x in the first rotation row */
    EXPECT_NEAR(entry(K, 9, 2, 7), 0, 1e-15);
    EXPECT_EQ(m.dR(x, 1, 1, 1), K);
}

TEST(Constraint2d, BothOffsetComponentsTurnCounterClockwise)
{
    test_mesh m;
    m.node(0.5, -0.25);
    m.node(1.5, 1.75);   /* offset (1, 2) */
    m.nodes({1, 2}).element("constraint2d");
    m.finish();
    const double t = 0.3, c = std::cos(t), s = std::sin(t);
    /* Node 1 moved and turned by t, node 2 carried along with it. */
    std::vector<double> x = {0.1, -0.2, t, 0, 0, t, 0.7, -1.1, 0.4};
    x[3] = x[0] + (c * 1 - s * 2) - 1;
    x[4] = x[1] + (s * 1 + c * 2) - 2;
    std::vector<double> r = m.R(x);
    for (int row = 6; row < 9; ++row)
        EXPECT_NEAR(r[row], 0, 1e-15) << row;

    /* The coupling in the first rotation row is the change of the
     * constraint rows with the second node's rotation. */
    std::vector<double> K = m.dR(x, 1);
    const double h = 1e-6;
    std::vector<double> xp = x, xm = x;
    xp[5] += h;
    xm[5] -= h;
    std::vector<double> rp = m.R(xp), rm = m.R(xm);
    for (int row : {6, 7})
        EXPECT_NEAR(entry(K, 9, 2, row), (rp[row] - rm[row]) / (2 * h), 1e-8) << row;
    EXPECT_NEAR(r[2], entry(K, 9, 2, 6) * x[6] + entry(K, 9, 2, 7) * x[7] + x[8], 1e-15);
}

TEST(Rigid, DeclaresThePlanarVariablesAndNothingElse)
{
    test_mesh m;
    m.node(0, 0);
    m.nodes({1}).element("rigid");
    m.finish();
    ASSERT_EQ(m.active(), 3);
    for (double r : m.R({1, 2, 3}))
        EXPECT_EQ(r, 0.0);
    for (double k : m.dR(m.zero(), 1, 1, 1))
        EXPECT_EQ(k, 0.0);
}

TEST(ForceAndDisplace, LoadsAddToTheirVariablesAndPrescriptionsLeaveTheActiveSet)
{
    test_mesh m;
    m.node(0, 0);
    m.node(1, 0);
    m.nodes({1, 2}).num("density", 0).num("Youngsmodulus", 100).num("w", 0.5).num("h", 2)
        .element("beam2d");
    m.nodes({2}).num("y", 0.25).num("rz", -3).element("force");
    m.nodes({1}).num("x", 0.5).element("displace");
    m.finish();

    ASSERT_EQ(m.active(), 5);
    int x1 = m.var(1, "x");
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(assemble_get_displacements(mesh_assembler(m.mesh))[x1], 0.5);

    /* Both beam ends moved by 0.5 along x: the beam adds nothing, and the
     * loads land on y2 and rz2 only. */
    std::vector<double> x = m.zero();
    x[m.var(2, "x")] = 0.5;
    std::vector<double> r = m.R(x);
    EXPECT_NEAR(r[m.var(2, "y")], 0.25, 1e-15);
    EXPECT_NEAR(r[m.var(2, "rz")], -3, 1e-15);
    EXPECT_NEAR(r[m.var(2, "x")], 0, 1e-12);
    EXPECT_NEAR(r[m.var(1, "y")], 0, 1e-15);
}

TEST(Anchor, PrescribesAllSixVariablesOfItsNode)
{
    test_mesh m;
    m.node(0, 0);
    m.node(0, 0);
    m.nodes({1}).num("l", 1).num("w", 2).num("h", 3).element("anchor");
    m.nodes({2}).element("rigid");
    m.finish();
    /* Only the rigid node's x, y, rz are active; the anchor's six follow. */
    EXPECT_EQ(m.active(), 3);
    EXPECT_EQ(vars_count(mesh_vars_mgr(m.mesh)), 9);
    for (const char *name : {"x", "y", "z", "rx", "ry", "rz"})
        EXPECT_GE(m.var(1, name), 3) << name;
}

TEST(TestModels, ElementKeepsAnyNodesAndMaterialsInheritFromParents)
{
    test_mesh m;
    for (int i = 0; i < 3; ++i)
        m.node(i, 0);
    m.nodes({1, 2, 3}).element("test");
    m.num("Youngsmodulus", 2).num("density", 5).material();
    m.num("parent", 1).num("density", 7).num("w", 0.5).material("no such model");
    m.nodes({1, 2}).num("material", 2).num("h", 2).element("beam2d");
    m.finish();
    EXPECT_EQ(m.active(), 6);   /* the test element adds nothing */

    std::string dump = m.dump();
    /* E from the parent, density from the material itself, h from the element. */
    EXPECT_NE(dump.find("  density = 7\n  Kaxial = 2\n  EI = 0.0416667\n"), std::string::npos)
        << dump;

    mesh_param_t *found = material_param(mesh_material(m.mesh, 2), "Youngsmodulus");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->val.d, 2);
    EXPECT_EQ(material_param(mesh_material(m.mesh, 2), "nothing"), nullptr);
}

namespace {

/* A drawing back end that only records the beams it is asked to draw. */
struct beam_record {
    double transform[12];
    double l, w, h;
    std::vector<int> vindex;
};

void no_line(void *, const double *, const double *) {}

void record_beam(void *data, const double *transform, double l, double w, double h,
                 const int *vindex)
{
    auto *beams = static_cast<std::vector<beam_record> *>(data);
    beam_record b;
    std::copy(transform, transform + 12, b.transform);
    b.l = l;
    b.w = w;
    b.h = h;
    b.vindex.assign(vindex, vindex + 12);
    beams->push_back(b);
}

}  // namespace

TEST(BeamDisplay, BeamsHandTheirFrameSizeAndVariablesToTheDrawing)
{
    test_mesh m;
    m.node(0, 0, 0);
    m.node(0, 2, 0);
    m.node(0, 2, 3);
    m.nodes({1, 2}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5).num("h", 2)
        .element("beam2d");
    m.nodes({2, 3}).num("Youngsmodulus", 100).num("Poisson", 0.25).num("density", 3)
        .num("viscosity", 0.2).num("fluid", 0.1).num("w", 0.4).num("h", 0.3)
        .mat("up", 1, 3, {1, 0, 0}).element("beam3d");
    m.finish();

    std::vector<beam_record> beams;
    netdraw_fun_t methods = {no_line, nullptr, record_beam, nullptr};
    netdraw_gc_t gc = {&methods, &beams};
    element_display(mesh_element(m.mesh, 1), &gc);
    element_display(mesh_element(m.mesh, 2), &gc);
    ASSERT_EQ(beams.size(), 2u);

    const beam_record &b2 = beams[0];
    EXPECT_EQ(b2.l, 2);
    EXPECT_EQ(b2.w, 0.5);
    EXPECT_EQ(b2.h, 2);
    EXPECT_EQ(b2.transform[1], 1);   /* local x along global y */
    const char *names[6] = {"x", "y", "z", "rx", "ry", "rz"};
    for (int k = 0; k < 12; ++k) {
        bool planar = k % 6 == 0 || k % 6 == 1 || k % 6 == 5;
        EXPECT_EQ(b2.vindex[k], planar ? m.var(1 + k / 6, names[k % 6]) : -1) << k;
    }

    const beam_record &b3 = beams[1];
    EXPECT_EQ(b3.l, 3);
    EXPECT_EQ(b3.w, 0.4);
    EXPECT_EQ(b3.h, 0.3);
    EXPECT_EQ(b3.transform[2], 1);    /* local x along global z */
    EXPECT_EQ(b3.transform[10], 2);   /* placed at the first node */
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(b3.vindex[k], m.var(2 + k / 6, names[k % 6])) << k;
}
