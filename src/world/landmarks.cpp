/*
 * Keeps shortest-distance fields over a route layer's coarse grid, measured from a set of cells
 * chosen far apart, for the route searches to read. A build measures from the open cell nearest
 * the centre, takes the farthest cell found as the first landmark, and then picks each next one
 * far from all earlier ones. Landmark_Ensure is the usual entry: it first applies the layer's
 * queued passability changes, repairing fields whose source stayed put and rebuilding the others,
 * and builds the layer if nothing has been requested yet. All of this shares one set of scratch
 * arrays, so calls must not overlap.
 */
#include "world/landmarks.h"

#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "world/route_layers.h"

namespace {

// Waiting distances lie at most 20 above the one being handled, so two different ones never share
// a bucket. Distance 1030 goes to bucket 6, long after distance 6 is done.
constexpr int kBuckets = 1024;  // edge costs lie between 10 and 20
const int kDirections[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// Nodes of a bucket are chained by their index in the pool, with -1 as the end.
struct BucketNode {
    int32_t next, cell, dist;
};
// The key is the distance at the time of the push; the entry is out of date once the field holds
// another value.
struct HeapEntry {
    int32_t key, cell;
};

// Work arrays for the largest coarse grid seen so far.
struct Scratch {
    int64_t cells;          // N
    // Cells may be queued more than once, so the arrays hold several entries a cell; users still
    // check Room and report an overflow.
    int64_t entries;        // 8N + 16 per work array
    BucketNode *nodes;
    HeapEntry *heap;
    int32_t *stack;
    int32_t *affected;      // N
    // Decremental relies on the zeros, and Landmark_BuildLayer may borrow the array as a
    // passability map, so each user must clear what it set.
    uint8_t *marks;         // N, all zero between uses
};
Scratch g_Scratch;
// Test caps of the node pool, heap and work stack (0: none).
int64_t g_TestCap[3] = {0, 0, 0};
// Indices into g_TestCap.
enum { kNodes, kHeap, kStack };

void FreeScratch()
{
    Mem_FreeIfSet(g_Scratch.nodes);
    Mem_FreeIfSet(g_Scratch.heap);
    Mem_FreeIfSet(g_Scratch.stack);
    Mem_FreeIfSet(g_Scratch.affected);
    Mem_FreeIfSet(g_Scratch.marks);
    g_Scratch = Scratch{};
}

template <typename T>
T *AllocEntries(int64_t count, bool zero)
{
    // Refuses an empty request and one whose byte size would pass the allocator's limit, before
    // the multiplication can overflow.
    if (count <= 0 || count > (int64_t)(MEM_MAX_SIZE / sizeof(T))) return nullptr;
    return (T *)(zero ? Mem_Calloc((size_t)count, sizeof(T)) : Mem_Alloc((size_t)count * sizeof(T)));
}

// Makes the scratch arrays large enough for n cells. They grow only by being freed and allocated
// anew, which invalidates pointers taken before; a call for the same or a smaller size leaves them
// in place.
bool Reserve(int64_t n)
{
    if (n <= 0) return false;
    if (g_Scratch.nodes && n <= g_Scratch.cells) return true;
    FreeScratch();
    const int64_t entries = 8 * n + 16;
    g_Scratch.nodes = AllocEntries<BucketNode>(entries, false);
    g_Scratch.heap = AllocEntries<HeapEntry>(entries, false);
    g_Scratch.stack = AllocEntries<int32_t>(entries, false);
    g_Scratch.affected = AllocEntries<int32_t>(n, false);
    g_Scratch.marks = AllocEntries<uint8_t>(n, true);
    if (!g_Scratch.nodes || !g_Scratch.heap || !g_Scratch.stack || !g_Scratch.affected || !g_Scratch.marks) {
        FreeScratch();
        return false;
    }
    g_Scratch.cells = n;
    g_Scratch.entries = entries;
    return true;
}

// Room of one 8N + 16 work array (smaller under a test cap).
int64_t Room(int array)
{
    return g_TestCap[array] > 0 ? std::min(g_TestCap[array], g_Scratch.entries) : g_Scratch.entries;
}

// A view on arrays owned by others. Copying it is cheap, which RepairField uses to swap in another
// passability map.
struct Grid {
    const uint8_t *pass;
    const uint8_t *costs;
    int width, height;

    bool Open(int x, int z) const
    {
        return x >= 0 && z >= 0 && x < width && z < height && pass[(size_t)z * width + x];
    }
    // Cost of the step from cell c in direction d, or -1 when it is not allowed.
    int Step(int c, int d, int *to) const
    {
        const int x = c % width, z = c / width;
        const int dx = kDirections[d][0], dz = kDirections[d][1];
        if (!Open(x + dx, z + dz)) return -1;
        // A diagonal needs both cells beside it open, so paths do not cut corners. Closing or
        // opening one cell therefore also affects diagonals between its neighbours.
        if (dx && dz && (!Open(x + dx, z) || !Open(x, z + dz))) return -1;
        *to = c + dz * width + dx;
        // A straight step between costs 0 and 2 gives 12; a diagonal with 3 and 5 gives 22, capped
        // to 20. The cost is the same both ways, so it can be read from either end. Whether c
        // itself is open is not tested; callers must know that.
        return std::min(20, (dx && dz ? 14 : 10) + costs[c] + costs[*to]);
    }
    // Ignores passability, so the surroundings of a closed cell can be visited too.
    bool InGrid(int c, int d, int *to) const
    {
        const int x = c % width + kDirections[d][0], z = c / width + kDirections[d][1];
        if (x < 0 || z < 0 || x >= width || z >= height) return false;
        *to = z * width + x;
        return true;
    }
};

// Ties go to the lowest cell index, as in Landmark_BuildField, so a repaired field names the same
// farthest cell as a rebuilt one.
int Farthest(const int32_t *field, int64_t n, int fallback)
{
    int best = -1;
    for (int64_t i = 0; i < n; ++i)
        if (field[i] > 0 && (best < 0 || field[i] > field[best])) best = (int)i;
    return best < 0 ? fallback : best;
}

// ---- The binary heap ----

struct Heap {
    int64_t size = 0;
    // Moves larger parents down until the key's place is found. False when the array is full, with
    // the heap unchanged.
    bool Push(int32_t key, int32_t cell)
    {
        if (size >= Room(kHeap)) return false;
        HeapEntry *h = g_Scratch.heap;
        int64_t i = size++;
        while (i > 0) {
            const int64_t parent = (i - 1) / 2;
            if (h[parent].key <= key) break;
            h[i] = h[parent];
            i = parent;
        }
        h[i] = {key, cell};
        return true;
    }
    // The heap must not be empty. The last entry refills the hole left at the top, moving down
    // past smaller children.
    HeapEntry Pop()
    {
        HeapEntry *h = g_Scratch.heap;
        const HeapEntry top = h[0], last = h[--size];
        int64_t i = 0;
        for (;;) {
            int64_t child = 2 * i + 1;
            if (child >= size) break;
            if (child + 1 < size && h[child + 1].key < h[child].key) ++child;
            if (h[child].key >= last.key) break;
            h[i] = h[child];
            i = child;
        }
        if (size > 0) h[i] = last;
        return top;
    }
};

// Spreads distances outward from the seeds in the heap, lowering cells that are unreached or too
// far. False on a heap overflow, which leaves the field unfinished.
bool RunHeap(const Grid &g, int32_t *field, Heap &heap)
{
    while (heap.size > 0) {
        const HeapEntry e = heap.Pop();
        // Improved cells are pushed again rather than moved. A cell pushed at 40 and then at 30 is
        // handled at 30, and the entry with 40 is skipped here.
        if (e.key != field[e.cell]) continue;
        for (int d = 0; d < 8; ++d) {
            int to;
            const int cost = g.Step(e.cell, d, &to);
            if (cost < 0) continue;
            const int32_t nd = e.key + cost;
            if (field[to] >= 0 && nd >= field[to]) continue;
            field[to] = nd;
            if (!heap.Push(nd, to)) return false;
        }
    }
    return true;
}

// The least v + edge over the cell's open neighbours not marked, or -1.
int32_t BestFromNeighbours(const Grid &g, const int32_t *field, int c, bool skipMarked)
{
    int32_t best = -1;
    for (int d = 0; d < 8; ++d) {
        int to;
        const int cost = g.Step(c, d, &to);
        // Marked cells are skipped while closings are repaired, so a seed comes only from cells
        // whose distance still stands.
        if (cost < 0 || field[to] < 0 || (skipMarked && g_Scratch.marks[to])) continue;
        if (best < 0 || field[to] + cost < best) best = field[to] + cost;
    }
    return best;
}

// Clears just the listed cells, so the cost follows the size of the change and not of the grid.
void ClearMarks(const int32_t *cells, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) g_Scratch.marks[cells[i]] = 0;
}

// Distances after cells closed: only the cells whose shortest path ran
// through a closed cell are computed again. False on a scratch overflow.
bool Decremental(const Grid &g, int32_t *field, int source, const int32_t *closed, int closedCount)
{
    int64_t top = 0, affected = 0;
    const int64_t room = Room(kStack);
    int32_t *stack = g_Scratch.stack;
    auto pushNeighbours = [&](int c, bool onlyLarger) {
        for (int d = 0; d < 8; ++d) {
            int to;
            // Steps cost at least 10, so only neighbours with a larger distance can have their
            // shortest path through c.
            if (!g.InGrid(c, d, &to) || (onlyLarger && field[to] <= field[c])) continue;
            if (top >= room) return false;
            stack[top++] = to;
        }
        return true;
    };
    bool ok = true;
    for (int i = 0; i < closedCount && ok; ++i) {
        field[closed[i]] = -1;
        // All neighbours are queued, since the closed cell may have carried their path or been the
        // corner of a diagonal.
        ok = pushNeighbours(closed[i], false);
    }
    while (ok && top > 0) {
        const int c = stack[--top];
        // Passes over cells already found, closed or unreached ones, and the source, which needs
        // no support.
        if (g_Scratch.marks[c] || field[c] <= 0 || c == source) continue;
        bool supported = false;
        for (int d = 0; d < 8 && !supported; ++d) {
            int to;
            const int cost = g.Step(c, d, &to);
            // A cell keeps its distance while some unmarked neighbour explains it exactly, as 20
            // plus a step of 10 explains 30. If that neighbour is marked later, the cell is queued
            // again and tested anew.
            supported = cost >= 0 && !g_Scratch.marks[to] && field[to] >= 0 && field[to] + cost == field[c];
        }
        if (supported) continue;
        // In a corridor with distances 0, 10, 20, 30, closing the cell at 10 marks the cells at 20
        // and 30. They find no seed below and end unreached.
        g_Scratch.marks[c] = 1;
        g_Scratch.affected[affected++] = c;
        ok = pushNeighbours(c, true);
    }
    if (!ok) {
        // The marks must be zero again even on failure. The field is now only half updated, and
        // the caller rebuilds it.
        ClearMarks(g_Scratch.affected, affected);
        return false;
    }
    // Done only after the search, which compares the old distances of the affected cells.
    for (int64_t i = 0; i < affected; ++i) field[g_Scratch.affected[i]] = -1;
    Heap heap;
    for (int64_t i = 0; i < affected && ok; ++i) {
        const int c = g_Scratch.affected[i];
        const int32_t best = BestFromNeighbours(g, field, c, true);
        // Surrounded by affected or closed cells: RunHeap may still reach it, otherwise it stays
        // at -1.
        if (best < 0) continue;
        field[c] = best;
        ok = heap.Push(best, c);
    }
    ClearMarks(g_Scratch.affected, affected);
    return ok && RunHeap(g, field, heap);
}

// Distances after cells opened: what the opened cells improve.
bool Incremental(const Grid &g, int32_t *field, const int32_t *opened, int openedCount)
{
    Heap heap;
    for (int i = 0; i < openedCount; ++i) {
        // Direction -1 is the opened cell itself. Its neighbours are tried too, because a diagonal
        // between two of them may now be allowed: opening (1, 0) permits the step from (0, 0) to
        // (1, 1).
        for (int d = -1; d < 8; ++d) {
            int c = opened[i];
            if (d >= 0 && !g.InGrid(opened[i], d, &c)) continue;
            // Needed because Step does not test the cell it starts from, and a closed cell must
            // keep -1.
            if (!g.pass[c]) continue;
            const int32_t best = BestFromNeighbours(g, field, c, false);
            if (best < 0 || (field[c] >= 0 && best >= field[c])) continue;
            field[c] = best;
            if (!heap.Push(best, c)) return false;
        }
    }
    return RunHeap(g, field, heap);
}

struct Changes {
    const int32_t *closed, *opened;
    int closedCount, openedCount;
    // Set only when there are both closed and opened cells. The closings are then worked out first
    // on this map, and the openings on the current one.
    const uint8_t *between;  // passability with the opened cells still closed
};

// One field brought from source a to source b over the changes: its
// farthest cell, or -1.
int RepairField(const Grid &current, int32_t *field, int a, int b, const Changes &ch)
{
    const int64_t n = (int64_t)current.width * current.height;
    // Every distance is measured from the source, so a moved source leaves nothing to repair.
    if (a != b) return Landmark_BuildField(current.pass, current.costs, current.width, current.height, b, field);
    if (ch.closedCount > 0) {
        Grid between = current;
        if (ch.openedCount > 0) between.pass = ch.between;
        if (!Decremental(between, field, b, ch.closed, ch.closedCount))
            return Landmark_BuildField(current.pass, current.costs, current.width, current.height, b, field);
    }
    // A heap overflow would leave distances too large: build it again.
    if (ch.openedCount > 0 && !Incremental(current, field, ch.opened, ch.openedCount))
        return Landmark_BuildField(current.pass, current.costs, current.width, current.height, b, field);
    return Farthest(field, n, b);
}

// Lays the built fields side by side for the searches (none when the
// memory cannot be had: the searches then read the fields one by one).
void Pack(RouteLayer &L)
{
    const int64_t n = (int64_t)L.coarseWidth * L.coarseHeight;
    // The extra values let a read of LANDMARK_LANES entries starting at the last cell stay inside
    // the block.
    const int64_t values = n * LANDMARK_COUNT + (LANDMARK_LANES - LANDMARK_COUNT);
    if (!L.landmarkPacked) L.landmarkPacked = AllocEntries<int32_t>(values, false);
    int32_t *out = L.landmarkPacked;
    if (!out) return;
    static_assert(LANDMARK_LANES > LANDMARK_COUNT, "the lanes hold every field");
    // Cell i starts at i * LANDMARK_COUNT, with one value from each field; a field that was not
    // built reads as -1.
    for (int64_t i = 0; i < n; ++i, out += LANDMARK_COUNT)
        for (int k = 0; k < LANDMARK_COUNT; ++k) out[k] = L.landmarkFields[k] ? L.landmarkFields[k][i] : -1;
    for (int k = LANDMARK_COUNT; k < LANDMARK_LANES; ++k) out[k - LANDMARK_COUNT] = -1;
}

void NoteTime(uint64_t since) { g_RouteCounters.buildTime += (int64_t)(Route_ClockNow() - since); }

// Brings the base and landmark fields up to date in the order of a fresh build, so the same
// landmarks are chosen. Failure drops the layer, and Landmark_Ensure then builds it anew.
void Repair(RouteLayer &L, const int32_t *closed, int closedCount, const int32_t *opened, int openedCount)
{
    if (!L.landmarksRequested) return;
    const int64_t n = (int64_t)L.coarseWidth * L.coarseHeight;
    // A layer with only some of its landmarks is dropped as well, which gives the next build a
    // chance to complete it.
    if (L.landmarkCount != LANDMARK_COUNT || !L.baseField || !Reserve(n)) {
        Landmark_DropLayer(&L);
        return;
    }
    const uint64_t since = Route_ClockNow();
    uint8_t *between = nullptr;
    if (closedCount > 0 && openedCount > 0) {
        between = AllocEntries<uint8_t>(n, false);
        if (!between) {
            Landmark_DropLayer(&L);
            return;
        }
        std::memcpy(between, L.passCopy, (size_t)n);
        for (int i = 0; i < openedCount; ++i) between[opened[i]] = 0;
    }
    const Changes ch{closed, opened, closedCount, openedCount, between};
    const Grid g{L.passCopy, L.costs, L.coarseWidth, L.coarseHeight};
    bool ok = true;
    // Closings and openings can move the open cell nearest the centre, and with it the first
    // source.
    const int base = Landmark_CentreCell(L.passCopy, L.coarseWidth, L.coarseHeight);
    int next = base < 0 ? -1 : RepairField(g, L.baseField, L.baseCell, base, ch);
    ok = base >= 0 && next >= 0;
    if (ok) L.baseCell = base;
    for (int k = 0; k < LANDMARK_COUNT && ok; ++k) {
        // The old source must be read from landmarkCells before the next line replaces it. Field k
        // must also be finished before landmark k + 1 is picked from fields 0 to k.
        const int r = RepairField(g, L.landmarkFields[k], L.landmarkCells[k], next, ch);
        L.landmarkCells[k] = next;
        ok = r >= 0;
        if (ok && k < LANDMARK_COUNT - 1) {
            next = Landmark_PickFarthest(L.passCopy, (int)n, L.landmarkFields, k + 1);
            // With no cell reached by all the fields so far, the farthest cell of the latest one
            // serves.
            if (next < 0) next = r;
        }
    }
    Mem_FreeIfSet(between);
    if (!ok) {
        Landmark_DropLayer(&L);
        return;
    }
    Pack(L);
    NoteTime(since);
}

// Turns the queue of touched cells into lists of cells that really closed or opened, by comparing
// the masks with the layer's passability copy.
void ApplyChanges(RouteLayer &L)
{
    if (L.changeCount == 0) return;
    const int count = L.changeCount;
    L.changeCount = 0;
    // The queue is emptied even here: without the copy there is nothing to compare with.
    if (!L.landmarksRequested || !L.passCopy) return;
    int32_t *closed = AllocEntries<int32_t>(count, false);
    int32_t *opened = AllocEntries<int32_t>(count, false);
    if (!closed || !opened) {
        Mem_FreeIfSet(closed);
        Mem_FreeIfSet(opened);
        Landmark_DropLayer(&L);
        return;
    }
    int closedCount = 0, openedCount = 0;
    for (int i = 0; i < count; ++i) {
        const int c = L.changes[i];
        const uint8_t now = L.masks[c] != 0;
        if (L.passCopy[c] && !now) closed[closedCount++] = c;
        if (!L.passCopy[c] && now) opened[openedCount++] = c;
        // Updated at once, so a cell queued twice is listed once, and one that closed and opened
        // again before this call is not listed.
        L.passCopy[c] = now;
    }
    if (closedCount > 0 || openedCount > 0) Repair(L, closed, closedCount, opened, openedCount);
    Mem_Free(closed);
    Mem_Free(opened);
}

// Null for a layer outside the table; the functions given the result accept null and do nothing.
RouteLayer *LayerAt(int layer)
{
    return layer >= 0 && layer < g_RouteLayers.count ? &g_RouteLayers.layers[layer] : nullptr;
}

}  // namespace

// Shortest distances from the source to all cells, using a ring of buckets indexed by distance.
// Unreached cells get -1. Returns the farthest reached cell, which is the source itself when
// nothing else is reached, or -1 for bad arguments or a lack of scratch room.
int Landmark_BuildField(const uint8_t *pass, const uint8_t *costs, int width, int height, int source, int32_t *field)
{
    const int64_t n = (int64_t)width * height;
    if (!pass || !costs || !field || n <= 0 || source < 0 || source >= n || !Reserve(n)) return -1;
    std::fill(field, field + n, -1);
    const Grid g{pass, costs, width, height};
    int32_t heads[kBuckets];
    std::fill(heads, heads + kBuckets, -1);
    const int64_t room = Room(kNodes);
    // Pool nodes are not reused within a build, so used bounds the total pushes, while live counts
    // the nodes still waiting and ends the loop.
    int64_t used = 0, live = 0;
    BucketNode *nodes = g_Scratch.nodes;
    auto push = [&](int cell, int32_t dist) {
        if (used >= room) return false;
        nodes[used] = {heads[dist % kBuckets], cell, dist};
        heads[dist % kBuckets] = (int32_t)used++;
        ++live;
        return true;
    };
    field[source] = 0;
    if (!push(source, 0)) return -1;
    for (int32_t dist = 0; live > 0; ++dist) {
        // New nodes lie 10 to 20 ahead, in other buckets, so this list only shrinks while it is
        // emptied.
        int32_t &head = heads[dist % kBuckets];
        while (head >= 0) {
            const BucketNode node = nodes[head];
            head = node.next;
            --live;
            if (node.dist != field[node.cell]) continue;  // stale
            for (int d = 0; d < 8; ++d) {
                int to;
                const int cost = g.Step(node.cell, d, &to);
                if (cost < 0) continue;
                const int32_t nd = dist + cost;
                if (field[to] >= 0 && nd >= field[to]) continue;
                field[to] = nd;
                if (!push(to, nd)) return -1;
            }
        }
    }
    int best = source;
    // Unreached cells hold -1 and cannot beat the source's 0.
    for (int64_t i = 0; i < n; ++i)
        if (field[i] > field[best]) best = (int)i;
    return best;
}

// Picks the open cell whose nearest landmark is farthest away. A cell with distances 50 and 20
// counts as 20 and loses to one with 30 and 40. Ties keep the lowest index; -1 when no open cell
// is reached by every field.
int Landmark_PickFarthest(const uint8_t *pass, int cellCount, int32_t *const *fields, int k)
{
    int best = -1;
    int32_t bestValue = -1;
    for (int c = 0; c < cellCount; ++c) {
        if (!pass[c]) continue;
        int32_t least = INT32_MAX;
        for (int j = 0; j < k; ++j) least = std::min(least, fields[j][c]);
        if (least < 0 || least <= bestValue) continue;
        best = c;
        bestValue = least;
    }
    return best;
}

// Distance is counted in columns plus rows, and ties go to the first cell in row order. On a 5 x 5
// grid with (2, 2) closed, (2, 1) wins over (1, 2). Returns -1 when no cell is open.
int Landmark_CentreCell(const uint8_t *pass, int width, int height)
{
    int best = -1, bestDistance = 0;
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x) {
            if (!pass[(size_t)z * width + x]) continue;
            const int d = std::abs(x - width / 2) + std::abs(z - height / 2);
            if (best < 0 || d < bestDistance) {
                best = z * width + x;
                bestDistance = d;
            }
        }
    return best;
}

void Landmark_DropLayer(RouteLayer *L)
{
    if (!L) return;
    Mem_FreeIfSet(L->baseField);
    L->baseField = nullptr;
    for (int k = 0; k < LANDMARK_COUNT; ++k) {
        Mem_FreeIfSet(L->landmarkFields[k]);
        L->landmarkFields[k] = nullptr;
        L->landmarkCells[k] = -1;
    }
    Mem_FreeIfSet(L->passCopy);
    L->passCopy = nullptr;
    Mem_FreeIfSet(L->landmarkPacked);
    L->landmarkPacked = nullptr;
    L->baseCell = -1;
    L->changeCount = 0;
    L->landmarkCount = 0;
    // Lets Landmark_Ensure build again; a caller that wants no further build must set the flag
    // after this call.
    L->landmarksRequested = 0;
}

int Landmark_BuildLayer(RouteLayer *L)
{
    if (!L) return 0;
    // Set before the checks, so a build that fails early is not repeated by each Landmark_Ensure.
    L->landmarksRequested = 1;
    const int64_t n = (int64_t)L->coarseWidth * L->coarseHeight;
    if (!L->masks || !L->costs || n <= 0) return 0;
    const uint64_t since = Route_ClockNow();
    // The passability: the layer's copy, or the scratch marks when the copy
    // cannot be had (the layer then cannot be repaired).
    uint8_t *copy = AllocEntries<uint8_t>(n, false);
    int32_t *baseField = AllocEntries<int32_t>(n, false);
    if (!baseField || !Reserve(n)) {
        Mem_FreeIfSet(copy);
        Mem_FreeIfSet(baseField);
        return 0;
    }
    // Borrowing the marks works because the field builds do not touch them, and their Reserve for
    // the same n does not move them.
    uint8_t *pass = copy ? copy : g_Scratch.marks;
    for (int64_t i = 0; i < n; ++i) pass[i] = L->masks[i] != 0;
    const int base = Landmark_CentreCell(pass, L->coarseWidth, L->coarseHeight);
    if (base < 0) {
        if (!copy) std::memset(pass, 0, (size_t)n);
        Mem_FreeIfSet(copy);
        Mem_Free(baseField);
        return 0;
    }
    // Comes after the base cell and the first allocations are secured, so the early failures above
    // leave the layer's existing fields alone. The new arrays are handed over only afterwards, or
    // they would be freed here.
    Landmark_DropLayer(L);
    L->landmarksRequested = 1;
    L->baseCell = base;
    L->baseField = baseField;
    L->passCopy = copy;
    L->changeCount = 0;
    int built = 0;
    bool failed = false;
    int next = Landmark_BuildField(pass, L->costs, L->coarseWidth, L->coarseHeight, base, baseField);
    failed = next < 0;
    for (int k = 0; k < LANDMARK_COUNT && !failed; ++k) {
        int32_t *field = AllocEntries<int32_t>(n, false);
        // Out of memory: the landmarks finished so far are kept and counted.
        if (!field) break;
        L->landmarkFields[k] = field;
        L->landmarkCells[k] = next;
        const int r = Landmark_BuildField(pass, L->costs, L->coarseWidth, L->coarseHeight, next, field);
        built = k + 1;
        if (r < 0) {
            failed = true;
            break;
        }
        if (k < LANDMARK_COUNT - 1) {
            next = Landmark_PickFarthest(pass, (int)n, L->landmarkFields, k + 1);
            if (next < 0) next = r;
        }
    }
    // Returns the borrowed marks to all zero, as the next repair expects.
    if (!copy) std::memset(pass, 0, (size_t)n);
    if (failed) {
        // No rebuild is tried while the layer lives.
        Landmark_DropLayer(L);
        L->landmarksRequested = 1;
        built = 0;
    }
    L->landmarkCount = built;
    if (built > 0) Pack(*L);
    ++g_RouteCounters.builds;
    NoteTime(since);
    return built;
}

int Landmark_Build(int layer) { return Landmark_BuildLayer(LayerAt(layer)); }

int Landmark_Ensure(int layer)
{
    RouteLayer *L = LayerAt(layer);
    if (!L) return 0;
    // Must come first: a failed repair drops the layer and clears its request flag, so the test
    // below rebuilds it in the same call.
    ApplyChanges(*L);
    if (!L->landmarksRequested) Landmark_BuildLayer(L);
    return L->landmarkCount;
}

void Landmark_Drop(int layer) { Landmark_DropLayer(LayerAt(layer)); }

// The next build or repair allocates the arrays again.
void Landmark_FreeScratch() { FreeScratch(); }

uint64_t Landmark_ScratchBytes()
{
    if (!g_Scratch.nodes) return 0;
    const uint64_t e = (uint64_t)g_Scratch.entries, n = (uint64_t)g_Scratch.cells;
    // For 100 cells there are 816 entries of 24 bytes and 100 times 5 bytes, 20084 in all.
    return e * (sizeof(BucketNode) + sizeof(HeapEntry) + sizeof(int32_t)) + n * (sizeof(int32_t) + 1);
}

// Small caps force the overflow paths, such as a repair falling back to a full build. Zero or a
// negative value removes a cap.
void Landmark_SetScratchCapForTest(int nodes, int heap, int stack)
{
    g_TestCap[kNodes] = std::max(nodes, 0);
    g_TestCap[kHeap] = std::max(heap, 0);
    g_TestCap[kStack] = std::max(stack, 0);
}
