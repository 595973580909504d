/*
 * Checks the affine transform routines, mostly by applying a transform to points and comparing
 * with hand-worked values or an equivalent sequence of calls. A transform is 12 numbers: the
 * linear part by columns in entries 0 to 8 and the translation in 9 to 11. The building routines
 * modify the transform in place and act after what it already holds, so the order of calls
 * matters.
 */
#include "affine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Vec = std::array<double, 3>;
using Transform = std::array<double, 12>;

const double kPi = std::acos(-1.0);
const double kTol = 1e-12;

Transform identity()
{
    // Left uninitialised on purpose of the test: affine_identity() has to set all 12 entries.
    Transform T;
    affine_identity(T.data());
    return T;
}

/* A transform with no particular structure: every entry distinct. */
Transform general()
{
    // The translation is (0.25, -3.0, 4.5). Distinct entries make a mixed-up row and column
    // visible.
    return {0.3, -1.2, 0.7, 2.1, 0.4, -0.9, -0.5, 1.6, 1.1, 0.25, -3.0, 4.5};
}

void expect_near(const Vec &got, const Vec &want)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], kTol) << "component " << k;
}

// x is taken by value because affine_apply() overwrites its argument, so callers keep their point.
Vec applied(const Transform &T, Vec x)
{
    affine_apply(T.data(), x.data());
    return x;
}

TEST(AffineTest, IdentityLeavesPointsUnchangedAndHasZeroTranslation)
{
    Transform T = identity();
    EXPECT_EQ(T[9], 0.0);
    EXPECT_EQ(T[10], 0.0);
    EXPECT_EQ(T[11], 0.0);
    Vec x = {1.5, -2.0, 7.25};
    // Exact comparison is fine here, since multiplying by 0 and 1 and adding 0 does not round
    // these values.
    EXPECT_EQ(applied(T, x), x);
}

TEST(AffineTest, TranslationsAddUpAndLinearPartIgnoresThem)
{
    Transform T = identity();
    double u[3] = {1, 2, 3};
    affine_translate(T.data(), u);
    affine_translate_xyz(T.data(), 10, 20, 30);
    EXPECT_EQ(T[9], 11.0);
    EXPECT_EQ(T[10], 22.0);
    EXPECT_EQ(T[11], 33.0);

    Vec x = {1, 1, 1};
    // Applies the linear part alone, so the translation (11, 22, 33) must not appear.
    affine_apply_A(T.data(), x.data());
    EXPECT_EQ(x, (Vec{1, 1, 1}));
}

TEST(AffineTest, RotationsTurnCoordinatesByMinusTheAngle)
{
    // Function pointers let one loop run the same check on the three axes.
    struct Case {
        void (*rotate)(double *, double);
        Vec in, out;
    };
    const Case cases[] = {
        {affine_rotate_oz, {1, 0, 0}, {0, -1, 0}},
        {affine_rotate_oz, {0, 1, 0}, {1, 0, 0}},
        {affine_rotate_ox, {0, 1, 0}, {0, 0, -1}},
        {affine_rotate_ox, {0, 0, 1}, {0, 1, 0}},
        {affine_rotate_oy, {1, 0, 0}, {0, 0, 1}},
        {affine_rotate_oy, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        Transform T = identity();
        c.rotate(T.data(), kPi / 2);
        expect_near(applied(T, c.in), c.out);
    }
}

TEST(AffineTest, RotationAlsoTurnsThePriorTranslation)
{
    Transform T = identity();
    affine_translate_xyz(T.data(), 1, 0, 0);
    // The earlier translation (1, 0, 0) is itself turned to (0, -1, 0), which is where the origin
    // ends up. Rotating first would leave it at (1, 0, 0).
    affine_rotate_oz(T.data(), kPi / 2);
    expect_near(applied(T, {0, 0, 0}), {0, -1, 0});
}

TEST(AffineTest, ScalingsActOnTranslationToo)
{
    struct Case {
        void (*scale)(double *, double);
        Vec factor;
    };
    const Case cases[] = {
        {affine_scale, {2, 2, 2}},
        {affine_scale_x, {2, 1, 1}},
        {affine_scale_y, {1, 2, 1}},
        {affine_scale_z, {1, 1, 2}},
    };
    const Transform T0 = general();
    const Vec x = {0.5, -1.0, 2.0};
    const Vec before = applied(T0, x);
    for (const Case &c : cases) {
        Transform T = T0;
        c.scale(T.data(), 2.0);
        Vec after = applied(T, x);
        // Scaling the finished image, translation included, is what before * factor expresses.
        // Scaling just the linear part would miss the translation's share.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(after[k], c.factor[k] * before[k], kTol);
    }
}

TEST(AffineTest, ComposePutsFirstArgumentAfterSecond)
{
    const Transform T = general();
    // Rotation, shift and scaling do not commute, so a swapped composition gives a different
    // point.
    Transform S = identity();
    affine_rotate_ox(S.data(), 0.7);
    affine_translate_xyz(S.data(), -1, 2, 0.5);
    affine_scale_z(S.data(), 3.0);

    const Vec x = {0.2, 1.3, -0.4};
    Vec want = applied(T, applied(S, x));

    // The second argument is both input and result, so S is copied to remain available for the
    // expected value.
    Transform TS = S;
    affine_compose(T.data(), TS.data());
    expect_near(applied(TS, x), want);
}

TEST(AffineTest, ComposeWithItselfSquaresTheMap)
{
    Transform T = general();
    const Vec x = {1.0, -2.0, 0.5};
    Vec want = applied(T, applied(T, x));
    // Source and destination are the same array, which works only if the product does not read
    // entries it has already overwritten.
    affine_compose(T.data(), T.data());
    expect_near(applied(T, x), want);
}

TEST(AffineTest, StridedFormsTouchOnlyTheirThreeEntries)
{
    struct Case {
        void (*strided)(const double *, double *, int);
        void (*contiguous)(const double *, double *);
    };
    const Case cases[] = {
        {affine_apply_stride, affine_apply},
        {affine_apply_A_stride, affine_apply_A},
        {affine_apply_AT_stride, affine_apply_AT},
    };
    const Transform T = general();
    for (const Case &c : cases) {
        // With stride 3 the vector is in entries 0, 3 and 6. The values in the nineties are
        // markers that must survive.
        double x[7] = {1, 91, 92, 2, 94, 95, 3};
        c.strided(T.data(), x, 3);
        Vec want = {1, 2, 3};
        c.contiguous(T.data(), want.data());
        expect_near({x[0], x[3], x[6]}, want);
        EXPECT_EQ(x[1], 91.0);
        EXPECT_EQ(x[2], 92.0);
        EXPECT_EQ(x[4], 94.0);
        EXPECT_EQ(x[5], 95.0);
    }
}

TEST(AffineTest, TransposeUsesColumnsOfTheLinearPart)
{
    const Transform T = general();
    Vec x = {1, 2, 3};
    affine_apply_AT(T.data(), x.data());
    // Component k is the dot product of x with column k, for example T[0] + 2 * T[1] + 3 * T[2]
    // for the first.
    expect_near(x, {T[0] + 2 * T[1] + 3 * T[2], T[3] + 2 * T[4] + 3 * T[5],
                    T[6] + 2 * T[7] + 3 * T[8]});
}

TEST(AffineTest, TransposeUndoesARotation)
{
    Transform T = identity();
    affine_rotate_ox(T.data(), 0.3);
    affine_rotate_oy(T.data(), -1.1);
    affine_rotate_oz(T.data(), 2.4);
    Vec x = {0.7, -0.2, 1.9};
    Vec y = x;
    affine_apply_A(T.data(), y.data());
    // The transpose is the inverse here because the linear part consists of rotations alone; a
    // scaling would break this.
    affine_apply_AT(T.data(), y.data());
    expect_near(y, x);
}

} // namespace
