// The campaign's chapters played by the battle tick, as their briefings tell
// them. The first: the lone swordsman keeps the ford; the hero sent east
// meets him there only after a long march, and the swordsman is nearly the
// hero's match: fought, he falls and the chapter is won; left alone, he
// keeps his post and nothing happens. The second: the watch on the ridge
// keeps two posts far apart; taken one after the other, it falls, and the
// second watcher stands at his post while the hero fights the first; walked
// past, the two cut the hero down together. The third: the fire burns on the
// battlefield; the hero sent to it gets there before the torchbearer; left
// standing, the torchbearer is seen coming once he sets out, reaches the
// fire and the chapter is lost with the hero alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "battle/orders.h"
#include "datakit/campaign_kit.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "determinism/scenarios.h"
#include "units/hostility.h"
#include "units/unit_table.h"
#include "units/unit_defs.h"
#include "world/features.h"
#include "world/moveclass.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

constexpr int kTicksPerSecond = 60;
constexpr int kMeetingRange = 48;  // two blade lengths: the two are at grips

// How far a foe strays from his post, in world units along the farther axis.
int Stray(const Unit *u, int postX, int postZ) { return std::max(std::abs(u->x - postX), std::abs(u->z - postZ)); }

struct ChapterRun {
    int meetTick = -1;   // the first tick the hero and the first foe stand within kMeetingRange
    int outcome = 0;     // 1 won, -1 lost, 0 still going
    int endTick = -1;
    bool heroAliveAtEnd = false;
    int heroHpAtEnd = 0;
    int foesAtStart = 0;
    // The foes' slots and posts (where each stood at the start), by placement.
    std::vector<int> foeSlots;
    std::vector<std::pair<int, int>> posts;
    int firstStray = 0;             // the farthest the first foe strayed from his post
    int firstFoughtTicks = 0;       // ticks the first foe lived wounded: the hero fighting him
    int secondStrayWhileFirst = 0;  // the farthest the second strayed in those ticks
    bool secondTookTarget = false;  // the second took a target in those ticks
    // The first foe as the player sees him (the local seat's view).
    int firstSeenFromTick = -1;     // the first tick he was in sight
    int firstSeenTicks = 0;
    std::pair<int, int> firstSeenFrom{}, firstSeenLast{};  // where he stood when first and last seen
    int heroWadingTicks = 0;  // ticks the hero stood in water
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

void WatchFoes(int tick)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    ChapterRun &c = *g_chapter;
    if (tick == 0)
        for (int slot = 0; slot < count; ++slot)
            if (units[slot].state == UNIT_ALIVE && units[slot].owner == 2) {
                c.foeSlots.push_back(slot);
                c.posts.push_back({units[slot].x, units[slot].z});
            }
    auto alive = [&](size_t k) {
        return k < c.foeSlots.size() && units[c.foeSlots[k]].state == UNIT_ALIVE ? &units[c.foeSlots[k]] : nullptr;
    };
    const Unit *first = alive(0), *second = alive(1);
    const GameWorld *w = World_Get();
    if (first && !(w && w->battleOver)) {
        c.firstStray = std::max(c.firstStray, Stray(first, c.posts[0].first, c.posts[0].second));
        if (Units_IsVisibleToPlayer(1, c.foeSlots[0])) {
            if (c.firstSeenFromTick < 0) {
                c.firstSeenFromTick = tick;
                c.firstSeenFrom = {first->x, first->z};
            }
            c.firstSeenLast = {first->x, first->z};
            ++c.firstSeenTicks;
        }
    }
    if (first && first->hp < first->maxHp && second) {
        ++c.firstFoughtTicks;
        c.secondStrayWhileFirst = std::max(c.secondStrayWhileFirst, Stray(second, c.posts[1].first, c.posts[1].second));
        c.secondTookTarget = c.secondTookTarget || second->targetSlot >= 0;
    }
}

void Watch(int tick)
{
    const int hero = SlotOf(1), foe = SlotOf(2);
    if (tick == 0) g_chapter->foesAtStart = AliveOf(2);
    WatchFoes(tick);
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
    if (hero >= 0) g_chapter->heroHpAtEnd = Units_GetRecord(hero)->hp;
    if (hero >= 0 && w && w->seaLevel > 0) {
        const Unit *a = Units_GetRecord(hero);
        g_chapter->heroWadingTicks += Terrain_GetHeight(World_Get(), a->x, a->z) < w->seaLevel;
    }
}

// The demo's units and campaign; with the world, its movement classes too.
KitFileList ChapterFiles(bool withWorld = false)
{
    KitFileList files;
    if (withWorld) KitDemo_AddWorld(files, "");
    KitDemo_AddUnits(files, "");
    KitCampaign_AddDemo(files, "");
    return files;
}

// A chapter's mission started on the demo's files (see ChapterFiles); its
// world goes with it.
struct StartedChapter {
    const KitFileList files;
    DetGame game;
    std::string err;
    int rc = -1;
    explicit StartedChapter(const char *mission, bool withWorld = false) : files(ChapterFiles(withWorld)), game(files)
    {
        Det_RegisterStartupHooks();
        if (game.ok()) rc = Det_StartMission(mission, &err);
    }
    ~StartedChapter() { World_Destroy(nullptr); }
    StartedChapter(const StartedChapter &) = delete;
    StartedChapter &operator=(const StartedChapter &) = delete;
};

ChapterRun PlayChapter(const char *mission, Player player, int seconds = 120, bool withWorld = false)
{
    ChapterRun run;
    g_chapter = &run;
    g_player = player;
    {
        const StartedChapter chapter(mission, withWorld);
        EXPECT_TRUE(chapter.game.ok());
        EXPECT_EQ(chapter.rc, 0) << chapter.err;
        DetChain hashes;
        if (World_Get()) Det_RunTicks(seconds * kTicksPerSecond, Watch, &hashes);
    }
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
// Past the first straight on to the watch fire: on the crest the second
// stops the hero with the first at his back.
void WalkThroughTheWatch(int tick, int hero)
{
    if (tick == 0) MoveTo(hero, KIT_RIDGE_FIRE_X, KIT_RIDGE_FIRE_Z);
}

void RunToTheFire(int tick, int hero)
{
    if (tick == 0) MoveTo(hero, KIT_HOLLOW_FIRE_X, KIT_HOLLOW_FIRE_Z);
}
// A player who reads on a while before sending the hero.
void DawdleThenRun(int tick, int hero)
{
    if (tick == 8 * kTicksPerSecond) MoveTo(hero, KIT_HOLLOW_FIRE_X, KIT_HOLLOW_FIRE_Z);
}

}  // namespace

TEST(MissionChapter, TheHeroMeetsTheSwordsmanAtTheFordAfterALongMarch)
{
    const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, MarchToTheFord);
    ASSERT_GE(run.meetTick, 0) << "the two never met";
    EXPECT_GE(run.heroWadingTicks, kTicksPerSecond / 2) << "the hero never waded the river";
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

// The swordsman holds the ford: a hero left standing at the valley's west
// end is never sought out, and a minute later nothing has happened.
TEST(MissionChapter, LeftIdleTheHeroNeitherWinsNorFallsInTheFirstMinute)
{
    const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, nullptr, 60);
    EXPECT_EQ(run.outcome, 0) << "ended at tick " << run.endTick;
    EXPECT_EQ(run.heroHpAtEnd, 600) << "the hero was struck";
    EXPECT_LE(run.firstStray, 16) << "the swordsman left the ford by " << run.firstStray << " units";
    EXPECT_LT(run.meetTick, 0) << "the two met at " << run.meetTick / kTicksPerSecond << " s";
}

// The watch taken one after the other: while the hero fights the swordsman
// on the path, the one by the watch fire stands at his post, unaware.
TEST(MissionChapter, TheSecondWatcherKeepsHisPostWhileTheFirstIsFought)
{
    const ChapterRun run = PlayChapter("hollows2", TakeTheWatch, 120);
    ASSERT_EQ(run.foeSlots.size(), 2u);
    EXPECT_GE(run.firstFoughtTicks, 2 * kTicksPerSecond) << "the hero never fought the first watcher";
    EXPECT_LE(run.secondStrayWhileFirst, 16) << "the second came " << run.secondStrayWhileFirst << " units from his post";
    EXPECT_FALSE(run.secondTookTarget) << "the second took the hero for his target";
    EXPECT_EQ(run.outcome, 1) << "ended at tick " << run.endTick;
}

// The fire the people shelter by stands on the battlefield, where the
// briefing sends the hero.
TEST(MissionChapter, TheLastHollowsFireStandsOnTheBattlefield)
{
    const StartedChapter chapter("hollows3");
    ASSERT_TRUE(chapter.game.ok());
    ASSERT_EQ(chapter.rc, 0) << chapter.err;
    const GameWorld *w = World_Get();
    ASSERT_TRUE(w);
    std::string found;
    int fires = 0;
    for (int i = 0; i < w->featureCount; ++i) {
        const FeatureDef *def = Features_GetDef(w->features[i].definition);
        found += std::string(" ") + (def ? def->name : "?");
        if (!def || std::string(def->name) != KIT_CAMPFIRE) continue;
        ++fires;
        // Its centre is the corner of the fire's cell.
        EXPECT_EQ(w->features[i].x, 16 * KIT_HOLLOW_FIRE_X);
        EXPECT_EQ(w->features[i].z, 16 * KIT_HOLLOW_FIRE_Z);
        EXPECT_TRUE(def->blocking);
    }
    EXPECT_EQ(fires, 1) << "features:" << found;
}

// The torchbearer is seen with the people from the start, standing far
// down the hollow, and then coming up it towards the fire while the hero
// runs there: in sight every tick of the race, seen walking cells on end,
// and still short of the fire when the hero wins it.
TEST(MissionChapter, TheTorchbearerIsSeenComingWhileTheHeroRuns)
{
    const ChapterRun run = PlayChapter("hollows3", RunToTheFire);
    ASSERT_EQ(run.foeSlots.size(), 1u);
    ASSERT_EQ(run.outcome, 1) << "ended at tick " << run.endTick;
    ASSERT_GE(run.firstSeenFromTick, 0) << "the torchbearer was never in sight";
    EXPECT_LE(run.firstSeenFromTick, kTicksPerSecond / 2) << "seen only at tick " << run.firstSeenFromTick;
    EXPECT_GE(run.firstSeenTicks, run.endTick - run.firstSeenFromTick) << "out of sight during the race";
    EXPECT_GE(run.firstSeenFrom.second - run.firstSeenLast.second, 2 * 16)
        << "seen from z " << run.firstSeenFrom.second << " to " << run.firstSeenLast.second;
    EXPECT_GT(run.firstSeenLast.second / 16, KIT_HOLLOW_LOST_Z + 2) << "he was at the fire";
}

// The one the people see coming is the torchbearer, who walks slower than
// the hero.
TEST(MissionChapter, TheLastHollowsFoeIsTheTorchbearer)
{
    const StartedChapter chapter("hollows3");
    ASSERT_TRUE(chapter.game.ok());
    ASSERT_EQ(chapter.rc, 0) << chapter.err;
    const Unit *torch = Units_GetRecord(SlotOf(2)), *hero = Units_GetRecord(SlotOf(1));
    ASSERT_TRUE(torch && hero);
    const UnitDef *def = Units_GetDef(torch->defIndex);
    ASSERT_TRUE(def);
    EXPECT_STREQ(def->unitname, KIT_TORCHBEARER);
    EXPECT_LT(def->maxvelocity, Units_GetDef(hero->defIndex)->maxvelocity);
}

// The first chapter's ford: a river runs across the whole valley between
// the hero and the foe's post, too deep to wade everywhere but at the ford;
// and the hero sent to the foe's post (the demo's movement classes in play)
// wades it and meets him.
TEST(MissionChapter, ARiverWithAFordLiesBetweenTheHeroAndTheFoe)
{
    {
        const StartedChapter chapter(KIT_FIRST_MISSION, true);
        ASSERT_TRUE(chapter.game.ok());
        ASSERT_EQ(chapter.rc, 0) << chapter.err;
        GameWorld *w = World_Get();
        ASSERT_TRUE(w);
        ASSERT_GT(w->seaLevel, 0) << "the valley has no water";
        const Unit *hero = Units_GetRecord(SlotOf(1));
        const MoveClass *walk =
            hero ? MoveClass_Find(&w->moveClasses, Units_GetDef(hero->defIndex)->movementclass) : nullptr;
        ASSERT_TRUE(walk);
        int fordRows = 0;
        for (int z = 0; z < KIT_MISSION_MAP_H; ++z) {
            int wet = 0, deep = 0;
            for (int x = KIT_MISSION_HERO_X + 1; x < KIT_MISSION_FOE_X; ++x) {
                const int depth = MoveClass_WaterDepth(w->seaLevel, Terrain_GetHeight(w, 16 * x + 8, 16 * z + 8));
                wet += depth > 0;
                deep += !MoveClass_PassesWater(walk, w->seaLevel, depth);
            }
            EXPECT_GE(wet, 3) << "row " << z << " has no river";
            fordRows += deep == 0;
        }
        EXPECT_GE(fordRows, 3) << "no ford a swordsman can wade";
        EXPECT_LE(fordRows, 8) << "the river can be waded almost anywhere";
    }
    // Sent to the foe's post, the hero finds the ford and wades it.
    const ChapterRun run = PlayChapter(KIT_FIRST_MISSION, MarchToTheFord, 60, true);
    EXPECT_GE(run.heroWadingTicks, kTicksPerSecond / 2) << "the hero never waded the ford";
    EXPECT_GE(run.meetTick, 0) << "the two never met";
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
                    ChapterCase{"HollowLostByDawdling", "hollows3", DawdleThenRun, 1, -1, true},
                    ChapterCase{"HollowLeftToTheTorch", "hollows3", nullptr, 1, -1, true}),
    [](const testing::TestParamInfo<ChapterCase> &info) { return std::string(info.param.name); });
