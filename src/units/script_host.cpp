// The host operations of unit scripts.
#include "units/script_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/mathx.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "units/combat.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/unit_ground.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// One flag per number keeps a script that repeats an unhandled call from flooding the output.
// Numbers outside a table's range get the same answer but are not printed.
uint8_t g_ReportedValue[256];
uint8_t g_ReportedFunction[256];
uint8_t g_ReportedPort[64];

const UnitSoundCalls kEngineSounds = {Sound_PlayNameDefault, Sound_PlayNameAt, Sound_FreeVoiceCount};
UnitSoundCalls g_Sounds = kEngineSounds;


// A quarter turn gives about 16384. The result is not wrapped, so minus a quarter turn stays near
// -16384; callers that need 0..65535 mask it themselves.
int32_t Angle16(float radians) { return Math_SaturateToInt32(double(radians * 65536.0f / 6.2831855f)); }

// Only the low 16 bits of each coordinate survive: x 3 and z -2 become 0x0003FFFE. Functions 12
// and 13 unpack this form by casting each half to int16_t. The shift is done unsigned so that a
// negative x is well defined.
int32_t Packed(int32_t x, int32_t z) { return int32_t((uint32_t(x) << 16) | (uint32_t(z) & 0xFFFFu)); }

int32_t HealthPercent(const Unit *u)
{
    // A maximum below 1 counts as 1, which keeps the division defined. The quotient is cut, so 1
    // of 200 hit points reads as 0 percent although the unit lives.
    int64_t max = u->maxHp < 1 ? 1 : u->maxHp;
    int64_t p = int64_t(u->hp) * 100 / max;
    return int32_t(p < 0 ? 0 : p > 100 ? 100 : p);
}

int32_t HeightAt(int x, int z)
{
    GameWorld *world = World_Get();
    return world ? Terrain_GetHeight(world, x, z) : 0;
}

// Puts a whole number into 16.16 form; -1 becomes -65536. Bits above the low 16 are lost.
int32_t Shift16(int32_t v) { return int32_t(uint32_t(v) << 16); }

int32_t MaxSpeedUnits(const UnitDef *d) { return d ? Math_SaturateToInt32(double(d->maxvelocity * 30.0f + 0.5f)) : 0; }

bool Mobile(const UnitDef *d) { return d && d->maxvelocity > 0; }

// The live unit in a slot a script names (low 16 bits), or NULL.
const Unit *ArgUnit(int32_t arg)
{
    // Only the low half names the slot, so a script's -1 asks for slot 65535. A unit that is dying
    // or carried also answers NULL, because the state must be UNIT_ALIVE.
    const Unit *u = Units_GetRecord(arg & 0xFFFF);
    return u && u->state == UNIT_ALIVE ? u : nullptr;
}

int32_t SlotOf(const Unit *u)
{
    int32_t count = 0;
    // Pointer arithmetic against the table start, so the result means something only for a unit
    // that lies in the table.
    return int32_t(u - Units_GetTable(&count));
}

int32_t CurrentTarget(const Unit *u, int w) { return Units_GetWeaponTarget(u, Units_GetDef(u->defIndex), w); }

}  // namespace

// The calls are copied, so the caller's struct need not outlive this call.
void QsbHost_SetSoundCalls(const UnitSoundCalls *calls) { g_Sounds = calls ? *calls : kEngineSounds; }

int32_t QsbHost_GetUnitValue(void *unit, int32_t param)
{
    const Unit *u = static_cast<const Unit *>(unit);
    if (!u) return 0;
    switch (param) {
    case 1: return u->x;
    case 2: case 3: return u->z;
    case 4: return Angle16(u->heading);
    case 5: return u->speed;
    case 6: return MaxSpeedUnits(Units_GetDef(u->defIndex));
    case 7: return HeightAt(u->x, u->z);
    case 8: return HealthPercent(u);
    case 9: return u->hp;
    // Kept at 1 or more, as in HealthPercent, so a script can divide by it.
    case 10: return u->maxHp < 1 ? 1 : u->maxHp;
    default: break;
    }
    if (param >= 0 && param <= 255 && !g_ReportedValue[param]) {
        g_ReportedValue[param] = 1;
        fprintf(stderr, "Qsb host: GET-UNIT-VALUE param %d unhandled (returning 0)\n", param);
    }
    return 0;
}

int32_t QsbHost_CallFunction(void *unit, int32_t number, int32_t argc, const int32_t *args)
{
    const Unit *u = static_cast<const Unit *>(unit);
    if (!u) return 0;
    const UnitDef *d = Units_GetDef(u->defIndex);
    GameWorld *world = World_Get();
    // argc includes the function number, so the first real argument needs argc 2 and the second
    // argc 3. A missing argument reads as 0; the flags below tell it from a 0 that was passed.
    int32_t a = argc >= 2 && args ? args[1] : 0, b = argc >= 3 && args ? args[2] : 0;
    bool one = argc >= 2 && args, two = argc >= 3 && args;
    switch (number) {
    case 0: case 2: return 1;
    case 1: return u->activated;
    case 3: return u->standingOrder;
    case 4: return HealthPercent(u);
    case 5: return u->buildReady;
    case 6: return 0;
    case 7: return Packed(u->x, u->z);
    // Height in 16.16 form; function 30 answers the same height as a plain integer.
    case 8: case 16: return world ? Shift16(HeightAt(u->x, u->z)) : 0;
    case 9: {
        const Unit *t = one ? ArgUnit(a) : nullptr;
        return t ? Packed(t->x, t->z) : 0;
    }
    case 10: {
        const Unit *t = one ? ArgUnit(a) : nullptr;
        return t && world ? Shift16(HeightAt(t->x, t->z)) : 0;
    }
    case 12: {
        if (!one) return 0;
        float dx = float(int16_t(uint32_t(a) >> 16)), dz = float(int16_t(a & 0xFFFF));
        // Heading minus the bearing of the packed offset, wrapped to 0..65535: heading 0 and
        // bearing 16384 give 49152.
        return (Angle16(u->heading) - Angle16(Math_Atan2(dx, dz))) & 0xFFFF;
    }
    case 13: {
        if (!one) return 0;
        float dx = float(int16_t(uint32_t(a) >> 16)), dz = float(int16_t(a & 0xFFFF));
        // The length is cut to a whole number before it goes to 16.16 form: offset (3, 4) gives 5
        // * 65536 = 327680, and (1, 1) gives 65536. Lengths of 32768 and more saturate. Function
        // 15 answers a plain integer from two separate arguments.
        return Math_SaturateToInt32(double(std::trunc(std::sqrt(dx * dx + dz * dz))) * 65536.0);
    }
    case 14: return two ? Angle16(Math_Atan2(float(a), float(b))) & 0xFFFF : 0;
    case 15: return two ? Math_SaturateToInt32(double(std::trunc(std::sqrt(float(a) * float(a) + float(b) * float(b))))) : 0;
    // Health stands for building progress here: a site at 30 percent health has 70 percent left.
    case 17: return u->underConstruction ? 100 - HealthPercent(u) : 0;
    case 18: return u->yardOpen;
    case 19: return u->clearYardRequest;
    case 20: case 21: case 23: case 31: return 0;
    case 22: {
        if (!d || d->weaponCount <= 0) return 0;
        // A selected slot beyond the def's weapons or the unit's array falls back to weapon 0, so
        // the index below stays in range.
        int w = u->weaponSlot < d->weaponCount && u->weaponSlot < UNIT_WEAPONS ? u->weaponSlot : 0;
        return u->weapons[w].reloadTimer == 0;
    }
    // Unlike function 12 this difference is not masked: wind direction 0 and heading 16384 give
    // -16384.
    case 24: return world ? int32_t(uint16_t(world->wind.direction)) - (Angle16(u->heading) & 0xFFFF) : 0;
    case 25: return world ? Math_SaturateToInt32(double(world->wind.speed) * 16.0) : 0;
    case 26: return u->activity == 5;
    case 27: return u->rotation ? Angle16(Units_DefDefaultHeading(u->defIndex)) : Angle16(u->heading);
    case 28: return Mobile(d) ? Units_IsInWater(World_Get(), u) : 0;
    // Negated as a double, so the lowest integer saturates instead of overflowing.
    case 29: return u->speed < 0 ? Math_SaturateToInt32(-double(u->speed)) : u->speed;
    case 30: return HeightAt(u->x, u->z);
    case 32: return Units_GetVeteranLevel(u);
    case 33: {
        int32_t div = Mobile(d) ? MaxSpeedUnits(d) : 0;
        // Speed on a scale where 40 is the def's top speed: 30 of 60 gives 20. The product is
        // 64-bit, and a def that cannot move leaves div at 0 and answers 0.
        return div > 0 ? Math_SaturateToInt32(double(int64_t(u->speed) * 40 / div)) : 0;
    }
    case 34: return Mobile(d) ? Units_IsOnRoad(World_Get(), u) : 0;
    case 46: return u->activity != 2;
    default: break;
    }
    if (number >= 0 && number <= 255 && !g_ReportedFunction[number]) {
        g_ReportedFunction[number] = 1;
        fprintf(stderr, "Qsb host: CALL-FUNCTION fn=%d nargs=%d unhandled (returning 0)\n", number, argc);
    }
    return 0;
}

void QsbHost_SetValue(void *unit, int32_t port, int32_t value)
{
    Unit *u = static_cast<Unit *>(unit);
    if (!u) return;
    uint8_t flag = value != 0;
    bool weapon = value >= 0 && value < UNIT_WEAPONS;
    switch (port) {
    case 1: u->activated = flag; return;
    case 5: u->buildReady = flag; return;
    case 18:
        // Units_SetYardOpen takes a slot, so the slot is first looked up again to prove that it
        // leads back to this unit.
        if (Units_GetRecord(SlotOf(u)) == u) Units_SetYardOpen(SlotOf(u), flag);
        return;
    case 19: u->clearYardRequest = flag; return;
    case 21:
        if (weapon) {
            WeaponState &w = u->weapons[value];
            // Aim state 3 survives this port together with its script target; the aim request and
            // aim target are cleared in either case.
            if (w.aimState != 3) {
                w.aimState = 0;
                w.scriptTarget = -1;
            }
            w.aimRequest = 0;
            w.aimTarget = -1;
        }
        return;
    case 22:
        if (weapon) u->weapons[value].aimRequest = 1;
        return;
    case 23:
        if (weapon) {
            WeaponState &w = u->weapons[value];
            // In aim state 3 this call only goes back to state 0. It takes another call to pick a
            // target and reach state 2.
            if (w.aimState == 3) {
                w.aimState = 0;
                return;
            }
            if (w.scriptTarget == -1) {
                int32_t t = CurrentTarget(u, value);
                // A target already held is kept; only -1 is filled in. Without a unit target a
                // mission of kind 10 stores -2, which also leads to state 2, while -1 leaves the
                // state as it was.
                w.scriptTarget = int16_t(t >= 0 ? t : u->missionKind == 10 ? -2 : -1);
            }
            if (w.scriptTarget >= 0 || w.scriptTarget == -2) w.aimState = 2;
        }
        return;
    // Accepted without effect; listed so that it is not reported as unhandled.
    case 26: return;
    case 31:
        u->whiteout = 1;
        u->whiteoutTimer = 68;
        return;
    default: break;
    }
    if (port >= 0 && port < 64 && !g_ReportedPort[port]) {
        g_ReportedPort[port] = 1;
        fprintf(stderr, "Qsb host: SET-VALUE port %d unhandled (value %d)\n", port, value);
    }
}

int32_t QsbHost_PlaySound(void *unit, const char *name, int32_t flags)
{
    const Unit *u = static_cast<const Unit *>(unit);
    // Relies on the order of the state values: UNIT_CARRIED and every state after it are silent.
    if (!u || !name || !name[0] || u->state == UNIT_FREE || u->state >= UNIT_CARRIED) return 0;
    int priority = flags & 7;
    // Priority 7 plays without a position and skips the visibility and selection tests below.
    if (priority == 7) {
        g_Sounds.playDefault(name);
        return 1;
    }
    GameWorld *world = World_Get();
    if (world && u->owner != Units_GetLocalPlayer()) {
        int viewer = Fog_GetViewerSeat();
        // The viewer's seat can differ from the local player, so the owner is compared with both.
        if (u->cloaked && !Fog_IsRevealAll() && u->owner != viewer) return 1;
        if (!Units_IsSeenBy(world, viewer, u)) return 1;
    }
    // True for priorities 0 and 1 only: they need the unit to be selected and a free voice.
    // Priorities 2 to 6 go straight to playback.
    if ((flags & 6) == 0) {
        int count = 0;
        const int32_t *sel = Units_GetSelection(&count);
        bool selected = false;
        for (int i = 0; i < count; i++) selected = selected || sel[i] == SlotOf(u);
        if (!selected || g_Sounds.freeVoices() <= 0) return 1;
    }
    if (world)
        g_Sounds.playAt(name, priority, u->x, u->z, world->cameraX, world->cameraZ, world->viewWidth,
                        world->viewHeight);
    else
        g_Sounds.playAt(name, priority, u->x, u->z, 0, 0, 0, 0);
    return 1;
}
