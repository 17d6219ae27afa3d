// Battle saves of units: a fight saved in the middle goes on after loading
// exactly as it would have; the unit records' edges, older forms and damaged
// forms; the route list; the script state with its thread checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "battle/world_hash.h"
#include "core/bytes.h"
#include "core/rng.h"
#include "datakit/save_image.h"
#include "save_fixture.h"
#include "units/death.h"
#include "units/capsules.h"
#include "units/qsb_vm.h"
#include "units/unit_removal.h"
#include "world/route_layers.h"

namespace {

// The fight of the fixture run for some ticks.
void FightFor(int ticks)
{
    for (int t = 0; t < ticks; ++t) Battle_RunTick();
}

std::vector<uint32_t> Chain(int ticks)
{
    std::vector<uint32_t> chain;
    for (int t = 0; t < ticks; ++t) {
        Battle_RunTick();
        chain.push_back(WorldHash_Compute());
    }
    return chain;
}

int ShotsInFlight()
{
    const ProjectileTable *t = Projectiles_GetTable();
    int n = 0;
    for (int i = 0; i < t->count; ++i) n += t->slots[i].inUse;
    return n;
}

int FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return int(i);
    return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

std::vector<uint8_t> Edited(const std::vector<uint8_t> &image, const std::function<void(KitSaveImage &)> &edit)
{
    KitSaveImage img;
    EXPECT_TRUE(KitSave_Read(image, &img));
    edit(img);
    return KitSave_Write(img);
}

// The first alive slot whose unit has a script, or -1.
int ScriptedSlot()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int i = 0; i < count; ++i)
        if (units[i].state == UNIT_ALIVE && units[i].script) return i;
    return -1;
}

class SaveUnitsTest : public SaveFightTest {
protected:
    // The fight 240 ticks in: units moving, fighting, arrows in flight.
    std::vector<uint8_t> MidFight()
    {
        Build();
        Rng_SetState(World_Get()->lineup.seed);
        SaveFightTest_Spawn();
        FightFor(240);
        // On to a tick with arrows in flight.
        for (int t = 0; t < 900 && !ShotsInFlight(); ++t) Battle_RunTick();
        return Snapshot();
    }
};

}  // namespace

// Route-layer builds (layers, clearance updates, region labels, landmarks)
// during one tick, and the hash after it.
int BuildsOfATick(uint32_t *hash)
{
    RouteStats before{}, after{};
    Route_GetStats(&before);
    Battle_RunTick();
    Route_GetStats(&after);
    *hash = WorldHash_Compute();
    return after.builds - before.builds;
}

TEST_F(SaveUnitsTest, AFightSavedMidwayGoesOnAsIfUninterrupted)
{
    const std::vector<uint8_t> image = MidFight();
    const uint32_t saved = WorldHash_Compute();
    EXPECT_GT(ShotsInFlight(), 0);
    ASSERT_GE(ScriptedSlot(), 0);
    const int layers = g_RouteLayers.count, hulls = Units_CollisionListCount();
    EXPECT_GT(layers, 0);
    uint32_t first = 0;
    const int firstBuilds = BuildsOfATick(&first);
    const std::vector<uint32_t> chain = Chain(599);

    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    EXPECT_EQ(WorldHash_Compute(), saved);
    // Loaded, the battle has its route layers and the hulls picking and the
    // 3D view read before its first tick, and that tick builds no more than
    // the same tick of the battle that was never saved.
    EXPECT_EQ(g_RouteLayers.count, layers);
    EXPECT_EQ(Units_CollisionListCount(), hulls);
    // Saved again at once, it is the same save, section for section.
    KitSaveImage before, again;
    ASSERT_TRUE(KitSave_Read(image, &before));
    ASSERT_TRUE(KitSave_Read(Snapshot(), &again));
    ASSERT_EQ(again.sections.size(), before.sections.size());
    for (size_t i = 0; i < before.sections.size(); ++i)
        EXPECT_TRUE(again.sections[i].bytes == before.sections[i].bytes) << before.sections[i].tag;
    uint32_t resumedFirst = 0;
    EXPECT_LE(BuildsOfATick(&resumedFirst), firstBuilds);
    EXPECT_EQ(resumedFirst, first);
    EXPECT_EQ(FirstDifference(chain, Chain(599)), -1) << "the resumed fight parts at this tick";
}

TEST_F(SaveUnitsTest, RecordEdgesComeBackAsTheFormatSays)
{
    Build();
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    ASSERT_GE(melee, 0);
    for (int i = 0; i < 3; ++i) ASSERT_GE(Units_SpawnUncapped(melee, 1, 0, 200 + 40 * i, 200), 0);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    ASSERT_EQ(count, 3);
    // A free slot between two units.
    const uint32_t freeHandle = units[1].handle;
    const int32_t freeX = units[1].x;
    Units_Kill(&units[1], 1, 0);
    for (int i = 0; i < 400 && units[1].state != UNIT_FREE; ++i) Battle_RunTick();
    ASSERT_EQ(units[1].state, UNIT_FREE);
    units[1].handle = freeHandle;
    units[1].x = freeX;
    const int32_t freeHp = units[1].hp;
    units[0].weapons[0].aimTarget = -1;
    units[2].weapons[1].aimTarget = 0;
    const std::vector<uint8_t> image = Snapshot();
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    units = Units_GetTable(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(units[1].state, UNIT_FREE);
    EXPECT_EQ(units[1].handle, freeHandle);
    EXPECT_EQ(units[1].x, freeX);
    // And what its unit left, which the mission conditions read.
    EXPECT_EQ(units[1].owner, 1);
    EXPECT_EQ(units[1].defIndex, melee);
    EXPECT_EQ(units[1].hp, freeHp);
    EXPECT_EQ(units[0].weapons[0].aimTarget, -1);
    EXPECT_EQ(units[2].weapons[1].aimTarget, 0);
    EXPECT_EQ(Units_FindByHandle(units[2].handle), 2);

    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(image, &img));
    const size_t r0 = KitSave_RecordAt(img, "UNIT", 0);
    // Weapon target -1 is stored as 0.
    EXPECT_EQ(KitSave_Find(img, "UNIT")->bytes[r0 + 974 + 1], 0);
    EXPECT_EQ(KitSave_Find(img, "UNIT")->bytes[r0 + 974 + 3 + 1], 0);

    // The older fixed form: records of 1,465 bytes read without the fields
    // that came later (a free slot with nothing but its handle and place);
    // a claim of 40 queued orders reads 32.
    const std::vector<uint8_t> shortForm = Edited(image, [&](KitSaveImage &i) {
        KitSave_ResizeRecords(i, "UNIT", 1465);
        KitSave_Patch(i, "UNIT", KitSave_RecordAt(i, "UNIT", 0) + 495, {40});
    });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(shortForm), 0) << err_;
    units = Units_GetTable(&count);
    EXPECT_EQ(units[0].orderCount, 32);
    EXPECT_EQ(units[0].hp, units[2].hp);
    EXPECT_EQ(units[1].owner, 0);
    EXPECT_EQ(units[0].weapons[2].scriptTarget, 0);
}

// Free slots that hold only their state, handle and place, before and
// between units, as a writer that stops there lays them out (the kit lays
// this engine's save out so), with a feature's definition first in the
// save's list: the save loads, those slots come back with nothing else, and
// the battle goes on exactly as one whose free slots held nothing else.
TEST_F(SaveUnitsTest, FreeSlotsHoldingOnlyTheirPlaceLoadAndResumeExactly)
{
    Build();
    Rng_SetState(World_Get()->lineup.seed);
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    ASSERT_GE(melee, 0);
    ASSERT_GE(ranged, 0);
    // Slots 0 and 2 are taken off at once: only these free slots name their
    // definition, the first the save lists. (Not definition 0, which every
    // unit's build site names while it has none.)
    int gone = ranged;
    for (int d = 1; gone == 0 && d < Units_GetDefCount(); ++d)
        if (d != melee) gone = d;
    ASSERT_NE(gone, 0);
    const struct {
        int def, seat, x, z;
    } spawns[] = {{gone, 2, 560, 150}, {melee, 1, 300, 150}, {gone, 2, 560, 190},
                  {melee, 1, 300, 190},  {melee, 2, 520, 170}, {melee, 2, 520, 210}};
    for (const auto &s : spawns) ASSERT_GE(Units_SpawnUncapped(s.def, s.seat, unsigned(s.seat - 1), s.x, s.z), 0);
    Units_Remove(0);
    Units_Remove(2);
    FightFor(120);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    ASSERT_EQ(count, 6);
    ASSERT_EQ(units[0].state, UNIT_FREE);
    ASSERT_EQ(units[0].owner, 2) << "a free slot keeps its owner in memory";

    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(Snapshot(), &img));
    EXPECT_EQ(KitSave_BareFreeSlots(img), 2);
    // The first entry of the definition list becomes a feature's.
    KitSaveSection *defs = KitSave_Find(img, "DEFS");
    ASSERT_NE(defs, nullptr);
    const uint32_t defCount = Bytes_GetU32(defs->bytes.data());
    constexpr size_t kDefRecord = 12, kKind = 2;
    ASSERT_EQ(Bytes_GetU16(defs->bytes.data() + 4), kDefRecord);
    ASSERT_EQ(defs->bytes[6 + kKind], 0) << "the free slots' definition, a unit's";
    uint32_t feature = 1;
    while (feature < defCount && defs->bytes[6 + kDefRecord * feature + kKind] != 1) ++feature;
    ASSERT_LT(feature, defCount) << "the map's features are listed";
    std::copy_n(defs->bytes.begin() + 6 + kDefRecord * feature, kDefRecord, defs->bytes.begin() + 6);
    const std::vector<uint8_t> laidBare = KitSave_Write(img);

    // The battle of before, its free slots holding nothing but their place.
    for (int slot : {0, 2}) {
        Unit bare{};
        bare.state = UNIT_FREE;
        bare.handle = units[slot].handle;
        bare.x = units[slot].x;
        bare.z = units[slot].z;
        units[slot] = bare;
    }
    const uint32_t saved = WorldHash_Compute();
    const std::vector<uint32_t> chain = Chain(600);

    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(laidBare), 0) << err_;
    units = Units_GetTable(&count);
    ASSERT_EQ(count, 6);
    for (int slot : {0, 2}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(units[slot].state, UNIT_FREE);
        EXPECT_EQ(units[slot].owner, 0);
        EXPECT_EQ(units[slot].defIndex, 0);
        EXPECT_EQ(units[slot].maxHp, 0);
    }
    EXPECT_EQ(units[1].defIndex, melee);
    EXPECT_EQ(WorldHash_Compute(), saved);
    // Saved again, those slots are laid out as they were read.
    KitSaveImage again;
    ASSERT_TRUE(KitSave_Read(Snapshot(), &again));
    const KitSaveSection *unitTable = KitSave_Find(again, "UNIT");
    ASSERT_NE(unitTable, nullptr);
    const size_t recordSize = Bytes_GetU16(unitTable->bytes.data() + 4);
    for (int slot : {0, 2}) {
        const size_t at = KitSave_RecordAt(again, "UNIT", uint32_t(slot));
        int set = 0;
        for (size_t b = 12; b < recordSize; ++b) set += unitTable->bytes[at + b] != 0;
        EXPECT_EQ(set, 0) << "slot " << slot;
    }
    EXPECT_EQ(FirstDifference(chain, Chain(600)), -1) << "the resumed battle parts at this tick";
}

TEST_F(SaveUnitsTest, OlderTargetPointsAreMadeAbsolute)
{
    Build();
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    ASSERT_GE(Units_SpawnUncapped(melee, 1, 0, 200, 200), 0);
    ASSERT_GE(Units_SpawnUncapped(melee, 2, 1, 300, 260), 0);
    Units_GetRecord(0)->targetSlot = 1;
    const std::vector<uint8_t> image = Snapshot();
    for (uint16_t version : {18, 23}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> old = Edited(image, [&](KitSaveImage &i) {
            KitSave_ResizeRecords(i, "UNIT", 1473);
            KitSave_Find(i, "UNIT")->version = version;
            const size_t r = KitSave_RecordAt(i, "UNIT", 0);
            KitSave_Patch(i, "UNIT", r + 1024, {1});
            KitSave_PatchU32(i, "UNIT", r + 1028, 5);
            KitSave_PatchU32(i, "UNIT", r + 1032, uint32_t(-7));
        });
        World_Destroy(nullptr);
        ASSERT_EQ(LoadFresh(old), 0) << err_;
        const Unit *u = Units_GetRecord(0);
        EXPECT_EQ(u->goalX, version < 19 ? 305 : 5);
        EXPECT_EQ(u->goalZ, version < 19 ? 253 : -7);
    }
}

namespace {

struct DamagedRecord {
    const char *name;
    size_t offset;  // in the first record's fixed front, or in its field list when fields is set
    std::vector<uint8_t> bytes;
    const char *sentence;
};

}  // namespace

TEST_F(SaveUnitsTest, DamagedRecordsAreRefused)
{
    Build();
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    for (int i = 0; i < 2; ++i) ASSERT_GE(Units_SpawnUncapped(melee, 1, 0, 200 + 60 * i, 200), 0);
    const std::vector<uint8_t> image = Snapshot();
    const char *damaged = "This save has damaged unit records.";
    const std::vector<uint8_t> slot2 = {2, 0}, slot5 = {5, 0};
    // The fixed front is read for records without the field list: every
    // case runs on the older 1,473-byte form, so the offsets are its own.
    const DamagedRecord cases[] = {
        {"target slot 2 of 2", 172, slot2, damaged},
        {"nanoframe slot 5", 180, slot5, damaged},
        {"carrier slot 2", 186, slot2, damaged},
        {"pickup list slot 2", 340, slot2, damaged},
        {"weapon 0 target slot 2", 974, {1, 3, 0}, damaged},
        {"weapon 1 target slot 2", 977, {1, 3, 0}, damaged},
        {"weapon 2 target slot 2", 980, {1, 3, 0}, damaged},
        {"owner 11", 238, {11}, damaged},
        {"state 4", 240, {4}, damaged},
        {"a NaN heading", 12, {0, 0, 0xC0, 0x7F}, damaged},
        {"a feature cell off the map", 182, {0xFF, 0x7F, 0, 0}, damaged},
        {"an unnamed definition", 168, {0xFF, 0xFF, 0, 0}, "This save holds a unit whose definition it does not name."},
        {"a build order naming no entry", 496 + 16, {11, 0, 0x7F, 0}, "This save holds a queued building naming a unit it does not carry."},
        {"a queue naming no entry", 404, {0x7F, 0}, "This save holds a build queue naming a unit it does not carry."},
        {"a summons naming no entry", 993, {1, 0, 0, 0x7F, 0}, "This save holds a summons naming a unit it does not carry."},
    };
    for (const DamagedRecord &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bad = Edited(image, [&](KitSaveImage &i) {
            KitSave_ResizeRecords(i, "UNIT", 1473);
            const size_t r = KitSave_RecordAt(i, "UNIT", 0);
            KitSave_Patch(i, "UNIT", r + c.offset, c.bytes);
            if (c.offset == 340) KitSave_Patch(i, "UNIT", r + 245, {1});
            if (c.offset == 496 + 16) KitSave_Patch(i, "UNIT", r + 495, {1});
            if (c.offset == 404) KitSave_Patch(i, "UNIT", r + 282, {1});
        });
        World_Destroy(nullptr);
        std::string stage;
        EXPECT_EQ(LoadFresh(bad, &stage), -1);
        EXPECT_EQ(stage, "apply");
        EXPECT_STREQ(err_, c.sentence);
        EXPECT_EQ(World_Get()->ready, 0);
    }
    // The same checks hold for this version's field list: a NaN there too.
    const std::vector<uint8_t> badField = Edited(image, [&](KitSaveImage &i) {
        KitSave_Patch(i, "UNIT", KitSave_RecordAt(i, "UNIT", 0) + 1477, {0, 0, 0xC0, 0x7F});
    });
    World_Destroy(nullptr);
    EXPECT_EQ(LoadFresh(badField), -1);
    EXPECT_STREQ(err_, damaged);

    // 8,193 records are more than the table holds.
    const std::vector<uint8_t> tooMany = Edited(image, [](KitSaveImage &i) {
        KitSave_ResizeRecords(i, "UNIT", 4);
        KitSave_Find(i, "UNIT")->bytes.resize(6 + 8193 * 4);
        KitSave_SetTableCount(i, "UNIT", 8193);
    });
    World_Destroy(nullptr);
    EXPECT_EQ(LoadFresh(tooMany), -1);
    EXPECT_STREQ(err_, "This save holds more units than this build can bring up.");
    const std::vector<uint8_t> noSize = Edited(image, [](KitSaveImage &i) { KitSave_ResizeRecords(i, "UNIT", 0); });
    World_Destroy(nullptr);
    EXPECT_EQ(LoadFresh(noSize), -1);
    EXPECT_STREQ(err_, "This save is missing the units it was played with.");
}

TEST_F(SaveUnitsTest, RoutesKeepAllTheirWaypointsAndRefuseMore)
{
    Build();
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    ASSERT_GE(Units_SpawnUncapped(melee, 1, 0, 200, 200), 0);
    Unit *u = Units_GetRecord(0);
    u->route.waypointCount = UNIT_ROUTE_MAX;
    u->route.waypointIndex = 3;
    for (int i = 0; i < UNIT_ROUTE_MAX; ++i) {
        u->route.x[i] = 100 + i;
        u->route.z[i] = -i;
    }
    const uint32_t hash = WorldHash_Compute();
    const std::vector<uint8_t> image = Snapshot();
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    EXPECT_EQ(WorldHash_Compute(), hash);
    EXPECT_EQ(Units_GetRecord(0)->route.x[95], 195);
    EXPECT_EQ(Units_GetRecord(0)->route.z[95], -95);

    const struct {
        const char *name;
        std::function<void(KitSaveImage &)> edit;
    } cases[] = {
        {"97 waypoints", [](KitSaveImage &i) {
             KitSave_Patch(i, "UPTH", KitSave_RouteEntryAt(i, 0) + 2, {97});
             KitSave_Find(i, "UPTH")->bytes.resize(4 + 4 + 8 * 97);
         }},
        {"a slot past the table", [](KitSaveImage &i) { KitSave_Patch(i, "UPTH", 4, {1, 0}); }},
        {"pairs past the end", [](KitSaveImage &i) { KitSave_Truncate(i, "UPTH", 4 + 4 + 8 * 95); }},
        {"an entry too many", [](KitSaveImage &i) { KitSave_PatchU32(i, "UPTH", 0, 2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        World_Destroy(nullptr);
        EXPECT_EQ(LoadFresh(Edited(image, c.edit)), -1);
        EXPECT_STREQ(err_, "This save has a damaged route list.");
    }
}

TEST_F(SaveUnitsTest, ScriptStateIsCheckedThreadByThread)
{
    const std::vector<uint8_t> image = MidFight();
    const int slot = ScriptedSlot();
    ASSERT_GE(slot, 0);
    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(image, &img));
    // The first entry's unit, its pieces and its first thread.
    const std::vector<uint8_t> &scripts = KitSave_Find(img, "UQSB")->bytes;
    ASSERT_EQ(KitSave_ScriptEntryAt(img, 0), 4u);
    const int pieces = Bytes_GetU16(scripts.data() + 6);
    const size_t thread0 = KitSave_ScriptThreadAt(img, 0, 0);
    ASSERT_GT(pieces, 0);
    ASSERT_GT(thread0, 0u);

    // Depth 41 reads as 40.
    const std::vector<uint8_t> deep = Edited(image, [&](KitSaveImage &i) {
        KitSave_Patch(i, "UQSB", thread0 + 21, {41});
    });
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(deep), 0) << err_;
    const int unit = Bytes_GetU16(scripts.data() + 4);
    EXPECT_EQ(Units_GetRecord(unit)->script->threads[0].sp, QSB_STACK_SLOTS);

    const struct {
        const char *name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } threads[] = {
        {"pc past the code", 0, {0xFF, 0xFF, 0xFF, 0x0F}},
        {"callee 20", 18, {20}},
        {"wait axis 3", 19, {3}},
        {"wait kind 4", 20, {4}},
        {"a turn wait on a piece the model lacks", 16, {0xFF, 0x7F, 255, 0, 1}},
    };
    for (const auto &t : threads) {
        SCOPED_TRACE(t.name);
        const std::vector<uint8_t> bad = Edited(image, [&](KitSaveImage &i) {
            KitSave_Patch(i, "UQSB", thread0 + 22, {1});  // active
            KitSave_Patch(i, "UQSB", thread0 + t.offset, t.bytes);
        });
        World_Destroy(nullptr);
        EXPECT_EQ(LoadFresh(bad), -1);
        EXPECT_STREQ(err_, "This save has damaged script state.");
    }
    // The model gained a piece since saving.
    const std::vector<uint8_t> morePieces = Edited(image, [&](KitSaveImage &i) {
        KitSave_Patch(i, "UQSB", 4 + 2, {uint8_t(pieces + 1), 0});
    });
    World_Destroy(nullptr);
    EXPECT_EQ(LoadFresh(morePieces), -1);
    const UnitDef *d = Units_GetDef(Units_GetRecord(unit)->defIndex);
    EXPECT_EQ(std::string(err_), "The model for \"" + std::string(d->name) +
                                     "\" has a different number of pieces than when this save was written.");
    // Short, or naming a free slot.
    for (const auto &edit : std::vector<std::function<void(KitSaveImage &)>>{
             [](KitSaveImage &i) { KitSave_Truncate(i, "UQSB", 20); },
             [](KitSaveImage &i) { KitSave_Truncate(i, "UQSB", 2); },
             [](KitSaveImage &i) { KitSave_Patch(i, "UQSB", 4, {0xFF, 0x1F}); }}) {
        World_Destroy(nullptr);
        EXPECT_EQ(LoadFresh(Edited(image, edit)), -1);
        EXPECT_STREQ(err_, "This save has damaged script state.");
    }
}

TEST_F(SaveUnitsTest, AScriptWithoutStaticsKeepsItsStaticsUntouched)
{
    Build();
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    ASSERT_GE(Units_SpawnUncapped(melee, 1, 0, 200, 200), 0);
    const Unit *u = Units_GetRecord(0);
    ASSERT_NE(u->script, nullptr);
    const std::vector<uint8_t> image = Snapshot();
    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(image, &img));
    const std::vector<uint8_t> &scripts = KitSave_Find(img, "UQSB")->bytes;
    const uint32_t staticCount = u->script->program ? u->script->program->staticCount : 0;
    EXPECT_EQ(Bytes_GetU32(scripts.data() + 8), u->script->statics ? staticCount : 0u);
    World_Destroy(nullptr);
    ASSERT_EQ(LoadFresh(image), 0) << err_;
    EXPECT_NE(Units_GetRecord(0)->script, nullptr);
}
