// The target searches and the attack test, over the hostility and sight
// rules of units/hostility.h.
#include <bit>
#include <cstdlib>

#include "core/mathx.h"
#include "core/rng.h"
#include "units/hostility.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/world.h"

namespace {

constexpr int16_t kMissionMove = 1;
constexpr int16_t kMissionAttack = 2;
constexpr int16_t kMissionPatrol = 4;

// However far a weapon or sight reaches, a search walks each grid cell at
// most once.
constexpr int64_t kWindowMax = UNIT_GRID_CELLS;

int LineOfSight()
{
    GameWorld *world = World_Get();
    return world && world->lineup.lineOfSight ? 1 : 0;
}

bool NeutralMissionSeat(int owner)
{
    UnitMissionSeat seat{};
    return owner >= 2 && owner <= 10 && Units_GetMissionSeat(owner, &seat) && seat.relation == MISSION_SEAT_NEUTRAL;
}

bool HoldsGround(const Unit *u)
{
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (d && !(d->maxvelocity > 0)) return true;
    return u->standingOrder == 1 && u->missionKind != kMissionMove && u->missionKind != kMissionPatrol;
}

// Whether a unit that holds its ground reaches c with w from where it
// stands: the firing test's reach when w is one of its def's weapons (a
// blade strikes a mobile foe whose footprint touches, however far the
// centres), else the plain range.
bool ReachesFromHere(const Unit *u, const WeaponDef *w, const Unit *c)
{
    if (const UnitDef *d = Units_GetDef(u->defIndex))
        for (int k = 0; k < UNITDEF_WEAPON_SLOTS && k < UNIT_WEAPONS; ++k)
            if (&d->weapons[k] == w) return Units_WeaponSlotInRange(u, d, k, c) != 0;
    return Units_WeaponInRange(u, w, c) != 0;
}

const UnitDef *TargetDef(const Unit *o) { return Units_GetDef(o->defIndex); }

int32_t DamageAgainst(const WeaponDef *w, const Unit *o) { return Weapon_DamageFor(w, TargetDef(o)); }

// Whether the searcher may want units of owner o at all: enemies that are
// no neutral mission seat.
bool WantedOwner(int own, int o) { return Units_AreEnemies(own, o) && !NeutralMissionSeat(o); }

// Steps 1 to 5 of the candidate filter (everything before the distance).
bool PassesFilter(const Unit *u, int own, int o, const Unit *c, const WeaponDef *w, bool needDamage)
{
    if (o == own || c->state != UNIT_ALIVE) return false;
    if (!WantedOwner(u->owner, c->owner)) return false;
    const UnitDef *cd = TargetDef(c);
    if (cd && cd->isfeature) return false;
    if (!w) return true;
    if (!Weapon_CanAffect(w, c)) return false;
    if (w->paralyzer && (c->stunTimer != 0 || (cd && cd->immunetoparalyzer))) return false;
    if (Units_IsGivenUpTarget(u, c)) return false;
    if (HoldsGround(u) && !ReachesFromHere(u, w, c)) return false;
    if (needDamage && DamageAgainst(w, c) <= 0) return false;
    return true;
}

// Step 7: a cloaked or unseen unit of another player.
bool Hidden(const Unit *u, const Unit *c)
{
    if (c->owner == u->owner) return false;
    if (c->cloaked) return true;
    return LineOfSight() && !Units_IsSeenBy(World_Get(), u->owner, c);
}

// A grid row's columns, one bit each.
using ColumnBits = unsigned __int128;

// For each owner bit, the columns of each grid row whose cells list a unit
// of that owner: a search learns which owners its window holds, and which
// of its cells hold one it wants, from a few words a row instead of reading
// every cell. Derived from the grid's owner bits, and derived again when
// their generation moves on.
struct OwnerRows {
    uint32_t generation = 0;
    bool built = false;
    uint32_t all = 0;  // the owner bits of every cell
    ColumnBits rows[32][UNIT_GRID_CELLS];
    // For each owner bit, the rows and the columns that hold it anywhere: a
    // window missing either is passed over without reading its rows.
    ColumnBits anyRow[32], anyColumn[32];
};
OwnerRows g_OwnerRows;

const OwnerRows &CurrentOwnerRows(const UnitGridArrays &g)
{
    OwnerRows &o = g_OwnerRows;
    if (o.built && o.generation == g.generation) return o;
    for (uint32_t m = o.all; m; m &= m - 1) {
        const int k = std::countr_zero(m);
        for (auto &row : o.rows[k]) row = 0;
        o.anyRow[k] = o.anyColumn[k] = 0;
    }
    // Every cell holding an owner bit has a slot filed in it: the filed
    // slots name them, however few units there are on however large a grid.
    // A cell is read once, for the slot at the head of its list.
    uint32_t all = 0;
    for (int s = 0; s < g.filed; ++s) {
        const int cell = g.cellOf[s];
        if (cell < 0 || g.heads[cell] != s) continue;
        const uint32_t bits = g.owners[cell];
        all |= bits;
        const ColumnBits column = ColumnBits(1) << (cell & (UNIT_GRID_CELLS - 1));
        const ColumnBits row = ColumnBits(1) << (cell / UNIT_GRID_CELLS);
        for (uint32_t m = bits; m; m &= m - 1) {
            const int k = std::countr_zero(m);
            o.rows[k][cell / UNIT_GRID_CELLS] |= column;
            o.anyRow[k] |= row;
            o.anyColumn[k] |= column;
        }
    }
    o.all = all;
    o.generation = g.generation;
    o.built = true;
    return o;
}

ColumnBits RotateRight(ColumnBits v, int n) { return n ? (v >> n) | (v << (UNIT_GRID_CELLS - n)) : v; }

// The cells lo..hi (unwrapped, at most 128) of a row, or the rows lo..hi,
// as absolute bits.
ColumnBits SpanBits(int64_t lo, int64_t hi)
{
    const int n = int(hi - lo + 1), first = int(lo & (UNIT_GRID_CELLS - 1));
    const ColumnBits span = n >= UNIT_GRID_CELLS ? ~ColumnBits(0) : (ColumnBits(1) << n) - 1;
    return RotateRight(span, (UNIT_GRID_CELLS - first) & (UNIT_GRID_CELLS - 1));
}

// The owners of bits among the window's rows (also given as a mask of
// absolute rows) whose cells within the window's columns (a mask of
// absolute columns) list any.
uint32_t OwnersInWindow(const OwnerRows &o, uint32_t bits, int64_t r0, int64_t r1, ColumnBits rowMask,
                        ColumnBits columns)
{
    uint32_t found = 0;
    for (uint32_t m = bits; m; m &= m - 1) {
        const int k = std::countr_zero(m);
        if (!(o.anyRow[k] & rowMask) || !(o.anyColumn[k] & columns)) continue;
        const auto &rows = o.rows[k];
        for (int64_t row = r0; row <= r1; ++row)
            if (rows[row & (UNIT_GRID_CELLS - 1)] & columns) {
                found |= m & -m;
                break;
            }
    }
    return found;
}

// The grid cells around (x, z) within r, as unwrapped rows and columns; a
// window wider than the grid is cut to 128 cells so that no cell is walked
// twice.
struct Window {
    int64_t r0, r1, c0, c1;
    bool cut;
    bool Holds(int64_t row, int64_t col) const { return row >= r0 && row <= r1 && col >= c0 && col <= c1; }
};

Window WindowAround(const Unit *u, int64_t r)
{
    Window w{(int64_t(u->z) - r) >> UNIT_GRID_CELL_SHIFT, (int64_t(u->z) + r) >> UNIT_GRID_CELL_SHIFT,
             (int64_t(u->x) - r) >> UNIT_GRID_CELL_SHIFT, (int64_t(u->x) + r) >> UNIT_GRID_CELL_SHIFT, false};
    if (w.r1 - w.r0 >= kWindowMax) w.r1 = w.r0 + kWindowMax - 1, w.cut = true;
    if (w.c1 - w.c0 >= kWindowMax) w.c1 = w.c0 + kWindowMax - 1, w.cut = true;
    return w;
}

// The owners a search from u over the window wants: the enemies present
// in it that are no neutral mission seat.
uint32_t WantedIn(const Unit *u, const OwnerRows &o, const Window &w)
{
    const ColumnBits columns = SpanBits(w.c0, w.c1), rowMask = SpanBits(w.r0, w.r1);
    // The searcher's own owner is never wanted; owners from 31 up share a
    // bit: theirs are always read.
    const uint32_t own = u->owner < 31 ? Units_GridOwnerBit(u->owner) : 0;
    const uint32_t present = OwnersInWindow(o, o.all & ~own, w.r0, w.r1, rowMask, columns);
    uint32_t wanted = present & Units_GridOwnerBit(31);
    for (uint32_t m = present & ~Units_GridOwnerBit(31); m; m &= m - 1)
        if (const int k = std::countr_zero(m); WantedOwner(u->owner, k)) wanted |= 1u << k;
    return wanted;
}

// Calls visit(slot, unit, row, column) for the units of the wanted owners
// listed in the window's cells: rows, then columns ascending (unwrapped, as
// handed to visit), each cell's list in order. Searches are run every tick
// by every idle unit over hundreds of cells' worth of units, most of them
// its own side's: a cell listing no owner the searcher may want, and a
// unit of such an owner (by the grid's copy of it), are passed over
// unread. What is visited still goes
// through the whole filter, so the answers are those of the plain walk.
template <typename Visit>
void WalkCells(const OwnerRows &o, const UnitGridArrays &g, const Window &w, uint32_t wanted, Visit visit)
{
    if (!wanted) return;
    const ColumnBits columns = SpanBits(w.c0, w.c1);
    const int first = int(w.c0 & (UNIT_GRID_CELLS - 1));
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int64_t row = w.r0; row <= w.r1; ++row) {
        ColumnBits cells = 0;
        for (uint32_t m = wanted; m; m &= m - 1) cells |= o.rows[std::countr_zero(m)][row & (UNIT_GRID_CELLS - 1)];
        cells = RotateRight(cells & columns, first);
        while (cells) {
            const uint64_t low = uint64_t(cells);
            const int k = low ? std::countr_zero(low) : 64 + std::countr_zero(uint64_t(cells >> 64));
            cells &= cells - 1;
            const int64_t col = w.c0 + k;
            const int cell = int((row & (UNIT_GRID_CELLS - 1)) * UNIT_GRID_CELLS + (col & (UNIT_GRID_CELLS - 1)));
            for (int s = g.heads[cell]; s >= 0; s = g.next[s])
                if (s < count && (Units_GridOwnerBit(g.slotOwner[s]) & wanted)) visit(s, &units[s], row, col);
        }
    }
}

// The walk of one search from u within r.
template <typename Visit>
void WalkCells(const Unit *u, int64_t r, Visit visit)
{
    const UnitGridArrays g = Units_GridArrays();
    const OwnerRows &o = CurrentOwnerRows(g);
    const Window w = WindowAround(u, r);
    WalkCells(o, g, w, WantedIn(u, o, w), [&](int s, const Unit *c, int64_t, int64_t) { visit(s, c); });
}

int64_t CentreSq(const Unit *a, const Unit *b)
{
    int64_t dx = int64_t(b->x) - a->x, dz = int64_t(b->z) - a->z;
    return dx * dx + dz * dz;
}

// A radius from data, held where its square still fits in 64 bits.
int64_t ClampRadius(int64_t r) { return r > (int64_t(1) << 31) ? (int64_t(1) << 31) : r; }

}  // namespace

int Units_WeaponCanAttack(const Unit *u, const UnitDef *def, int slot, const Unit *t)
{
    if (!u || !def || !t || slot < 0 || slot >= UNIT_WEAPONS) return 0;
    const WeaponDef *w = &def->weapons[slot];
    if (t->state != UNIT_ALIVE || !Units_AreEnemies(u->owner, t->owner) || Units_IsUncontrolledSeat(u->owner, t->owner))
        return 0;
    if (!Weapon_CanAffect(w, t)) return 0;
    const UnitDef *td = TargetDef(t);
    if (w->paralyzer && (t->stunTimer != 0 || (td && td->immunetoparalyzer))) return 0;
    if (t->cloaked) return 0;
    return Weapon_DamageFor(w, td) > 0 ? 1 : 0;
}

int Units_FindNearestTarget(const Unit *u, int own, int64_t radius, const WeaponDef *w)
{
    if (!u || radius < 1) return -1;
    radius = ClampRadius(radius);
    int64_t best = radius * radius;
    int found = -1;
    WalkCells(u, radius, [&](int o, const Unit *c) {
        if (c->state != UNIT_ALIVE) return;
        const int64_t d = CentreSq(u, c);
        if (d >= best || !PassesFilter(u, own, o, c, w, true) || Hidden(u, c)) return;
        best = d;
        found = o;
    });
    return found;
}

void Units_FindNearestTargets(const Unit *u, int own, int64_t radius1, const WeaponDef *w1, int64_t radius2,
                              const WeaponDef *w2, int *out1, int *out2)
{
    if (!out1 || !out2) return;
    *out1 = *out2 = -1;
    if (!u) return;
    const int64_t r[2] = {ClampRadius(radius1), ClampRadius(radius2)};
    const WeaponDef *w[2] = {w1, w2};
    const Window win[2] = {WindowAround(u, r[0]), WindowAround(u, r[1])};
    // One walk of the wider window serves both only when neither is cut:
    // then the narrower window's cells come in the same order within it.
    if (radius1 < 1 || radius2 < 1 || win[0].cut || win[1].cut) {
        *out1 = Units_FindNearestTarget(u, own, radius1, w1);
        *out2 = Units_FindNearestTarget(u, own, radius2, w2);
        return;
    }
    const UnitGridArrays g = Units_GridArrays();
    const OwnerRows &o = CurrentOwnerRows(g);
    // The wider window's owners hold the narrower's: without any, neither
    // search has anything to walk.
    const int wide = r[0] >= r[1] ? 0 : 1;
    uint32_t wanted[2] = {0, 0};
    wanted[wide] = WantedIn(u, o, win[wide]);
    if (!wanted[wide]) return;
    wanted[1 - wide] = WantedIn(u, o, win[1 - wide]);
    int64_t best[2] = {r[0] * r[0], r[1] * r[1]};
    int found[2] = {-1, -1};
    WalkCells(o, g, win[wide], wanted[wide],
              [&](int slot, const Unit *c, int64_t row, int64_t col) {
                  if (c->state != UNIT_ALIVE) return;
                  const int64_t d = CentreSq(u, c);
                  for (int i = 0; i < 2; ++i) {
                      if (!win[i].Holds(row, col) || !(Units_GridOwnerBit(c->owner) & wanted[i])) continue;
                      if (d >= best[i] || !PassesFilter(u, own, slot, c, w[i], true) || Hidden(u, c)) continue;
                      best[i] = d;
                      found[i] = slot;
                  }
              });
    *out1 = found[0];
    *out2 = found[1];
}

int Units_PickTargetWeighted(const Unit *u, int own, int64_t radius, const WeaponDef *w)
{
    if (!u || radius < 1 || !w) return -1;
    radius = ClampRadius(radius);
    int64_t limit = radius * radius;
    int16_t list[TARGET_WEIGHTED_MAX];
    int n = 0;
    WalkCells(u, radius, [&](int o, const Unit *c) {
        if (n >= TARGET_WEIGHTED_MAX || c->state != UNIT_ALIVE || CentreSq(u, c) > limit) return;
        if (!PassesFilter(u, own, o, c, w, false) || Hidden(u, c)) return;
        list[n++] = int16_t(o);
    });
    const UnitDef *ud = Units_GetDef(u->defIndex);
    bool turns = ud && ud->maxvelocity > 0 && ud->turnrate > 0 && ud->turnrate < 1000;
    int64_t lowest = INT64_MAX;
    int choice = -1;
    for (int draw = 0; draw < TARGET_WEIGHTED_DRAWS && n > 0; ++draw) {
        int k = Rng_Below(n);
        int o = list[k];
        list[k] = list[--n];
        const Unit *c = Units_GetRecord(o);
        int64_t h = DamageAgainst(w, c);
        if (h <= 0) continue;
        int64_t q = int64_t(INT32_MAX) / h;
        int64_t cost = int64_t(Rng_Below(int(q)) >> 1);
        cost += Rng_Below(int(q));
        if (turns) {
            float a = Math_Atan2(float(c->x - u->x), -float(c->z - u->z));
            uint32_t turn16 = uint32_t(Units_AngleUnits(a)) - uint32_t(Units_AngleUnits(u->heading));
            int64_t diff = std::llabs(int64_t(int16_t(uint16_t(turn16))));
            int64_t rate = int64_t(ud->turnrate) > 1 ? int64_t(ud->turnrate) : 1;
            int64_t turn = diff * 250 / rate / h;
            int64_t bound = turn > INT32_MAX ? INT32_MAX : turn;
            cost += Rng_Below(int(bound));
            cost += Rng_Below(int(bound));
        }
        if (!(HoldsGround(u) ? ReachesFromHere(u, w, c) : Units_WeaponInRange(u, w, c))) cost *= 10;
        if (c->underConstruction) cost *= 10;
        if (cost < lowest) {
            lowest = cost;
            choice = o;
        }
    }
    return choice;
}

int Units_SearchTarget(const Unit *u, int own, const UnitDef *def, int weaponSlot)
{
    if (!u || !def || weaponSlot < 0 || weaponSlot >= UNIT_WEAPONS) return -1;
    const WeaponDef *w = &def->weapons[weaponSlot];
    int64_t r = Weapon_Range(w);
    return def->fireatwillrandom ? Units_PickTargetWeighted(u, own, r, w) : Units_FindNearestTarget(u, own, r, w);
}

int Units_IsAttackingEnemy(const Unit *u)
{
    if (!u) return 0;
    int32_t count = 0;
    Units_GetTable(&count);
    if (u->targetSlot < 0 || u->targetSlot >= count) return 0;
    if (u->missionKind != kMissionAttack && u->missionKind != kMissionPatrol) return 0;
    return Units_AreEnemies(u->owner, Units_GetRecord(u->targetSlot)->owner);
}
