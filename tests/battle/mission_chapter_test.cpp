// The campaign's first chapter played by the battle tick, as its briefing
// tells it: the hero sent east to the ford meets the lone swordsman there
// only after a long march, and the swordsman is nearly the hero's match:
// fought, he falls and the chapter is won; walked past, he cuts the hero
// down and the chapter is lost.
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
    int meetTick = -1;   // the first tick the two stand within kMeetingRange
    int outcome = 0;     // 1 won, -1 lost, 0 still going
    int endTick = -1;
};

int g_order;      // ORDER_MOVE or ORDER_ATTACK
int g_orderTick;  // given at this tick
ChapterRun *g_chapter;

int SlotOf(int seat)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat) return slot;
    return -1;
}

void Watch(int tick)
{
    const int hero = SlotOf(1), foe = SlotOf(2);
    if (tick == g_orderTick && hero >= 0 && foe >= 0) {
        if (g_order == ORDER_ATTACK) Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, foe, 0, 0);
        else Orders_IssueToUnit(ORDER_MOVE, hero, 16 * KIT_MISSION_FORD_X + 8, 16 * KIT_MISSION_FORD_Z + 8, -1, 0, 0);
    }
    if (hero >= 0 && foe >= 0 && g_chapter->meetTick < 0) {
        const Unit *a = Units_GetRecord(hero), *b = Units_GetRecord(foe);
        if (std::hypot(double(a->x - b->x), double(a->z - b->z)) <= kMeetingRange) g_chapter->meetTick = tick;
    }
    const GameWorld *w = World_Get();
    if (w && w->battleOver && g_chapter->outcome == 0) {
        g_chapter->outcome = w->outcome > 0 ? 1 : -1;
        g_chapter->endTick = int(w->endTick);
    }
}

ChapterRun PlayChapter(int order, int orderTick = 0)
{
    ChapterRun run;
    g_chapter = &run;
    g_order = order;
    g_orderTick = orderTick;
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitCampaign_AddDemo(files, "");
    DetGame game(files);
    EXPECT_TRUE(game.ok());
    Det_RegisterStartupHooks();
    std::string err;
    EXPECT_EQ(Det_StartMission(KIT_FIRST_MISSION, &err), 0) << err;
    DetChain hashes;
    if (World_Get()) Det_RunTicks(120 * kTicksPerSecond, Watch, &hashes);
    World_Destroy(nullptr);
    g_chapter = nullptr;
    return run;
}

}  // namespace

TEST(MissionChapter, TheHeroMeetsTheSwordsmanAtTheFordAfterALongMarch)
{
    const ChapterRun run = PlayChapter(ORDER_MOVE);
    ASSERT_GE(run.meetTick, 0) << "the two never met";
    EXPECT_GE(run.meetTick, 15 * kTicksPerSecond) << "met at " << run.meetTick / kTicksPerSecond << " s";
}

TEST(MissionChapter, FoughtTheSwordsmanFallsAndTheChapterIsWon)
{
    for (int late : {0, 7, 29, 300}) {  // the order given a little later changes nothing
        const ChapterRun run = PlayChapter(ORDER_ATTACK, late);
        EXPECT_EQ(run.outcome, 1) << "ordered at tick " << late << ", ended at tick " << run.endTick;
        EXPECT_GT(run.endTick, run.meetTick);
    }
}

TEST(MissionChapter, WalkingIntoHisBladeTheHeroFallsAndTheChapterIsLost)
{
    const ChapterRun run = PlayChapter(ORDER_MOVE);
    EXPECT_EQ(run.outcome, -1) << "ended at tick " << run.endTick;
    EXPECT_GT(run.endTick, run.meetTick);
}
