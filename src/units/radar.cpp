/*
 * Builds a bitmap of the units of other players that lie within reach of one player's radar units
 * and outside hostile jamming, and answers slot queries from it. A rebuild first gathers the
 * working enemy jammers, then walks the player's radar units and tests the candidates the grid
 * gives for each. The one picture is shared by all callers: a query rebuilds it when the viewer
 * changed, it was invalidated, or its tick is too old or ahead of the current one.
 */
#include "units/radar.h"

#include <cstring>

#include "units/hostility.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "world/fog.h"

namespace {

RadarMap g_Radar;
int16_t g_Jammers[UNIT_MAX];
int32_t g_Candidates[UNIT_MAX];

// No range check: the slot must lie in 0..UNIT_MAX-1. Slot 13 is bit 5 of byte 1.
bool Marked(int slot) { return (g_Radar.bits[slot >> 3] >> (slot & 7)) & 1; }

bool Jammed(const Unit &c, int jammers)
{
    for (int i = 0; i < jammers; ++i) {
        const Unit *j = Units_GetRecord(g_Jammers[i]);
        const UnitDef *d = j ? Units_GetDef(j->defIndex) : nullptr;
        if (!d) continue;
        // Squares are compared in 64 bits, since the product of two world distances can overflow
        // 32. A unit exactly at the jammer's reach counts as jammed.
        int64_t dx = int64_t(c.x) - j->x, dz = int64_t(c.z) - j->z;
        int64_t reach = d->radardistancejam;
        if (reach * reach >= dx * dx + dz * dz) return true;
    }
    return false;
}

}  // namespace

void Units_UpdateRadarMap(int player)
{
    memset(g_Radar.bits, 0, sizeof g_Radar.bits);
    g_Radar.tick = Units_GetTick();
    g_Radar.player = player;
    // Set before the player check, so that an out-of-range player gets an empty picture that is
    // reused like any other instead of being rebuilt at each query.
    g_Radar.valid = 1;
    if (player < 1 || player > 8) return;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (count > UNIT_MAX) count = UNIT_MAX;
    int jammers = 0;
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.underConstruction || !d || d->radardistancejam <= 0) continue;
        if (d->onoffable && !u.activated) continue;
        if (Units_AreEnemies(player, u.owner)) g_Jammers[jammers++] = int16_t(s);
    }
    for (int s = 0; s < count; ++s) {
        const Unit &r = units[s];
        const UnitDef *d = Units_GetDef(r.defIndex);
        if (r.owner != player || r.state != UNIT_ALIVE || r.underConstruction || !d || d->radardistance <= 0) continue;
        int64_t reach = d->radardistance;
        // Stays -1 when the square around the radar does not fit 32-bit coordinates; then, as
        // after a negative answer from the grid, every slot is tested.
        int n = -1;
        if (r.x - reach >= INT32_MIN && r.x + reach <= INT32_MAX && r.z - reach >= INT32_MIN && r.z + reach <= INT32_MAX)
            n = Units_GridQueryRect(int(r.x - reach), int(r.z - reach), int(r.x + reach), int(r.z + reach), g_Candidates,
                                    UNIT_MAX);
        bool all = n < 0;
        if (all) n = count;
        for (int i = 0; i < n; ++i) {
            int o = all ? i : g_Candidates[i];
            const Unit *c = Units_GetRecord(o);
            // The grid names slots for one tick: test the unit itself.
            if (!c || c->state != UNIT_ALIVE || c->owner == player || c->cloaked || Marked(o)) continue;
            int64_t dx = int64_t(c->x) - r.x, dz = int64_t(c->z) - r.z;
            if (dx * dx + dz * dz > reach * reach || Jammed(*c, jammers)) continue;
            g_Radar.bits[o >> 3] |= uint8_t(1u << (o & 7));
        }
    }
}

int Units_IsOnRadar(int slot)
{
    if (slot < 0 || slot >= UNIT_MAX) return 0;
    int viewer = Fog_GetViewerSeat();
    int32_t now = Units_GetTick();
    // Negative when the tick counter has gone back, which must not pass for a fresh picture.
    int64_t age = int64_t(now) - g_Radar.tick;
    if (!g_Radar.valid || g_Radar.player != viewer || age > RADAR_MAX_AGE || age < 0) Units_UpdateRadarMap(viewer);
    return Marked(slot) ? 1 : 0;
}

void Units_InvalidateRadar() { g_Radar.valid = 0; }

const RadarMap *Units_GetRadarMap() { return &g_Radar; }
