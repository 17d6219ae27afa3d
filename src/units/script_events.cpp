/*
 * Starts unit scripts on each unit's engine instance and keeps a cache of posed instances for
 * build previews. Activity changes and activation go through Units_StartScript, which bumps the
 * unit's event counter before it looks at the instance, so a counter moves even when no thread
 * starts. The thread slots that are kept live in the unit as bytes, and Units_EnsureScriptThread
 * reuses one only while it still runs the named script. The preview side shares one static cache:
 * a lookup first sets the heading that the host callback answers, a hit returns at once, and a
 * miss spends budget and replaces an entry.
 */
#include "units/script_events.h"

#include <cstdint>
#include <cstring>

#include "core/mathx.h"
#include "core/text.h"
#include "units/mesh.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/weapon_scripts.h"

namespace {

const char *const kEvents[UNIT_EVENT_COUNT] = {"StartBuilding", "StopBuilding", "StartMoving", "StopMoving",
                                               "Activate",      "BeginFlight",  "BeginLanding", "EndTransport"};

// The settle loop first looks for rest on step 300, so it runs at least 301 steps. The upper limit
// ends it for a script that keeps its pieces moving forever.
constexpr int PREVIEW_SETTLE_STEPS = 600;
constexpr int PREVIEW_SETTLE_MIN = 300;
constexpr int32_t PREVIEW_HEADING = 32768;  // half a turn: the model faces the viewer

PreviewScriptCache g_Preview = {{}, 0, PREVIEW_BUDGET_PER_FRAME, 0};

int32_t PreviewUnitValue(void *, int32_t) { return 0; }

// Every node at rest: nothing moving, nothing turning toward a target.
bool AllAtRest(const QsbEngine *e)
{
    for (int32_t n = 0; n < e->nodeCount; ++n)
        for (int a = 0; a < 3; ++a) {
            const QsbPieceState &p = e->pieces[n];
            // A turn target with zero speed counts as rest, and so does any speed while the target
            // is -1.
            if (p.moveSpeed[a] != 0 || (p.turnTarget[a] != -1 && p.speed[a] != 0)) return false;
        }
    return true;
}

// For a def that fails this test the cache lookup forces the rotation to 0, so all four rotations
// share one entry.
bool Rotatable(const UnitDef *def) { return !(def->maxvelocity > 0.0f) && !def->notRotatable; }

// A new instance on the def's program, posed by its "Create"; NULL on failure.
QsbEngine *PosedInstance(const QsbProgram *program, const BakedMesh *mesh, int32_t nodes)
{
    // Holds MESH_MAX_PIECES names, so nodes must not exceed that; Units_GetPreviewScript clamps it
    // before calling.
    const char *names[MESH_MAX_PIECES];
    for (int32_t i = 0; i < nodes; ++i) names[i] = mesh->pieces[i].name;
    QsbEngine *e = Qsb_EngineNew();
    if (!e || Qsb_EngineInit(e, program, nodes, names) != 0) {
        // Also reached when no engine could be allocated, so the delete has to accept NULL.
        Qsb_EngineDelete(e);
        return nullptr;
    }
    // The callbacks go in before "Create" starts, because the script may ask for values while it
    // runs. There is no unit behind a preview, hence the null pointer, which both callbacks
    // ignore.
    Qsb_SetHost(e, nullptr, PreviewUnitValue, Units_PreviewFunctionHost);
    Qsb_StartScript(e, "Create", nullptr, 0);
    Qsb_Tick(e);
    for (int step = 0; step < PREVIEW_SETTLE_STEPS; ++step) {
        Qsb_Tick(e);
        Qsb_StepPieces(e);
        if (step >= PREVIEW_SETTLE_MIN && AllAtRest(e)) break;
    }
    return e;
}

}  // namespace

int Units_EventIndex(const char *name)
{
    if (!name) return -1;
    // Asked for every script a unit starts: most names are none of these,
    // and the first letter tells most of them apart.
    const int first = Text_FoldChar(static_cast<unsigned char>(name[0]));
    for (int i = 0; i < UNIT_EVENT_COUNT; ++i)
        if (Text_FoldChar(static_cast<unsigned char>(kEvents[i][0])) == first && Text_EqualNoCase(kEvents[i], name))
            return i;
    return -1;
}

int Units_StartScript(Unit *u, const char *name, const int32_t *args, int32_t count)
{
    if (!u) return -1;
    int index = Units_EventIndex(name);
    // The signed field is used as an unsigned counter: it runs on past 32767 and stops at 0xffff,
    // which the field itself shows as -1, instead of wrapping to 0.
    if (index >= 0 && uint16_t(u->eventCounts[index]) != 0xffff)
        u->eventCounts[index] = int16_t(uint16_t(u->eventCounts[index]) + 1);
    return u->script ? Qsb_StartScript(u->script, name, args, count) : -1;
}

int Units_StartKnownScript(Unit *u, const UnitDef *d, int known, const int32_t *args, int32_t count)
{
    if (!u) return -1;
    // Most programs have no turn or move-rate scripts: told by the def,
    // whose program every instance of the unit runs, without waiting for
    // the unit's instance to come from memory.
    if (d && (!d->script || Qsb_FindKnownScript(d->script, known) < 0)) return -1;
    return u->script ? Qsb_StartKnownScript(u->script, known, args, count) : -1;
}

void Units_RunActivate(Unit *u, int on)
{
    if (!u) return;
    uint8_t flag = on != 0;
    if ((u->activated != 0) == (flag != 0)) return;
    // The flag changes before the script starts, so a script that reads it sees the new state.
    // "Deactivate" is not in the event table and is started uncounted.
    u->activated = flag;
    Units_StartScript(u, flag ? "Activate" : "Deactivate", nullptr, 0);
}

QsbEngine *Units_GetPreviewScript(const UnitDef *def, int32_t defIndex, int32_t colour, int32_t rotation,
                                  const BakedMesh *mesh, int budgeted, int *busy)
{
    if (busy) *busy = 0;
    // Set on every call and before the search, because a script built below asks for it during
    // "Create" through Units_PreviewFunctionHost.
    g_Preview.heading = def && defIndex >= 0 ? PREVIEW_HEADING : 0;
    if (!def) return nullptr;
    if (!Rotatable(def)) rotation = 0;
    // Brings any value into the key range 0..3: 5 becomes 1 and -1 becomes 3.
    rotation &= 3;
    const QsbProgram *program = def->script;
    int32_t nodes = mesh && mesh->pieces ? mesh->pieceCount : 0;
    if (nodes < 0) nodes = 0;
    if (nodes > MESH_MAX_PIECES) nodes = MESH_MAX_PIECES;

    PreviewScriptEntry *victim = nullptr;
    for (PreviewScriptEntry &entry : g_Preview.entries) {
        if (!entry.script) {
            victim = &entry;  // the last empty entry
            continue;
        }
        // The program and the piece count belong to the key, so an instance bound to another
        // program or mesh size is a miss even under the same def index.
        if (entry.defIndex == defIndex && entry.colour == colour && entry.rotation == rotation &&
            entry.script->program == program && entry.script->nodeCount == nodes) {
            entry.lastUse = ++g_Preview.useCounter;
            return entry.script;
        }
        // Once an empty entry is the victim, no used one can displace it; with a full cache the
        // entry with the smallest lastUse goes.
        if (!victim || (victim->script && entry.lastUse < victim->lastUse)) victim = &entry;
    }
    // Tested before the budget, so a def that cannot have an instance costs none of it.
    if (!program || nodes == 0) return nullptr;
    if (budgeted) {
        if (g_Preview.budget <= 0) {
            if (busy) *busy = 1;
            return nullptr;
        }
        // Charged before the instance exists, so a failed creation costs budget too.
        --g_Preview.budget;
    }
    Qsb_EngineDelete(victim->script);
    // The entry is emptied before the new instance is built; if that fails, no pointer to the
    // deleted engine stays behind.
    victim->script = nullptr;
    QsbEngine *e = PosedInstance(program, mesh, nodes);
    if (!e) return nullptr;
    *victim = {e, defIndex, colour, rotation, ++g_Preview.useCounter};
    return e;
}

int32_t Units_PreviewFunctionHost(void *, int32_t query, int32_t, const int32_t *)
{
    if (query == 4) return 100;
    if (query == 27) return g_Preview.heading;
    return 0;
}

void Units_ResetPreviewBudget() { g_Preview.budget = PREVIEW_BUDGET_PER_FRAME; }

void Units_FreePreviewScripts()
{
    for (PreviewScriptEntry &entry : g_Preview.entries) {
        Qsb_EngineDelete(entry.script);
        entry = {};
    }
}

const PreviewScriptCache *Units_GetPreviewCache() { return &g_Preview; }

namespace {

uint8_t ThreadByte(int slot) { return slot >= 0 && slot < QSB_THREADS ? uint8_t(slot) : UNIT_NO_THREAD; }

// Whether the slot holds an active thread inside the named script. Asked
// every tick of every moving unit about its walk: that one the engine
// answers from what it keeps of its threads.
bool ThreadRunsScript(QsbEngine *e, int slot, const char *name)
{
    if (strcmp(name, "walk") == 0) return Qsb_ThreadInKnownScript(e, slot, QSB_KNOWN_WALK) != 0;
    return Qsb_IsThreadActive(e, slot) && Qsb_ThreadInScript(e, slot, name);
}

}  // namespace

int Units_EnsureScriptThread(Unit *u, const char *name, uint8_t *slotField, const int32_t *args, int32_t count)
{
    if (!u || !u->script || !slotField || !name) return -1;
    // On reuse the running thread goes on as it is and args are ignored.
    if (*slotField < QSB_THREADS && ThreadRunsScript(u->script, *slotField, name)) return *slotField;
    const UnitDef *d = Units_GetDef(u->defIndex);
    // The walk thread is recognised by the address of its field, not by the script name.
    if (slotField == &u->walkThread && d && d->scriptStartsOwnWalk) {
        *slotField = UNIT_NO_THREAD;
        return -1;
    }
    int slot = Units_StartScript(u, name, args, count);
    *slotField = ThreadByte(slot);
    return slot;
}

// Leaves the old activity before entering the new one: the stop scripts start while u->activity
// still holds the old value, the start scripts after it has changed.
void Units_OnActivityChange(Unit *u, int t)
{
    if (!u || u->activity == t) return;
    int from = u->activity;
    if (from == 1) {
        Units_StartScript(u, "StopMoving", nullptr, 0);
        if (Units_IsWalking(u)) Qsb_StopThread(u->script, u->walkThread);
        u->walkThread = UNIT_NO_THREAD;
    }
    // Going from engaging to moving during an attack run keeps the aim threads and bursts. Every
    // other way out of engaging clears them in all weapon slots.
    if (from == 2 && !(t == 1 && u->attackRunState != 0)) {
        for (WeaponState &w : u->weapons) {
            w.aimThread = 255;
            w.aimTarget = -1;
            w.burstTimer = 0;
            w.burstShotsLeft = 0;
            w.burstTarget = -1;
        }
    }
    if (from == 3) {
        Units_StartScript(u, "StopBuilding", nullptr, 0);
        u->buildThread = UNIT_NO_THREAD;
    }
    u->activity = uint8_t(t);
    if (t == 1) {
        Units_StartScript(u, "StartMoving", nullptr, 0);
        Units_EnsureScriptThread(u, "walk", &u->walkThread, nullptr, 0);
    } else if (t == 3) {
        int32_t angle = 0;
        const UnitDef *d = Units_GetDef(u->defIndex);
        if (d && d->maxvelocity > 0 && (u->goalX != u->x || u->goalZ != u->z)) {
            float a = Math_Atan2(float(u->goalX - u->x), -float(u->goalZ - u->z));
            // The goal's bearing relative to the unit's heading, in 16-bit angle units. A bearing
            // of 16384 and a heading of 49152 differ by -32768, which the mask turns into 32768.
            angle = (int32_t(a * 65536.0f / 6.2831855f) - int32_t(u->heading * 65536.0f / 6.2831855f)) & 0xFFFF;
        }
        int32_t args[2] = {angle, 0};
        u->buildThread = ThreadByte(Units_StartScript(u, "StartBuilding", args, 2));
    } else if (t == 4 && g_killCause != 14 && g_killCause != 15) {
        // Severity is half the percentage of maxHp by which hp fell below zero, held to 1..100.
        // With hp -50 and maxHp 200, 5000 / 200 / 2 gives 12; hp -1 gives 0 and is raised to 1.
        // The 64-bit type keeps the product from overflowing.
        int64_t loss = u->hp < 0 ? -int64_t(u->hp) * 100 : 0;
        int64_t severity = loss / (u->maxHp > 1 ? u->maxHp : 1) / 2;
        severity = severity < 1 ? 1 : severity > 100 ? 100 : severity;
        // Cause 5 skips "Killed" but still starts "Dying"; causes 14 and 15 start neither.
        if (g_killCause != 5) {
            int32_t args[3] = {int32_t(severity), 0, 0};
            u->killedThread = ThreadByte(Units_StartScript(u, "Killed", args, 3));
        }
        int32_t cause = g_killCause;
        Units_StartScript(u, "Dying", &cause, 1);
    }
}

int Units_TryActivate(Unit *u)
{
    if (!u) return 0;
    if (!u->script || !u->script->program || Qsb_FindScript(u->script->program, "Activate") < 0) return 1;
    if (!u->activated) {
        u->activated = 1;
        Units_StartScript(u, "Activate", nullptr, 0);
    }
    // May still be 0 right after the start: the script raises buildReady itself through port 5 of
    // QsbHost_SetValue, so a caller has to ask again.
    return u->buildReady;
}
