// Scripted unit orders: the order text grammar, its compiled programs and
// the named units they refer to.
#include <cstdio>
#include <cstring>

#include "battle/mission_script.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "units/hostility.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"

namespace {

// Turns order text such as "m 10 20, p 30 40" into small step programs and runs them for mission
// units. Mission_SetUnitOrders parses the text into a temporary list, compiles it into the step
// pool in g_MapScript and claims a program entry, which Mission_RunOrderPrograms then advances
// through Mission_StepOrderProgram. Names go into a table that can hold one before its unit
// exists, so orders may refer to units that spawn later. Programs, names and marks keep a unit's
// handle beside its slot and count as stale once the handles differ.
bool IsStepSep(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p)) ++p;
    return p;
}

// Takes the token at *cursor after blanks (kept up to size - 1 characters).
void TakeToken(const char **cursor, char *out, size_t size)
{
    const char *p = SkipBlanks(*cursor);
    size_t n = 0;
    // An overlong token is consumed whole though only its start is kept, so its tail is not read
    // as the next order.
    for (; *p && !IsStepSep(*p); ++p)
        if (n + 1 < size) out[n++] = *p;
    out[n] = 0;
    *cursor = p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts an optional sign followed by digits alone; anything else, the empty token included,
// fails and leaves *out untouched.
bool TokenToInt(const char *tok, int32_t *out)
{
    const char *p = tok;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!*p) return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (!IsDigit(*p)) return false;
        v = v * 10 + (*p - '0');
        // The cap keeps long digit runs from overflowing and still lets -2147483648 through:
        // "3000000000" becomes 2147483648 here and 2147483647 after the final clamp.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : int32_t(v);
    return true;
}

// b of "w" is read only when a number clearly follows.
bool NumberFollows(const char *p)
{
    p = SkipBlanks(p);
    if (IsDigit(*p)) return true;
    return (*p == '+' || *p == '-') && IsDigit(p[1]);
}

// Steps store 16-bit numbers; 40000 becomes 32767 instead of wrapping to a negative cell.
int16_t ClampI16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

// A missing or non-numeric token reads as 0. Only blanks are skipped before it, so a comma ends an
// order's numbers: in "m 10, 20" the second coordinate is 0 and "20" is parsed as a step of its
// own.
int32_t Mission_ReadOrderInt(const char **cursor)
{
    char tok[32];
    TakeToken(cursor, tok, sizeof tok);
    int32_t v = 0;
    return TokenToInt(tok, &v) ? v : 0;
}

// Returns 0 with a list the caller must release with Mem_Free, 0 with a null list when the text
// holds no step, or -1 for a missing out pointer or a failed allocation.
int Mission_ParseOrders(const char *text, MissionParsedOrder **outSteps, int32_t *outCount)
{
    if (!outSteps || !outCount) return -1;
    *outSteps = nullptr;
    *outCount = 0;
    if (!text || !text[0]) return 0;
    // Every step takes at least one character.
    size_t most = std::strlen(text);
    MissionParsedOrder *steps = (MissionParsedOrder *)Mem_Calloc(most, sizeof(MissionParsedOrder));
    if (!steps) return -1;
    int32_t count = 0;
    const char *p = text;
    for (;;) {
        while (IsStepSep(*p)) ++p;
        if (!*p) break;
        MissionParsedOrder &s = steps[count++];
        s.letter = *p;
        int letter = Text_FoldChar((unsigned char)*p++);
        switch (letter) {
        case 'w':
            // The second letter picks the form: "w 5" waits by time, "wa guard" waits until the
            // named unit is damaged.
            if (Text_FoldChar((unsigned char)*p) == 'a') {
                s.letter = 'w';
                ++p;
                s.kind = MO_WAIT_DAMAGED;
                const char *q = SkipBlanks(p);
                if (*q && *q != ',' && *q != ';') TakeToken(&p, s.name, sizeof s.name);
                break;
            }
            s.kind = MO_WAIT;
            s.a = Mission_ReadOrderInt(&p);
            // "w 5 3" sets b to 3, while "w 5 m 1 2" leaves b at 0 and the m for the next step,
            // because NumberFollows only peeks.
            if (NumberFollows(p)) s.b = Mission_ReadOrderInt(&p);
            break;
        case 'm':
        case 'p':
        case 'u':
            s.kind = letter == 'm' ? MO_MOVE : letter == 'p' ? MO_PATROL : MO_UNLOAD;
            s.a = Mission_ReadOrderInt(&p);
            s.b = Mission_ReadOrderInt(&p);
            break;
        case 'a': {
            s.kind = MO_ATTACK;
            TakeToken(&p, s.name, sizeof s.name);
            int32_t v;
            // A number as first token means a ground target: "a 12 30" gives a = 12 and b = 30.
            // The name is emptied because Mission_CompileOrderStep tells the two forms apart by
            // it.
            if (TokenToInt(s.name, &v)) {
                s.a = v;
                s.name[0] = 0;
                s.b = Mission_ReadOrderInt(&p);
            }
            break;
        }
        case 'b':
            s.kind = MO_BUILD;
            TakeToken(&p, s.name, sizeof s.name);
            s.a = Mission_ReadOrderInt(&p);
            s.b = Mission_ReadOrderInt(&p);
            s.c = Mission_ReadOrderInt(&p);
            break;
        case 'i':
            s.kind = MO_BOARD;
            TakeToken(&p, s.name, sizeof s.name);
            break;
        case 'o':
            s.kind = MO_AGGRESSION;
            s.a = Mission_ReadOrderInt(&p);
            break;
        case 'c': s.kind = MO_CLOAK; break;
        case 'd': s.kind = MO_DESTROY; break;
        case 's': s.kind = MO_RELEASE; break;
        case 'v': {
            s.kind = MO_VALUE;
            char tok[32];
            TakeToken(&p, tok, sizeof tok);
            s.value = float(Kvt_ParseDouble(tok));
            break;
        }
        default:
            // An unknown letter still takes the rest of its word, so those characters are not read
            // as further orders.
            s.kind = MO_NONE;
            TakeToken(&p, s.name, sizeof s.name);
            break;
        }
    }
    if (count == 0) {
        Mem_Free(steps);
        return 0;
    }
    *outSteps = steps;
    *outCount = count;
    return 0;
}

// ---- Named units ----

Unit *Mission_GetLiveUnit(int slot)
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table || slot < 0 || slot >= UNIT_MAX || slot >= count) return nullptr;
    Unit *u = &table[slot];
    // Carried units count as live, so a unit keeps its name and program while aboard a transport.
    return u->handle && (u->state == UNIT_ALIVE || u->state == UNIT_CARRIED) ? u : nullptr;
}

// Finds a name without regard to case, or appends it when create is set. -1 means an empty name,
// an unknown one or a full table. Entries are not moved here, so steps can store the index.
int Mission_FindNamedUnit(const char *name, int create)
{
    if (!name || !name[0]) return -1;
    char kept[32];
    Text_Copy(kept, sizeof kept, name);
    for (int i = 0; i < g_MapScript.namedCount; ++i)
        if (Text_CompareNoCase(g_MapScript.named[i].name, kept) == 0) return i;
    if (!create || g_MapScript.namedCount >= MISSION_NAMED_UNITS) return -1;
    MissionNamedUnit &n = g_MapScript.named[g_MapScript.namedCount];
    n = MissionNamedUnit{};
    Text_Copy(n.name, sizeof n.name, kept);
    // No unit yet; Mission_BindNamedUnit fills in the slot once one spawns.
    n.slot = -1;
    return g_MapScript.namedCount++;
}

// The handle comparison keeps a name from passing to another unit that later takes the same slot.
int Mission_GetNamedUnitSlot(int index)
{
    if (index < 0 || index >= g_MapScript.namedCount) return -1;
    const MissionNamedUnit &n = g_MapScript.named[index];
    const Unit *u = Mission_GetLiveUnit(n.slot);
    return u && u->handle == n.handle ? n.slot : -1;
}

// A name whose holder is gone can be bound again, and steps that refer to it then follow the new
// unit.
void Mission_BindNamedUnit(const char *ident, int slot)
{
    const Unit *u = Mission_GetLiveUnit(slot);
    if (!u) return;
    int index = Mission_FindNamedUnit(ident, 1);
    if (index < 0 || Mission_GetNamedUnitSlot(index) >= 0) return;  // the first one spawned keeps the name
    g_MapScript.named[index].slot = int16_t(slot);
    g_MapScript.named[index].handle = u->handle;
}

// ---- Programs ----

namespace {

MissionOrderStep g_CompactScratch[MISSION_STEP_POOL];

// Empties the entry; unitSlot -1 marks it free. programRef holds index + 1 and is cleared only if
// it still points here. The steps stay in the pool until CompactPool drops them.
void FreeProgram(int index)
{
    MissionOrderProgram &p = g_MapScript.programs[index];
    if (p.unitSlot >= 0 && p.unitSlot < UNIT_MAX && g_MapScript.programRef[p.unitSlot] == index + 1)
        g_MapScript.programRef[p.unitSlot] = 0;
    p = MissionOrderProgram{};
    p.unitSlot = -1;
    p.watchedSlot = -1;
}

// Packs the steps of live programs together. Program 0 with 4 steps at 10 and program 1 with 3
// steps at 2 end up at 0 and 4, with 7 in use. currentStep counts from firstStep, so a running
// program goes on where it was.
void CompactPool()
{
    int32_t used = 0;
    for (MissionOrderProgram &p : g_MapScript.programs) {
        if (p.unitSlot < 0) continue;
        // The scratch array is needed because entry order need not follow pool order: packing in
        // place could overwrite a later entry's steps before they are copied.
        std::memcpy(&g_CompactScratch[used], &g_MapScript.steps[p.firstStep], p.stepCount * sizeof(MissionOrderStep));
        p.firstStep = uint16_t(used);
        used += p.stepCount;
    }
    std::memset(g_MapScript.steps, 0, sizeof g_MapScript.steps);
    std::memcpy(g_MapScript.steps, g_CompactScratch, size_t(used) * sizeof(MissionOrderStep));
    g_MapScript.stepsInUse = used;
}

// Tells which orders make Mission_UnitHasOrders report the unit as taken. The range test depends
// on the enumerator order, so a kind added between MO_WAIT and MO_BUILD counts as well.
bool TakesControl(int32_t kind)
{
    return (kind >= MO_WAIT && kind <= MO_BUILD) || kind == MO_DESTROY || kind == MO_RELEASE || kind == MO_UNLOAD;
}

bool IsAggression(const MissionParsedOrder &o) { return o.kind == MO_AGGRESSION; }

// Steps that issue an order read missionKind 0 as a sign that it has ended.
bool Busy(const Unit *u) { return u->missionKind != 0; }

// Octagonal distance of the patrol and target searches, in world units.
int64_t Octile(int64_t dx, int64_t dz)
{
    if (dx < 0) dx = -dx;
    if (dz < 0) dz = -dz;
    int64_t big = dx > dz ? dx : dz, small = dx > dz ? dz : dx;
    // With dx 30 and dz 40 this gives 40 + 7 = 47, near the true 50 without a square root.
    return big + (small >> 2);
}

bool HostileInSight(int slot, const Unit *self, int32_t cells)
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    // A cell is 16 world units, so 5 cells reach 80. An enemy at dx 48, dz 64 is just inside: 2304
    // + 4096 = 6400 = 80 * 80.
    const int64_t reach = int64_t(cells) * 16;
    for (int32_t i = 0; i < count && i < UNIT_MAX; ++i) {
        const Unit &o = table[i];
        if (i == slot || !o.handle || o.state != UNIT_ALIVE) continue;
        if (!Units_AreEnemies(self->owner, o.owner) || Units_IsUncontrolledSeat(self->owner, o.owner)) continue;
        if (!Units_IsVisibleToPlayer(self->owner, i)) continue;
        const int64_t dx = int64_t(o.x) - self->x, dz = int64_t(o.z) - self->z;
        if (dx * dx + dz * dz <= reach * reach) return true;
    }
    return false;
}

// Considers units of any other owner, with no test for enmity, as long as this unit has a weapon
// for them. The strict comparison leaves a tie to the lowest slot; -1 means no target.
int NearestOfType(int slot, const Unit *self, int def)
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    int best = -1;
    int64_t bestD = 0;
    for (int32_t i = 0; i < count && i < UNIT_MAX; ++i) {
        const Unit &o = table[i];
        if (i == slot || !o.handle || o.state != UNIT_ALIVE || o.defIndex != def || o.owner == self->owner) continue;
        if (!Units_HasWeaponFor(slot, i)) continue;
        int64_t d = Octile(int64_t(o.x) - self->x, int64_t(o.z) - self->z);
        if (best < 0 || d < bestD) best = i, bestD = d;
    }
    return best;
}

// Treats neighbouring patrol steps as one loop: with patrols at steps 1, 2 and 3, step 3 leads
// back to 1, so steps after the run are not reached. It returns 0 throughout and moves currentStep
// itself.
int StepPatrol(MissionOrderProgram *p, int slot, Unit *u, const MissionOrderStep &s)
{
    const MissionOrderStep *steps = &g_MapScript.steps[p->firstStep];
    int first = p->currentStep, last = p->currentStep;
    while (first > 0 && steps[first - 1].kind == MS_PATROL) --first;
    while (last + 1 < p->stepCount && steps[last + 1].kind == MS_PATROL) ++last;
    if (first == last) {
        Units_OrderPatrol(slot, s.a * 16, s.b * 16);
        FreeProgram(int(p - g_MapScript.programs));  // the unit patrols on; later steps never run
        return 0;
    }
    const int next = p->currentStep < last ? p->currentStep + 1 : first;
    const int32_t nx = steps[next].a * 16, nz = steps[next].b * 16;
    const int32_t cx = s.a * 16, cz = s.b * 16;
    if (!p->started) {
        Units_OrderPatrol(slot, cx, cz);
        // The next point is queued behind the current one, so the unit can go on before the
        // program has noticed its arrival.
        UnitOrder o{};
        o.type = 3;
        o.x = nx;
        o.z = nz;
        o.defIndex = -1;
        Units_QueueOrder(slot, &o, 1);
        p->started = 1;
        return 0;
    }
    const int64_t d = Octile(int64_t(u->x) - cx, int64_t(u->z) - cz);
    // The unit may already have taken up the queued leg, its goal then being the next point. Two
    // equal points are excluded, as the goal would match before the unit got there.
    const bool headingOn = u->missionKind == 4 && u->goalX == nx && u->goalZ == nz && (nx != cx || nz != cz);
    // 64 world units are 4 cells. Clearing started makes the next call issue orders from the new
    // current point.
    if (d <= 64 || headingOn) {
        p->currentStep = uint16_t(next);
        p->started = 0;
    }
    return 0;
}

}  // namespace

void Mission_CompileOrderStep(const MissionParsedOrder *in, MissionOrderStep *out)
{
    if (!in || !out) return;
    *out = MissionOrderStep{};
    out->ref = -1;
    out->a = ClampI16(in->a);
    out->b = ClampI16(in->b);
    out->c = ClampI16(in->c);
    switch (in->kind) {
    case MO_WAIT: out->kind = MS_WAIT; break;
    case MO_MOVE: out->kind = MS_MOVE; break;
    case MO_PATROL: out->kind = MS_PATROL; break;
    case MO_WAIT_DAMAGED:
        out->kind = MS_WAIT_DAMAGED;
        out->ref = int16_t(Mission_FindNamedUnit(in->name, 1));
        break;
    case MO_BOARD:
        out->kind = MS_BOARD;
        out->ref = int16_t(Mission_FindNamedUnit(in->name, 1));
        break;
    case MO_ATTACK: {
        if (!in->name[0]) {
            out->kind = MS_ATTACK_GROUND;
            break;
        }
        // A unit type wins over a named unit of the same spelling. ref is 16 bits wide, hence the
        // upper bound.
        int def = Units_FindDefByName(in->name);
        if (def >= 0 && def <= 32767) {
            out->kind = MS_ATTACK_TYPE;
            out->ref = int16_t(def);
        } else {
            out->kind = MS_ATTACK_NAMED;
            out->ref = int16_t(Mission_FindNamedUnit(in->name, 1));
        }
        break;
    }
    case MO_BUILD: {
        int def = Units_FindDefByName(in->name);
        if (def >= 0 && def <= 32767) {
            out->kind = MS_BUILD;
            out->ref = int16_t(def);
        } else {
            // An unknown type becomes a step that finishes at once, so the orders after it still
            // run.
            out->kind = MS_NOTHING;
        }
        break;
    }
    case MO_CLOAK: out->kind = MS_CLOAK; break;
    case MO_DESTROY: out->kind = MS_DESTROY; break;
    case MO_RELEASE: out->kind = MS_RELEASE; break;
    case MO_UNLOAD: out->kind = MS_UNLOAD; break;
    default: out->kind = MS_NOTHING; break;
    }
}

// Replaces the unit's orders and returns the number of steps stored. The old program goes first,
// so empty text clears it. "o 1, m 10 20, p 30 40" sets aggression 1 and stores 2 steps; "o 1"
// alone returns 0.
int Mission_SetUnitOrders(int slot, const char *text)
{
    if (!g_MapScript.active || slot < 0 || slot >= UNIT_MAX) return 0;
    Unit *u = Mission_GetLiveUnit(slot);
    if (!u) return 0;
    if (int ref = g_MapScript.programRef[slot]) FreeProgram(ref - 1);
    MissionParsedOrder *parsed = nullptr;
    int32_t count = 0;
    if (Mission_ParseOrders(text, &parsed, &count) != 0 || count == 0) {
        Mem_FreeIfSet(parsed);
        return 0;
    }
    if (count > 65535) count = 65535;
    int aggression = -1;
    int32_t programSteps = 0;
    bool control = false, scripted = false;
    for (int32_t i = 0; i < count; ++i) {
        const MissionParsedOrder &o = parsed[i];
        if (IsAggression(o)) {
            if (o.a >= 0 && o.a <= 2) aggression = o.a;
            continue;
        }
        ++programSteps;
        control = control || TakesControl(o.kind);
        scripted = scripted || o.kind == MO_PATROL || o.kind == MO_DESTROY;
    }
    // Steps are added only at the end of the pool; gaps left by freed programs are won back here
    // when the tail is too short.
    if (g_MapScript.stepsInUse + programSteps > MISSION_STEP_POOL) CompactPool();
    int entry = -1;
    for (int i = 0; i < MISSION_PROGRAMS && entry < 0; ++i)
        if (g_MapScript.programs[i].unitSlot < 0) entry = i;
    // Checked before anything new is applied, so a lack of room leaves aggression and the mark
    // alone. Text without program steps needs no entry.
    if (programSteps > 0 && (entry < 0 || g_MapScript.stepsInUse + programSteps > MISSION_STEP_POOL)) {
        fprintf(stderr, "Mission: no room for the orders of unit %d\n", slot);
        Mem_Free(parsed);
        return 0;
    }
    if (aggression >= 0) Units_SetAggro(slot, aggression);
    // This mark outlives the program: a lone patrol frees its program at once, yet the unit still
    // counts as under orders.
    if (scripted) g_MapScript.scriptedHandle[slot] = u->handle;
    if (programSteps > 0) {
        MissionOrderProgram &p = g_MapScript.programs[entry];
        p = MissionOrderProgram{};
        p.unitSlot = int16_t(slot);
        p.takesControl = control ? 1 : 0;
        p.handle = u->handle;
        p.firstStep = uint16_t(g_MapScript.stepsInUse);
        p.stepCount = uint16_t(programSteps);
        p.watchedSlot = -1;
        for (int32_t i = 0; i < count; ++i)
            if (!IsAggression(parsed[i])) Mission_CompileOrderStep(&parsed[i], &g_MapScript.steps[g_MapScript.stepsInUse++]);
        g_MapScript.programRef[slot] = int16_t(entry + 1);
    }
    Mem_Free(parsed);
    return programSteps;
}

// Runs the current step once. 1 tells the caller to advance; 0 means the step goes on, or that the
// program has freed itself, which shows in unitSlot.
int Mission_StepOrderProgram(MissionOrderProgram *p, int slot, Unit *u)
{
    if (!p || !u || p->unitSlot < 0 || p->currentStep >= p->stepCount) return 0;
    const MissionOrderStep s = g_MapScript.steps[p->firstStep + p->currentStep];
    switch (s.kind) {
    case MS_WAIT:
        if (!p->started) {
            // 60 ticks make a second: "w 2" starts at 120 and ends on the 120th call.
            p->countdown = s.a * 60;
            p->started = 1;
        }
        if (p->countdown <= 0 || --p->countdown <= 0) return 1;
        // The search walks the unit table, so a unit does it only on every eighth tick, offset by
        // its slot.
        if (s.b > 0 && (int64_t(slot) + g_MapScript.tick) % 8 == 0 && HostileInSight(slot, u, s.b)) return 1;
        return 0;
    case MS_WAIT_DAMAGED: {
        int watched = s.ref >= 0 ? Mission_GetNamedUnitSlot(s.ref) : slot;
        const Unit *w = Mission_GetLiveUnit(watched);
        // A named unit that is dead or not yet spawned ends the wait.
        if (!w) return 1;
        if (!p->started || watched != p->watchedSlot) {
            p->watchedSlot = int16_t(watched);
            p->rememberedHp = w->hp;
            p->started = 1;
            return 0;
        }
        // Healing raises the remembered value: health of 100, 120, then 110 ends the wait at 110.
        if (w->hp < p->rememberedHp) return 1;
        p->rememberedHp = w->hp;
        return 0;
    }
    case MS_MOVE:
    case MS_ATTACK_GROUND:
    case MS_UNLOAD:
        if (!p->started) {
            const int x = s.a * 16, z = s.b * 16;
            int ok = s.kind == MS_MOVE           ? Units_OrderMove(slot, x, z)
                     : s.kind == MS_ATTACK_GROUND ? Units_OrderAttackGround(slot, x, z)
                                                  : Units_OrderUnload(slot, x, z);
            // A refused order is skipped so that it can't hold up the rest of the program.
            if (!ok) return 1;
            p->started = 1;
            if (s.kind == MS_ATTACK_GROUND) g_MapScript.scriptedHandle[slot] = u->handle;
            return 0;
        }
        return Busy(u) ? 0 : 1;
    case MS_PATROL:
        return StepPatrol(p, slot, u, s);
    case MS_ATTACK_TYPE: {
        // Whenever the unit falls idle it looks for another target, so the step lasts until none
        // is left or an attack is refused.
        if (p->started && Busy(u)) return 0;
        int target = NearestOfType(slot, u, s.ref);
        if (target < 0 || !Units_OrderScriptedAttack(slot, target)) return 1;
        p->started = 1;
        return 0;
    }
    case MS_ATTACK_NAMED: {
        int target = Mission_GetNamedUnitSlot(s.ref);
        // Tested before Busy, so the step ends once the target is gone, whatever the unit is
        // doing.
        if (target < 0) return 1;
        if (p->started && Busy(u)) return 0;
        if (!Units_OrderScriptedAttack(slot, target)) return 1;
        p->started = 1;
        return 0;
    }
    case MS_BUILD: {
        const UnitDef *d = Units_GetDef(u->defIndex);
        // A unit that can't move builds through its factory queue, with a as the count and at
        // least 1. A mobile builder places one at cell b, c and ignores a.
        if (!d || d->maxvelocity <= 0) {
            if (!p->started) {
                for (int i = 0; i < (s.a > 1 ? s.a : 1); ++i) Units_FactoryEnqueueOne(slot, s.ref);
                p->started = 1;
                return 0;
            }
            return Units_FactoryCountQueued(slot, s.ref) == 0 ? 1 : 0;
        }
        if (!p->started) {
            if (!Units_OrderBuild(slot, s.ref, s.b * 16, s.c * 16, 0, 0)) return 1;
            p->started = 1;
            return 0;
        }
        return Busy(u) ? 0 : 1;
    }
    case MS_BOARD: {
        int transport = Mission_GetNamedUnitSlot(s.ref);
        if (transport >= 0) Transport_LoadUnit(slot, transport);
        return 1;
    }
    case MS_DESTROY:
        // Freed before the kill, so the slot refers to no program when the unit goes; unitSlot -1
        // then stops the caller's loop.
        FreeProgram(int(p - g_MapScript.programs));
        Units_DebugKillHandle(slot);
        return 0;
    case MS_CLOAK:
        Units_SetCloak(slot, 1);
        return 1;
    case MS_RELEASE:
        // The unit still counts as under orders until this program ends, since a release step
        // itself takes control.
        g_MapScript.scriptedHandle[slot] = 0;
        return 1;
    default:
        return 1;
    }
}

void Mission_RunOrderPrograms()
{
    for (int i = 0; i < MISSION_PROGRAMS; ++i) {
        MissionOrderProgram &p = g_MapScript.programs[i];
        if (p.unitSlot < 0) continue;
        const int slot = p.unitSlot;
        Unit *u = Mission_GetLiveUnit(slot);
        if (!u || u->handle != p.handle) {
            FreeProgram(i);
            continue;
        }
        // Steps that finish at once can follow each other within a tick; the limit bounds the work
        // per program.
        for (int n = 0; n < MISSION_STEPS_PER_TICK; ++n) {
            if (p.currentStep >= p.stepCount) {
                FreeProgram(i);
                break;
            }
            // Aboard a transport only timed waits go on.
            if (u->state == UNIT_CARRIED && g_MapScript.steps[p.firstStep + p.currentStep].kind != MS_WAIT) {
                p.started = 0;  // the step is issued again once the unit is set down
                break;
            }
            if (!Mission_StepOrderProgram(&p, slot, u) || p.unitSlot < 0) break;
            g_MapScript.stepsCompleted = int32_t(uint32_t(g_MapScript.stepsCompleted) + 1u);
            ++p.currentStep;
            p.started = 0;
            if (p.currentStep >= p.stepCount) {
                FreeProgram(i);
                break;
            }
        }
    }
}

// Either of two things is enough: the handle mark, which can outlast its program, or a live
// program that takes control.
int Mission_UnitHasOrders(int slot)
{
    if (!g_MapScript.active || slot < 0 || slot >= UNIT_MAX) return 0;
    const Unit *u = Mission_GetLiveUnit(slot);
    if (!u) return 0;
    if (g_MapScript.scriptedHandle[slot] == u->handle) return 1;
    int ref = g_MapScript.programRef[slot];
    if (ref <= 0 || ref > MISSION_PROGRAMS) return 0;
    const MissionOrderProgram &p = g_MapScript.programs[ref - 1];
    return p.unitSlot == slot && p.takesControl && p.handle == u->handle ? 1 : 0;
}
