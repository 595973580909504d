/* Cantilevers under tip loads: cubic beam elements reproduce the
 * Euler-Bernoulli end deflections and rotations exactly, for any number
 * of elements and any direction of the beam in the plane. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "model_fixture.h"

namespace {

const double L = 2.0;
const double E = 170.0;
const double W = 0.5;   /* section width: the dimension that bends in-plane */
const double H = 0.3;
const double F = 0.7;

// The tolerance scales with want, so an expected 0 would allow no rounding at all; such results
// are compared with an absolute bound instead.
void expect_rel(double got, double want)
{
    EXPECT_NEAR(got, want, 1e-10 * std::fabs(want)) << "want " << want;
}

/* Beams from node 1 (anchored) to node n+1 along (c, s, 0), load at the tip. */
struct cantilever {
    test_mesh m;
    int tip;

    // The nodes divide L evenly, and the beam parameters go into one material that each element
    // names by number. finish() comes last, once beams, anchor and load are in place, because
    // variable numbers and the active count are read after it.
    cantilever(const char *model, int n, double angle,
               const std::map<std::string, double> &load, bool up_y = false)
    {
        double c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i <= n; ++i)
            m.node(c * L * i / n, s * L * i / n);
        tip = n + 1;
        m.num("Youngsmodulus", E).num("density", 1).num("w", W).num("h", H)
            .num("Poisson", 0.25).num("viscosity", 0).num("fluid", 1);
        // Turning the up vector to y swaps the bending planes: a y load then bends the beam across
        // H (Iy) instead of across W (Iz).
        if (up_y)
            m.mat("up", 3, 1, {0, 1, 0});
        int beam_material = m.material();
        for (int i = 1; i <= n; ++i)
            m.nodes({i, i + 1}).num("material", beam_material).element(model);
        m.nodes({1}).num("l", 1).num("w", 1).num("h", 1).element("anchor");
        m.nodes({tip});
        for (const auto &kv : load)
            m.num(kv.first.c_str(), kv.second);
        m.element("force");
        m.finish();
    }

    // u covers the active variables, which are numbered before the prescribed ones, so a
    // prescribed variable would give an index at or past active().
    double tip_value(std::vector<double> &u, const char *name)
    {
        int k = m.var(tip, name);
        EXPECT_GE(k, 0);
        EXPECT_LT(k, m.active());
        return u[k];
    }
};

// With W = 0.5 and H = 0.3, Iz = 0.125 * 0.3 / 12 = 0.003125 and Iy = 0.5 * 0.027 / 12 = 0.001125,
// so mixing up the two planes changes the results clearly.
const double Iz = W * W * W * H / 12;   /* bending across w */
const double Iy = W * H * H * H / 12;   /* bending across h */

}  // namespace

TEST(BeamCantilever, Beam2dTipLoadIsExactForAnyMeshAndDirection)
{
    const double pi = std::acos(-1.0);
    for (double angle : {0.0, pi / 6}) {
        for (int n : {1, 2, 8}) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", angle = " + std::to_string(angle));
            /* A load of F across the beam, a quarter turn from its axis. */
            double c = std::cos(angle), s = std::sin(angle);
            cantilever b("beam2d", n, angle, {{"x", -s * F}, {"y", c * F}});
            // Node 1 is held by the anchor, which leaves x, y and rz at each of the n other nodes.
            ASSERT_EQ(b.m.active(), 3 * n);
            std::vector<double> u = static_solution(b.m);

            /* The force adds to R, so equilibrium is K u = -F. */
            double deflection = F * L * L * L / (3 * E * Iz);
            double ux = b.tip_value(u, "x"), uy = b.tip_value(u, "y");
            // The whole tip displacement and its part along (-s, c) have the same size only if the
            // tip does not move along the beam's axis.
            expect_rel(std::hypot(ux, uy), deflection);
            expect_rel(-s * ux + c * uy, -deflection);
            expect_rel(b.tip_value(u, "rz"), -F * L * L / (2 * E * Iz));
        }
    }
}

TEST(BeamCantilever, Beam3dTipLoadsInBothPlanesAxialAndTorsion)
{
    // The beam gets no shear modulus of its own, so G follows from E and Poisson's ratio: 170 /
    // 2.5 = 68.
    const double G = E / (2 * (1 + 0.25));
    /* W > H: the longer side is W. */
    const double ba = H / W;
    // Torsion constant of a rectangle. Here ba = 0.6 and J is about 0.002817, so the tip twist F L
    // / (G J) is about 1.4 / 0.1916 = 7.31.
    const double J = W * H * H * H / 16 * (16.0 / 3 - 3.36 * ba * (1 - ba * ba * ba * ba / 12));
    const double L2 = L * L, L3 = L2 * L;
    // One tip load and the tip values it must give, where 0 marks a direction that must stay
    // still. A positive turn about y lowers z along the beam, so ry comes out positive where rz is
    // negative.
    struct load_case {
        const char *what;
        bool up_y;
        const char *load;
        std::map<std::string, double> expect;
    } cases[] = {
        {"y, default up", false, "y", {{"y", -F * L3 / (3 * E * Iz)}, {"rz", -F * L2 / (2 * E * Iz)}, {"z", 0}}},
        {"z, default up", false, "z", {{"z", -F * L3 / (3 * E * Iy)}, {"ry", F * L2 / (2 * E * Iy)}, {"y", 0}}},
        {"y, up along y", true, "y", {{"y", -F * L3 / (3 * E * Iy)}, {"rz", -F * L2 / (2 * E * Iy)}, {"z", 0}}},
        {"z, up along y", true, "z", {{"z", -F * L3 / (3 * E * Iz)}, {"ry", F * L2 / (2 * E * Iz)}, {"y", 0}}},
        {"axial", false, "x", {{"x", -F * L / (E * W * H)}, {"y", 0}, {"rx", 0}}},
        {"torsion", false, "rx", {{"rx", -F * L / (G * J)}, {"x", 0}, {"ry", 0}}},
    };
    for (const auto &lc : cases) {
        for (int n : {1, 2, 8}) {
            SCOPED_TRACE(std::string(lc.what) + ", n = " + std::to_string(n));
            cantilever b("beam3d", n, 0, {{lc.load, F}}, lc.up_y);
            ASSERT_EQ(b.m.active(), 6 * n);
            std::vector<double> u = static_solution(b.m);
            for (const auto &kv : lc.expect) {
                if (kv.second == 0)
                    EXPECT_NEAR(b.tip_value(u, kv.first.c_str()), 0, 1e-12) << kv.first;
                else
                    expect_rel(b.tip_value(u, kv.first.c_str()), kv.second);
            }
        }
    }
}

TEST(BeamCantilever, Beam3dAtThirtyDegreesBendsLikeAlongX)
{
    const double pi = std::acos(-1.0);
    double c = std::cos(pi / 6), s = std::sin(pi / 6);
    cantilever b("beam3d", 2, pi / 6, {{"x", -s * F}, {"y", c * F}});
    std::vector<double> u = static_solution(b.m);
    double ux = b.tip_value(u, "x"), uy = b.tip_value(u, "y");
    // The default up vector keeps W in the plane when the beam is tilted, so Iz still governs the
    // bending.
    expect_rel(std::hypot(ux, uy), F * L * L * L / (3 * E * Iz));
    expect_rel(b.tip_value(u, "rz"), -F * L * L / (2 * E * Iz));
    EXPECT_NEAR(b.tip_value(u, "z"), 0, 1e-12);
}
