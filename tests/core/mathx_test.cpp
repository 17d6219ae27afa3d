#include "core/mathx.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "support/long_proofs.h"

namespace {

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST(MathTrig, WorkedExamples) {
    EXPECT_EQ(Bits(Math_Sin(0.0f)), Bits(0.0f));
    EXPECT_EQ(Math_Cos(0.0f), 1.0f);
    EXPECT_EQ(Math_Sin(1.0f), 0.84147096f);
    EXPECT_EQ(Math_Tan(1.5707964f), -22877332.0f);
}

TEST(MathTrig, OutOfRangeAndNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Math_Sin(1e8f), 0.0f);
    EXPECT_EQ(Math_Cos(1e8f), 1.0f);
    EXPECT_EQ(Math_Tan(-1e8f), 0.0f);
    EXPECT_EQ(Math_Cos(nan), 1.0f);
    EXPECT_EQ(Math_Sin(nan), 0.0f);
    EXPECT_EQ(Math_Sin(inf), 0.0f);
    // Just inside the range is still computed.
    EXPECT_NE(Math_Cos(99999992.0f), 1.0f);
}

TEST(MathTrig, Atan2SignedZerosAndInfinities) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float y, x, want;
    } cases[] = {
        {0.0f, -1.0f, 3.1415927f},  {-0.0f, -1.0f, -3.1415927f}, {1.0f, 0.0f, 1.5707964f},
        {-1.0f, -0.0f, -1.5707964f}, {0.0f, 0.0f, 0.0f},          {inf, -inf, 2.3561945f},
        {nan, 1.0f, 0.0f},           {-inf, 5.0f, -1.5707964f},   {3.0f, inf, 0.0f},
        {-3.0f, -inf, -3.1415927f},  {1.0f, 1.0f, 0.7853982f},    {-inf, inf, -0.7853982f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "atan2(" << c.y << ", " << c.x << ")");
        EXPECT_EQ(Bits(Math_Atan2(c.y, c.x)), Bits(c.want));
    }
    EXPECT_TRUE(std::signbit(Math_Atan2(-0.0f, 1.0f)));
}

TEST(MathTrig, AtanBounds) {
    EXPECT_EQ(Math_AtanF(1e31f), 1.5707964f);
    EXPECT_EQ(Math_AtanF(-1e31f), -1.5707964f);
    EXPECT_EQ(Math_AtanF(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(Math_Atan(-0.0), 0.0);
    // The kernel's x - p*w turns -0 into +0 (-0 - -0 is +0), so the formula's
    // answer for a negative zero is a positive zero.
    EXPECT_FALSE(std::signbit(Math_Atan(-0.0)));
    EXPECT_TRUE(std::isnan(Math_Atan(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(Math_Atan(1.0), 0.7853981633974483);
    EXPECT_EQ(Math_AtanKernel(0.0), 0.0);
}

TEST(MathTrig, CloseToTheLibrary) {
    // Not the reference (the library may differ between machines), but a
    // sanity check that every quadrant and branch is wired right.
    for (int i = -4000; i <= 4000; ++i) {
        float x = float(i) * 0.01f;
        ASSERT_NEAR(Math_Sin(x), std::sin(double(x)), 2e-7) << x;
        ASSERT_NEAR(Math_Cos(x), std::cos(double(x)), 2e-7) << x;
        ASSERT_NEAR(Math_AtanF(x), std::atan(double(x)), 2e-7) << x;
        ASSERT_NEAR(Math_Atan2(x, 1.5f - x * 0.5f), std::atan2(double(x), double(1.5f - x * 0.5f)), 4e-7) << x;
    }
}

uint32_t Fnv(uint32_t h, float v) {
    uint32_t b = Bits(v);
    for (int i = 0; i < 4; ++i) {
        h ^= (b >> (8 * i)) & 0xFF;
        h *= 16777619u;
    }
    return h;
}

std::vector<uint32_t> Sweep(const std::vector<float> &xs) {
    std::vector<uint32_t> h(5, 0x811c9dc5u);
    size_t n = xs.size();
    for (size_t i = 0; i < n; ++i) {
        float x = xs[i];
        h[0] = Fnv(h[0], Math_Sin(x));
        h[1] = Fnv(h[1], Math_Cos(x));
        h[2] = Fnv(h[2], Math_Tan(x));
        h[3] = Fnv(h[3], Math_AtanF(x));
        h[4] = Fnv(h[4], Math_Atan2(x, xs[(i * 7919) % n] - 3.0f));
    }
    return h;
}

// The hashes come from an independent rendering of the same formulas in
// plain Python (tests/core/trig_reference.py); they catch any drift of the
// compiler, its flags or the formulas.
TEST(MathTrig, GoldenSweeps) {
    std::vector<float> fine, wide;
    for (int i = 0; i <= 200000; ++i) fine.push_back(float(-50.0 + i * 0.0005));
    for (int i = 0; i <= 250000; ++i) wide.push_back(float(i * 397.3));
    EXPECT_EQ(Sweep(fine), (std::vector<uint32_t>{0x148A74BDu, 0x34B8BE00u, 0x29F399FDu, 0xB39518CDu, 0x528706ADu}));
    EXPECT_EQ(Sweep(wide), (std::vector<uint32_t>{0xBC118686u, 0x121335D3u, 0xA23EE664u, 0x235B6000u, 0xE2A5BBC8u}));
}

}  // namespace

// Every bit of both results, over the sweeps and the edges.
TEST(MathTrig, SinCosEqualsSinAndCos) {
    std::vector<float> xs = {0.0f, -0.0f, 1e8f, -1e8f, 99999992.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(), 1.5707964f, 3.1415927f, -3.1415927f};
    for (int i = 0; i <= 200000; ++i) xs.push_back(float(-50.0 + i * 0.0005));
    for (int i = 0; i <= 2500; ++i) xs.push_back(float(i * 39730.3));
    for (float x : xs) {
        float s = 7.0f, c = 7.0f;
        Math_SinCos(x, &s, &c);
        ASSERT_EQ(Bits(s), Bits(Math_Sin(x))) << x;
        ASSERT_EQ(Bits(c), Bits(Math_Cos(x))) << x;
    }
}

TEST(MathSaturate, DataValuesNeverWrap) {
    const struct { double in; int32_t out; } cases[] = {
        {0.0, 0}, {-0.9, 0}, {1.9, 1}, {-1.9, -1},
        {2147483646.5, 2147483646}, {2147483647.0, INT32_MAX}, {1e30, INT32_MAX},
        {-2147483648.0, INT32_MIN}, {-1e30, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(Math_SaturateToInt32(c.in), c.out) << c.in;
    EXPECT_EQ(Math_SaturateToInt16(40000), INT16_MAX);
    EXPECT_EQ(Math_SaturateToInt16(-40000), INT16_MIN);
    EXPECT_EQ(Math_SaturateToInt16(-123), -123);
}

namespace {

// The reduction as first written, its quadrant from a division by pi/2: the
// engine's must give the same bits for every float it reduces.
void DividedSinCos(float x, float *outSin, float *outCos) {
    if (!(x > -1e8f && x < 1e8f)) {
        *outSin = 0.0f;
        *outCos = 1.0f;
        return;
    }
    const double d = double(x);
    double q = d / 1.5707963267948966;
    q = q < 0.0 ? q - 0.5 : q + 0.5;
    const int64_t n = int64_t(q);
    const double m = double(n);
    const double r = ((d - m * 1.5707963267341256) - m * 6.077100506303966e-11) - m * 2.0222662487959506e-21;
    const double z = r * r;
    double s = 1.58969099521155e-10 * z - 2.5050760253406863e-08;
    s = s * z + 2.7557313707070068e-06;
    s = s * z - 0.0001984126982985795;
    s = s * z + 0.00833333333332249;
    s = s * z - 0.16666666666666632;
    const double zr = z * r;
    const double sinK = r + s * zr;
    double c = 2.087572321298175e-09 - z * 1.1359647557788195e-11;
    c = c * z - 2.7557314351390663e-07;
    c = c * z + 2.480158728947673e-05;
    c = c * z - 0.001388888888887411;
    c = c * z + 0.0416666666666666;
    const double zz = z * z;
    const double half = 1.0 - z * 0.5;
    const double cosK = c * zz + half;
    switch (n & 3) {
    case 0: *outSin = float(sinK), *outCos = float(cosK); break;
    case 1: *outSin = float(cosK), *outCos = float(-sinK); break;
    case 2: *outSin = float(-sinK), *outCos = float(-cosK); break;
    default: *outSin = float(-cosK), *outCos = float(sinK); break;
    }
}

}  // namespace

// Every float below 1e8 in magnitude in the long form; in the short form a
// sparse sweep of all of them and the floats around each of the first
// 200,000 quadrant boundaries (where a rounded quotient could change the
// quadrant), both signs.
TEST(MathTrig, QuadrantIsTheDividedOnesForEveryFloat) {
    int wrong = 0;
    auto check = [&](float x) {
        float s = 7.0f, c = 7.0f, ws = 7.0f, wc = 7.0f;
        Math_SinCos(x, &s, &c);
        DividedSinCos(x, &ws, &wc);
        if (Bits(s) != Bits(ws) || Bits(c) != Bits(wc)) {
            if (wrong < 5) ADD_FAILURE() << "x = " << x;
            wrong++;
        }
    };
    const uint32_t top = Bits(1e8f), stride = uint32_t(Qv_ProofLength(1021, 1));
    for (uint32_t b = 0; b < top; b += stride) {
        check(std::bit_cast<float>(b));
        check(std::bit_cast<float>(b | 0x80000000u));
    }
    if (!Qv_LongProofs())
        for (int k = 0; k < 200000; ++k) {
            const uint32_t mid = Bits(float((k + 0.5) * 1.5707963267948966));
            for (uint32_t b = mid - 4; b <= mid + 4; ++b) {
                check(std::bit_cast<float>(b));
                check(std::bit_cast<float>(b | 0x80000000u));
            }
        }
    EXPECT_EQ(wrong, 0);
}
