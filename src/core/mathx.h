// The simulation's own trigonometry: fixed polynomials evaluated in IEEE
// double in a fixed order, so every machine computes the same bits.
#pragma once

float Math_Sin(float x);
float Math_Cos(float x);
// Math_Sin and Math_Cos of the same angle, the same bits, one reduction.
void Math_SinCos(float x, float *outSin, float *outCos);
float Math_Tan(float x);
double Math_Atan(double x);
// The arc tangent polynomial, for |x| up to about 0.42.
double Math_AtanKernel(double x);
float Math_AtanF(float x);
// Angle of the vector (x, y) in [-pi, pi].
float Math_Atan2(float y, float x);

// Conversions of data-driven values that must never wrap: NaN gives 0, values
// beyond the range give its nearest end.
#include <cstdint>
int32_t Math_SaturateToInt32(double v);
int16_t Math_SaturateToInt16(int32_t v);
