#include "datakit/ground_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "datakit/jpeg.h"

namespace {

constexpr int kCell = 16;                         // world units a cell
constexpr int kBlocks = KIT_GROUND_PICTURE / 32;  // blocks a picture side
constexpr int kNoise = 1024;                      // the noise tables' side
constexpr int kQuality = 72;                      // about 20 KB a picture

uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

float Smooth(float t) { return t * t * (3.f - 2.f * t); }

// Value noise summed over octaves from `largest` down to `smallest` pixels
// (`stretch` times wider across than down), in 0..1, wrapping at the table's
// side: the same for every map and run.
std::vector<float> MakeNoise(int largest, int smallest, float persistence, uint32_t seed, int stretch = 1)
{
    std::vector<float> t(size_t(kNoise) * kNoise, 0.f);
    float amplitude = 1.f;
    for (int period = largest, octave = 0; period >= smallest; period /= 2, ++octave) {
        const int across = period * stretch;
        const int latticeX = kNoise / across, latticeZ = kNoise / period;
        std::vector<float> value(size_t(latticeX) * latticeZ);
        for (int iz = 0; iz < latticeZ; ++iz)
            for (int ix = 0; ix < latticeX; ++ix) {
                const uint32_t h = Mix(uint32_t(ix) * 73856093u ^ uint32_t(iz) * 19349663u ^
                                       uint32_t(octave) * 83492791u ^ seed);
                value[size_t(iz) * latticeX + ix] = float(h & 0xFFFF) / 65535.f;
            }
        // Across a row, the lattice's columns blended down first.
        std::vector<float> fx(kNoise), column(size_t(latticeX) + 1);
        for (int x = 0; x < kNoise; ++x) fx[size_t(x)] = Smooth(float(x % across) / float(across));
        for (int z = 0; z < kNoise; ++z) {
            const int iz = z / period;
            const float fz = Smooth(float(z % period) / float(period));
            const float *upper = &value[size_t(iz % latticeZ) * latticeX];
            const float *lower = &value[size_t((iz + 1) % latticeZ) * latticeX];
            for (int ix = 0; ix <= latticeX; ++ix) {
                const size_t at = size_t(ix % latticeX);
                column[size_t(ix)] = upper[at] + (lower[at] - upper[at]) * fz;
            }
            float *out = &t[size_t(z) * kNoise];
            for (int x = 0; x < kNoise; ++x) {
                const int ix = x / across;
                const float left = column[size_t(ix)], right = column[size_t(ix) + 1];
                out[x] += amplitude * (left + (right - left) * fx[size_t(x)]);
            }
        }
        amplitude *= persistence;
    }
    // Stretched to fill 0..1 about its middle.
    float lo = 1e9f, hi = -1e9f;
    for (float v : t) lo = std::min(lo, v), hi = std::max(hi, v);
    for (float &v : t) v = (v - lo) / std::max(1e-6f, hi - lo);
    return t;
}

// Rolling patches, 128 down to 4 pixels.
const std::vector<float> &Patches()
{
    static const std::vector<float> table = MakeNoise(128, 4, 0.55f, 0x9e3779b9u);
    return table;
}

// Grain: tufts and pebbles of a few pixels.
const std::vector<float> &Grain()
{
    static const std::vector<float> table = MakeNoise(8, 1, 0.85f, 0x85ebca6bu);
    return table;
}

struct Rgb {
    float r, g, b;
};

Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb Lerp(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Colours a player reads as ground at once, none with more blue than red or
// green: the water's blue stays the only blue.
constexpr Rgb kBankGrass{142, 162, 86}, kPlain{92, 136, 56}, kHill{138, 114, 70}, kWoodFloor{46, 86, 36},
    kRock{128, 121, 108}, kSand{186, 168, 122};
constexpr Rgb kShore{80, 140, 192}, kShallow{50, 108, 176}, kDeep{22, 56, 128};

// The map's ground, read once for every pixel.
struct Ground {
    const KitTrqDesc *desc = nullptr;
    int width = 0, height = 0;          // cells
    std::vector<KitMinimapGround> kind;  // per cell
    std::vector<float> share;            // per cell, five: how much of each kind lies around it
    std::vector<float> corner;           // (width + 1) x (height + 1), as the battle reads them
    std::vector<float> slopeX, slopeZ;   // per corner, of the ground smoothed over a cell around
    // Per cell, to spare most pixels the work: 0 dry, 1 under water, 2 the
    // shore runs through it; whether sand may show; the one kind of ground
    // around it as far as a pixel's blend reaches, or -1.
    std::vector<uint8_t> wet, sandy;
    std::vector<int8_t> pure;
    // Per cell, its four corners' height and slopes (top left, top right,
    // bottom left, bottom right).
    struct Quad {
        float height[4], slopeX[4], slopeZ[4];
    };
    std::vector<Quad> quad;
    const std::vector<float> *noise = nullptr, *grain = nullptr;

    float Noise(int x, int z) const { return (*noise)[size_t(z & (kNoise - 1)) * kNoise + size_t(x & (kNoise - 1))]; }
    float Grain(int x, int z) const { return (*grain)[size_t(z & (kNoise - 1)) * kNoise + size_t(x & (kNoise - 1))]; }
    int Corner(int cx, int cz) const
    {
        return std::clamp(cz, 0, height) * (width + 1) + std::clamp(cx, 0, width);
    }
};

Ground ReadGround(const KitTrqDesc &s)
{
    Ground g;
    g.desc = &s;
    g.width = int(s.width);
    g.height = int(s.height);
    g.kind = KitTrq_GroundClasses(s);
    g.noise = &Patches();
    g.grain = &Grain();
    // A cell's ground is a little of its neighbours' too, so that a wood
    // with clearings reads as one wood and a border as a band, not a step.
    g.share.assign(g.kind.size() * 5, 0.f);
    for (int z = 0; z < g.height; ++z)
        for (int x = 0; x < g.width; ++x)
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ix = std::clamp(x + dx, 0, g.width - 1), iz = std::clamp(z + dz, 0, g.height - 1);
                    KitMinimapGround kind = g.kind[size_t(iz) * g.width + ix];
                    // Dry ground beside the water is bank.
                    if (kind == KitMinimapGround::Water) kind = KitMinimapGround::Low;
                    const float w = float((dx == 0 ? 2 : 1) * (dz == 0 ? 2 : 1)) / 16.f;
                    g.share[(size_t(z) * g.width + x) * 5 + size_t(kind)] += w;
                }
    const int cw = g.width + 1, ch = g.height + 1;
    g.corner.resize(size_t(cw) * ch);
    for (int z = 0; z < ch; ++z)
        for (int x = 0; x < cw; ++x)
            g.corner[size_t(z) * cw + x] = float(s.heights[size_t(std::min(z, g.height - 1)) * g.width +
                                                           size_t(std::min(x, g.width - 1))]);
    // The light falls by the lie of the land, not by every ripple: the
    // slopes come from the heights averaged over the corners around.
    std::vector<float> smooth(g.corner.size());
    for (int z = 0; z < ch; ++z)
        for (int x = 0; x < cw; ++x) {
            float sum = 0.f;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) sum += g.corner[size_t(g.Corner(x + dx, z + dz))];
            smooth[size_t(z) * cw + x] = sum / 9.f;
        }
    g.slopeX.resize(g.corner.size());
    g.slopeZ.resize(g.corner.size());
    for (int z = 0; z < ch; ++z)
        for (int x = 0; x < cw; ++x) {
            g.slopeX[size_t(z) * cw + x] =
                (smooth[size_t(g.Corner(x + 1, z))] - smooth[size_t(g.Corner(x - 1, z))]) / float(2 * kCell);
            g.slopeZ[size_t(z) * cw + x] =
                (smooth[size_t(g.Corner(x, z + 1))] - smooth[size_t(g.Corner(x, z - 1))]) / float(2 * kCell);
        }
    const float sea = float(s.seaLevel);
    g.wet.assign(g.kind.size(), 0);
    g.sandy.assign(g.kind.size(), 0);
    g.pure.assign(g.kind.size(), -1);
    g.quad.resize(g.kind.size());
    for (int z = 0; z < g.height; ++z)
        for (int x = 0; x < g.width; ++x) {
            const size_t cell = size_t(z) * g.width + x;
            float lo = 1e9f, hi = -1e9f;
            for (int k = 0; k < 4; ++k) {
                const size_t at = size_t(g.Corner(x + (k & 1), z + (k >> 1)));
                const float h = g.corner[at];
                g.quad[cell].height[k] = h;
                g.quad[cell].slopeX[k] = g.slopeX[at];
                g.quad[cell].slopeZ[k] = g.slopeZ[at];
                lo = std::min(lo, h);
                hi = std::max(hi, h);
            }
            if (s.seaLevel > 0) {
                g.wet[cell] = hi < sea ? 1 : lo >= sea ? 0 : 2;
                g.sandy[cell] = lo < sea + 5.f;
            }
            int kind = -1;
            for (int dz = -2; dz <= 2 && kind != -2; ++dz)
                for (int dx = -2; dx <= 2 && kind != -2; ++dx) {
                    const int ix = std::clamp(x + dx, 0, g.width - 1), iz = std::clamp(z + dz, 0, g.height - 1);
                    const float *share = &g.share[(size_t(iz) * g.width + ix) * 5];
                    int only = -2;
                    for (int k = 1; k < 5; ++k)
                        if (share[k] > 0.999f) only = k;
                    if (kind == -1) kind = only;
                    else if (kind != only) kind = -2;
                }
            g.pure[cell] = int8_t(kind < 0 ? -1 : kind);
        }
    return g;
}

// A corner value at a point of the cell, blended between its four corners.
float Bilinear(const float v[4], float fx, float fz)
{
    const float top = v[0] + (v[1] - v[0]) * fx, bottom = v[2] + (v[3] - v[2]) * fx;
    return top + (bottom - top) * fz;
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.f, 255.f)); }

// Each kind of ground with its own texture, and bare rock and sand, painted
// once into tiles of the noise tables' side (every term wraps with them), so
// that a map's pixel only looks its textures up.
enum Tile { kTileRock = 5, kTileSand = 6, kTiles = 7 };

const std::vector<uint8_t> &Tiles()
{
    static const std::vector<uint8_t> tiles = [] {
        const std::vector<float> &noise = Patches(), &grain = Grain();
        // Broad dry patches, and grain drawn out across the slope's lines.
        const std::vector<float> broad = MakeNoise(512, 16, 0.55f, 0xc2b2ae35u);
        const std::vector<float> streaks = MakeNoise(8, 1, 0.85f, 0x27d4eb2fu, 4);
        auto at = [](const std::vector<float> &t, int x, int z) {
            return t[size_t(z & (kNoise - 1)) * kNoise + size_t(x & (kNoise - 1))];
        };
        std::vector<uint8_t> out(size_t(kTiles) * kNoise * kNoise * 3);
        for (int z = 0; z < kNoise; ++z)
            for (int x = 0; x < kNoise; ++x) {
                const float fine = at(grain, x, z) - 0.5f;       // tufts of a few pixels
                const float mid = at(noise, x + 517, z + 263) - 0.5f;  // patches of tens of pixels
                Rgb c[kTiles] = {};
                c[int(KitMinimapGround::Low)] = Scale(kBankGrass, 1.f + 0.25f * mid + 0.3f * fine);
                const float streak = at(streaks, x + 101, z + 733) - 0.5f;
                c[int(KitMinimapGround::High)] = Scale(kHill, 1.f + 0.25f * mid + 0.2f * streak + 0.25f * fine);
                // Clumps of undergrowth and shade between them.
                const float clump = std::clamp((at(noise, x * 3 + 41, z * 3 + 919) - 0.45f) * 4.f, 0.f, 1.f);
                c[int(KitMinimapGround::Wood)] = Scale(kWoodFloor, 0.75f + 0.55f * clump + 0.35f * fine);
                const float dry = std::clamp((at(broad, x + 97, z + 401) - 0.6f) * 2.5f, 0.f, 0.7f);
                c[int(KitMinimapGround::Plain)] =
                    Scale(Lerp(kPlain, Rgb{132, 140, 68}, dry), 1.f + 0.22f * mid + 0.32f * fine);
                c[kTileRock] = Scale(kRock, 0.8f + 0.45f * at(grain, x + 19, z + 5));
                c[kTileSand] = Scale(kSand, 0.9f + 0.2f * at(grain, x + 71, z + 13));
                for (int k = 1; k < kTiles; ++k) {
                    uint8_t *p = &out[((size_t(k) * kNoise + size_t(z)) * kNoise + size_t(x)) * 3];
                    p[0] = Byte(c[k].r);
                    p[1] = Byte(c[k].g);
                    p[2] = Byte(c[k].b);
                }
            }
        return out;
    }();
    return tiles;
}

// What changes slowly across the ground, sampled every kStep pixels and
// blended between the samples: how much of each kind of ground shows, bare
// rock, sand and the light. The texture stays a pixel fine.
constexpr int kStep = 4;  // the blend below divides by its square, 16

struct Fields {
    float weight[5];  // of each kind of ground, summing to 1
    float rock, sand, light;
};

// The kinds of ground of the four cells around, from a point pushed about by
// the noise, so that their borders wind instead of following the grid.
void Blend(const Ground &g, size_t cell, int x, int z, float weight[5])
{
    for (int k = 0; k < 5; ++k) weight[k] = 0.f;
    if (g.pure[cell] >= 0) {
        weight[g.pure[cell]] = 1.f;
        return;
    }
    const float wx = float(x) + 22.f * (g.Noise(x / 2 + 211, z / 2 + 89) - 0.5f);
    const float wz = float(z) + 22.f * (g.Noise(x / 2 + 641, z / 2 + 577) - 0.5f);
    const float u = wx / kCell - 0.5f, v = wz / kCell - 0.5f;
    const int cx = int(std::floor(u)), cz = int(std::floor(v));
    const float fu = u - float(cx), fv = v - float(cz);
    for (int k = 0; k < 4; ++k) {
        const int ix = std::clamp(cx + (k & 1), 0, g.width - 1), iz = std::clamp(cz + (k >> 1), 0, g.height - 1);
        const float w = ((k & 1) ? fu : 1.f - fu) * ((k >> 1) ? fv : 1.f - fv);
        const float *share = &g.share[(size_t(iz) * g.width + ix) * 5];
        for (int kind = 1; kind < 5; ++kind) weight[kind] += w * share[kind];
    }
    // Sharpened, so that a border is a band of blend, not a smear.
    float total = 0.f;
    for (int k = 1; k < 5; ++k) total += (weight[k] = weight[k] * weight[k]);
    for (int k = 1; k < 5; ++k) weight[k] = weight[k] / total;
}

Fields FieldsAt(const Ground &g, int x, int z)
{
    const int cx = std::min(x / kCell, g.width - 1), cz = std::min(z / kCell, g.height - 1);
    const size_t cell = size_t(cz) * g.width + size_t(cx);
    const Ground::Quad &q = g.quad[cell];
    const float fx = float(x - cx * kCell) / kCell, fz = float(z - cz * kCell) / kCell;
    Fields f;
    Blend(g, cell, x, z, f.weight);
    // Bare rock where the ground is too steep to climb.
    const float sx = Bilinear(q.slopeX, fx, fz), sz = Bilinear(q.slopeZ, fx, fz);
    const float steep = std::sqrt(sx * sx + sz * sz);
    f.rock = std::clamp((steep - 0.3f) / 0.3f, 0.f, 0.85f);
    // Sand where the ground rises from the water.
    f.sand = 0.f;
    if (g.sandy[cell]) {
        const float height = Bilinear(q.height, fx, fz);
        f.sand = 0.9f * std::clamp(1.f - (height - float(g.desc->seaLevel)) / 5.f, 0.f, 1.f);
    }
    // Light from the upper left.
    const float lx = -0.55f, ly = 0.7f, lz = -0.45f;
    const float lit = (-sx * lx + ly - sz * lz) / std::sqrt(sx * sx + 1.f + sz * sz) / ly;
    f.light = std::clamp(1.f + 0.9f * (lit - 1.f), 0.6f, 1.3f);
    return f;
}

// Water at world point (x, z), darker where deeper.
Rgb Water(const Ground &g, size_t cell, int x, int z)
{
    const int cx = int(cell % size_t(g.width)), cz = int(cell / size_t(g.width));
    const float fx = float(x - cx * kCell) / kCell, fz = float(z - cz * kCell) / kCell;
    const float height = Bilinear(g.quad[cell].height, fx, fz);
    const float depth = std::max(0.f, float(g.desc->seaLevel) - height);
    const Rgb c = depth < 3.f ? Lerp(kShore, kShallow, depth / 3.f)
                              : Lerp(kShallow, kDeep, std::min(1.f, (depth - 3.f) / 10.f));
    // Ripples drawn out across the current, and a faint glitter.
    const float ripple = g.Noise(x / 2 + 700, z * 2 + 50);
    return Scale(c, 0.9f + 0.18f * ripple + 0.08f * (g.Grain(x, z * 2) - 0.5f));
}

// The fields in 256ths, for integer blending between the samples: the
// pictures come out the same from every build.
struct FixedFields {
    int32_t weight[5], rock, sand, light;
};

FixedFields Fixed(const Fields &f)
{
    auto q = [](float v) { return int32_t(v * 256.f + 0.5f); };
    return {{0, q(f.weight[1]), q(f.weight[2]), q(f.weight[3]), q(f.weight[4])}, q(f.rock), q(f.sand), q(f.light)};
}

// One pixel of dry ground at world point (x, z) with its fields.
void Land(const uint8_t *tiles, const FixedFields &f, int x, int z, uint8_t *out)
{
    const size_t at = (size_t(z & (kNoise - 1)) * kNoise + size_t(x & (kNoise - 1))) * 3;
    constexpr size_t kTileBytes = size_t(kNoise) * kNoise * 3;
    int32_t c[3] = {0, 0, 0};
    for (int k = 1; k < 5; ++k)
        if (f.weight[k] > 0) {
            const uint8_t *t = tiles + size_t(k) * kTileBytes + at;
            for (int i = 0; i < 3; ++i) c[i] += f.weight[k] * t[i];
        }
    for (int i = 0; i < 3; ++i) c[i] = (c[i] + 128) >> 8;
    if (f.rock > 0) {
        const uint8_t *t = tiles + size_t(kTileRock) * kTileBytes + at;
        for (int i = 0; i < 3; ++i) c[i] = (c[i] * (256 - f.rock) + t[i] * f.rock + 128) >> 8;
    }
    if (f.sand > 0) {
        const uint8_t *t = tiles + size_t(kTileSand) * kTileBytes + at;
        for (int i = 0; i < 3; ++i) c[i] = (c[i] * (256 - f.sand) + t[i] * f.sand + 128) >> 8;
    }
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(std::clamp((c[i] * f.light + 128) >> 8, 0, 255));
}

// What the pictures' ids follow from. Integer arithmetic only: the map file
// (and so its fingerprint) is the same from every build of the kit, even
// where the pictures' float rounding differs.
uint32_t TerrainKey(const KitTrqDesc &s)
{
    uint32_t h = 2166136261u;
    auto feed = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
    };
    feed(s.width);
    feed(s.height);
    feed(s.seaLevel);
    for (uint8_t v : s.heights) feed(v);
    for (uint16_t v : s.featureLayer) feed(v);
    for (const std::string &name : s.featureNames)
        for (char c : name) feed(uint8_t(c));
    return Mix(h);
}

// The pictures of a map whose first id is `first`, a picture 16 x 16 blocks.
KitFileList PaintPictures(const KitTrqDesc &s, uint32_t first, int across, int down)
{
    const Ground g = ReadGround(s);
    const uint8_t *tiles = Tiles().data();
    KitFileList files;
    // Pixels past the map's edge repeat its last ones.
    const int lastX = int(s.width) * kCell - 1, lastZ = int(s.height) * kCell - 1;
    // The fields of the whole map, a sample every kStep pixels and one past
    // the last pixel.
    const int fw = lastX / kStep + 2, fh = lastZ / kStep + 2;
    std::vector<FixedFields> fields(size_t(fw) * fh);
    for (int j = 0; j < fh; ++j)
        for (int i = 0; i < fw; ++i)
            fields[size_t(j) * fw + i] = Fixed(FieldsAt(g, std::min(i * kStep, lastX), std::min(j * kStep, lastZ)));
    std::vector<uint8_t> rgba(size_t(KIT_GROUND_PICTURE) * KIT_GROUND_PICTURE * 4);
    for (int pz = 0; pz < down; ++pz)
        for (int px = 0; px < across; ++px) {
            for (int y = 0; y < KIT_GROUND_PICTURE; ++y) {
                uint8_t *row = &rgba[size_t(y) * KIT_GROUND_PICTURE * 4];
                if (pz * KIT_GROUND_PICTURE + y > lastZ) {
                    std::copy(row - KIT_GROUND_PICTURE * 4, row, row);
                    continue;
                }
                const int z = pz * KIT_GROUND_PICTURE + y;
                const int cz = z / kCell, j = z / kStep, tz = z % kStep;
                const FixedFields *top = &fields[size_t(j) * fw], *bottom = top + fw;
                for (int xi = 0; xi < KIT_GROUND_PICTURE; ++xi) {
                    uint8_t *p = row + xi * 4;
                    const int x = px * KIT_GROUND_PICTURE + xi;
                    if (x > lastX) {
                        std::copy(p - 4, p, p);
                        continue;
                    }
                    const size_t cell = size_t(cz) * g.width + size_t(x / kCell);
                    p[3] = 255;
                    if (g.wet[cell] == 1 || (g.wet[cell] == 2 && KitTrq_IsWater(s, x, z))) {
                        const Rgb c = Water(g, cell, x, z);
                        p[0] = Byte(c.r);
                        p[1] = Byte(c.g);
                        p[2] = Byte(c.b);
                        continue;
                    }
                    const int i = x / kStep, tx = x % kStep;
                    const FixedFields &a = top[i], &b = top[i + 1], &d = bottom[i], &e = bottom[i + 1];
                    const int wa = (kStep - tx) * (kStep - tz), wb = tx * (kStep - tz), wd = (kStep - tx) * tz,
                              we = tx * tz;
                    auto mix = [&](int32_t FixedFields::*m) {
                        return (a.*m * wa + b.*m * wb + d.*m * wd + e.*m * we + 8) >> 4;
                    };
                    FixedFields f;
                    f.weight[0] = 0;
                    for (int k = 1; k < 5; ++k)
                        f.weight[k] =
                            (a.weight[k] * wa + b.weight[k] * wb + d.weight[k] * wd + e.weight[k] * we + 8) >> 4;
                    f.rock = mix(&FixedFields::rock);
                    f.sand = mix(&FixedFields::sand);
                    f.light = mix(&FixedFields::light);
                    Land(tiles, f, x, z, p);
                }
            }
            char path[32];
            std::snprintf(path, sizeof path, "terrain/%08x.jpg", first + uint32_t(pz * across + px));
            files.push_back({path, Kit_EncodeJpeg(rgba.data(), KIT_GROUND_PICTURE, KIT_GROUND_PICTURE, kQuality)});
        }
    return files;
}

// Painted maps, kept for the process: tests build the same demo maps again
// and again.
struct Painted {
    KitTrqDesc ground;  // heights, sea, features: what the pictures show
    KitFileList files;
};
std::mutex g_paintedLock;
std::map<uint32_t, std::vector<Painted>> g_painted;

bool SameGround(const KitTrqDesc &a, const KitTrqDesc &b)
{
    return a.width == b.width && a.height == b.height && a.seaLevel == b.seaLevel && a.heights == b.heights &&
           a.featureLayer == b.featureLayer && a.featureNames == b.featureNames;
}

}  // namespace

bool KitGround_LooksWet(uint8_t r, uint8_t g, uint8_t b) { return int(b) >= std::max(int(r), int(g)) + 24; }

void KitGround_AddPictures(KitFileList &files, KitTrqDesc &s)
{
    if (s.width < 2 || s.height < 2 || s.heights.size() < size_t(s.width) * s.height) return;
    const int bw = int(s.width) / 2, bh = int(s.height) / 2;
    const int across = (bw + kBlocks - 1) / kBlocks, down = (bh + kBlocks - 1) / kBlocks;
    if (across * down > 0x10000) return;
    // A map's pictures take ids of their own, 65536 a map.
    const uint32_t key = TerrainKey(s);
    const uint32_t first = KIT_GROUND_FIRST_ID | (key & 0x7FFF0000u);
    s.chunkIds.clear();
    s.blockColumns.clear();
    s.blockRows.clear();
    for (int bz = 0; bz < bh; ++bz)
        for (int bx = 0; bx < bw; ++bx) {
            s.chunkIds.push_back(first + uint32_t((bz / kBlocks) * across + bx / kBlocks));
            s.blockColumns.push_back(uint8_t(bx % kBlocks));
            s.blockRows.push_back(uint8_t(bz % kBlocks));
        }
    std::lock_guard<std::mutex> hold(g_paintedLock);
    std::vector<Painted> &known = g_painted[key];
    for (const Painted &p : known)
        if (SameGround(p.ground, s)) {
            files.insert(files.end(), p.files.begin(), p.files.end());
            return;
        }
    Painted p;
    p.ground.width = s.width;
    p.ground.height = s.height;
    p.ground.seaLevel = s.seaLevel;
    p.ground.heights = s.heights;
    p.ground.featureLayer = s.featureLayer;
    p.ground.featureNames = s.featureNames;
    p.files = PaintPictures(s, first, across, down);
    files.insert(files.end(), p.files.begin(), p.files.end());
    known.push_back(std::move(p));
}
