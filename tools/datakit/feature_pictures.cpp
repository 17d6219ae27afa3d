#include "datakit/feature_pictures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "datakit/pcx.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    int r, g, b;
};

// A small RGB picture painted in full colour, then matched to the palette.
struct Picture {
    int w, h;
    std::vector<int> px;  // 0xRRGGBB, or -1 where nothing is painted
    Picture(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), -1) {}
    void Put(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c.r << 16 | c.g << 8 | c.b;
    }
    int At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * size_t(w) + size_t(x)] : -1; }
};

// A fixed scatter of values 0..99 for texture: the same art every build.
int Noise(int x, int y, int salt)
{
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(salt) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return int(v % 100u);
}

KitPxaFrame ToFrame(const Picture &p, int xOffset, int yOffset, uint32_t duration = 1)
{
    static std::map<int, uint8_t> nearest;
    static const KitPalette pal = Kit_DefaultPalette();
    KitPxaFrame f;
    f.width = p.w;
    f.height = p.h;
    f.xOffset = xOffset;
    f.yOffset = yOffset;
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.duration = duration;
    f.indices.assign(p.px.size(), KIT_PAL_TRANSPARENT);
    for (size_t i = 0; i < p.px.size(); ++i) {
        const int c = p.px[i];
        if (c < 0) continue;
        auto it = nearest.find(c);
        if (it == nearest.end())
            it = nearest.emplace(c, Kit_PaletteNearest(pal, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c))).first;
        f.indices[i] = it->second;
    }
    return f;
}

// ---- The pine ----

struct PineColours {
    Rgb light, mid, dark, trunk, trunkDark;
    bool embers;  // glowing spots scattered over the crown
};

const PineColours kGreenPine = {{51, 153, 51}, {0, 102, 51}, {0, 51, 0}, {102, 51, 0}, {51, 51, 0}, false};
const PineColours kWitheredPine = {{153, 153, 51}, {102, 102, 51}, {51, 51, 0}, {102, 51, 0}, {51, 51, 0}, false};
const PineColours kCharredPine = {{102, 51, 0}, {51, 51, 0}, {0, 0, 0}, {51, 0, 0}, {0, 0, 0}, true};

constexpr int kPineW = 20, kPineH = 29, kPineBaseX = 10, kPineBaseY = 28;

// Three tiers of needles over a short trunk, lit from the left; the trunk
// stands on (kPineBaseX, kPineBaseY).
Picture PaintPine(const PineColours &c, int salt)
{
    Picture p(kPineW, kPineH);
    for (int dy = 0; dy <= 5; ++dy) {
        p.Put(kPineBaseX - 1, kPineBaseY - dy, c.trunk);
        p.Put(kPineBaseX, kPineBaseY - dy, c.trunkDark);
    }
    struct Tier {
        int top, bottom;  // rows above the base
        double half;      // half width at the bottom
    };
    static const Tier tiers[3] = {{17, 4, 9.5}, {22, 10, 7.5}, {28, 16, 5.0}};
    for (const Tier &t : tiers)
        for (int dy = t.bottom; dy <= t.top; ++dy) {
            const int y = kPineBaseY - dy;
            const double k = double(t.top - dy) / double(t.top - t.bottom);
            const double half = 0.8 + k * (t.half - 0.8);
            for (int x = 0; x < kPineW; ++x) {
                const double xc = x + 0.5 - kPineBaseX;
                if (std::fabs(xc) > half) continue;
                const bool edge = std::fabs(xc) > half - 1.0;
                if (edge && dy > t.bottom && Noise(x, y, 7) < 35) continue;  // needle tips
                Rgb col = c.mid;
                const double s = -xc / half * 0.55 + (Noise(x, y, salt) - 50) / 100.0;
                if (dy == t.bottom || (edge && xc > 0)) col = c.dark;  // the tier's shadowed rim
                else if (s > 0.35) col = c.light;
                else if (s < -0.4) col = c.dark;
                if (c.embers) {
                    const int e = Noise(x, y, salt * 31 + 5);
                    if (e < 9) col = {255, 204, 0};
                    else if (e < 20) col = {255, 102, 0};
                    else if (e < 27) col = {204, 51, 0};
                }
                p.Put(x, y, col);
            }
        }
    return p;
}

// The picture turned clockwise about its foot by `angle` (0 upright, pi/2
// lying to the right), flattened as it nears the ground (a lying tree is
// seen from above), into a picture of w x h whose foot is at (footX, footY).
Picture Topple(const Picture &src, double angle, int w, int h, int footX, int footY)
{
    Picture out(w, h);
    const double s = std::sin(angle), c = std::cos(angle);
    const double squash = 1.0 - 0.3 * s, lift = 3.0 * s;
    const double px = kPineBaseX, py = kPineBaseY + 1;  // the foot: the trunk's bottom edge
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double du = x + 0.5 - footX, dv = (footY + 1 - (y + 0.5) - lift) / squash;
            const double u = du * c - dv * s, v = du * s + dv * c;
            const int sx = int(std::floor(px + u)), sy = int(std::floor(py - v));
            const int col = src.At(sx, sy);
            if (col >= 0) out.Put(x, y, {col >> 16, col >> 8 & 255, col & 255});
        }
    return out;
}

constexpr int kFallW = 44, kFallH = 31, kFallFootX = 11, kFallFootY = 29;

}  // namespace

KitPxaSequence KitFeatureArt_Pine(const std::string &name)
{
    return {name, {ToFrame(PaintPine(kGreenPine, 1), kPineBaseX, kPineBaseY)}};
}

KitPxaSequence KitFeatureArt_FallingPine(const std::string &name, const std::vector<uint32_t> &durations)
{
    KitPxaSequence seq{name, {}};
    const Picture pine = PaintPine(kGreenPine, 1);
    const size_t n = durations.size();
    for (size_t k = 0; k < n; ++k) {
        // Slow at first, then faster, until it lies on the ground.
        const double angle = kPi / 2 * std::pow(double(k + 1) / double(n), 1.6);
        Picture p = Topple(pine, angle, kFallW, kFallH, kFallFootX, kFallFootY);
        if (k + 1 == n)  // dust where it struck
            for (int i = 0; i < 40; ++i) {
                const int x = kFallFootX + 2 + Noise(i, 0, 3) % 30, y = kFallFootY - 9 + Noise(i, 1, 3) % 5;
                if (p.At(x, y) < 0) p.Put(x, y, {204, 204, 153});
            }
        seq.frames.push_back(ToFrame(p, kFallFootX, kFallFootY, durations[k]));
    }
    return seq;
}

KitPxaSequence KitFeatureArt_FallenPine(const std::string &name)
{
    const Picture lying = Topple(PaintPine(kWitheredPine, 1), kPi / 2, 36, 14, 3, 11);
    return {name, {ToFrame(lying, 3, 11)}};
}

KitPxaSequence KitFeatureArt_BurningPine(const std::string &name, const std::vector<uint32_t> &durations)
{
    KitPxaSequence seq{name, {}};
    for (size_t k = 0; k < durations.size(); ++k)
        seq.frames.push_back(ToFrame(PaintPine(kCharredPine, int(k) + 2), kPineBaseX, kPineBaseY, durations[k]));
    return seq;
}

KitPxaSequence KitFeatureArt_BurntPine(const std::string &name)
{
    constexpr int w = 14, h = 24, bx = 7, by = 22;
    Picture p(w, h);
    const Rgb bark = {51, 51, 51}, soot = {8, 8, 8}, ash = {98, 98, 98};
    for (int dy = 0; dy <= 20; ++dy) {
        p.Put(bx - 1, by - dy, bark);
        if (dy < 16) p.Put(bx, by - dy, soot);
    }
    // Bare stubs where the branches were, each rising outward.
    static const int stubs[5][3] = {{6, -1, 4}, {9, 1, 4}, {12, -1, 3}, {15, 1, 3}, {18, -1, 2}};
    for (const auto &s : stubs)
        for (int i = 1; i <= s[2]; ++i) p.Put(s[1] < 0 ? bx - 1 - i : bx + i, by - s[0] - i / 2, i == s[2] ? soot : bark);
    // Ash heaped round the foot.
    for (int x = bx - 5; x <= bx + 4; ++x) {
        p.Put(x, by + 1, ash);
        if (std::abs(x - bx) < 4) p.Put(x, by, Noise(x, by, 9) < 50 ? ash : Rgb{68, 68, 68});
    }
    return {name, {ToFrame(p, bx, by)}};
}

KitPxaSequence KitFeatureArt_Boulder(const std::string &name, int cells)
{
    // A one-cell boulder's lengths times its side.
    const int k = std::max(1, cells);
    const int w = 18 * k, h = 14 * k, footX = 9 * k, footY = 12 * k;
    Picture p(w, h);
    const double cx = 9.0 * k, cy = 8.0 * k, rx = 8.5 * k, ry = 6.0 * k;
    const double lx = -0.5, ly = -0.6, lz = 0.62;  // light from the upper left, towards the eye
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
            const double r2 = nx * nx + ny * ny;
            if (r2 > 1.0) continue;
            // Flat facets: the surface normal rounded to coarse steps.
            const double fx = std::round(nx * 2.2) / 2.2, fy = std::round(ny * 2.2) / 2.2;
            const double fz = std::sqrt(std::max(0.05, 1.0 - fx * fx - fy * fy));
            const double lum = (fx * lx + fy * ly + fz * lz) / std::sqrt(fx * fx + fy * fy + fz * fz);
            int grey = lum > 0.9 ? 138 : lum > 0.62 ? 108 : lum > 0.2 ? 78 : lum > -0.1 ? 58 : 38;
            if (r2 > 0.82 && ny > 0.0) grey = 38;  // its shadowed underside
            p.Put(x, y, {grey, grey, grey});
        }
    // A crack across the face.
    for (int i = 0; i < 5 * k; ++i) p.Put(7 * k + i / 2 + (i > 2 * k), 5 * k + i, {48, 48, 48});
    return {name, {ToFrame(p, footX, footY)}};
}

KitPxaSequence KitFeatureArt_Shrine(const std::string &name)
{
    // Two cells square: a round floor of violet flagstones glowing from its
    // middle, ringed by six slate stones standing on its rim.
    constexpr int w = 36, h = 34, footX = 18, footY = 20;
    Picture p(w, h);
    const Rgb flag = {102, 51, 153}, joint = {153, 102, 204}, glow = {204, 153, 255};
    const Rgb slate = {51, 51, 102}, slateLit = {102, 102, 153};
    const double rx = 15.0, ry = 13.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double nx = (x + 0.5 - footX) / rx, ny = (y + 0.5 - footY) / ry;
            const double r = std::sqrt(nx * nx + ny * ny);
            if (r > 1.0) continue;
            Rgb c = flag;
            if (r < 0.2) c = glow;
            else if (std::fabs(r - 0.55) < 0.05 || (r > 0.6 && Noise(x, y, 11) < 6)) c = joint;
            p.Put(x, y, c);
        }
    // The stones from the back of the ring to its front, so nearer ones
    // cover farther: angle round the rim, and height.
    static const double stones[6][2] = {{-1.05, 8}, {-2.1, 9}, {0.0, 7}, {kPi, 7}, {2.1, 8}, {1.05, 9}};
    for (const auto &st : stones) {
        const int bx = footX + int(std::lround(13.0 * std::cos(st[0]))) - 2;
        const int by = footY + int(std::lround(11.0 * std::sin(st[0])));
        const int tall = int(st[1]);
        for (int dy = 0; dy < tall; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
                if (dy == tall - 1 && (dx == 0 || dx == 3)) continue;  // rounded tops
                p.Put(bx + dx, by - dy, dx == 0 ? slateLit : slate);
            }
    }
    return {name, {ToFrame(p, footX, footY)}};
}

namespace {

const Rgb kStone = {204, 204, 153}, kMortar = {153, 153, 102}, kCoping = {240, 230, 200}, kGrime = {102, 102, 51};

}  // namespace

KitPxaSequence KitFeatureArt_Wall(const std::string &name)
{
    // The top lies 8 units deep behind the front face, which rises 40 units
    // (20 rows) from the ground at the footprint's front half.
    constexpr int w = 32, h = 28, footX = 16, footY = 23, faceTop = 8;
    Picture p(w, h);
    for (int y = 0; y < faceTop; ++y)
        for (int x = 0; x < w; ++x) p.Put(x, y, x % 16 == 15 ? kStone : kCoping);
    for (int y = faceTop; y < h; ++y) {
        const int course = (y - faceTop) / 5, row = (y - faceTop) % 5;
        for (int x = 0; x < w; ++x) {
            Rgb c = kStone;
            if (row == 0 || (x + (course % 2) * 4) % 8 == 7) c = kMortar;
            else if (y >= h - 2) c = Noise(x, y, 4) < 60 ? kMortar : kGrime;  // earth splashed on its foot
            p.Put(x, y, c);
        }
    }
    return {name, {ToFrame(p, footX, footY)}};
}

KitPxaSequence KitFeatureArt_Rubble(const std::string &name)
{
    constexpr int w = 32, h = 14, footX = 16, footY = 9;
    Picture p(w, h);
    // Broken blocks of the wall, larger behind, smaller strewn in front.
    static const double chunks[11][4] = {{6, 6, 4.0, 2.6},  {15, 5, 4.5, 3.0}, {25, 6, 3.8, 2.6}, {10, 9, 3.2, 2.0},
                                         {20, 9, 3.6, 2.2}, {28, 10, 2.4, 1.6}, {3, 10, 2.2, 1.5}, {14, 11, 2.0, 1.4},
                                         {23, 12, 1.8, 1.2}, {8, 12, 1.6, 1.1}, {18, 3, 2.4, 1.6}};
    for (const auto &ch : chunks)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double nx = (x + 0.5 - ch[0]) / ch[2], ny = (y + 0.5 - ch[1]) / ch[3];
                const double r2 = nx * nx + ny * ny;
                if (r2 > 1.0) continue;
                Rgb c = kStone;
                if (ny > 0.35 || (r2 > 0.6 && nx + ny > 0.5)) c = kGrime;
                else if (nx + ny > 0.2) c = kMortar;
                p.Put(x, y, c);
            }
    return {name, {ToFrame(p, footX, footY)}};
}

KitPxaSequence KitFeatureArt_Campfire(const std::string &name, const std::vector<uint32_t> &durations)
{
    // The ring lies on the ground round the footprint's centre; the flames
    // rise above it, so the picture is taller than the ring is deep.
    constexpr int w = 32, h = 34, footX = 16, footY = 25;
    const Rgb stone = {153, 153, 153}, stoneDark = {102, 102, 102}, ash = {51, 51, 51};
    const Rgb log = {102, 51, 0}, logDark = {51, 0, 0};
    const Rgb core = {255, 255, 204}, yellow = {255, 204, 0}, orange = {255, 102, 0}, red = {204, 51, 0};
    KitPxaSequence seq{name, {}};
    const size_t n = durations.size();
    for (size_t k = 0; k < n; ++k) {
        Picture p(w, h);
        // Ash inside the ring.
        for (int y = footY - 5; y <= footY + 5; ++y)
            for (int x = footX - 10; x <= footX + 10; ++x) {
                const double nx = (x + 0.5 - footX) / 10.0, ny = (y + 0.5 - footY) / 5.0;
                if (nx * nx + ny * ny <= 1.0) p.Put(x, y, ash);
            }
        // Two logs crossed over the ash.
        for (int i = -8; i <= 8; ++i) {
            p.Put(footX + i, footY - i / 3, log);
            p.Put(footX + i, footY - i / 3 + 1, logDark);
            p.Put(footX + i, footY + i / 3 - 1, log);
            p.Put(footX + i, footY + i / 3, logDark);
        }
        // Ten stones round the ring, the front ones lit.
        for (int s = 0; s < 10; ++s) {
            const double a = 2.0 * kPi * s / 10.0;
            const int cx = footX + int(std::lround(12.0 * std::cos(a))), cy = footY + int(std::lround(6.0 * std::sin(a)));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -2; dx <= 1; ++dx)
                    if (std::abs(dx + 0.5) + std::abs(dy) * 1.5 <= 2.5)
                        p.Put(cx + dx, cy + dy, dy < 0 && std::sin(a) > 0 ? stone : stoneDark);
        }
        // The flames: three tongues swaying with the frame, hottest low in
        // the middle.
        const double phase = 2.0 * kPi * double(k) / double(n);
        const double tall = 25.0;
        for (int y = 0; y < footY + 2; ++y)
            for (int x = 0; x < w; ++x) {
                const double up = (footY + 1 - (y + 0.5)) / tall;
                if (up < 0.0) continue;
                double heat = 0.0;
                static const double tongues[3][3] = {{0.0, 1.0, 7.0}, {-4.5, 0.7, 4.5}, {4.5, 0.75, 4.5}};
                for (int j = 0; j < 3; ++j) {
                    const double reach = tongues[j][1] * (0.8 + 0.2 * std::sin(phase + j * 2.1));
                    if (up > reach) continue;
                    const double along = up / reach;
                    const double centre = footX + tongues[j][0] + 1.5 * std::sin(along * 4.0 + phase + j) * along;
                    const double half = tongues[j][2] * std::pow(1.0 - along, 0.8) + 0.5;
                    const double across = 1.0 - std::fabs(x + 0.5 - centre) / half;
                    if (across > 0) heat = std::max(heat, across * (1.0 - 0.4 * along));
                }
                heat += (Noise(x, y, int(k) * 17 + 3) - 50) / 500.0;
                if (heat > 0.75) p.Put(x, y, core);
                else if (heat > 0.5) p.Put(x, y, yellow);
                else if (heat > 0.3) p.Put(x, y, orange);
                else if (heat > 0.12) p.Put(x, y, red);
            }
        seq.frames.push_back(ToFrame(p, footX, footY, durations[k]));
    }
    return seq;
}

KitPxaSequence KitFeatureArt_Flames(const std::string &name, const std::vector<uint32_t> &durations, bool front)
{
    // Tongues: offset from the foot, height share, width, sway.
    struct Tongue {
        double offset, height, width, sway;
    };
    static const Tongue back[3] = {{0.0, 1.0, 8.0, 1.6}, {-5.0, 0.75, 5.0, 1.2}, {5.0, 0.8, 5.5, 1.4}};
    static const Tongue fore[3] = {{-3.0, 1.0, 5.0, 1.2}, {3.5, 0.85, 4.5, 1.0}, {0.0, 0.6, 7.0, 0.8}};
    const Tongue *tongues = front ? fore : back;
    const int w = front ? 20 : 26, h = front ? 18 : 36, footX = w / 2, footY = h - 3;
    const double tall = front ? 16.0 : 33.0;
    KitPxaSequence seq{name, {}};
    const size_t n = durations.size();
    for (size_t k = 0; k < n; ++k) {
        KitPxaFrame f;
        f.width = w;
        f.height = h;
        f.xOffset = footX;
        f.yOffset = footY;
        f.format = KIT_PXA_ARGB4444;
        f.duration = durations[k];
        f.pixels16.assign(size_t(w) * size_t(h), 0);
        const double phase = 2.0 * kPi * double(k) / double(n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double up = (footY + 1 - (y + 0.5)) / tall;  // 0 at the foot, 1 at the tallest tip
                if (up < -0.08) continue;
                double heat = 0.0;
                for (int j = 0; j < 3; ++j) {
                    const Tongue &t = tongues[j];
                    const double reach = t.height * (0.85 + 0.15 * std::sin(phase * 2 + j * 2.1));
                    if (up > reach) continue;
                    const double along = std::max(0.0, up) / reach;
                    const double centre = footX + t.offset + t.sway * std::sin(along * 5.0 + phase + j * 1.7) * along;
                    const double half = t.width * std::pow(1.0 - along, 0.7) + 0.5;
                    const double across = 1.0 - std::fabs(x + 0.5 - centre) / half;
                    if (across > 0) heat = std::max(heat, across * (1.0 - 0.35 * along));
                }
                heat += (Noise(x, y, int(k) * 13 + (front ? 1 : 2)) - 50) / 400.0;
                uint16_t v = 0;
                if (heat > 0.78) v = 0xFFFB;        // white-hot core
                else if (heat > 0.58) v = 0xFFD3;   // yellow
                else if (heat > 0.36) v = 0xFF80;   // orange
                else if (heat > 0.14) v = 0xCD30;   // red, thinning out
                f.pixels16[size_t(y) * size_t(w) + size_t(x)] = v;
            }
        seq.frames.push_back(std::move(f));
    }
    return seq;
}
