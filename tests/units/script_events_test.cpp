// Unit script events (the eight counted names, raising, switching the
// activated flag) and the cache of posed preview script instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "datakit/qsb_program.h"
#include "support/qsb_rig.h"
#include "units/mesh.h"
#include "units/script_events.h"
#include "units/unit_defs.h"
#include "units/weapon_scripts.h"

namespace {


TEST(ScriptEvents, EventIndex)
{
    struct Row {
        const char *name;
        int index;
    };
    const Row rows[] = {
        {"StartBuilding", 0}, {"stopbuilding", 1}, {"STARTMOVING", 2}, {"StopMoving", 3},  {"activate", 4},
        {"BeginFlight", 5},   {"BeginLanding", 6}, {"EndTransport", 7}, {"Deactivate", -1}, {"setSFXoccupy", -1},
        {"Activate2", -1},    {"", -1},            {nullptr, -1},
    };
    for (const Row &r : rows) EXPECT_EQ(Units_EventIndex(r.name), r.index) << (r.name ? r.name : "(null)");
}

const char *kUnitScript = "script Activate:|return|script Deactivate:|return|script StartMoving:|return";

TEST(ScriptEvents, RaisingCountsThenStarts)
{
    QsbRig rig(QsbRig_Source(kUnitScript));
    Unit u{};
    u.script = rig.engine;
    // "Deactivate" starts its script but has no counter.
    EXPECT_EQ(Units_StartScript(&u, "Deactivate", nullptr, 0), 0);
    for (int16_t c : u.eventCounts) EXPECT_EQ(c, 0);
    // Lower case counts as "Activate" and finds its script.
    EXPECT_EQ(Units_StartScript(&u, "activate", nullptr, 0), 1);
    EXPECT_EQ(u.eventCounts[4], 1);
    // A counted event without a script of that name still counts.
    EXPECT_EQ(Units_StartScript(&u, "BeginFlight", nullptr, 0), -1);
    EXPECT_EQ(u.eventCounts[5], 1);
    // The counter is 16 bits: past 32767 it goes on, at all bits set it stays.
    u.eventCounts[2] = 32767;
    Units_StartScript(&u, "StartMoving", nullptr, 0);
    EXPECT_EQ(uint16_t(u.eventCounts[2]), 32768);
    u.eventCounts[2] = -1;
    EXPECT_EQ(Units_StartScript(&u, "StartMoving", nullptr, 0), 3);
    EXPECT_EQ(u.eventCounts[2], -1);
    // Without an instance the event is counted and nothing starts.
    Unit bare{};
    EXPECT_EQ(Units_StartScript(&bare, "StopMoving", nullptr, 0), -1);
    EXPECT_EQ(bare.eventCounts[3], 1);
    EXPECT_EQ(Units_StartScript(nullptr, "StopMoving", nullptr, 0), -1);
}

// The turn and move-rate events start their script only where the unit's
// program has it; where it has not, nothing is started or numbered.
TEST(ScriptEvents, KnownScriptsStartOnlyWhereTheProgramHasThem)
{
    struct Row {
        const char *source;
        bool hasMoveRate;
    };
    const Row rows[] = {{"script walk:|return|script MoveRate:|return", true}, {kUnitScript, false}};
    for (const Row &r : rows) {
        QsbRig rig(QsbRig_Source(r.source));
        UnitDef d{};
        d.script = rig.program;
        Unit u{};
        u.script = rig.engine;
        u.activity = 1;
        u.speedPerTick = 1;
        const uint32_t started = rig.engine->guard.startCounter;
        Units_SendMoveRate(&u, &d, 0);
        EXPECT_EQ(u.moveRateBand, 1) << r.source;
        EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), r.hasMoveRate ? 1 : 0) << r.source;
        if (r.hasMoveRate) {
            EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 0, "MoveRate"), 1);
        }
        EXPECT_EQ(rig.engine->guard.startCounter, started + (r.hasMoveRate ? 1u : 0u)) << r.source;
        // Neither program has a turn script; without the def the instance answers.
        int32_t arg = 1;
        EXPECT_EQ(Units_StartKnownScript(&u, &d, QSB_KNOWN_TURN_DIRECTION, &arg, 1), -1);
        EXPECT_EQ(Units_StartKnownScript(&u, nullptr, QSB_KNOWN_MOVE_RATE, &arg, 1), r.hasMoveRate ? 1 : -1);
        // A def without a program has no instance that could run one.
        UnitDef bare{};
        EXPECT_EQ(Units_StartKnownScript(&u, &bare, QSB_KNOWN_MOVE_RATE, &arg, 1), -1);
        EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), r.hasMoveRate ? 2 : 0) << r.source;
    }
    EXPECT_EQ(Units_StartKnownScript(nullptr, nullptr, QSB_KNOWN_MOVE_RATE, nullptr, 0), -1);
}

TEST(ScriptEvents, RunActivateOnlyOnAChange)
{
    QsbRig rig(QsbRig_Source(kUnitScript));
    Unit u{};
    u.script = rig.engine;
    u.activated = 1;
    Units_RunActivate(&u, 5);  // 5 counts as 1: no change
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 0);
    EXPECT_EQ(u.eventCounts[4], 0);
    Units_RunActivate(&u, 0);
    EXPECT_EQ(u.activated, 0);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 0, "Deactivate"), 1);
    Units_RunActivate(&u, 0);
    EXPECT_EQ(Qsb_ActiveThreadCount(rig.engine), 1);
    Units_RunActivate(&u, -3);
    EXPECT_EQ(u.activated, 1);
    EXPECT_EQ(u.eventCounts[4], 1);
    EXPECT_EQ(Qsb_ThreadInScript(rig.engine, 1, "Activate"), 1);
    Units_RunActivate(nullptr, 1);
}

// --- Preview scripts ---------------------------------------------------------

struct Mesh {
    std::vector<MeshPiece> pieces;
    BakedMesh mesh{};
    explicit Mesh(const std::vector<std::string> &names)
    {
        for (const std::string &n : names) {
            MeshPiece p{};
            strncpy(p.name, n.c_str(), sizeof(p.name) - 1);
            pieces.push_back(p);
        }
        mesh.pieces = pieces.data();
        mesh.pieceCount = int32_t(pieces.size());
    }
};

struct PreviewTest : testing::Test {
    std::vector<QsbProgram *> programs;
    Mesh mesh{{"base", "arm", "flag"}};

    void SetUp() override
    {
        Units_FreePreviewScripts();
        Units_ResetPreviewBudget();
    }
    void TearDown() override
    {
        Units_FreePreviewScripts();
        Units_ResetPreviewBudget();
        for (QsbProgram *p : programs) Qsb_Free(p);
    }
    // A structure (rotatable unless told otherwise) running the given Create.
    UnitDef Def(const std::string &create, bool mobile = false, bool notRotatable = false)
    {
        programs.push_back(KitQsb_MustBuild(QsbRig_Source(".statics 2|.piece base arm|script Create:|" + create)));
        UnitDef d{};
        d.script = programs.back();
        d.maxvelocity = mobile ? 1.0f : 0.0f;
        d.notRotatable = notRotatable;
        return d;
    }
    static int Used()
    {
        int n = 0;
        for (const PreviewScriptEntry &e : Units_GetPreviewCache()->entries) n += e.script != nullptr;
        return n;
    }
};

// Create poses the model with what the preview host answers: a heading of
// half a turn for a real def, health 100.
TEST_F(PreviewTest, PosedByCreate)
{
    UnitDef def = Def("push #27|push #0|push #0|push #0|push #0|get|turn-now base y|"
                      "push #4|get-unit-value|pop static[0]|push #9|get-host-query|pop static[1]|"
                      "push #6000|push #1000|turn arm x|hide arm|push #0|explode arm|return");
    Qsb_SetExplodeFn(QsbRig::Explode);  // would record into a rig: must not be called
    int busy = 7;
    QsbEngine *e = Units_GetPreviewScript(&def, 3, 0, 0, &mesh.mesh, 0, &busy);
    Qsb_SetExplodeFn(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(e->nodeCount, 3);
    EXPECT_EQ(e->pieces[0].angle[1], 32768);
    EXPECT_EQ(e->pieces[1].angle[0], 1000);  // settled
    EXPECT_EQ(e->pieces[1].hidden, 1);
    EXPECT_EQ(e->pieces[1].exploded, 1);
    EXPECT_EQ(e->statics[0], 100);
    EXPECT_EQ(e->statics[1], 0);
    EXPECT_EQ(Units_PreviewFunctionHost(nullptr, 27, 0, nullptr), 32768);
    // Without a valid def index the heading is 0.
    QsbEngine *other = Units_GetPreviewScript(&def, -1, 0, 0, &mesh.mesh, 0, &busy);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->pieces[0].angle[1], 0);
    EXPECT_EQ(Units_PreviewFunctionHost(nullptr, 4, 0, nullptr), 100);
    EXPECT_EQ(Units_PreviewFunctionHost(nullptr, 5, 0, nullptr), 0);
}

// A thread that never sleeps stores 3277 or 3276 times a tick, so the
// count tells how many engine ticks the settling ran.
int64_t StoresAfterTicks(int64_t ticks) { return (QSB_RUN_BUDGET * ticks + 1) / 5; }

TEST_F(PreviewTest, SettlingRuns301StepsAtLeastAnd600AtMost)
{
    const std::string counter = "script Count:|loop: push static[0]|push #1|add|pop static[0]|jump loop";
    UnitDef resting = Def("start-script Count, 0|return|" + counter);
    UnitDef moving = Def("push #60|push #100000|move base x|start-script Count, 0|return|" + counter);
    QsbEngine *e = Units_GetPreviewScript(&resting, 0, 0, 0, &mesh.mesh, 0, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->statics[0], StoresAfterTicks(1 + 301));
    e = Units_GetPreviewScript(&moving, 1, 0, 0, &mesh.mesh, 0, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->statics[0], StoresAfterTicks(1 + 600));
    EXPECT_EQ(e->pieces[0].position[0], 600);
}

TEST_F(PreviewTest, RotationCountsOnlyForRotatableStructures)
{
    struct Row {
        const char *label;
        bool mobile, notRotatable;
        int entries;
    };
    const Row rows[] = {{"rotatable structure", false, false, 2},
                        {"marked not rotatable", false, true, 1},
                        {"mobile unit", true, false, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        Units_FreePreviewScripts();
        UnitDef def = Def("return", r.mobile, r.notRotatable);
        QsbEngine *a = Units_GetPreviewScript(&def, 0, 2, 0, &mesh.mesh, 0, nullptr);
        QsbEngine *b = Units_GetPreviewScript(&def, 0, 2, 1, &mesh.mesh, 0, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Used(), r.entries);
        // The same key again is a hit on the same instance.
        EXPECT_EQ(Units_GetPreviewScript(&def, 0, 2, 1, &mesh.mesh, 0, nullptr), b);
        EXPECT_EQ(Used(), r.entries);
    }
}

TEST_F(PreviewTest, KeyCoversColourProgramAndPieceCount)
{
    UnitDef def = Def("return");
    UnitDef other = Def("return");
    Mesh two({"base", "arm"});
    ASSERT_NE(Units_GetPreviewScript(&def, 0, 0, 0, &mesh.mesh, 0, nullptr), nullptr);
    ASSERT_NE(Units_GetPreviewScript(&def, 0, 1, 0, &mesh.mesh, 0, nullptr), nullptr);
    ASSERT_NE(Units_GetPreviewScript(&other, 0, 0, 0, &mesh.mesh, 0, nullptr), nullptr);
    ASSERT_NE(Units_GetPreviewScript(&def, 0, 0, 0, &two.mesh, 0, nullptr), nullptr);
    EXPECT_EQ(Used(), 4);
}

TEST_F(PreviewTest, NothingWithoutScriptOrPieces)
{
    UnitDef def = Def("return");
    UnitDef noScript{};
    Mesh none({});
    int busy = 5;
    EXPECT_EQ(Units_GetPreviewScript(&noScript, 0, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(Units_GetPreviewScript(&def, 0, 0, 0, &none.mesh, 1, &busy), nullptr);
    EXPECT_EQ(Units_GetPreviewScript(&def, 0, 0, 0, nullptr, 1, &busy), nullptr);
    EXPECT_EQ(Units_GetPreviewScript(nullptr, 0, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(Units_GetPreviewCache()->budget, 2);  // refusals cost no budget
}

// A frame that needs three new previews creates two and reports busy for the
// third; hits and unbudgeted calls cost nothing.
TEST_F(PreviewTest, BudgetOfTwoAFrame)
{
    UnitDef a = Def("return"), b = Def("return"), c = Def("return"), d = Def("return");
    int busy = 0;
    EXPECT_NE(Units_GetPreviewScript(&a, 0, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_NE(Units_GetPreviewScript(&b, 1, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(Units_GetPreviewScript(&c, 2, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(Used(), 2);
    EXPECT_NE(Units_GetPreviewScript(&a, 0, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(busy, 0);
    EXPECT_NE(Units_GetPreviewScript(&d, 3, 0, 0, &mesh.mesh, 0, &busy), nullptr);
    Units_ResetPreviewBudget();
    EXPECT_NE(Units_GetPreviewScript(&c, 2, 0, 0, &mesh.mesh, 1, &busy), nullptr);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(Units_GetPreviewCache()->budget, 1);
}

// New entries fill from the last empty one; with all 72 in use, the one
// used longest ago is replaced.
TEST_F(PreviewTest, SeventyThirdEntryReplacesTheOldest)
{
    UnitDef def = Def("return");
    const PreviewScriptCache *cache = Units_GetPreviewCache();
    for (int i = 0; i < PREVIEW_CACHE_ENTRIES; ++i) {
        ASSERT_NE(Units_GetPreviewScript(&def, i, 0, 0, &mesh.mesh, 0, nullptr), nullptr);
        EXPECT_EQ(cache->entries[PREVIEW_CACHE_ENTRIES - 1 - i].defIndex, i);
    }
    for (int i = 0; i < 5; ++i) Units_GetPreviewScript(&def, i, 0, 0, &mesh.mesh, 0, nullptr);
    std::vector<int32_t> before;
    for (const PreviewScriptEntry &e : cache->entries) before.push_back(e.defIndex);
    ASSERT_NE(Units_GetPreviewScript(&def, 100, 0, 0, &mesh.mesh, 0, nullptr), nullptr);
    for (int i = 0; i < PREVIEW_CACHE_ENTRIES; ++i) {
        int want = before[size_t(i)] == 5 ? 100 : before[size_t(i)];
        EXPECT_EQ(cache->entries[i].defIndex, want) << i;
    }
    EXPECT_EQ(Used(), PREVIEW_CACHE_ENTRIES);
}

TEST_F(PreviewTest, FreeDefsReleasesEveryInstance)
{
    UnitDef def = Def("return");
    MemStats before;
    Mem_GetStats(&before);
    for (int i = 0; i < 10; ++i) Units_GetPreviewScript(&def, i, 0, 0, &mesh.mesh, 0, nullptr);
    Units_FreeDefs();
    MemStats after;
    Mem_GetStats(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(Used(), 0);
}

}  // namespace
