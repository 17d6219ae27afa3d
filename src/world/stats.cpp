/*
 * Keeps a battle's counters, event list and sampled history. The counting calls add to the current
 * world's per-seat records as things happen, while Stats_Tick looks for eliminated seats and, when
 * a sample is due, has Stats_TakeSample store what Stats_Gather reads from units, mana pools and
 * tallies. Playing seats run from 1 to 8, and the nine-row arrays let a seat number be its own
 * index. The history is one static array, so the samplesTaken of the world in use must match what
 * the array holds.
 */
#include "world/stats.h"

#include <cstring>

#include "world/unit_facts.h"
#include "world/world.h"

static uint32_t g_StatsHistory[9][STATS_FIGURES][STATS_SAMPLES];

// The shared guard of the counters: a missing world and a seat outside 1 to 8 both give NULL, so
// callers test only the pointer.
static PlayerStats *SeatStats(int seat)
{
    GameWorld *w = World_Get();
    return w && seat >= 1 && seat <= 8 ? &w->playerStats[seat] : nullptr;
}

// Summed in 64 bits so that nothing overflows before the clamp. Only the upper end is clamped,
// since callers pass amounts above zero.
static void AddSaturating(int32_t *counter, int64_t amount)
{
    const int64_t sum = (int64_t)*counter + amount;
    *counter = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
}

// Added as unsigned because signed overflow is undefined in C++.
static int BattleTick(const GameWorld *w) { return (int)((uint32_t)w->missionTick + (uint32_t)w->skirmishTick); }

static void AppendEvent(GameWorld *w, int tick, uint8_t kind, int player, int other, int typeA, int typeB)
{
    if (w->stats.eventCount < 0) w->stats.eventCount = 0;
    // A full list keeps its earliest events and drops the new one.
    if (w->stats.eventCount >= STATS_MAX_EVENTS) return;
    BattleEvent &e = w->events[w->stats.eventCount++];
    e.tick = tick;
    e.kind = kind;
    e.player = (uint8_t)player;
    e.otherPlayer = (uint8_t)other;
    e.zero = 0;
    e.unitTypeA = (int16_t)typeA;
    e.unitTypeB = (int16_t)typeB;
}

void Stats_CountShot(int seat)
{
    if (PlayerStats *s = SeatStats(seat)) AddSaturating(&s->shotsFired, 1);
}

void Stats_CountUnitBuilt(int slot)
{
    WorldUnitFacts u;
    if (!World_Get() || !World_GetUnitQueries()->facts(slot, &u)) return;
    PlayerStats *s = SeatStats(u.owner);
    if (!s || !u.hasDef || u.isFeature) return;
    // Counted before the per-type list is touched, so a unit whose type finds no room there still
    // shows in the total.
    AddSaturating(u.bmcode != 0 ? &s->mobileBuilt : &s->structuresBuilt, 1);
    if (s->builtTypeCount < 0) s->builtTypeCount = 0;
    for (int i = 0; i < s->builtTypeCount && i < STATS_MAX_BUILT_TYPES; ++i) {
        if (s->built[i].def != (int16_t)u.defIndex) continue;
        if (s->built[i].count < INT16_MAX) s->built[i].count++;
        return;
    }
    if (s->builtTypeCount >= STATS_MAX_BUILT_TYPES) return;
    s->built[s->builtTypeCount].def = (int16_t)u.defIndex;
    s->built[s->builtTypeCount].count = 1;
    s->builtTypeCount++;
}

void Stats_AddDamage(int attackingSeat, int damagedSeat, int amount)
{
    // Damage within one seat is left out. Both seats must be valid, or neither counter moves.
    if (amount <= 0 || attackingSeat == damagedSeat) return;
    PlayerStats *attacker = SeatStats(attackingSeat);
    PlayerStats *damaged = SeatStats(damagedSeat);
    if (!attacker || !damaged) return;
    AddSaturating(&attacker->damageDealt, amount);
    AddSaturating(&damaged->damageTaken, amount);
}

// The victim's facts must still be readable, so call this before its slot is given up; otherwise
// nothing is recorded. The events are logged even without a killing unit, but the best-unit record
// needs one.
void Stats_RecordKill(int killerSeat, int killerSlot, int victimSlot)
{
    GameWorld *w = World_Get();
    const WorldUnitQueries *q = World_GetUnitQueries();
    WorldUnitFacts victim, killer;
    if (!w || killerSeat < 1 || killerSeat > 8 || !q->facts(victimSlot, &victim)) return;
    const bool hasKiller = killerSlot >= 0 && q->facts(killerSlot, &killer);
    const int killerDef = hasKiller ? killer.defIndex : -1;
    const int tick = BattleTick(w);

    bool firstKillKnown = false;
    // The event list itself shows whether a first kill was logged, so there is no separate flag to
    // reset between battles.
    for (int i = 0; i < w->stats.eventCount && i < STATS_MAX_EVENTS; ++i)
        if (w->events[i].kind == BATTLE_EVENT_FIRST_KILL) firstKillKnown = true;
    if (!firstKillKnown)
        AppendEvent(w, tick, BATTLE_EVENT_FIRST_KILL, killerSeat, victim.owner, killerDef, victim.defIndex);
    // Here the victim's owner is the event's player and the killer's seat the other one, the
    // reverse of the first-kill event, and the unit types swap with them.
    if (victim.commander && victim.owner >= 1 && victim.owner <= 8)
        AppendEvent(w, tick, BATTLE_EVENT_COMMANDER_KILLED, victim.owner, killerSeat, victim.defIndex, killerDef);

    if (!hasKiller) return;
    PlayerStats &s = w->playerStats[killerSeat];
    const int16_t kills = killer.killCount;  // an int16 cannot pass 32767
    // The unit already held is refreshed by each of its kills. Another unit needs more kills, or
    // as many with more experience: against 5 kills and 100 experience, 5 and 120 takes over, 5
    // and 100 does not.
    if (s.bestUnitHandle == killer.handle || kills > s.bestUnitKills ||
        (kills == s.bestUnitKills && killer.experience > s.bestUnitExperience)) {
        s.bestUnitHandle = killer.handle;
        s.bestUnitDef = (int16_t)killer.defIndex;
        s.bestUnitKills = kills;
        s.bestUnitExperience = killer.experience;
    }
}

// Points into the live history, so later samples and the halving change the values behind the
// pointer.
const uint32_t *Stats_GetSeries(int seat, int figure)
{
    if (seat < 0 || seat > 8 || figure < 0 || figure >= STATS_FIGURES) return nullptr;
    return g_StatsHistory[seat][figure];
}

// Does not touch samplesTaken. Whoever restores a series must set that count to match, as it
// decides where the next sample is written.
void Stats_SetSeries(int seat, int figure, const uint32_t *values, int count)
{
    if (seat < 0 || seat >= 9 || figure < 0 || figure >= STATS_FIGURES || count < 0 || count > STATS_SAMPLES) return;
    if (count && !values) return;
    uint32_t *series = g_StatsHistory[seat][figure];
    std::memset(series, 0, sizeof g_StatsHistory[seat][figure]);
    if (count) std::memcpy(series, values, size_t(count) * sizeof *series);
}

void Stats_CheckEliminations(GameWorld *world, StatsHeader *header, int tick)
{
    if (!world || !header) return;
    const WorldUnitQueries *q = World_GetUnitQueries();
    const uint32_t present = q->ownersPresent();
    for (int seat = 1; seat <= 8; ++seat) {
        // Lineup slots count from 0, seats from 1.
        if (world->lineup.slots[seat - 1].kind == LINEUP_EMPTY) continue;
        const int32_t bit = 1 << seat;
        if ((present & bit) && !world->seatTallies[seat].defeated && !world->seatOut[seat]) {
            header->aliveSeats |= bit;
        } else if (header->aliveSeats & bit) {
            // Reached only while the seat's bit is set, so clearing it makes the event appear
            // once, and a seat never seen alive is not reported.
            header->aliveSeats &= ~bit;
            world->playerStats[seat].eliminatedAtTick = tick;
            AppendEvent(world, tick, world->seatOut[seat] ? BATTLE_EVENT_ELIMINATED_OUT : BATTLE_EVENT_ELIMINATED, seat, 0,
                        -1, -1);
        }
    }
}

static int32_t Figure(double v)
{
    // Written as a negated test so that NaN gives 0 as well. Out-of-range values must be caught
    // before the cast, which would be undefined for them; 12.9 becomes 12.
    if (!(v > 0.0)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

// Works in two passes: the unit table is summed per owner, then each seat's sums are joined with
// its mana pool and tally. Row 0 stays zero.
void Stats_Gather(GameWorld *world, int32_t out[9][9])
{
    if (!out) return;
    std::memset(out, 0, sizeof(int32_t) * 81);
    if (!world) return;
    int64_t mobile[9] = {}, army[9] = {}, income[9] = {};
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int count = q->count();
    for (int slot = 0; slot < count; ++slot) {
        WorldUnitFacts u;
        if (!q->facts(slot, &u) || !u.hasDef) continue;
        if (u.owner < 1 || u.owner > 8 || u.underConstruction || (u.state != 1 && u.state != 3)) continue;
        if (u.bmcode != 0) {
            mobile[u.owner]++;
            // A commander counts as a mobile unit, but its cost stays out of the army value.
            if (!u.commander) {
                army[u.owner] += u.buildCost;
                if (army[u.owner] > INT32_MAX) army[u.owner] = INT32_MAX;
            }
        } else if (!u.commander && !(u.capabilities & 0x80) && u.vethriteIncome > 0.0f) {
            income[u.owner]++;
        }
    }
    for (int seat = 1; seat <= 8; ++seat) {
        // Mana pools are indexed from 0, while the tallies use the seat number.
        const ManaPool &pool = world->manaPools[seat - 1];
        const SeatTally &tally = world->seatTallies[seat];
        int32_t *f = out[seat];
        f[STAT_MOBILE_UNITS] = Figure((double)mobile[seat]);
        f[STAT_ARMY_VALUE] = Figure((double)army[seat]);
        f[STAT_MANA_HELD] = Figure(pool.mana);
        f[STAT_MANA_PRODUCED] = Figure(pool.totalProduced);
        f[STAT_MANA_SPENT] = Figure(pool.totalSpent);
        f[STAT_UNITS_BUILT] = tally.unitsBuilt;
        f[STAT_KILLS] = tally.kills;
        f[STAT_UNITS_LOST] = tally.losses;
        f[STAT_INCOME_STRUCTURES] = Figure((double)income[seat]);
    }
}

void Stats_TakeSample(GameWorld *world, StatsHeader *header)
{
    if (!world || !header) return;
    if (header->samplesTaken < 0) header->samplesTaken = 0;
    if (header->samplesTaken >= STATS_SAMPLES) {
        // Doubling a larger interval would overflow an int32, so sampling stops here with the
        // history full.
        if (header->sampleInterval > 0x3FFFFFFF) return;
        // Keep the even samples, packed to the front: new j = old 2j.
        for (auto &seat : g_StatsHistory)
            for (auto &series : seat)
                for (int j = 0; j < STATS_SAMPLES / 2; ++j) series[j] = series[2 * j];
        // Interval and count change together so that sample n still belongs to tick n times the
        // interval. At 300 ticks, sample 512 falls due at tick 153600; after halving that is
        // 153600 / 600 = 256, the next free place.
        header->sampleInterval *= 2;
        header->samplesTaken = STATS_SAMPLES / 2;
    }
    int32_t figures[9][9];
    Stats_Gather(world, figures);
    for (int seat = 0; seat < 9; ++seat)
        for (int f = 0; f < STATS_FIGURES; ++f) g_StatsHistory[seat][f][header->samplesTaken] = (uint32_t)figures[seat][f];
    header->samplesTaken++;
}

void Stats_Tick(GameWorld *world)
{
    if (!world || !world->ready) return;
    StatsHeader *h = &world->stats;
    const int t = BattleTick(world);
    if (h->sampleInterval <= 0) h->sampleInterval = 300;
    Stats_CheckEliminations(world, h, t);
    // With an interval of 300, sample 0 is due at tick 0 and sample 1 at tick 300. One call takes
    // at most one sample, so a history that is behind catches up over several ticks.
    if (t / h->sampleInterval >= h->samplesTaken) Stats_TakeSample(world, h);
}
