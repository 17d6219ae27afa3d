// The end rules over the kit world through the battle tick with the battle
// screen's hooks: a human losing while computers fight on, computer-only
// battles, no units built, the death texts, mission outcomes and latching
// conditions, and the view switch.
#include <gtest/gtest.h>

#include <string>

#include "battle/battle_tick.h"
#include "ingame/messages.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"
#include "render/classic_view.h"
#include "world/fog.h"
#include "world/mission_record.h"

namespace {

class EndRules : public ::testing::Test {
protected:
    explicit EndRules(int seats = 3) : battle_(seats) {}
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        ASSERT_EQ(InGame_Init(&app_), 0);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) Battle_RunTick();
    }
    GameWorld *w() { return battle_.world(); }

    KitBattle battle_;
    AppContext app_{};
};

TEST(EndRulesFlow, HumanLosesWhileTwoComputersFightOn)
{
    AppContext app_{};
    auto Ticks = [](int n) {
        for (int i = 0; i < n; ++i) Battle_RunTick();
    };
    struct Case {
        const char *what;
        bool computerOnly;
        bool allowedBefore;  // for an earlier battle of the program
    };
    for (const Case c : {Case{"ordinary", false, false}, Case{"computer-only battles allowed", true, false},
                         Case{"allowed for the battle before", false, true}}) {
        SCOPED_TRACE(c.what);
        KitBattle battle(3);
        ASSERT_TRUE(battle.ok());
        if (c.allowedBefore) {
            // A --computers skirmish started the program and ended.
            InGame_AllowComputerOnlyBattles(1);
            ASSERT_EQ(InGame_Init(&app_), 0);
            InGame_Shutdown();
        }
        ASSERT_EQ(InGame_Init(&app_), 0);
        if (c.computerOnly) InGame_AllowComputerOnlyBattles(1);
        GameWorld *world = battle.world();
        Ticks(5);
        testing::internal::CaptureStderr();
        KitBattle::WipeOut(1);
        Ticks(1);
        const int32_t lost = world->skirmishTick;
        std::string err = testing::internal::GetCapturedStderr();
        // Defeat at once.
        EXPECT_EQ(world->outcome, -1);
        EXPECT_STREQ(world->outcomeText, "Defeat");
        EXPECT_STREQ(InGame_GetBigWord(), KIT_DEFEAT_WORD);
        if (c.computerOnly) {
            // The probe's battles do not end while enemies remain.
            EXPECT_EQ(world->battleOver, 0);
            Ticks(400);
            EXPECT_EQ(world->battleOver, 0);
            EXPECT_EQ(world->showEndScreen, 0);
            InGame_Shutdown();
            continue;
        }
        // Only computers fight on: the battle ends without a winner.
        EXPECT_EQ(world->battleOver, 1);
        EXPECT_EQ(world->winnerTeam, 0);
        EXPECT_EQ(world->endTick, lost);
        EXPECT_NE(err.find("Skirmish ended: winner_team=0 tick=" + std::to_string(lost)), std::string::npos) << err;
        // 180 ticks later the end screen is held back: the player watches.
        Ticks(BATTLE_END_SCREEN_DELAY - 1);
        EXPECT_EQ(world->battleOver, 1);
        Ticks(1);
        EXPECT_EQ(world->showEndScreen, 0);
        EXPECT_EQ(world->battleOver, 0);
        EXPECT_EQ(Fog_IsRevealAll(), 1);
        EXPECT_EQ(g_InGame.watchOn, 1);
        EXPECT_EQ(g_InGame.gaveUp, 1);
        Ticks(50);
        EXPECT_EQ(world->showEndScreen, 0);
        // One side remains: over again, and the end screen follows at once
        // (the delay counts from the first end). The watcher is told who won,
        // as when the player falls last.
        KitBattle::WipeOut(3);
        testing::internal::CaptureStderr();
        Ticks(1);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(world->battleOver, 1);
        EXPECT_EQ(world->showEndScreen, 1);
        EXPECT_EQ(world->endTick, lost);
        EXPECT_EQ(g_InGame.watchOn, 0);
        EXPECT_EQ(world->winnerTeam, 2) << "seat 2's team";
        EXPECT_NE(err.find("Skirmish ended: winner_team=2 tick=" + std::to_string(world->skirmishTick)),
                  std::string::npos)
            << err;
        EXPECT_STREQ(world->outcomeText, "Defeat");
        InGame_Shutdown();
        Fog_SetRevealAll(0);
    }
}

TEST_F(EndRules, NoUnitsBuiltEndsNoBattle)
{
    for (int s = 1; s <= 8; ++s) w()->seatTallies[s].unitsBuilt = 0;
    KitBattle::WipeOut(2);
    KitBattle::WipeOut(3);
    Ticks(3);
    EXPECT_EQ(w()->battleOver, 0);
    EXPECT_EQ(w()->outcome, 0);
}

TEST_F(EndRules, LastEnemyGoneWinsAndAnnouncesTheDeath)
{
    testing::internal::CaptureStderr();
    Ticks(1);
    KitBattle::WipeOut(3);
    Ticks(1);
    EXPECT_EQ(w()->battleOver, 0);  // seat 2 still fights
    KitBattle::WipeOut(2);
    Ticks(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w()->battleOver, 1);
    EXPECT_EQ(w()->winnerTeam, 1);
    EXPECT_EQ(w()->outcome, 1);
    EXPECT_STREQ(InGame_GetBigWord(), KIT_VICTORY_WORD);
    // Seat 3 fell at tick 2: (2 + 3) mod 3 = 2, the third text; seat 2 at
    // tick 3: (3 + 2) mod 3 = 2 again.
    int third = 0, first = 0;
    for (int i = 0; i < Messages_LiveCount(); ++i) {
        third += std::string(Messages_GetEntry(i)->text) == KIT_DEATH_TEXT_3;
        first += std::string(Messages_GetEntry(i)->text).rfind("A realm", 0) == 0;
    }
    EXPECT_EQ(third, 2);
    EXPECT_EQ(first, 0);
    EXPECT_NE(err.find("Skirmish: Victory for seat 1 at tick 3"), std::string::npos) << err;
}

// A fallen seat is heard, unless the lockstep is more than 60 ticks
// behind and catching up.
TEST_F(EndRules, AFallenSeatIsHeardUnlessTheLockstepIsFarBehind)
{
    ASSERT_EQ(VGR_Sound_Init(), 0);
    auto fallenVoices = [] {
        SoundSample *fallen = nullptr;
        if (!SoundCache_Find("#fallen", &fallen)) return 0;
        int n = 0;
        for (int v = 0; v < SOUND_VOICE_SLOTS; ++v) {
            const SoundVoice *voice = Sound_GetVoice(v);
            n += voice && voice->active && voice->sample == fallen;
        }
        return n;
    };
    Ticks(1);
    const int before = Messages_LiveCount();
    testing::internal::CaptureStderr();
    g_FakeMatch.buffered = 61;
    KitBattle::WipeOut(3);
    Ticks(1);
    EXPECT_EQ(Messages_LiveCount(), before + 1) << "the death is announced";
    EXPECT_EQ(fallenVoices(), 0) << "far behind: silent";
    g_FakeMatch.buffered = 60;
    KitBattle::WipeOut(2);
    Ticks(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Messages_LiveCount(), before + 2);
    EXPECT_EQ(fallenVoices(), 1);
    Sound_StopAll();
    Sound_Shutdown();
}

TEST_F(EndRules, DeathTextIndexAndPlainTextName)
{
    char line[298];
    struct Case {
        int seat;
        int32_t tick;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {2, 100, "Lord2", KIT_DEATH_TEXT_1},        // (100 + 2) mod 3 = 0
        {3, 100, "Lord3", "Lord3 has been vanquished."},
        {3, 100, "", "Player has been vanquished."},
        {3, 100, "%n%s%d", "%n%s%d has been vanquished."},  // a name is never a format
        {1, 101, "Lord1", KIT_DEATH_TEXT_1},  // (101 + 1) mod 3 = 0
        {1, 103, "Lord1", KIT_DEATH_TEXT_3},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(InGame_DeathText(c.seat, c.tick, c.name, line, sizeof line), 1);
        EXPECT_STREQ(line, c.expected) << c.seat << " at " << c.tick;
    }
    // Without the table there is no death line, and nothing breaks.
    InGame_FreeDeathTexts();
    EXPECT_EQ(InGame_DeathText(2, 100, "Lord2", line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(EndRules, MissionOutcomeIsSetOnceVictoryOverDefeat)
{
    InGame_SetMissionOutcome(w(), 0, 0, 5);
    EXPECT_EQ(w()->battleOver, 0);
    InGame_SetMissionOutcome(w(), 1, 1, 7);
    EXPECT_EQ(w()->outcome, 1);
    EXPECT_EQ(w()->endTick, 7);
    EXPECT_STREQ(w()->outcomeText, "Victory");
    InGame_SetMissionOutcome(w(), 0, 1, 9);
    EXPECT_EQ(w()->outcome, 1);
    EXPECT_EQ(w()->endTick, 7);
}

TEST_F(EndRules, MissionConditionsLatchByKindAndSkipTheSkirmishEnd)
{
    MissionCondition conditions[3] = {};
    conditions[0].kind = MC_DESTROY_ALL_UNITS;  // holds only while no enemy is left
    std::strcpy(conditions[0].name, "DestroyAllUnits");
    conditions[1].kind = MC_KILL_ALL_MOBILE;  // stays met
    std::strcpy(conditions[1].name, "KillAllMobileUnits");
    conditions[2].kind = MC_VICTORY_TIMER;
    conditions[2].num1 = 100000;
    std::strcpy(conditions[2].name, "VictoryTimer");
    w()->mission.conditions = conditions;
    w()->mission.conditionCount = 3;
    testing::internal::CaptureStderr();
    Ticks(1);
    EXPECT_EQ(w()->missionTick, 1);
    EXPECT_EQ(w()->skirmishTick, 0);
    KitBattle::WipeOut(2);
    KitBattle::WipeOut(3);
    Ticks(1);
    EXPECT_EQ(w()->conditionMetNow[0], 1);
    EXPECT_EQ(w()->conditionMetNow[1], 1);
    EXPECT_EQ(w()->conditionsMet, 2);
    // An enemy unit appears again.
    ASSERT_GE(Units_Spawn(Units_FindDefByName("SELSWORD"), 2, 1, 40 * 16, 40 * 16), 0);
    Ticks(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w()->conditionMetNow[0], 0);
    EXPECT_EQ(w()->conditionMetNow[1], 1);
    EXPECT_EQ(w()->conditionsMet, 1);
    EXPECT_EQ(w()->battleOver, 0);  // the timer is not met
    EXPECT_EQ(err.find("Skirmish ended"), std::string::npos) << err;
    EXPECT_NE(err.find("Mission condition met: KillAllMobileUnits"), std::string::npos) << err;
    // The defeat condition ends it once.
    conditions[2].kind = MC_DEATH_TIMER;
    conditions[2].defeat = 1;
    conditions[2].num1 = 0;
    Ticks(2);
    EXPECT_EQ(w()->outcome, -1);
    EXPECT_EQ(w()->endTick, 4);
    w()->mission.conditions = nullptr;
    w()->mission.conditionCount = 0;
}

// A mission whose placements all failed: the unit table never held a unit,
// and its timer still ends it.
TEST(EndRulesMission, ATimerEndsAMissionWithNoUnitPlaced)
{
    AppContext app{};
    KitBattle battle(2, 4242, /*spawn=*/false);
    ASSERT_TRUE(battle.ok());
    int32_t count = -1;
    Units_GetTable(&count);
    ASSERT_EQ(count, 0);
    ASSERT_EQ(InGame_Init(&app), 0);
    struct Case {
        int kind, defeat, outcome;
        const char *word;
    };
    for (const Case c : {Case{MC_VICTORY_TIMER, 0, 1, "Victory"}, Case{MC_DEATH_TIMER, 1, -1, "Defeat"}}) {
        SCOPED_TRACE(c.word);
        GameWorld *w = battle.world();
        MissionCondition condition{};
        condition.kind = c.kind;
        condition.defeat = c.defeat;
        condition.num1 = 1;  // one second
        std::strcpy(condition.name, c.defeat ? "DeathTimerRunsOut" : "VictoryTimerRunsOut");
        w->mission.conditions = &condition;
        w->mission.conditionCount = 1;
        w->missionTick = w->missionSeconds = 0;
        w->battleOver = 0;
        w->outcome = 0;
        std::memset(w->conditionMetNow, 0, sizeof w->conditionMetNow);
        for (int i = 0; i < 59; ++i) Battle_RunTick();
        EXPECT_EQ(w->battleOver, 0);
        Battle_RunTick();
        EXPECT_EQ(w->battleOver, 1);
        EXPECT_EQ(w->outcome, c.outcome);
        EXPECT_STREQ(w->outcomeText, c.word);
        EXPECT_EQ(w->endTick, 60);
        w->mission.conditions = nullptr;
        w->mission.conditionCount = 0;
    }
}

int g_inits;
const ViewBackend kTest3D = {
    "3d",
    [](AppContext *) {
        ++g_inits;
        return 0;
    },
    [](AppContext *) {},
    [](GameWorld *, AppContext *, const CanvasRect *) {},
    [](GameWorld *, AppContext *, int, int, int32_t *, int32_t *) { return 0; },
    [](GameWorld *, AppContext *, int, int) { return -1; },
    [](GameWorld *, int, int) {},
};

TEST_F(EndRules, View3DSwitchTwiceSaysItOnce)
{
    // The real 3D view cannot start here: the classic view stays.
    testing::internal::CaptureStderr();
    EXPECT_EQ(InGame_SetView3D(1), 0);
    EXPECT_EQ(InGame_Is3DView(), 0);
    EXPECT_STREQ(g_TimedMessage, "The 3D view needs OpenGL, which this machine could not provide.");
    InGame_SetView3DBackend(&kTest3D);
    g_inits = 0;
    EXPECT_EQ(InGame_SetView3D(1), 1);
    EXPECT_EQ(InGame_SetView3D(1), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(InGame_Is3DView(), 1);
    EXPECT_EQ(err.find("View: 3d"), err.rfind("View: 3d")) << err;
    EXPECT_NE(err.find("View: 3d"), std::string::npos) << err;
    EXPECT_STREQ(g_TimedMessage, "3D view, experimental. Press V for the classic view.");
    EXPECT_EQ(InGame_SetView3D(0), 1);
    EXPECT_EQ(g_TimedMessage, nullptr);

    // Only the next battle opens in 3D.
    InGame_Shutdown();
    InGame_SetStartIn3D(1);
    ASSERT_EQ(InGame_Init(&app_), 0);
    EXPECT_EQ(InGame_Is3DView(), 1);
    InGame_Shutdown();
    ASSERT_EQ(InGame_Init(&app_), 0);
    EXPECT_EQ(InGame_Is3DView(), 0);
}

}  // namespace
