/*
 * Computes trigonometric functions with fixed polynomials instead of the C library. Sine, cosine
 * and tangent subtract the nearest multiple of pi/2, evaluate sine and cosine of the small
 * remainder, and pick and sign them by quadrant. The arctangents fold their argument into a small
 * interval around zero for one shared polynomial. Inputs without a usable result get fixed values,
 * and the work is done in double before rounding to float.
 */
#include "core/mathx.h"

#include <cstdint>

// Every expression below is written in the exact order the results depend on;
// the build forbids contraction into fused multiply-adds.
namespace {

constexpr double kPio2 = 1.5707963267948966;
// The next three add up to pi/2 more precisely than one double can. Subtracting their multiples in
// turn keeps digits of the remainder that a single subtraction would lose.
constexpr double kPio2_1 = 1.5707963267341256;
constexpr double kPio2_2 = 6.077100506303966e-11;
constexpr double kPio2_2t = 2.0222662487959506e-21;
constexpr double kPi = 3.141592653589793;
constexpr double kPio4 = 0.7853981633974483;
constexpr double kTan3Pio8Inv = 0.41421356237309503;
// The quadrant is d / kPio2 rounded half away from zero; multiplying by this
// gives the same quadrant for every float the reduction accepts (compared
// over all of them), without a division.
constexpr double kInvPio2 = 1.0 / kPio2;
constexpr float kFloatPio2 = 1.5707964f;
constexpr float kFloatMax = 3.4028235e38f;

struct Reduced {
    int64_t n;
    double sinK;
    double cosK;
};

// NaN fails both comparisons and infinities fail one, so the quadrant's conversion to an integer
// sees only finite, moderate values.
bool InRange(float x) { return x > -1e8f && x < 1e8f; }

Reduced Reduce(float x) {
    double d = double(x);
    double q = d * kInvPio2;
    // The cast truncates toward zero, so adding half with the matching sign rounds to nearest. For
    // x = 3, q is 1.91, then 2.41, so n = 2 and r is about -0.1416.
    q = q < 0.0 ? q - 0.5 : q + 0.5;
    int64_t n = int64_t(q);
    double m = double(n);
    double r = ((d - m * kPio2_1) - m * kPio2_2) - m * kPio2_2t;
    double z = r * r;

    double s = 1.58969099521155e-10 * z - 2.5050760253406863e-08;
    s = s * z + 2.7557313707070068e-06;
    s = s * z - 0.0001984126982985795;
    s = s * z + 0.00833333333332249;
    s = s * z - 0.16666666666666632;
    double zr = z * r;
    // Sine is r plus r cubed times a polynomial in z, evaluated from the highest power down.
    double sinK = r + s * zr;

    double c = 2.087572321298175e-09 - z * 1.1359647557788195e-11;
    c = c * z - 2.7557314351390663e-07;
    c = c * z + 2.480158728947673e-05;
    c = c * z - 0.001388888888887411;
    c = c * z + 0.0416666666666666;
    double zz = z * z;
    double half = 1.0 - z * 0.5;
    // Cosine is 1 - z/2 plus z squared times its polynomial.
    double cosK = c * zz + half;
    return {n, sinK, cosK};
}

// Negative zero counts as negative, which the arctangent needs to choose a side; NaN does not.
bool IsNegative(float v) { return v < 0.0f || (v == 0.0f && __builtin_signbit(v)); }
bool IsInf(float v) { return v == __builtin_inff() || v == -__builtin_inff(); }
bool IsNan(float v) { return v != v; }

}  // namespace

float Math_Sin(float x) {
    if (!InRange(x)) return 0.0f;
    Reduced k = Reduce(x);
    // The mask also works for negative n: -1 & 3 is 3. With x = 3 case 2 applies, and
    // -sin(-0.1416) is about 0.1411.
    switch (k.n & 3) {
    case 0: return float(k.sinK);
    case 1: return float(k.cosK);
    case 2: return float(-k.sinK);
    default: return float(-k.cosK);
    }
}

float Math_Cos(float x) {
    if (!InRange(x)) return 1.0f;
    Reduced k = Reduce(x);
    switch (k.n & 3) {
    case 0: return float(k.cosK);
    case 1: return float(-k.sinK);
    case 2: return float(-k.cosK);
    default: return float(k.sinK);
    }
}

// One reduction serves both results, which match those of Math_Sin and Math_Cos.
void Math_SinCos(float x, float *outSin, float *outCos) {
    if (!InRange(x)) {
        *outSin = 0.0f;
        *outCos = 1.0f;
        return;
    }
    Reduced k = Reduce(x);
    switch (k.n & 3) {
    case 0: *outSin = float(k.sinK), *outCos = float(k.cosK); break;
    case 1: *outSin = float(k.cosK), *outCos = float(-k.sinK); break;
    case 2: *outSin = float(-k.sinK), *outCos = float(-k.cosK); break;
    default: *outSin = float(-k.cosK), *outCos = float(k.sinK); break;
    }
}

float Math_Tan(float x) {
    if (!InRange(x)) return 0.0f;
    Reduced k = Reduce(x);
    double num, den;
    // A shift by an odd number of quarter turns makes the tangent -cos/sin of the remainder; an
    // even number leaves sin/cos.
    if ((k.n & 1) == 0) {
        num = k.sinK;
        den = k.cosK;
    } else {
        num = -k.cosK;
        den = k.sinK;
    }
    if (den == 0.0) return num < 0.0 ? -kFloatMax : kFloatMax;
    return float(num / den);
}

// Meant for small arguments: Math_Atan passes magnitudes up to about 0.414, which is tan(pi/8).
double Math_AtanKernel(double x) {
    double z = x * x;
    double p = 0.016285820115365782 * z - 0.036531572744216916;
    p = p * z + 0.049768779946159324;
    p = p * z - 0.058335701337905735;
    p = p * z + 0.06661073137387531;
    p = p * z - 0.0769187620504483;
    p = p * z + 0.09090887133436507;
    p = p * z - 0.11111110405462356;
    p = p * z + 0.14285714272503466;
    p = p * z - 0.19999999999876483;
    p = p * z + 0.3333333333333293;
    double w = z * x;
    return x - p * w;
}

double Math_Atan(double x) {
    bool neg = x < 0.0;
    double a = neg ? -x : x;
    double t;
    if (a > 1.0) {
        double b = 1.0 / a;
        // For x = 2, b = 0.5 and the kernel gets -1/3, giving -0.3217. Adding pi/4 makes 0.4636,
        // and pi/2 minus that is 1.1071.
        if (b > kTan3Pio8Inv)
            t = kPio2 - (Math_AtanKernel((b - 1.0) / (b + 1.0)) + kPio4);
        else
            t = kPio2 - Math_AtanKernel(b);
    } else if (a > kTan3Pio8Inv) {
        t = Math_AtanKernel((a - 1.0) / (a + 1.0)) + kPio4;
    } else {
        t = Math_AtanKernel(a);
    }
    return neg ? -t : t;
}

float Math_AtanF(float x) {
    if (IsNan(x)) return 0.0f;
    if (x > 1e30f) return kFloatPio2;
    if (x < -1e30f) return -kFloatPio2;
    return float(Math_Atan(double(x)));
}

float Math_Atan2(float y, float x) {
    if (IsNan(y) || IsNan(x)) return 0.0f;
    bool ys = IsNegative(y), xs = IsNegative(x);
    bool yinf = IsInf(y), xinf = IsInf(x);
    // Infinities go first, since their quotient would be NaN; two of them give a diagonal, pi/4 or
    // 3pi/4 with the sign of y.
    if (yinf && xinf) {
        double t = xs ? 2.356194490192345 : kPio4;
        return float(ys ? -t : t);
    }
    if (yinf) return ys ? -kFloatPio2 : kFloatPio2;
    if (xinf || y == 0.0f) {
        double t = xs ? kPi : 0.0;
        return float(ys ? -t : t);
    }
    // y is nonzero here, so its sign alone decides, and the division below never has a zero
    // divisor.
    if (x == 0.0f) return ys ? -kFloatPio2 : kFloatPio2;
    double t = Math_Atan(double(y) / double(x));
    // The quotient loses which half-plane x was in: y = 1, x = -1 gives -pi/4, and adding pi makes
    // 3pi/4.
    if (xs) t = ys ? t - kPi : t + kPi;
    return float(t);
}

int32_t Math_SaturateToInt32(double v)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
    // before the cast, which truncates toward zero.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

int16_t Math_SaturateToInt16(int32_t v)
{
    return int16_t(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}
