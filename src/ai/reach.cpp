// The wave target and the reach tests: which hostile unit a seat's next
// wave goes for, where a cut-off seat lands, and whether units can walk to
// a point or get at a unit. Randomness only from the AI generator.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "core/text.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;

// Picks attack and landing targets for AI seats and tests whether their units can get there.
// AI_PickWaveTarget gathers a seat's fighters into samples, one slot per kind of movement, and
// AI_ChooseTarget scores hostile units and checks the promising ones against those samples. The
// result is kept in g_AIPlayers, where AI_PickLandingTarget reads it, so the wave target has to be
// picked first. AI_IsCutOff samples ground fighters in the same way and weighs them by weapon
// value. Draws advance the shared g_AIRandState, so their number and order affect later choices.
// Landing results are indexed by seat, 1 to 8.
AILandingTarget g_AILandingTargets[AI_SEATS];

// One advance of the AI generator's recurrence.
static uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }
// One advance, the 24-bit value it yields.
static uint32_t DrawValue()
{
    g_AIRandState = Step(g_AIRandState);
    return g_AIRandState >> 8;
}

// Gives null for a def with an empty movement class name; callers hand that null on to the route
// tests together with the def's maxslope.
const MoveClass *AI_DefMoveClass(const GameWorld *world, const UnitDef *def)
{
    if (!world || !def || !def->movementclass[0]) return nullptr;
    return MoveClass_Find(&world->moveClasses, def->movementclass);
}

// Adds half the shorter side to the longer one, which needs no square root: 300 by 400 gives 400 +
// 150 = 550, where the true length is 500. Results stop at INT32_MAX.
int32_t AI_ApproxDistance(int64_t dx, int64_t dz)
{
    // Held before the sum: two full 64-bit differences would overflow it.
    const int64_t cap = INT32_MAX;
    // The negative side is limited before its sign flips, because negating the lowest 64-bit value
    // would overflow.
    const int64_t a = std::min(dx < 0 ? -std::max(dx, -cap) : dx, cap);
    const int64_t b = std::min(dz < 0 ? -std::max(dz, -cap) : dz, cap);
    return int32_t(std::min(std::max(a, b) + std::min(a, b) / 2, cap));
}

static int IsFighter(const UnitDef *d)
{
    return d && !(d->capabilities & UNITCAP_BUILD) && AI_IsFighterDef(d);
}

static int IsGroundFighter(const UnitDef *d) { return IsFighter(d) && !d->canfly && !AI_IsNavalDef(d); }

static int SameKind(const UnitDef *a, const UnitDef *b)
{
    return a->maxslope == b->maxslope && Text_EqualNoCase(a->movementclass, b->movementclass);
}

// Keeps the first slot found of each kind, so a hundred alike units cost one set of route tests.
// Fliers and immobile units are left out, and once AI_MOVER_SAMPLES slots are held further kinds
// are dropped.
void AI_AddMoverSample(const Unit *units, int slot, const UnitDef *def, int32_t *samples, int32_t *count)
{
    if (!units || !samples || !count || *count >= AI_MOVER_SAMPLES || !def) return;
    if (def->canfly || def->maxvelocity <= 0) return;
    for (int i = 0; i < *count; i++) {
        const UnitDef *s = DefOf(units[samples[i]]);
        if (s && SameKind(s, def)) return;
    }
    samples[(*count)++] = slot;
}

// The route starts at the given point, not at the unit's own position; slot serves the standing
// tests alone.
int AI_CanReachPoint(GameWorld *world, const MoveClass *mc, int slope, int slot, int32_t fromX, int32_t fromZ,
                     int32_t toX, int32_t toZ)
{
    if (!Route_SameRegion(world, mc, slope, fromX, fromZ, toX, toZ)) return 0;
    if (Units_CanStandAt(slot, toX, toZ)) return 1;
    int standable = 0;
    // When the unit cannot stand on the exact point, spots at 96, 192 and 288 along kRingDirs are
    // tried; one that is both standable and in the start's region is enough.
    for (int r = 96; r <= 288; r += 96)
        for (const auto &d : kRingDirs) {
            const int64_t x = int64_t(toX) + r * d[0], z = int64_t(toZ) + r * d[1];
            if (x < INT32_MIN || x > INT32_MAX || z < INT32_MIN || z > INT32_MAX) continue;
            if (!Units_CanStandAt(slot, int(x), int(z))) continue;
            standable = 1;
            if (Route_SameRegion(world, mc, slope, fromX, fromZ, int(x), int(z))) return 1;
        }
    // Nowhere to stand near it: the regions agreed, so it counts as reached.
    return standable ? 0 : 1;
}

// Answers 1 where it cannot judge, as with missing data, and for fliers, immobile units and naval
// units, so a yes is no proof of a walkable route. Other units pass by walking to the target, by
// having it in range already, or by finding a spot to attack from.
int AI_CanReachTarget(GameWorld *world, const Unit *units, int slot, const UnitDef *def, const Unit *target)
{
    if (!units || !target) return 1;
    const UnitDef *td = DefOf(*target);
    if (!td || !world || !def || def->canfly || def->maxvelocity <= 0 || AI_IsNavalDef(def)) return 1;
    const Unit &u = units[slot];
    const MoveClass *mc = AI_DefMoveClass(world, def);
    const int slope = def->maxslope;
    if (!td->canfly && !AI_IsNavalDef(td) && Units_CanStandAt(slot, target->x, target->z) &&
        Route_SameRegion(world, mc, slope, u.x, u.z, target->x, target->z))
        return 1;
    int64_t reach = 32;
    // Takes the longest range among the first three weapons, with melee held to 40. Ranges of 40
    // and 300 give 300, and an unarmed unit keeps the starting 32.
    for (int i = 0; i < std::min(def->weaponCount, 3); i++) {
        int64_t r = def->weapons[i].range;
        if (Units_WeaponIsMelee(&def->weapons[i]) && r > 40) r = 40;
        reach = std::max(reach, r);
    }
    // Distance is measured to the target's centre, so an immobile target adds half its wider side
    // at 16 units a cell: a footprint of 6 adds 48.
    if (td->maxvelocity <= 0) reach += 8 * int64_t(std::max(td->footprintx, td->footprintz));
    if (reach * reach >= SqDist(u.x, u.z, target->x, target->z)) return 1;
    const int fp = mc && mc->FootprintX > 0 ? mc->FootprintX : def->footprintx > 0 ? def->footprintx : 2;
    // The outer ring comes first: a reach of 300 tries 200, then 100.
    for (const int64_t ring : {2 * reach / 3, reach / 3})
        for (const auto &d : kRingDirs) {
            const int64_t x = int64_t(target->x) + ring * d[0], z = int64_t(target->z) + ring * d[1];
            // Negative coordinates must go before the division, which truncates towards zero and
            // would put -5 in cell 0.
            if (x < 0 || z < 0 || x > INT32_MAX || z > INT32_MAX) continue;
            const int64_t cx = x / 16, cz = z / 16;
            if (cx < fp / 2 || cz < fp / 2) continue;
            // The cell passed is the footprint's low corner: a width of 4 centred on cell 10
            // starts at 8. The result is compared with the width, so it is a size to meet and not
            // a yes or no.
            if (Route_IsPassable(world, mc, slope, int(cx - fp / 2), int(cz - fp / 2)) < fp) continue;
            if (Route_SameRegion(world, mc, slope, u.x, u.z, int(x), int(z))) return 1;
        }
    return 0;
}

// A cloak hides a unit from other seats even when line of sight is off; in that mode uncloaked
// units count as seen wherever they are.
int AI_CanSeeTarget(GameWorld *world, int seat, const Unit *target)
{
    if (!target) return 0;
    if (target->cloaked && target->owner != seat) return 0;
    if (world && world->lineup.lineOfSight) return Fog_IsVisible(world, seat, target->x, target->z);
    return 1;
}

// A hostile unit of a seat in play that counts as a target.
static int IsCandidate(GameWorld *world, const Unit &u, int seat)
{
    if (!world || u.state != UNIT_ALIVE || u.owner < 1 || u.owner > 8) return 0;
    if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner)) return 0;
    const UnitDef *d = DefOf(u);
    return d && !d->isfeature;
}

// A sample stands for a ground movement; one that does not move on the
// ground passes every region test.
static int SampleSharesRegion(GameWorld *world, const Unit &s, int32_t x, int32_t z)
{
    const UnitDef *d = DefOf(s);
    if (!d || d->canfly || d->maxvelocity <= 0) return 1;
    return Route_SameRegion(world, AI_DefMoveClass(world, d), d->maxslope, s.x, s.z, x, z);
}

// Returns a slot, or -1 without candidates. The best accepted target wins even if an unreachable
// one scores higher; if none is accepted, the best overall comes back with *reachable left at 0. A
// null world yields no candidates, because IsCandidate refuses it.
int AI_ChooseTarget(GameWorld *world, const Unit *units, int count, int seat, int32_t centreX, int32_t centreZ,
                    int32_t fromX, int32_t fromZ, const int32_t *samples, int sampleCount, int32_t *reachable)
{
    if (reachable) *reachable = 0;
    if (!units || count <= 0) return -1;
    count = std::min(count, UNIT_MAX);
    int32_t perSeat[9] = {};
    int32_t total = 0;
    // The asking seat's own units count towards the total too, which feeds the army size divisor
    // further down.
    for (int i = 0; i < count; i++)
        if (units[i].state == UNIT_ALIVE && units[i].owner >= 1 && units[i].owner <= 8) {
            perSeat[units[i].owner]++;
            total++;
        }
    const int lineOfSight = world && world->lineup.lineOfSight;
    int64_t bestAll = -1, bestAccepted = -1;
    int bestAllSlot = -1, acceptedSlot = -1;
    for (int i = 0; i < count; i++) {
        const Unit &c = units[i];
        if (!IsCandidate(world, c, seat)) continue;
        const UnitDef *d = DefOf(c);
        const uint32_t dC = uint32_t(AI_ApproxDistance(int64_t(c.x) - centreX, int64_t(c.z) - centreZ));
        const uint32_t dF = uint32_t(AI_ApproxDistance(int64_t(c.x) - fromX, int64_t(c.z) - fromZ));
        // Four values ahead of the state; the state moves on by three.
        const uint32_t r1 = Step(g_AIRandState), r2 = Step(r1), r3 = Step(r2), r4 = Step(r3);
        // Since the state stops at r3, the next draw yields r4's value again. Storing r4 instead
        // would shift the draws that follow.
        g_AIRandState = r3;
        // Summing two draws makes middling values likelier than extremes. A dC of 800 gives 0 to
        // 198, and the guard keeps the modulus from being zero.
        const uint32_t jC = dC >= 8 ? (r2 >> 8) % (dC / 8) + (r1 >> 8) % (dC / 8) : 0;
        const uint32_t jF = dF >= 2 ? (r3 >> 8) % (dF / 2) + (r4 >> 8) % (dF / 2) : 0;
        // The distance from the starting point spreads four times as wide as the centre's, so it
        // weighs more. With jC 198 and jF 798 the divisors are 50 and 200, leaving 214748; with
        // both at zero the full 0x7FFFFFFF stays.
        uint32_t score = 0x7FFFFFFFu / (jC / 4 + 1) / (jF / 4 + 1);
        const int hidden = (c.cloaked && c.owner != seat) || (lineOfSight && !Fog_IsVisible(world, seat, c.x, c.z));
        if (hidden) {
            // Hidden units are divided by 1 to 19. Naming the draws first fixes their order, which
            // a single expression would leave unspecified.
            const uint32_t a = DrawValue(), b = DrawValue();
            score /= b % 10 + 1 + a % 10;
        }
        if (d->weaponCount < 1) {
            const uint32_t a = DrawValue(), b = DrawValue();
            score /= b % 5 + 1 + a % 5;
        }
        if (c.underConstruction) score /= uint32_t(AI_NextRandom(3) + 1);
        if (d->maxvelocity <= 0) score /= uint32_t(AI_NextRandom(3) + 1);
        // Favours seats with larger armies. Of 200 units in total, an owner of 40 gets m = 5,
        // while an owner of 10 is treated as having 20 and gets 10; the score is then divided by 1
        // to m.
        const int32_t m = std::min<int32_t>(total / std::max(perSeat[c.owner], 20), 20);
        const uint32_t v = DrawValue();
        const uint32_t J = m > 0 ? v % uint32_t(m) : 0;
        // The limits hold K + 8 between 2 and 32, so the soft spot scales the score from a quarter
        // to four times. The product is formed in 64 bits, as 32 times the top score does not fit
        // in 32.
        const int32_t K = std::clamp(AI_SoftSpotAt(seat, c.x, c.z) / 8, -6, 24);
        const int64_t final = std::min<int64_t>(int64_t(K + 8) * int64_t(score / (J + 1)) / 8, INT32_MAX);
        if (final > bestAll) {
            bestAll = final;
            bestAllSlot = i;
        }
        // The accepted best is tracked apart from the overall best, and the route tests are
        // skipped for a candidate that could not beat it.
        if (final <= bestAccepted) continue;
        // Without samples there is nothing to test against, so candidates are accepted as they
        // come. Otherwise some sample must share the target's region before the reach tests run,
        // and the sample that then accepts may be a different one.
        int accept = sampleCount <= 0;
        if (!accept) {
            int region = 0;
            for (int s = 0; s < sampleCount && !region; s++) region = SampleSharesRegion(world, units[samples[s]], c.x, c.z);
            for (int s = 0; s < sampleCount && region && !accept; s++) {
                const Unit &su = units[samples[s]];
                accept = AI_CanReachTarget(world, units, samples[s], DefOf(su), &c);
            }
        }
        if (accept) {
            bestAccepted = final;
            acceptedSlot = i;
        }
    }
    if (acceptedSlot >= 0) {
        if (reachable) *reachable = 1;
        return acceptedSlot;
    }
    return bestAllSlot;
}

void AI_PickWaveTarget(GameWorld *world, const Unit *units, int count, int seat)
{
    if (seat < 1 || seat > 8 || !units) return;
    AIPlayer &p = g_AIPlayers[seat];
    count = std::clamp(count, 0, UNIT_MAX);
    int32_t samples[AI_MOVER_SAMPLES];
    int32_t sampleCount = 0;
    int64_t sumX = 0, sumZ = 0;
    int32_t n = 0;
    for (int i = 0; i < count; i++) {
        const Unit &u = units[i];
        if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsFighter(DefOf(u))) continue;
        AI_AddMoverSample(units, i, DefOf(u), samples, &sampleCount);
        sumX += u.x;
        sumZ += u.z;
        n++;
    }
    // A seat without fighters measures both distances from its home.
    int32_t cx = p.homeX, cz = p.homeZ, fx = p.homeX, fz = p.homeZ;
    if (n > 0) {
        cx = int32_t(sumX / n);
        cz = int32_t(sumZ / n);
        const int32_t r = AI_NextRandom(n);
        // This filter must match the one in the counting loop above, or r would point at a
        // different fighter or past the last one.
        for (int i = 0, seen = 0; i < count; i++) {
            const Unit &u = units[i];
            if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsFighter(DefOf(u))) continue;
            if (seen++ == r) {
                fx = u.x;
                fz = u.z;
                break;
            }
        }
    }
    int32_t reachable = 0;
    const int slot = AI_ChooseTarget(world, units, count, seat, cx, cz, fx, fz, samples, sampleCount, &reachable);
    // With no target the player and coordinates keep their earlier values, so readers have to
    // check the slot or handle first.
    if (slot < 0) {
        p.waveTargetHandle = 0;
        p.waveTargetSlot = -1;
        p.waveTargetReachable = 1;
        return;
    }
    const Unit &t = units[slot];
    p.waveTargetPlayer = t.owner;
    p.waveTargetSlot = slot;
    p.waveTargetHandle = int32_t(t.handle);
    p.waveTargetX = t.x;
    p.waveTargetZ = t.z;
    p.waveTargetReachable = reachable;
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: wave target player %d unit %d at (%d,%d) reachable %d\n", seat, t.owner, slot, t.x,
                t.z, reachable);
}

// Judges routes from the seat's home to the point, one per kind of ground fighter. A seat with no
// sampled ground fighters is not cut off.
int AI_IsCutOff(GameWorld *world, const Unit *units, int count, int seat, int32_t x, int32_t z)
{
    if (seat < 1 || seat > 8 || !units) return 0;
    count = std::clamp(count, 0, UNIT_MAX);
    int32_t samples[AI_MOVER_SAMPLES];
    int32_t n = 0;
    int64_t weight[AI_MOVER_SAMPLES] = {}, total = 0;
    for (int i = 0; i < count; i++) {
        const Unit &u = units[i];
        const UnitDef *d = DefOf(u);
        if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsGroundFighter(d)) continue;
        AI_AddMoverSample(units, i, d, samples, &n);
        // Adds the unit to the weight of its own kind; a kind with no sample enters neither the
        // weights nor the total.
        for (int s = 0; s < n; s++)
            if (SameKind(DefOf(units[samples[s]]), d)) {
                const int64_t w = std::max<int32_t>(1, AI_WeaponValue(d));
                weight[s] += w;
                total += w;
                break;
            }
    }
    if (n == 0) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    int64_t reaching = 0;
    int any = 0, limited = 0;
    for (int s = 0; s < n; s++) {
        const Unit &u = units[samples[s]];
        const UnitDef *d = DefOf(u);
        const MoveClass *mc = AI_DefMoveClass(world, d);
        if (!AI_CanReachPoint(world, mc, d->maxslope, samples[s], p.homeX, p.homeZ, x, z)) continue;
        any = 1;
        reaching += weight[s];
        // A class that cannot wade every depth walks round the water.
        if (mc && mc->MaxWaterDepth < 255) limited = 1;
    }
    // One reaching class with limited wading depth proves a way by land, whatever share of the
    // army it makes up.
    if (limited) return 0;
    if (!world || world->seaLevel <= 0) return any ? 0 : 1;
    // Here the reaching kinds, if any, are not limited in depth, so they must carry at least half
    // the weight: 49 of 100 is cut off, 50 is not.
    return reaching * 2 < total ? 1 : 0;
}

// Starts from a copy of the wave target, which stands if nothing better is found, then looks for
// the most valuable, least threatened hostile unit from which the wave target's ground can be
// shared.
void AI_PickLandingTarget(GameWorld *world, const Unit *units, int count, int seat)
{
    if (seat < 1 || seat > 8 || !units) return;
    const AIPlayer &p = g_AIPlayers[seat];
    AILandingTarget &lt = g_AILandingTargets[seat];
    lt.slot = p.waveTargetSlot;
    lt.player = p.waveTargetPlayer;
    lt.handle = uint32_t(p.waveTargetHandle);
    lt.x = p.waveTargetX;
    lt.z = p.waveTargetZ;
    lt.threat = AI_ThreatAt(p.waveTargetX, p.waveTargetZ);
    count = std::clamp(count, 0, UNIT_MAX);
    int sample = -1;
    for (int i = 0; i < count; i++) {
        const Unit &u = units[i];
        const UnitDef *d = DefOf(u);
        if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsGroundFighter(d)) continue;
        if (sample < 0) sample = i;
        // Prefers a ground fighter that cannot walk to the wave target, since that one needs the
        // landing; otherwise the first found serves.
        if (!Route_SameRegion(world, AI_DefMoveClass(world, d), d->maxslope, u.x, u.z, p.waveTargetX,
                              p.waveTargetZ)) {
            sample = i;
            break;
        }
    }
    if (sample < 0 || p.waveTargetSlot < 0) return;
    const UnitDef *sd = DefOf(units[sample]);
    const MoveClass *mc = AI_DefMoveClass(world, sd);
    const int expendable = world && world->lineup.noMonarchDeath != 0;
    int64_t best = -1;
    for (int i = 0; i < count; i++) {
        const Unit &c = units[i];
        if (!IsCandidate(world, c, seat)) continue;
        const int32_t value = AI_AssetValue(DefOf(c), expendable);
        if (value <= 0) continue;
        const int32_t t = AI_ThreatAt(c.x, c.z);
        // Adding 8 avoids dividing by zero where there is no threat: a value of 100 scores 3200 at
        // threat 0 and 800 at threat 24.
        const int64_t score = int64_t(value) * 256 / (int64_t(t) + 8);
        if (score <= best) continue;
        // The route runs from the wave target to the candidate, not from the seat's own units.
        if (!AI_CanReachPoint(world, mc, sd->maxslope, sample, p.waveTargetX, p.waveTargetZ, c.x, c.z)) continue;
        best = score;
        lt = {i, c.owner, c.handle, c.x, c.z, t};
    }
}
