// A unit left standing where it is, attacked by a demo swordsman, through
// the battle tick: with the defensive standing order a swordsman strikes
// back at the blade that reaches it (footprints touching), on the demo's
// 2x2 footprints and on 1x1 ones wherever in its cell it stands; hold fire
// never strikes back; fire at will and an archer answer as they always did.
// Idle beside a neighbour that a foe attacks, a defending swordsman takes
// the foe up as soon as their footprints touch, side by side or corner to
// corner, however far apart the centres; hold fire never does. A unit that
// holds its ground never leaves its place.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "datakit/qar_writer.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "datakit/world_demo.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// The cell the defender stands in: open ground near seat 1's start on
// Greenvale.
constexpr int kCellX = 14, kCellZ = 14;
// Long enough for two swordsmen to walk up and fight to the end (about 750
// ticks when one answers the other).
constexpr int kTickLimit = 60 * 60;

struct Duel {
    bool defenderDied = false;
    bool attackerDied = false;
    int attackerHp = 0;  // at the end (0 when dead)
    int attackerMaxHp = 0;
    int defenderHp = 0;
    int blowsTaken = 0;  // the ticks on which the attacker's hit points fell
    int ticks = 0;
    int defenderMovedTick = -1;  // the first tick the defender stood elsewhere
};

// The first tick a unit stands away from (x, z), kept in *moved.
void NoteMoved(const Unit *u, int x, int z, int tick, int *moved)
{
    if (*moved < 0 && u && u->state == UNIT_ALIVE && (u->x != x || u->z != z)) *moved = tick;
}

// The centre of a unit of f x f cells whose footprint starts at the cell
// (cellX, cellZ), `off` world units on along each axis within what keeps
// it there (0..15).
int CentreOf(int cell, int f, int off) { return cell * 16 + 8 * f + off; }

class StandGround : public ::testing::Test {
protected:
    void TearDown() override { Close(); }

    void Close()
    {
        Orders_SetObserver(nullptr, nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
        game_.reset();
    }

    // Greenvale with the demo's units, the swordsman on a footprint of
    // size x size cells (the demo's is 2x2).
    void Open(int swordFootprint)
    {
        Battle_RegisterHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        if (swordFootprint != 2) {
            KitUvd sword = KitUvd_Preset(KitUvdKind::Melee, "SELSWORD", "SEL");
            KitDemo_Economy(sword, KitUvdKind::Melee);
            KitUvd_Set(sword, "footprintx", std::to_string(swordFootprint));
            KitUvd_Set(sword, "footprintz", std::to_string(swordFootprint));
            KitUvd_GiveDamage(sword);
            for (KitFile &f : files)
                if (f.path == "units/selsword.uvd") f.data = Kit_Bytes(KitUvd_Text(sword));
        }
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_TRUE(DemoBattle_Create("Greenvale", 4242));
        const UnitDef *d = Units_GetDef(Units_FindDefByName("SELSWORD"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->footprintx, swordFootprint);
    }

    // The defender (seat 1, given standing order `order` by its player, no
    // mission) at (dx, dz) inside its cell; a seat 2 swordsman (cellsX,
    // cellsZ) cells away ordered to attack it. Plays the battle until one of
    // them is dead.
    Duel Fight(const char *defender, int order, int dx, int dz, int cellsX = 8, int cellsZ = 0)
    {
        Duel r;
        const int v = Units_Spawn(Units_FindDefByName(defender), 1, 0, kCellX * 16 + dx, kCellZ * 16 + dz);
        const int a = Units_Spawn(Units_FindDefByName("SELSWORD"), 2, 1, (kCellX + cellsX) * 16 + 8,
                                  (kCellZ + cellsZ) * 16 + 8);
        EXPECT_GE(v, 0);
        EXPECT_GE(a, 0);
        if (v < 0 || a < 0) return r;
        const uint32_t vh = Units_GetRecord(v)->handle, ah = Units_GetRecord(a)->handle;
        const int postX = Units_GetRecord(v)->x, postZ = Units_GetRecord(v)->z;
        r.attackerMaxHp = Units_GetRecord(a)->maxHp;
        Units_SetLocalPlayer(1);
        EXPECT_EQ(Orders_IssueToUnit(ORDER_SET_AGGRO, v, 0, 0, -1, 0, uint16_t(order)), 0);
        Units_SetLocalPlayer(2);
        EXPECT_EQ(Orders_IssueToUnit(ORDER_ATTACK, a, 0, 0, v, 0, 0), 0);
        int lastHp = r.attackerMaxHp;
        for (r.ticks = 1; r.ticks <= kTickLimit; ++r.ticks) {
            Battle_RunTick();
            const Unit *vu = Units_GetRecord(Units_FindByHandle(vh));
            const Unit *au = Units_GetRecord(Units_FindByHandle(ah));
            r.defenderDied = !vu || vu->state != UNIT_ALIVE;
            r.attackerDied = !au || au->state != UNIT_ALIVE;
            r.attackerHp = r.attackerDied ? 0 : au->hp;
            r.defenderHp = r.defenderDied ? 0 : vu->hp;
            NoteMoved(vu, postX, postZ, r.ticks, &r.defenderMovedTick);
            if (r.attackerHp < lastHp) ++r.blowsTaken;
            lastHp = r.attackerHp;
            if (r.defenderDied || r.attackerDied) break;
        }
        return r;
    }

    std::unique_ptr<MountedGame> game_;
};

TEST_F(StandGround, ADefendingSwordsmanAnswersEveryBlowWhereverItStands)
{
    struct Spot {
        int dx, dz;  // the defender's place inside its 16-unit cell
    };
    // The corners, the middle and places between.
    const Spot spots[] = {{0, 0}, {8, 8}, {15, 15}, {15, 0}, {0, 15}, {4, 12}, {12, 4}, {8, 0}, {0, 8}};
    struct From {
        int cellsX, cellsZ;  // where the attacker starts, in cells from the defender
    };
    const From froms[] = {{8, 0}, {-6, 6}};
    for (int footprint : {2, 1})
        for (const From &f : froms)
            for (const Spot &s : spots) {
                SCOPED_TRACE(testing::Message() << footprint << "x" << footprint << " footprints, the defender at ("
                                                << s.dx << ", " << s.dz << ") in its cell, the attacker from ("
                                                << f.cellsX << ", " << f.cellsZ << ") cells");
                Open(footprint);
                const Duel d = Fight("SELSWORD", 1, s.dx, s.dz, f.cellsX, f.cellsZ);
                ASSERT_TRUE(d.defenderDied || d.attackerDied) << "nobody died in " << kTickLimit << " ticks";
                // The attacker strikes first, and every blow after it is
                // answered: ten blows kill a swordsman.
                EXPECT_GE(d.blowsTaken, 9) << "the attacker ends with " << d.attackerHp << " of "
                                           << d.attackerMaxHp << " hit points";
                EXPECT_LE(d.attackerHp, d.attackerMaxHp / 10);
                EXPECT_EQ(d.defenderMovedTick, -1) << "the defender left its place";
                Close();
            }
}

TEST_F(StandGround, HoldFireNeverAnswersFireAtWillAndAnArcherWinTheirFight)
{
    struct Case {
        const char *defender;
        int order;
        int footprint;
        bool answers;  // else it dies without a blow given
        bool holds;    // it never leaves its place (fire at will may chase)
    };
    const Case cases[] = {
        {"SELSWORD", 0, 2, false, true}, {"SELSWORD", 0, 1, false, true}, {"SELSWORD", 2, 2, true, false},
        {"SELSWORD", 2, 1, true, false},  {"SELARCHER", 1, 2, true, true},  {"SELARCHER", 1, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.defender << " with standing order " << c.order << ", swordsmen on "
                                        << c.footprint << "x" << c.footprint);
        Open(c.footprint);
        const Duel d = Fight(c.defender, c.order, 8, 8);
        if (c.answers) {
            // Answering from the attacker's first step into reach, the
            // defender wins.
            EXPECT_TRUE(d.attackerDied) << "after " << d.ticks << " ticks the attacker has " << d.attackerHp;
            EXPECT_FALSE(d.defenderDied);
        } else {
            EXPECT_TRUE(d.defenderDied) << "after " << d.ticks << " ticks the defender has " << d.defenderHp;
            EXPECT_EQ(d.blowsTaken, 0);
            EXPECT_EQ(d.attackerHp, d.attackerMaxHp);
        }
        if (c.holds) {
            EXPECT_EQ(d.defenderMovedTick, -1) << "the defender left its place";
        }
        Close();
    }
}

TEST_F(StandGround, AnIdleDefenderTakesUpAFoeThatAttacksItsNeighbourAndTouchesIt)
{
    // The defender's footprint starts at cell (kCellX, kCellZ), its
    // neighbour's beside it along x; the foe's touches the defender's side
    // (below it along z) or its corner (below the neighbour), at its
    // cells' far edge: the centres as far apart as touching allows.
    struct Case {
        int footprint;
        bool corner;
        int off;  // the foe's place within its cells along each axis it is offset on
    };
    const Case cases[] = {{2, false, 0}, {2, false, 15}, {2, true, 0}, {2, true, 15},
                          {1, false, 15}, {1, true, 15}};
    for (int order : {1, 0})
        for (const Case &c : cases) {
            const int f = c.footprint;
            SCOPED_TRACE(testing::Message() << f << "x" << f << " footprints, the foe "
                                            << (c.corner ? "corner to corner" : "side by side") << " at offset "
                                            << c.off << ", the defender with standing order " << order);
            Open(f);
            const int sword = Units_FindDefByName("SELSWORD");
            const int dx = CentreOf(kCellX, f, 0), dz = CentreOf(kCellZ, f, 0);
            const int v = Units_Spawn(sword, 1, 0, dx, dz);
            const int n = Units_Spawn(sword, 1, 0, CentreOf(kCellX + f, f, 0), dz);
            const int a = Units_Spawn(sword, 2, 1, CentreOf(kCellX + (c.corner ? f : 0), f, c.corner ? c.off : 0),
                                      CentreOf(kCellZ + f, f, c.off));
            ASSERT_GE(v, 0);
            ASSERT_GE(n, 0);
            ASSERT_GE(a, 0);
            const uint32_t vh = Units_GetRecord(v)->handle, nh = Units_GetRecord(n)->handle,
                           ah = Units_GetRecord(a)->handle;
            const int maxHp = Units_GetRecord(a)->maxHp;
            {
                const Unit *vu = Units_GetRecord(v), *au = Units_GetRecord(a);
                const int64_t ex = au->x - vu->x, ez = au->z - vu->z;
                ASSERT_GT(ex * ex + ez * ez, 24 * 24) << "the centres lie beyond the blade's length";
            }
            Units_SetLocalPlayer(1);
            // The neighbour takes every blow: only the defender can hurt the foe.
            ASSERT_EQ(Orders_IssueToUnit(ORDER_SET_AGGRO, n, 0, 0, -1, 0, 0), 0);
            ASSERT_EQ(Orders_IssueToUnit(ORDER_SET_AGGRO, v, 0, 0, -1, 0, uint16_t(order)), 0);
            Units_SetLocalPlayer(2);
            ASSERT_EQ(Orders_IssueToUnit(ORDER_ATTACK, a, 0, 0, n, 0, 0), 0);
            int targetTick = -1, struckTick = -1, neighbourDiedTick = -1, movedTick = -1, tick = 1;
            bool foeDied = false;
            for (; tick <= kTickLimit && !foeDied; ++tick) {
                Battle_RunTick();
                const Unit *vu = Units_GetRecord(Units_FindByHandle(vh));
                const Unit *nu = Units_GetRecord(Units_FindByHandle(nh));
                const Unit *au = Units_GetRecord(Units_FindByHandle(ah));
                foeDied = !au || au->state != UNIT_ALIVE;
                if (neighbourDiedTick < 0 && (!nu || nu->state != UNIT_ALIVE)) neighbourDiedTick = tick;
                if (!vu || vu->state != UNIT_ALIVE) break;
                NoteMoved(vu, dx, dz, tick, &movedTick);
                if (targetTick < 0 && !foeDied && vu->targetSlot == Units_FindByHandle(ah)) targetTick = tick;
                if (struckTick < 0 && (foeDied || au->hp < maxHp)) struckTick = tick;
                if (order == 0 && neighbourDiedTick >= 0) break;  // the foe turns on the defender
            }
            EXPECT_EQ(movedTick, -1) << "the defender left its place";
            if (order == 1) {
                // While the foe still strikes the neighbour.
                ASSERT_GE(targetTick, 1) << "the defender never took the foe up";
                EXPECT_TRUE(neighbourDiedTick < 0 || targetTick < neighbourDiedTick)
                    << "taken up at tick " << targetTick << ", the neighbour dead at tick " << neighbourDiedTick;
                ASSERT_GE(struckTick, 1) << "the foe never lost a hit point";
                EXPECT_TRUE(neighbourDiedTick < 0 || struckTick < neighbourDiedTick)
                    << "struck at tick " << struckTick << ", the neighbour dead at tick " << neighbourDiedTick;
                EXPECT_TRUE(foeDied) << "the foe lives after " << kTickLimit << " ticks";
            } else {
                EXPECT_EQ(targetTick, -1) << "hold fire took the foe up";
                EXPECT_EQ(struckTick, -1) << "hold fire struck the foe";
                EXPECT_GE(neighbourDiedTick, 1) << "the foe never killed the neighbour";
            }
            Close();
        }
}

}  // namespace
