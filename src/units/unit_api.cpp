// Unit queries and setters used by other subsystems. The setters are part
// of the simulation: missions, power codes and orders call them inside the
// tick, so they use integer arithmetic in a fixed order.
#include "units/area_damage.h"
#include "units/death.h"
#include "units/unit_api.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"
#include "units/orders.h"
#include "units/script_events.h"
#include "units/targeting.h"
#include "units/transport.h"
#include "units/construction.h"
#include "units/weapon_rules.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/stats.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Answers questions about units and changes them by table slot, for callers that hold no record.
// Most calls resolve the slot first, through Alive where a living unit is needed or
// Units_GetRecord where any record will do, and return a neutral value or do nothing when that
// fails. Derived amounts are worked out in wider types and clamped before they are stored. Calls
// that kill set hit points to 0 and then hand over to Units_Kill, so the rest of the dying happens
// there.
Unit *Alive(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE ? u : nullptr;
}

const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }

bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }

// Pins a 64-bit result to the 32-bit range, where a plain cast would wrap and could turn a large
// gain into a loss.
int32_t Saturate(int64_t v) { return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : int32_t(v); }

// Floaters, floating buildings and hovering defs that are not upright ride
// on the water.
bool RidesWater(const UnitDef *d) { return d->floater || d->floatingStructure || (d->canhover && !d->upright); }

}  // namespace

// ---- Visibility and weapons ----

int Units_GetDrawAlpha(const Unit *unit)
{
    if (!unit) return 255;
    const UnitDef *d = DefOf(unit);
    // Cloaked units and ghost defs are drawn half transparent; no unit at all counts as opaque.
    return unit->cloaked || (d && d->ghost) ? 128 : 255;
}

int Units_CanTarget(int unit, int target)
{
    const Unit *u = Alive(unit), *t = Alive(target);
    if (!u || !t || !Units_AreEnemies(u->owner, t->owner)) return 0;
    return Units_MayAutoEngage(u, t);
}

int Units_HasWeaponFor(int unit, int target)
{
    const Unit *u = Alive(unit), *t = Alive(target);
    const UnitDef *d = DefOf(u);
    if (!u || !t || !d || d->weaponCount <= 0) return 0;
    if (Units_IsGivenUpTarget(u, t)) return 0;
    // At most the first three weapons are asked, and one that can affect the target is enough.
    for (int w = 0; w < std::min(d->weaponCount, 3); w++)
        if (Weapon_CanAffect(&d->weapons[w], t)) return 1;
    return 0;
}

int Units_GetWeaponDamage(const WeaponDef *weapon, const char *category)
{
    if (!weapon) return 0;
    if (!category || !*category) return weapon->defaultDamage;
    const int n = std::min<int>(weapon->damageCount, WEAPON_DAMAGE_ENTRIES);
    for (int i = 0; i < n; i++) {
        // The first entry that matches the category, whatever its case, decides; a category not
        // listed gets the default damage.
        if (!Text_EqualNoCase(weapon->damage[i].category, category)) continue;
        const double product = double(weapon->defaultDamage) * double(weapon->damage[i].multiplier);
        // Written this way round so that a product that is not a number also gives 0.
        if (!(product > 0)) return 0;
        // Rounds halves up: 50 at a multiplier of 1.25 is 62.5 and becomes 63. The cap comes
        // before the conversion, because converting a double too large for the integer is
        // undefined.
        return Saturate(int64_t(std::min(product + 0.5, 2147483647.0)));
    }
    return weapon->defaultDamage;
}

// ---- Players ----

int Units_GetPlayerColour(int player)
{
    GameWorld *world = World_Get();
    if (!world) return 0;
    // Players are numbered from 1, lineup slots from 0.
    if (player >= 1 && player <= 8) return world->lineup.slots[player - 1].colour;
    // Players 9 and 10 have no lineup slot. They take the colour of their mission seat, or 8 and 9
    // when the seat has none.
    if (player == 9 || player == 10) {
        UnitMissionSeat s{};
        if (Units_GetMissionSeat(player, &s) && s.colour >= 0) return s.colour;
        return player - 1;
    }
    return 0;
}

int Units_GetPlayerSide(int player)
{
    GameWorld *world = World_Get();
    if (!world || player < 1 || player > 8) return 0;
    return world->lineup.slots[player - 1].side;
}

uint32_t Units_GetColourARGB(int colour)
{
    const LineupColour &c = Lineup_GetColour(colour);
    // Alpha is full, blue lies in bits 16 to 23, green in bits 8 to 15 and red in the lowest byte.
    return 0xFF000000u + uint32_t(c.b) * 65536u + uint32_t(c.g) * 256u + c.r;
}

int Units_GetUnitLimit()
{
    GameWorld *world = World_Get();
    if (!world) return 0;
    // A loaded mission with a limit of its own overrides the lineup's.
    if (Mission_IsLoaded(&world->mission) && world->mission.maxUnits > 0) return world->mission.maxUnits;
    return world->lineup.unitLimit;
}

uint32_t Units_GetPlayersWithUnits()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    uint32_t bits = 0;
    // Bit n stands for owner n. Carried units count, so a player whose last units are all aboard
    // still shows up. The bound of 31 keeps the shift within the 32-bit mask.
    for (int s = 0; s < count; s++)
        if ((units[s].state == UNIT_ALIVE || units[s].state == UNIT_CARRIED) && units[s].owner >= 1 &&
            units[s].owner <= 31)
            bits |= 1u << units[s].owner;
    return bits;
}

// ---- Mana, veterancy, health ----

int Units_GetMana(int unit, float *outMana, float *outMax)
{
    const Unit *u = Units_GetRecord(unit);
    // A unit without a mana pool returns 0 and leaves both outputs as they were.
    if (!u || !(u->maxMana > 0.0f)) return 0;
    if (outMana) *outMana = u->mana;
    if (outMax) *outMax = u->maxMana;
    return 1;
}

void Units_SetMana(int unit, float value)
{
    Unit *u = Units_GetRecord(unit);
    if (!u) return;
    // A unit without a pool has a top of 0, so its mana stays 0 whatever value is asked for.
    const float top = u->maxMana > 0.0f ? u->maxMana : 0.0f;
    u->mana = value < 0.0f ? 0.0f : value > top ? top : value;
}

void Units_FillMana(int unit, int full)
{
    Unit *u = Alive(unit);
    if (u) u->mana = full && u->maxMana > 0.0f ? u->maxMana : 0.0f;
}

int Units_GetVeteranLevel(const Unit *unit)
{
    if (!unit || unit->state != UNIT_ALIVE) return 0;
    const UnitDef *d = DefOf(unit);
    if (!d || d->noveteran || d->experiencepoints <= 0 || unit->experience <= 0) return 0;
    // Whole multiples of the def's experience points count as levels, up to 10: 250 experience at
    // 100 a level is level 2.
    return std::min(unit->experience / d->experiencepoints, 10);
}

int Units_GetVeteranLevelOf(int unit) { return Units_GetVeteranLevel(Units_GetRecord(unit)); }

void Units_SetVeteranLevel(int unit, int level)
{
    Unit *u = Units_GetRecord(unit);
    const UnitDef *d = DefOf(u);
    if (!u || u->state == UNIT_FREE || !d || d->noveteran || d->experiencepoints <= 0) return;
    const int64_t l = std::clamp(level, 0, 10);
    // Sets the experience half a level above the threshold, so that Units_GetVeteranLevel reads
    // the same level back: level 2 at 100 a level stores 250.
    u->experience = Saturate(int64_t(d->experiencepoints) * (2 * l + 1) / 2);
}

void Units_SetHealthPercent(int unit, int percent)
{
    Unit *u = Alive(unit);
    if (!u) return;
    percent = std::clamp(percent, 0, 100);
    int64_t hp = int64_t(percent) * std::max(u->maxHp, 1) / 100;
    // Any percentage above zero leaves at least 1 hit point: 1 percent of 50 would otherwise round
    // down to 0. Zero percent does store 0, and no kill is started here.
    if (percent > 0 && hp < 1) hp = 1;
    u->hp = Saturate(hp);
}

void Units_ScaleHealth(int unit, int percent)
{
    Unit *u = Alive(unit);
    if (!u || percent < 0) return;
    int64_t hp = int64_t(u->hp) * percent / 100;
    // The result is held at 1 or more, so scaling cannot kill. It is not capped at maxHp, so
    // percentages above 100 may go beyond it.
    u->hp = Saturate(std::max<int64_t>(hp, 1));
}

int Units_Heal(int unit, int amount)
{
    Unit *u = Alive(unit);
    // Negative amounts and those above 65535 are refused with 0 and change nothing.
    if (!u || amount < 0 || amount > 65535) return 0;
    u->hp = Saturate(std::min<int64_t>(int64_t(u->hp) + amount, u->maxHp));
    return 1;
}

int Units_Damage(int unit, int amount)
{
    Unit *u = Alive(unit);
    if (!u || amount < 0 || amount > 65535) return 0;
    const int64_t hp = int64_t(u->hp) - amount;
    // The amount comes straight off the hit points, without armour or veterancy. A remainder of 0
    // is a kill.
    if (hp > 0) {
        u->hp = Saturate(hp);
        return 1;
    }
    u->hp = 0;
    Units_Kill(u, unit, 1);
    return 1;
}

int Units_KillNow(int unit)
{
    Unit *u = Alive(unit);
    if (!u) return 0;
    u->hp = 0;
    Units_Kill(u, unit, 1);
    return 1;
}

int Units_DebugKillHandle(int slot)
{
    Unit *u = Alive(slot);
    // Unlike Units_KillNow this demands a script, since it reports the thread the kill started, or
    // -1 when there is none.
    if (!u || !u->script) return -1;
    u->hp = 0;
    Units_Kill(u, slot, 1);
    const int thread = u->killedThread == UNIT_NO_THREAD ? -1 : u->killedThread;
    fprintf(stderr, "Units_DebugKillHandle: unit %d killed (Killed thread slot=%d)\n", slot, thread);
    return slot;
}

int Units_ScaleDamage(int attackPercent, int armorPercent, int attackerLevel, int targetLevel, int damage)
{
    if (damage <= 0) return damage;
    const int64_t a = attackPercent > 0 ? attackPercent : 100, b = armorPercent > 0 ? armorPercent : 100;
    const int64_t c = std::clamp(attackerLevel, 0, 10), d = std::clamp(targetLevel, 0, 10);
    // Each level adds a tenth to its side, and all products come before the one division, so
    // rounding happens once. At equal percentages, a level 10 attacker against level 0 turns 50
    // damage into 50 * 20 / 10 = 100.
    const int64_t v = a * (c + 10) * damage / (b * (d + 10));
    // A hit that had any damage to begin with still does 1 after rounding, however strong the
    // armour.
    if (v <= 0) return 1;
    return v >= INT32_MAX ? INT32_MAX : int(v);
}

int Units_AreaFalloff(int damage, int areaDiameter, float edgeEffectiveness, int distance)
{
    const int r = areaDiameter / 2;
    if (damage <= 0 || distance < 0 || distance >= r) return 0;
    if (distance == 0) return damage;
    const float e = std::clamp(edgeEffectiveness, 0.0f, 1.0f);
    // Runs from -1 at the centre to 0 at the edge, and its square makes damage fall quickly at
    // first and then level out at the edge share. With damage 100, diameter 100 and an edge share
    // of 0.5, a distance of 25 gives 62.
    const float t = float(distance) / float(r) - 1.0f;
    const float v = ((1.0f - e) * t * t + e) * float(damage);
    return v > 0.0f ? int(v) : 0;
}

void Units_DamageInRadius(int x, int z, int radius, int damage)
{
    GameWorld *world = World_Get();
    if (!world || damage <= 0) return;
    const float height = float(Terrain_GetHeight(world, x, z));
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        // The distance is taken to the unit's body, and every living unit within the radius is hit
        // for the full amount whoever owns it; there is no falloff.
        if (u.state != UNIT_ALIVE || Units_DistanceToBody(&u, x, z, height) >= radius) continue;
        // The damage has no attacker, so it counts as 100 percent at level 0; the victim's armour
        // and level still reduce it.
        int64_t v = Units_ScaleDamage(100, u.armorPercent, 0, Units_GetVeteranLevel(&u), damage);
        if (u.auraB > 0.0f && v > 0) {
            // auraB divides the damage: a value of 2 halves it. A hit survives this step with at
            // least 1.
            const float r = 1.0f / u.auraB;
            if (r != 1.0f) {
                const float scaled = float(v) * r;
                v = scaled >= 2147483648.0f ? INT32_MAX : std::max<int64_t>(int64_t(scaled), 1);
            }
        }
        // From 2^30 on, doubling would pass the 32-bit limit, so the value is pinned there.
        // Halving rounds down and can bring a hit of 1 to 0.
        if (world->doubleDamage) v = v >= (int64_t(1) << 30) ? INT32_MAX : v * 2;
        else if (world->halfDamage) v /= 2;
        // Only the hit points really lost are counted, so overkill does not swell the statistics.
        // This has to come before the subtraction.
        if (v > 0 && u.hp > 0) Stats_AddDamage(0, u.owner, int(std::min<int64_t>(v, u.hp)));
        u.hp = Saturate(int64_t(u.hp) - v);
        if (u.hp <= 0) {
            u.hp = 0;
            Units_Kill(&u, s, 1);
        }
    }
}

// ---- Setters ----

int Units_SetAttackPercent(int unit, int percent)
{
    Unit *u = Units_GetRecord(unit);
    if (!u) return 0;
    // The upper bound fits the 16-bit field. The lower bound matters as well: Units_ScaleDamage
    // reads zero or less as 100 percent, so a stored 0 would mean full strength.
    u->attackPercent = int16_t(std::clamp(percent, 1, 10000));
    return 1;
}

int Units_SetArmorPercent(int unit, int percent)
{
    Unit *u = Units_GetRecord(unit);
    if (!u) return 0;
    u->armorPercent = int16_t(std::clamp(percent, 1, 10000));
    return 1;
}

void Units_SetHeading(int unit, float radians)
{
    Unit *u = Units_GetRecord(unit);
    if (u && u->state != UNIT_FREE) u->heading = radians;
}

void Units_SetActivated(int unit, int on)
{
    Unit *u = Alive(unit);
    const UnitDef *d = DefOf(u);
    if (!u || !d || !d->onoffable) return;
    Units_RunActivate(u, on);
    // An ordered gate holds its state a while before the footprint upkeep
    // may switch it again.
    if (d->gate) u->activationHold = 600;
}

void Units_SetGate(int unit, int on) { Units_SetActivated(unit, on); }

void Units_GiveToPlayer(int unit, int player, int colour)
{
    Unit *u = Alive(unit);
    if (!u) return;
    const int p = std::clamp(player, 0, 10);
    u->owner = uint8_t(p);
    // The grid is told after the owner field has changed and before the orders are cleared.
    Units_GridNoteOwner(unit);
    // A colour outside 0 to 11 falls back to one derived from the player number: player 3 gets 2,
    // and player 0 gets 0.
    u->colour = uint8_t(colour >= 0 && colour < 12 ? colour : p == 0 ? 0 : (p - 1) % 12);
    // Orders given under the former owner must not carry on under the new one.
    Units_ClearOrderState(u);
    u->footprintConflict = 1;
}

// ---- Capability and state tests ----

int Units_IsBuilt(int unit)
{
    const Unit *u = Alive(unit);
    return u && !u->underConstruction;
}

int Units_IsUnderConstruction(int unit)
{
    const Unit *u = Alive(unit);
    return u && u->underConstruction;
}

int Units_IsHalfBuilt(const Unit *unit)
{
    // A finished unit, and no unit at all, pass as at least half built. A frame must hold more
    // than half its hit points; exactly half is not enough.
    if (!unit || !unit->underConstruction || unit->maxHp <= 0) return 1;
    return unit->hp > unit->maxHp / 2;
}

int Units_GetNanoframeGlow(const Unit *unit)
{
    if (!unit || !unit->underConstruction || unit->maxHp <= 0) return 0;
    const int64_t m = unit->maxHp, h = std::clamp<int64_t>(unit->hp, 0, m);
    // The glow climbs until half the hit points are there and fades again towards completion. With
    // maxHp 200, 50 hit points give 127, 100 give 255, and 0 or 200 give 0.
    const int64_t rise = h * 2 <= m ? h : m - h;
    return int(rise * 25500 / (50 * m));
}

int Units_IsSelfDestructing(int unit)
{
    const Unit *u = Alive(unit);
    return u && u->selfDestructCountdown != 0;
}

int Units_GetOnOffState(int unit)
{
    const Unit *u = Alive(unit);
    const UnitDef *d = DefOf(u);
    // The -1 sets units that cannot be switched, or are not alive, apart from those merely
    // switched off.
    if (!u || !d || !d->onoffable) return -1;
    return u->activated ? 1 : 0;
}

int Units_IsMobile(int unit) { return Moves(DefOf(Units_GetRecord(unit))); }

int Units_IsMobileReclaimer(int unit)
{
    const Unit *u = Alive(unit);
    const UnitDef *d = DefOf(u);
    return u && !u->underConstruction && Moves(d) && (d->capabilities & UNITCAP_RECLAIM);
}

int Units_HasWeapons(int unit)
{
    const UnitDef *d = DefOf(Units_GetRecord(unit));
    return d && d->weaponCount > 0;
}

int Units_TransportedSize(int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d) return 1;
    // A size given in the def wins; otherwise the footprint area is used, so 2 by 3 cells count as
    // 6. The result is never below 1, so each rider takes up some room.
    if (d->transportedsize > 0) return d->transportedsize;
    if (d->footprintx > 0 && d->footprintz > 0) return d->footprintx * d->footprintz;
    return 1;
}

int Units_CanTransport(int transport, int unit)
{
    const Unit *t = Alive(transport), *u = Alive(unit);
    return t && u && Transport_CanLoad(t, u);
}

int Units_CanAssistBuild(int builder, int nanoframe)
{
    if (builder == nanoframe) return 0;
    const Unit *b = Alive(builder), *n = Alive(nanoframe);
    const UnitDef *bd = DefOf(b);
    if (!b || !n || !bd || b->underConstruction || b->owner != n->owner) return 0;
    if (!(bd->capabilities & UNITCAP_BUILD) || !Moves(bd) || !n->underConstruction) return 0;
    // A limited builder may help only with defs on its own allowed list; others may help with any
    // frame of their owner.
    if (!bd->builderlimited) return 1;
    static int32_t list[UNIT_MAX];
    const int count = Units_GetBuildablesAllowed(b->defIndex, list, UNIT_MAX);
    for (int i = 0; i < count; i++)
        if (list[i] == n->defIndex) return 1;
    return 0;
}

int Transport_LoadUnit(int unit, int transport)
{
    const Unit *u = Alive(unit), *t = Alive(transport);
    // Goes straight to Transport_Attach without the owner, size and room tests of
    // Transport_CanLoad. A unit that carries cargo itself is refused, so carriers do not nest.
    if (!u || !t || unit == transport || u->cargoCount > 0) return 0;
    Transport_Attach(Units_GetRecord(transport), transport, Units_GetRecord(unit), unit);
    return 1;
}

// ---- Positions and extents ----

float Units_GetLift(GameWorld *world, const Unit *unit)
{
    if (!unit) return 0.0f;
    float lift = unit->lift;
    const UnitDef *d = DefOf(unit);
    if (!world || !d) return lift;
    const int ground = Terrain_GetHeight(world, unit->x, unit->z);
    const int sea = world->seaLevel;
    // Over water a flier's lift is measured from the sea surface, so the depth below it is added.
    if (d->canfly && sea - ground > 0) lift += float(sea - ground);
    if (sea > 0) {
        const bool floating = (d->upright && d->canhover) || (!d->upright && (d->floater || d->floatingStructure));
        if (floating) {
            // Floating units sit with their waterline at the sea surface: with the sea at 100, the
            // ground at 60 and a waterline of 5, the lift grows by 35. Where the water is too
            // shallow for that, they rest on the ground.
            const int top = sea - d->waterline;
            if (top > ground) lift += float(top - ground);
        } else if (d->canhover && !d->canfly && sea > ground) {
            lift += float(sea - ground);
        }
    }
    return lift;
}

void Units_GetVerticalExtent(int unit, int32_t *outTop, int32_t *outHeight)
{
    const Unit *u = Units_GetRecord(unit);
    const UnitDef *d = DefOf(u);
    GameWorld *world = World_Get();
    // Both outputs are at least 1 when there is no unit, so callers can divide by the height.
    int32_t top = 1, height = 1;
    if (u) {
        const int sea = world ? world->seaLevel : 0;
        float base = world ? float(Terrain_GetHeight(world, u->x, u->z)) : 0.0f;
        if (d && (RidesWater(d) || d->canfly) && float(sea) > base) base = float(sea);
        const int32_t floor = int32_t(base + u->lift);
        // A unit without a def is taken to be 32 high.
        int bottom = 0, modelTop = 32;
        if (d) Units_GetModelExtent(u->defIndex, &bottom, &modelTop);
        height = std::max(1, modelTop - bottom);
        // The top is measured from the sea when the unit's floor lies below it, so a unit under
        // water still reaches above the surface.
        top = height + std::max(floor, sea);
    }
    if (outTop) *outTop = top;
    if (outHeight) *outHeight = height;
}

void Units_GetCellAnchor(int unit, int key, int32_t *outX, int32_t *outZ)
{
    Unit *u = Units_GetRecord(unit);
    if (!u) {
        if (outX) *outX = 0;
        if (outZ) *outZ = 0;
        return;
    }
    // The anchor stays where it was until the key changes or the unit enters another 32-wide
    // square: moving from x 40 to 60 keeps it, reaching 64 renews it. It is stored in the unit's
    // record, so callers with different keys replace each other's anchor.
    if (!u->anchorValid || u->anchorKey != int16_t(key) || u->x / 32 != u->anchorX / 32 ||
        u->z / 32 != u->anchorZ / 32) {
        u->anchorX = u->x;
        u->anchorZ = u->z;
        u->anchorKey = int16_t(key);
        u->anchorValid = 1;
    }
    if (outX) *outX = u->anchorX;
    if (outZ) *outZ = u->anchorZ;
}
