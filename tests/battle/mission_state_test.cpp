// The mission state payload: its size and layout, round trips, older
// versions, refusals, and the hash it feeds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle/mission_fixture.h"
#include "datakit/mission.h"
#include "datakit/qsb_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The writer gets no buffer length, so the vector must have exactly the size asked for just
// before. Nothing may change the mission state between the two calls.
Bytes Write()
{
    Bytes b(Mission_GetStateSize());
    Mission_WriteState(b.data());
    return b;
}

int Read(const Bytes &b) { return Mission_ReadState(b.data(), b.size()); }

// Stores the low 16 bits with the low byte first. Negative values wrap to two's complement, so -2
// becomes FE FF and 257 becomes 01 01.
void Put16(Bytes &b, size_t at, int v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The value is 64 bits wide so that both negative numbers and full unsigned handles pass through
// unchanged. Just the low four bytes are stored, low byte first.
void Put32(Bytes &b, size_t at, int64_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

// One FNV-1a step: xor the byte in, then multiply. The product wraps at 32 bits, and the wrap is
// part of the hash.
uint32_t Fnv(uint32_t h, uint8_t byte) { return (h ^ byte) * 16777619u; }


// Offsets of the payload that the fixture state below writes: one name,
// one tracked slot (0), one program of one step on slot 0, one scripted
// handle, and a running engine with 3 statics.
constexpr size_t kNamedCount = 248, kNamedSlot = 282, kTrackedCount = 288, kTrackedDef = 298, kTrackedOwner = 300;
// A step starts 22 bytes after its program, 303 + 22 = 325, and takes 9 bytes, which puts the
// scripted count at 334. A change to one record size moves every later offset here.
constexpr size_t kProgramCount = 301, kProgramSlot = 303, kStepCount = 311, kCurrent = 313, kWatched = 315;
constexpr size_t kStepKind = 325, kStepRef = 326, kScriptedCount = 334, kScriptedSlot = 336, kEngine = 342;
constexpr size_t kStatics = 343, kThreads = 359, kThreadSize = 184;

class MissionStateTest : public MissionTest {
protected:
    // The order of calls decides the payload that the offsets above describe. A failed ASSERT in
    // here leaves this helper but not the test that called it, so later failures in a test may
    // have their cause here.
    void Populate()
    {
        ASSERT_EQ(MapScript_BindEngine(KitQsb_MustBuild(KitMission_StateScriptSource()), 1, 0), 0);
        hero_ = Spawn("FIGHTER", 1, 64, 64);
        // The hero must be slot 0, because the offsets are given for a program and a tracked unit
        // on that slot.
        ASSERT_EQ(hero_, 0);
        Ticks(2);
        Mission_BindNamedUnit("Hero", hero_);
        ASSERT_EQ(Mission_SetUnitOrders(hero_, "a ARCHER"), 1);
        g_MapScript.scriptedHandle[hero_] = U(hero_).handle;
        Mission_SetUnitOrders(hero_, "");  // frees entry 0: the next program takes entry 1 after a dummy
        int other = Spawn("FIGHTER", 2, 200, 200);
        Mission_SetUnitOrders(other, "w 9");
        Mission_SetUnitOrders(hero_, "a ARCHER");
        Mission_SetUnitOrders(other, "");
        // The second unit is cleared by hand, state and handle together, so that its slot reads as
        // free when the state is written.
        U(other).state = UNIT_FREE;
        U(other).handle = 0;
        g_MapScript.scriptedHandle[hero_] = U(hero_).handle;
        Cmd("settrigger", {2, 10, 10, 3});
        Cmd("screenshake", {4, 500});
        MapScript_SetValue(nullptr, 2, 1);
    }
    // The vector is taken by value so that data() gives a writable pointer, and the argument count
    // comes from its size.
    static void Cmd(const char *text, std::vector<int32_t> args)
    {
        MapScript_Command(nullptr, text, int32_t(args.size()), args.data());
    }
    int hero_ = -1;
};

}  // namespace

TEST_F(MissionStateTest, EmptyMissionIs257Bytes)
{
    Bytes b = Write();
    ASSERT_EQ(b.size(), 257u);
    EXPECT_EQ(std::memcmp(b.data(), "MSC3", 4), 0);
    for (size_t i = 4; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(Read(b), 0);

    // The expected hash covers 260 bytes, not 257: the last payload byte, the engine flag, goes in
    // as a 32-bit number, so three zero bytes follow it.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < 256; ++i) h = Fnv(h, b[i]);
    h = Fnv(Fnv(Fnv(Fnv(h, b[256]), 0), 0), 0);
    EXPECT_EQ(Mission_HashState(2166136261u), h);

    Mission_ResetMapScript();
    EXPECT_EQ(Mission_GetStateSize(), 0u);
    EXPECT_EQ(Mission_HashState(123u), 123u) << "inactive: the hash passes through";
    EXPECT_EQ(Read(b), -1) << "inactive: refused";
    // Nothing is compared after this call. It covers writing while inactive, and the buffer still
    // has its 257 bytes from before.
    Mission_WriteState(b.data());
}

TEST_F(MissionStateTest, RoundTripIsByteIdentical)
{
    Populate();
    Bytes a = Write();
    // 359 bytes come before the threads, then 16 threads of 184 bytes: 3303 in all.
    ASSERT_EQ(a.size(), kThreads + 16 * kThreadSize);
    // These checks tie the hand-counted offsets to the real payload. If one were off, the patches
    // in the refusal test would hit a different field than the one they name.
    ASSERT_EQ(a[kNamedCount], 1);
    ASSERT_EQ(a[kTrackedCount], 1);
    ASSERT_EQ(a[kProgramCount], 1);
    ASSERT_EQ(a[kStepKind], MS_ATTACK_TYPE);
    ASSERT_EQ(a[kScriptedCount], 1);
    ASSERT_EQ(a[kEngine], 1);
    ASSERT_EQ(a[kStatics], 3);
    // The statics start with a 4-byte count, then 4 bytes for static 0, so the low byte of static
    // 1 lies 8 bytes in.
    EXPECT_EQ(a[kStatics + 8], 5) << "Start ran: static 1";
    const uint32_t hash = Mission_HashState(2166136261u);
    const int entryBefore = g_MapScript.programRef[hero_];
    EXPECT_GT(entryBefore, 1) << "the fixture leaves entry 0 free";

    // A fresh runtime as loading makes one, then the saved state.
    Mission_ResetMapScript();
    Mission_LoadMapScript(nullptr, 1, 0);
    ASSERT_EQ(MapScript_BindEngine(KitQsb_MustBuild(KitMission_StateScriptSource()), 1, 0), 0);
    ASSERT_EQ(Read(a), 0);
    // A reference is the entry number plus one, so 1 means programs[0]. The program sat in a later
    // entry when it was written, yet the bytes compared below still match: the entry number is not
    // part of the payload.
    EXPECT_EQ(g_MapScript.programRef[hero_], 1) << "entries renumbered from 0";
    EXPECT_EQ(g_MapScript.programs[0].firstStep, 0) << "steps packed";
    EXPECT_EQ(Mission_UnitHasOrders(hero_), 1);
    EXPECT_EQ(Mission_GetNamedUnitSlot(0), hero_);
    EXPECT_EQ(Mission_GetScriptOutcome(), 1);
    EXPECT_EQ(g_MapScript.engine.activeThreads, 1);
    EXPECT_EQ(Write(), a);
    EXPECT_EQ(Mission_HashState(2166136261u), hash);

    // The restored state runs on alike.
    Ticks(3);
    // Both runs start from the same bytes in a fresh runtime and go on for three ticks. State that
    // the payload failed to carry could make them drift apart.
    Bytes later = Write();
    Mission_ResetMapScript();
    Mission_LoadMapScript(nullptr, 1, 0);
    ASSERT_EQ(MapScript_BindEngine(KitQsb_MustBuild(KitMission_StateScriptSource()), 1, 0), 0);
    ASSERT_EQ(Read(a), 0);
    Ticks(3);
    EXPECT_EQ(Write(), later);
}

TEST_F(MissionStateTest, OlderVersions)
{
    int u = Spawn("FIGHTER", 2, 64, 64);
    U(u).missionKind = 4;  // a computer seat's patrol
    // The fixed part is 4 + 20 + 224 = 248 bytes. Three 16-bit counts follow for names, tracked
    // slots and programs, which puts the program count at 252.
    Bytes b(4 + 20 + 224, 0);
    std::memcpy(b.data(), "MSC2", 4);
    Bytes tail(2 + 2 + 2, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    Put16(b, 252, 1);  // one program
    // A version 2 program header is 21 bytes, one less than now, so its step count sits at 7
    // instead of 8. One 9-byte step follows.
    Bytes program(21 + 9, 0);  // no takes-control byte
    Put16(program, 0, u);
    Put32(program, 3, U(u).handle);
    Put16(program, 7, 1);
    // A watched slot of -1 is accepted as no slot, while the refusal test shows that -2 is not.
    Put16(program, 11, -1);
    program[21] = MS_WAIT;
    Put16(program, 22, -1);
    Put16(program, 24, 30);
    b.insert(b.end(), program.begin(), program.end());
    b.push_back(0);  // no engine
    ASSERT_EQ(Read(b), 0);
    const MissionOrderProgram *p = ProgramOf(u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->takesControl, 1) << "older programs all take control";
    EXPECT_EQ(g_MapScript.steps[p->firstStep].a, 30);
    // This payload has no scripted list, so the reader has to work out the held unit from its
    // mission kind.
    EXPECT_EQ(g_MapScript.scriptedHandle[u], U(u).handle) << "patrolling computer units are held";

    Bytes v1 = Write();
    // The body is valid and just the tag is newer, so the refusal can come from nothing but the
    // version.
    std::memcpy(v1.data(), "MSC4", 4);
    EXPECT_EQ(Read(v1), -1);
    EXPECT_EQ(Mission_ReadState(nullptr, 0), -1);
    EXPECT_EQ(Read(Bytes{'M', 'S'}), -1);

    // MSC1: tracked slots without definition and owner.
    Bytes one(4 + 20 + 224, 0);
    std::memcpy(one.data(), "MSC1", 4);
    // No names, one tracked slot with handle 7 and a mask with the top bit set, no programs, no
    // engine. The slot takes 8 bytes here, against 11 in the current layout.
    Bytes rest = {0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    one.insert(one.end(), rest.begin(), rest.end());
    ASSERT_EQ(Read(one), 0);
    EXPECT_EQ(g_MapScript.trackedHandle[0], 7u);
    EXPECT_EQ(g_MapScript.triggerMask[0], 0x80000000u);
    EXPECT_EQ(g_MapScript.trackedDef[0], -1);
}

TEST_F(MissionStateTest, Refusals)
{
    Populate();
    const Bytes good = Write();
    const int defs = Units_GetDefCount();
    // Turns an offset inside a thread record into a payload offset, so thread(21) is 359 + 21 =
    // 380.
    auto thread = [](int field) { return kThreads + field; };  // thread 0
    struct Patch {
        const char *what;
        size_t at;
        int size;  // 1, 2 or 4
        int64_t value;
    } patches[] = {
        {"257 names", kNamedCount, 2, 257},
        {"named slot -2", kNamedSlot, 2, -2},
        {"named slot 8192", kNamedSlot, 2, 8192},
        {"8193 tracked", kTrackedCount, 2, 8193},
        {"tracked owner 11", kTrackedOwner, 1, 11},
        {"tracked def past the table", kTrackedDef, 2, defs},
        {"tracked def -2", kTrackedDef, 2, -2},
        {"1025 programs", kProgramCount, 2, 1025},
        {"program slot -1", kProgramSlot, 2, -1},
        {"program slot 8192", kProgramSlot, 2, 8192},
        {"current step past the count", kCurrent, 2, 1},
        {"watched slot -2", kWatched, 2, -2},
        {"watched slot 8192", kWatched, 2, 8192},
        {"attack type past the defs", kStepRef, 2, defs},
        {"8193 scripted", kScriptedCount, 2, 8193},
        {"scripted slot 8192", kScriptedSlot, 2, 8192},
        {"statics count differs", kStatics, 4, 4},
        {"stack depth 41", thread(21), 1, 41},
        {"pc outside the code", thread(0), 4, 100000},
        {"callee 16", thread(18), 1, 16},
        {"wait axis 3", thread(19), 1, 3},
        {"wait kind 4", thread(20), 1, 4},
        {"a piece wait", thread(20), 1, 1},
    };
    // Starting from a fresh copy leaves one bad value per read. Many of the values lie one step
    // past a limit, such as slot 8192 where 8191 is the last.
    for (const Patch &p : patches) {
        Bytes b = good;
        if (p.size == 1) b[p.at] = uint8_t(p.value);
        else if (p.size == 2) Put16(b, p.at, int(p.value));
        else Put32(b, p.at, p.value);
        EXPECT_EQ(Read(b), -1) << p.what;
    }
    // A build step of a type that is gone, and an inactive thread's garbage.
    Bytes build = good;
    build[kStepKind] = MS_BUILD;
    Put16(build, kStepRef, -5);
    EXPECT_EQ(Read(build), -1);
    Bytes idle = good;
    const size_t idleThread = kThreads + 5 * kThreadSize;
    // Byte 22 is zero for a free thread. The check makes sure that the garbage below lands in one
    // of those, since the same fields are refused in thread 0.
    ASSERT_EQ(idle[idleThread + 22], 0);
    Put32(idle, idleThread, 999999);
    idle[idleThread + 18] = 200;
    EXPECT_EQ(Read(idle), 0) << "a free thread is not run";
    // Cut anywhere.
    for (size_t cut : {size_t(0), size_t(100), kNamedCount + 1, kProgramSlot, kStepKind + 3, kEngine, kEngine + 1,
                       good.size() - 1})
        EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + long(cut))), -1) << cut;
    // An engine part while no script runs now.
    Mission_ResetMapScript();
    Mission_LoadMapScript(nullptr, 1, 0);
    Spawn("FIGHTER", 1, 64, 64);
    EXPECT_EQ(Read(good), -1);
    // The pool overflows across programs.
    Mission_ResetMapScript();
    Mission_LoadMapScript(nullptr, 1, 0);
    Bytes many(4 + 20 + 224 + 2 + 2, 0);
    std::memcpy(many.data(), "MSC3", 4);
    // Two programs of 9000 steps each ask for 18000 steps together, so the check has to add up the
    // counts and not look at one program alone.
    many.push_back(2);
    many.push_back(0);
    for (int i = 0; i < 2; ++i) {
        Bytes program(22, 0);
        Put16(program, 0, i);
        Put16(program, 8, 9000);
        Put16(program, 12, -1);
        many.insert(many.end(), program.begin(), program.end());
        many.insert(many.end(), size_t(9000) * 9, 0);
    }
    // An empty scripted list and no engine complete the payload, so the refusal cannot be blamed
    // on a cut-off end.
    many.insert(many.end(), {0, 0, 0});
    EXPECT_EQ(Read(many), -1);
}
