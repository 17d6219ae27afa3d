// When and how a battle ends: the skirmish and multiplayer end, the local
// seat's outcome, mission conditions and verdicts, the desync hand-over and
// the watch-on of a defeated player. Run once a tick from the battle tick.
#include <cstdio>
#include <cstring>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/mission.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/text.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/messages.h"
#include "media/soundclass.h"
#include "units/hostility.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

int LocalSeat() { return Units_GetLocalPlayer(); }

// The range test comes first because seats count from 1 and slots from 0: seat 8 is slots[7],
// while seats 0 and 9 are simply not occupied.
bool SlotOccupied(const GameWorld *world, int seat)
{
    return seat >= 1 && seat <= 8 && world->lineup.slots[seat - 1].kind != LINEUP_EMPTY;
}

// Walks the whole unit table; any slot that is not free counts, so carried units do too.
int UnitsOf(int seat)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state != UNIT_FREE && units[slot].owner == seat) ++n;
    return n;
}

// Any one of the three signs is enough. It decides which end check applies:
// InGame_CheckSkirmishEnd leaves mission battles alone, and InGame_CheckSeatResults handles
// nothing else.
bool IsMissionBattle(const GameWorld *world)
{
    return world->mission.conditionCount > 0 || world->mission.placementCount > 0 || Mission_HasMapScript();
}

// The verdict scenario rules or power codes put on the local seat: its own,
// else the first seat's that holds one, turned over for an enemy. positive:
// only verdicts above 0 count for the other seats.
int Verdict(const GameWorld *world, bool positiveOnly)
{
    // The local seat's own verdict counts in either mode, even a negative one.
    const int local = LocalSeat();
    if (local >= 1 && local <= 8 && world->scenarioResult[local] != 0) return world->scenarioResult[local];
    for (int s = 1; s <= 8; ++s) {
        const int v = world->scenarioResult[s];
        // With positiveOnly an enemy's -1 is passed over, since one beaten enemy does not win a
        // battle that others may still be fighting. Without it, that same -1 is turned over into a
        // win of 1 for the local seat.
        if (positiveOnly ? v <= 0 : v == 0) continue;
        return Units_AreEnemies(s, local) ? -v : v;
    }
    return 0;
}

void PlayVictorySound() { SoundCache_PlayCentred("Victory Condition", 127, 0); }

// Reports the finished match once; a result already sent ends the call before any setting is
// touched.
void SendMatchResult(GameWorld *world, const int32_t alive[9])
{
    const InGameLinks &links = InGame_Links();
    if (links.lockstepResultSent()) return;
    // The rejoin entry is cleared and saved before sending, so it is gone even if the send fails.
    links.setSetting("RejoinMatch", "");
    links.saveSettings();
    InGameResult result{};
    result.endTick = uint32_t(world->endTick);
    for (int s = 1; s <= 8; ++s) {
        if (!SlotOccupied(world, s)) continue;
        const SeatTally &t = world->seatTallies[s];
        // Empty slots leave no gap: with seats 1 and 4 occupied, seats[0] and seats[1] are filled
        // with slot numbers 0 and 3.
        InGameResultSeat &e = result.seats[result.seatCount++];
        e.slot = uint8_t(s - 1);
        e.survived = alive[s] > 0 ? 1 : 0;
        e.defeated = t.defeated ? 1 : 0;
        e.unitsBuilt = uint32_t(t.unitsBuilt);
        e.kills = uint32_t(t.kills);
        e.losses = uint32_t(t.losses);
        e.score = uint32_t(t.score);
        e.lastTickAlive = uint32_t(t.lastTickAlive);
    }
    // The leaderboard id is prepared only after a successful send, and not for someone who was
    // merely watching.
    if (links.lockstepSendResult(&result) == 0 && !links.lockstepWatching()) links.matchPrepareLeaderboardId();
}

}  // namespace

// Turns the local player into a watcher: resigns from the lockstep, reveals the map and drops the
// selection. Only the first call acts, so gaveUpTick keeps the earliest tick.
void InGame_GiveUpSeat(int32_t tick)
{
    if (g_InGame.gaveUp) return;
    g_InGame.gaveUp = 1;
    g_InGame.gaveUpTick = tick;
    InGame_Links().lockstepResign();
    Fog_SetRevealAll(1);
    Units_ClearSelection();
}

// Settles the local seat's outcome once; after it is nonzero later calls change nothing. Verdicts
// from scenario rules come first, then the state of the seat's own army. Lockstep watchers get no
// outcome here.
void InGame_SetSkirmishOutcome(GameWorld *world, const int32_t alive[9])
{
    if (!world || InGame_Links().lockstepWatching()) return;
    const int local = LocalSeat();
    if (!SlotOccupied(world, local) || world->outcome != 0) return;
    int verdict = Verdict(world, true);
    if (verdict == 0) {
        // A seat that has not built anything yet is not counted as beaten. A win, unlike a defeat,
        // needs battleOver, so the caller must set that flag before calling.
        if (alive[local] == 0 && world->seatTallies[local].unitsBuilt > 0) verdict = -1;
        else if (world->battleOver && alive[local] > 0) verdict = 1;
        else return;
    }
    world->outcome = verdict;
    Text_Copy(world->outcomeText, sizeof world->outcomeText, verdict > 0 ? "Victory" : "Defeat");
    std::fprintf(stderr, "Skirmish: %s for seat %d at tick %d\n", world->outcomeText, local, world->skirmishTick);
    // Beaten in a match that others still play: the seat is given up and the player watches the
    // rest.
    if (verdict < 0 && InGame_IsMatchBattle() && !world->battleOver) InGame_GiveUpSeat(world->skirmishTick);
}

// Works out who is still in, announces fallen seats, hands a seat that is out of step to the
// computer, and then decides whether the fight is over. The announcements and the hand-over come
// before the battleOver test, so they still run after the end.
void InGame_CheckSkirmishEnd(GameWorld *world)
{
    if (!world || IsMissionBattle(world)) return;
    const InGameLinks &links = InGame_Links();
    const int32_t tick = world->skirmishTick;
    int32_t alive[9] = {};
    const bool scenario = Scenario_IsActive() != 0;
    for (int s = 1; s <= 8; ++s) {
        // Under a scenario, alive is a plain 1 or 0 rather than a unit count. A seat is out when
        // defeated, when its own result is negative, or when an enemy's is positive: if seat 2 has
        // 1, its enemy seat 5 gets 0.
        if (scenario) {
            bool in = SlotOccupied(world, s) && !world->seatTallies[s].defeated && world->scenarioResult[s] >= 0;
            for (int t = 1; in && t <= 8; ++t)
                if (world->scenarioResult[t] > 0 && Units_AreEnemies(t, s)) in = false;
            alive[s] = in ? 1 : 0;
        } else {
            alive[s] = world->seatTallies[s].defeated ? 0 : UnitsOf(s);
        }
    }

    for (int s = 1; s <= 8; ++s) {
        // Comparing with the previous check announces each fall once, on the tick when the seat
        // goes from alive to not alive.
        if (g_InGame.seatWasAlive[s] && alive[s] == 0) {
            char line[298];
            if (InGame_DeathText(s, tick, world->lineup.slots[s - 1].name, line, sizeof line))
                Messages_Add(line, 4, s, uint32_t(InGame_NowMs()));
            // A lockstep far behind is catching up: old deaths stay silent.
            if (links.lockstepTicksBuffered() <= 60) Sound_MakeFallen();
        }
        g_InGame.seatWasAlive[s] = alive[s] > 0 ? 1 : 0;
    }

    // A local seat that stays out of step is played by the computer.
    const int start = g_InGame.localSeatAtStart;
    if (links.lockstepActive() && !g_InGame.gaveUp && !g_InGame.catchingUpAfterRebuild && start >= 1 && start <= 8 &&
        links.lockstepTicksBuffered() <= 60 &&
        (world->seatOut[start] || world->lineup.slots[start - 1].kind == LINEUP_COMPUTER)) {
        // The count must pass 300 in an unbroken run, so the hand-over comes at the 301st check; a
        // single check where the condition fails starts it again from 0. Giving up then makes the
        // condition false, so the message is not repeated.
        if (++g_InGame.desyncTakeoverCount > 300) {
            InGame_GiveUpSeat(tick);
            Messages_Add("Your battle kept going out of step, so the computer plays your army and you watch.", 2, 10,
                         uint32_t(InGame_NowMs()));
        }
    } else {
        g_InGame.desyncTakeoverCount = 0;
    }

    if (world->battleOver) return;
    int64_t built = 0;
    for (int s = 1; s <= 8; ++s) built += world->seatTallies[s].unitsBuilt;
    // Before the first unit is built no seat has an army, and without this test the battle would
    // end as soon as it began.
    if (built == 0) return;

    int survivors[8];
    int survivorCount = 0;
    bool humanPresent = false;
    for (int s = 1; s <= 8; ++s) {
        if (world->seatOut[s] || alive[s] <= 0) continue;
        survivors[survivorCount++] = s;
        world->seatTallies[s].lastTickAlive = tick;
        // Outside a match the local seat counts as human whatever its slot says.
        if (world->lineup.slots[s - 1].kind == LINEUP_HUMAN || (!InGame_IsMatchBattle() && s == LocalSeat()))
            humanPresent = true;
    }
    bool enemies = false;
    // One hostile pair is enough to keep the fight open. A lone survivor, or several who are all
    // at peace, leaves enemies false.
    for (int i = 0; i < survivorCount && !enemies; ++i)
        for (int j = i + 1; j < survivorCount && !enemies; ++j)
            enemies = Units_AreEnemies(survivors[i], survivors[j]) != 0;

    bool noWinner = false;
    if (enemies) {
        // The battle goes on, but the local seat may already have lost, so its outcome is still
        // checked.
        if (humanPresent || g_ComputerOnlyBattles || g_InGame.watchOn) {
            InGame_SetSkirmishOutcome(world, alive);
            return;
        }
        noWinner = true;  // only computer players fight on
    } else if (g_InGame.watchOn) {
        // The watch ends with one side left: theirs is the win the watcher
        // is told of. The end screen keeps to the first end's tick.
        g_InGame.watchOn = 0;
        world->battleOver = 1;
        world->winnerTeam = survivorCount == 0 ? 0 : Units_GetPlayerTeam(survivors[0]);
        std::fprintf(stderr, "Skirmish ended: winner_team=%d tick=%d\n", world->winnerTeam, tick);
        return;
    }

    world->endTick = tick;
    // This has to be set before InGame_SetSkirmishOutcome below, which grants a win for surviving
    // only when the battle is over.
    world->battleOver = 1;
    // Only a match played now has a result to send; a replay of one leaves
    // the settings alone.
    if (links.lockstepActive()) SendMatchResult(world, alive);
    PlayVictorySound();
    // The survivors are not hostile to one another here unless noWinner is set, so the first one's
    // team stands for all. 0 means nobody won.
    world->winnerTeam = noWinner || survivorCount == 0 ? 0 : Units_GetPlayerTeam(survivors[0]);
    InGame_SetSkirmishOutcome(world, alive);
    std::fprintf(stderr, "Skirmish ended: winner_team=%d tick=%d\n", world->winnerTeam, tick);
}

// Reopens a lost local battle while at least two hostile seats still have units, and returns 1 if
// the player is now watching or already was. Missions and matches cannot be reopened.
int InGame_ContinueAfterDefeat(GameWorld *world)
{
    if (g_InGame.watchOn) return 1;
    if (!world || !world->ready || !world->battleOver || world->outcome >= 0 || IsMissionBattle(world) ||
        InGame_IsMatchBattle())
        return 0;
    int seats[8];
    int count = 0;
    for (int s = 1; s <= 8; ++s)
        if (!world->seatOut[s] && !world->seatTallies[s].defeated && UnitsOf(s) > 0) seats[count++] = s;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (Units_AreEnemies(seats[i], seats[j])) {
                // Clearing battleOver lets InGame_CheckSkirmishEnd judge the battle again, and
                // watchOn keeps it running with only computer players left. The outcome stays a
                // defeat.
                world->battleOver = 0;
                world->showEndScreen = 0;
                g_InGame.watchOn = 1;
                InGame_GiveUpSeat(world->endTick);
                return 1;
            }
    return 0;
}

// The first result stands, because battleOver blocks any later call. When victory and defeat
// arrive together, victory wins.
void InGame_SetMissionOutcome(GameWorld *world, int victory, int defeat, int32_t tick)
{
    if (!world || world->battleOver || (!victory && !defeat)) return;
    world->endTick = tick;
    world->battleOver = 1;
    world->winnerTeam = 0;
    world->outcome = victory ? 1 : -1;
    Text_Copy(world->outcomeText, sizeof world->outcomeText, victory ? "Victory" : "Defeat");
    PlayVictorySound();
    std::fprintf(stderr, "Mission: %s at tick %d\n", world->outcomeText, world->missionTick);
}

void InGame_CheckSeatResults(GameWorld *world, int32_t tick)
{
    if (!world || !IsMissionBattle(world)) return;
    // Here negative verdicts of other seats count as well, so an enemy's loss can win the mission.
    const int verdict = Verdict(world, false);
    InGame_SetMissionOutcome(world, verdict > 0, verdict < 0, tick);
    // The script is asked second: if the verdict above has just ended the battle, its outcome is
    // ignored.
    const int32_t script = Mission_GetScriptOutcome();
    InGame_SetMissionOutcome(world, script > 0, script < 0, tick);
}

// Stamps the current tick on each seat still in play. A seat that falls is no longer stamped and
// so keeps the last tick on which it had units.
void InGame_NoteSeatsAlive(GameWorld *world, int32_t tick)
{
    if (!world) return;
    for (int s = 1; s <= 8; ++s)
        if (SlotOccupied(world, s) && !world->seatOut[s] && !world->seatTallies[s].defeated && UnitsOf(s) > 0)
            world->seatTallies[s].lastTickAlive = tick;
}

// Builds a plain view of each unit slot, tests the mission's conditions against those views, and
// passes the victory and defeat answers on to InGame_SetMissionOutcome.
void InGame_CheckMissionConditions(GameWorld *world)
{
    if (!world || world->mission.conditionCount <= 0 || !world->mission.conditions) return;
    // A table that never held a unit gives no views; the timer conditions
    // still count the seconds.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || count < 0) count = 0;
    std::vector<MissionUnitView> views(static_cast<size_t>(count));
    for (int slot = 0; slot < count; ++slot) {
        const Unit &u = units[slot];
        MissionUnitView &v = views[size_t(slot)];
        // Free and dead slots keep the definition they last had: the
        // conditions count a killed type by it.
        const UnitDef *def = Units_GetDef(u.defIndex);
        if (def) Text_Copy(v.typeName, sizeof v.typeName, def->unitname);
        v.owner = u.owner;
        v.x = u.x / 16;
        v.z = u.z / 16;
        // A carried unit is still alive to the conditions; the separate flag lets them tell it
        // apart.
        v.alive = u.state == UNIT_ALIVE || u.state == UNIT_CARRIED;
        v.carried = u.state == UNIT_CARRIED;
        v.mobile = def && def->maxvelocity > 0.0f;
        v.commander = def && def->commander;
    }
    world->conditionsMet = 0;
    for (int i = 0; i < world->mission.conditionCount; ++i) {
        const MissionCondition &c = world->mission.conditions[i];
        const int holds = Mission_EvalCondition(&c, views.data(), count, 1, world->missionSeconds);
        // Results are recorded for indexes 0 to 17 only; later conditions are evaluated but not
        // counted.
        if (i >= 18) continue;
        if (holds) {
            // conditionReported is not cleared here, so a condition that comes and goes is logged
            // only the first time.
            if (!world->conditionReported[i]) std::fprintf(stderr, "Mission condition met: %s\n", c.name);
            world->conditionReported[i] = 1;
            world->conditionMetNow[i] = 1;
        } else if (!(world->conditionMetNow[i] && Mission_ConditionLatches(c.kind))) {
            world->conditionMetNow[i] = 0;
        }
        // The conditions carry no optional flag: every met one counts.
        if (world->conditionMetNow[i]) ++world->conditionsMet;
    }
    world->victoryReached = Mission_CheckOutcome(&world->mission, world->conditionMetNow, 0);
    world->defeatReached = Mission_CheckOutcome(&world->mission, world->conditionMetNow, 1);
    InGame_SetMissionOutcome(world, world->victoryReached, world->defeatReached, world->missionTick);
}
