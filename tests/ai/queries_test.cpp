// The computer player's common queries over the real unit table and the
// kit's AI tech tree: economy definitions, home, the census of the tree and
// its variants, fighter factories, the count cache against plain counting,
// limits, landing spots and the trace switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "support/envguard.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"

namespace {

int Def(const char *name) { return KitAIWorld::Def(name); }
// A writable reference into the live table, so a change made through it is seen by the queries
// that follow, until the next KitAIWorld brings fresh definitions.
UnitDef &D(const char *name) { return *Units_GetDef(Def(name)); }

class AIQueries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world_.ok()); }
    // Built anew for each test, so placed units, swapped lists and edited definitions do not carry
    // over.
    KitAIWorld world_;
};

// The other fields are zero, so whatever a case sets on top is what decides its answer.
UnitDef Plain(const char *unitname, const char *category)
{
    UnitDef d{};
    std::strcpy(d.unitname, unitname);
    std::strcpy(d.category, category);
    return d;
}

}  // namespace

TEST(AIEconomyDef, Table)
{
    struct Case {
        const char *name;
        UnitDef def;
        int want;
    };
    // Takes the definition by value: the change lands in a copy and the shared plain one stays
    // empty for the next row.
    auto with = [](UnitDef d, const std::function<void(UnitDef &)> &f) {
        f(d);
        return d;
    };
    const UnitDef plain = Plain("HUT", "STRUCTURE");
    // One nonzero store or income is enough, and so is LODE or MANA inside the name. The
    // exclusions outrank both: LODEKING and MANAQUEEN contain such a word, and the Monarch stores
    // 50 mana, yet they give 0.
    const std::vector<Case> cases = {
        {"nothing", plain, 0},
        {"mana store", with(plain, [](UnitDef &d) { d.maxmana = 1; }), 1},
        {"mana recharge", with(plain, [](UnitDef &d) { d.manarechargerate = 0.25f; }), 1},
        {"vethrite store", with(plain, [](UnitDef &d) { d.vethritestorage = 5; }), 1},
        {"vethrite income", with(plain, [](UnitDef &d) { d.vethriteincome = 0.5f; }), 1},
        {"LODE in the name", Plain("XLODEX", ""), 1},
        {"MANA in the name", Plain("MANAWELL", ""), 1},
        {"names are case-sensitive", Plain("Lodestone", ""), 0},
        {"a Monarch that stores mana", with(Plain("HUT", "LAND Monarch"), [](UnitDef &d) { d.maxmana = 50; }), 0},
        {"a KING", Plain("LODEKING", ""), 0},
        {"a QUEEN", Plain("MANAQUEEN", ""), 0},
        {"a builder that makes mana", with(plain, [](UnitDef &d) {
             // The recharge of 2 would qualify on its own; the build capability overrules it.
             d.capabilities = UNITCAP_BUILD;
             d.manarechargerate = 2;
         }), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_IsEconomyDef(&c.def), c.want) << c.name;
    EXPECT_EQ(AI_IsEconomyDef(nullptr), 0);
}

TEST_F(AIQueries, NearHome)
{
    // Seats 1 and 3 share team 1 and seat 2 is on team 2, which decides whose home can spoil the
    // answer.
    world_.Seat(1, LINEUP_COMPUTER, 1);
    world_.Seat(2, LINEUP_HUMAN, 2);
    world_.Seat(3, LINEUP_HUMAN, 1);
    auto home = [](int seat, int x, int z) {
        g_AIPlayers[seat].homeValid = 1;
        g_AIPlayers[seat].homeX = x;
        g_AIPlayers[seat].homeZ = z;
    };
    EXPECT_EQ(AI_IsNearHome(1, 50000, 50000, 0), 1) << "no home known";
    home(1, 1000, 1000);
    // Point 900 east of home; seat 2's home 1700 east of the point.
    home(2, 1000 + 900 + 1700, 1000);
    struct Case {
        const char *name;
        int32_t x, z, radius;
        int want;
    };
    // Up to 480 the radius is not needed: exactly 480 passes with radius 0. Farther out the radius
    // must reach the point and no enemy home may be too close to it. Both points 900 away fit into
    // 1280, but seat 2's home is 1700 from the first and about 2751 from the second. In the last
    // row 1000 - INT32_MIN does not fit 32 bits, so the distance needs wider arithmetic.
    const std::vector<Case> cases = {
        {"300 away, radius 200: the 480 rule", 1300, 1000, 200, 1},
        {"480 exactly", 1000, 1480, 0, 1},
        {"481 with radius 480", 1000, 1481, 480, 0},
        {"900 away, radius 1280, enemy home 1700 beyond", 1900, 1000, 1280, 0},
        {"900 away, radius 1280, enemy home far", 1000, 1900, 1280, 1},
        {"beyond the radius", 1000, 3000, 1280, 0},
        {"whole-range point", INT32_MIN, INT32_MAX, INT32_MAX, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_IsNearHome(1, c.x, c.z, c.radius), c.want) << c.name;

    // Asks again for the point the table refused. Each flag is put back before the next is set, so
    // defeated and out are shown to lift the refusal separately.
    world_->seatTallies[2].defeated = 1;
    EXPECT_EQ(AI_IsNearHome(1, 1900, 1000, 1280), 1) << "the enemy is eliminated";
    world_->seatTallies[2].defeated = 0;
    world_->seatOut[2] = 1;
    EXPECT_EQ(AI_IsNearHome(1, 1900, 1000, 1280), 1) << "the enemy is out";
    world_->seatOut[2] = 0;
    g_AIPlayers[2].homeValid = 0;
    // The same place seat 2's home had, now held by a teammate, so the team alone makes the
    // difference.
    home(3, 1000 + 900 + 1700, 1000);
    EXPECT_EQ(AI_IsNearHome(1, 1900, 1000, 1280), 1) << "a teammate's home does not count";
    EXPECT_EQ(AI_IsHostile(1, 2), 1);
    EXPECT_EQ(AI_IsHostile(1, 3), 0);
    EXPECT_EQ(AI_IsHostile(1, 1), 0);
}

TEST_F(AIQueries, CensusOfTheKitTree)
{
    AI_CensusDefs();
    // Flags travel up the build chain: the ferry in its list gives the yard its ferry flags, and
    // those give the wright, which builds the yard, both of its own. Units with no part in that
    // chain stay 0.
    const std::vector<std::pair<const char *, int>> want = {
        {"SELMONARCH", 0},
        {"SELBUILDER", 0},
        {"SELLODE", 0},
        {"SELSHRINE", 0},
        {"SELBARRACKS", 0},
        {"SELSWORD", 0},
        {"SELARCHER", 0},
        {"SELTOWER", 0},
        {"SELWRIGHT", CENSUS_MAKES_YARD | CENSUS_NAVAL_FOUNDER},
        {"SELYARD", CENSUS_MAKES_FERRY | CENSUS_FERRY_YARD | CENSUS_MAKES_WARSHIP | CENSUS_ONLY_NAVAL},
        {"SELFERRY", CENSUS_FERRY},
        {"SELWARSHIP", CENSUS_WARSHIP},
        {"SELMAGE", 0},
        {"SELGOLEM", 0},
    };
    // A definition added to the kit tree fails here until it gets a row above.
    ASSERT_EQ(Units_GetDefCount(), int(want.size()));
    for (const auto &[name, flags] : want) {
        EXPECT_EQ(g_AIDefCensus.flags[Def(name)], flags) << name;
        // Asks for the eight bits one by one, so the query must test the given bit and not just
        // whether any flag is set.
        for (int bit = 1; bit < 256; bit <<= 1) EXPECT_EQ(AI_DefHasCensusFlag(Def(name), bit), (flags & bit) != 0);
    }
    // Indexes outside the table answer 0 even for the full mask.
    EXPECT_EQ(AI_DefHasCensusFlag(600, 0xFF), 0);
    EXPECT_EQ(AI_DefHasCensusFlag(-1, 0xFF), 0);

    // Computed once: a changed definition shows only after the state clears.
    D("SELFERRY").transportcapacity = 0;
    AI_CensusDefs();
    EXPECT_EQ(AI_DefHasCensusFlag(Def("SELFERRY"), CENSUS_FERRY), 1);
    AI_ClearState();
    AI_CensusDefs();
    EXPECT_EQ(AI_DefHasCensusFlag(Def("SELFERRY"), CENSUS_FERRY), 0);
    // The yard's remaining flags rest on the warship and on its list still being naval throughout.
    // The wright loses both of its flags, since they hang on the yard making a ferry and not on
    // the yard being naval.
    EXPECT_EQ(g_AIDefCensus.flags[Def("SELYARD")], CENSUS_MAKES_WARSHIP | CENSUS_ONLY_NAVAL);
    EXPECT_EQ(g_AIDefCensus.flags[Def("SELWRIGHT")], 0);
}

TEST(AICensus, Variants)
{
    // Flight, the transport capability and a capacity above zero together make the sword a ferry.
    // It edits the definitions of whichever world is live when it runs.
    const auto flyingTransport = [] {
        UnitDef &d = D("SELSWORD");
        d.canfly = 1;
        d.capabilities |= UNITCAP_TRANSPORT;
        d.transportcapacity = 2;
    };
    struct Case {
        const char *name;
        std::function<void()> change;
        const char *def;
        int want;
    };
    // The first three rows make the same change and look one step further up each time: the sword,
    // the barracks that makes it, the builder that makes the barracks. Most later rows take away a
    // single condition and expect the flag to go. Whether a movement class is naval is looked up
    // in the world, hence 0 for the yard without one.
    const std::vector<Case> cases = {
        {"a flying transport needs no water", flyingTransport, "SELSWORD", CENSUS_FERRY},
        {"...and makes its land factory a ferry yard", flyingTransport, "SELBARRACKS",
         CENSUS_MAKES_FERRY | CENSUS_FERRY_YARD},
        {"...and its mobile builders found yards", flyingTransport, "SELBUILDER",
         CENSUS_MAKES_YARD | CENSUS_NAVAL_FOUNDER},
        {"a commander never ferries", [] { D("SELFERRY").commander = 1; }, "SELFERRY", 0},
        {"a parked boat never ferries", [] { D("SELFERRY").maxvelocity = 0; }, "SELFERRY", 0},
        {"a class without MinWaterDepth is land", [] { std::strcpy(D("SELWARSHIP").movementclass, "KBOT1"); },
         "SELWARSHIP", 0},
        {"a class the world lacks is land", [] { std::strcpy(D("SELWARSHIP").movementclass, "NOSUCH"); },
         "SELWARSHIP", 0},
        {"an armed builder is no warship", [] { D("SELWARSHIP").capabilities |= UNITCAP_BUILD; }, "SELWARSHIP", 0},
        {"no world, no navy", [] { g_World = nullptr; }, "SELYARD", 0},
        {"a mobile maker of a mobile ferry maker founds", [] {
             // The wright itself makes ferries: it gets 0x02 and the monarch,
             // which builds it, 0x80.
             AI_SetBuildablesSource(
                 [](int def, int32_t *out, int max) {
                     if (def == Def("SELWRIGHT") && max > 0) {
                         out[0] = Def("SELFERRY");
                         return 1;
                     }
                     // Other definitions keep the tree's list, so the monarch still builds the
                     // wright.
                     return KitAIWorld::TreeList(def, out, max);
                 },
                 nullptr);
         }, "SELMONARCH", CENSUS_NAVAL_FOUNDER},
        {"list entries outside the table are skipped; 0x40 counts every naval entry", [] {
             AI_SetBuildablesSource(
                 [](int def, int32_t *out, int max) {
                     // Three entries are written below, so a shorter buffer is left to the tree's
                     // own list.
                     if (def != Def("SELWRIGHT") || max < 3) return KitAIWorld::TreeList(def, out, max);
                     out[0] = -5;
                     out[1] = 700;
                     // The one valid entry. It still earns CENSUS_ONLY_NAVAL, so the two skipped
                     // ones must not count as land units.
                     out[2] = Def("SELWARSHIP");
                     return 3;
                 },
                 nullptr);
         }, "SELWRIGHT", CENSUS_MAKES_WARSHIP | CENSUS_ONLY_NAVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh definitions and lists for every case.
        KitAIWorld fresh;
        ASSERT_TRUE(fresh.ok());
        // Has to run between the fresh world and the census: earlier there are no definitions to
        // edit, and afterwards the flags are computed and kept.
        c.change();
        AI_CensusDefs();
        EXPECT_EQ(g_AIDefCensus.flags[Def(c.def)], c.want);
    }
}

TEST_F(AIQueries, FighterFactories)
{
    // Making fighters takes a building with a fighter in its list. Mobile builders give 0 whatever
    // they can build, and so does the warship, which is a fighter but makes none.
    const std::vector<std::pair<const char *, int>> want = {
        {"SELBARRACKS", 1}, {"SELYARD", 1},   {"SELTOWER", 0},  {"SELLODE", 0},     {"SELSHRINE", 0},
        {"SELBUILDER", 0},  {"SELMONARCH", 0}, {"SELWRIGHT", 0}, {"SELWARSHIP", 0},
    };
    for (const auto &[name, factory] : want) {
        EXPECT_EQ(AI_CanMakeFighters(Def(name)), factory) << name;
        EXPECT_EQ(AI_IsFactoryDef(Def(name)), factory) << name;
    }
    EXPECT_EQ(AI_CanMakeFighters(-1), 0);
    EXPECT_EQ(AI_CanMakeFighters(600), 0);
    // The mission bars the warship: the yard's allowed list holds only the
    // unarmed ferry.
    AI_SetBuildablesSource(KitAIWorld::TreeList, [](int def, int32_t *out, int max) {
        // Filters the list in place; kept never runs ahead of i, so no entry is overwritten before
        // it has been read.
        int n = KitAIWorld::TreeList(def, out, max), kept = 0;
        for (int i = 0; i < n; i++)
            if (out[i] != Def("SELWARSHIP")) out[kept++] = out[i];
        return kept;
    });
    EXPECT_EQ(AI_CanMakeFighters(Def("SELYARD")), 0);
    // An "ATTACK" category makes an unarmed walker a fighter.
    std::strcpy(D("SELFERRY").category, "SHIP ATTACK");
    // The yard has now answered 1, 0 and 1 within one test, so the result must follow the current
    // lists and categories and not be remembered from the first call.
    EXPECT_EQ(AI_CanMakeFighters(Def("SELYARD")), 1);
}

TEST_F(AIQueries, CountsWithAndWithoutTheCache)
{
    world_.Seat(1, LINEUP_COMPUTER);
    const int sword = Def("SELSWORD"), lode = Def("SELLODE"), barracks = Def("SELBARRACKS");
    KitAIWorld::Place("SELSWORD", 1, 100, 100);
    KitAIWorld::Place("SELSWORD", 1, 120, 100);
    KitAIWorld::Place("SELSWORD", 1, 140, 100, [](Unit &u) { u.underConstruction = 1; });
    KitAIWorld::Place("SELSWORD", 1, 160, 100, [](Unit &u) { u.state = UNIT_CARRIED; });
    KitAIWorld::Place("SELSWORD", 1, 180, 100, [](Unit &u) { u.state = UNIT_DYING; });
    KitAIWorld::Place("SELSWORD", 2, 200, 100);
    // A builder about to start a sword, and one whose nanoframe stands.
    KitAIWorld::Place("SELBUILDER", 1, 220, 100, [sword](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.buildSitePending = 1;
        u.buildSiteDef = int16_t(sword);
    });
    KitAIWorld::Place("SELBUILDER", 1, 240, 100, [sword](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.buildSitePending = 1;
        u.buildSiteDef = int16_t(sword);
        // With a target slot set, the started unit is in the table and counted there. Counting the
        // order as well would give six swords.
        u.buildTargetSlot = 0;
    });
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);

    auto counts = [&](int def) {
        // Starting at -1 shows that both results are written even for an unknown definition, which
        // must give 0 and 0.
        int32_t t = -1, f = -1;
        AI_CountDefs(units, count, 1, def, &t, &f);
        return std::make_pair(t, f);
    };
    // Plain counting, the cache closed: five swords, three finished.
    EXPECT_EQ(AI_CountOwnDefsCache(units, count, 1), 0);
    // Total: two standing, one under construction, one carried and one ordered. Finished: the two
    // standing and the carried one. The dying sword and seat 2's are in neither.
    EXPECT_EQ(counts(sword), std::make_pair(5, 3));
    EXPECT_EQ(counts(Def("SELBUILDER")), std::make_pair(2, 2));
    EXPECT_EQ(counts(600), std::make_pair(0, 0));

    AI_OpenThinkCaches(units, count, 1);
    // The cache is good for one seat, one table and no fewer slots than it was built for. Each
    // call breaks one of these and must be refused, not answered with the wrong counts.
    EXPECT_EQ(AI_CountOwnDefsCache(units, count, 2), 0) << "another seat";
    EXPECT_EQ(AI_CountOwnDefsCache(units, count - 1, 1), 0) << "fewer slots";
    EXPECT_EQ(AI_CountOwnDefsCache(units + 1, count, 1), 0) << "another table";
    EXPECT_EQ(AI_CountOwnDefsCache(units, count, 1), 1);
    EXPECT_EQ(g_AICountCache.builtFor, count);
    EXPECT_EQ(counts(sword), std::make_pair(5, 3));
    // Sword orders and frames are neither economy nor factory, so both marks stay clear.
    EXPECT_EQ(g_AICountCache.economyUnderWay, 0);
    EXPECT_EQ(g_AICountCache.factoryUnderWay, 0);

    // Slots above the cached count are scanned on each call.
    KitAIWorld::Place("SELSWORD", 1, 260, 100);
    KitAIWorld::Place("SELBUILDER", 1, 280, 100, [barracks](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.buildSitePending = 1;
        u.buildSiteDef = int16_t(barracks);
    });
    // Fetched again because the count taken earlier does not include the two new slots.
    units = Units_GetTable(&count);
    // The cached 5 and 3 plus one finished sword found in the slots above the cached count.
    EXPECT_EQ(counts(sword), std::make_pair(6, 4));
    // The order in the new builder's slot is found by the same scan: one in total, none finished.
    EXPECT_EQ(counts(barracks), std::make_pair(1, 0));
    EXPECT_EQ(g_AICountCache.factoryUnderWay, 0) << "built once a think";

    // A new think: a factory and a lode under way are classified.
    KitAIWorld::Place("SELLODE", 1, 300, 100, [](Unit &u) { u.underConstruction = 1; });
    units = Units_GetTable(&count);
    // Closing and opening again stands for the next think; the cache is then rebuilt over the full
    // table, new slots included.
    AI_CloseThinkCaches();
    EXPECT_EQ(AI_CountOwnDefsCache(units, count, 1), 0) << "closed";
    AI_OpenThinkCaches(units, count, 1);
    EXPECT_EQ(counts(sword), std::make_pair(6, 4));
    EXPECT_EQ(counts(lode), std::make_pair(1, 0));
    EXPECT_EQ(g_AICountCache.economyUnderWay, 1);
    // The barracks order alone sets this; no frame of it stands yet.
    EXPECT_EQ(g_AICountCache.factoryUnderWay, 1);
    // The cache is global, so it is closed before the next test places its own units.
    AI_CloseThinkCaches();
}

TEST_F(AIQueries, Limits)
{
    const int sword = Def("SELSWORD"), monarch = Def("SELMONARCH");
    KitAIWorld::Place("SELSWORD", 1, 100, 100);
    KitAIWorld::Place("SELSWORD", 1, 100, 120, [](Unit &u) { u.underConstruction = 1; });
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    EXPECT_EQ(AI_UnderLimit(units, count, 1, sword), 1) << "no profile limit";
    g_AIProfile.limit[sword] = 2;
    // Two swords against a limit of 2: the total must be below the limit for another to be
    // allowed.
    EXPECT_EQ(AI_UnderLimit(units, count, 1, sword), 0) << "the nanoframe counts";
    g_AIProfile.limit[sword] = 3;
    EXPECT_EQ(AI_UnderLimit(units, count, 1, sword), 1);
    EXPECT_EQ(AI_UnderLimit(units, count, 2, sword), 1);
    g_AIProfile.limit[sword] = 0;
    // Seat 2 owns no sword, and 0 is still not below 0.
    EXPECT_EQ(AI_UnderLimit(units, count, 2, sword), 0) << "a limit of 0 forbids all";
    EXPECT_EQ(AI_UnderLimit(units, count, 1, 600), 1) << "no profile entry";
    EXPECT_EQ(AI_UnderLimit(units, count, 1, monarch), 1);
    KitAIWorld::Place("SELMONARCH", 1, 300, 300);
    // The count was taken before the monarch was placed and would leave its slot out.
    units = Units_GetTable(&count);
    EXPECT_EQ(AI_UnderLimit(units, count, 1, monarch), 0) << "the definition's own total limit";
    // Totals are kept per seat, so seat 1's monarch does not use up seat 2's.
    EXPECT_EQ(AI_UnderLimit(units, count, 2, monarch), 1);
}

TEST_F(AIQueries, LandingSpots)
{
    world_->seaLevel = 20;  // below the ground everywhere: no water
    AIPlayer &p = g_AIPlayers[1];
    const int sword = Def("SELSWORD");
    int32_t x = -1, z = -1;
    p.waveTargetX = 1000;
    p.waveTargetZ = 1000;
    ASSERT_EQ(AI_FindLandingSpot(world_.get(), 1, sword, &x, &z), 1);
    EXPECT_EQ(x, 1000) << "the wave target point itself first";
    EXPECT_EQ(z, 1000);

    // At the corner the footprint (6 x 6 cells: KBOT1 2 + 4 and 2 + 4) does
    // not fit; the first ring's first candidate that fits is taken.
    p.waveTargetX = 0;
    p.waveTargetZ = 0;
    ASSERT_EQ(AI_FindLandingSpot(world_.get(), 1, sword, &x, &z), 1);
    // Both coordinates have moved inward; a step along one axis would leave the footprint over the
    // other edge.
    EXPECT_EQ(x, 64);
    EXPECT_EQ(z, 64);
    // A definition without a class is tested with 6 x 6 too; a boat finds
    // no water on a dry map.
    ASSERT_EQ(AI_FindLandingSpot(world_.get(), 1, Def("SELTOWER"), &x, &z), 1);
    EXPECT_EQ(x, 64);
    // Values other than zero, to show that a failed search writes zeros and does not leave the
    // outputs as they were.
    x = z = 5;
    EXPECT_EQ(AI_FindLandingSpot(world_.get(), 1, Def("SELFERRY"), &x, &z), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(AI_FindLandingSpot(nullptr, 2, sword, &x, &z), 0) << "no world";
    EXPECT_EQ(AI_FindLandingSpot(world_.get(), 9, sword, &x, &z), 0) << "no seat";

    // Remembered within a think: a stale entry answers until the next think.
    p.waveTargetX = 1000;
    p.waveTargetZ = 1000;
    AILandingCache &cache = g_AILandingCache[1];
    // The cursor moves when an entry is stored, so an unchanged one means that no new search was
    // recorded.
    const int cursor = cache.cursor;
    AI_FindLandingSpot(world_.get(), 1, sword, &x, &z);
    EXPECT_EQ(cache.cursor, cursor) << "answered from the cache";
    // Plants a wrong x in the stored answer; getting 4321 back proves that the entry was used. The
    // key is the definition index plus one.
    for (AILandingEntry &e : cache.entries)
        if (e.key == sword + 1 && e.refX == 1000 && e.refZ == 1000) e.x = 4321;
    EXPECT_EQ(AI_FindLandingSpot(world_.get(), 1, sword, &x, &z), 1);
    EXPECT_EQ(x, 4321);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Opening the think caches drops the landing entries too, so the planted value is gone and the
    // real point returns.
    AI_OpenThinkCaches(units, count, 1);
    EXPECT_EQ(AI_FindLandingSpot(world_.get(), 1, sword, &x, &z), 1);
    EXPECT_EQ(x, 1000) << "each think asks afresh";
    AI_CloseThinkCaches();
    // Nine definitions at a new point overwrite the oldest of eight entries.
    p.waveTargetX = 1064;
    // Definitions 0 to 8 store keys 1 to 9. The ninth entry wraps round onto the first, so key 1
    // is gone and 2 to 9 remain. The new target x keeps earlier entries from matching.
    for (int d = 0; d < 9; d++) AI_FindLandingSpot(world_.get(), 1, d, &x, &z);
    std::vector<int> keys;
    for (const AILandingEntry &entry : cache.entries) keys.push_back(entry.key);
    // Where the wrap falls depends on the cursor's starting place, so the keys are compared
    // sorted.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(AITrace, ReadOnce)
{
    EnvGuard env;
    env.Unset("VGR_AI_TRACE");
    // -1 means not read yet; the next call looks at the environment and stores 0 or 1 here.
    g_AITraceOn = -1;
    EXPECT_EQ(AI_TraceEnabled(), 0);
    env.Set("VGR_AI_TRACE", "");
    EXPECT_EQ(AI_TraceEnabled(), 0) << "read once";
    g_AITraceOn = -1;
    // The variable is set but empty, so being present is what counts and not its contents.
    EXPECT_EQ(AI_TraceEnabled(), 1) << "any value";
    // Leaves the switch unread, so a later test takes it from the environment afresh.
    g_AITraceOn = -1;
}

TEST_F(AIQueries, ComputerSeatsAndSeatsInPlay)
{
    world_.Seat(1, LINEUP_COMPUTER);
    world_.Seat(2, LINEUP_HUMAN);
    world_.Seat(3, LINEUP_COMPUTER);
    GameWorld *w = world_.get();
    // One digit per seat from 0 to 11, so a character's position in the string is its seat number.
    auto seats = [w](int (*test)(const GameWorld *, int)) {
        std::string out;
        for (int s = 0; s <= 11; s++) out += char('0' + test(w, s));
        return out;
    };
    EXPECT_FALSE(AI_MissionLoaded(w));
    EXPECT_EQ(seats(AI_IsComputerSeat), "010100000000");
    EXPECT_EQ(seats(AI_IsSeatInPlay), "011100000000");
    EXPECT_EQ(AI_IsComputerSeat(nullptr, 1), 0);

    // A mission: seat 3 takes part for a person, seat 10 for the computer.
    w->mission.placementCount = 1;
    // The role overrides the lineup: seat 3 is lined up as a computer but its role has 0 in the
    // second field, so it stops being a computer seat while staying in play. Seat 10 is in play
    // through its role, yet is not reported as a computer seat.
    w->mission.roles[1] = {1, 1, MISSION_OPPONENT, 0, -1};
    w->mission.roles[3] = {1, 0, MISSION_OPPONENT, 0, -1};
    w->mission.roles[10] = {1, 1, MISSION_OPPONENT, 0, -1};
    EXPECT_TRUE(AI_MissionLoaded(w));
    EXPECT_EQ(seats(AI_IsComputerSeat), "010000000000");
    EXPECT_EQ(seats(AI_IsSeatInPlay), "011100000010");
    w->mission.placementCount = 0;
}
