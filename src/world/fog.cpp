#include "world/fog.h"

#include <cmath>
#include <cstring>
#include "core/simd.h"

#include "core/mem.h"
#include "world/terrain.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

int g_FogRevealAll = 0;
int g_FogLocalSeat = 1;
GameWorld *g_FogWorld = nullptr;

// One unit slot's sight cells for the key it was computed with, kept as runs
// of consecutive cells of a row (start index row x width + column, length).
// Shared by every seat: a unit's sight does not depend on who looks.
struct SightCacheEntry {
    int32_t anchorX, anchorZ;
    int32_t *runs;         // start, length pairs
    int32_t capacity;      // int32 values the array holds
    int32_t count;         // int32 values in use (two a run)
    int32_t top;
    int32_t height;
    int32_t radius;        // kept whole, so no two radii share a key
    uint8_t valid;
};

SightCacheEntry g_SightCache[FOG_SIGHT_CACHE_SLOTS];
int32_t *g_RunScratch = nullptr;
int32_t g_RunScratchCapacity = 0;

// The entries' run arrays come out of large blocks, so a cold update (after
// a load every unit is new) makes a few allocations, not one per unit. An
// entry that outgrows its array takes a new one; the old one stays in its
// block until the cache is emptied. Power-of-two sizes bound that waste by
// what is in use.
struct RunBlock {
    RunBlock *next;
    size_t used, capacity;  // int32 values
    int32_t values[1];
};
RunBlock *g_RunBlocks = nullptr;
constexpr size_t kRunBlockValues = 1 << 16;

int32_t *TakeRunArray(size_t values)
{
    if (!g_RunBlocks || g_RunBlocks->capacity - g_RunBlocks->used < values) {
        const size_t capacity = values > kRunBlockValues ? values : kRunBlockValues;
        RunBlock *b = (RunBlock *)Mem_Alloc(sizeof(RunBlock) + capacity * sizeof(int32_t));
        if (!b) return nullptr;
        b->next = g_RunBlocks;
        b->used = 0;
        b->capacity = capacity;
        g_RunBlocks = b;
    }
    int32_t *p = g_RunBlocks->values + g_RunBlocks->used;
    g_RunBlocks->used += values;
    return p;
}

void FreeRunBlocks()
{
    while (g_RunBlocks) {
        RunBlock *next = g_RunBlocks->next;
        Mem_Free(g_RunBlocks);
        g_RunBlocks = next;
    }
}

using u128 = unsigned __int128;

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint8_t StartValue(const GameWorld *w) { return w->lineup.noMapping ? FOG_EXPLORED : FOG_UNSEEN; }

size_t MapCells(const GameWorld *w) { return (size_t)w->fogWidth * (size_t)w->fogHeight; }

// Which owners' units a seat sees with: its own and those of human seats on
// its team (team 1 or more) when it is human itself.
void SightOwners(const GameWorld *w, int seat, bool out[11])
{
    for (int p = 0; p <= 10; ++p) out[p] = p == seat;
    const LineupSlot &own = w->lineup.slots[seat - 1];
    if (own.kind != LINEUP_HUMAN || own.team < 1) return;
    for (int p = 1; p <= 8; ++p) {
        const LineupSlot &other = w->lineup.slots[p - 1];
        if (other.kind == LINEUP_HUMAN && other.team == own.team) out[p] = true;
    }
}

constexpr size_t kScanPad = 64;

// The lowest and highest floor of the grid last seen, for the 16-bit scan.
const int16_t *g_FloorOf = nullptr;
int32_t g_FloorMin = 0, g_FloorMax = 0;

void NoteFloorRange(const int16_t *floor, size_t cells)
{
    int32_t lo = 32767, hi = -32768;
    for (size_t i = 0; i < cells; ++i) {
        lo = floor[i] < lo ? floor[i] : lo;
        hi = floor[i] > hi ? floor[i] : hi;
    }
    g_FloorOf = floor;
    g_FloorMin = lo;
    g_FloorMax = hi;
}

// The lowest ground of each fog cell, never below the sea level, sampled
// every 8 world units. Built once after Fog_Init.
void BuildFloorGrid(GameWorld *w)
{
    const size_t cells = MapCells(w);
    // 64 cells of padding: the sight scan reads whole blocks of a row.
    int16_t *floor = (int16_t *)Mem_Alloc((cells + kScanPad) * sizeof(int16_t));
    if (!floor) return;
    for (size_t i = 0; i < cells + kScanPad; ++i) floor[i] = 32767;
    for (int z = 4; z < w->mapHeight; z += 8) {
        int16_t *row = floor + (size_t)(z / FOG_CELL_SIZE) * w->fogWidth;
        for (int x = 4; x < w->mapWidth; x += 8) {
            int h = Terrain_GetHeight(w, x, z);
            if (h < w->seaLevel) h = w->seaLevel;
            int16_t &cell = row[x / FOG_CELL_SIZE];
            if (h < cell) cell = (int16_t)h;
        }
    }
    for (size_t i = 0; i < cells; ++i)
        if (floor[i] == 32767) floor[i] = 0;
    w->fogFloor = floor;
    NoteFloorRange(floor, cells);
    Fog_FreeSightCache();  // its entries were made without the grid
}

// floor(sqrt(v)) for 0 <= v < 2^62, exact.
int64_t IntSqrt(int64_t v)
{
    if (v <= 0) return 0;
    int64_t r = (int64_t)std::sqrt((double)v);
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// The cells of one row of a unit's box that its sight covers, appended to
// the map and to the run list. Wide: the height rule needs 128 bits.
template <bool Wide>
void ScanRow(uint8_t *map, size_t base, int64_t c0, int64_t c1, int64_t cx, int64_t dr2, int64_t R2,
             const int16_t *floorRow, int64_t top, int64_t height, int64_t S, int32_t *runs, int32_t room,
             int32_t &used)
{
    const uint64_t lhsScale = 1024u * (uint64_t)height * (uint64_t)height;
    int64_t runStart = -1;
    for (int64_t col = c0; col <= c1 + 1; ++col) {
        bool seen = false;
        if (col <= c1) {
            const int64_t dc = col - cx;
            const int64_t d2 = dc * dc + dr2;
            seen = d2 < 3;
            if (!seen && d2 <= R2) {
                const int64_t rise = floorRow ? top - floorRow[col] : height;
                if (rise > 0) {
                    if constexpr (Wide) {
                        const u128 reach = (u128)(uint64_t)rise * (uint64_t)S;
                        seen = (u128)lhsScale * (uint64_t)d2 <= reach * reach;
                    } else {
                        const uint64_t reach = (uint64_t)rise * (uint64_t)S;
                        seen = lhsScale * (uint64_t)d2 <= reach * reach;
                    }
                }
            }
        }
        if (seen) {
            map[base + col] = FOG_IN_SIGHT;
            if (runStart < 0) runStart = col;
        } else if (runStart >= 0) {
            if (used + 2 <= room) {
                runs[used++] = (int32_t)(base + runStart);
                runs[used++] = (int32_t)(col - runStart);
            }
            runStart = -1;
        }
    }
}

// Sets n cells to FOG_IN_SIGHT. Runs are short (tens of cells), where a
// call to memset costs more than the stores: overlapping 16- and 8-byte
// stores that never reach past the run.
inline void FillSight(uint8_t *p, size_t n)
{
#if QV_SSE2
    if (n >= 16) {
        const __m128i two = _mm_set1_epi8(FOG_IN_SIGHT);
        uint8_t *const end = p + n;
        // (The empty asm keeps the compiler from turning the loop back into a memset call.)
        for (; p + 16 < end; p += 16) {
            _mm_storeu_si128((__m128i *)p, two);
            __asm__("" : "+r"(p));
        }
        _mm_storeu_si128((__m128i *)(end - 16), two);
        return;
    }
#endif
    if (n >= 8) {
        // Eight cells a store, the last store ending at the run's end: a
        // run of any length (the vector path above takes 16 or more).
        const uint64_t v = 0x0202020202020202ull;
        for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(p + i, &v, 8);
        std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 4) {
        const uint32_t v = 0x02020202u;
        std::memcpy(p, &v, 4);
        std::memcpy(p + n - 4, &v, 4);
    } else {
        for (size_t i = 0; i < n; ++i) p[i] = FOG_IN_SIGHT;
    }
}

// The least rise that lets a unit of one sight distance and height see each
// cell of its box: the height rule solved once per (S, height) instead of per
// cell. A cell at offset (dc, dr) is in sight when top - floor >= the entry:
// INT32_MIN where d2 < 3 (always seen), INT32_MAX beyond the radius (never).
struct RiseTable {
    int32_t S, height;
    int32_t Rt;       // rows 0..Rt, columns -Rt..Rt
    int32_t *least;   // (Rt + 1) rows of 2 Rt + 1
    int16_t *least16; // the same clamped to 16 bits (see ScanWithTable)
    int32_t *reach;   // columns each side a row scans; -1: the row is skipped
};

// Radii above this keep the per-cell rule: their tables would be large and
// such sight is rare.
constexpr int64_t kRiseTableMaxR = 128;
constexpr int kRiseTables = 32;
RiseTable g_RiseTables[kRiseTables];
int g_RiseTableNext = 0;

void FreeRiseTables()
{
    for (RiseTable &t : g_RiseTables) {
        Mem_FreeIfSet(t.least);
        Mem_FreeIfSet(t.least16);
        Mem_FreeIfSet(t.reach);
        t = RiseTable{};
    }
    g_RiseTableNext = 0;
}

const RiseTable *FindRiseTable(int32_t S, int32_t height, int64_t R)
{
    for (const RiseTable &t : g_RiseTables)
        if (t.least && t.S == S && t.height == height) return &t;
    RiseTable &t = g_RiseTables[g_RiseTableNext];
    g_RiseTableNext = (g_RiseTableNext + 1) % kRiseTables;
    Mem_FreeIfSet(t.least);
    Mem_FreeIfSet(t.least16);
    Mem_FreeIfSet(t.reach);
    t = RiseTable{};
    const int64_t R2 = R * R, Rt = R > 1 ? R : 1, W = 2 * Rt + 1;
    const int64_t maxD2 = 2 * Rt * Rt;
    int32_t *byD2 = (int32_t *)Mem_Alloc((size_t)(maxD2 + 1) * sizeof(int32_t));
    t.least = (int32_t *)Mem_Alloc(((size_t)((Rt + 1) * W) + kScanPad) * sizeof(int32_t));
    t.least16 = (int16_t *)Mem_Alloc(((size_t)((Rt + 1) * W) + kScanPad) * sizeof(int16_t));
    t.reach = (int32_t *)Mem_Alloc((size_t)(Rt + 1) * sizeof(int32_t));
    if (!byD2 || !t.least || !t.least16 || !t.reach) {
        Mem_FreeIfSet(byD2);
        Mem_FreeIfSet(t.least);
        Mem_FreeIfSet(t.least16);
        Mem_FreeIfSet(t.reach);
        t = RiseTable{};
        return nullptr;
    }
    // seen: rise > 0 and 1024 d2 height^2 <= (rise S)^2; the least rise
    // grows with d2, so one pass finds them all.
    const u128 scale = (u128)1024 * (uint64_t)height * (uint64_t)height;
    uint64_t rise = 1;
    for (int64_t d2 = 0; d2 <= maxD2; ++d2) {
        if (d2 < 3) {
            byD2[d2] = INT32_MIN;
        } else if (d2 > R2) {
            byD2[d2] = INT32_MAX;
        } else {
            const u128 need = scale * (uint64_t)d2;
            while ((u128)(rise * (uint64_t)S) * (rise * (uint64_t)S) < need) ++rise;
            byD2[d2] = rise > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)rise;
        }
    }
    for (int64_t dr = 0; dr <= Rt; ++dr) {
        const int64_t dr2 = dr * dr;
        t.reach[dr] = dr2 > R2 && dr2 >= 3 ? -1 : (int32_t)IntSqrt((R2 > 2 ? R2 : 2) - dr2);
        for (int64_t dc = -Rt; dc <= Rt; ++dc) t.least[dr * W + dc + Rt] = byD2[dc * dc + dr2];
    }
    for (size_t i = 0; i < kScanPad; ++i) t.least[(size_t)((Rt + 1) * W) + i] = INT32_MAX;
    for (size_t i = 0; i < (size_t)((Rt + 1) * W) + kScanPad; ++i)
        t.least16[i] = (int16_t)(t.least[i] < -32768 ? -32768 : t.least[i] > 32767 ? 32767 : t.least[i]);
    Mem_Free(byD2);
    t.S = S;
    t.height = height;
    t.Rt = (int32_t)Rt;
    return &t;
}

// Bit i set where cell i of a block of 64 is in sight: top - floor[i] >=
// least[i]. Reads all 64 cells; the caller masks those past its row.
uint64_t SeenBits(const int16_t *floor, const int32_t *least, int32_t top)
{
#if QV_SSE2
    const __m128i topv = _mm_set1_epi32(top);
    uint64_t notSeen = 0;
    for (int k = 0; k < 64; k += 16) {
        __m128i below[4];
        for (int h = 0; h < 2; ++h) {
            const __m128i f = _mm_loadu_si128((const __m128i *)(floor + k + 8 * h));
            const __m128i sign = _mm_srai_epi16(f, 15);
            const __m128i lo = _mm_unpacklo_epi16(f, sign), hi = _mm_unpackhi_epi16(f, sign);
            const __m128i l0 = _mm_loadu_si128((const __m128i *)(least + k + 8 * h));
            const __m128i l1 = _mm_loadu_si128((const __m128i *)(least + k + 8 * h + 4));
            below[2 * h] = _mm_cmpgt_epi32(l0, _mm_sub_epi32(topv, lo));
            below[2 * h + 1] = _mm_cmpgt_epi32(l1, _mm_sub_epi32(topv, hi));
        }
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(below[0], below[1]), _mm_packs_epi32(below[2], below[3]));
        notSeen |= (uint64_t)(uint32_t)_mm_movemask_epi8(bytes) << k;
    }
    return ~notSeen;
#else
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= (uint64_t)(top - (int32_t)floor[i] >= least[i]) << i;
    return bits;
#endif
}

// As SeenBits in 16 bits, reading only the first `count` cells rounded up
// to 16 (at most 64; the bits past those are set, and the caller masks what
// lies past its row): top - floor saturates, and the caller makes sure no
// rise it can meet comes near the saturation, so the answers are the same.
// With `mark` set, the cells in sight among the first `count` (at most 64)
// are set to FOG_IN_SIGHT in mark[] too, and every other byte the blocks
// cover is written back as it was: the caller makes sure the blocks lie
// inside the map.
uint64_t SeenBits16(const int16_t *floor, const int16_t *least, int16_t top, int count, uint8_t *mark)
{
#if QV_SSE2
    const __m128i topv = _mm_set1_epi16(top);
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i two = _mm_set1_epi8(FOG_IN_SIGHT);
    uint64_t notSeen = 0;
    const int end = count < 64 ? count : 64;
    for (int k = 0; k < end; k += 16) {
        const __m128i r0 = _mm_subs_epi16(topv, _mm_loadu_si128((const __m128i *)(floor + k)));
        const __m128i r1 = _mm_subs_epi16(topv, _mm_loadu_si128((const __m128i *)(floor + k + 8)));
        const __m128i b0 = _mm_cmpgt_epi16(_mm_loadu_si128((const __m128i *)(least + k)), r0);
        const __m128i b1 = _mm_cmpgt_epi16(_mm_loadu_si128((const __m128i *)(least + k + 8)), r1);
        const __m128i no = _mm_packs_epi16(b0, b1);  // 0xFF: not in sight
        notSeen |= (uint64_t)(uint32_t)_mm_movemask_epi8(no) << k;
        if (mark) {
            const int left = end - k < 16 ? end - k : 16;
            const __m128i seen = _mm_andnot_si128(no, _mm_cmpgt_epi8(_mm_set1_epi8((char)left), lane));
            const __m128i old = _mm_loadu_si128((const __m128i *)(mark + k));
            _mm_storeu_si128((__m128i *)(mark + k), _mm_or_si128(_mm_andnot_si128(seen, old), _mm_and_si128(seen, two)));
        }
    }
    return ~notSeen;
#else
    uint64_t bits = ~0ull;
    for (int i = 0; i < count && i < 64; ++i)
        if ((int32_t)top - floor[i] < least[i]) bits &= ~(1ull << i);
        else if (mark) mark[i] = FOG_IN_SIGHT;
    return bits;
#endif
}

constexpr int64_t kAheadRows = 3;

// The cells of the rows r0..r1 of a unit's box that its sight covers, through
// the unit's rise table; the same cells and runs as ScanRow.
void ScanWithTable(uint8_t *map, size_t cells, const int16_t *floor, int64_t fogWidth, const RiseTable &t, int64_t cx, int64_t cz,
                   int64_t c0, int64_t c1, int64_t r0, int64_t r1, int32_t top, int32_t *runs, int32_t room,
                   int32_t &used)
{
    // 16 bits do when every rise the unit can meet lies in [-32768, 32766]
    // and top fits: then no subtraction saturates, and a least rise clamped
    // to 32767 is never reached, as the unclamped one was not.
    const bool narrow = top >= -32768 && top <= 32767 && floor == g_FloorOf && top - g_FloorMin <= 32766 &&
                        top - g_FloorMax >= -32768;
    const int64_t W = 2 * (int64_t)t.Rt + 1;
    for (int64_t row = r0; row <= r1; ++row) {
        const int64_t dr = row < cz ? cz - row : row - cz;
        if (dr > t.Rt || t.reach[dr] < 0) continue;
        const int64_t reach = t.reach[dr];
        const int64_t a = cx - reach > c0 ? cx - reach : c0, b = cx + reach < c1 ? cx + reach : c1;
        if (a > b) continue;
        const int n = (int)(b - a + 1);
        const size_t base = (size_t)row * (size_t)fogWidth;
        uint8_t *m = map + base + a;
        const int16_t *fl = floor + base + a;
        const int32_t *least = t.least + dr * W + (a - cx + t.Rt);
        const int16_t *least16 = t.least16 + dr * W + (a - cx + t.Rt);
        // The rows lie a map row apart, too far for the hardware to guess:
        // ask for the floor and the map a few rows ahead.
        if (row + kAheadRows <= r1) {
            const size_t ahead = base + (size_t)kAheadRows * (size_t)fogWidth + a;
            __builtin_prefetch(floor + ahead);
            __builtin_prefetch(floor + ahead + n - 1);
            __builtin_prefetch(map + ahead, 1);
            __builtin_prefetch(map + ahead + n - 1, 1);
        }
        // The 16-bit test marks the row's cells in sight itself, 16 at a
        // time, when every block it reads lies inside the map; else the runs
        // are filled one by one below.
        const int lastBlock = (n - 1) & ~63;
        const bool mark = narrow && (size_t)(base + a) + (size_t)(lastBlock + ((n - lastBlock + 15) & ~15)) <= cells;
        // Runs of the row from its bit mask; the cells past the row are
        // masked off, so the last run ends there.
        int start = -1;
        for (int w0 = 0; w0 < n; w0 += 64) {
            uint64_t bits = mark     ? SeenBits16(fl + w0, least16 + w0, (int16_t)top, n - w0, m + w0)
                            : narrow ? SeenBits16(fl + w0, least16 + w0, (int16_t)top, n - w0, nullptr)
                                     : SeenBits(fl + w0, least + w0, top);
            if (n - w0 < 64) bits &= (1ull << (n - w0)) - 1;
            for (int pos = 0; pos < 64;) {
                const uint64_t flips = (start < 0 ? bits : ~bits) & (~0ull << pos);
                if (!flips) break;
                const int j = __builtin_ctzll(flips);
                if (start < 0) {
                    start = w0 + j;
                } else {
                    if (!mark) FillSight(m + start, (size_t)(w0 + j - start));
                    if (used + 2 <= room) {
                        runs[used++] = (int32_t)(base + a + start);
                        runs[used++] = w0 + j - start;
                    }
                    start = -1;
                }
                pos = j + 1;
            }
        }
        if (start >= 0) {
            if (!mark) FillSight(m + start, (size_t)(n - start));
            if (used + 2 <= room) {
                runs[used++] = (int32_t)(base + a + start);
                runs[used++] = n - start;
            }
        }
    }
}

// A cached unit's runs put in sight again. A run shorter than 16 cells
// whose block of 16 lies inside the map is written as that block, the cells
// past the run written back as they were: one store in place of a choice
// among store widths by the run's length.
void ReplayRuns(uint8_t *map, size_t cells, const int32_t *runs, int32_t count)
{
#if QV_SSE2
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i two = _mm_set1_epi8(FOG_IN_SIGHT);
    for (int32_t i = 0; i < count; i += 2) {
        uint8_t *p = map + runs[i];
        const int32_t n = runs[i + 1];
        if (n < 16 && (size_t)runs[i] + 16 <= cells) {
            const __m128i in = _mm_cmpgt_epi8(_mm_set1_epi8((char)n), lane);
            const __m128i old = _mm_loadu_si128((const __m128i *)p);
            _mm_storeu_si128((__m128i *)p, _mm_or_si128(_mm_andnot_si128(in, old), _mm_and_si128(in, two)));
        } else {
            FillSight(p, (size_t)n);
        }
    }
#else
    for (int32_t i = 0; i < count; i += 2) FillSight(map + runs[i], (size_t)runs[i + 1]);
#endif
}

// The unit's facts take the anchor it now has, for the jamming step.
void AddSight(GameWorld *w, uint8_t *map, int slot, WorldUnitFacts &u)
{
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int32_t S = u.hasDef && u.sightDistance >= 1 ? u.sightDistance : 256;
    int32_t ax = 0, az = 0, top = 0, height = 0;
    q->cellAnchor(slot, S, &ax, &az);
    u.anchorValid = 1;
    u.anchorX = ax;
    u.anchorZ = az;
    q->verticalExtent(slot, &top, &height);
    height = height < 1 ? 1 : height > 32767 ? 32767 : height;

    SightCacheEntry *e = slot >= 0 && slot < FOG_SIGHT_CACHE_SLOTS ? &g_SightCache[slot] : nullptr;
    if (e && e->valid && e->radius == S && e->anchorX == ax && e->anchorZ == az && e->top == top &&
        e->height == height) {
        ReplayRuns(map, MapCells(w), e->runs, e->count);
        return;
    }

    const int64_t R = (2 * (int64_t)S) / FOG_CELL_SIZE;
    const int64_t cx = ax / FOG_CELL_SIZE, cz = az / FOG_CELL_SIZE;
    // The box is clamped to the map first: a huge radius costs no more than the map.
    const int64_t c0 = Clamp64(cx - R - 1, 0, w->fogWidth - 1), c1 = Clamp64(cx + R + 1, 0, w->fogWidth - 1);
    const int64_t r0 = Clamp64(cz - R - 1, 0, w->fogHeight - 1), r1 = Clamp64(cz + R + 1, 0, w->fogHeight - 1);
    const bool inside = cx + R + 1 >= 0 && cx - R - 1 < w->fogWidth && cz + R + 1 >= 0 && cz - R - 1 < w->fogHeight;
    // At most one run for every two cells of a row, rounded up: two values a run.
    const int64_t need = inside ? (c1 - c0 + 2) * (r1 - r0 + 1) : 0;

    // The runs go to a scratch array of the worst case, then the entry keeps
    // only those found: a few per row against the bound's one per two cells.
    int32_t used = 0;
    const bool scratch = e && need <= INT32_MAX && Mem_Grow(g_RunScratch, g_RunScratchCapacity, need, 4096) == 0;
    const int32_t room = scratch ? (int32_t)need : 0;
    int32_t *runs = scratch ? g_RunScratch : nullptr;
    // The table form needs rises that fit 32 bits: top - floor with |top| < 2^30.
    const RiseTable *table = inside && w->fogFloor && R <= kRiseTableMaxR && top > -(1 << 30) && top < (1 << 30)
                                 ? FindRiseTable(S, height, R)
                                 : nullptr;
    if (table) {
        ScanWithTable(map, MapCells(w), w->fogFloor, w->fogWidth, *table, cx, cz, c0, c1, r0, r1, top, runs, room, used);
    } else if (inside) {
        const int64_t R2 = R * R;
        // 64 bits suffice when 1024 x R^2 x height^2 and the largest
        // (rise x S)^2 stay below 2^64; the answers are the same either way.
        const int64_t maxRise = (int64_t)top + 32768;
        const bool wide = (u128)1024 * (uint64_t)R2 * (uint64_t)height * (uint64_t)height >= ((u128)1 << 64) ||
                          (u128)(uint64_t)(maxRise < 0 ? 0 : maxRise) * (uint64_t)S >= ((u128)1 << 32);
        const int16_t *floor = w->fogFloor;
        for (int64_t row = r0; row <= r1; ++row) {
            const int64_t dr2 = (row - cz) * (row - cz);
            if (dr2 > R2 && dr2 >= 3) continue;
            // Only the columns with d2 <= max(R^2, 2) can be in sight.
            const int64_t reach = IntSqrt((R2 > 2 ? R2 : 2) - dr2);
            const int64_t a = cx - reach > c0 ? cx - reach : c0, b = cx + reach < c1 ? cx + reach : c1;
            if (a > b) continue;
            const size_t base = (size_t)row * (size_t)w->fogWidth;
            const int16_t *floorRow = floor ? floor + base : nullptr;
            if (wide)
                ScanRow<true>(map, base, a, b, cx, dr2, R2, floorRow, top, height, S, runs, room, used);
            else
                ScanRow<false>(map, base, a, b, cx, dr2, R2, floorRow, top, height, S, runs, room, used);
        }
    }
    if (!e) return;
    if (scratch && e->capacity < used) {
        int64_t capacity = 16;
        while (capacity < used) capacity *= 2;
        if (capacity > INT32_MAX) capacity = used;
        e->runs = TakeRunArray((size_t)capacity);
        e->capacity = e->runs ? (int32_t)capacity : 0;
    }
    if (scratch && e->capacity >= used) {
        if (used) std::memcpy(e->runs, runs, (size_t)used * sizeof(int32_t));
        e->anchorX = ax;
        e->anchorZ = az;
        e->radius = S;
        e->top = top;
        e->height = height;
        e->count = used;
        e->valid = 1;
    } else {
        e->valid = 0;
    }
}

// Every cell in sight becomes explored: v - (v >> 1) maps 2 to 1 and keeps 0
// and 1, eight cells a word (the mask stops each byte's shift at its border).
void Demote(uint8_t *map, size_t cells)
{
    size_t i = 0;
#if QV_SSE2
    // Most of a large map holds no cell in sight: blocks of 64 cells without
    // one are only read.
    const __m128i high = _mm_set1_epi8((char)0xFE), low7 = _mm_set1_epi8(0x7F), zero = _mm_setzero_si128();
    for (; i + 64 <= cells; i += 64) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128((const __m128i *)(map + i + 16 * k));
        const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3])), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128((__m128i *)(map + i + 16 * k),
                             _mm_sub_epi8(v[k], _mm_and_si128(_mm_srli_epi16(v[k], 1), low7)));
    }
#endif
    for (; i + 8 <= cells; i += 8) {
        uint64_t w;
        std::memcpy(&w, map + i, 8);
        w -= (w >> 1) & 0x7F7F7F7F7F7F7F7Full;
        std::memcpy(map + i, &w, 8);
    }
    for (; i < cells; ++i) map[i] = (uint8_t)(map[i] - (map[i] >> 1));
}

uint8_t *SeatMap(GameWorld *w, int seat)
{
    if (!w || seat < 1 || seat > 8) return nullptr;
    return w->fogMaps[seat];
}

// The cell of a point in a seat's map: 1 and the value, 0 outside the map,
// -1 when there is no map.
int CellOf(GameWorld *w, int seat, int x, int z, uint8_t *value)
{
    const uint8_t *map = SeatMap(w, seat);
    if (!map) return -1;
    const int cx = x / FOG_CELL_SIZE, cz = z / FOG_CELL_SIZE;
    if (cx < 0 || cz < 0 || cx >= w->fogWidth || cz >= w->fogHeight) return 0;
    *value = map[(size_t)cz * w->fogWidth + cx];
    return 1;
}

}  // namespace

namespace {

// The facts of every slot the update reads, taken once an update. Only the
// seat's sight sources and the jammers are read in full; every other slot is
// left with state 0, which the sight and jamming passes skip as they would
// have skipped its full facts. Both arrays live as long as the battle's fog.
WorldUnitFacts *g_Facts;
int32_t g_FactsCapacity;
// The slots of the seat's sight sources, in slot order.
int32_t *g_Sources;
int32_t g_SourcesCapacity;

}  // namespace

// ---- Lifecycle ----

void Fog_FreeSightCache()
{
    FreeRiseTables();
    FreeRunBlocks();
    Mem_FreeIfSet(g_RunScratch);
    g_RunScratch = nullptr;
    g_RunScratchCapacity = 0;
    std::memset(g_SightCache, 0, sizeof g_SightCache);
}

void Fog_Free(GameWorld *world)
{
    if (!world) return;
    Fog_FreeSightCache();
    for (int s = 0; s < 9; ++s) {
        Mem_FreeIfSet(world->fogMaps[s]);
        world->fogMaps[s] = nullptr;
    }
    Mem_FreeIfSet(world->viewerFogMap);
    world->viewerFogMap = nullptr;
    Mem_FreeIfSet(g_Facts);
    Mem_FreeIfSet(g_Sources);
    g_Facts = nullptr;
    g_Sources = nullptr;
    g_FactsCapacity = g_SourcesCapacity = 0;
    if (world->fogFloor == g_FloorOf) g_FloorOf = nullptr;
    Mem_FreeIfSet(world->fogFloor);
    world->fogFloor = nullptr;
    world->fogWidth = world->fogHeight = world->fogCellSize = 0;
    if (g_FogWorld == world) g_FogWorld = nullptr;
}

int Fog_Init(GameWorld *world)
{
    if (!world || world->mapWidth <= 0 || world->mapHeight <= 0) return -1;
    Fog_Free(world);
    world->fogCellSize = FOG_CELL_SIZE;
    world->fogWidth = (int32_t)(((int64_t)world->mapWidth + FOG_CELL_SIZE - 1) / FOG_CELL_SIZE);
    world->fogHeight = (int32_t)(((int64_t)world->mapHeight + FOG_CELL_SIZE - 1) / FOG_CELL_SIZE);
    const size_t cells = MapCells(world);
    for (int s = 1; s <= 8; ++s) {
        world->fogMaps[s] = (uint8_t *)Mem_Alloc(cells);
        if (!world->fogMaps[s]) {
            Fog_Free(world);
            return -1;
        }
        std::memset(world->fogMaps[s], StartValue(world), cells);
    }
    Fog_FreeSightCache();
    g_FogWorld = world;
    return 0;
}

namespace {

// The int32 values of a source's cached runs asked for ahead of it.
constexpr int32_t kRunsAhead = 128;
constexpr size_t kSourcesAhead = 4;

WorldUnitFacts *GatherFacts(int count, const bool owners[11])
{
    const int32_t had = g_FactsCapacity;
    if (Mem_Grow(g_Facts, g_FactsCapacity, count, 256) != 0) return nullptr;
    if (g_FactsCapacity > had) std::memset(g_Facts + had, 0, size_t(g_FactsCapacity - had) * sizeof *g_Facts);
    const WorldUnitQueries *q = World_GetUnitQueries();
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts &f = g_Facts[(size_t)slot];
        WorldUnitSightKey k;
        f.state = 0;
        if (!q->sightKey(slot, &k) || k.underConstruction) continue;
        const bool source = (k.state == 1 || k.state == 3) && k.owner <= 10 && owners[k.owner];
        const bool jammer = k.jams && k.state == 1;
        if ((source || jammer) && !q->facts(slot, &f)) f.state = 0;
    }
    return g_Facts;
}

void Jam(GameWorld *world, uint8_t *map, int seat, const WorldUnitFacts *units, int count)
{
    const WorldUnitQueries *q = World_GetUnitQueries();
    bool jammed = false;
    for (int slot = 0; slot < count; ++slot) {
        const WorldUnitFacts &u = units[slot];
        if (!u.hasDef || u.sightDistanceJam <= 0 || u.state != 1 || u.underConstruction) continue;
        if (!u.activated && u.onOffable) continue;
        if (!q->areEnemies(seat, u.owner)) continue;
        jammed = true;
        const int64_t J = u.sightDistanceJam;
        const int64_t cx = u.x / FOG_CELL_SIZE, cz = u.z / FOG_CELL_SIZE, r = J / FOG_CELL_SIZE;
        if (cx + r + 1 < 0 || cz + r + 1 < 0 || cx - r - 1 >= world->fogWidth || cz - r - 1 >= world->fogHeight) continue;
        const int64_t c0 = Clamp64(cx - r - 1, 0, world->fogWidth - 1), c1 = Clamp64(cx + r + 1, 0, world->fogWidth - 1);
        const int64_t r0 = Clamp64(cz - r - 1, 0, world->fogHeight - 1), r1 = Clamp64(cz + r + 1, 0, world->fogHeight - 1);
        // 1024 d2 <= J^2 holds exactly for the whole d2 <= J^2 / 1024, so
        // each row's cells form one span around the centre column.
        const int64_t limit = (int64_t)((uint64_t)J * (uint64_t)J / 1024);
        for (int64_t row = r0; row <= r1; ++row) {
            const int64_t dr2 = (row - cz) * (row - cz);
            if (dr2 > limit) continue;
            const int64_t reach = IntSqrt(limit - dr2);
            const int64_t a = cx - reach > c0 ? cx - reach : c0, b = cx + reach < c1 ? cx + reach : c1;
            if (a <= b) Demote(map + (size_t)row * world->fogWidth + a, (size_t)(b - a + 1));
        }
    }
    if (!jammed) return;
    bool owners[11];
    SightOwners(world, seat, owners);
    for (int slot = 0; slot < count; ++slot) {
        const WorldUnitFacts &u = units[slot];
        if (u.state != 1 || u.underConstruction || !u.anchorValid) continue;
        if (u.owner > 10 || !owners[u.owner]) continue;
        const int cx = u.anchorX / FOG_CELL_SIZE, cz = u.anchorZ / FOG_CELL_SIZE;
        for (int row = cz - 1; row <= cz + 1; ++row)
            for (int col = cx - 1; col <= cx + 1; ++col)
                if (row >= 0 && col >= 0 && row < world->fogHeight && col < world->fogWidth)
                    map[(size_t)row * world->fogWidth + col] = FOG_IN_SIGHT;
    }
}

}  // namespace

void Fog_Update(GameWorld *world, int seat)
{
    uint8_t *map = SeatMap(world, seat);
    if (!map || world->fogWidth < 1 || world->fogHeight < 1) return;
    if (!world->fogFloor) BuildFloorGrid(world);

    const size_t cells = MapCells(world);
    if (world->lineup.noMapping)
        std::memset(map, FOG_EXPLORED, cells);
    else
        Demote(map, cells);

    bool owners[11];
    SightOwners(world, seat, owners);
    const int count = World_GetUnitQueries()->count();
    if (count <= 0) return;
    WorldUnitFacts *units = GatherFacts(count, owners);
    if (!units || Mem_Grow(g_Sources, g_SourcesCapacity, count, 256) != 0) return;
    size_t n = 0;
    for (int slot = 0; slot < count; ++slot) {
        const WorldUnitFacts &u = units[slot];
        if ((u.state != 1 && u.state != 3) || u.underConstruction) continue;
        if (u.owner > 10 || !owners[u.owner]) continue;
        g_Sources[n++] = slot;
    }
    // The cached runs of a source lie apart from those of the slot before,
    // and with many units in play out of the caches: they are asked for a
    // few sources ahead, and the entry pointing to them further ahead.
    const int32_t *src = g_Sources;
    for (size_t k = 0; k < n; ++k) {
        if (k + 2 * kSourcesAhead < n && src[k + 2 * kSourcesAhead] < FOG_SIGHT_CACHE_SLOTS)
            __builtin_prefetch(&g_SightCache[src[k + 2 * kSourcesAhead]]);
        if (k + kSourcesAhead < n && src[k + kSourcesAhead] < FOG_SIGHT_CACHE_SLOTS) {
            const SightCacheEntry &e = g_SightCache[src[k + kSourcesAhead]];
            if (e.valid) {
                const int32_t ahead = e.count < kRunsAhead ? e.count : kRunsAhead;
                for (int32_t i = 0; i < ahead; i += 16) __builtin_prefetch(e.runs + i);
            }
        }
        AddSight(world, map, src[k], units[src[k]]);
    }
    Jam(world, map, seat, units, count);
}

void Fog_Reset(GameWorld *world)
{
    if (!world || world->fogWidth <= 0 || world->fogHeight <= 0) return;
    for (int s = 1; s <= 8; ++s)
        if (world->fogMaps[s]) std::memset(world->fogMaps[s], StartValue(world), MapCells(world));
    for (int s = 1; s <= 8; ++s) Fog_Update(world, s);
}

void Fog_DropSight(GameWorld *world)
{
    if (!world || world->fogWidth <= 0 || world->fogHeight <= 0) return;
    for (int s = 1; s <= 8; ++s)
        if (world->fogMaps[s]) Demote(world->fogMaps[s], MapCells(world));
}

uint32_t Fog_SeatsDue(GameWorld *world, int t)
{
    if (!world) return 0;
    // Most ticks no seat is due, or only seats of the lineup: the unit table
    // (a read of every record) is asked only about an empty slot that is due.
    uint32_t due = 0, askUnits = 0;
    for (int k = 1; k <= 8; ++k) {
        if (((int64_t)t + k) % 12 != 0) continue;
        if (world->lineup.slots[k - 1].kind != LINEUP_EMPTY)
            due |= 1u << k;
        else
            askUnits |= 1u << k;
    }
    if (askUnits) due |= askUnits & World_GetUnitQueries()->playersWithUnits();
    return due;
}

void Fog_UpdateScheduled(GameWorld *world, int t)
{
    const uint32_t due = Fog_SeatsDue(world, t);
    for (int k = 1; k <= 8; ++k)
        if (due & (1u << k)) Fog_Update(world, k);
}

// ---- Screen state ----

void Fog_SetRevealAll(int flag) { g_FogRevealAll = flag != 0; }
int Fog_IsRevealAll() { return g_FogRevealAll; }

void Fog_SetLocalSeat(int seat)
{
    if (seat >= 1 && seat <= 8) g_FogLocalSeat = seat;
}

int Fog_GetViewerSeat()
{
    if (g_FogRevealAll) return 0;
    if (g_FogWorld && g_FogWorld->watchedSeat[g_FogLocalSeat]) return g_FogWorld->watchedSeat[g_FogLocalSeat];
    return g_FogLocalSeat;
}

// ---- Queries ----

int Fog_IsVisible(GameWorld *world, int seat, int x, int z)
{
    if (!world || !world->lineup.lineOfSight) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    return found < 0 ? 1 : found == 0 ? 0 : v == FOG_IN_SIGHT;
}

int Fog_IsVisibleToViewer(GameWorld *world, int x, int z) { return Fog_IsVisible(world, Fog_GetViewerSeat(), x, z); }

int Fog_IsSeenBy(GameWorld *world, int seat, int x, int z)
{
    if (!world) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    if (found <= 0) return found < 0 ? 1 : 0;
    return world->lineup.lineOfSight ? v == FOG_IN_SIGHT : v != FOG_UNSEEN;
}

int Fog_IsSeenByViewer(GameWorld *world, int x, int z) { return Fog_IsSeenBy(world, Fog_GetViewerSeat(), x, z); }

int Fog_GetCell(GameWorld *world, int seat, int x, int z)
{
    if (!world) return FOG_IN_SIGHT;
    uint8_t v = 0;
    const int found = CellOf(world, seat, x, z, &v);
    return found < 0 ? FOG_IN_SIGHT : found == 0 ? 0 : v;
}

int Fog_GetViewerCell(GameWorld *world, int x, int z) { return Fog_GetCell(world, Fog_GetViewerSeat(), x, z); }

int Fog_IsFeatureShown(GameWorld *world, int needsSight, int x, int z)
{
    if (!world) return 1;
    uint8_t v = 0;
    const int found = CellOf(world, Fog_GetViewerSeat(), x, z, &v);
    if (found <= 0) return found < 0 ? 1 : 0;
    if (v == FOG_UNSEEN) return 0;
    return needsSight ? Fog_IsSeenByViewer(world, x, z) : 1;
}
