// Triangle depth ordering with its cache, and the ordered drawing of a
// chunk of units.
#include "render/model_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/mathx.h"
#include "core/mem.h"
#include "core/text.h"
#include "render/model_raster.h"
#include "units/qsb_vm.h"
#include "units/render_facts.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Sorts a unit's projected triangles so that lower ones are drawn first, and draws several units
// together by texture group. Units_PrepareOrderedBatch must run before Units_DrawOrderedBatch: it
// fills g_Batch, copying the list of an earlier unit in the same pose or calling
// Units_OrderUnitTriangles. That sets g_Ctx, builds the records and lets Mesh_OrderTriangles
// replay a cached order, or retest changed triangles and run TopoSort over the resulting pairs.
// The steps share g_Ctx, the scratch in g_S and the draw buffers of the raster code, so one unit
// must be finished before the next begins.
OrderCacheEntry g_Cache[ORDER_CACHE_ENTRIES];
bool g_CacheReady;
// Use counter for eviction. It is raised before it is stored, so a live entry has at least 1 and
// an empty one 0.
int32_t g_Stamp;
// Clock for the age of ship orders, advanced by ModelOrder_CountSortPass.
int32_t g_SortPass;
int g_PairTests;
OrderContext g_Ctx = {-1, 0, 0, 0, 0, 0, 0};

// Scratch of the record set being ordered (only grows).
struct Scratch {
    std::vector<float> bounds;  // 6 a record: min x, max x, min y, max y, min h, max h
    std::vector<TriangleRecord> sorted;
    std::vector<int32_t> idMap;     // identity -> position in the base order
    std::vector<uint8_t> vChanged;  // by mesh vertex
    std::vector<uint8_t> idChanged; // by identity
    std::vector<int32_t> indegree, succStart, succ, byLeft;
    std::vector<uint8_t> done;
    std::vector<std::vector<int32_t>> heaps;
};
Scratch g_S;
// Must point to the same order that g_S.bounds was computed from, since the pair test indexes both
// with one number.
const TriangleRecord *g_Records;  // the base order, for the pair test

// Records sit at a fixed stride per unit. cursor is the next undrawn record of a unit, and wait
// counts the rounds in a row in which it was passed over.
struct OrderedBatch {
    std::vector<TriangleRecord> records;
    std::vector<int32_t> first, count, cursor;
    std::vector<uint8_t> wait;
};
OrderedBatch g_Batch;

// Empty entries need key -1, because plain zeroing would leave 0, which is a valid unit slot.
void EnsureCache()
{
    if (g_CacheReady) return;
    for (OrderCacheEntry &e : g_Cache) e = {nullptr, -1, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0};
    g_CacheReady = true;
}

void FreeEntry(OrderCacheEntry &e)
{
    Mem_FreeIfSet(e.saved);
    Mem_FreeIfSet(e.present);
    Mem_FreeIfSet(e.pairs);
    Mem_FreeIfSet(e.order);
    e = {nullptr, -1, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0};
}

// The fill value differs from real positions and from the 1e30 that marks a hidden vertex, so the
// next comparison finds each vertex changed.
void ResetPositions(OrderCacheEntry &e)
{
    for (int i = 0; i < 3 * e.vertexCount; i++) e.saved[i] = -1e30f;
    memset(e.present, 0, size_t(e.vertexCount));
}

// The b vertex names a triangle independently of its place in the list. This holds only while no
// two triangles of a mesh share their b vertex.
int Identity(const TriangleRecord &r) { return r.b - g_Ctx.base; }

// Records that first must be drawn before second, both as identities. At the pair limit or without
// memory the pair is dropped, and the sort simply has one constraint fewer.
void AddPair(OrderCacheEntry *e, int first, int second)
{
    if (e->pairCount >= ORDER_MAX_PAIRS) return;
    if (e->pairCount >= e->pairCapacity) {
        // Capacity goes 1024, 2048 and so on up to the limit; the old list is freed only after the
        // new one exists.
        const int cap = e->pairCapacity ? std::min(e->pairCapacity * 2, ORDER_MAX_PAIRS) : 1024;
        auto *p = static_cast<OrderPair *>(Mem_Alloc(size_t(cap) * sizeof(OrderPair)));
        if (!p) return;
        if (e->pairs) memcpy(p, e->pairs, size_t(e->pairCount) * sizeof(OrderPair));
        Mem_FreeIfSet(e->pairs);
        e->pairs = p;
        e->pairCapacity = cap;
    }
    e->pairs[e->pairCount++] = {first, second};
}

void ComputeBounds(const TriangleRecord *recs, int count)
{
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    g_S.bounds.resize(size_t(count) * 6);
    for (int i = 0; i < count; i++) {
        const int v[3] = {recs[i].a, recs[i].b, recs[i].c};
        float *o = &g_S.bounds[size_t(i) * 6];
        o[0] = o[2] = o[4] = 1e30f;
        o[1] = o[3] = o[5] = -1e30f;
        for (int k : v) {
            o[0] = std::min(o[0], b->screen[2 * k]);
            o[1] = std::max(o[1], b->screen[2 * k]);
            o[2] = std::min(o[2], b->screen[2 * k + 1]);
            o[3] = std::max(o[3], b->screen[2 * k + 1]);
            o[4] = std::min(o[4], b->height[k]);
            o[5] = std::max(o[5], b->height[k]);
        }
    }
}

// The greater comparison makes this a min-heap, so among ready records of a group the earliest in
// the base order comes out first.
void HeapPush(std::vector<int32_t> &h, int32_t v)
{
    h.push_back(v);
    std::push_heap(h.begin(), h.end(), std::greater<int32_t>());
}

int32_t HeapPop(std::vector<int32_t> &h)
{
    std::pop_heap(h.begin(), h.end(), std::greater<int32_t>());
    int32_t v = h.back();
    h.pop_back();
    return v;
}

// Topological sort of the base order (g_S.sorted) under the entry's pairs;
// the result replaces records.
void TopoSort(const OrderCacheEntry *e, TriangleRecord *records, int count)
{
    std::vector<int32_t> &indeg = g_S.indegree, &start = g_S.succStart, &succ = g_S.succ;
    indeg.assign(size_t(count), 0);
    start.assign(size_t(count) + 1, 0);
    const int n = e->vertexCount;
    // Pairs in the cache may name triangles that are not in this list; they map to -1 and are
    // skipped in both passes below.
    auto pos = [&](int id) { return id >= 0 && id < n ? g_S.idMap[size_t(id)] : -1; };
    for (int p = 0; p < e->pairCount; p++) {
        const int a = pos(e->pairs[p].first), b = pos(e->pairs[p].second);
        if (a < 0 || b < 0) continue;
        // Counting one place up makes the running sum give the start of each successor list. For
        // edges 0-1, 0-2 and 1-2 the array goes from 0, 2, 1, 0 to 0, 2, 3, 3.
        start[size_t(a) + 1]++;
        indeg[size_t(b)]++;
    }
    for (int i = 0; i < count; i++) start[size_t(i) + 1] += start[size_t(i)];
    succ.resize(size_t(start[size_t(count)]));
    // A separate write cursor per record, because start is still needed to walk the lists in the
    // main loop.
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int p = 0; p < e->pairCount; p++) {
        const int a = pos(e->pairs[p].first), b = pos(e->pairs[p].second);
        if (a < 0 || b < 0) continue;
        succ[size_t(fill[size_t(a)]++)] = b;
    }
    int groups = 1;
    for (int i = 0; i < count; i++) groups = std::max(groups, int(g_S.sorted[size_t(i)].group) + 1);
    // Groups from 31 up share the last heap, as groupOf maps them there.
    groups = std::min(groups, 32);
    g_S.heaps.resize(32);
    for (auto &h : g_S.heaps) h.clear();
    g_S.done.assign(size_t(count), 0);
    auto groupOf = [&](int i) { return std::min<int>(g_S.sorted[size_t(i)].group, 31); };
    for (int i = 0; i < count; i++)
        if (indeg[size_t(i)] == 0) HeapPush(g_S.heaps[size_t(groupOf(i))], i);
    int current = -1;
    for (int out = 0; out < count; out++) {
        int taken = -1;
        // Stays in one group while it has ready records, which keeps runs of equal texture long.
        // Otherwise the group with the most ready records is taken, the lowest number on a tie.
        if (current < 0 || g_S.heaps[size_t(current)].empty()) {
            current = -1;
            size_t best = 0;
            for (int gi = 0; gi < groups; gi++)
                if (g_S.heaps[size_t(gi)].size() > best) {
                    best = g_S.heaps[size_t(gi)].size();
                    current = gi;
                }
        }
        if (current >= 0) {
            taken = HeapPop(g_S.heaps[size_t(current)]);
        } else {
            // A cycle: the record with the fewest unmet predecessors goes first.
            for (int i = 0; i < count; i++)
                if (!g_S.done[size_t(i)] && (taken < 0 || indeg[size_t(i)] < indeg[size_t(taken)])) taken = i;
        }
        g_S.done[size_t(taken)] = 1;
        records[out] = g_S.sorted[size_t(taken)];
        for (int s = start[size_t(taken)]; s < start[size_t(taken) + 1]; s++) {
            const int v = succ[size_t(s)];
            // A record taken out of a cycle can still reach zero predecessors later; the done test
            // keeps it from being output twice.
            if (--indeg[size_t(v)] == 0 && !g_S.done[size_t(v)]) HeapPush(g_S.heaps[size_t(groupOf(v))], v);
        }
    }
}

// Twice the signed area of a, b, c. Its sign tells on which side of the line a-b the point c lies.
float Cross(float ax, float ay, float bx, float by, float cx, float cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

}  // namespace

void ModelOrder_SetContext(const OrderContext *context)
{
    g_Ctx = context ? *context : OrderContext{-1, 0, 0, 0, 0, 0, 0};
}

// Rounds the heading in radians to one of 64 steps, so ships of one mesh with nearly the same
// heading share a cache entry. The mask wraps negative angles: -pi/2 gives -16, which becomes 48.
int ModelOrder_ShipKey(float heading)
{
    const int step = int(std::floor(double(heading) * 64.0 / (2.0 * 3.14159265358979323846) + 0.5)) & 63;
    return ORDER_SHIP_KEY | step;
}

void ModelOrder_CountSortPass() { g_SortPass++; }

// Reading resets the counter, so the result covers the tests since the previous call.
int ModelOrder_TakePairTests()
{
    int n = g_PairTests;
    g_PairTests = 0;
    return n;
}

void ModelOrder_FreeAll()
{
    EnsureCache();
    for (OrderCacheEntry &e : g_Cache) FreeEntry(e);
    g_S = Scratch{};
    g_Batch = OrderedBatch{};
    g_Stamp = 0;
}

// Finds the entry for key and mesh or takes over the least recently used one. The pointer holds
// until a later call evicts the entry or ModelOrder_FreeAll runs. Null means that memory ran out;
// Mesh_OrderTriangles then sorts without the cache.
OrderCacheEntry *Mesh_OrderCacheGet(int key, const BakedMesh *mesh)
{
    EnsureCache();
    OrderCacheEntry *oldest = &g_Cache[0];
    for (OrderCacheEntry &e : g_Cache) {
        if (e.key == key && e.mesh == mesh && e.key != -1) {
            e.stamp = ++g_Stamp;
            return &e;
        }
        if (e.stamp < oldest->stamp) oldest = &e;
    }
    OrderCacheEntry &e = *oldest;
    FreeEntry(e);
    const int n = std::max(mesh->vertexCount, 1);
    e.saved = static_cast<float *>(Mem_Alloc(size_t(n) * 3 * sizeof(float)));
    e.present = static_cast<uint8_t *>(Mem_Alloc(size_t(n)));
    e.order = static_cast<uint16_t *>(Mem_Alloc(size_t(n) * sizeof(uint16_t)));
    if (!e.saved || !e.present || !e.order) {
        FreeEntry(e);
        return nullptr;
    }
    e.vertexCount = mesh->vertexCount;
    // Needs vertexCount to be set, as it loops over that many vertices.
    ResetPositions(e);
    e.mesh = mesh;
    e.key = key;
    e.stamp = ++g_Stamp;
    return &e;
}

int Mesh_TriangleDepthAt(const TriangleRecord *r, float x, float y, float *height)
{
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    const float ax = b->screen[2 * r->a], ay = b->screen[2 * r->a + 1];
    const float bx = b->screen[2 * r->b], by = b->screen[2 * r->b + 1];
    const float cx = b->screen[2 * r->c], cy = b->screen[2 * r->c + 1];
    const float det = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
    if (std::fabs(det) < 1e-6f) return 0;
    // Barycentric weights of b and c at (x, y).
    const float wb = ((cy - ay) * (x - ax) - (cx - ax) * (y - ay)) / det;
    const float wc = ((y - ay) * (bx - ax) - (x - ax) * (by - ay)) / det;
    *height = b->height[r->a] + wb * (b->height[r->b] - b->height[r->a]) + wc * (b->height[r->c] - b->height[r->a]);
    return 1;
}

// Clips ra against the three edges of rb in turn and returns the overlap polygon with its
// centroid. Returns 0 when rb has no area or the overlap is empty or tiny, and the outputs are
// then left unset.
int Mesh_IntersectTriangles(const TriangleRecord *ra, const TriangleRecord *rb, float *cx, float *cy, float px[10],
                            float py[10], int *count)
{
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int bv[3] = {rb->a, rb->b, rb->c};
    float bx[3], by[3];
    for (int k = 0; k < 3; k++) {
        bx[k] = b->screen[2 * bv[k]];
        by[k] = b->screen[2 * bv[k] + 1];
    }
    const float area = Cross(bx[0], by[0], bx[1], by[1], bx[2], by[2]);
    if (std::fabs(area) < 1e-6f) return 0;
    // Turns the edge tests so that inside is not negative for either winding of rb.
    const float sign = area > 0 ? 1.0f : -1.0f;
    float x[10], y[10];
    int n = 0;
    for (int v : {ra->a, ra->b, ra->c}) {
        x[n] = b->screen[2 * v];
        y[n] = b->screen[2 * v + 1];
        n++;
    }
    for (int e = 0; e < 3 && n > 0; e++) {
        const float ex0 = bx[e], ey0 = by[e], ex1 = bx[(e + 1) % 3], ey1 = by[(e + 1) % 3];
        float ox[10], oy[10];
        int m = 0;
        for (int i = 0; i < n; i++) {
            const int j = (i + 1) % n;
            const float si = sign * Cross(ex0, ey0, ex1, ey1, x[i], y[i]);
            const float sj = sign * Cross(ex0, ey0, ex1, ey1, x[j], y[j]);
            if (si >= 0 && m < 10) {
                ox[m] = x[i];
                oy[m] = y[i];
                m++;
            }
            if (((si >= 0) != (sj >= 0)) && m < 10) {
                // The two sides differ in sign, so the divisor cannot be 0. With si 3 and sj -1
                // the crossing lies at 0.75 of the way from i to j.
                const float t = si / (si - sj);
                ox[m] = x[i] + (x[j] - x[i]) * t;
                oy[m] = y[i] + (y[j] - y[i]) * t;
                m++;
            }
        }
        n = m;
        memcpy(x, ox, sizeof(float) * size_t(m));
        memcpy(y, oy, sizeof(float) * size_t(m));
    }
    if (n < 3) return 0;
    // Shoelace sums: S is twice the signed area, so the centroid divides by 3 * S.
    double S = 0, sx = 0, sy = 0;
    for (int k = 0; k < n; k++) {
        const int l = (k + 1) % n;
        const double c = double(x[k]) * y[l] - double(x[l]) * y[k];
        S += c;
        sx += (double(x[k]) + x[l]) * c;
        sy += (double(y[k]) + y[l]) * c;
    }
    // An overlap below one square screen unit sets no order, which spares neighbours that merely
    // share an edge.
    if (std::fabs(S) < 2) return 0;
    *cx = float(sx / (3 * S));
    *cy = float(sy / (3 * S));
    for (int k = 0; k < n; k++) {
        px[k] = x[k];
        py[k] = y[k];
    }
    *count = n;
    return 1;
}

// Decides which of two records must come first and stores that in the entry. i and j are positions
// in the base order. Records that do not overlap on screen get no pair, so the sort may place them
// freely.
void Mesh_TestTrianglePair(OrderCacheEntry *entry, int i, int j)
{
    g_PairTests++;
    const float *bi = &g_S.bounds[size_t(i) * 6], *bj = &g_S.bounds[size_t(j) * 6];
    // Boxes that only touch do not overlap, hence the comparisons with equality.
    if (bi[1] <= bj[0] || bi[0] >= bj[1] || bj[2] >= bi[3] || bi[2] >= bj[3]) return;
    if (bi[0] == bi[1] || bi[2] == bi[3] || bj[0] == bj[1] || bj[2] == bj[3]) return;
    const TriangleRecord &ri = g_Records[i], &rj = g_Records[j];
    float cx, cy, px[10], py[10];
    int n = 0;
    if (!Mesh_IntersectTriangles(&ri, &rj, &cx, &cy, px, py, &n)) return;
    float hi, hj;
    if (!Mesh_TriangleDepthAt(&ri, cx, cy, &hi) || !Mesh_TriangleDepthAt(&rj, cx, cy, &hj)) return;
    bool iFirst;
    // A clear height difference at the centroid of the overlap settles it: the lower triangle goes
    // first.
    if (hi < hj - 0.5f) {
        iFirst = true;
    } else if (hi > hj + 0.5f) {
        iFirst = false;
    } else {
        // Both surfaces are flat, so their height difference takes its extremes at the corners of
        // the overlap. If it keeps one sign beyond 0.05, the lower triangle goes first. If it
        // changes sign by more than 4, base order decides. Otherwise they count as coplanar and
        // the lower face number goes first: a range from -0.3 to 0.2 ends there.
        float lo = hi - hj, up = hi - hj;
        for (int k = 0; k < n; k++) {
            float a, b;
            if (!Mesh_TriangleDepthAt(&ri, px[k], py[k], &a) || !Mesh_TriangleDepthAt(&rj, px[k], py[k], &b)) return;
            lo = std::min(lo, a - b);
            up = std::max(up, a - b);
        }
        if (lo > 0.05f)
            iFirst = false;
        else if (up < -0.05f)
            iFirst = true;
        else if (std::max(-lo, up) > 4.0f)
            iFirst = i < j;  // they cut through each other
        else
            iFirst = rj.face > ri.face;
    }
    // Stored as identities because positions in the base order change from one call to the next,
    // while the pairs are kept.
    const int a = Identity(ri), b = Identity(rj);
    if (iFirst)
        AddPair(entry, a, b);
    else
        AddPair(entry, b, a);
}

// Reorders records in place. The cheapest route is to replay the cached order; next comes sorting
// with the cached pairs, retesting those that involve a changed triangle. Without a key or an
// entry it falls back to Mesh_SortTriangles.
void Mesh_OrderTriangles(const BakedMesh *mesh, TriangleRecord *records, int count)
{
    if (count < 2) return;
    OrderCacheEntry *e = g_Ctx.key == -1 ? nullptr : Mesh_OrderCacheGet(g_Ctx.key, mesh);
    if (!e) {
        Mesh_SortTriangles(records, count);
        return;
    }
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int n = mesh->vertexCount, base = g_Ctx.base;
    g_S.idMap.assign(size_t(n), -1);
    g_S.vChanged.assign(size_t(n), 0);
    g_S.idChanged.assign(size_t(n), 0);
    auto validId = [&](int id) { return id >= 0 && id < n; };

    if (g_Ctx.ship) {
        // A ship order is replayed without comparing positions, so it relies on the hash and an
        // age limit. The limit is 60 to 75 passes depending on the key, for example 65 for low
        // bits 5, which spreads the rebuilds of different headings.
        bool reuse = count == e->orderCount && g_Ctx.hash == e->hash &&
                     uint32_t(g_SortPass - e->passStamp) < uint32_t((g_Ctx.key & 15) + 60);
        if (reuse) {
            for (int i = 0; i < count; i++)
                if (validId(Identity(records[i]))) g_S.idMap[size_t(Identity(records[i]))] = i;
            // A cached identity that is absent from the current list makes the replay impossible
            // and forces a rebuild.
            for (int i = 0; i < e->orderCount && reuse; i++) reuse = g_S.idMap[e->order[i]] >= 0;
        }
        if (reuse) {
            g_S.sorted.assign(records, records + count);
            for (int i = 0; i < count; i++) records[i] = g_S.sorted[size_t(g_S.idMap[e->order[i]])];
            return;
        }
        // The entry may come from another ship or another set of hidden pieces, so positions and
        // pairs both start afresh.
        ResetPositions(*e);
        e->hash = g_Ctx.hash;
        e->pairCount = 0;
        e->passStamp = g_SortPass;
        // Clears what the failed reuse check wrote, so that the map below holds this list alone.
        g_S.idMap.assign(size_t(n), -1);
    }

    bool anyVertex = false;
    for (int v = 0; v < n; v++) {
        const int o = base + v;
        float *s = &e->saved[3 * v];
        if (b->colour[o] == 0) {
            // Becoming hidden counts as a change once; after that the marker 1e30 is already
            // stored.
            if (s[0] != 1e30f) {
                g_S.vChanged[size_t(v)] = 1;
                anyVertex = true;
            }
            s[0] = 1e30f;
            continue;
        }
        // Measured from the unit's origin, so that movement of the whole unit or the camera does
        // not count as a change.
        const float rel[3] = {b->screen[2 * o] - g_Ctx.originX, b->screen[2 * o + 1] - g_Ctx.originY,
                              b->height[o] - g_Ctx.originHeight};
        // The saved position is replaced only when the limit is passed, so slow drift adds up:
        // steps of 0.006 are noticed on the second one, at 0.012.
        if (std::fabs(rel[0] - s[0]) > 0.01f || std::fabs(rel[1] - s[1]) > 0.01f || std::fabs(rel[2] - s[2]) > 0.01f) {
            g_S.vChanged[size_t(v)] = 1;
            anyVertex = true;
            s[0] = rel[0];
            s[1] = rel[1];
            s[2] = rel[2];
        }
    }
    for (int i = 0; i < count; i++)
        if (validId(Identity(records[i]))) g_S.idMap[size_t(Identity(records[i]))] = i;
    // A triangle that entered or left the list since the last call counts as changed, even if its
    // vertices did not move.
    for (int id = 0; id < n; id++) {
        const uint8_t now = g_S.idMap[size_t(id)] >= 0 ? 1 : 0;
        if (now != e->present[id]) {
            g_S.idChanged[size_t(id)] = 1;
            e->present[id] = now;
        }
    }
    if (anyVertex)
        for (int i = 0; i < count; i++) {
            const TriangleRecord &r = records[i];
            const int va = r.a - base, vb = r.b - base, vc = r.c - base;
            if ((validId(va) && g_S.vChanged[size_t(va)]) || (validId(vb) && g_S.vChanged[size_t(vb)]) ||
                (validId(vc) && g_S.vChanged[size_t(vc)]))
                if (validId(Identity(r))) g_S.idChanged[size_t(Identity(r))] = 1;
        }
    int k = 0;
    for (int id = 0; id < n; id++)
        if (g_S.idChanged[size_t(id)]) k++;

    // Nothing moved and the list has the same size, so the previous result is replayed by
    // identity. The copy in g_S.sorted is needed because records is overwritten while it is read.
    if (k == 0 && count == e->orderCount) {
        bool all = true;
        for (int i = 0; i < count && all; i++) all = e->order[i] < n && g_S.idMap[e->order[i]] >= 0;
        if (all) {
            g_S.sorted.assign(records, records + count);
            for (int i = 0; i < count; i++) records[i] = g_S.sorted[size_t(g_S.idMap[e->order[i]])];
            return;
        }
    }
    g_S.sorted.assign(records, records + count);
    Mesh_SortTriangles(g_S.sorted.data(), count);
    // From here on idMap means positions in the base order, which is what TopoSort expects;
    // before, it held positions in records.
    g_S.idMap.assign(size_t(n), -1);
    for (int i = 0; i < count; i++)
        if (validId(Identity(g_S.sorted[size_t(i)]))) g_S.idMap[size_t(Identity(g_S.sorted[size_t(i)]))] = i;
    e->orderCount = 0;

    if (k > 0) {
        ComputeBounds(g_S.sorted.data(), count);
        g_Records = g_S.sorted.data();
        int kept = 0;
        // Pairs between two unchanged triangles stay. Those touching a changed one are dropped
        // here and tested again below.
        for (int p = 0; p < e->pairCount; p++) {
            const OrderPair q = e->pairs[p];
            if (validId(q.first) && validId(q.second) && !g_S.idChanged[size_t(q.first)] &&
                !g_S.idChanged[size_t(q.second)])
                e->pairs[kept++] = q;
        }
        e->pairCount = kept;
        auto changed = [&](int i) {
            const int id = Identity(g_S.sorted[size_t(i)]);
            return validId(id) && g_S.idChanged[size_t(id)];
        };
        // With few changes each changed record is tested against the whole list; from half the
        // list upward the sweep is used. For 100 records, 49 changes take the first way and 50 the
        // second.
        if (2 * k < count) {
            for (int i = 0; i < count; i++) {
                if (!changed(i)) continue;
                // Two changed records are tested once, from the lower position: with 2 and 5
                // changed, the test runs at i = 2 and is skipped at i = 5.
                for (int j = 0; j < count; j++)
                    if (j != i && (!changed(j) || j >= i)) Mesh_TestTrianglePair(e, i, j);
            }
        } else {
            g_S.byLeft.resize(size_t(count));
            std::iota(g_S.byLeft.begin(), g_S.byLeft.end(), 0);
            std::sort(g_S.byLeft.begin(), g_S.byLeft.end(), [](int x, int y) {
                const float ax = g_S.bounds[size_t(x) * 6], ay = g_S.bounds[size_t(y) * 6];
                return ax != ay ? ax < ay : x < y;
            });
            for (int p = 0; p < count; p++) {
                const int i = g_S.byLeft[size_t(p)];
                const float maxX = g_S.bounds[size_t(i) * 6 + 1];
                // Sorted by left edge, the first record starting at or beyond the right edge of i
                // ends the scan, since the later ones start no further left.
                for (int q = p + 1; q < count && g_S.bounds[size_t(g_S.byLeft[size_t(q)]) * 6] < maxX; q++) {
                    const int j = g_S.byLeft[size_t(q)];
                    if (changed(i) || changed(j)) Mesh_TestTrianglePair(e, i, j);
                }
            }
        }
    }
    TopoSort(e, records, count);
    // Saved as identities so that a later call can replay it over records that arrive in another
    // order.
    for (int i = 0; i < count; i++) e->order[i] = uint16_t(Identity(records[i]));
    e->orderCount = count;
}

// Leaves the ordered front-facing triangles of one unit in the shared draw buffers and returns
// their number. base is the index of the unit's first projected vertex. A unit that fails the
// checks below keeps key -1 and gets the plain sort.
int Units_OrderUnitTriangles(GameWorld *world, int slot, const BakedMesh *mesh, int base)
{
    OrderContext ctx = {-1, 0, 0, base, 0, 0, 0};
    int32_t slots = 0;
    Unit *table = Units_GetTable(&slots);
    const Unit *u = slot >= 0 && slot < slots ? &table[slot] : nullptr;
    // Only Q3M bakes give every face its own vertices, which the identity
    // of a triangle needs; other meshes (glTF bakes carry normals) keep the
    // plain order.
    if (u && world && !mesh->extraA && Units_IsWaterClipped(u)) {
        const float ground = float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u);
        // The origin moves with the unit and the camera, and half the ground height is taken off
        // the screen y, so the saved relative positions stay comparable between frames.
        ctx.originX = float(u->x - world->cameraX);
        ctx.originY = float(u->z - world->cameraZ) - ground * 0.5f;
        ctx.originHeight = ground;
        ctx.key = slot;
        const UnitDef *def = Units_GetDef(u->defIndex);
        // Moving naval floaters that cannot hover share entries by heading instead of having one
        // per slot.
        if (def && def->maxvelocity > 0 && def->floater && !def->canhover &&
            Text_EqualNoCase(def->damagecategory, "naval")) {
            ctx.ship = 1;
            ctx.key = ModelOrder_ShipKey(u->heading);
            // Hashes which pieces are hidden together with their index, so ships on the same
            // heading but with different hidden pieces do not replay each other's order.
            uint32_t h = 0x811C9DC5u;
            const QsbEngine *s = u->script;
            const int pieces = s ? s->nodeCount : 0;
            for (int i = 0; i < pieces; i++) {
                h ^= uint32_t(s->pieces[i].hidden != 0) ^ (uint32_t(i) << 8);
                h *= 16777619u;
            }
            ctx.hash = h;
        }
    }
    g_Ctx = ctx;
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    int count = Mesh_BuildTriangleList(mesh, base, ctx.ship ? 0 : 1);
    Mesh_OrderTriangles(mesh, b->triangles, count);
    int kept = 0;
    // Back faces are dropped after ordering, so the cached order matches the full list that was
    // built. Compacting in place works because kept does not run ahead of i.
    for (int i = 0; i < count; i++) {
        const TriangleRecord &r = b->triangles[i];
        if (Mesh_IsFrontFacing(r.a, r.b, r.c)) b->triangles[kept++] = r;
    }
    // Puts back the context without a key, so that a later direct call to Mesh_OrderTriangles does
    // not use this unit's entry.
    g_Ctx = {-1, 0, 0, 0, 0, 0, 0};
    return kept;
}

namespace {

// Exact comparison of what shapes the model: angles, the low bit of rotation and the state of the
// script pieces. World position is left out, since a copied list holds only vertex indices.
bool SamePose(const Unit &a, const Unit &b)
{
    if (a.heading != b.heading || a.pitch != b.pitch || a.roll != b.roll) return false;
    if ((a.rotation & 1) != (b.rotation & 1)) return false;
    // One unit with a script and one without do not match; two without are equal by their angles
    // alone.
    if (!a.script != !b.script) return false;
    if (!a.script) return true;
    if (a.script->nodeCount != b.script->nodeCount) return false;
    for (int i = 0; i < a.script->nodeCount; i++) {
        const QsbPieceState &p = a.script->pieces[i], &q = b.script->pieces[i];
        if (memcmp(p.angle, q.angle, sizeof p.angle) != 0 || memcmp(p.position, q.position, sizeof p.position) != 0 ||
            p.hidden != q.hidden)
            return false;
    }
    return true;
}

}  // namespace

// Builds the ordered list of each slot. The projected vertices of unit j must already lie at n * j
// in the draw buffers. A slot outside the unit table gets no pose match and goes through the plain
// ordering.
int Units_PrepareOrderedBatch(GameWorld *world, const BakedMesh *mesh, const int32_t *slots, int count)
{
    const size_t per = size_t(std::max(mesh->triangleCount, 0));
    g_Batch.records.resize(per * size_t(count));
    g_Batch.first.assign(size_t(count), 0);
    g_Batch.count.assign(size_t(count), 0);
    g_Batch.cursor.assign(size_t(count), 0);
    g_Batch.wait.assign(size_t(count), 0);
    int32_t tableCount = 0;
    Unit *table = Units_GetTable(&tableCount);
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int n = mesh->vertexCount;
    for (int j = 0; j < count; j++) {
        const Unit *uj = slots[j] >= 0 && slots[j] < tableCount ? &table[slots[j]] : nullptr;
        int from = -1;
        // Searches backwards for an earlier unit in the same pose; that one may itself be a copy,
        // as its list is complete by then.
        for (int k = j - 1; k >= 0 && uj; k--) {
            const Unit *uk = slots[k] >= 0 && slots[k] < tableCount ? &table[slots[k]] : nullptr;
            if (uk && SamePose(*uk, *uj)) {
                from = k;
                break;
            }
        }
        TriangleRecord *out = &g_Batch.records[per * size_t(j)];
        int got;
        if (from >= 0) {
            got = g_Batch.count[size_t(from)];
            const TriangleRecord *src = &g_Batch.records[size_t(g_Batch.first[size_t(from)])];
            // Moves the indices to this unit's vertices: from unit 2 to unit 5 with 100 vertices
            // each, 300 is added.
            const int shift = (j - from) * n;
            for (int t = 0; t < got; t++) {
                out[t] = src[t];
                out[t].a = uint16_t(out[t].a + shift);
                out[t].b = uint16_t(out[t].b + shift);
                out[t].c = uint16_t(out[t].c + shift);
            }
        } else {
            got = std::min<int>(Units_OrderUnitTriangles(world, slots[j], mesh, n * j), int(per));
            // Copied out at once, because the next unit's ordering reuses the shared triangle
            // buffer.
            memcpy(out, b->triangles, size_t(got) * sizeof(TriangleRecord));
        }
        g_Batch.first[size_t(j)] = int32_t(per * size_t(j));
        g_Batch.count[size_t(j)] = got;
    }
    return 1;
}

// Draws the prepared lists with one call per round, merging units whose next triangles use the
// same group. Order within a unit is kept; order between units is not.
void Units_DrawOrderedBatch(AppContext *app, const BakedMesh *mesh, int count, int vertexTotal)
{
    // Rewinding here lets the same prepared batch be drawn again.
    std::fill(g_Batch.cursor.begin(), g_Batch.cursor.end(), 0);
    std::fill(g_Batch.wait.begin(), g_Batch.wait.end(), 0);
    count = std::min<int>(count, int(g_Batch.first.size()));
    for (;;) {
        // Each unfinished unit votes for the group of its next record. With groups 0, 0, 1 in one
        // unit and 1, 0 in another, the rounds draw 0, then 1 for both, then 0: three calls
        // instead of four.
        int votes[MESH_MAX_BATCHES] = {};
        int forced = -1, top = -1, best = 0;
        bool any = false;
        for (int u = 0; u < count; u++) {
            if (g_Batch.cursor[size_t(u)] >= g_Batch.count[size_t(u)]) continue;
            any = true;
            const int grp = g_Batch.records[size_t(g_Batch.first[size_t(u)] + g_Batch.cursor[size_t(u)])].group;
            if (grp >= MESH_MAX_BATCHES) continue;
            // A unit passed over twice gets its group next.
            if (g_Batch.wait[size_t(u)] >= 2 && forced < 0) forced = grp;
            if (++votes[grp] > best) {
                best = votes[grp];
                top = grp;
            }
        }
        if (!any || top < 0) return;
        // The chosen group is the next one of at least one unit, so each round advances some
        // cursor and the loop ends.
        const int chosen = forced >= 0 ? forced : top;
        int indexPos = 0, vertexPos = vertexTotal;
        for (int u = 0; u < count; u++) {
            int &cur = g_Batch.cursor[size_t(u)];
            if (cur >= g_Batch.count[size_t(u)]) continue;
            const TriangleRecord *r = &g_Batch.records[size_t(g_Batch.first[size_t(u)])];
            if (r[cur].group != chosen) {
                // Stops at 255 so that the byte cannot wrap to 0 and lose the unit's claim.
                g_Batch.wait[size_t(u)] = uint8_t(std::min(255, g_Batch.wait[size_t(u)] + 1));
                continue;
            }
            g_Batch.wait[size_t(u)] = 0;
            // Takes only the unbroken run at the cursor; later records of the same group must wait
            // for those between them.
            while (cur < g_Batch.count[size_t(u)] && r[cur].group == chosen) {
                indexPos = Mesh_EmitTriangleClipped(r[cur].a, r[cur].b, r[cur].c, indexPos, &vertexPos);
                cur++;
            }
        }
        // Clipping can leave a round without triangles; the cursors have still moved, so the draw
        // is simply left out.
        if (indexPos > 0) Mesh_DrawIndexed(app, mesh->batches[chosen].texture, vertexPos, indexPos);
    }
}
