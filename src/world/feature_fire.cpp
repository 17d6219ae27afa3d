// Feature damage, dying, burning, fire spread and the wind. Simulation code:
// randomness only from the simulation generator (and the wind schedule's own
// generator), in a fixed order, so every machine computes the same fires.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/rng.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/wind.h"
#include "world/world.h"

namespace {

// Turns damage into dying or burning features and moves those states on with each Features_Tick.
// Features_DamageInRadius collects the features a blast reaches and passes them to
// Features_ApplyDamage, which adds damage, ignites or starts dying; StepFeature then plays the
// animations and calls Features_Replace at their end. Both loops go through a pass list and read
// the index again for each step, because a replacement can change feature indexes. The same tick
// redraws the wind, which steers the spread. The order of loops and random draws is part of the
// result, so keep it when changing code here.
FeatureUnitDamageFn g_UnitDamage = nullptr;
int g_Ignitions = 0;  // ignitions of the wide spread in the current Features_Tick call

// Per 16-unit cell the highest feature index whose origin cell it is, for the
// wide spread. Built for one feature set within one Features_Tick call; its
// block is kept for the next and freed with the battle.
struct OriginGrid {
    int32_t *cells = nullptr;
    int32_t capacity = 0;
    int32_t width = 0, height = 0;
    const GameWorld *world = nullptr;
    uint32_t generation = 0;
    uint32_t tick = 0;
    bool stale = true;
};
OriginGrid g_Origins;

// Lists a fire tick or a blast builds, kept from one to the next (a tick
// would otherwise take and give back a block each time) and freed with the
// battle.
struct FireScratch {
    int32_t *burning = nullptr;  // the fire tick's features that are not standing
    int32_t burningCapacity = 0;
    int32_t *owner = nullptr;  // a wide blast's cells: the feature covering each
    int32_t ownerCapacity = 0;
    int32_t *hit = nullptr;  // the features a blast hits, in cell order
    int32_t hitCapacity = 0;
    uint8_t *seen = nullptr;  // a blast's features hit already
    int32_t seenCapacity = 0;
};
FireScratch g_Scratch;

// sin(k x 90 / 128 degrees) x 8192, to the nearest integer.
const int16_t kWindSine[129] = {
    0,    101,  201,  302,  402,  502,  603,  703,  803,  903,  1003, 1102, 1202, 1301, 1401, 1499, 1598, 1697, 1795,
    1893, 1990, 2088, 2185, 2282, 2378, 2474, 2570, 2665, 2760, 2854, 2948, 3042, 3135, 3228, 3320, 3411, 3503, 3593,
    3683, 3773, 3862, 3950, 4038, 4125, 4212, 4297, 4383, 4467, 4551, 4634, 4717, 4799, 4880, 4960, 5040, 5119, 5197,
    5274, 5351, 5427, 5501, 5575, 5649, 5721, 5793, 5863, 5933, 6002, 6070, 6137, 6203, 6268, 6333, 6396, 6458, 6519,
    6580, 6639, 6698, 6755, 6811, 6867, 6921, 6974, 7027, 7078, 7128, 7177, 7225, 7272, 7317, 7362, 7405, 7448, 7489,
    7529, 7568, 7606, 7643, 7679, 7713, 7746, 7779, 7809, 7839, 7868, 7895, 7921, 7946, 7970, 7993, 8014, 8035, 8054,
    8071, 8088, 8103, 8117, 8130, 8142, 8153, 8162, 8170, 8177, 8182, 8186, 8190, 8191, 8192,
};

bool ValidIndex(const GameWorld *world, int i) { return world && world->features && i >= 0 && i < world->featureCount; }

const FeatureDef *DefOf(const GameWorld *world, int i) { return Features_GetDef(world->features[i].definition); }

// No object name means the feature is drawn from sprites. Only such features burn or play a dying
// animation here.
bool IsSprite(const FeatureDef *d) { return d && !d->object[0]; }

int MapCellsX(const GameWorld *world) { return std::max(0, world->mapWidth / 16); }
int MapCellsZ(const GameWorld *world) { return std::max(0, world->mapHeight / 16); }

bool InsideMap(const GameWorld *world, int cx, int cz)
{
    return cx >= 0 && cz >= 0 && cx < MapCellsX(world) && cz < MapCellsZ(world);
}

bool PassRunning()
{
    int n = 0;
    return Features_PassIndices(&n) != nullptr;
}

// Half the spark time plus a random share of that half, 25 percent longer under battlefield rules.
// With sparkTime 120 and a draw of 30 that is 60 + 30 = 90, or 112 with the rules. The limit of
// 255 fits the byte that holds the timer.
int SparkTimer(const FeatureDef *d, bool rules)
{
    const int s = (d->sparkTime >> 1) & 0x7FFF;
    const int e = Rng_Below(s);
    return rules ? std::min(255, (s + e) * 125 / 100) : std::min(255, s + e);
}

// The cell must lie inside the map, as the grid is read without a bounds check; both callers test
// InsideMap first.
int OriginFeature(GameWorld *world, int cx, int cz)
{
    if (!g_Origins.stale && g_Origins.world == world && g_Origins.generation == Features_GetGeneration() &&
        g_Origins.width > 0)
        return g_Origins.cells[(size_t)cz * g_Origins.width + cx];
    return Features_FindByOriginCell(world, cx, cz);
}

// Builds the origin grid when it is stale or the feature set changed since.
void EnsureOriginGrid(GameWorld *world)
{
    const uint32_t generation = Features_GetGeneration();
    if (!g_Origins.stale && g_Origins.world == world && g_Origins.generation == generation &&
        g_Origins.tick == world->wind.featureTick)
        return;
    // Stale until the build is complete, so an early return below leaves the lookups on the slower
    // search.
    g_Origins.stale = true;
    const int w = MapCellsX(world), h = MapCellsZ(world);
    // Without a block the lookups search the features instead, with the same answers.
    if (w == 0 || h == 0 || Mem_Grow(g_Origins.cells, g_Origins.capacity, int64_t(w) * h, int64_t(w) * h) != 0)
        return;
    std::fill(g_Origins.cells, g_Origins.cells + (size_t)w * h, -1);
    g_Origins.width = w;
    g_Origins.height = h;
    // Going up through the indexes lets a later feature overwrite an earlier one on the same cell,
    // which yields the highest index.
    for (int i = 0; i < world->featureCount && world->features; ++i) {
        const FeatureInstance &f = world->features[i];
        if (f.cellX < w && f.cellZ < h) g_Origins.cells[(size_t)f.cellZ * w + f.cellX] = i;
    }
    g_Origins.world = world;
    g_Origins.generation = generation;
    g_Origins.tick = world->wind.featureTick;
    g_Origins.stale = false;
}

// Rounds 10 * w / 4096 to the nearest whole number and limits it to -2..2. A wind of 600 gives
// 8048 >> 12 = 1 and 1000 gives 2. Negative values are negated first, as shifting them directly
// would round toward minus infinity and favour one direction.
int WindTerm(int w)
{
    const int v = w >= 0 ? (10 * w + 2048) >> 12 : -((10 * -w + 2048) >> 12);
    return std::clamp(v, -2, 2);
}

// How far a cell lies outside [lo, hi].
int Overshoot(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }

bool CanCatchFireAt(GameWorld *world, int cx, int cz)
{
    if (!InsideMap(world, cx, cz)) return false;
    return Features_CanCatchFire(world, OriginFeature(world, cx, cz)) != 0;
}

// One listed feature of the fire pass.
void StepFeature(GameWorld *world, int slot)
{
    int count = 0;
    const int *pass = Features_PassIndices(&count);
    const int i = pass[slot];
    // The list was made before the pass began, so an entry may no longer name a feature when its
    // turn comes.
    if (!ValidIndex(world, i)) return;
    const FeatureAnimSet *found = Features_GetAnimSet(world->features[i].definition);
    if (!found) return;
    const FeatureAnimSet set = *found;  // later lookups may move the table
    const bool rules = world->lineup.battlefieldRules != 0;
    FeatureInstance *f = &world->features[i];

    // The dying animation plays once, and its end puts the deadDef feature in place, or none for
    // -1. f must not be used after Features_Replace.
    if (f->state == FEATURE_DYING) {
        FeatureAnim_Step(set.anims[FEATURE_ANIM_DIE], 0, &f->channelActive[0], &f->channel[0].frame,
                         &f->channel[0].delay);
        if (!f->channelActive[0]) Features_Replace(world, i, set.deadDef, FEATURE_EVENT_DYING_DONE);
        return;
    }
    if (f->state != FEATURE_BURNING) return;

    const int front = set.anims[FEATURE_ANIM_FRONT_FLAME], back = set.anims[FEATURE_ANIM_BACK_FLAME];
    const int burn = set.anims[FEATURE_ANIM_BURN];
    const bool flames = front >= 0 || back >= 0;
    // With flames the burn animation loops, because the flames then decide when the fire ends.
    // Without them it plays once and its own end is the end of the fire.
    FeatureAnim_Step(burn, flames ? 1 : 0, &f->channelActive[0], &f->channel[0].frame, &f->channel[0].delay);
    FeatureAnim_Step(front, 0, &f->channelActive[1], &f->channel[1].frame, &f->channel[1].delay);
    FeatureAnim_Step(back, 0, &f->channelActive[2], &f->channel[2].frame, &f->channel[2].delay);

    bool burntOut;
    // Under battlefield rules a running spark timer keeps the fire alive: what has stopped is
    // started again before the test. burntOut then becomes true only when nothing with frames
    // could be started.
    if (rules && f->sparkTimer > 0) {
        if (!f->channelActive[1] && front >= 0)
            FeatureAnim_Start(front, &f->channelActive[1], &f->channel[1].frame, &f->channel[1].delay);
        if (!f->channelActive[2] && back >= 0)
            FeatureAnim_Start(back, &f->channelActive[2], &f->channel[2].frame, &f->channel[2].delay);
        if (flames) {
            burntOut = !f->channelActive[1] && !f->channelActive[2];
        } else {
            if (!f->channelActive[0])
                FeatureAnim_Start(burn, &f->channelActive[0], &f->channel[0].frame, &f->channel[0].delay);
            burntOut = !f->channelActive[0];
        }
    } else {
        burntOut = flames ? !f->channelActive[1] && !f->channelActive[2] : !f->channelActive[0];
    }
    if (burntOut) {
        Features_Replace(world, i, set.burntDef, FEATURE_EVENT_BURNT);
        return;
    }

    // Harms nearby units every 15 ticks, shifted by the sequence number so that fires lit one
    // after another take different ticks. At tick 100 a fire with sequence 5 strikes (105 divides
    // by 15); one with sequence 6 waits until tick 114.
    if (rules && (world->wind.featureTick + (uint32_t)f->sequence) % 15 == 0 && g_UnitDamage) {
        int cx = 0, cz = 0;
        Features_GetCentre(world, i, &cx, &cz);
        g_UnitDamage(cx, cz, 32, 25);
        // Unit deaths may place corpses over features: find this one again.
        pass = Features_PassIndices(&count);
        if (!pass || !ValidIndex(world, pass[slot])) return;
        f = &world->features[pass[slot]];
    }

    const int cellX = f->cellX, cellZ = f->cellZ;
    if (!rules) {
        // Spreads once, at the step from 1 to 0; a timer at 0 stays there.
        if (f->sparkTimer > 0 && --f->sparkTimer == 0) Features_SpreadFireClassic(world, cellX, cellZ);
        return;
    }
    if (f->sparkTimer >= 2) {
        --f->sparkTimer;
    } else if (f->sparkTimer == 1) {
        // The low two bits choose the corner where the sweep starts. Retries fall from 3 to 0
        // while the sequence stays the same, so the four attempts of a fire start from four
        // different corners.
        const int sweep = (f->spreadRetries + f->sequence) & 3;
        const int index = pass[slot];
        // 1 means this tick's ignitions were used up beforehand. The timer stays at 1 and the
        // retries are not touched, so the same attempt comes again next tick.
        if (Features_SpreadFireWide(world, cellX, cellZ, sweep) == 1) return;
        f = &world->features[index];
        f->sparkTimer = 0;
        if (f->spreadRetries > 0) {
            --f->spreadRetries;
            f->sparkTimer = (uint8_t)SparkTimer(DefOf(world, index), true);
        }
    }
}

}  // namespace

void Features_SetUnitDamageHook(FeatureUnitDamageFn fn) { g_UnitDamage = fn; }

// ---- Damage ----

void Features_DamageInRadius(GameWorld *world, int x, int z, float height, int radius, int damage, int fire)
{
    // A blast raised while a pass is running, for instance from the unit damage hook, does
    // nothing: the running pass still depends on its list.
    if (!world || !world->features || world->featureCount <= 0 || PassRunning()) return;
    radius = std::max(0, radius);
    // One cell more than the radius needs, to cover the impact point's place within its cell. The
    // upper bounds are exclusive: x 100 with radius 40 gives r = 3 and cells 3 to 8.
    const int r = radius / 16 + 1;
    const int x0 = std::max(0, x / 16 - r), x1 = std::min(world->mapWidth / 16, x / 16 + r);
    const int z0 = std::max(0, z / 16 - r), z1 = std::min(world->mapHeight / 16, z / 16 + r);
    if (x1 <= x0 || z1 <= z0) return;
    bool any = false;
    for (int cz = z0; cz < z1 && !any; ++cz)
        for (int cx = x0; cx < x1 && !any; ++cx) any = Features_CellHeightAt(world, cx, cz) != 0;
    if (!any) return;

    const int w = x1 - x0, h = z1 - z0;
    const int64_t cells = int64_t(w) * h;
    // Serves blasts up to a radius of 383 (r = 24, 48 cells a side) without a block.
    int32_t small[48 * 48];
    int32_t *owner = small;
    if (cells > 48 * 48) {
        if (Mem_Grow(g_Scratch.owner, g_Scratch.ownerCapacity, cells, cells) != 0) return;
        owner = g_Scratch.owner;
    }
    // Each feature is hit once per blast, however many cells it covers.
    const int features = world->featureCount;
    if (Mem_Grow(g_Scratch.hit, g_Scratch.hitCapacity, features, 64) != 0 ||
        Mem_Grow(g_Scratch.seen, g_Scratch.seenCapacity, features, 64) != 0)
        return;
    std::fill(owner, owner + cells, -1);
    // Footprints are cut to the square before they are drawn in. Where two overlap, the higher
    // index owns the cell.
    for (int i = 0; i < world->featureCount; ++i) {
        int fw, fh;
        Features_GetFootprint(world, i, &fw, &fh);
        const FeatureInstance &f = world->features[i];
        const int ax = std::max<int>(f.cellX, x0), az = std::max<int>(f.cellZ, z0);
        const int bx = std::min(f.cellX + fw, x1), bz = std::min(f.cellZ + fh, z1);
        for (int cz = az; cz < bz; ++cz)
            for (int cx = ax; cx < bx; ++cx) owner[(size_t)(cz - z0) * w + (cx - x0)] = i;
    }

    int32_t *listed = g_Scratch.hit;
    int32_t listedCount = 0;
    uint8_t *seen = g_Scratch.seen;
    std::memset(seen, 0, (size_t)features);
    const int impactX = x / 16, impactZ = z / 16;
    // Row by row, which fixes the order in which features are hit and thus the order of random
    // draws.
    for (int cz = z0; cz < z1; ++cz)
        for (int cx = x0; cx < x1; ++cx) {
            const int i = owner[(size_t)(cz - z0) * w + (cx - x0)];
            if (i < 0 || seen[(size_t)i]) continue;
            const FeatureDef *d = DefOf(world, i);
            if (!d) continue;
            const FeatureInstance &f = world->features[i];
            int px, pz;
            // An object is measured from its own position on its origin cell. Otherwise the point
            // is the middle of a footprint laid from this cell: footprint 2 at cell 5 gives (2 +
            // 10) * 8 = 96, or 80 plus 16.
            if (!IsSprite(d) && cx == f.cellX && cz == f.cellZ) {
                px = f.x;
                pz = f.z;
            } else {
                px = (std::max(1, d->footprintX) + 2 * cx) * 8;
                pz = (std::max(1, d->footprintZ) + 2 * cz) * 8;
            }
            const double dz = (double)z - pz, dx = (double)x - px;
            const double dy = (double)height - (double)Terrain_GetHeight(world, px, pz);
            const double dist = std::sqrt(dz * dz + dx * dx + dy * dy);
            // The distance is truncated and must be below the radius. The feature covering the
            // impact cell is hit at any distance, even with radius 0.
            if ((int)dist >= radius && !(cx == impactX && cz == impactZ)) continue;
            // Marked only on a hit, so a feature too far away at one of its cells may still be hit
            // through another.
            seen[(size_t)i] = 1;
            listed[listedCount++] = i;
        }
    // From here on the indexes are read from the pass, since damage to one feature can replace it
    // and renumber others.
    if (listedCount == 0 || Features_PassBegin(listed, listedCount) != 0) return;
    for (int32_t k = 0; k < listedCount; ++k) {
        int count = 0;
        const int *pass = Features_PassIndices(&count);
        if (ValidIndex(world, pass[k])) Features_ApplyDamage(world, pass[k], damage, fire);
    }
    Features_PassEnd();
}

void Features_ApplyDamage(GameWorld *world, int i, int damage, int fire)
{
    if (!ValidIndex(world, i)) return;
    const FeatureDef *d = DefOf(world, i);
    if (!d) return;
    int hp = d->damage & 0xFFFF;
    // An indestructible feature takes damage only under battlefield rules, and only if
    // Features_BattlefieldHealth gives it more than 0.
    if (d->indestructible) {
        hp = world->lineup.battlefieldRules ? Features_BattlefieldHealth(d) : 0;
        if (hp == 0) return;
    }
    FeatureInstance &f = world->features[i];
    const int hit = damage & 0xFFFF;
    if (IsSprite(d)) {
        if (f.state != FEATURE_STANDING) return;
        // Fire lights a flammable sprite at once, without counting the damage.
        if (d->flammable && fire) {
            Features_Ignite(world, i);
            return;
        }
        // With 100 health and 60 taken, a hit of 39 leaves the feature standing at 99 and one of
        // 40 starts its dying. The stored sum stays below hp, so it fits 16 bits.
        if (f.damageTaken + hit < hp)
            f.damageTaken = (uint16_t)(f.damageTaken + hit);
        else
            Features_StartDying(world, i);
        return;
    }
    const int taken = std::min(65535, f.damageTaken + hit);
    f.damageTaken = (uint16_t)taken;
    if (taken >= hp) Features_StartDying(world, i);
}

// Objects, and sprites without a dying animation, are replaced at once, so the index may mean
// something else after the call. Other sprites enter the dying state, and StepFeature replaces
// them later.
void Features_StartDying(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return;
    const FeatureAnimSet *set = Features_GetAnimSet(world->features[i].definition);
    const FeatureDef *d = DefOf(world, i);
    if (!set || !d) return;
    if (!IsSprite(d) || set->anims[FEATURE_ANIM_DIE] < 0) {
        Features_Replace(world, i, set->deadDef, FEATURE_EVENT_DESTROYED);
        return;
    }
    FeatureInstance &f = world->features[i];
    if (f.state != FEATURE_STANDING) return;
    f.state = FEATURE_DYING;
    // Numbers the state changes in order; Features_Tick sorts by this, latest first.
    f.sequence = ++world->wind.sequence;
    FeatureAnim_Start(set->anims[FEATURE_ANIM_DIE], &f.channelActive[0], &f.channel[0].frame, &f.channel[0].delay);
    f.channelActive[1] = f.channelActive[2] = 0;
}

// Lights only a standing sprite that has a burn animation. The other cases return before the spark
// timer is drawn, so they leave the generator untouched.
void Features_Ignite(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return;
    const FeatureDef *d = DefOf(world, i);
    const FeatureAnimSet *set = Features_GetAnimSet(world->features[i].definition);
    FeatureInstance &f = world->features[i];
    if (!IsSprite(d) || !set || set->anims[FEATURE_ANIM_BURN] < 0 || f.state != FEATURE_STANDING) return;
    const bool rules = world->lineup.battlefieldRules != 0;
    f.state = FEATURE_BURNING;
    f.sequence = ++world->wind.sequence;
    f.damageTaken = 0;
    f.sparkTimer = (uint8_t)SparkTimer(d, rules);
    f.spreadRetries = rules ? 3 : 0;
    FeatureAnim_Start(set->anims[FEATURE_ANIM_BURN], &f.channelActive[0], &f.channel[0].frame, &f.channel[0].delay);
    FeatureAnim_Start(set->anims[FEATURE_ANIM_FRONT_FLAME], &f.channelActive[1], &f.channel[1].frame,
                      &f.channel[1].delay);
    FeatureAnim_Start(set->anims[FEATURE_ANIM_BACK_FLAME], &f.channelActive[2], &f.channel[2].frame,
                      &f.channel[2].delay);
}

// ---- The fire and wind tick ----

void Features_Tick(GameWorld *world)
{
    if (!world || PassRunning()) return;
    WindState &wind = world->wind;
    wind.featureTick++;
    g_Ignitions = 0;
    // Features may have moved or gone since the last tick, so the first wide spread of this one
    // must build the grid again.
    g_Origins.stale = true;

    int32_t *list = nullptr;
    int32_t count = 0;
    // The list is fixed before the pass, so a feature lit during the pass takes its first step in
    // the next tick. Without room no feature is stepped, but the wind below still runs.
    if (world->features && Mem_Grow(g_Scratch.burning, g_Scratch.burningCapacity, world->featureCount, 64) == 0) {
        list = g_Scratch.burning;
        for (int i = 0; i < world->featureCount; ++i)
            if (world->features[i].state != FEATURE_STANDING) list[count++] = i;
    }
    // Latest change first; equal ones in index order, as the list was built.
    std::sort(list, list + count, [world](int a, int b) {
        const int32_t sa = world->features[a].sequence, sb = world->features[b].sequence;
        return sa != sb ? sa > sb : a < b;
    });
    if (count > 0 && Features_PassBegin(list, count) == 0) {
        for (int32_t k = 0; k < count; ++k) StepFeature(world, (int)k);
        Features_PassEnd();
    }

    // changed stays 1 from the tick that draws a new wind until the next one clears it.
    if (wind.nextChange >= wind.featureTick) {
        wind.changed = 0;
        return;
    }
    wind.speed = wind.minSpeed + Rng_Below(wind.maxSpeed - wind.minSpeed);
    // Turns by up to an eighth of a circle either way, as 65536 units make a full turn; the casts
    // wrap the sum. A calm keeps the old direction and takes no draw for it.
    if (wind.speed != 0) wind.direction = (int16_t)(uint16_t)(wind.direction + Rng_Below(0x4000) - 8192);
    wind.windX = Wind_Sin(wind.direction, wind.speed);
    wind.windZ = Wind_Cos(wind.direction, wind.speed);
    Wind_ScheduleNext(world);
}

void Features_FreeFireBlocks()
{
    Features_PassFree();
    Mem_FreeIfSet(g_Origins.cells);
    g_Origins = OriginGrid{};
    Mem_FreeIfSet(g_Scratch.burning);
    Mem_FreeIfSet(g_Scratch.owner);
    Mem_FreeIfSet(g_Scratch.hit);
    Mem_FreeIfSet(g_Scratch.seen);
    g_Scratch = FireScratch{};
}

// Takes no random draw, so the wide spread can use it to search for fuel without changing later
// results. A spread chance of 0 rules a feature out.
int Features_CanCatchFire(GameWorld *world, int i)
{
    if (!ValidIndex(world, i)) return 0;
    const FeatureDef *d = DefOf(world, i);
    if (!IsSprite(d) || !d->flammable || d->spreadChance == 0) return 0;
    const FeatureAnimSet *set = Features_GetAnimSet(world->features[i].definition);
    return set && set->anims[FEATURE_ANIM_BURN] >= 0 && world->features[i].state == FEATURE_STANDING ? 1 : 0;
}

void Features_TryIgniteCell(GameWorld *world, int cx, int cz)
{
    if (!world || !InsideMap(world, cx, cz)) return;
    const int i = Features_FindByOriginCell(world, cx, cz);
    if (!ValidIndex(world, i)) return;
    const FeatureDef *d = DefOf(world, i);
    if (!IsSprite(d) || !d->flammable || world->features[i].state != FEATURE_STANDING) return;
    if (Rng_Below(100) < d->spreadChance) Features_Ignite(world, i);
}

// Tries the 48 cells around the fire, then up to five cells downwind. A draw is made only for a
// standing flammable sprite.
void Features_SpreadFireClassic(GameWorld *world, int cx, int cz)
{
    if (!world) return;
    for (int z = cz - 3; z <= cz + 3; ++z)
        for (int x = cx - 3; x <= cx + 3; ++x) {
            if ((x == cx && z == cz) || !InsideMap(world, x, z)) continue;
            const int i = Features_FindByOriginCell(world, x, z);
            if (!ValidIndex(world, i)) continue;
            const FeatureDef *d = DefOf(world, i);
            if (!IsSprite(d) || !d->flammable || world->features[i].state != FEATURE_STANDING) continue;
            if (Rng_Below(100) < d->spreadChance) Features_Ignite(world, i);
        }
    // Downwind from the cell's centre, in 16.16 cell units.
    int64_t px = ((int64_t)cx << 16) + 0x8000, pz = ((int64_t)cz << 16) + 0x8000;
    int lastX = cx, lastZ = cz;
    // A windX of 16384 moves half a cell per step, so the five steps reach cells 1, 1, 2, 2 and 3
    // from the fire, and repeats are passed over. These may lie in the square above and so get a
    // second chance.
    for (int step = 0; step < 5; ++step) {
        px += 2 * (int64_t)world->wind.windX;
        pz += 2 * (int64_t)world->wind.windZ;
        const int nx = (int)(px >> 16), nz = (int)(pz >> 16);
        if (nx == lastX && nz == lastZ) continue;
        lastX = nx;
        lastZ = nz;
        Features_TryIgniteCell(world, nx, nz);
    }
}

// Returns 1 only when the tick's four ignitions were spent before the sweep began. Reaching the
// limit during the sweep gives 0, which uses up the caller's attempt.
int Features_SpreadFireWide(GameWorld *world, int cx, int cz, int sweep)
{
    if (!world) return 0;
    EnsureOriginGrid(world);
    const int fx = WindTerm(world->wind.windX), fz = WindTerm(world->wind.windZ);

    // Searches square rings outward, and m becomes the ring of the nearest feature that can catch
    // fire.
    int m = -1;
    for (int n = 0; n <= 6 && m < 0; ++n)
        for (int dz = -n; dz <= n && m < 0; ++dz) {
            const bool edgeRow = dz == -n || dz == n;
            // The first and last row are walked in full, the rows between only at their two ends:
            // ring 2 takes 5 + 5 + 3 * 2 = 16 cells.
            for (int dx = -n; dx <= n; dx += edgeRow ? 1 : std::max(1, 2 * n))
                if (CanCatchFireAt(world, cx + dx, cz + dz)) {
                    m = n;
                    break;
                }
        }
    const int loX = std::min(fx, 0), hiX = std::max(fx, 0), loZ = std::min(fz, 0), hiZ = std::max(fz, 0);
    if (m < 0) {
        if (fx == 0 && fz == 0) return 0;
        for (int dz = -8; dz <= 8; ++dz)
            for (int dx = -8; dx <= 8; ++dx) {
                if (std::abs(dx) <= 6 && std::abs(dz) <= 6) continue;
                // Distance from a box stretched downwind from the fire. With fx = 2, a cell at dx
                // = 8 measures 6 and still counts, while one at dx = -7 measures 7 and does not.
                const int measure = std::max(Overshoot(dx, loX, hiX), Overshoot(dz, loZ, hiZ));
                if (measure > 6 || (m >= 0 && measure >= m)) continue;
                if (CanCatchFireAt(world, cx + dx, cz + dz)) m = measure;
            }
        if (m < 0) return 0;
    }
    // Sweeps at least three cells beyond the wind's box, even when the nearest fuel is closer.
    const int R = std::max(m, 3);
    if (g_Ignitions > 3) return 1;

    // Bit 1 of sweep reverses the rows and bit 0 the columns. The order decides which features
    // take the few ignitions left in the tick.
    const int rowFirst = (sweep & 2) ? hiZ + R : loZ - R, rowLast = (sweep & 2) ? loZ - R : hiZ + R;
    const int colFirst = (sweep & 1) ? hiX + R : loX - R, colLast = (sweep & 1) ? loX - R : hiX + R;
    const int rowStep = (sweep & 2) ? -1 : 1, colStep = (sweep & 1) ? -1 : 1;
    for (int dz = rowFirst;; dz += rowStep) {
        for (int dx = colFirst;; dx += colStep) {
            const int x = cx + dx, z = cz + dz;
            if (InsideMap(world, x, z)) {
                const int i = OriginFeature(world, x, z);
                if (Features_CanCatchFire(world, i)) {
                    if (g_Ignitions > 3) return 0;
                    const int spread = DefOf(world, i)->spreadChance;
                    // The sign of the product tells upwind from the rest. A spread chance of 30
                    // becomes 15 upwind and 60 elsewhere, also across the wind or in a calm.
                    const int chance = fx * dx + fz * dz < 0 ? spread / 2 : spread * 2;
                    if (Rng_Below(100) < chance) {
                        Features_Ignite(world, i);
                        ++g_Ignitions;
                    }
                }
            }
            if (dx == colLast) break;
        }
        if (dz == rowLast) break;
    }
    return 0;
}

// ---- Wind ----

int Wind_Sin(int angle, int m)
{
    // The top two bits give the quarter turn: odd quarters read the table backwards, the upper
    // half changes the sign. Angle 8192 with m = 100 reads index 64, 5793, and gives (579300 +
    // 4096) >> 13 = 71.
    const int a = angle & 0xFFFF;
    const int quadrant = a >> 14;
    const int index = ((a & 0x3FFF) + 32) >> 7;
    int v = (quadrant & 1) ? kWindSine[128 - index] : kWindSine[index];
    if (quadrant & 2) v = -v;
    return (int)(((int64_t)v * m + 4096) >> 13);
}

int Wind_Cos(int angle, int m) { return Wind_Sin(angle + 0x4000, m); }

void Wind_ScheduleNext(GameWorld *world)
{
    if (!world) return;
    WindState &w = world->wind;
    w.changed = 1;
    w.scheduleSeed = w.scheduleSeed * 214013u + 2531011u;
    const uint32_t e = (w.scheduleSeed >> 16) & 0x7FFF;
    // The upper 15 bits of the seed scale to 0..5 or 0..9 steps of 30 ticks, so the next change
    // comes after 90 to 240 ticks or 150 to 420. With e = 16384 the first case gives 90 + 30 * 3 =
    // 180.
    if (w.windX < std::abs(w.windZ))
        w.nextChange = w.featureTick + 90 + 30 * ((e * 6) >> 15);
    else
        w.nextChange = w.featureTick + 150 + 30 * ((e * 10) >> 15);
}

void Wind_Init(GameWorld *world, int minSpeed, int maxSpeed)
{
    if (!world) return;
    WindState &w = world->wind;
    w.minSpeed = minSpeed;
    w.maxSpeed = maxSpeed;
    w.speed = 0;
    w.direction = 0;
    w.windX = w.windZ = 0;
    // Lies behind the tick counter, so the next Features_Tick draws the first wind.
    w.nextChange = 0;
    w.changed = 0;
    w.scheduleSeed = WIND_SCHEDULE_SEED;
}
