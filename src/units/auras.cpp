// Auras, self-healing and abandoned build frames.
#include "units/auras.h"

#include <cmath>
#include <cstdlib>

#include "core/mem.h"
#include "units/ai_hooks.h"
#include "units/combat.h"
#include "units/death.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "units/unit_utility.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

bool Present(const Unit &u) { return u.state == UNIT_ALIVE || u.state == UNIT_CARRIED; }

float Falloff(const UnitAura &a, int64_t d2)
{
    const float d = std::sqrt(float(d2));
    return d / float(a.Radius) * (1.0f - a.EdgeEffectiveness) + a.EdgeEffectiveness;
}

// Adds a 16.16 gain to the hit points with the carried fraction.
void AddFixed(Unit &u, int64_t gain)
{
    const int64_t v = int64_t(u.workScratch) * 256 + gain;
    int64_t hp = int64_t(u.hp) + (v >> 16);
    u.workScratch = uint8_t((v >> 8) & 0xFF);
    if (hp > u.maxHp) hp = u.maxHp;
    u.hp = int32_t(hp < INT32_MIN ? INT32_MIN : hp);
}

int64_t Fixed(double gain)
{
    const double v = std::trunc(gain * 65536.0);
    if (!(v > 0.0)) return 0;
    return v >= 4.0e18 ? int64_t(4.0e18) : int64_t(v);
}

// How far a def's hull reaches from the unit's position at most (0 for
// none), or -1 while it is not measured yet.
int64_t HullSpan(const UnitDef *d)
{
    if (!d || d->collisionState == 2) return 0;
    if (d->collisionState != 1) return -1;
    return std::abs(int64_t(d->collisionBack)) + std::abs(int64_t(d->collisionFront)) +
           std::abs(int64_t(d->collisionHalfWidth));
}

// What the aura passes read of every slot, taken while the multipliers are
// reset: the records are large, the sources few, and nothing these read
// changes while the auras are applied.
struct AuraSlot {
    int32_t x, z;
    int64_t span;  // HullSpan of the slot's def
};
AuraSlot *g_AuraSlots;
int32_t g_AuraSlotCapacity;

// The target lies so far beyond the radius that Units_AuraReaches must say
// no, even between the two hulls and with its float sums' rounding: most
// of the table, passed without the call.
bool FarBeyond(const Unit &src, int64_t srcSpan, const UnitAura &a, const AuraSlot &t)
{
    if (srcSpan < 0 || t.span < 0) return false;
    const int64_t dx = int64_t(src.x) - t.x, dz = int64_t(src.z) - t.z;
    const int64_t reach = int64_t(a.Radius) + srcSpan + t.span + 64;
    return dx * dx + dz * dz > reach * reach;
}

void Multiply(const Unit &src, const UnitAura &a, Unit *units, int count, bool armour)
{
    if (a.Radius <= 0) return;
    const int64_t srcSpan = HullSpan(Units_GetDef(src.defIndex));
    const AuraSlot *slots = g_AuraSlots;
    for (int t = 0; t < count; ++t) {
        int64_t d2 = 0;
        if (FarBeyond(src, srcSpan, a, slots[t]) || !Units_AuraReaches(&src, &a, &units[t], &d2)) continue;
        const float f = Falloff(a, d2) * (a.Adjustment - 1.0f) + 1.0f;
        if (armour) units[t].auraB *= f;
        else units[t].auraA *= f;
    }
}

void Joy(const Unit &src, const UnitAura &a, Unit *units, int count)
{
    if (a.Radius <= 0) return;
    const int64_t srcSpan = HullSpan(Units_GetDef(src.defIndex));
    const AuraSlot *slots = g_AuraSlots;
    int n = 0;
    for (int t = 0; t < count; ++t) {
        int64_t d2 = 0;
        if (!units[t].underConstruction && !FarBeyond(src, srcSpan, a, slots[t]) &&
            Units_AuraReaches(&src, &a, &units[t], &d2))
            ++n;
    }
    GameWorld *world = World_Get();
    if (n == 0 || !world) return;
    for (int t = 0; t < count; ++t) {
        Unit &u = units[t];
        int64_t d2 = 0;
        if (u.underConstruction || FarBeyond(src, srcSpan, a, slots[t]) || !Units_AuraReaches(&src, &a, &u, &d2) ||
            u.hp >= u.maxHp)
            continue;
        const float f = Falloff(a, d2) * a.Adjustment / float(n);
        if (!(f > 0.0f)) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        const float b = d && d->buildtime > 0.0f ? d->buildtime : 100.0f;
        const float c = d && d->buildcost >= 1 ? float(d->buildcost) : b;
        const float taken = Mana_Drain(world->manaPools, src.owner, c * f / b);
        if (!(taken > 0.0f)) continue;
        double gain = double(taken) / c * u.maxHp;
        if (gain > double(u.maxHp) - u.hp) gain = double(u.maxHp) - u.hp;
        AddFixed(u, Fixed(gain));
    }
}

}  // namespace

void Units_ApplyAuras()
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    // Without room for the table every multiplier is still reset, and no
    // aura applies this tick.
    const bool room = Mem_Grow(g_AuraSlots, g_AuraSlotCapacity, count, 256) == 0;
    for (int s = 0; s < count; ++s) {
        // Records lie further apart than the hardware's stride prefetch
        // reaches: the line read and written here is asked for ahead.
        if (s + 8 < count) __builtin_prefetch(&units[s + 8].auraA, 1);
        Unit &u = units[s];
        u.auraA = u.auraB = 1.0f;
        if (room) g_AuraSlots[s] = {u.x, u.z, HullSpan(Units_GetDef(u.defIndex))};
    }
    if (!room) return;
    const bool joyTick = Units_GetTick() % 60 == 0;
    for (int s = 0; s < count; ++s) {
        const Unit &src = units[s];
        if (!Present(src)) continue;
        const UnitDef *d = Units_GetDef(src.defIndex);
        // Most defs have no aura: the record's construction line is then
        // not read.
        if (!d || (d->armourAura.Radius <= 0 && d->attackAura.Radius <= 0 && (!joyTick || d->joyAura.Radius <= 0)) ||
            src.underConstruction)
            continue;
        Multiply(src, d->armourAura, units, count, true);
        Multiply(src, d->attackAura, units, count, false);
        if (joyTick) Joy(src, d->joyAura, units, count);
    }
}

void Units_FreeAuraSlots()
{
    Mem_FreeIfSet(g_AuraSlots);
    g_AuraSlots = nullptr;
    g_AuraSlotCapacity = 0;
}

void Units_SelfHeal(Unit *u, const UnitDef *d)
{
    if (!u || !d || !(d->healtime > 0.0f) || !(d->buildtime > 0.0f) || u->hp >= u->maxHp) return;
    if (Units_GetTick() % 16 != 0) return;
    const float g = d->healtime * 8.0f / 30.0f / d->buildtime * float(u->maxHp) * 65536.0f;
    const int64_t gain = !(g > 0.0f) ? 0 : g >= 4.0e18f ? int64_t(4.0e18) : int64_t(g);
    AddFixed(*u, gain);
}

void Units_TrackBuildTargets()
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    // Both passes read one or two lines of every record, further apart than
    // the hardware's stride prefetch reaches: they are asked for ahead.
    for (int s = 0; s < count; ++s) {
        if (s + 8 < count) __builtin_prefetch(&units[s + 8].state);
        Unit &b = units[s];
        if (b.state != UNIT_ALIVE || b.missionKind != MISSION_BUILD) continue;
        Unit *f = Units_GetRecord(b.buildTargetSlot);
        if (!f || b.buildTargetSlot >= count || f->state != UNIT_ALIVE) continue;
        const int64_t dx = int64_t(f->x) - b.x, dz = int64_t(f->z) - b.z;
        int64_t d = int64_t(Units_ISqrt(uint64_t(dx * dx + dz * dz)));
        d = d < 1 ? 1 : d > 32767 ? 32767 : d;
        if (b.buildScratch == 0 || d + 32 <= b.buildScratch) {
            b.buildScratch = int16_t(d);
            f->nanoframeIdle = 0;
        } else if (b.activity == 1 && b.route.rerouteCount == 0 && b.route.waypointIndex < b.route.waypointCount) {
            f->nanoframeIdle = 0;
        }
    }
    GameWorld *world = World_Get();
    for (int s = 0; s < count; ++s) {
        if (s + 8 < count) {
            __builtin_prefetch(&units[s + 8].state);
            __builtin_prefetch(&units[s + 8].underConstruction);
        }
        Unit &f = units[s];
        if (f.state != UNIT_ALIVE || !f.underConstruction) continue;
        if (f.nanoframeIdle < 30000) ++f.nanoframeIdle;
        if (f.nanoframeIdle <= 600) continue;
        if (f.hp <= 1 && !(f.workFraction > 0.0f)) {
            for (int b = 0; b < count; ++b) {
                Unit &u = units[b];
                if (u.state != UNIT_ALIVE || u.missionKind != MISSION_BUILD || u.buildTargetSlot != s) continue;
                Units_AiBuildSiteEvent(b);
                u.missionKind = MISSION_NONE;
                u.buildTargetSlot = -1;
                u.speed = 0;
                u.speedPerTick = 0.0f;
                Units_ResetRouteState(&u);
            }
            Units_RemoveAbandonedFrame(s);
            if (f.state != UNIT_ALIVE) continue;
        }
        const UnitDef *d = Units_GetDef(f.defIndex);
        const float bt = d && d->buildtime > 0.0f ? d->buildtime : 100.0f;
        const float g = 0.5f / (2.0f * bt);
        if (d && d->buildcost > 0 && world) Mana_Add(world->manaPools, f.owner, float(d->buildcost) * g);
        f.workFraction -= float(f.maxHp > 1 ? f.maxHp : 1) * g;
        // The whole points lost at once, not one by one.
        if (f.workFraction <= -1.0f && f.hp >= 1) {
            const double k0 = std::floor(-double(f.workFraction));
            const int64_t k = k0 < double(f.hp) ? int64_t(k0) : int64_t(f.hp);
            f.hp = int32_t(int64_t(f.hp) - k);
            f.workFraction += float(k);
        }
        if (f.hp <= 0) Units_Kill(&f, s, 1);
    }
}

void Units_RemoveAbandonedFrame(int slot)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    if (slot < 0 || slot >= count) return;
    const Unit &f = units[slot];
    if (f.state != UNIT_ALIVE || !f.underConstruction || f.hp > 1 || f.workFraction > 0.0f) return;
    for (int b = 0; b < count; ++b)
        if (units[b].state == UNIT_ALIVE && units[b].missionKind == MISSION_BUILD && units[b].buildTargetSlot == slot)
            return;
    Units_Remove(slot);
}
