// The proof that a saved battle resumes exactly: a skirmish of computer
// players, the demo mission and the demo scenario map are each played on
// past their saving tick; the save of that tick, resumed from its file in a
// fresh process and from memory in this one after the world was destroyed,
// gives the same hash at every 60th tick of the rest. The skirmish and the
// mission are saved again after units died and their slots were freed.
// A save whose free slots were laid bare resumes with its header's hash.
// Chains are compared within the run, never with recorded values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/mission_script.h"
#include "battle/save_list.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "datakit/save_image.h"
#include "determinism/resume.h"
#include "support/det_runner.h"
#include "support/tempdir.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/world.h"

namespace {

// The part of the chain after the saving tick.
DetChain After(const DetChain &chain, int tick)
{
    DetChain tail;
    for (const DetSample &s : chain)
        if (s.tick > uint32_t(tick)) tail.push_back(s);
    return tail;
}

// What the skirmish shows at its saving tick.
struct Liveliness {
    int moving = 0, hurt = 0, shots = 0, threads = 0, burning = 0;
};
Liveliness g_Seen;

void LookAtTheBattle()
{
    g_Seen = {};
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int i = 0; i < count; ++i) {
        const Unit &u = units[i];
        if (u.state == UNIT_FREE) continue;
        g_Seen.moving += u.state == UNIT_ALIVE && (u.speed != 0 || u.activity == 1);
        g_Seen.hurt += u.state != UNIT_ALIVE || u.hp < u.maxHp;
        if (u.script) g_Seen.threads += Qsb_ActiveThreadCount(u.script);
    }
    const ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) g_Seen.shots += t->slots[i].inUse;
    const GameWorld *w = World_Get();
    for (int i = 0; i < w->featureCount; ++i) g_Seen.burning += w->features[i].state == FEATURE_BURNING;
}

// Slots freed by deaths that still name the seat they belonged to.
int g_FreedSlots;
void CountFreedSlots()
{
    g_FreedSlots = 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int i = 0; i < count; ++i) g_FreedSlots += units[i].state == UNIT_FREE && units[i].owner != 0;
}

// What the mission's map script and the guard's orders are doing before a
// tick: the sleeping thread's ticks left (0 none), static 0 (set as that
// thread wakes), the guard's current step (-1 no program) and its wait's
// countdown; and the mission's conditions met and its victory.
struct MissionMoment {
    int tick;
    int32_t sleep, woken;
    int step;
    int32_t countdown;
    int32_t conditionsMet, victory;
    bool operator==(const MissionMoment &) const = default;
};
std::vector<MissionMoment> g_Moments;

void WatchTheMission(int tick)
{
    const GameWorld *w = World_Get();
    MissionMoment m{tick, 0, -1, -1, 0, w->conditionsMet, w->victoryReached};
    const QsbEngine &e = g_MapScript.engine;
    for (int t = 0; t < QSB_THREADS; ++t)
        if (e.threads[t].active && Qsb_ThreadSleep(&e, t) > 0) m.sleep = Qsb_ThreadSleep(&e, t);
    if (e.program && e.program->staticCount > 0) m.woken = e.statics[0];
    const int guard = Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Guard", 0));
    if (guard >= 0 && g_MapScript.programRef[guard]) {
        const MissionOrderProgram &p = g_MapScript.programs[g_MapScript.programRef[guard] - 1];
        m.step = p.currentStep;
        m.countdown = p.countdown;
    }
    g_Moments.push_back(m);
}

// The first moment from the saving tick on where `changed` holds; -1 none.
int FirstTick(const std::vector<MissionMoment> &moments, int from, bool (*changed)(const MissionMoment &))
{
    for (const MissionMoment &m : moments)
        if (m.tick >= from && changed(m)) return m.tick;
    return -1;
}

// The slots at the save, one letter each (F free, A alive, D dying, C
// carried), and the world's hash there.
std::string g_Slots;
uint32_t g_HashAtSave;
void NoteTheSlots()
{
    g_HashAtSave = WorldHash_Compute();
    g_Slots.clear();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int i = 0; i < count; ++i) g_Slots += "FADC"[units[i].state & 3];
}

TempDir *g_Saves;
const char *SavesFolder() { return g_Saves->path().c_str(); }

class SaveResume : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(SaveResume, TheSaveResumesInAFreshProcessAndAfterTheWorldIsDestroyed)
{
    const std::string battle = GetParam();
    DetResumable found{};
    ASSERT_TRUE(Det_FindResumable(battle, &found));
    const DetResumable *b = &found;
    // Saved at another tick than its own: after units died and their slots were freed.
    const bool late = battle.find('@') != std::string::npos;
    const bool mission = battle.rfind("mission", 0) == 0;
    TempDir dir;
    const std::string path = dir.path() + "/" + battle + ".qvsave";
    DetChain whole;
    std::vector<uint8_t> snapshot;
    std::string err;
    g_Moments.clear();
    if (mission) Det_SetResumeWatch(WatchTheMission);
    const int played = Det_PlayAndSave(battle, path.c_str(), &snapshot, &whole,
                                       battle == "skirmish" ? LookAtTheBattle : late ? CountFreedSlots : nullptr, &err);
    const std::vector<MissionMoment> unsaved = std::move(g_Moments);
    g_Moments.clear();
    ASSERT_EQ(played, 0) << err;
    const DetChain expected = After(whole, b->saveAt);
    // A sample every 60th tick after the save, to the battle's end.
    ASSERT_EQ(expected.size(), size_t((b->saveAt + b->resumeFor) / 60 - b->saveAt / 60));
    if (late) {
        EXPECT_GT(g_FreedSlots, 0) << "no slot was freed before the save";
    }
    if (battle == "skirmish") {
        EXPECT_GT(g_Seen.moving, 0) << "no unit moves";
        EXPECT_GT(g_Seen.hurt, 0) << "nobody fights";
        EXPECT_GT(g_Seen.shots, 0) << "no shot is in flight";
        EXPECT_GT(g_Seen.threads, 0) << "no unit script runs";
        EXPECT_GT(g_Seen.burning, 0) << "no feature burns";
    }

    // From memory, in this process, after the world was destroyed.
    DetChain resumed;
    const int resumedRc = Det_ResumeSave(battle, nullptr, &snapshot, &resumed, &err);
    Det_SetResumeWatch(nullptr);
    ASSERT_EQ(resumedRc, 0) << err;
    EXPECT_EQ(resumed, expected);
    if (mission) {
        // The conditions met and the victory, at every tick after the save,
        // are those of the battle that was never saved: it is won in both.
        const std::vector<MissionMoment> after(unsaved.begin() + b->saveAt, unsaved.end());
        ASSERT_EQ(after.size(), size_t(b->resumeFor));
        EXPECT_EQ(g_Moments, after);
        EXPECT_EQ(after.back().victory, 1) << "the mission is not won";
    }
    if (battle == "mission") {
        // Saved while the map script's thread sleeps and the guard's orders
        // wait; resumed, the thread wakes and the orders go on at the same
        // ticks as in the battle that was never saved.
        const MissionMoment &atSave = unsaved[size_t(b->saveAt)];
        EXPECT_EQ(atSave.tick, b->saveAt);
        EXPECT_GT(atSave.sleep, 0) << "no thread of the map script sleeps";
        EXPECT_EQ(atSave.woken, 0);
        EXPECT_EQ(atSave.step, 0) << "the guard's orders are not at their wait";
        EXPECT_GT(atSave.countdown, 0);
        const int wakes = FirstTick(unsaved, b->saveAt, [](const MissionMoment &m) { return m.woken == 1; });
        const int goesOn = FirstTick(unsaved, b->saveAt, [](const MissionMoment &m) { return m.step != 0; });
        EXPECT_GT(wakes, b->saveAt);
        EXPECT_GT(goesOn, b->saveAt);
        EXPECT_EQ(FirstTick(g_Moments, b->saveAt, [](const MissionMoment &m) { return m.woken == 1; }), wakes);
        EXPECT_EQ(FirstTick(g_Moments, b->saveAt, [](const MissionMoment &m) { return m.step != 0; }), goesOn);
    }
    // From the file, in a fresh process.
    EXPECT_EQ(DetRunnerOutput("--resume " + battle + " '" + path + "'"), Det_Format(expected));

    if (battle != "skirmish") return;
    // The saves list shows it with its map, side and played time.
    DetGame game(b->files());
    ASSERT_TRUE(game.ok());
    TempDir saves;
    g_Saves = &saves;
    std::rename(path.c_str(), (saves.path() + "/skirmish.qvsave").c_str());
    SaveList_SetFolderSource(SavesFolder);
    SaveListEntry *list = nullptr;
    ASSERT_EQ(SaveList_ListSaves(&list), 1);
    EXPECT_STREQ(list[0].name, "skirmish");
    EXPECT_EQ(list[0].readable, 1u) << list[0].error;
    EXPECT_STREQ(list[0].mapName, "Ironmarch");
    EXPECT_NE(list[0].sideName[0], 0);
    EXPECT_STREQ(list[0].playedTime, "00:00:20");
    Mem_FreeIfSet(list);
    SaveList_SetFolderSource(nullptr);
    g_Saves = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Battles, SaveResume,
                         ::testing::Values("skirmish", "mission", "scenario_map", "mission@700", "mission@760",
                                           "mission@850", "skirmish@1500", "skirmish@1700"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '@') c = '_';
                             return name;
                         });

// A writer that stops at a free slot's state, handle and place: the skirmish
// saved after deaths freed slots before and between its live units, laid
// out so by the kit, resumes in a fresh process with no refusal (the runner
// checks the hash its header gives) and plays on as the battle that was
// never saved.
TEST(SaveResumeBare, FreeSlotsHoldingOnlyTheirPlaceResumeWithTheHeadersHash)
{
    const std::string battle = "skirmish@1500";
    DetResumable b{};
    ASSERT_TRUE(Det_FindResumable(battle, &b));
    DetChain whole;
    std::vector<uint8_t> snapshot;
    std::string err;
    ASSERT_EQ(Det_PlayAndSave(battle, nullptr, &snapshot, &whole, NoteTheSlots, &err), 0) << err;
    // Its monarchs keep slots 0 and 1; the dead fighters' slots lie between
    // and before the live ones.
    const size_t firstLive = g_Slots.find_first_not_of('F'), lastLive = g_Slots.find_last_not_of('F');
    ASSERT_NE(firstLive, std::string::npos) << g_Slots;
    EXPECT_GE(std::count(g_Slots.begin() + long(firstLive), g_Slots.begin() + long(lastLive), 'F'), 3) << g_Slots;

    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(snapshot, &img));
    const std::vector<uint8_t> asSaved = KitSave_Write(img);
    ASSERT_EQ(KitSave_BareFreeSlots(img), int(std::count(g_Slots.begin(), g_Slots.end(), 'F')));
    const std::vector<uint8_t> bare = KitSave_Write(img);
    ASSERT_NE(bare, asSaved) << "the free slots held nothing but their place already";

    // The header keeps the hash of the battle as it was.
    char why[256] = "";
    BattleSave *save = BattleSave_LoadMemory(bare.data(), bare.size(), why, sizeof why);
    ASSERT_NE(save, nullptr) << why;
    const uint32_t headerHash = BattleSave_GetSetup(save)->worldHash;
    BattleSave_Free(save);
    EXPECT_EQ(headerHash, g_HashAtSave);

    TempDir dir;
    ASSERT_TRUE(dir.Write("bare.qvsave", std::string(bare.begin(), bare.end())));
    EXPECT_EQ(DetRunnerOutput("--resume " + battle + " '" + dir.Path("bare.qvsave") + "'"),
              Det_Format(After(whole, b.saveAt)));
}
