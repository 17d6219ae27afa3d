// A building armed to place, in a walk's battle (support/walk_battle.h): the
// monarch selected, its Mana Well clicked among the build squares, the
// pointer resting on open ground where the well fits (the frames draw its
// ghost there, or not), and a left click there.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "battle/orders.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/view_pick_fixture.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/render_facts.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

// The Mana Well among the selected monarch's build squares (the kit names
// each side's well "<side>WELL"), or -1.
inline int WellDef()
{
    int n = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&n);
    for (int i = 0; i < n; ++i) {
        const UnitDef *def = Units_GetDef(items[i].type);
        const size_t length = def ? std::strlen(def->unitname) : 0;
        if (length >= 4 && std::strcmp(def->unitname + length - 4, "WELL") == 0) return items[i].type;
    }
    return -1;
}

// The player's monarch alone is selected, and its build squares show.
inline FrontendWalk &SelectTheMonarch(FrontendWalk &walk)
{
    return walk
        .Then("select the monarch",
              [](FrontendWalk &, std::string &why) {
                  const int monarch = FirstOwnUnitSlot("MONARCH");
                  why = "the player has no monarch";
                  if (monarch < 0) return -1;
                  Units_SelectOne(monarch);
                  return 1;
              })
        .Then("its build squares show", Until([] { return WellDef() >= 0; }), 5);
}

// The monarch selected, a click on the Mana Well's build square arms it.
inline FrontendWalk &ArmTheWell(FrontendWalk &walk)
{
    return SelectTheMonarch(walk)
        .Then("point at the Mana Well's build square",
              [](FrontendWalk &w, std::string &) {
                  int n = 0;
                  const BuildMenuItem *items = HUD_GetBuildMenuItems(&n);
                  for (int i = 0; i < n; ++i)
                      if (items[i].type == WellDef())
                          w.PointAt(items[i].cx + items[i].cw / 2, items[i].cy + items[i].ch / 2);
                  return 1;
              })
        .Frames(1)
        .Button(true)
        .Frames(1)
        .Button(false)
        .Frames(1)
        .Then("the Mana Well waits to be placed", Check([](std::string &why) {
                  why = "order mode " + std::to_string(HUD_GetOrderMode()) + ", building " +
                        std::to_string(HUD_GetBuildDef());
                  return HUD_GetOrderMode() == ORDER_MODE_BUILD && HUD_GetBuildDef() == WellDef();
              }));
}

// The pointer rests for three frames on open ground near the monarch, where
// the Mana Well fits; `ghost` says whether those frames draw its build ghost
// (the frame's call for a unit drawn with the ghost's shade).
inline FrontendWalk &RestOnOpenGround(FrontendWalk &walk, bool ghost)
{
    return walk
        .Then("point at open ground where a Mana Well fits",
              [](FrontendWalk &w, std::string &why) {
                  const GameWorld *world = World_Get();
                  const int monarch = FirstOwnUnitSlot("MONARCH");
                  CanvasRect v{};
                  why = "no monarch, or no battle view";
                  if (!world || monarch < 0 || !HUD_GetViewRect(&v)) return -1;
                  int dx = 0, dy = 0, x = 0, y = 0, spot[2] = {0, 0};
                  Units_GetDrawnPoint(monarch, &dx, &dy);
                  if (!PlacementPoint(WellDef(), dx - world->cameraX + v.x + 96, dy - world->cameraZ + v.y + 64, &x, &y,
                                      spot, why))
                      return -1;
                  if (Units_ModelDrawer() != RecordGhost) {
                      g_GhostForward = Units_ModelDrawer();
                      Units_SetModelDrawer(RecordGhost);
                  }
                  g_GhostRecord = GhostRecord{};
                  w.PointAt(x, y);
                  return 1;
              })
        .Frames(3)
        .Then(ghost ? "the Mana Well's ghost stands under the pointer" : "no build ghost is drawn",
              Check([ghost](std::string &why) {
                  const GhostRecord &g = g_GhostRecord;
                  why = g.drawn ? "the ghost of building " + std::to_string(g.def) + " is drawn at (" +
                                      std::to_string(g.x) + ", " + std::to_string(g.z) + ")"
                                : "no ghost is drawn";
                  return ghost ? g.drawn && g.def == WellDef() : !g.drawn;
              }));
}

// Where a click's orders are seen.
enum class ClickOrders {
    Paused,  // a battle the player paused: they wait in the queue
    Replay,  // a replay: the player's orders go nowhere
    Match,   // a match: they go to the relay (the caller reads its log)
};

// The line the program's log gets just before the click.
constexpr const char *kOpenGroundClickLine = "walk: a click on open ground";

// A left click where the pointer rests. Paused, the queue then holds the
// monarch's move to that ground and no build order; a replay's holds no
// order of the player's at all.
inline FrontendWalk &ClickWhereItRests(FrontendWalk &walk, ClickOrders seen)
{
    walk.Then("click there",
              [](FrontendWalk &w, std::string &) {
                  std::fprintf(stderr, "%s\n", kOpenGroundClickLine);
                  w.ButtonNow(true);
                  return 1;
              })
        .Frames(1)
        .Button(false)
        .Frames(1);
    if (seen == ClickOrders::Match) return walk;
    const bool replay = seen == ClickOrders::Replay;
    return walk.Then(replay ? "the click queues no order" : "the click moves the monarch and builds nothing",
                     Check([replay](std::string &why) {
                         const uint32_t monarch = Units_GetHandle(FirstOwnUnitSlot("MONARCH"));
                         int builds = 0, moves = 0, monarchMoves = 0;
                         for (int slot = 0; slot < ORDER_QUEUE_SLOTS; ++slot) {
                             Order o;
                             if (!Orders_GetSlot(slot, &o, nullptr) || o.seat != Units_GetLocalPlayer()) continue;
                             builds += o.kind == ORDER_BUILD;
                             moves += o.kind == ORDER_MOVE;
                             monarchMoves += o.kind == ORDER_MOVE && o.unitCount == 1 && o.units[0] == monarch;
                         }
                         why = std::to_string(builds) + " build orders, " + std::to_string(moves) + " moves (" +
                               std::to_string(monarchMoves) + " of the monarch alone)";
                         return builds == 0 && (replay ? moves == 0 : moves == 1 && monarchMoves == 1);
                     }));
}

// The program's own account of that click in its log: the unarmed click's
// move, and no placement answer anywhere in the run.
inline void ExpectAnUnarmedClick(const WalkResult &r)
{
    const size_t click = r.err.rfind(kOpenGroundClickLine);
    ASSERT_NE(click, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Move -> (", click), std::string::npos) << r.err.substr(click);
    for (const char *line : {"Build: ordered", "Build: no unit of yours", "Build: site refused"})
        EXPECT_EQ(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}
