// Aim heights, lead, the FireWeapon script, the trigger sound and the count
// of shots that end short of their target.
#include "units/aiming.h"

#include <climits>
#include <cmath>

#include "core/mathx.h"
#include "core/rng.h"
#include "media/soundclass.h"
#include "units/combat.h"
#include "units/hostility.h"
#include "units/movement.h"
#include "units/qsb_vm.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "units/weapon_scripts.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

// Tries three sources in turn: the piece named by the unit's script, the middle of its model, and,
// when the slot has no record, the higher of ground and sea.
float Units_GetSweetSpot(GameWorld *world, int x, int z, int slot)
{
    Unit *t = Units_GetRecord(slot);
    if (!t) {
        if (!world) return 0.0f;
        const int g = Terrain_GetHeight(world, x, z);
        return float(g > world->seaLevel ? g : world->seaLevel);
    }
    if (t->script && t->script->program) {
        int32_t arg = 0;
        // The script hands the piece number back through arg; a failed call falls back to piece 0.
        // If that piece has no offset, the model's height is used below.
        if (Qsb_CallSync(t->script, "SweetSpot", &arg, 1) != 0) arg = 0;
        float dy = 0.0f;
        if (Units_PieceOffset(t, arg, nullptr, &dy, nullptr)) return Units_SurfaceHeight(world, t) + dy;
    }
    int bottom = 0, top = 32;
    Units_GetModelExtent(t->defIndex, &bottom, &top);
    return Units_SurfaceHeight(world, t) + float(top / 2);
}

void Units_LeadTarget(GameWorld *world, const Unit *shooter, const Unit *target, int slot, float v, int32_t *aimX,
                      int32_t *aimZ)
{
    if (!shooter || !target || !aimX || !aimZ) return;
    const float s = target->speedPerTick;
    // Written as negated comparisons so that NaN is turned away too; a standing target needs no
    // lead.
    if (!(s > 0.0f) || !(v > 0.0f)) return;
    const float h = Units_GetSweetSpot(world, target->x, target->z, slot);
    const float l = Units_SurfaceHeight(world, shooter);
    const double dx = double(target->x) - shooter->x, dz = double(target->z) - shooter->z, dh = double(h) - l;
    const double d = std::sqrt(dz * dz + dx * dx + dh * dh);
    // Distance over speed per tick is the flight time in ticks. At distance 600 and shot speed 300
    // that is 600 / 5 = 120 ticks, 80 % of it is 96, and a target moving 2 per tick is led by 192.
    const double c = d / (double(v) / 60.0) * 0.79998779 * double(s);
    // Held to the map's scale before the conversion: a huge lead is no lead.
    const double ax = std::floor(double(Math_Sin(target->heading)) * c + 0.5);
    // Heading 0 points toward negative z, hence the minus on the cosine. The 0.5 with floor rounds
    // to the nearest whole unit.
    const double az = std::floor(0.5 - double(Math_Cos(target->heading)) * c);
    *aimX = Math_SaturateToInt32(double(*aimX) + ax);
    *aimZ = Math_SaturateToInt32(double(*aimZ) + az);
}

void Units_StartFireScript(Unit *u, int w)
{
    if (!u || !u->script) return;
    char name[48];
    if (!Units_WeaponScriptName(u, "FireWeapon", w, name, sizeof name)) return;
    const int32_t arg = w;
    Qsb_StartScript(u->script, name, &arg, 1);
}

void Projectiles_PlayFireSound(const Unit *u, const WeaponDef *w)
{
    if (!u || !w || !w->soundtrigger || !w->soundstart[0]) return;
    GameWorld *world = World_Get();
    // With line of sight on, a shot fired from a place the viewer cannot see makes no sound, which
    // would give the unit away.
    if (world && world->lineup.lineOfSight && !Fog_IsVisibleToViewer(world, u->x, u->z)) return;
    Sound_PlayNameAt(w->soundstart, 4, u->x, u->z, world ? world->cameraX : 0, world ? world->cameraZ : 0,
                     world ? world->viewWidth : 0, world ? world->viewHeight : 0);
}

void Units_NoteBlockedShot(int a, int b, int result, int met, int ox, int oz, int tx, int tz, int ex, int ez)
{
    int32_t count = 0;
    Units_GetTable(&count);
    if (a < 0 || a >= count || b < 0 || b >= count) return;
    Unit *u = Units_GetRecord(a);
    Unit *t = Units_GetRecord(b);
    // Shots still in flight after the shooter changed its target say nothing about the new one.
    if (u->state != UNIT_ALIVE || u->targetSlot != b) return;
    // Bits 0-2 count the shots that ended short, bits 3-5 hold a level of 0 to 7, and bit 6 stops
    // the counting.
    uint8_t &flags = u->meleeFlags;
    const Unit *m = met >= 0 && met < count ? Units_GetRecord(met) : nullptr;
    const bool metEnemy = result == 2 && m && m->state != UNIT_FREE && Units_AreEnemies(u->owner, m->owner);
    if (metEnemy) {
        if (flags & 0x40) {
            // Clears bit 6 and turns level 5 into 4: the mask 0xA7 removes bits 3, 4 and 6, and
            // 0x20 keeps bit 5 set.
            if (((flags >> 3) & 7) == 5) flags = uint8_t((flags & 0xA7) | 0x20);
            else flags = uint8_t(flags & ~0x40);
        }
        flags = uint8_t(flags & ~7);
        const int level = (flags >> 3) & 7;
        // Reaching an enemy lowers the level in about half the cases, to a random value from 0 to
        // the level itself. The random numbers are drawn only after the cheaper tests pass, so
        // reordering them would shift the random sequence.
        if (u->meleeTargetHandle == t->handle && level > 0 && Rng_Below(2) == 0) {
            const int n = level - Rng_Below(level + 1);
            flags = uint8_t((flags & ~0x38) | ((n & 7) << 3));
        }
        return;
    }
    if (result != 2 && (result < 3 || result > 5)) return;
    const int64_t ddx = int64_t(tx) - ex, ddz = int64_t(tz) - ez;
    // An end within 32 units of the target (32 x 32 = 1024) counts as having arrived.
    if (ddx * ddx + ddz * ddz <= 1024) return;
    const int64_t odx = int64_t(ex) - ox, odz = int64_t(ez) - oz, otx = int64_t(tx) - ox, otz = int64_t(tz) - oz;
    // Only shots that end nearer to the origin than the target does are short; one that flew past
    // is not counted.
    if (odx * odx + odz * odz >= otx * otx + otz * otz) return;
    // The memory belongs to one target, so a new handle starts it from zero.
    if (u->meleeTargetHandle != t->handle) {
        u->meleeTargetHandle = t->handle;
        flags = 0;
    }
    if (flags & 0x40) return;
    const UnitDef *def = Units_GetDef(u->defIndex);
    const int chase = Units_MayChaseTarget(u, def);
    // A unit that may chase first tries to find a better place; if that works, the shot is not
    // counted.
    if (chase && Units_TryRepositionForShot(u, a, def)) return;
    if (!Units_MayAutoRetarget(u)) return;
    const int shots = (flags & 7) + 1;
    // A chaser gives up at the sixth short shot, others at the third. The stored count thus never
    // exceeds 5 and fits its three bits.
    if (shots < (chase ? 6 : 3)) {
        flags = uint8_t((flags & ~7) | shots);
        return;
    }
    flags = 0;
    u->gaveUpHandle = t->handle;
    const bool mobile = !def || def->maxvelocity > 0.0f;
    // Ticks run at 60 per second, so a mobile unit leaves this target alone for 10 seconds and an
    // immobile one for a minute. The unsigned sum wraps instead of overflowing.
    u->gaveUpUntil = int32_t(uint32_t(Units_GetTick()) + (mobile ? 600u : 3600u));
    u->gaveUpX = chase ? INT32_MIN : u->x;
    u->gaveUpZ = u->z;
    u->gaveUpTargetX = t->x;
    u->gaveUpTargetZ = t->z;
    u->targetSlot = -1;
    if (u->missionKind == 2) u->missionKind = 0;
    Units_ResetRouteState(u);
}
