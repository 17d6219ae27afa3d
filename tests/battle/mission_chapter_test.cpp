// The campaign's chapters played by the battle tick, as their briefings tell
// them. The first: the hero sent east to the ford meets the lone swordsman
// there only after a long march, and the swordsman is nearly the hero's
// match: fought, he falls and the chapter is won; walked past, he cuts the
// hero down and the chapter is lost. The second: the watch on the ridge,
// taken one after the other, falls; walked past, it cuts the hero down.
// The third: the hero sent to the fire gets there before the torchbearer;
// left standing, the torchbearer reaches it and the chapter is lost with
// the hero alive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "battle/orders.h"
#include "datakit/campaign_kit.h"
#include "datakit/units_demo.h"
#include "determinism/scenarios.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

constexpr int kTicksPerSecond = 60;
constexpr int kMeetingRange = 48;  // two blade lengths: the two are at grips

struct ChapterRun {
    int meetTick = -1;   // the first tick the hero and the first foe stand within kMeetingRange
    int outcome = 0;     // 1 won, -1 lost, 0 still going
    int endTick = -1;
    bool heroAliveAtEnd = false;
    int foesAtStart = 0;
};

// What the player does at each tick, given the hero's slot (the player's
// orders go through the order builders, as input gives them).
using Player = void (*)(int tick, int hero);

Player g_player;
ChapterRun *g_chapter;

int SlotOf(int seat)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat) return slot;
    return -1;
}

void MoveTo(int hero, int cellX, int cellZ) { Orders_IssueToUnit(ORDER_MOVE, hero, 16 * cellX + 8, 16 * cellZ + 8, -1, 0, 0); }

int AliveOf(int seat)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int slot = 0; slot < count; ++slot) n += units[slot].state == UNIT_ALIVE && units[slot].owner == seat;
    return n;
}

void Watch(int tick)
{
    const int hero = SlotOf(1), foe = SlotOf(2);
    if (tick == 0) g_chapter->foesAtStart = AliveOf(2);
    if (hero >= 0 && g_player) g_player(tick, hero);
    if (hero >= 0 && foe >= 0 && g_chapter->meetTick < 0) {
        const Unit *a = Units_GetRecord(hero), *b = Units_GetRecord(foe);
        if (std::hypot(double(a->x - b->x), double(a->z - b->z)) <= kMeetingRange) g_chapter->meetTick = tick;
    }
    const GameWorld *w = World_Get();
    if (w && w->battleOver && g_chapter->outcome == 0) {
        g_chapter->outcome = w->outcome > 0 ? 1 : -1;
        g_chapter->endTick = int(w->endTick);
        g_chapter->heroAliveAtEnd = hero >= 0;
    }
}

ChapterRun PlayChapter(const char *mission, Player player)
{
    ChapterRun run;
    g_chapter = &run;
    g_player = player;
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitCampaign_AddDemo(files, "");
    DetGame game(files);
    EXPECT_TRUE(game.ok());
    Det_RegisterStartupHooks();
    std::string err;
    EXPECT_EQ(Det_StartMission(mission, &err), 0) << err;
    DetChain hashes;
    if (World_Get()) Det_RunTicks(120 * kTicksPerSecond, Watch, &hashes);
    World_Destroy(nullptr);
    g_chapter = nullptr;
    g_player = nullptr;
    return run;
}

// The first chapter's attack, given at this tick.
int g_attackTick;

void MarchToTheFord(int tick, int hero)
{
    if (tick == 0) MoveTo(hero, KIT_MISSION_FORD_X, KIT_MISSION_FORD_Z);
}
void StrikeTheSwordsman(int tick, int hero)
{
    const int foe = SlotOf(2);
    if (tick == g_attackTick && foe >= 0) Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, foe, 0, 0);
}

// The watch taken one after the other: the first foe standing (the one on
// the path), and once he is down the next.
void TakeTheWatch(int tick, int hero)
{
    static int target;
    if (tick == 0) target = -1;
    const Unit *u = target >= 0 ? Units_GetRecord(target) : nullptr;
    if (u && u->state == UNIT_ALIVE) return;
    target = SlotOf(2);
    if (target >= 0) Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, target, 0, 0);
}
// Up the path past the first to the watch fire, never striking.
void WalkThroughTheWatch(int tick, int hero)
{
    if (tick == 0) MoveTo(hero, KIT_RIDGE_FIRE_X, KIT_RIDGE_FIRE_Z);
}

void RunToTheFire(int tick, int hero)
{
    if (tick == 0) MoveTo(hero, KIT_HOLLOW_FIRE_X, KIT_HOLLOW_FIRE_Z);
}

}  // namespace

TEST(MissionChapter, TheHeroMeetsTheSwordsmanAtTheFordAfterALongMarch)
{
    const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, MarchToTheFord);
    ASSERT_GE(run.meetTick, 0) << "the two never met";
    EXPECT_GE(run.meetTick, 15 * kTicksPerSecond) << "met at " << run.meetTick / kTicksPerSecond << " s";
}

TEST(MissionChapter, FoughtTheSwordsmanFallsAndTheChapterIsWon)
{
    for (int late : {0, 7, 29, 300}) {  // the order given a little later changes nothing
        g_attackTick = late;
        const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, StrikeTheSwordsman);
        EXPECT_EQ(run.outcome, 1) << "ordered at tick " << late << ", ended at tick " << run.endTick;
        EXPECT_GT(run.endTick, run.meetTick);
    }
}

TEST(MissionChapter, WalkingIntoHisBladeTheHeroFallsAndTheChapterIsLost)
{
    const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, MarchToTheFord);
    EXPECT_EQ(run.outcome, -1) << "ended at tick " << run.endTick;
    EXPECT_GT(run.endTick, run.meetTick);
}

// Each later chapter played as its briefing says, and against it.
struct ChapterCase {
    const char *name;
    const char *mission;
    Player player;
    int foes;             // the enemy's units at the start
    int outcome;          // 1 won, -1 lost
    bool heroAliveAtEnd;  // a loss with the hero standing: the task failed, not the hero
};
void PrintTo(const ChapterCase &c, std::ostream *os) { *os << c.name; }

class MissionChapterTask : public testing::TestWithParam<ChapterCase> {};

TEST_P(MissionChapterTask, EndsAsItsBriefingTells)
{
    const ChapterCase &c = GetParam();
    const ChapterRun run = PlayChapter(c.mission, c.player);
    EXPECT_EQ(run.foesAtStart, c.foes);
    EXPECT_EQ(run.outcome, c.outcome) << "ended at tick " << run.endTick;
    EXPECT_EQ(run.heroAliveAtEnd, c.heroAliveAtEnd);
    // Not at once: every chapter is a march before it is anything else.
    EXPECT_GE(run.endTick, 3 * kTicksPerSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Chapters, MissionChapterTask,
    testing::Values(ChapterCase{"RidgeTakenOneAfterTheOther", "hollows2", TakeTheWatch, 2, 1, true},
                    ChapterCase{"RidgeWalkedThrough", "hollows2", WalkThroughTheWatch, 2, -1, false},
                    ChapterCase{"HollowReachedFirst", "hollows3", RunToTheFire, 1, 1, true},
                    ChapterCase{"HollowLeftToTheTorch", "hollows3", nullptr, 1, -1, true}),
    [](const testing::TestParamInfo<ChapterCase> &info) { return std::string(info.param.name); });
