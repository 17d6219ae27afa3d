#include "units/weapon_scripts.h"

#include <cstring>

#include "core/mathx.h"
#include "core/text.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

// 1 when some thread of the engine runs inside the named script.
bool AnyThreadIn(const QsbEngine *e, const char *name)
{
    for (int t = 0; t < QSB_THREADS; ++t)
        if (Qsb_ThreadInScript(e, t, name)) return true;
    return false;
}

// 1 when the aim thread, or a thread it waits for through CALL-SCRIPT,
// waits for a piece to turn or move.
bool AimWaitsForPiece(const QsbEngine *e, int thread)
{
    for (int step = 0; step < AIM_CALL_DEPTH && thread >= 0 && thread < QSB_THREADS; ++step) {
        const QsbThread &t = e->threads[thread];
        if (!t.active) return false;
        if (t.waitKind == QSB_WAIT_TURN || t.waitKind == QSB_WAIT_MOVE) return true;
        if (t.waitKind != QSB_WAIT_CALL) return false;
        thread = t.callee;
    }
    return false;
}

// The word and the number after it, cut to size - 1 characters as
// Text_Format cuts "%s%d": asked every tick by every armed unit, too often
// for the general formatter.
void WordAndNumber(char *buf, int size, const char *word, int n)
{
    char digits[12];
    int k = 0;
    uint32_t v = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    do {
        digits[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (n < 0) digits[k++] = '-';
    int i = 0;
    for (const char *c = word; *c && i + 1 < size; ++c) buf[i++] = *c;
    while (k > 0 && i + 1 < size) buf[i++] = digits[--k];
    buf[i] = 0;
}

// The known script of a weapon word's plain name; -1 for another word.
int KnownWord(const char *word)
{
    if (!strcmp(word, "AimWeapon")) return QSB_KNOWN_AIM_WEAPON;
    if (!strcmp(word, "FireWeapon")) return QSB_KNOWN_FIRE_WEAPON;
    if (!strcmp(word, "QueryWeapon")) return QSB_KNOWN_QUERY_WEAPON;
    return -1;
}

// The index of the script Units_WeaponScriptName names for "AimWeapon" and
// the slot; -1 when it names none.
int AimScriptIndex(const QsbProgram *p, int slot)
{
    if (slot >= 0 && slot < UNIT_WEAPONS) {
        const int numbered = Qsb_FindKnownScript(p, QSB_KNOWN_AIM_WEAPON1 + slot);
        return numbered >= 0 ? numbered : Qsb_FindKnownScript(p, QSB_KNOWN_AIM_WEAPON);
    }
    char name[48];
    WordAndNumber(name, sizeof name, "AimWeapon", int(uint32_t(slot) + 1u));
    const int numbered = Qsb_FindScript(p, name);
    return numbered >= 0 ? numbered : Qsb_FindKnownScript(p, QSB_KNOWN_AIM_WEAPON);
}

}  // namespace

const char *Units_WeaponScriptName(const Unit *u, const char *word, int slot, char *buf, int size)
{
    if (!u || !u->script || !u->script->program || !word || !buf || size < 1) return nullptr;
    const QsbProgram *p = u->script->program;
    // The program's kept indices answer for the three words, whole names
    // (a buffer too short would cut them) and the three slots.
    const int plain = KnownWord(word);
    if (plain >= 0 && slot >= 0 && slot < UNIT_WEAPONS && size >= 32) {
        const int numbered = Qsb_FindKnownScript(p, plain + 1 + slot) >= 0;
        if (numbered) {
            WordAndNumber(buf, size, word, slot + 1);
            return buf;
        }
        Text_Copy(buf, size_t(size), word);
        return Qsb_FindKnownScript(p, plain) >= 0 ? buf : nullptr;
    }
    WordAndNumber(buf, size, word, int(uint32_t(slot) + 1u));
    if (Qsb_FindScript(p, buf) >= 0) return buf;
    Text_Copy(buf, size_t(size), word);
    return Qsb_FindScript(p, buf) >= 0 ? buf : nullptr;
}

int Units_QueryWeapon(const Unit *u, int slot, int32_t *outPiece)
{
    char name[48];
    if (!Units_WeaponScriptName(u, "QueryWeapon", slot, name, sizeof name)) return 0;
    int32_t args[2] = {0, slot};
    if (Qsb_CallSync(u->script, name, args, 2) != 0) return 0;
    if (outPiece) *outPiece = args[0];
    return 1;
}

int Units_AimWeapon(Unit *u, int slot, int target, int32_t tx, int32_t tz, WeaponState *aim, const float *angle)
{
    if (!u || !aim || !u->script) return 1;
    const UnitDef *d = Units_GetDef(u->defIndex);
    const int64_t m = d && slot >= 0 && slot < UNIT_WEAPONS ? int64_t(d->weapons[slot].aimtolerance) : 0;
    // The heading relative to the target, taken when first read: only the
    // tolerance and a new aim read it, so an aim at the same target without
    // a tolerance, or a unit without an aim script, goes without the angle.
    int32_t g = 0;
    bool haveHeading = false;
    auto relative = [&] {
        if (!haveHeading && (tx != u->x || tz != u->z)) {
            float a = angle ? *angle : Math_Atan2(float(int64_t(tx) - u->x), -float(int64_t(tz) - u->z));
            g = int32_t((uint32_t(Units_AngleUnits(u->heading)) - uint32_t(Units_AngleUnits(a))) & 0xFFFF) - 32768;
        }
        haveHeading = true;
        return g;
    };
    auto turnedAway = [&] {
        if (!(m > 0)) return false;
        const int64_t turned = int16_t(uint16_t(uint32_t(relative() - aim->aimHeading)));
        return turned < -m || turned > m;
    };
    const bool sameTarget = aim->aimTarget == target;
    // An aim the script has granted answers as a unit without an aim script
    // does: the script engine, cold by now, is not read for it.
    if (sameTarget && aim->aimRequest && !turnedAway()) return 1;
    const int aimScript = u->script->program ? AimScriptIndex(u->script->program, slot) : -1;
    if (aimScript < 0) return 1;
    const bool held = sameTarget && !turnedAway();
    if (held) {
        if (aim->aimWait < INT16_MAX) ++aim->aimWait;
        if (aim->aimWait <= AIM_WAIT_TICKS) return 0;
        char fire[48];
        if (Units_WeaponScriptName(u, "FireWeapon", slot, fire, sizeof fire) && AnyThreadIn(u->script, fire)) {
            aim->aimWait = AIM_WAIT_TICKS;
            return 0;
        }
        if (AimWaitsForPiece(u->script, aim->aimThread)) {
            aim->aimWait = AIM_WAIT_TICKS;
            return 0;
        }
        if (u->speedPerTick == 0 && aim->aimThread < QSB_THREADS && Qsb_IsThreadActive(u->script, aim->aimThread))
            return 1;
        aim->aimTarget = -1;
        return 0;
    }
    aim->aimHeading = int16_t(relative());
    aim->aimRequest = 0;
    aim->aimWait = 0;
    aim->aimTarget = int16_t(target);
    int32_t args[3] = {relative(), 0, slot};
    int thread = Qsb_StartThread(u->script, aimScript, args, 3);
    if (thread < 0 || thread >= QSB_THREADS) {
        aim->aimThread = UNIT_NO_THREAD;
        aim->aimTarget = -1;
        return 1;
    }
    aim->aimThread = uint8_t(thread);
    return 0;
}

void Units_SendMoveRate(Unit *u, const UnitDef *d, int hint)
{
    if (!u) return;
    uint8_t moving = u->activity == 1 && (u->speedPerTick > 0 || hint != 0) ? 1 : 0;
    if (moving == u->moveRateBand) return;
    u->moveRateBand = moving;
    int32_t arg = moving;
    Units_StartKnownScript(u, d, QSB_KNOWN_MOVE_RATE, &arg, 1);
}

int Units_IsWalking(const Unit *u)
{
    return u && u->script && u->walkThread < QSB_THREADS && Qsb_ThreadInKnownScript(u->script, u->walkThread, QSB_KNOWN_WALK)
               ? 1
               : 0;
}
