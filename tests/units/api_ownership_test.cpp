// Ownership changes, elimination, resigning, script re-creation after a
// load, and the vethrite totals of the economy.
#include <gtest/gtest.h>

#include <algorithm>

#include "api_fixture.h"
#include "units/ownership.h"
#include "units/unit_api.h"
#include "units/construction.h"
#include "world/mana.h"

namespace {

// Exercises the unit calls that take units away from a player, then script binding and the
// vethrite totals. The tests spawn units from named defs, set slot fields directly, make the call
// and read the result back from the slots, the seat tallies or the mana pools. Slot indices stay
// readable after a unit is freed, which is how its old slot can be checked for UNIT_FREE. Player
// numbers start at 1: seatTallies is indexed by that number, while lineup.slots and manaPools use
// the number minus one.
class Ownership : public UnitApiTest {};

}  // namespace

TEST_F(Ownership, TransferKeepsDamageAndProgressUnderANewHandle)
{
    // Player 2's colour, which the transferred unit must take on.
    world()->lineup.slots[1].colour = 4;
    const int u = Spawn("FIGHTER", 1, 200, 240);
    U(u).hp = 123;
    U(u).heading = 1.25f;
    U(u).armorPercent = 300;
    U(u).experience = 999;
    U(u).orderCount = 2;
    const uint32_t oldHandle = U(u).handle;
    const int n = Units_TransferOwnership(u, 2);
    ASSERT_GE(n, 0);
    // The unit is rebuilt in another slot, so callers must go on with the returned index and drop
    // the old slot and handle.
    ASSERT_NE(n, u);
    EXPECT_EQ(U(u).state, UNIT_FREE);
    EXPECT_EQ(Units_FindByHandle(oldHandle), -1);
    EXPECT_NE(U(n).handle, oldHandle);
    EXPECT_EQ(U(n).owner, 2);
    EXPECT_EQ(U(n).colour, 4);
    EXPECT_EQ(U(n).x, 200);
    EXPECT_EQ(U(n).z, 240);
    EXPECT_EQ(U(n).hp, 123);
    EXPECT_FLOAT_EQ(U(n).heading, 1.25f);
    EXPECT_EQ(U(n).armorPercent, 300);
    EXPECT_EQ(U(n).experience, 0);  // experience and orders do not carry over
    EXPECT_EQ(U(n).orderCount, 0);

    // A nanoframe stays one with its progress.
    Units_SetSpawnNanoframe(1);
    const int frame = Spawn("TOWER", 1, 400, 400);
    Units_SetSpawnNanoframe(0);
    U(frame).hp = 700;
    U(frame).workFraction = 0.25f;
    const int m = Units_TransferOwnership(frame, 2);
    ASSERT_GE(m, 0);
    EXPECT_EQ(U(m).underConstruction, 1);
    EXPECT_EQ(U(m).hp, 700);
    EXPECT_FLOAT_EQ(U(m).workFraction, 0.25f);

    // Refusals change nothing.
    EXPECT_EQ(Units_TransferOwnership(n, 2), -1);
    EXPECT_EQ(Units_TransferOwnership(-1, 2), -1);
    U(m).state = UNIT_DYING;
    // Player 1 is not the owner of m, so it is the dying state that refuses this transfer, not the
    // same-owner rule tested above.
    EXPECT_EQ(Units_TransferOwnership(m, 1), -1);
}

TEST_F(Ownership, TransferHpIsCappedByTheNewMaximum)
{
    const int u = Spawn("FIGHTER", 1, 200, 240);
    U(u).hp = 100000;
    // Damage carries over as plain hit points, but no higher than the new unit's maxHp.
    const int n = Units_TransferOwnership(u, 2);
    ASSERT_GE(n, 0);
    EXPECT_EQ(U(n).hp, U(n).maxHp);
}

TEST_F(Ownership, TransferredTransportLosesItsCargo)
{
    const int carrier = Spawn("CARRIER", 1, 100, 100);
    const int a = Spawn("FIGHTER", 1, 100, 100);
    const int b = Spawn("ARCHER", 1, 100, 100);
    ASSERT_EQ(Transport_LoadUnit(a, carrier), 1);
    ASSERT_EQ(Transport_LoadUnit(b, carrier), 1);
    const int lossesBefore = world()->seatTallies[1].losses;
    const int n = Units_TransferOwnership(carrier, 2);
    ASSERT_GE(n, 0);
    EXPECT_EQ(U(a).state, UNIT_FREE);
    EXPECT_EQ(U(b).state, UNIT_FREE);
    // Exactly two more: both passengers count as losses of the old owner, while the carrier that
    // changed hands does not.
    EXPECT_EQ(world()->seatTallies[1].losses, lossesBefore + 2);
    EXPECT_EQ(U(n).cargoCount, 0);
}

TEST_F(Ownership, TransferringACommanderChecksTheMonarch)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int other = Spawn("FIGHTER", 1, 140, 100);
    ASSERT_GE(Units_TransferOwnership(u, 2), 0);
    EXPECT_EQ(U(other).state, UNIT_ALIVE);
    EXPECT_EQ(world()->seatTallies[1].defeated, 0);
    const int m = Spawn("FIGHTER", 1, 100, 100);
    // The flag sits in the def, so it marks all FIGHTER units at once, and setting it after the
    // spawn is enough. Giving m away now defeats player 1 and frees the unit left behind, which
    // the first transfer did not do.
    Units_GetDef(U(m).defIndex)->commander = 1;
    ASSERT_GE(Units_TransferOwnership(m, 2), 0);
    EXPECT_EQ(U(other).state, UNIT_FREE);
    EXPECT_EQ(world()->seatTallies[1].defeated, 1);
    Units_GetDef(U(m).defIndex)->commander = 0;
}

TEST_F(Ownership, EliminationSparesOneSlot)
{
    // The carrier belongs to player 2, so removing player 1's passenger has to correct the cargo
    // totals of a unit that is not being eliminated.
    const int carrier = Spawn("CARRIER", 2, 100, 100);
    const int a = Spawn("FIGHTER", 1, 10, 10);
    const int spared = Spawn("FIGHTER", 1, 20, 20);
    const int carried = Spawn("FIGHTER", 1, 100, 100);
    const int dying = Spawn("FIGHTER", 1, 30, 30);
    const int other = Spawn("FIGHTER", 3, 40, 40);
    ASSERT_EQ(Transport_LoadUnit(carried, carrier), 1);  // in another player's transport
    U(dying).state = UNIT_DYING;
    Units_EliminatePlayer(1, spared);
    EXPECT_EQ(U(a).state, UNIT_FREE);
    EXPECT_EQ(U(carried).state, UNIT_FREE);
    EXPECT_EQ(U(dying).state, UNIT_FREE);
    EXPECT_EQ(U(spared).state, UNIT_ALIVE);
    EXPECT_EQ(U(other).state, UNIT_ALIVE);
    EXPECT_EQ(U(carrier).cargoCount, 0);  // the carrier no longer counts it
    EXPECT_EQ(U(carrier).cargoSize, 0);
    // Player 1 is marked defeated even though the spared unit still stands.
    EXPECT_EQ(world()->seatTallies[1].defeated, 1);
    EXPECT_EQ(world()->seatTallies[3].defeated, 0);

    Units_EliminatePlayer(9, -1);  // outside 1..8: ignored
    // -1 names no slot, so nothing is spared.
    Units_EliminatePlayer(3, -1);
    EXPECT_EQ(U(other).state, UNIT_FREE);
}

// Resigning sets carried units down first in either slot order, so they
// die where their transport is.
TEST_F(Ownership, ResigningWithCargoInBothSlotOrders)
{
    for (int transportFirst = 0; transportFirst < 2; transportFirst++) {
        // Emptying the slots before each pass lets the spawn order decide which of the two units
        // comes first.
        Units_Reset();
        int carrier = -1, cargo = -1;
        if (transportFirst) {
            carrier = Spawn("CARRIER", 1, 300, 320);
            cargo = Spawn("FIGHTER", 1, 10, 10);
        } else {
            cargo = Spawn("FIGHTER", 1, 10, 10);
            carrier = Spawn("CARRIER", 1, 300, 320);
        }
        const int foreign = Spawn("FIGHTER", 2, 50, 50);
        ASSERT_EQ(Transport_LoadUnit(cargo, carrier), 1);
        U(carrier).x = 500;  // the transport moved after loading
        U(carrier).z = 520;
        EXPECT_EQ(Units_KillPlayerUnits(1), 2) << transportFirst;
        EXPECT_EQ(U(cargo).state, UNIT_FREE);  // no script: freed at once
        // The cargo was spawned at 10, 10 and loaded at 300, 320. Ending at 500, 520 shows that
        // the position is taken from the carrier at the time of the kill.
        EXPECT_EQ(U(cargo).x, 500);
        EXPECT_EQ(U(cargo).z, 520);
        EXPECT_EQ(U(cargo).carrierSlot, -1);
        EXPECT_EQ(U(carrier).state, UNIT_FREE);
        EXPECT_EQ(U(carrier).cargoCount, 0);
        EXPECT_EQ(U(foreign).state, UNIT_ALIVE);
        EXPECT_EQ(g_killCause, 0);
    }
    EXPECT_EQ(Units_KillPlayerUnits(0), 1);  // every player: the foreign one
}

TEST_F(Ownership, InitScriptAfterALoad)
{
    const int scripted = Spawn("SCRIPTED", 1, 10, 10);
    const int plain = Spawn("FIGHTER", 1, 10, 10);
    ASSERT_NE(U(scripted).script, nullptr);
    U(scripted).colour = 40;  // out of range: colour 0
    EXPECT_EQ(Units_InitScript(scripted), 0);  // bound, no thread running: "Create" is not run
    ASSERT_NE(U(scripted).script, nullptr);
    EXPECT_EQ(U(scripted).colour, 0);
    // A unit without a script is no error: the result is 0 and the pointer stays null. -1 is for a
    // bad slot or def index.
    EXPECT_EQ(Units_InitScript(plain), 0);
    EXPECT_EQ(U(plain).script, nullptr);
    EXPECT_EQ(Units_InitScript(-1), -1);
    U(plain).defIndex = 999;
    EXPECT_EQ(Units_InitScript(plain), -1);

    // A restored thread table is counted again.
    U(scripted).script->threads[3].active = 1;
    U(scripted).script->threads[7].active = 1;
    // Setting the active flags by hand does not update the count, so it must be rebuilt from the
    // table. No thread ran after the binding above, which leaves just threads 3 and 7.
    Units_RecountScriptThreads(scripted);
    EXPECT_EQ(Qsb_ActiveThreadCount(U(scripted).script), 2);
}

TEST_F(Ownership, VethriteTotals)
{
    GameWorld *w = world();
    Mana_Init(w->manaPools);
    UnitDef *fd = Units_GetDef(Def("FIGHTER"));
    fd->vethritestorage = 100;
    fd->vethriteincome = 2.5f;
    const int a = Spawn("FIGHTER", 1, 10, 10);
    Spawn("FIGHTER", 1, 20, 20);
    Units_SetSpawnNanoframe(1);
    Spawn("FIGHTER", 1, 30, 30);  // unfinished: counts nothing
    Units_SetSpawnNanoframe(0);
    // Zero storage together with no units makes the update skip this pool, so the 7.0 income must
    // survive.
    w->manaPools[2].storage = 0;  // player 3: no units, no storage
    w->manaPools[2].income = 7.0f;
    Units_UpdateVethriteTotals(w);
    const ManaPool &p1 = w->manaPools[0];
    // Two finished units at 100 each give 200 above the base, and at 2.5 each an income bonus of
    // 5.0. The expected storage has a floor of 1.
    EXPECT_EQ(Mana_GetStorage(w->manaPools, 1), std::max(1, p1.baseStorage + 200));
    EXPECT_FLOAT_EQ(p1.income - p1.baseIncome, 5.0f);
    EXPECT_EQ(w->manaPools[2].storage, 0);  // untouched
    EXPECT_FLOAT_EQ(w->manaPools[2].income, 7.0f);
    // The last unit gone: the bonuses fall back while storage is positive.
    for (int s = 0; s < 3; s++) U(s).state = UNIT_DYING;
    (void)a;
    // Dying units add nothing. Player 1 now has no units, like player 3, but its storage is still
    // positive, so its pool is recomputed down to the base values instead of being skipped.
    Units_UpdateVethriteTotals(w);
    EXPECT_EQ(Mana_GetStorage(w->manaPools, 1), std::max(1, p1.baseStorage));
    EXPECT_FLOAT_EQ(w->manaPools[0].income, w->manaPools[0].baseIncome);
}
