// Feature instances: placement, removal and replacement with the three
// structures they keep current (the blocking grid, the route layers and the
// feature cell map), lookups, health and decay.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Some calls raise it by more than one, so a reader can only test whether it differs from a
// remembered value. Being unsigned, it wraps to zero without harm.
uint32_t g_FeatureGeneration = 0;
int *g_Pass;  // indices of the running damage or fire pass
int32_t g_PassCount, g_PassCapacity;
// Kept apart from the count because a pass may run with no entries at all.
bool g_PassRunning = false;

// Both ends belong to the rectangle, so a 1x1 footprint at cell (5, 7) is {5, 7, 5, 7} and {0, 0,
// -1, -1} is empty.
struct CellRect {
    int x0, z0, x1, z1;  // inclusive
    bool Empty() const { return x1 < x0 || z1 < z0; }
};

bool ValidIndex(const GameWorld *world, int i) { return world && world->features && i >= 0 && i < world->featureCount; }

// Does not check the index, so callers do that first. The result can be null for an unknown
// definition, and callers test for it.
const FeatureDef *DefOf(const GameWorld *world, int i) { return Features_GetDef(world->features[i].definition); }

// Sides are at least 1, even without a definition, so a footprint rectangle is never empty.
// Rotation swaps the sides: 3x2 becomes 2x3.
void DefFootprint(const FeatureDef *d, int rotated, int *w, int *h)
{
    *w = d ? std::max(1, d->footprintX) : 1;
    *h = d ? std::max(1, d->footprintZ) : 1;
    if (rotated) std::swap(*w, *h);
}

// The stored cell is the low corner. A 3x2 feature at (10, 20) gives {10, 20, 12, 21}.
CellRect FootprintRect(GameWorld *world, int i)
{
    int w, h;
    Features_GetFootprint(world, i, &w, &h);
    const FeatureInstance &f = world->features[i];
    return {f.cellX, f.cellZ, f.cellX + w - 1, f.cellZ + h - 1};
}

// Sharing a single edge cell counts as an overlap; merely adjoining does not. Columns 10..12 and
// 12..14 overlap, 10..12 and 13..14 don't.
bool Overlaps(const CellRect &a, const CellRect &b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

bool IsSacred(const FeatureDef *d) { return d && d->sacredSite > 0.0f; }

bool IsSprite(const FeatureDef *d) { return d && !d->object[0]; }

bool CategoryLeavesRubble(const FeatureDef *d)
{
    return d && (Text_EqualNoCase(d->category, "walls") || Text_EqualNoCase(d->category, "wall") ||
                 Text_EqualNoCase(d->category, "buildings"));
}

// Rises on every change of the feature set, without touching the blocking grid.
void NoteChange() { ++g_FeatureGeneration; }

// Takes the longer side so that the result holds for both orientations.
int CellMapLargestSide(const FeatureDef *d)
{
    return d ? std::max({1, d->footprintX, d->footprintZ}) : 1;
}

// Clears the cell map over rect (clipped to it) and stamps again every feature
// that may reach into it.
void RestampCellMap(GameWorld *world, CellRect rect)
{
    // Stamping only ever raises a cell, so a removed or lowered feature can't be subtracted. The
    // area is zeroed and rebuilt from whatever still covers it.
    FeatureCellMap &m = world->featureCellMap;
    // Clip before clearing: the row offsets below are valid only inside the map.
    rect.x0 = std::max(rect.x0, 0);
    rect.z0 = std::max(rect.z0, 0);
    rect.x1 = std::min(rect.x1, m.width - 1);
    rect.z1 = std::min(rect.z1, m.height - 1);
    if (rect.Empty()) return;
    for (int z = rect.z0; z <= rect.z1; ++z)
        std::memset(m.cells + (size_t)z * m.width + rect.x0, 0, (size_t)(rect.x1 - rect.x0 + 1) * sizeof(uint16_t));
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        // Skips features that cannot reach the area. With largestSide 4 and x0 10, a feature at
        // column 7 covers up to 10 and is kept. The bound is slightly loose, which costs only a
        // stamp that clips to nothing; a largestSide that was too small would leave holes.
        if (f.cellX > rect.x1 || f.cellZ > rect.z1 || f.cellX < rect.x0 - m.largestSide ||
            f.cellZ < rect.z0 - m.largestSide)
            continue;
        Features_StampCellMap(world, i, rect.x0, rect.z0, rect.x1, rect.z1);
    }
}

// Keeps the memory; the next Features_CellHeightAt call rebuilds the contents.
void MarkCellMapStale(GameWorld *world) { world->featureCellMap.valid = 0; }

// Keeps a running pass aligned with the array after a removal. With entries 2, 5, 7, removing 5
// leaves 2, -1, 6. Entries at -1 stay there, since removed indices are never negative, so whoever
// walks the pass has to skip them.
void PassFixUp(int removed)
{
    if (!g_PassRunning) return;
    for (int32_t k = 0; k < g_PassCount; ++k) {
        int &p = g_Pass[k];
        if (p == removed)
            p = -1;
        else if (p > removed)
            --p;
    }
}

}  // namespace

// ---- Pass state ----

const int *Features_PassIndices(int *outCount)
{
    // The pointer refers to the block owned here. It must not be kept across Features_PassBegin,
    // which may move the block, or Features_PassFree.
    if (outCount) *outCount = g_PassRunning ? int(g_PassCount) : 0;
    return g_PassRunning ? g_Pass : nullptr;
}

// Copies the caller's list, so that removals can adjust it. A null list or negative count starts
// an empty pass. If growing fails it returns -1 before the count and the running flag are touched.
int Features_PassBegin(const int *indices, int count)
{
    const int n = indices ? std::max(0, count) : 0;
    if (Mem_Grow(g_Pass, g_PassCapacity, n, 64) != 0) return -1;
    if (n > 0) std::memcpy(g_Pass, indices, size_t(n) * sizeof *g_Pass);
    g_PassCount = n;
    g_PassRunning = true;
    return 0;
}

// The block stays for the next pass: one runs every tick a feature burns.
void Features_PassEnd()
{
    g_PassCount = 0;
    g_PassRunning = false;
}

void Features_PassFree()
{
    // Ends the pass first, so that Features_PassIndices answers null. The capacity must go to zero
    // with the pointer, or the next pass would take the missing block for a large enough one.
    Features_PassEnd();
    Mem_FreeIfSet(g_Pass);
    g_Pass = nullptr;
    g_PassCapacity = 0;
}

// ---- Generation ----

void Features_BumpGeneration()
{
    // Unlike NoteChange, this also drops the terrain's cached feature data.
    ++g_FeatureGeneration;
    Terrain_DropFeatureCache();
}

uint32_t Features_GetGeneration() { return g_FeatureGeneration; }

// ---- Placement, removal, replacement ----

int Features_Place(GameWorld *world, int def, int cx, int cz, int x, int z, int angle, int colour, int flags)
{
    const FeatureDef *d = Features_GetDef(def);
    if (!world || !d) return -1;
    // Cells are stored in 16 bits, so this range check is what makes the narrowing casts below
    // lossless.
    if (cx < 0 || cz < 0 || cx > 65535 || cz > 65535) return -1;
    int w, h;
    DefFootprint(d, flags & FEATURE_FLAG_ROTATED, &w, &h);
    // A cell is 16 map units. A map 512 wide has 32 cells, so a feature 3 wide fits at cx 29 but
    // is refused at 30. A side with less than one whole cell is not checked.
    const int mapCellsX = world->mapWidth / 16, mapCellsZ = world->mapHeight / 16;
    if (mapCellsX >= 1 && cx + w > mapCellsX) return -1;
    if (mapCellsZ >= 1 && cz + h > mapCellsZ) return -1;
    const CellRect rect{cx, cz, cx + w - 1, cz + h - 1};
    // A full scan before anything is removed, so that hitting an indestructible feature refuses
    // the placement with its neighbours intact.
    for (int i = 0; i < world->featureCount && world->features; ++i) {
        const FeatureDef *o = DefOf(world, i);
        if (o && o->indestructible && Overlaps(rect, FootprintRect(world, i))) return -1;
    }
    // Runs downwards because each removal shifts the later features down by one; those have
    // already been visited.
    for (int i = world->featureCount - 1; i >= 0; --i)
        if (Overlaps(rect, FootprintRect(world, i))) Features_Remove(world, i);

    // Ask before the array grows or the count rises, since validity is judged by comparing both
    // with the values at build time.
    const bool cellMapValid = Features_CellMapValid(world) != 0;
    // The state before the insertion, handed to the terrain update below. After a growth the old
    // address may no longer point to live memory.
    FeatureInstance *oldArray = world->features;
    const int oldCount = world->featureCount;
    if (world->featureCount >= world->featureCapacity) {
        // Keeps the doubled size in bytes within an int. Capacity goes 64, 128, 256 and so on.
        if (world->featureCapacity > INT_MAX / 2 / (int)sizeof(FeatureInstance)) return -1;
        const int capacity = world->featureCapacity ? world->featureCapacity * 2 : 64;
        FeatureInstance *grown =
            (FeatureInstance *)Mem_Realloc(world->features, (size_t)capacity * sizeof(FeatureInstance));
        if (!grown) return -1;
        world->features = grown;
        world->featureCapacity = capacity;
    }
    const int index = world->featureCount;
    FeatureInstance &f = world->features[index];
    // Damage, fade, rubble and the remaining state all start from zero here; only the fields that
    // differ are set below.
    std::memset(&f, 0, sizeof f);
    f.nameSlot = FEATURE_PLACED_SLOT;
    f.cellX = (uint16_t)cx;
    f.cellZ = (uint16_t)cz;
    f.definition = def;
    f.x = x;
    f.z = z;
    f.angles[0] = (uint16_t)angle;
    // Colours 0 to 11 are kept; anything else becomes -1.
    f.colour = (int16_t)(colour >= 0 && colour <= 11 ? colour : -1);
    // Counted down once per Features_TickDecay call, so a decomposeTime of 30 lasts 60 calls. -1
    // means no decay, as the tick acts only on positive values.
    f.decayCountdown = d->decomposeTime > 0 ? d->decomposeTime * 2 : -1;
    f.flags = (uint8_t)(flags & 3);
    NoteChange();
    if (IsSacred(d)) Features_BumpGeneration();
    world->featureCount++;

    // Must follow the count increase: until then the new index fails ValidIndex and would be
    // reported as not blocking.
    const bool blocks = Features_Blocks(world, index) != 0;
    // A feature that doesn't block passes an empty rectangle, but the terrain still gets the old
    // array and count.
    if (blocks)
        Terrain_UpdateFeatureMask(world, oldArray, oldCount, rect.x0, rect.z0, rect.x1, rect.z1);
    else
        Terrain_UpdateFeatureMask(world, oldArray, oldCount, 0, 0, -1, -1);

    FeatureCellMap &m = world->featureCellMap;
    // A new feature can only raise cells, so stamping it alone is enough. The count and array
    // recorded in the map must follow, or the next height lookup would rebuild everything.
    if (cellMapValid) {
        m.largestSide = std::max(m.largestSide, CellMapLargestSide(d));
        Features_StampCellMap(world, index, rect.x0, rect.z0, rect.x1, rect.z1);
        m.builtCount = world->featureCount;
        m.builtArray = world->features;
    } else {
        MarkCellMapStale(world);
    }
    // Testing the definition alone agrees with Features_Blocks here, because a fresh instance has
    // no rubble flag.
    if (d->blocking) Route_UpdateArea(world, rect.x0, rect.z0, rect.x1, rect.z1);
    return index;
}

int Features_Remove(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return -1;
    // Blocking state and footprint are read before the shift; afterwards index i names the next
    // feature.
    const bool blocked = Features_Blocks(world, i) != 0;
    const CellRect rect = FootprintRect(world, i);
    NoteChange();
    const bool cellMapValid = Features_CellMapValid(world) != 0;

    FeatureInstance *array = world->features;
    const int oldCount = world->featureCount;
    // Closes the gap and keeps the order, so every index above i drops by one. Indices held by a
    // caller have to be adjusted; only the running pass is corrected here.
    std::memmove(&array[i], &array[i + 1], (size_t)(oldCount - i - 1) * sizeof(FeatureInstance));
    world->featureCount--;
    std::memset(&array[world->featureCount], 0, sizeof(FeatureInstance));
    PassFixUp(i);

    if (blocked)
        Terrain_UpdateFeatureMask(world, array, oldCount, rect.x0, rect.z0, rect.x1, rect.z1);
    else
        Terrain_UpdateFeatureMask(world, array, oldCount, 0, 0, -1, -1);
    if (cellMapValid) {
        // Clears and restamps rather than just clearing, since another feature may share these
        // cells. The array itself hasn't moved, so only the count needs updating.
        RestampCellMap(world, rect);
        world->featureCellMap.builtCount = world->featureCount;
    } else {
        MarkCellMapStale(world);
    }
    if (blocked) Route_UpdateArea(world, rect.x0, rect.z0, rect.x1, rect.z1);
    return 0;
}

int Features_Destroy(GameWorld *world, int index) { return Features_Remove(world, index); }

void Features_RemoveWithEvent(GameWorld *world, int index, int kind)
{
    (void)kind;  // the kind only labels the change
    Features_Remove(world, index);
}

void Features_Replace(GameWorld *world, int i, int d, int kind)
{
    // Swaps the definition in place, keeping cell, rotation and colour. An unknown new definition
    // turns the call into a plain removal.
    if (!ValidIndex(world, i)) return;
    const FeatureDef *nd = Features_GetDef(d);
    if (!nd) {
        Features_RemoveWithEvent(world, i, kind);
        return;
    }
    const int rotated = world->features[i].flags & FEATURE_FLAG_ROTATED;
    int nw, nh;
    DefFootprint(nd, rotated, &nw, &nh);
    const CellRect newRect{world->features[i].cellX, world->features[i].cellZ, world->features[i].cellX + nw - 1,
                           world->features[i].cellZ + nh - 1};
    // Where Features_Place would refuse, this removes the old feature and puts nothing in its
    // stead.
    for (int k = 0; k < world->featureCount; ++k) {
        if (k == i) continue;
        const FeatureDef *o = DefOf(world, k);
        if (o && o->indestructible && Overlaps(newRect, FootprintRect(world, k))) {
            Features_RemoveWithEvent(world, i, kind);
            return;
        }
    }
    // Clears the other features under the new footprint. Removing one below i moves the feature
    // itself: with i at 5, removing 2 makes it 4.
    for (int k = world->featureCount - 1; k >= 0; --k) {
        if (k == i || !Overlaps(newRect, FootprintRect(world, k))) continue;
        Features_Remove(world, k);
        if (k < i) --i;
    }

    // Bind the reference only now, as the removals above shift the elements.
    FeatureInstance &f = world->features[i];
    const FeatureDef *od = Features_GetDef(f.definition);
    const CellRect oldRect = FootprintRect(world, i);
    // Both footprints share their low corner, so the larger far edges cover both. Old 4x2 and new
    // 2x3 give 4x3.
    const CellRect rect{oldRect.x0, oldRect.z0, std::max(oldRect.x1, newRect.x1), std::max(oldRect.z1, newRect.z1)};
    // Must be read before the definition and rubble flag change, or the cells the old feature
    // blocked might not be refreshed.
    const bool oldBlocks = Features_Blocks(world, i) != 0;
    NoteChange();
    if (IsSacred(od) || IsSacred(nd)) NoteChange();

    uint8_t rubble = 0;
    // Under battlefield rules a non-blocking successor of a wall or building still blocks, through
    // this flag. It is inherited, so a further non-blocking replacement blocks as well.
    if (world->lineup.battlefieldRules && !nd->blocking && (f.rubble || CategoryLeavesRubble(od))) rubble = 1;
    const bool cellMapValid = Features_CellMapValid(world) != 0;

    f.definition = d;
    // Sprites sit at the centre of the footprint. When both definitions have an object, the exact
    // position is kept.
    if (IsSprite(od) || IsSprite(nd)) {
        f.x = (2 * f.cellX + nw) * 8;
        f.z = (2 * f.cellZ + nh) * 8;
    }
    if (IsSprite(nd)) std::memset(f.angles, 0, sizeof f.angles);
    f.fade = 0;
    f.damageTaken = 0;
    f.state = FEATURE_STANDING;
    f.sparkTimer = 0;
    f.spreadRetries = 0;
    std::memset(f.channelActive, 0, sizeof f.channelActive);
    std::memset(f.channel, 0, sizeof f.channel);
    f.sequence = 0;
    f.rubble = rubble;
    f.decayCountdown = nd->decomposeTime > 0 ? nd->decomposeTime * 2 : -1;

    if (cellMapValid) {
        FeatureCellMap &m = world->featureCellMap;
        m.largestSide = std::max(m.largestSide, CellMapLargestSide(nd));
        // The new feature may be lower or smaller than the old one, so the joint area is cleared
        // first. Count and array are unchanged and the map stays valid.
        RestampCellMap(world, rect);
    } else {
        MarkCellMapStale(world);
    }
    // Tests the old and the new state, so that cells are refreshed both when blocking begins and
    // when it ends.
    if (oldBlocks || Features_Blocks(world, i)) {
        Terrain_UpdateFeatureMask(world, world->features, world->featureCount, rect.x0, rect.z0, rect.x1, rect.z1);
        Route_UpdateArea(world, rect.x0, rect.z0, rect.x1, rect.z1);
    }
}

// ---- Decay ----

void Features_StartDecay(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return;
    const FeatureDef *d = DefOf(world, i);
    FeatureInstance &f = world->features[i];
    // Restarts a countdown already running, but leaves a feature that has begun to fade alone.
    if (d && d->decomposeTime >= 1 && f.fade == 0) f.decayCountdown = d->decomposeTime * 2;
}

void Features_TickDecay(GameWorld *world)
{
    if (!world || !world->features) return;
    // Runs downwards so that a removal doesn't make the loop skip a feature.
    for (int i = world->featureCount - 1; i >= 0; --i) {
        FeatureInstance &f = world->features[i];
        // A countdown of 2 goes to 1, then to 0 on the second call, which starts the fade. The
        // next line already advances it to 2 in that same call, and removes the feature once the
        // limit is passed.
        if (f.decayCountdown > 0 && --f.decayCountdown == 0) f.fade = 1;
        if (f.fade > 0 && ++f.fade > FEATURE_FADE_LIMIT) Features_Remove(world, i);
    }
}

// ---- Queries ----

int Features_Blocks(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return 0;
    const FeatureDef *d = DefOf(world, i);
    if (d && d->blocking) return 1;
    // The rubble flag counts only while battlefield rules are on.
    return world->features[i].rubble && world->lineup.battlefieldRules ? 1 : 0;
}

void Features_GetFootprint(GameWorld *world, int index, int *outWidth, int *outHeight)
{
    // An invalid index yields 1x1 rather than an error.
    int w = 1, h = 1;
    if (ValidIndex(world, index))
        DefFootprint(DefOf(world, index), world->features[index].flags & FEATURE_FLAG_ROTATED, &w, &h);
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
}

int Features_GetCentre(GameWorld *world, int i, int *outX, int *outZ)
{
    if (!ValidIndex(world, i)) return -1;
    int w, h;
    Features_GetFootprint(world, i, &w, &h);
    const FeatureInstance &f = world->features[i];
    // Equals cellX * 16 + w * 8, which keeps odd widths exact. Cell 10 with width 3 gives 184, the
    // middle of 160 to 208.
    if (outX) *outX = (2 * f.cellX + w) * 8;
    if (outZ) *outZ = (2 * f.cellZ + h) * 8;
    return 0;
}

namespace {

// Among the features that pass the filter and whose footprint holds the
// point, the one whose centre is nearest; the lowest index among equals.
template <typename Filter>
int FindNearestAt(GameWorld *world, int x, int z, Filter keep)
{
    if (!world || !world->features) return -1;
    int best = -1;
    int64_t bestDist = 0;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureDef *d = DefOf(world, i);
        // Features without a definition are dropped first, so filters may use the pointer
        // unchecked.
        if (!d || !keep(d, world->features[i])) continue;
        const CellRect r = FootprintRect(world, i);
        // The far edge is exclusive: columns 10..12 hold x from 160 to 207, so a point on a shared
        // border belongs to one side only.
        if (x < r.x0 * 16 || x >= (r.x1 + 1) * 16 || z < r.z0 * 16 || z >= (r.z1 + 1) * 16) continue;
        int cx = 0, cz = 0;
        Features_GetCentre(world, i, &cx, &cz);
        // Widened to 64 bits because squared distances can exceed an int on large maps.
        const int64_t dx = (int64_t)cx - x, dz = (int64_t)cz - z;
        const int64_t dist = dx * dx + dz * dz;
        if (best < 0 || dist < bestDist) {
            best = i;
            bestDist = dist;
        }
    }
    return best;
}

}  // namespace

int Features_FindAt(GameWorld *world, int x, int z, int kind)
{
    // Kind 0 looks for reclaimable features, 1 for resurrectable and 2 for animatable. Features
    // that are fading are passed over.
    if (kind < 0 || kind > 2) return -1;
    return FindNearestAt(world, x, z, [kind](const FeatureDef *d, const FeatureInstance &f) {
        const int32_t key = kind == 0 ? d->reclaimable : kind == 1 ? d->resurrectable : d->animatable;
        return key != 0 && f.fade == 0;
    });
}

int Features_FindReclaimableAt(GameWorld *world, int x, int z) { return Features_FindAt(world, x, z, 0); }
int Features_FindResurrectableAt(GameWorld *world, int x, int z) { return Features_FindAt(world, x, z, 1); }
int Features_FindAnimatableAt(GameWorld *world, int x, int z) { return Features_FindAt(world, x, z, 2); }

int Features_FindInfoAt(GameWorld *world, int x, int z)
{
    // Fading features are still found here, unlike in Features_FindAt.
    return FindNearestAt(world, x, z, [](const FeatureDef *d, const FeatureInstance &) { return !d->noDisplayInfo; });
}

int Features_FindByOriginCell(GameWorld *world, int cx, int cz)
{
    if (!world || !world->features) return -1;
    // Matches the origin cell only, not the rest of the footprint. The highest index wins.
    for (int i = world->featureCount - 1; i >= 0; --i)
        if (world->features[i].cellX == cx && world->features[i].cellZ == cz) return i;
    return -1;
}

int Features_BattlefieldHealth(const FeatureDef *d)
{
    if (!d || d->sacredSite > 0.0f) return 0;
    // Fallbacks for definitions whose low 16 damage bits are zero: "rocks" with damage 0 gets
    // 3000, with damage 500 it gets 500. Other categories get 0, which Features_GetHealth reports
    // as having no health.
    static const struct {
        const char *category;
        int health;
    } kDefaults[] = {{"rocks", 3000}, {"ruins", 4000}, {"spire", 2000}, {"grasses", 200}};
    for (const auto &c : kDefaults)
        if (Text_EqualNoCase(d->category, c.category)) return (d->damage & 0xFFFF) ? (d->damage & 0xFFFF) : c.health;
    return 0;
}

int Features_GetHealth(GameWorld *world, int i, int *outLeft, int *outMax)
{
    // Outputs are cleared first, so they hold zeros whenever 0 is returned.
    if (outLeft) *outLeft = 0;
    if (outMax) *outMax = 0;
    if (!ValidIndex(world, i)) return 0;
    const FeatureDef *d = DefOf(world, i);
    if (!d) return 0;
    int max;
    // Indestructible features have health only under battlefield rules, and then from the category
    // table.
    if (d->indestructible) {
        if (!world->lineup.battlefieldRules) return 0;
        max = Features_BattlefieldHealth(d);
    } else {
        max = d->damage & 0xFFFF;
    }
    if (max <= 0) return 0;
    const int taken = world->features[i].damageTaken;
    if (outMax) *outMax = max;
    // Damage beyond the maximum reads as 0 left, never negative.
    if (outLeft) *outLeft = taken >= max ? 0 : max - taken;
    return 1;
}

int Features_IsShownToViewer(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return 0;
    const FeatureDef *d = DefOf(world, i);
    int x = world->features[i].x, z = world->features[i].z;
    // Sprites, and features without a definition, are tested at the footprint centre; the others
    // at their stored position.
    if (!d || IsSprite(d)) Features_GetCentre(world, i, &x, &z);
    return Fog_IsFeatureShown(world, d ? d->noDrawUnderGrey : 0, x, z);
}

int Features_GetFade(GameWorld *world, int i) { return ValidIndex(world, i) ? world->features[i].fade : 0; }

// ---- Feature cell map ----

void Features_StampCellMap(GameWorld *world, int i, int x0, int z0, int x1, int z1)
{
    if (!ValidIndex(world, i)) return;
    FeatureCellMap &m = world->featureCellMap;
    const FeatureDef *d = DefOf(world, i);
    if (!m.cells || !d) return;
    const CellRect r = FootprintRect(world, i);
    // Stored one higher than the low 8 bits of the height, so that 0 can mean no feature. Height 0
    // gives 1 and 255 gives 256, which is why cells need 16 bits.
    const uint16_t value = (uint16_t)((d->height & 0xFF) + 1);
    // Intersects footprint, requested area and map; if they don't meet, the loops do nothing.
    const int ax = std::max({r.x0, x0, 0}), az = std::max({r.z0, z0, 0});
    const int bx = std::min({r.x1, x1, m.width - 1}), bz = std::min({r.z1, z1, m.height - 1});
    for (int z = az; z <= bz; ++z)
        for (int x = ax; x <= bx; ++x) {
            uint16_t &c = m.cells[(size_t)z * m.width + x];
            // The tallest feature wins, so the stamping order doesn't matter.
            if (c < value) c = value;
        }
}

void Features_BuildCellMap(GameWorld *world)
{
    if (!world) return;
    FeatureCellMap &m = world->featureCellMap;
    const int w = std::max(0, world->mapWidth / 16), h = std::max(0, world->mapHeight / 16);
    // Memory is replaced only when the map size changes. If allocation fails or the map has no
    // cells, the map is left null, zero-sized and invalid, and lookups return 0.
    if (w != m.width || h != m.height || !m.cells) {
        Mem_FreeIfSet(m.cells);
        m.cells = nullptr;
        m.width = m.height = 0;
        m.valid = 0;
        if (w == 0 || h == 0) return;
        m.cells = (uint16_t *)Mem_Alloc((size_t)w * h * sizeof(uint16_t));
        if (!m.cells) return;
        m.width = w;
        m.height = h;
    }
    m.builtCount = world->featureCount;
    m.builtArray = world->features;
    m.valid = 1;
    // Recomputed from scratch here; placing and replacing only ever raise it.
    m.largestSide = 1;
    std::memset(m.cells, 0, (size_t)w * h * sizeof(uint16_t));
    for (int i = 0; i < world->featureCount && world->features; ++i) {
        const FeatureDef *d = DefOf(world, i);
        if (!d) continue;
        m.largestSide = std::max(m.largestSide, CellMapLargestSide(d));
        Features_StampCellMap(world, i, 0, 0, w - 1, h - 1);
    }
}

int Features_CellMapValid(GameWorld *world)
{
    if (!world) return 0;
    const FeatureCellMap &m = world->featureCellMap;
    // Comparing count and array catches additions, removals and a moved array. An edit in place
    // that alters neither goes unnoticed, so it has to restamp or mark the map stale, as
    // Features_Replace does.
    return m.cells && m.valid && m.builtCount == world->featureCount && m.builtArray == world->features;
}

int Features_CellHeightAt(GameWorld *world, int cx, int cz)
{
    if (!world) return 0;
    // Rebuilds on demand, so several changes to a stale map cost one rebuild at the next lookup.
    if (!Features_CellMapValid(world)) Features_BuildCellMap(world);
    const FeatureCellMap &m = world->featureCellMap;
    if (!m.cells || cx < 0 || cz < 0 || cx >= m.width || cz >= m.height) return 0;
    // Returns the stored value, one more than the height, with 0 for an empty cell.
    return m.cells[(size_t)cz * m.width + cx];
}

void Features_ResetCellMap(GameWorld *world)
{
    // The terrain cache is dropped even when world is null.
    if (world) MarkCellMapStale(world);
    Terrain_DropFeatureCache();
}
