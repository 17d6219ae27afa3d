// Selection and control groups: presentation state of the local player,
// never part of the simulation, the world hash or a replay.
#include "units/selection.h"

#include <algorithm>

#include "units/hostility.h"
#include "units/orders.h"
#include "units/unit_api.h"
#include "units/targeting.h"
#include "units/unit_queries.h"
#include "units/weapon_rules.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Unit slots, of which the first g_SelectionCount are valid and no two are equal. Entry 0 is the
// unit that the single-unit HUD questions answer for. A slot is not taken out here when its unit
// dies, so readers check the record each time.
int32_t g_Selection[UNIT_SELECTION_MAX];
int g_SelectionCount;
// Groups hold slots too and may share units. Each is copied from the selection, so its length
// cannot exceed UNIT_SELECTION_MAX.
int32_t g_Groups[UNIT_GROUP_COUNT][UNIT_SELECTION_MAX];
int g_GroupCounts[UNIT_GROUP_COUNT];

const Unit *Alive(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE ? u : nullptr;
}

bool Own(const Unit *u) { return u && u->owner == Units_GetLocalPlayer(); }
const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }
bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }
// With several bits in cap, one match is enough.
bool Has(const UnitDef *d, uint32_t cap) { return d && (d->capabilities & cap); }

// Alive, finished, not carried, of the local player: what the "select all"
// kinds take.
bool Selectable(const Unit &u) { return u.state == UNIT_ALIVE && !u.underConstruction && Own(&u); }

bool IsSelected(int slot)
{
    for (int i = 0; i < g_SelectionCount; i++)
        if (g_Selection[i] == slot) return true;
    return false;
}

// NULL when the unit has died since it was selected or belongs to another player. i must be below
// g_SelectionCount.
const Unit *SelectedOwn(int i)
{
    const Unit *u = Alive(g_Selection[i]);
    return Own(u) ? u : nullptr;
}

bool InRect(int x, int y, int x0, int y0, int x1, int y1)
{
    // The corners may come in any order, as a drag can run either way, and the edges count as
    // inside: corners 10 and 4 accept 4 through 10.
    return x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1);
}

// Mixed-state summary of a flag over some units: -1 none, 0 all off, 1 all
// on, 2 mixed.
struct FlagSummary {
    int on = 0, off = 0;
    void Add(bool v) { (v ? on : off)++; }
    int Answer() const { return on + off == 0 ? -1 : on && off ? 2 : on ? 1 : 0; }
};

}  // namespace

void Units_GetDrawnPoint(int unit, int *outX, int *outY)
{
    const Unit *u = Units_GetRecord(unit);
    int x = 0, y = 0;
    if (u) {
        GameWorld *world = World_Get();
        const float ground = world ? float(Terrain_GetHeight(world, u->x, u->z)) : 0.0f;
        x = u->x;
        // Drawing lifts a unit by half its height above zero: z 200 with ground 30 and lift 10 is
        // drawn at y 180. Box selection tests this point, so its rectangle must be in the same
        // drawn coordinates. An unknown slot answers 0, 0.
        y = u->z - int((ground + Units_GetLift(world, u)) * 0.5f);
    }
    if (outX) *outX = x;
    if (outY) *outY = y;
}

// ---- Changing the selection ----

void Units_AddToSelection(int unit)
{
    const Unit *u = Alive(unit);
    if (!u || u->underConstruction || IsSelected(unit)) return;
    if (Own(u)) {
        int kept = 0;
        for (int i = 0; i < g_SelectionCount; i++) {
            // Tests the owner but not the state, so the slot of an own unit that is no longer
            // alive stays until something else removes it.
            const Unit *s = Units_GetRecord(g_Selection[i]);
            if (s && Own(s)) g_Selection[kept++] = g_Selection[i];
        }
        g_SelectionCount = kept;
    } else {
        for (int i = 0; i < g_SelectionCount; i++)
            if (SelectedOwn(i)) return;
    }
    // A full selection ignores further units without a sign to the caller.
    if (g_SelectionCount < UNIT_SELECTION_MAX) g_Selection[g_SelectionCount++] = unit;
}

void Units_SelectOne(int unit)
{
    // Cleared before the unit is checked, so an invalid slot or a unit under construction leaves
    // nothing selected. Foreign units are accepted, and visibility is not tested here;
    // Units_SelectIfVisible does that first.
    g_SelectionCount = 0;
    const Unit *u = Alive(unit);
    if (u && !u->underConstruction) g_Selection[g_SelectionCount++] = unit;
}

void Units_ClearSelection() { g_SelectionCount = 0; }

// Groups store bare slot numbers, so without this a new unit given the same slot would turn up in
// the old unit's groups. The order of the rest is kept, and the selection is not touched.
void Units_DropFromGroups(int unit)
{
    for (int g = 0; g < UNIT_GROUP_COUNT; g++) {
        int kept = 0;
        for (int i = 0; i < g_GroupCounts[g]; i++)
            if (g_Groups[g][i] != unit) g_Groups[g][kept++] = g_Groups[g][i];
        g_GroupCounts[g] = kept;
    }
}

void Units_ResetSelection()
{
    g_SelectionCount = 0;
    // The counts alone decide which entries are valid, so the old slots can stay in the arrays.
    std::fill(g_GroupCounts, g_GroupCounts + UNIT_GROUP_COUNT, 0);
}

void Units_ToggleSelected(int unit)
{
    for (int i = 0; i < g_SelectionCount; i++)
        if (g_Selection[i] == unit) {
            // The last entry fills the gap, so the order changes: toggling 4 in {4, 7, 9} leaves
            // {9, 7}, and 9 becomes the unit the HUD describes. Units_RemoveFromSelection keeps
            // the order instead.
            g_Selection[i] = g_Selection[--g_SelectionCount];
            return;
        }
    Units_AddToSelection(unit);
}

void Units_RemoveFromSelection(int unit)
{
    int kept = 0;
    for (int i = 0; i < g_SelectionCount; i++)
        if (g_Selection[i] != unit) g_Selection[kept++] = g_Selection[i];
    g_SelectionCount = kept;
}

int Units_SelectIfVisible(int unit)
{
    const Unit *u = Alive(unit);
    if (!u) return 0;
    GameWorld *world = World_Get();
    if (world && !Own(u)) {
        const int viewer = Fog_GetViewerSeat();
        // A refusal returns before Units_SelectOne, so the previous selection survives it.
        if (!Units_IsSeenBy(world, viewer, u)) return 0;
        if (u->cloaked && u->owner != viewer && !Fog_IsRevealAll()) return 0;
    }
    Units_SelectOne(unit);
    return 1;
}

int Units_SelectAllOwn()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Adds to what is already selected, lowest slots first, until the selection is full. The first
    // own unit added drops any foreign ones. The answer is the size of the whole selection, not
    // the number added.
    for (int s = 0; s < count; s++)
        if (Selectable(units[s])) Units_AddToSelection(s);
    return g_SelectionCount;
}

int Units_SelectByCategory(const char *word, int add)
{
    if (!add) g_SelectionCount = 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++)
        if (Selectable(units[s]) && Units_DefHasCategory(units[s].defIndex, word)) Units_AddToSelection(s);
    return g_SelectionCount;
}

int Units_SelectSameType()
{
    // The types are collected before any unit is added, because Units_AddToSelection changes the
    // list that the first loop walks. The remainder keeps the index inside the array.
    bool wanted[UNIT_MAX] = {};
    for (int i = 0; i < g_SelectionCount; i++)
        if (const Unit *u = SelectedOwn(i)) wanted[u->defIndex % UNIT_MAX] = true;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++)
        if (Selectable(units[s]) && wanted[units[s].defIndex % UNIT_MAX]) Units_AddToSelection(s);
    return g_SelectionCount;
}

int Units_SelectInBoxExcept(int x0, int y0, int x1, int y1, int add, const char *word)
{
    if (!add) g_SelectionCount = 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        // Units under construction pass this test, but Units_AddToSelection turns them away.
        if (units[s].state != UNIT_ALIVE || !Own(&units[s])) continue;
        // A NULL or empty word excludes nothing, which is how Units_SelectInBox uses this
        // function.
        if (word && *word && Units_DefHasCategory(units[s].defIndex, word)) continue;
        int x = 0, y = 0;
        Units_GetDrawnPoint(s, &x, &y);
        if (InRect(x, y, x0, y0, x1, y1)) Units_AddToSelection(s);
    }
    return g_SelectionCount;
}

int Units_SelectInBox(int x0, int y0, int x1, int y1, int add)
{
    return Units_SelectInBoxExcept(x0, y0, x1, y1, add, nullptr);
}

const int32_t *Units_GetSelection(int *outCount)
{
    if (outCount) *outCount = g_SelectionCount;
    // Points at the live array: a later change of the selection shows through it, while the count
    // already handed out does not follow.
    return g_Selection;
}

// ---- Control groups ----

void Units_StoreGroup(int group)
{
    // The unsigned cast turns a negative group into a huge number, so one comparison covers both
    // ends.
    if (unsigned(group) >= UNIT_GROUP_COUNT) return;
    int n = 0;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = Units_GetRecord(g_Selection[i]);
        // Takes own units in any state but free, so a carried unit can stay a member. The old
        // content is replaced, and an empty selection empties the group.
        if (u && u->state != UNIT_FREE && Own(u)) g_Groups[group][n++] = g_Selection[i];
    }
    g_GroupCounts[group] = n;
}

// Selects the group's living members and prunes the group on the way. With 3 alive, 5 carried and
// 8 dying, slot 3 is selected and the group becomes {3, 5}. An invalid group leaves the selection
// alone even when add is 0.
int Units_RecallGroup(int group, int add)
{
    if (unsigned(group) >= UNIT_GROUP_COUNT) return g_SelectionCount;
    if (!add) g_SelectionCount = 0;
    int kept = 0;
    for (int i = 0; i < g_GroupCounts[group]; i++) {
        const int slot = g_Groups[group][i];
        const Unit *u = Units_GetRecord(slot);
        if (!u || (u->state != UNIT_ALIVE && u->state != UNIT_CARRIED)) continue;
        if (u->state == UNIT_ALIVE) Units_AddToSelection(slot);
        // Compacting in place works because kept never runs ahead of i, and a carried member is
        // kept here without being selected.
        g_Groups[group][kept++] = slot;
    }
    g_GroupCounts[group] = kept;
    return g_SelectionCount;
}

int Units_SelectGroup(int group) { return Units_RecallGroup(group, 0); }
int Units_AddGroupToSelection(int group) { return Units_RecallGroup(group, 1); }

const int32_t *Units_GetGroup(int group, int *outCount)
{
    const bool ok = unsigned(group) < UNIT_GROUP_COUNT;
    if (outCount) *outCount = ok ? g_GroupCounts[group] : 0;
    return ok ? g_Groups[group] : nullptr;
}

// ---- Questions of the HUD and the mouse ----

int Units_CountSelectedOwn()
{
    int n = 0;
    for (int i = 0; i < g_SelectionCount; i++) n += SelectedOwn(i) != nullptr;
    return n;
}

const UnitDef *Units_GetSelectedDef()
{
    const Unit *u = g_SelectionCount ? Units_GetRecord(g_Selection[0]) : nullptr;
    // Any state but free will do, so the def is still answered while the unit is dying or carried;
    // the standing order and weapon slot below need it alive.
    return u && u->state != UNIT_FREE ? DefOf(u) : nullptr;
}

int Units_GetSelectedAggro()
{
    const Unit *u = g_SelectionCount ? Alive(g_Selection[0]) : nullptr;
    return u ? u->standingOrder : -1;
}

int Units_GetSelectedWeaponSlot()
{
    const Unit *u = g_SelectionCount ? Alive(g_Selection[0]) : nullptr;
    return u ? u->weaponSlot : -1;
}

int Units_CountSelectedCargo()
{
    if (!g_SelectionCount) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    // Cargo is counted from its own side, by a scan of the table for units whose carrierSlot is
    // the first selected slot. Cargo of other selected transports is not included.
    for (int s = 0; s < count; s++) n += units[s].state == UNIT_CARRIED && units[s].carrierSlot == g_Selection[0];
    return n;
}

// The first selected unit in any state but free, whoever owns it; both mission questions build on
// it.
static const Unit *FirstUsed()
{
    const Unit *u = g_SelectionCount ? Units_GetRecord(g_Selection[0]) : nullptr;
    return u && u->state != UNIT_FREE ? u : nullptr;
}

const char *Units_GetSelectedMissionCode()
{
    const Unit *u = FirstUsed();
    if (!u) return nullptr;
    UnitMissionStatus st{};
    Units_GetMissionStatus(&st, u);
    return st.code;
}

const char *Units_GetSelectedMissionText()
{
    const Unit *u = FirstUsed();
    if (!u) return nullptr;
    UnitMissionStatus st{};
    Units_GetMissionStatus(&st, u);
    return st.text;
}

int Units_GetSelectionCloakState()
{
    FlagSummary f;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        const UnitDef *d = DefOf(u);
        // Units whose def has no cloak cost are left out, so they do not turn the answer to mixed.
        // What counts is the wish to cloak, not whether the unit is cloaked now. DefOf answers
        // NULL for a NULL unit, so testing d covers u as well.
        if (d && d->cloakcost > 0.0f) f.Add(u->cloakWanted != 0);
    }
    return f.Answer();
}

int Units_GetSelectionOnOffState()
{
    FlagSummary f;
    for (int i = 0; i < g_SelectionCount; i++) {
        // Unlike the cloak question this one counts foreign units too; they only have to be alive.
        const Unit *u = Alive(g_Selection[i]);
        const UnitDef *d = DefOf(u);
        if (d && d->onoffable) f.Add(u->activated != 0);
    }
    return f.Answer();
}

int Units_GetSelectedTransport()
{
    int found = -1;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        if (!u || u->underConstruction || !Has(DefOf(u), UNITCAP_TRANSPORT)) continue;
        // The answer must be unique: a second finished transport gives -1, just as none does.
        if (found >= 0) return -1;
        found = g_Selection[i];
    }
    return found;
}

int Units_CountSelectedCanAttack(int target, int *outArmed)
{
    const Unit *t = Alive(target);
    const UnitDef *td = DefOf(t);
    int armed = 0, can = 0;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        const UnitDef *d = DefOf(u);
        if (!d || d->weaponCount <= 0) continue;
        // Counted before the target is looked at, so outArmed is right even when the target is
        // dead or is the unit itself.
        armed++;
        if (!t || g_Selection[i] == target) continue;
        // The same fallback to weapon 0 as in function 22 of QsbHost_CallFunction, so the index
        // stays within the def's weapons.
        const int w = u->weaponSlot < d->weaponCount && u->weaponSlot < UNIT_WEAPONS ? u->weaponSlot : 0;
        const WeaponDef *weapon = &d->weapons[w];
        if (!Weapon_CanAffect(weapon, t)) continue;
        // A weapon that does no damage to the target's category cannot attack it.
        if (Units_GetWeaponDamage(weapon, td ? td->damagecategory : nullptr) <= 0) continue;
        // Range matters only for units that cannot move; the others can close the distance first.
        if (!Moves(d) && !Units_WeaponInRange(u, weapon, t)) continue;
        can++;
    }
    if (outArmed) *outArmed = armed;
    return can;
}

int Units_SelectionCanRepair(int target)
{
    const Unit *t = Alive(target);
    if (!t) return 0;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        if (!u) continue;
        // A target under construction is a matter of helping to build, a finished one of repair.
        // One able unit is enough for a yes.
        if (t->underConstruction ? Units_CanAssistBuild(g_Selection[i], target)
                                 : Units_CanRepairTarget(u, DefOf(u), g_Selection[i], target))
            return 1;
    }
    return 0;
}

int Units_SelectionCanReclaimAt(int x, int z)
{
    GameWorld *world = World_Get();
    // A cell the player has not seen answers no, as a yes would give away what lies there.
    if (!world || Fog_GetCell(world, Units_GetLocalPlayer(), x, z) == FOG_UNSEEN) return 0;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        const UnitDef *d = DefOf(u);
        if (!d || u->underConstruction || !Moves(d) || !Has(d, UNITCAP_RECLAIM)) continue;
        // The result depends on the place and not on the unit, so the first able unit settles it
        // and the others need not be asked.
        return Features_FindReclaimableAt(world, x, z) >= 0;
    }
    return 0;
}

// Answers 0 for resurrecting, 1 for animating and -1 for neither, so callers must not treat 0 as a
// no.
int Units_SelectionRaiseModeAt(int x, int z)
{
    GameWorld *world = World_Get();
    if (!world || Fog_GetCell(world, Units_GetLocalPlayer(), x, z) == FOG_UNSEEN) return -1;
    for (int i = 0; i < g_SelectionCount; i++) {
        const Unit *u = SelectedOwn(i);
        const UnitDef *d = DefOf(u);
        if (!d || u->underConstruction || !Moves(d)) continue;
        // Resurrecting goes before animating within one unit, but the selection order goes before
        // both: an earlier unit that can animate wins over a later one that could resurrect. The
        // loop goes on after a miss because the abilities differ between units.
        if (Has(d, UNITCAP_RESURRECT) && Features_FindResurrectableAt(world, x, z) >= 0) return 0;
        if (Has(d, UNITCAP_ANIMATE) && d->animatetype[0] && Features_FindAnimatableAt(world, x, z) >= 0) return 1;
    }
    return -1;
}

int Units_FindLoadableInRect(int x0, int z0, int x1, int z1, int transport, int32_t *out, int max)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    // The limit also holds when out is NULL and units are only counted, so the answer never
    // exceeds a max of zero or more.
    for (int s = 0; s < count && n < max; s++) {
        if (s == transport || units[s].state != UNIT_ALIVE || !Own(&units[s])) continue;
        int x = 0, y = 0;
        Units_GetDrawnPoint(s, &x, &y);
        // The rectangle is compared with the drawn point, so z0 and z1 are drawn heights on the
        // map and not ground z. The transport is asked only about units inside it.
        if (!InRect(x, y, x0, z0, x1, z1) || !Units_CanTransport(transport, s)) continue;
        if (out) out[n] = s;
        n++;
    }
    return n;
}
