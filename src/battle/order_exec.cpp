// Order execution: turns one due order into changes of the battle. It runs
// inside the simulation tick with the same orders in the same sequence on
// every machine, reads only the order and the simulation state, and drops
// what no longer makes sense (a seat that left, units that died or changed
// hands, a vanished target) silently.
#include <algorithm>

#include "battle/orders.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/placement.h"
#include "units/player_order_units.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

// Carries out one order by checking its seat, narrowing its unit list to living units of that seat
// and handing them to the unit functions. Order_Execute picks the path: seat control, seat orders
// with power codes, or unit orders. For unit orders, Order_FilterOwnUnits fills g_Exec,
// Order_RunUnitOrder sets its queue mode, and the helpers then read both, so that sequence must be
// kept. The argument field is packed differently for each group of kinds; the masks here cover
// builds, factories and area reclaiming. Results count accepted units or report 1 for done, with 0
// for dropped.
constexpr uint16_t ARG_BUILD_FLAG = 0x2000;
constexpr uint16_t ARG_UNFINISHED_FACTORY = 0x4000;
constexpr uint16_t ARG_AREA_FORM = 0x1000;
constexpr int FACTORY_COUNT_MASK = 0x3fff;
constexpr int FACTORY_REPEAT = 0xffff;
constexpr int SPAWN_MAX = 100;

// Scratch state for the order being run, overwritten by the next filter call. If the order lists
// three handles and the second unit is dead, slots holds the first and third, and listIndex holds
// 0 and 2, which leads back to per-unit data such as formation offsets.
struct ExecState {
    int32_t slots[ORDER_MAX_UNITS];    // own units kept, in list order
    int16_t listIndex[ORDER_MAX_UNITS];  // each one's index in the order's handles
    int mode;
};

ExecState g_Exec;

bool SeatOk(int seat) { return seat >= 1 && seat <= ORDER_SEATS; }
// Seats count from 1 while lineup slots count from 0, so callers must have passed the seat through
// SeatOk. Arrays such as seatOut and seatTallies are indexed by the seat itself.
int32_t &SlotKind(GameWorld *w, int seat) { return w->lineup.slots[seat - 1].kind; }

// The order's own units with no filter: the first n kept slots.
int FirstOwn(int i) { return g_Exec.slots[i]; }

// Changes who runs the order's own seat. 0 hands a human seat to the computer, 1 hands it back and
// drops the computer's attacks, 2 destroys its units and puts it out as defeated, and 3 puts it
// out but leaves its units standing.
int RunSeatControl(const Order *o, GameWorld *w)
{
    const int seat = o->seat;
    switch (o->argument) {
    case 0:
        if (SlotKind(w, seat) != LINEUP_HUMAN || w->seatOut[seat]) return 0;
        SlotKind(w, seat) = LINEUP_COMPUTER;
        return 1;
    case 1:
        if (SlotKind(w, seat) != LINEUP_COMPUTER) return 0;
        SlotKind(w, seat) = LINEUP_HUMAN;
        Units_ForgetAiAttacks(seat);
        return 1;
    case 2:
        Units_KillPlayerUnits(seat);
        w->seatTallies[seat].defeated = 1;
        w->seatOut[seat] = 1;
        return 1;
    case 3:
        if (w->seatOut[seat]) return 0;
        w->seatOut[seat] = 1;
        return 1;
    default: return 0;
    }
}

// The first matching flag wins: insert, then append, then keep, else replace. The insert flag
// counts just for the kinds listed as insertable; on a gate order it is ignored and the later
// flags decide. The ranges depend on the order of the enum values.
int ModeFor(const Order *o)
{
    const uint16_t a = o->argument;
    const int k = o->kind;
    const bool insertable = k >= ORDER_MOVE && k <= ORDER_RESURRECT_FEATURE && k != ORDER_STOP && k != ORDER_LOAD &&
                            !(k >= ORDER_WAIT && k <= ORDER_FACTORY_CANCEL) && k != ORDER_GATE;
    if ((a & ORDER_ARG_INSERT_FIRST) && insertable) return QUEUE_INTERRUPT;
    if (a & ORDER_ARG_APPEND) return QUEUE_APPEND;
    if (a & ORDER_ARG_KEEP_QUEUE) return QUEUE_KEEP;
    return QUEUE_REPLACE;
}

// The low 14 bits hold the count: 0 means 1, 0x3fff means repeat, and other values stand as they
// are. 0x4005 gives 5, because the unfinished-factory flag is masked off.
int FactoryCount(uint16_t argument)
{
    const int c = argument & FACTORY_COUNT_MASK;
    return c == 0 ? 1 : c == FACTORY_COUNT_MASK ? FACTORY_REPEAT : c;
}

int RunBuild(const Order *o, int n)
{
    const int def = o->type;
    // Mobile builders are counted before the rounds, since strict depends on whether there is more
    // than one.
    int mobile = 0;
    for (int i = 0; i < n; i++)
        if (Units_CanBuildDef(FirstOwn(i), def, 0) == 1) mobile++;
    const int strict = mobile > 1 ? 1 : 0;
    int accepted = 0;
    // Mobile builders first; a factory only when no builder took it, and
    // then one factory alone.
    for (int round = 1; round <= 2 && accepted == 0; round++) {
        for (int i = 0; i < n; i++) {
            const int u = FirstOwn(i);
            // The function answers 1 for a mobile builder and 2 for a factory, so comparing with
            // the round number picks the group whose turn it is.
            if (Units_CanBuildDef(u, def, strict) != round) continue;
            const int ok = g_Exec.mode != QUEUE_REPLACE
                               ? Order_QueueUnitOrder(u, UNIT_ORDER_BUILD, o, -1)
                               : Units_OrderBuild(u, def, o->x, o->z, o->argument & 3, (o->argument & ARG_BUILD_FLAG) ? 1 : 0);
            if (!ok) continue;
            accepted++;
            // The first factory that accepts ends the search; one that refuses is passed over and
            // the next is tried.
            if (round == 2) break;
        }
    }
    return accepted;
}

int RunGiveUnits(const Order *o, int n)
{
    // The low byte of the argument names the receiving seat.
    const int r = o->argument & 0xff;
    if (!SeatOk(r) || r == o->seat) return 0;
    const int colour = Units_GetPlayerColour(r);
    int given = 0;
    for (int i = 0; i < n; i++) {
        const int u = FirstOwn(i);
        const Unit *rec = Units_GetRecord(u);
        // Units with cargo stay with their owner. The receiver's limit is asked again for each
        // unit, so a batch may be given in part.
        if (!rec || rec->cargoCount > 0 || Units_DefLimitReached(r, rec->defIndex)) continue;
        Units_GiveToPlayer(u, r, colour);
        given++;
    }
    return given;
}

int RunLoadUnits(const Order *o, int n)
{
    const int transport = Units_FindByHandle(o->units[0]);
    // The first handle in the order is the transport. Had the filter dropped it, slots[0] would be
    // a passenger, which the listIndex test catches. At least one passenger must remain after it.
    if (transport < 0 || n < 2 || g_Exec.slots[0] != transport || g_Exec.listIndex[0] != 0) return 0;
    return Units_OrderLoadUnits(transport, g_Exec.slots + 1, n - 1, o->argument & 1);
}

int RunFormation(const Order *o, int n)
{
    const GameWorld *w = World_Get();
    const int32_t W = w ? w->mapWidth : 0, H = w ? w->mapHeight : 0;
    UnitOrder uo{};
    uo.type = UNIT_ORDER_MOVE;
    // For formations target is a group number, not a unit handle. The seat goes in the top byte,
    // so seat 3 with target 0x000102 gives 0x03000102 and two seats cannot share a group by
    // picking the same number.
    uo.moveGroup = int32_t((o->target & 0xFFFFFFu) | (uint32_t(o->seat) << 24));
    // With bit 4 set, the type field carries the facing on arrival instead of a definition.
    const bool param = (o->argument & 4) != 0;
    uo.arrivalFacing = param ? o->type : 0;
    uo.faceOnArrival = param ? 1 : 0;
    uo.matchSpeed = (o->argument & 2) ? 1 : 0;
    int accepted = 0;
    for (int i = 0; i < n; i++) {
        // Offsets are stored in the order's original list, so units that were dropped must not
        // shift them.
        const int j = g_Exec.listIndex[i];
        // Offsets that would leave the map end at its edge (summed wide: a
        // remote seat's point may lie at the end of the int range).
        int64_t x = int64_t(o->x) + o->formationDx[j], z = int64_t(o->z) + o->formationDz[j];
        // On a map 1024 wide, a point at 1000 with offset 50 becomes 1023. Without a map size the
        // sum is held to the int range, so the cast below cannot change it.
        x = W > 0 ? std::clamp<int64_t>(x, 0, W - 1) : std::clamp<int64_t>(x, INT32_MIN, INT32_MAX);
        z = H > 0 ? std::clamp<int64_t>(z, 0, H - 1) : std::clamp<int64_t>(z, INT32_MIN, INT32_MAX);
        uo.x = int32_t(x);
        uo.z = int32_t(z);
        accepted += Units_OrderFormationMove(FirstOwn(i), &uo, o->argument & 1) ? 1 : 0;
    }
    return accepted;
}

// One unit, one kind: the direct action, or the queued order when the mode
// asks for one. 1 when the unit took it.
int RunOne(const Order *o, int u, int target)
{
    // In replace mode the unit is ordered directly; other modes build a queue entry. Kinds that
    // need a target return 0 when it is gone, which is what a negative target means here.
    const bool queued = g_Exec.mode != QUEUE_REPLACE;
    switch (o->kind) {
    case ORDER_MOVE: return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_MOVE, o, target) : Units_OrderMove(u, o->x, o->z);
    case ORDER_ATTACK:
        if (target < 0) return 0;
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_ATTACK, o, target) : Units_OrderAttack(u, target);
    case ORDER_STOP: return Units_OrderStop(u) ? 1 : 0;
    case ORDER_PATROL: return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_PATROL, o, target) : Units_OrderPatrol(u, o->x, o->z);
    case ORDER_GUARD:
        if (target < 0) return 0;
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_GUARD, o, target) : Units_OrderGuard(u, target);
    case ORDER_REPAIR:
        if (target < 0) return 0;
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_REPAIR, o, target) : Units_OrderRepair(u, target);
    case ORDER_RECLAIM:
        if (target < 0) return 0;
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_RECLAIM, o, target) : Units_OrderReclaim(u, target);
    case ORDER_CAPTURE:
        if (target < 0) return 0;
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_CAPTURE, o, target) : Units_OrderCapture(u, target);
    case ORDER_UNLOAD: return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_UNLOAD, o, target) : Units_OrderUnload(u, o->x, o->z);
    case ORDER_SET_AGGRO: return Units_SetAggro(u, o->argument) ? 1 : 0;
    case ORDER_SET_WEAPON: return Units_SetWeapon(u, o->argument) ? 1 : 0;
    case ORDER_FACTORY_ENQUEUE:
        // The factory functions return 0 for success, so the comparison turns that into 1 for
        // accepted.
        return Units_FactoryEnqueue(u, o->type, FactoryCount(o->argument), (o->argument & ARG_UNFINISHED_FACTORY) ? 1 : 0) == 0;
    case ORDER_FACTORY_DEQUEUE: return Units_FactoryDequeue(u, o->type, FactoryCount(o->argument)) == 0;
    case ORDER_FACTORY_CANCEL: return Units_FactoryCancel(u) == 0;
    case ORDER_RALLY:
        // With a queue mode set, a rally order becomes a queued move instead of setting the rally
        // point.
        if (queued) return Order_QueueUnitOrder(u, UNIT_ORDER_MOVE, o, target);
        Units_SetRally(u, o->x, o->z);
        return 1;
    case ORDER_GATE:
        // A negative state refuses the gate order for this unit.
        if (Units_GetOnOffState(u) < 0) return 0;
        Units_SetGate(u, o->argument != 0);
        return 1;
    case ORDER_ATTACK_GROUND:
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_ATTACK_GROUND, o, target) : Units_OrderAttackGround(u, o->x, o->z);
    case ORDER_SPECIAL_WEAPON:
        if (queued) return Order_QueueUnitOrder(u, UNIT_ORDER_SPECIAL_WEAPON, o, target);
        // The weapon slot is selected before the attack is ordered. Without a target the unit
        // moves to the point instead.
        Units_SelectWeaponSlot(u, 2);
        return target >= 0 ? Units_OrderAttack(u, target) : Units_OrderMove(u, o->x, o->z);
    case ORDER_RECLAIM_FEATURE:
        // The area form goes through the queue function even in replace mode, which is then passed
        // on as the mode.
        if (o->argument & ARG_AREA_FORM) return Order_QueueUnitOrder(u, UNIT_ORDER_RECLAIM_AREA, o, target);
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_SWEEP, o, target) : Units_OrderSweep(u, o->x, o->z, target);
    case ORDER_RESURRECT_FEATURE:
        return queued ? Order_QueueUnitOrder(u, UNIT_ORDER_RAISE, o, target) : Units_OrderResurrect(u, o->x, o->z);
    case ORDER_CLOAK: return Units_SetCloak(u, o->argument != 0) ? 1 : 0;
    default: return 0;
    }
}

int SpawnUnits(const Order *o, GameWorld *w)
{
    const int def = o->type;
    // Here target is the owning seat, not a handle, and the high byte of the argument is the
    // count: 0x0510 is code 16 with 5 units, while 0x0010 spawns one.
    const int owner = int(o->target);
    const int n = o->argument >= 256 ? (o->argument >> 8) : 1;
    if (!Units_GetDef(def) || !SeatOk(owner) || SlotKind(w, owner) == LINEUP_EMPTY || w->seatOut[owner] || n > SPAWN_MAX)
        return 0;
    // g is the side of the smallest square grid that holds n units: 5 units give g = 3, with three
    // in the first row and two in the second.
    int g = 1;
    while (g * g < n) g++;
    int fw = 1, fh = 1;
    Units_GetDefFootprintCells(def, &fw, &fh);
    // The larger footprint side, in 16-unit cells, is used both ways, so 2 by 3 cells give 48. The
    // collision size can widen this further, and 8 units of gap are added between neighbours.
    const int f = 16 * std::max(std::max(fw, 1), std::max(fh, 1));
    int sx = f, sz = f;
    int a = 0, b = 0, c = 0;
    if (Units_GetDefCollisionSize(def, &a, &b, &c)) {
        sx = std::max(f, 2 * c);
        sz = std::max({f, a + b, 2 * c});
    }
    const int stepX = sx + 8, stepZ = sz + 8;
    const int radius = g * (std::max(sx, sz) + 8) + 128;
    const unsigned colour = unsigned(Units_GetPlayerColour(owner));
    int spawned = 0;
    for (int i = 0; i < n; i++) {
        // Subtracting half the grid's width centres it on the point. With g = 3 and a step of 56,
        // the columns lie at -56, 0 and +56.
        int px = o->x + (i % g) * stepX - ((g - 1) * stepX) / 2;
        int pz = o->z + (i / g) * stepZ - ((g - 1) * stepZ) / 2;
        px = std::min(std::max(px, 16), w->mapWidth - 16);
        pz = std::min(std::max(pz, 16), w->mapHeight - 16);
        int spotX = 0, spotZ = 0;
        // When no spot is found the loop stops, but units already spawned stay, and one is enough
        // to report success.
        if (!Units_FindBuildSpotNear(def, px, pz, radius, &spotX, &spotZ)) break;
        if (Units_Spawn(def, owner, colour, spotX, spotZ) >= 0) spawned++;
    }
    return spawned > 0 ? 1 : 0;
}

void FillOwnMana(int n, int full)
{
    for (int i = 0; i < n; i++) Units_FillMana(FirstOwn(i), full);
}

}  // namespace

// The queue mode comes from g_Exec, so Order_RunUnitOrder must have set it for this order. Returns
// 1 when the entry was queued.
int Order_QueueUnitOrder(int unit, int unitOrderType, const Order *order, int targetSlot)
{
    if (!order) return 0;
    UnitOrder uo{};
    uo.x = order->x;
    uo.z = order->z;
    uo.type = uint8_t(unitOrderType);
    // The target is stored as a handle because the entry may wait in the queue; a negative slot is
    // stored as 0, no target.
    uo.targetHandle = targetSlot >= 0 ? Units_GetHandle(targetSlot) : 0;
    if (unitOrderType == UNIT_ORDER_BUILD) {
        uo.defIndex = int16_t(order->type);
        uo.rotation = uint8_t(order->argument & 3);
        uo.repeat = (order->argument & ARG_BUILD_FLAG) ? 1 : 0;
    }
    if (unitOrderType == UNIT_ORDER_RECLAIM_AREA) uo.arrivalFacing = order->type;  // packed area size
    return Units_QueueOrder(unit, &uo, g_Exec.mode) ? 1 : 0;
}

// Fills g_Exec with the units that still exist and belong to the order's seat, keeping their
// sequence, and returns how many. Ownership is looked up when the order runs, so a unit that
// changed hands since it was issued is dropped.
int Order_FilterOwnUnits(const Order *order)
{
    int n = 0;
    for (int i = 0; i < order->unitCount && i < ORDER_MAX_UNITS && n < ORDER_MAX_UNITS; i++) {
        const int slot = Units_FindByHandle(order->units[i]);
        if (slot < 0 || Units_GetOwner(slot) != order->seat) continue;
        g_Exec.slots[n] = slot;
        g_Exec.listIndex[n] = int16_t(i);
        n++;
    }
    return n;
}

// ownCount must come from Order_FilterOwnUnits for this same order, because the helpers read the
// slots it left in g_Exec.
int Order_RunUnitOrder(const Order *order, int ownCount)
{
    const Order *o = order;
    const int n = std::clamp(ownCount, 0, ORDER_MAX_UNITS);
    g_Exec.mode = ModeFor(o);
    // A target of 0 and a target that has died both become -1; the kinds that need a target refuse
    // it later.
    const int target = o->target ? Units_FindByHandle(o->target) : -1;
    // These kinds treat the units as a group, or do nothing in the case of a wait; the others are
    // run unit by unit below.
    switch (o->kind) {
    case ORDER_BUILD: return RunBuild(o, n);
    case ORDER_LOAD: return target < 0 ? 0 : Units_OrderLoad(g_Exec.slots, n, target, o->argument & 1);
    case ORDER_WAIT: return 0;
    case ORDER_GIVE_UNITS: return RunGiveUnits(o, n);
    case ORDER_LOAD_UNITS: return RunLoadUnits(o, n);
    case ORDER_MOVE_FORMATION: return RunFormation(o, n);
    case ORDER_SELF_DESTRUCT: return Units_ToggleSelfDestruct(g_Exec.slots, n);
    default: break;
    }
    int accepted = 0;
    for (int i = 0; i < n; i++) accepted += RunOne(o, FirstOwn(i), target) ? 1 : 0;
    return accepted;
}

// The low byte of the argument is the code and the high byte its parameter p, so 0x0203 is code 3
// with seat 2. Cheat codes need the lineup's permission; 14 and 15 do not.
int Order_RunPowerCode(const Order *order, GameWorld *w)
{
    const int c = order ? order->argument & 0xff : 0;
    const int p = order ? order->argument >> 8 : 0;
    const int seat = order ? order->seat : 0;
    if (!order || !w || !SeatOk(seat) || (Order_IsCheatCode(c) && !w->lineup.cheatCodesAllowed)) return 0;
    switch (c) {
    case 1: {
        const ManaPool &pool = w->manaPools[seat - 1];
        // Mana is topped up by what is missing, so a pool that is full already is left alone.
        const float missing = float(pool.storage) - pool.mana;
        if (missing > 0.0f) Mana_Add(w->manaPools, seat, missing);
        return 1;
    }
    case 2: w->seatRevealed[seat] ^= 1; return 1;
    case 3:
        if (!SeatOk(p) || SlotKind(w, p) == LINEUP_EMPTY) return 0;
        // Choosing one's own seat stores 0, which ends the watching.
        w->watchedSeat[seat] = uint8_t(p == seat ? 0 : p);
        return 1;
    case 4:
        // p = 1 switches the setting off, p = 2 switches it on, and other values toggle it. The
        // fog is reset after such changes.
        w->lineup.lineOfSight = p == 1 ? 0 : p == 2 ? 1 : !w->lineup.lineOfSight;
        Fog_Reset(w);
        return 1;
    case 5:
        w->lineup.noMapping = !w->lineup.noMapping;
        Fog_Reset(w);
        return 1;
    case 6:
        w->doubleDamage ^= 1;
        // Double and half damage exclude each other, so turning one on clears the other.
        if (w->doubleDamage) w->halfDamage = 0;
        return 1;
    case 7:
        w->halfDamage ^= 1;
        if (w->halfDamage) w->doubleDamage = 0;
        return 1;
    case 8:
        w->lineup.lineOfSight = 0;
        w->lineup.noMapping = 1;
        Fog_Reset(w);
        return 1;
    case 9:
    // Power codes skip the unit filter in Order_Execute, so the units are filtered here.
    case 10: FillOwnMana(Order_FilterOwnUnits(order), c == 9); return 1;
    case 11:
        for (int k = 1; k <= ORDER_SEATS; k++) {
            if (k == seat || !Units_AreEnemies(seat, k)) continue;
            Units_KillPlayerUnits(k);
            w->seatTallies[k].defeated = 1;
        }
        // The scenario result is written just while it is 0, so a result already decided stands.
        if (w->scenarioResult[seat] == 0) w->scenarioResult[seat] = 1;
        return 1;
    case 12:
        Units_KillPlayerUnits(seat);
        w->seatTallies[seat].defeated = 1;
        if (w->scenarioResult[seat] == 0) w->scenarioResult[seat] = -1;
        return 1;
    case 13: Units_KillPlayerUnits(0); return 1;
    case 14:
    case 15: {
        // x is a fixed-point fraction with 65536 as 1.0: 32768 stores 0.5, and anything above 1.0
        // is refused.
        if (order->x > 65536) return 0;
        const float v = float(order->x) / 65536.0f;
        (c == 14 ? w->shareThreshold : w->shareRate)[seat] = v;
        return 1;
    }
    case 16: return SpawnUnits(order, w);
    case 17:
        // Swaps seat p between human and computer control; a seat that is out, or neither of the
        // two, is refused.
        if (!SeatOk(p) || w->seatOut[p]) return 0;
        if (SlotKind(w, p) == LINEUP_COMPUTER) {
            SlotKind(w, p) = LINEUP_HUMAN;
            Units_ForgetAiAttacks(p);
            return 1;
        }
        if (SlotKind(w, p) == LINEUP_HUMAN) {
            SlotKind(w, p) = LINEUP_COMPUTER;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

int Order_RunSeatOrder(const Order *order, GameWorld *w)
{
    if (!order || !w || !SeatOk(order->seat)) return 0;
    const int seat = order->seat;
    // The low byte is the other seat, and 256 or more means on: 0x0103 switches sharing with seat
    // 3 on, 0x0003 switches it off.
    const int other = order->argument & 0xff;
    switch (order->kind) {
    case ORDER_ALLIANCE:
    case ORDER_SHARE_VISION:
    case ORDER_SHARE_UNITS:
    case ORDER_SHARE_MANA: {
        if (!SeatOk(other) || other == seat) return 0;
        SeatMatrix &m = order->kind == ORDER_ALLIANCE      ? w->alliance
                        : order->kind == ORDER_SHARE_VISION ? w->shareVision
                        : order->kind == ORDER_SHARE_UNITS  ? w->shareUnits
                                                            : w->shareMana;
        // Only the deciding seat's row: the other seat decides its own.
        m[seat][other] = order->argument >= 256 ? 1 : 0;
        return 1;
    }
    case ORDER_MANA_GIFT:
        if (!SeatOk(other) || other == seat || order->x <= 0) return 0;
        // The gift is fixed-point too, so 98304 asks for 1.5 mana. The order counts as done if any
        // mana moved.
        return Mana_Transfer(w->manaPools, seat, other, float(order->x) / 65536.0f) > 0.0f ? 1 : 0;
    case ORDER_RESIGN:
        if (w->seatOut[seat]) return 0;
        w->seatOut[seat] = 1;
        return 1;
    case ORDER_POWER_CODE: return Order_RunPowerCode(order, w);
    default: return 0;
    }
}

int Order_Execute(const Order *order)
{
    if (!order || !Order_IsValidKind(order->kind) || !SeatOk(order->seat) || order->unitCount > ORDER_MAX_UNITS) return 0;
    GameWorld *w = World_Get();
    if (!w) return 0;
    // Seat control runs before the test for seats that are out, so its own cases decide what such
    // a seat still accepts.
    if (order->kind == ORDER_SEAT_CONTROL) return RunSeatControl(order, w);
    if (w->seatOut[order->seat]) return 0;
    if (!Order_IsUnitKind(order->kind)) return Order_RunSeatOrder(order, w);
    const int n = Order_FilterOwnUnits(order);
    // Stopping at zero units also means the helpers below can read the first handle of the order.
    return n > 0 ? Order_RunUnitOrder(order, n) : 0;
}
