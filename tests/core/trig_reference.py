#!/usr/bin/env python3
"""An independent rendering of the engine's trigonometry in plain Python
(IEEE double, no fused operations), used once to produce the golden hashes
in mathx_test.cpp. Run it again after a deliberate change of the formulas."""
import math
import struct

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

def bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]

def reduce(x):
    d = x
    q = d / 1.5707963267948966
    q = q - 0.5 if q < 0 else q + 0.5
    n = int(q)
    m = float(n)
    r = ((d - m * 1.5707963267341256) - m * 6.077100506303966e-11) - m * 2.0222662487959506e-21
    z = r * r
    s = 1.58969099521155e-10 * z - 2.5050760253406863e-08
    s = s * z + 2.7557313707070068e-06
    s = s * z - 0.0001984126982985795
    s = s * z + 0.00833333333332249
    s = s * z - 0.16666666666666632
    sin_k = r + s * (z * r)
    c = 2.087572321298175e-09 - z * 1.1359647557788195e-11
    c = c * z - 2.7557314351390663e-07
    c = c * z + 2.480158728947673e-05
    c = c * z - 0.001388888888887411
    c = c * z + 0.0416666666666666
    cos_k = c * (z * z) + (1.0 - z * 0.5)
    return n, sin_k, cos_k

def in_range(x):
    return -1e8 < x < 1e8

def msin(x):
    if not in_range(x): return 0.0
    n, s, c = reduce(x)
    return f32([s, c, -s, -c][n & 3])

def mcos(x):
    if not in_range(x): return 1.0
    n, s, c = reduce(x)
    return f32([c, -s, -c, s][n & 3])

def mtan(x):
    if not in_range(x): return 0.0
    n, s, c = reduce(x)
    num, den = (s, c) if n % 2 == 0 else (-c, s)
    if den == 0.0:
        return f32(-3.4028235e38 if num < 0 else 3.4028235e38)
    return f32(num / den)

def kernel(x):
    z = x * x
    p = 0.016285820115365782 * z - 0.036531572744216916
    for k in (0.049768779946159324, -0.058335701337905735, 0.06661073137387531, -0.0769187620504483,
              0.09090887133436507, -0.11111110405462356, 0.14285714272503466, -0.19999999999876483,
              0.3333333333333293):
        p = p * z + k
    w = z * x
    return x - p * w

def matan(x):
    neg = x < 0
    a = -x if neg else x
    if a > 1:
        b = 1.0 / a
        if b > 0.41421356237309503:
            t = 1.5707963267948966 - (kernel((b - 1) / (b + 1)) + 0.7853981633974483)
        else:
            t = 1.5707963267948966 - kernel(b)
    elif a > 0.41421356237309503:
        t = kernel((a - 1) / (a + 1)) + 0.7853981633974483
    else:
        t = kernel(a)
    return -t if neg else t

def matanf(x):
    if x != x: return 0.0
    if x > 1e30: return f32(1.5707964)
    if x < -1e30: return f32(-1.5707964)
    return f32(matan(x))

def matan2(y, x):
    if y != y or x != x: return 0.0
    ys = math.copysign(1, y) < 0
    xs = math.copysign(1, x) < 0
    yinf, xinf = math.isinf(y), math.isinf(x)
    if yinf and xinf:
        t = 2.356194490192345 if xs else 0.7853981633974483
        return f32(-t if ys else t)
    if yinf: return f32(-1.5707964 if ys else 1.5707964)
    if xinf or y == 0:
        t = 3.141592653589793 if xs else 0.0
        return f32(-t if ys else t)
    if x == 0: return f32(-1.5707964 if ys else 1.5707964)
    t = matan(y / x)
    if xs: t = t - 3.141592653589793 if ys else t + 3.141592653589793
    return f32(t)

def fnv(h, v):
    for i in range(4):
        h ^= (bits(v) >> (8 * i)) & 0xFF
        h = (h * 16777619) & 0xFFFFFFFF
    return h

def sweep(xs):
    hs = [0x811c9dc5] * 5
    n = len(xs)
    for i, x in enumerate(xs):
        hs[0] = fnv(hs[0], msin(x))
        hs[1] = fnv(hs[1], mcos(x))
        hs[2] = fnv(hs[2], mtan(x))
        hs[3] = fnv(hs[3], matanf(x))
        hs[4] = fnv(hs[4], matan2(x, f32(xs[(i * 7919) % n] - 3.0)))
    return hs

fine = [f32(-50.0 + i * 0.0005) for i in range(200001)]
wide = [f32(i * 397.3) for i in range(250001)]
for name, xs in (("fine", fine), ("wide", wide)):
    print(name, ", ".join("0x%08Xu" % h for h in sweep(xs)))
