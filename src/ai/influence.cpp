// Influence maps: each computer seat's five layers of strength, assets and
// economy over cells of 256 world units, made of kernel stamps of the unit
// valuations. Rebuilt from scratch before the seats think; never saved.
#include <algorithm>
#include <cstring>

#include "ai/ai.h"
#include "units/hostility.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/world.h"

// Keeps a grid of saturating sums for each seat and layer, and answers danger, soft spot and
// threat questions from it. AI_RebuildInfluence sets the grid size, clears the cells in use, then
// stamps features and units for the computer seats. The queries turn world points into cells with
// the same clamping as the stamps, so both agree at the edges. Until a rebuild has set the size,
// lookups give 0 and stamps write nothing.
int32_t g_AIInfluence[AI_SEATS][AI_INF_LAYERS][AI_INF_SIDE][AI_INF_SIDE];
static int g_InfWidth = 0, g_InfHeight = 0;

static int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

static int ValidSeat(int seat) { return seat >= 1 && seat <= 8; }
static int ValidLayer(int layer) { return layer >= 0 && layer < AI_INF_LAYERS; }

void AI_ClearInfluence()
{
    memset(g_AIInfluence, 0, sizeof g_AIInfluence);
    g_InfWidth = g_InfHeight = 0;
}

void AI_InfluenceSize(int *width, int *height)
{
    if (width) *width = g_InfWidth;
    if (height) *height = g_InfHeight;
}

static int CellCoord(int32_t v, int size)
{
    // Negative points fall into cell 0 and points past the far edge into the last cell; 700 lies
    // in cell 2 because 700 / 256 rounds down.
    const int c = v < 0 ? 0 : v >> AI_INF_SHIFT;
    return std::min(c, size - 1);
}

int AI_InfluenceCellOf(int32_t x, int32_t z, int *cx, int *cz)
{
    // A size of 0 must stop here, since CellCoord would otherwise return -1 as a cell.
    if (g_InfWidth <= 0 || g_InfHeight <= 0) return 0;
    if (cx) *cx = CellCoord(x, g_InfWidth);
    if (cz) *cz = CellCoord(z, g_InfHeight);
    return 1;
}

int32_t AI_InfluenceAtCell(int seat, int layer, int cx, int cz)
{
    if (!ValidSeat(seat) || !ValidLayer(layer) || cx < 0 || cz < 0 || cx >= g_InfWidth || cz >= g_InfHeight) return 0;
    return g_AIInfluence[seat][layer][cz][cx];
}

int32_t AI_InfluenceAt(int seat, int layer, int32_t x, int32_t z)
{
    int cx = 0, cz = 0;
    if (!AI_InfluenceCellOf(x, z, &cx, &cz)) return 0;
    return AI_InfluenceAtCell(seat, layer, cx, cz);
}

int32_t AI_DangerAt(int seat, int32_t x, int32_t z)
{
    const int64_t a = AI_InfluenceAt(seat, INF_OWN_ASSETS, x, z);
    const int64_t e = AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, x, z);
    const int64_t o = AI_InfluenceAt(seat, INF_OWN_STRENGTH, x, z);
    // Danger needs something of one's own to lose and an enemy stronger than the guard. Assets 10,
    // enemy 8 and own strength 5 give 13; with own strength 8 the result is 0, not 10.
    return a > 0 && e > o ? Saturate(a + e - o) : 0;
}

int32_t AI_SoftSpotAt(int seat, int32_t x, int32_t z)
{
    // The difference is taken in 64 bits and then saturated, because both layers can sit at the
    // limits of 32 bits.
    return Saturate(int64_t(AI_InfluenceAt(seat, INF_ENEMY_ASSETS, x, z)) -
                    AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, x, z));
}

void AI_StampInfluence(int seat, int layer, int cx, int cz, int32_t value)
{
    if (value == 0 || !ValidSeat(seat) || !ValidLayer(layer)) return;
    // Only the kernel's cells on the grid: no wrapping, no clamping onto the edge.
    const int x0 = int(std::max<int64_t>(int64_t(cx) - 2, 0));
    // The bounds are worked out in 64 bits so that a cell number near the integer limits cannot
    // overflow when 2 is added or taken away. A centre far off the grid gives an empty range.
    const int x1 = int(std::min<int64_t>(int64_t(cx) + 2, g_InfWidth - 1));
    const int z0 = int(std::max<int64_t>(int64_t(cz) - 2, 0));
    const int z1 = int(std::min<int64_t>(int64_t(cz) + 2, g_InfHeight - 1));
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            // The ring is the larger of the two axis distances, so the kernel is a 5 by 5 square
            // that halves outwards: 20 adds 20 at the centre, 10 on the next ring and 5 on the
            // outer one.
            const int ring = std::max(std::abs(x - cx), std::abs(z - cz));
            int32_t &cell = g_AIInfluence[seat][layer][z][x];
            // On overflow the builtin leaves a wrapped sum in the cell, so it is replaced by the
            // limit on the value's side.
            if (__builtin_add_overflow(cell, value >> ring, &cell)) cell = value > 0 ? INT32_MAX : INT32_MIN;
        }
}

int32_t AI_WeaponValue(const UnitDef *def)
{
    if (!def) return 0;
    if (def->weaponCount <= 0) return 1;
    // A stationary armed unit starts ten points higher. One weapon of range 300 and damage 80 adds
    // 3 + 2 + 5, making 11 for a mobile unit and 21 for a stationary one; the sum ends between 1
    // and 100.
    int64_t v = def->maxvelocity > 0 ? 1 : 11;
    const int n = std::min(def->weaponCount, 3);
    for (int i = 0; i < n; i++) v += def->weapons[i].range / 100 + def->weapons[i].defaultDamage / 40 + 5;
    return int32_t(std::clamp<int64_t>(v, 1, 100));
}

int32_t AI_AssetValue(const UnitDef *def, int monarchExpendable)
{
    if (!def) return 0;
    const bool monarch = strstr(def->category, "Monarch") != nullptr;
    // Mobile armed units that neither build nor are monarchs have no asset value and show up
    // through AI_WeaponValue only.
    if (def->maxvelocity > 0 && def->weaponCount > 0 && !(def->capabilities & UNITCAP_BUILD) && !monarch) return 0;
    // A build cost of 500 gives 10, and a monarch of that cost 70, or 30 when expendable. The
    // floor of 1 keeps cheap units on the map.
    int32_t v = std::max(1, def->buildcost / 50);
    if (monarch) v += monarchExpendable ? 20 : 60;
    return v;
}

static int GridSide(int32_t worldUnits)
{
    // Rounds up so that a partly covered cell still counts: 1000 units give 4 cells.
    return int(std::clamp<int64_t>((int64_t(worldUnits) + 255) >> AI_INF_SHIFT, 1, AI_INF_SIDE));
}

// The sacred-site stamp: (int)(2 x s) x 5, the product held far below overflow.
static int32_t SacredValue(float s)
{
    // Written as a negation so that a NaN is turned away along with zero and negative values.
    if (!(s > 0)) return 0;
    const double twice = std::min(2.0 * double(s), double(INT32_MAX / 5));
    return int32_t(twice) * 5;
}

void AI_RebuildInfluence(GameWorld *world)
{
    if (!world) return;
    // The size has to be set before the clearing and stamping below, which both go by it.
    g_InfWidth = GridSide(world->mapWidth);
    g_InfHeight = GridSide(world->mapHeight);
    for (auto &seat : g_AIInfluence)
        for (auto &layer : seat)
            for (int z = 0; z < g_InfHeight; z++) memset(layer[z], 0, sizeof(int32_t) * size_t(g_InfWidth));

    bool computer[AI_SEATS] = {};
    // Lineup slots count from 0 and seats from 1.
    for (int k = 1; k <= 8; k++) computer[k] = world->lineup.slots[k - 1].kind == LINEUP_COMPUTER;

    for (int i = 0; world->features && i < world->featureCount; i++) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *fd = Features_GetDef(f.definition);
        const int32_t value = fd ? SacredValue(fd->sacredSite) : 0;
        if (value <= 0) continue;
        // Sixteen feature cells along an axis make one influence cell.
        const int cx = std::min(f.cellX >> 4, g_InfWidth - 1), cz = std::min(f.cellZ >> 4, g_InfHeight - 1);
        for (int k = 1; k <= 8; k++)
            if (computer[k]) AI_StampInfluence(k, INF_ECONOMY, cx, cz, value);
    }

    const int expendable = world->lineup.noMonarchDeath != 0;
    const int lineOfSight = world->lineup.lineOfSight != 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; units && s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner < 1 || u.owner > 8) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!d) continue;
        int cx = 0, cz = 0;
        AI_InfluenceCellOf(u.x, u.z, &cx, &cz);
        // A unit under construction cannot fight yet, so it has no strength and half its asset
        // value. An asset of 1 halves to 0, which the stamp ignores.
        const int32_t strength = u.underConstruction ? 0 : AI_WeaponValue(d);
        int32_t asset = AI_AssetValue(d, expendable);
        if (u.underConstruction) asset /= 2;
        const bool stationary = d->maxvelocity <= 0, builder = (d->capabilities & UNITCAP_BUILD) != 0;
        const bool economy = stationary && !builder && (d->vethriteincome > 0 || d->vethritestorage > 0);
        // Own mobile units that neither fight nor build are left out of the assets; for enemies
        // the asset is stamped without this test.
        const bool ownAsset = stationary || d->weaponCount > 0 || builder;
        const int ownerTeam = Units_GetPlayerTeam(u.owner);
        for (int k = 1; k <= 8; k++) {
            if (!computer[k]) continue;
            const int team = Units_GetPlayerTeam(k);
            // Team numbers of 0 or below join nobody, so two such players are not taken for
            // allies. Cloaking and fog matter for enemies only.
            if (k == u.owner || (team > 0 && team == ownerTeam)) {
                AI_StampInfluence(k, INF_OWN_STRENGTH, cx, cz, strength);
                if (ownAsset) AI_StampInfluence(k, INF_OWN_ASSETS, cx, cz, asset);
                // Own and visible enemy economy go into the same layer, which therefore does not
                // tell whose it is.
                if (economy) AI_StampInfluence(k, INF_ECONOMY, cx, cz, asset);
            } else if (Units_AreEnemies(k, u.owner) && !u.cloaked &&
                       (!lineOfSight || Fog_IsVisible(world, k, u.x, u.z))) {
                AI_StampInfluence(k, INF_ENEMY_STRENGTH, cx, cz, strength);
                AI_StampInfluence(k, INF_ENEMY_ASSETS, cx, cz, asset);
                if (economy) AI_StampInfluence(k, INF_ECONOMY, cx, cz, asset);
            }
        }
    }
}

int AI_FindThreatInBase(GameWorld *world, const Unit *units, int count, int seat, int32_t tick)
{
    if (!world || !units || !ValidSeat(seat)) return 0;
    int32_t best = 0;
    int bx = -1, bz = -1;
    for (int z = 0; z < g_InfHeight; z++)
        for (int x = 0; x < g_InfWidth; x++) {
            // Shifting back gives the cell's low corner, which AI_DangerAt maps to the same cell
            // again.
            const int32_t v = AI_DangerAt(seat, x << AI_INF_SHIFT, z << AI_INF_SHIFT);
            // Starting from 0 with a strict comparison skips harmless cells and keeps the first of
            // equals in row order.
            if (v > best) {
                best = v;
                bx = x;
                bz = z;
            }
        }
    if (bx < 0) return 0;
    const int lineOfSight = world->lineup.lineOfSight != 0;
    count = std::min(count, UNIT_MAX);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || !AI_IsSeatInPlay(world, u.owner)) continue;
        if (!Units_AreEnemies(seat, u.owner) || Units_IsUncontrolledSeat(seat, u.owner)) continue;
        int cx = 0, cz = 0;
        AI_InfluenceCellOf(u.x, u.z, &cx, &cz);
        if (cx != bx || cz != bz || u.cloaked) continue;
        if (lineOfSight && !Fog_IsVisible(world, seat, u.x, u.z)) continue;
        // The first fitting unit in slot order is taken, not the strongest. When none fits, the
        // earlier attacker record stays as it was.
        AIPlayer &p = g_AIPlayers[seat];
        p.attackerPlayer = u.owner;
        p.attackerSlot = s;
        p.attackerHandle = int32_t(u.handle);
        p.attackerX = u.x;
        p.attackerZ = u.z;
        p.attackerTick = tick;
        p.attackerFromScan = 1;
        return 1;
    }
    return 0;
}
