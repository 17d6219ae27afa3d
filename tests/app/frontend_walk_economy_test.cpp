// A person's first skirmish on the demo folder: Play the Machine, Play, the
// monarch raises a mana well and a barracks, the barracks trains five
// soldiers and they are sent against the enemy; the pool and income the
// HUD shows move as the units come and spend. --fast only hurries the clock.
#include <gtest/gtest.h>

#include "battle/orders.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr int kMachineX = 121, kMachineY = 298;  // the main menu's Play the Machine
constexpr int kLobbyPlayX = 524, kLobbyButtonY = 428;

struct Seen {
    int pool = -1, storage = -1, income = -1;
    double spent = 0;
};
Seen g_start, g_withWell;
uint32_t g_armyTick;

uint32_t Tick()
{
    const GameWorld *w = World_Get();
    return w ? uint32_t(w->skirmishTick) : 0;
}

// Live units of seat 1 of that name (finished ones only when asked).
int Count(const char *name, bool finished = true)
{
    const int def = Units_FindDefByName(name);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int s = 0; s < count; ++s)
        n += units[s].state == UNIT_ALIVE && units[s].owner == 1 && units[s].defIndex == def &&
             (!finished || !units[s].underConstruction);
    return n;
}

int First(int seat, const char *name)
{
    const int def = name ? Units_FindDefByName(name) : -1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s)
        if (units[s].state == UNIT_ALIVE && units[s].owner == seat && (def < 0 || units[s].defIndex == def)) return s;
    return -1;
}

Seen Pool()
{
    const GameWorld *w = World_Get();
    Seen s;
    if (!w) return s;
    s.pool = Mana_Get(w->manaPools, 1);
    s.storage = Mana_GetStorage(w->manaPools, 1);
    s.income = Mana_GetIncome(w->manaPools, 1);
    s.spent = w->manaPools[0].totalSpent;
    return s;
}

// The monarch is told to build a structure beside it, as the HUD's placing
// click tells it.
FrontendWalk::Step Raise(const char *name, int dx)
{
    return [name, dx](FrontendWalk &, std::string &why) {
        const int monarch = First(1, "SELMONARCH"), def = Units_FindDefByName(name);
        const Unit *m = Units_GetRecord(monarch);
        int x = 0, z = 0;
        if (!m || def < 0 || !Units_FindBuildSpotNear(def, m->x + dx, m->z + 64, 256, &x, &z)) {
            why = std::string("no place for ") + name;
            return -1;
        }
        return Orders_IssueToUnit(ORDER_BUILD, monarch, x, z, -1, uint16_t(def), 0) >= 0 ? 1 : -1;
    };
}

}  // namespace

TEST(FrontendWalkEconomy, TheMonarchBuildsABaseAndTheFirstSquadMarches)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kMachineX, kMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Click(kLobbyPlayX, kLobbyButtonY)
        .WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the monarch brings a full store and a trickle", Check([](std::string &why) {
                  g_start = Pool();
                  why = "pool " + std::to_string(g_start.pool) + "/" + std::to_string(g_start.storage) + " +" +
                        std::to_string(g_start.income);
                  return g_start.storage == 600 && g_start.pool >= 590 && g_start.income == 3;
              }))
        .Then("the monarch raises a mana well", Raise("SELWELL", 96))
        .Then("the well stands", Until([] { return Count("SELWELL") == 1; }), 60)
        .Then("it adds its storage and income, and its cost left the pool", Check([](std::string &why) {
                  g_withWell = Pool();
                  why = "pool " + std::to_string(g_withWell.pool) + "/" + std::to_string(g_withWell.storage) + " +" +
                        std::to_string(g_withWell.income) + ", spent " + std::to_string(g_withWell.spent);
                  return g_withWell.storage == 900 && g_withWell.income == 9 && g_withWell.spent >= 149.5;
              }))
        .Then("the monarch raises a barracks", Raise("SELBARRACKS", -128))
        .Then("the barracks stands", Until([] { return Count("SELBARRACKS") == 1; }), 60)
        .Then("the barracks adds its storage and its cost is spent", Check([](std::string &why) {
                  const Seen now = Pool();
                  why = "storage " + std::to_string(now.storage) + ", spent " + std::to_string(now.spent);
                  return now.storage == 1100 && now.spent >= 449.5;
              }))
        .Then("the barracks is told to train five soldiers",
              [](FrontendWalk &, std::string &) {
                  const int barracks = First(1, "SELBARRACKS");
                  return Orders_IssueToUnit(ORDER_FACTORY_ENQUEUE, barracks, 0, 0, -1,
                                            uint16_t(Units_FindDefByName("SELSWORD")), 5) >= 0
                             ? 1
                             : -1;
              })
        .Then("five soldiers stand", Until([] {
                  if (Count("SELSWORD") < 5) return false;
                  g_armyTick = Tick();
                  return true;
              }),
              90)
        .Then("the first squad is ready in about two game minutes", Check([](std::string &why) {
                  why = "at tick " + std::to_string(g_armyTick);
                  return g_armyTick <= 3 * 60 * 60;
              }))
        .Then("the squad is sent against the enemy's monarch",
              [](FrontendWalk &, std::string &why) {
                  const int foe = First(2, nullptr);
                  if (foe < 0) {
                      why = "no enemy";
                      return -1;
                  }
                  const int def = Units_FindDefByName("SELSWORD");
                  int32_t count = 0;
                  const Unit *units = Units_GetTable(&count);
                  int sent = 0;
                  for (int s = 0; s < count; ++s)
                      if (units[s].state == UNIT_ALIVE && units[s].owner == 1 && units[s].defIndex == def)
                          sent += Orders_IssueToUnit(ORDER_ATTACK, s, 0, 0, foe, 0, 0) >= 0;
                  return sent >= 5 ? 1 : -1;
              })
        .Then("the soldiers march on their target", Until([] {
                  const int def = Units_FindDefByName("SELSWORD");
                  int32_t count = 0;
                  const Unit *units = Units_GetTable(&count);
                  int attacking = 0;
                  for (int s = 0; s < count; ++s)
                      attacking += units[s].state == UNIT_ALIVE && units[s].owner == 1 && units[s].defIndex == def &&
                                   units[s].targetSlot >= 0;
                  return attacking >= 5;
              }),
              20)
        .CloseWindow();
    ExpectPassed(walk.Run({"--fast"}, 110));
}
