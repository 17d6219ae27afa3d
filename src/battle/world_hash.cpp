/*
 * Reduces the simulation state to one 32-bit number, so that two states can be compared by it.
 * WorldHash_Compute passes a running hash through the world, the random generator, the units,
 * projectiles, features, fog and mana, then through the AI, mission and scenario modules; each
 * step takes the hash so far and returns the next. Fold carries that value inside a step and picks
 * the fold from a field's declared type. Unit records are walked by the visitors of unit_fields.h,
 * with Fold as the visitor. The order of the folds is part of the result, so moving a field or
 * changing its type changes the hash.
 */
#include "battle/world_hash.h"

#include <bit>
#include <cstddef>
#include <type_traits>

#include "ai/ai.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "battle/unit_fields.h"
#include "core/rng.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

// The running hash with one fold per field type, so that every field is
// widened by its declared type and never by accident of a cast.
struct Fold {
    // Functions that take and return a plain hash are chained in by assigning their result here.
    uint32_t h;

    template <class T>
    void V(T x)
    {
        // Floats go in by bit pattern, so 0.0 and -0.0 count as different. Signed types are
        // sign-extended first: an int16_t of -1 folds as 0xFFFFFFFF, while a uint16_t of 65535
        // takes the 16-bit fold.
        if constexpr (std::is_same_v<T, float>)
            h = WorldHash_FoldValue(h, std::bit_cast<uint32_t>(x));
        else if constexpr (std::is_same_v<T, bool>)
            h = WorldHash_FoldU8(h, x ? 1 : 0);
        else if constexpr (std::is_same_v<T, uint8_t>)
            h = WorldHash_FoldU8(h, x);
        else if constexpr (std::is_same_v<T, uint16_t>)
            h = WorldHash_FoldU16(h, x);
        else if constexpr (std::is_signed_v<T>) {
            // A wider type stops the build, as the cast would drop its upper half; the caller
            // folds 64-bit values in two halves.
            static_assert(sizeof(T) <= 4);
            h = WorldHash_FoldValue(h, uint32_t(int32_t(x)));
        } else {
            static_assert(sizeof(T) <= 4);
            h = WorldHash_FoldValue(h, uint32_t(x));
        }
    }
    template <class T, size_t N>
    void V(const T (&a)[N])
    {
        // Elements go back through V, so nested arrays work too. The length is fixed by the type
        // and is not folded.
        for (const T &x : a) V(x);
    }
    template <class T, size_t N>
    void A(const T (&a)[N])
    {
        V(a);
    }
    // A count held to the list's capacity, as a value.
    int Count(int n, int capacity)
    {
        // The clamp keeps the loops that use the result inside their arrays. With a capacity of 8,
        // -3 folds as 0 and 12 as 8. Folding the count ahead of the entries marks where a list
        // ends and the next field begins.
        if (n < 0) n = 0;
        if (n > capacity) n = capacity;
        V(int32_t(n));
        return n;
    }
    // What the unit's field list asks for beyond plain values.
    void Def(uint16_t v) { V(v); }
    void Def(int16_t v) { V(v); }
    template <class T, size_t N>
    void List(uint8_t n, const T (&a)[N])
    {
        // Entries past the count are leftovers and stay out of the hash.
        const int used = Count(n, int(N));
        for (int i = 0; i < used; ++i) V(a[i]);
    }
    void Waypoints(uint8_t n, const int32_t *xs, const int32_t *zs)
    {
        const int used = Count(n, UNIT_ROUTE_MAX);
        for (int i = 0; i < used; ++i) {
            V(xs[i]);
            V(zs[i]);
        }
    }
    void Route(const UnitRouteState &r) { h = WorldHash_UnitRoute(h, &r); }
    void Weapon(const WeaponState &ws) { h = WorldHash_Weapon(h, &ws); }
    void Queue(uint8_t n, const int16_t *defs, const int16_t *counts)
    {
        const int used = Count(n, UNIT_BUILD_QUEUE_MAX);
        for (int i = 0; i < used; ++i) {
            V(defs[i]);
            V(counts[i]);
        }
    }
    // The type is not needed here: UnitOrder_VisitFields has already folded it through V, and the
    // index goes in raw.
    void OrderDef(uint8_t, int16_t def) { V(def); }
    void Orders(uint8_t n, const UnitOrder *orders)
    {
        const int used = Count(n, UNIT_ORDER_MAX);
        for (int i = 0; i < used; ++i) UnitOrder_VisitFields(*this, orders[i]);
    }
};

// P^(4k): k zero values fold as one multiply by it.
constexpr int kZeroRunMax = 64;
// Folding a zero byte is only a multiply by the prime, since the xor changes nothing, so a 32-bit
// zero is four multiplies. The table is built at compile time, and its products wrap at 32 bits
// just as the single steps would.
struct ZeroRunPowers {
    uint32_t p[kZeroRunMax + 1];
    constexpr ZeroRunPowers() : p{}
    {
        p[0] = 1;
        for (int k = 1; k <= kZeroRunMax; ++k) p[k] = p[k - 1] * WORLD_HASH_PRIME4;
    }
};
constexpr ZeroRunPowers kZeroRuns;

// The values in order, as Fold::V of each; a script's stack is mostly zeros.
uint32_t FoldInt32s(uint32_t h, const int32_t *v, int n)
{
    // For 0, 0, 5, 0 this multiplies by p[2], folds 5, then multiplies by p[1]. A run longer than
    // the table is taken in pieces: 100 zeros go as 64 and 36. The result must equal folding one
    // by one, or the shortcut would change the hash.
    for (int i = 0; i < n;) {
        if (v[i] != 0) {
            h = WorldHash_FoldValue(h, uint32_t(v[i++]));
            continue;
        }
        int run = 1;
        while (i + run < n && run < kZeroRunMax && v[i + run] == 0) ++run;
        h *= kZeroRuns.p[run];
        i += run;
    }
    return h;
}

}  // namespace

// A new field of the unit record must join Unit_VisitFields (and then this
// size be mended): the hash and the save cover everything the simulation reads.
// The one field left out is the heading memo, which only repeats what the
// heading gives.
static_assert(sizeof(Unit) == 2432, "a new Unit field is not in the world hash yet");
// A new route field goes into UnitRoute_VisitFields before this number is mended.
static_assert(sizeof(UnitRouteState) == 852, "a new route field is not in the world hash yet");

uint32_t WorldHash_World(uint32_t h, const GameWorld *w)
{
    Fold f{h};
    // Without a world the hash passes through unchanged.
    if (!w) return h;
    f.V(w->skirmishTick);
    f.V(w->battleOver);
    f.V(w->winnerTeam);
    f.V(w->endTick);
    f.V(w->showEndScreen);
    f.V(w->missionTick);
    f.V(w->conditionsMet);
    f.V(w->victoryReached);
    f.V(w->defeatReached);
    for (int i = 0; i < 18; ++i) {
        f.V(w->conditionMetNow[i]);
        f.V(w->conditionReported[i]);
    }
    const MissionState &m = w->mission;
    if (m.conditions)
        for (int i = 0; i < m.conditionCount; ++i) f.V(m.conditions[i].counter);
    f.V(w->seaLevel);
    for (int row = 0; row < 9; ++row) {
        f.V(w->seatOut[row]);
        // Both directions of a pair are folded, as row to col may differ from col to row.
        for (int col = 0; col < 9; ++col) {
            f.V(w->alliance[row][col]);
            f.V(w->shareVision[row][col]);
            f.V(w->shareUnits[row][col]);
            f.V(w->shareMana[row][col]);
        }
    }
    for (const LineupSlot &slot : w->lineup.slots) f.V(slot.kind);
    f.V(w->lineup.lineOfSight);
    f.V(w->lineup.noMapping);
    // Folded only when the rules are on, so a battle without them hashes as if the field did not
    // exist.
    if (w->lineup.battlefieldRules) f.V(uint32_t(0x52454D53));
    f.V(w->doubleDamage);
    f.V(w->halfDamage);
    for (int s = 0; s < 9; ++s) {
        f.V(w->seatRevealed[s]);
        f.V(w->watchedSeat[s]);
        f.V(w->shareThreshold[s]);
        f.V(w->shareRate[s]);
        f.V(w->scenarioResult[s]);
    }
    for (const SeatTally &t : w->seatTallies) {
        f.V(t.unitsBuilt);
        f.V(t.kills);
        f.V(t.losses);
        f.V(t.score);
        f.V(t.defeated);
        f.V(t.lastTickAlive);
    }
    return f.h;
}

uint32_t WorldHash_Weapon(uint32_t h, const WeaponState *ws)
{
    Fold f{h};
    WeaponState_VisitFields(f, *ws);
    return f.h;
}

uint32_t WorldHash_ScriptPiece(uint32_t h, const QsbPieceState *p)
{
    Fold f{h};
    for (int axis = 0; axis < 3; ++axis) {
        f.V(p->angle[axis]);
        f.V(p->turnTarget[axis]);
        f.V(p->speed[axis]);
        f.V(p->spinTarget[axis]);
        f.V(p->spinAccel[axis]);
        f.V(p->position[axis]);
        f.V(p->moveTarget[axis]);
        f.V(p->moveSpeed[axis]);
    }
    f.V(p->hidden);
    f.V(p->exploded);
    f.V(p->noShadow);
    f.V(p->noShade);
    return f.h;
}

uint32_t WorldHash_ScriptThread(uint32_t h, const QsbEngine *e, int slot)
{
    const QsbThread *t = &e->threads[slot];
    // The sleep is asked of the engine, not read from the thread record, so the hash holds the
    // value that call gives.
    const int32_t sleep = Qsb_ThreadSleep(e, slot);
    Fold f{h};
    f.V(t->pc);
    f.V(sleep);
    f.V(t->waitNode);
    f.V(t->signalMask);
    f.V(t->callee);
    f.V(t->waitAxis);
    f.V(t->waitKind);
    f.V(t->sp);
    f.V(t->active);
    f.V(t->hasReturnValue);
    f.V(t->returnValue);
    // The whole stack counts, including slots the stack pointer no longer covers, so restoring a
    // thread must bring those back as well.
    f.h = FoldInt32s(f.h, t->stack, QSB_STACK_SLOTS);
    return f.h;
}

uint32_t WorldHash_UnitScript(uint32_t h, const QsbEngine *e)
{
    if (!e) {
        // Stands where the piece count would be. It reads as -1, which the count below can't be,
        // so a unit without a script differs from one with an empty script.
        for (int i = 0; i < 4; ++i) h = WorldHash_FoldByte(h, 0xFF);
        return h;
    }
    Fold f{h};
    // A missing array or a negative node count gives no pieces. The count is folded even then,
    // which keeps pieces and statics from running into each other.
    const int pieces = e->pieces ? (e->nodeCount > 0 ? e->nodeCount : 0) : 0;
    f.V(int32_t(pieces));
    for (int i = 0; i < pieces; ++i) f.h = WorldHash_ScriptPiece(f.h, &e->pieces[i]);
    const int statics = e->program && e->statics ? int(e->program->staticCount) : 0;
    f.V(int32_t(statics));
    for (int i = 0; i < statics; ++i) f.V(e->statics[i]);
    // Idle threads are folded in full too, so their old contents matter to the hash.
    for (int t = 0; t < QSB_THREADS; ++t) f.h = WorldHash_ScriptThread(f.h, e, t);
    f.V(e->tickStamp);
    return f.h;
}

uint32_t WorldHash_UnitRoute(uint32_t h, const UnitRouteState *r)
{
    Fold f{h};
    UnitRoute_VisitFields(f, *r);
    return f.h;
}

uint32_t WorldHash_Unit(uint32_t h, const Unit *u)
{
    Fold f{h};
    f.V(u->state);
    f.V(u->handle);
    f.V(u->x);
    f.V(u->z);
    // A free slot is its handle and place. What its last unit left stays in
    // the record (and in saves, so that a resume is exact), but a writer may
    // stop at the place, and the slot must hash alike either way.
    if (u->state == UNIT_FREE) return f.h;
    Unit_VisitFields(f, *u);
    // The script lies outside the field list and is folded last, from the hash the fields
    // produced.
    return WorldHash_UnitScript(f.h, u->script);
}

// A new field of the projectile record must be folded here too.
static_assert(sizeof(Projectile) == 888, "a new Projectile field is not in the world hash yet");

uint32_t WorldHash_Projectiles(uint32_t h)
{
    Fold f{h};
    const ProjectileTable *t = Projectiles_GetTable();
    const int count = f.Count(t->count, PROJECTILE_MAX);
    for (int i = 0; i < count; ++i) {
        const Projectile &p = t->slots[i];
        // Freed slots keep stale contents: only live ones are simulation state.
        f.V(p.inUse);
        // The flag is folded even for a free slot, so the same shot in slot 2 instead of slot 1
        // gives a different sequence.
        if (!p.inUse) continue;
        f.V(p.x);
        f.V(p.z);
        f.V(p.fracX);
        f.V(p.fracZ);
        f.V(p.dirX);
        f.V(p.dirZ);
        f.V(p.speed);
        f.V(p.damage);
        f.V(p.area);
        f.V(p.edge);
        const int n = f.Count(p.damageCount, WEAPON_DAMAGE_ENTRIES);
        for (int e = 0; e < n; ++e) {
            // Plain char is signed on some platforms and unsigned on others; the cast sends each
            // character through the 8-bit fold on both.
            for (char c : p.damageEntries[e].category) f.V(uint8_t(c));
            f.V(p.damageEntries[e].multiplier);
        }
        f.V(p.target);
        f.V(p.shooter);
        f.V(p.ticksLeft);
        f.V(p.owner);
        f.V(p.kind);
        f.V(p.untargeted);
        f.V(p.special);
        f.V(p.targetX);
        f.V(p.targetZ);
        f.V(p.beam);
        f.V(p.originX);
        f.V(p.originZ);
        f.V(p.height);
        f.V(p.verticalSpeed);
        f.V(p.gravity);
        f.V(p.yaw);
        f.V(p.pitch);
        f.V(p.roll);
        f.V(p.spinPitch);
        f.V(p.spinHeading);
        f.V(p.spinRoll);
        f.V(p.spawnGround);
        f.V(p.launchHeight);
        f.V(p.fromPiece);
        f.V(p.age);
        f.V(p.emitterDone);
        f.V(p.flightFlags);
        f.V(p.hitFlags);
        f.V(p.turnRate);
        f.V(p.firedByWeapon);
        f.V(p.streamCounter);
        f.V(p.secondaryTarget);
        f.V(p.endX);
        f.V(p.endZ);
        f.V(p.endHeight);
        f.V(p.wanderState);
        f.V(p.wanderSubSteps);
        f.V(p.wanderFrameTimer);
        f.V(p.wanderFrameIndex);
        // Low half first, then high: 0x0000000100000002 folds as 2, then 1.
        f.V(int32_t(p.wanderX));
        f.V(int32_t(p.wanderX >> 32));
        f.V(int32_t(p.wanderZ));
        f.V(int32_t(p.wanderZ >> 32));
        f.V(p.wanderVelX);
        f.V(p.wanderVelZ);
        f.V(p.wanderBaseX);
        f.V(p.wanderBaseZ);
        f.V(p.wanderVarX);
        f.V(p.wanderVarZ);
        f.V(p.wanderSeed);
        f.V(p.wanderRemaining);
        f.V(p.wanderVarTimer);
        f.V(p.wanderVarTime);
    }
    return f.h;
}

uint32_t WorldHash_Features(uint32_t h, const GameWorld *w)
{
    Fold f{h};
    const int count = w->features && w->featureCount > 0 ? w->featureCount : 0;
    f.V(int32_t(count));
    for (int i = 0; i < count; ++i) {
        const FeatureInstance &fi = w->features[i];
        f.V(fi.nameSlot);
        f.V(fi.cellX);
        f.V(fi.cellZ);
        f.V(fi.definition);
        f.V(fi.x);
        f.V(fi.z);
        f.A(fi.angles);
        f.V(fi.decayCountdown);
        f.V(fi.fade);
        f.V(fi.colour);
        f.V(fi.damageTaken);
        f.V(fi.state);
        // Groups at rest contribute nothing; the tags keep them apart.
        if (fi.flags & FEATURE_FLAG_ROTATED) f.V(uint8_t(1));
        // A standing feature with no spark timer and no sequence skips this group, channels
        // included.
        if (fi.state != FEATURE_STANDING || fi.sparkTimer || fi.sequence) {
            f.V(uint8_t(2));
            f.V(fi.sparkTimer);
            f.A(fi.channelActive);
            for (const auto &c : fi.channel) {
                f.V(c.frame);
                f.V(c.delay);
            }
            f.V(fi.sequence);
        }
        // The rotated bit is masked out because tag 1 already stands for it; a feature that is
        // only rotated adds no third group.
        if (fi.rubble || fi.spreadRetries || (fi.flags & ~FEATURE_FLAG_ROTATED)) {
            f.V(uint8_t(3));
            f.V(uint8_t(fi.flags & ~FEATURE_FLAG_ROTATED));
            f.V(fi.rubble);
            f.V(fi.spreadRetries);
        }
    }
    const WindState &wind = w->wind;
    // With both speeds and the sequence at zero, wind adds nothing to the hash.
    if (wind.minSpeed || wind.maxSpeed || wind.sequence) {
        f.V(wind.featureTick);
        f.V(wind.sequence);
        f.V(wind.minSpeed);
        f.V(wind.maxSpeed);
        f.V(wind.speed);
        f.V(wind.direction);
        f.V(wind.windX);
        f.V(wind.windZ);
        f.V(wind.nextChange);
        f.V(wind.changed);
        f.V(wind.scheduleSeed);
    }
    return f.h;
}

uint32_t WorldHash_Fog(uint32_t h, const GameWorld *w)
{
    Fold f{h};
    f.V(w->fogWidth);
    f.V(w->fogHeight);
    f.V(w->fogCellSize);
    // Both sides are tested before the conversion, as a negative one would become a huge size_t.
    // Converting before multiplying keeps the product out of int range limits.
    const size_t cells = w->fogWidth > 0 && w->fogHeight > 0 ? size_t(w->fogWidth) * size_t(w->fogHeight) : 0;
    for (int seat = 1; seat <= 8; ++seat) {
        const uint8_t *map = cells ? w->fogMaps[seat] : nullptr;
        // Whether a map exists is folded first, so a seat without one still leaves its mark in the
        // sequence.
        f.V(map != nullptr);
        if (!map) continue;
        for (size_t i = 0; i < cells; ++i) f.h = WorldHash_FoldByte(f.h, map[i]);
    }
    return f.h;
}

uint32_t WorldHash_Mana(uint32_t h, const GameWorld *w)
{
    Fold f{h};
    // Mana is shared only through the allied matrix: there is no shared pool.
    f.V(int32_t(0));
    // The running sums of the current second go in beside last second's totals, so a difference
    // shows before the second is over.
    for (const ManaPool &p : w->manaPools) {
        f.V(p.mana);
        f.V(p.storage);
        f.V(p.income);
        f.V(p.spentLastSecond);
        f.V(p.producedLastSecond);
        f.V(p.producedThisSecond);
        f.V(p.spentThisSecond);
        f.V(p.tickInSecond);
        f.V(p.efficiency);
        f.V(p.demand);
    }
    return f.h;
}

uint32_t WorldHash_Compute()
{
    const GameWorld *w = World_Get();
    // No world gives 0, before any table is read.
    if (!w) return 0;
    uint32_t h = WorldHash_World(WORLD_HASH_START, w);
    // The generator's state is included, so an extra random draw can show before it has changed
    // any unit.
    h = WorldHash_FoldValue(h, Rng_GetState());
    h = WorldHash_FoldValue(h, uint32_t(Units_GetTick()));
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (count < 0) count = 0;
    // The loop below indexes the table by this count, so it is held to the table's capacity first.
    if (count > UNIT_MAX) count = UNIT_MAX;
    h = WorldHash_FoldValue(h, uint32_t(count));
    for (int slot = 0; slot < count; ++slot) h = WorldHash_Unit(h, &units[slot]);
    h = WorldHash_Projectiles(h);
    h = WorldHash_Features(h, w);
    h = WorldHash_Fog(h, w);
    h = WorldHash_Mana(h, w);
    // These modules fold their own state. Scenario_HashState returns the hash unchanged when no
    // scenario is active.
    h = AI_HashState(h);
    h = Mission_HashState(h);
    h = Scenario_HashState(h);
    return h;
}
