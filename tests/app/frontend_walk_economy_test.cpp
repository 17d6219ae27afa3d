// A person's first skirmish on the demo folder, every order given with the
// mouse and keys through the program's own event queue: Play the Machine,
// Play; a click on the monarch, its build menu's mana well, a click on the
// map to place it; the same for a barracks; a click on the barracks and five
// on its soldier; a box dragged round the five soldiers (a Shift-click
// drops any other unit of theirs it took), a click on the
// minimap to march them on the enemy, and when an enemy comes into sight,
// the HUD's ATTACK and a click on it. The walk finds where to click from
// what the screen shows (the view's camera, the HUD's buttons and build
// menu, the minimap), and checks what the player reads on the HUD: the
// income and the pool with its storage. --fast runs the battle a minute a
// second, so the player pauses it while clicking.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

#include "base/platform.h"
#include "battle/orders.h"
#include "gui/runtime.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/keys.h"
#include "ingame/mouse_orders.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/factory.h"
#include "units/hostility.h"
#include "units/picking.h"
#include "units/placement.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr int kMachineX = 121, kMachineY = 298;  // the main menu's Play the Machine
constexpr int kLobbyPlayX = 524, kLobbyButtonY = 428;

using Locate = std::function<bool(FrontendWalk &w, int *x, int *y, std::string &why)>;

struct Seen {
    int pool = -1, storage = -1, income = -1;
    double spent = 0;
};
Seen g_start, g_withWell;
struct Spot {
    int x, z, hp, def;
};
// The enemies and the soldiers where they were last seen since the attack
// order, the enemies with their health at the order.
std::map<int, Spot> g_foesSeen, g_squadSeen;
uint32_t g_armyTick;
int g_target = -1;    // the enemy unit the squad was sent against
int g_squad;          // the soldiers it was sent with
int g_spot[2];        // where the ghost under the pointer stood at the last placing click

uint32_t Tick()
{
    const GameWorld *w = World_Get();
    return w ? uint32_t(w->skirmishTick) : 0;
}

const Unit *Alive(int slot)
{
    const Unit *u = slot >= 0 ? Units_GetRecord(slot) : nullptr;
    return u && u->state == UNIT_ALIVE ? u : nullptr;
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

std::vector<int> Soldiers()
{
    const int def = Units_FindDefByName("SELSWORD");
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    std::vector<int> out;
    for (int s = 0; s < count; ++s)
        if (units[s].state == UNIT_ALIVE && units[s].owner == 1 && units[s].defIndex == def &&
            !units[s].underConstruction)
            out.push_back(s);
    return out;
}

std::vector<int> Selection()
{
    int n = 0;
    const int32_t *sel = Units_GetSelection(&n);
    return std::vector<int>(sel, sel + n);
}

std::string Names(const std::vector<int> &slots)
{
    std::string s;
    for (int slot : slots) {
        const Unit *u = Alive(slot);
        const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
        s += (s.empty() ? "" : ", ") + std::string(d ? d->unitname : "?") + "#" + std::to_string(slot);
    }
    return s.empty() ? "nothing" : s;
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

// The text a HUD widget showed at the last frame.
std::string HudText(const char *name)
{
    GUIRuntime *rt = HUD_GetRuntime();
    const GUIWidget *w = rt ? GUIRuntime_FindWidget(rt, name) : nullptr;
    return w && !GUIRuntime_IsHiddenByName(rt, name) ? w->text : "(not shown)";
}

// What the HUD's income and pool texts read: "+9", and the pool line's
// "pool/storage" after its caption.
std::string HudIncome() { return HudText("PositiveM"); }
std::string HudPool()
{
    const std::string help = HudText("HelpText");
    const size_t line = help.rfind('\n');
    return line == std::string::npos ? help : help.substr(line + 1);
}

// The classic view's canvas point over the unit, where its pick finds it.
bool UnitOnView(int slot, int *x, int *y, std::string &why)
{
    const GameWorld *world = World_Get();
    if (!world || !Alive(slot)) {
        why = "the unit is gone";
        return false;
    }
    if (InGame_Is3DView()) {
        why = "the walk reads the classic view";
        return false;
    }
    CanvasRect v{};
    HUD_GetViewRect(&v);
    int dx = 0, dy = 0;
    Units_GetDrawnPoint(slot, &dx, &dy);
    const int cx = dx - world->cameraX + v.x, cy = dy - world->cameraZ + v.y;
    for (int r = 0; r <= 12; r += 2)
        for (int oy = -r; oy <= r; oy += 2)
            for (int ox = -r; ox <= r; ox += 2) {
                const int px = cx + ox, py = cy + oy;
                if (!InView(px, py) || OnBuildMenu(px, py)) continue;
                if (ClassicView_PickUnit(World_Get(), nullptr, px - v.x, py - v.y) == slot) {
                    *x = px;
                    *y = py;
                    return true;
                }
            }
    why = "unit " + std::to_string(slot) + " is not on the view at (" + std::to_string(cx) + ", " + std::to_string(cy) +
          "), camera " + std::to_string(world->cameraX) + "," + std::to_string(world->cameraZ);
    return false;
}

// The centre of the build-menu entry of that type (canvas).
bool BuildEntry(const char *name, int *x, int *y, std::string &why)
{
    const int def = Units_FindDefByName(name);
    int n = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&n);
    for (int i = 0; i < n; ++i)
        if (items[i].type == def) {
            *x = items[i].cx + items[i].cw / 2;
            *y = items[i].cy + items[i].ch / 2;
            return true;
        }
    why = std::string("the build menu shows no ") + name + " (" + std::to_string(n) + " entries, selected " +
          Names(Selection()) + ")";
    return false;
}

// The centre of the HUD's order button (canvas).
bool OrderButton(FrontendWalk &w, const char *widget, int *x, int *y, std::string &why)
{
    int n = 0;
    const OrderButtonHit *hits = HUD_GetOrderButtonHits(&n);
    for (int i = 0; i < n; ++i)
        if (std::string(hits[i].widget) == widget)
            return Platform_WindowToCanvas(w.App(), hits[i].x + hits[i].w / 2, hits[i].y + hits[i].h / 2, x, y) != 0;
    why = std::string("the HUD shows no ") + widget + " button";
    return false;
}

// The minimap's canvas point over a world point.
bool MinimapPoint(FrontendWalk &w, int wx, int wz, int *x, int *y, std::string &why)
{
    const GameWorld *world = World_Get();
    SDL_Rect r{};
    if (!world || !Minimap_GetPictureRect(w.App(), &r) || r.w <= 0 || r.h <= 0 || world->mapWidth <= 0) {
        why = "no minimap";
        return false;
    }
    const int mx = r.x + int(int64_t(wx) * r.w / world->mapWidth), my = r.y + int(int64_t(wz) * r.h / world->mapHeight);
    int cx = 0, cy = 0, gx = 0, gz = 0;
    if (!Platform_WindowToCanvas(w.App(), mx, my, &cx, &cy) || !Minimap_ScreenToWorld(w.App(), mx, my, 0, &gx, &gz)) {
        why = "the point is off the minimap";
        return false;
    }
    *x = cx;
    *y = cy;
    return true;
}

// Waits until the check holds; on time-out the step says what it saw last.
FrontendWalk::Step Await(std::function<bool(std::string &why)> check)
{
    return [check](FrontendWalk &, std::string &why) { return check(why) ? 1 : 0; };
}

// The only order of that kind waiting in the queue (NULL none or more).
const Order *PendingOrder(int kind)
{
    static Order found;
    int n = 0;
    for (int slot = 0; slot < ORDER_QUEUE_SLOTS; ++slot) {
        Order order;
        if (Orders_GetSlot(slot, &order, nullptr) && order.kind == kind && n++ == 0) found = order;
    }
    return n == 1 ? &found : nullptr;
}

// The pointer goes to the located point, then the button goes down and,
// a frame later, up, with a frame for the battle to read each.
FrontendWalk &ClickOn(FrontendWalk &walk, const std::string &what, Locate locate, uint8_t button = SDL_BUTTON_LEFT)
{
    return walk
        .Then(what,
              [locate](FrontendWalk &w, std::string &why) {
                  int x = 0, y = 0;
                  if (!locate(w, &x, &y, why)) return -1;
                  w.PointAt(x, y);
                  return 1;
              })
        .Frames(1)
        .Button(true, button)
        .Frames(1)
        .Button(false, button)
        .Frames(1);
}

// Waits with the battle running until the check holds, then pauses it. The
// pause key is read a frame later, and the battle runs on meanwhile by as
// many ticks as the machine's speed gives; when the check no longer holds
// once paused (the enemy walked out of sight), the player lets the battle
// go on and waits again.
FrontendWalk &PauseWhen(FrontendWalk &walk, const std::string &what, std::function<bool(std::string &why)> check,
                        double seconds)
{
    return walk.Then(
        what + ", and the player pauses",
        [check, phase = 0](FrontendWalk &w, std::string &why) mutable {
            const SDL_Scancode key = SDL_Scancode(Keys_GetBinding(KEY_PAUSE, 0) & KEY_SCANCODE_MASK);
            const bool paused = InGame_IsPaused() != 0;
            switch (phase) {
            case 0:  // running, waiting for the moment
                if (paused || !check(why)) return 0;
                w.KeyNow(key, true);
                break;
            case 2:  // paused: the moment held, or it passed
                if (!paused) return 0;
                if (check(why)) return 1;
                std::fprintf(stderr, "walk: paused at tick %u, but it no longer holds: %s\n", Tick(), why.c_str());
                w.KeyNow(key, true);
                break;
            case 1:
            case 3:
                w.KeyNow(key, false);
                break;
            default:  // going on again
                if (paused) return 0;
                phase = 0;
                return 0;
            }
            ++phase;
            return 0;
        },
        seconds);
}

// A right click on the battle view away from everything: it clears the
// selection (or disarms an armed order).
FrontendWalk &RightClickGround(FrontendWalk &walk)
{
    return ClickOn(
        walk, "right-click the open ground",
        [](FrontendWalk &, int *x, int *y, std::string &why) {
            CanvasRect v{};
            HUD_GetViewRect(&v);
            for (int py = v.y + kWalkEdge; py < v.y + v.h / 2; py += 8)
                for (int px = v.x + v.w - kWalkEdge - 1; px > v.x + kWalkEdge; px -= 8)
                    if (InView(px, py) && ClassicView_PickUnit(World_Get(), nullptr, px - v.x, py - v.y) < 0) {
                        *x = px;
                        *y = py;
                        return true;
                    }
            why = "no open ground on the view";
            return false;
        },
        SDL_BUTTON_RIGHT);
}

// The battle paused, the monarch selected, its build menu showing the
// building: click the entry, then the map where the building fits, (dx,
// dy) from the monarch; then the game goes on.
FrontendWalk &Raise(FrontendWalk &walk, const char *name, int dx, int dy)
{
    ClickOn(walk, std::string("click the build menu's ") + name,
            [name](FrontendWalk &, int *x, int *y, std::string &why) { return BuildEntry(name, x, y, why); });
    walk.Then(std::string("the HUD holds ") + name + " to place", Check([name](std::string &why) {
                  why = "mode " + std::to_string(HUD_GetOrderMode()) + ", def " + std::to_string(HUD_GetBuildDef());
                  return HUD_GetOrderMode() == ORDER_MODE_BUILD && HUD_GetBuildDef() == Units_FindDefByName(name);
              }));
    ClickOn(walk, std::string("click the map where the ") + name + " fits",
                   [name, dx, dy](FrontendWalk &, int *x, int *y, std::string &why) {
                       int mx = 0, my = 0;
                       if (!UnitOnView(First(1, "SELMONARCH"), &mx, &my, why)) return false;
                       return PlacementPoint(Units_FindDefByName(name), mx + dx, my + dy, x, y, g_spot, why);
                   });
    walk.Then(std::string("the order for a ") + name + " waits for the game to go on",
              Check([name](std::string &why) {
                  const Order *order = PendingOrder(ORDER_BUILD);
                  why = "order mode " + std::to_string(HUD_GetOrderMode()) +
                        (order ? ", a build order for def " + std::to_string(order->type) : ", no build order");
                  return HUD_GetOrderMode() == ORDER_MODE_NONE && order && order->type == Units_FindDefByName(name) &&
                         order->x == g_spot[0] && order->z == g_spot[1] && order->unitCount == 1;
              }));
    return PauseBattle(walk, false);
}

// Paused, the building stands where its ghost stood.
FrontendWalk::Step StandsAtGhost(const char *name)
{
    return Check([name](std::string &why) {
        const Unit *b = Alive(First(1, name));
        why = "it stands at " + (b ? std::to_string(b->x) + "," + std::to_string(b->z) : "nowhere") +
              ", the ghost stood at " + std::to_string(g_spot[0]) + "," + std::to_string(g_spot[1]);
        return b && b->x == g_spot[0] && b->z == g_spot[1];
    });
}

// The enemy unit the local player sees nearest one of the soldiers, within
// 400 world units; -1 none.
int NearestFoe()
{
    const std::vector<int> squad = Soldiers();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int64_t best = 400 * 400;
    int found = -1;
    for (int s = 0; s < count; ++s) {
        if (units[s].state != UNIT_ALIVE || units[s].owner != 2 || !Units_IsVisibleToLocal(&units[s])) continue;
        for (int slot : squad) {
            const int64_t dx = units[s].x - Alive(slot)->x, dz = units[s].z - Alive(slot)->z;
            if (dx * dx + dz * dz < best) {
                best = dx * dx + dz * dz;
                found = s;
            }
        }
    }
    return found;
}

// The HUD's texts read as the pool: income "+N" and the pool line ".../S".
FrontendWalk::Step HudReads(const std::string &income, const std::string &storage)
{
    return Until([income, storage] {
        const std::string pool = HudPool();
        return HudIncome() == income && pool.size() > storage.size() &&
               pool.compare(pool.size() - storage.size(), storage.size(), storage) == 0;
    });
}

// The own units the marquee takes for a drag between two canvas points:
// those whose drawn point lies between the corners' ground points.
std::vector<int> BoxTakes(int x0, int y0, int x1, int y1)
{
    GameWorld *world = World_Get();
    int32_t wx0 = 0, wz0 = 0, wx1 = 0, wz1 = 0;
    std::vector<int> out;
    if (!world || !ClassicView_ScreenToWorld(world, nullptr, x0, y0, &wx0, &wz0) ||
        !ClassicView_ScreenToWorld(world, nullptr, x1, y1, &wx1, &wz1))
        return out;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        if (units[s].state != UNIT_ALIVE || units[s].owner != 1) continue;
        int x = 0, y = 0;
        Units_GetDrawnPoint(s, &x, &y);
        if (x >= std::min(wx0, wx1) && x <= std::max(wx0, wx1) && y >= std::min(wz0, wz1) && y <= std::max(wz0, wz1))
            out.push_back(s);
    }
    return out;
}

// The paused player selects the soldiers: a box round them that takes no
// other unit of theirs when there is one; else the tightest box round them,
// then a Shift-click on each other unit it took to drop it. Where the
// soldiers stand depends on how far the battle ran before the pause, so the
// box is chosen from where they are drawn now. Each event gets a frame or
// two of its own.
FrontendWalk::Step SelectSoldiers()
{
    using Act = std::function<int(FrontendWalk &, std::string &)>;
    auto acts = std::make_shared<std::vector<Act>>();
    auto at = std::make_shared<size_t>(0);
    return [acts, at](FrontendWalk &w, std::string &why) {
        if (acts->empty()) {
            const GameWorld *world = World_Get();
            const std::vector<int> soldiers = Soldiers();
            if (!world || soldiers.size() != 5 || InGame_Is3DView()) {
                why = std::to_string(soldiers.size()) + " soldiers, or no classic view";
                return -1;
            }
            // The soldiers' drawn points on the canvas, as the pick and the
            // marquee see them.
            CanvasRect v{};
            HUD_GetViewRect(&v);
            int lo[2] = {INT_MAX, INT_MAX}, hi[2] = {INT_MIN, INT_MIN};
            for (int slot : soldiers) {
                int dx = 0, dy = 0;
                Units_GetDrawnPoint(slot, &dx, &dy);
                const int p[2] = {dx - world->cameraX, dy - world->cameraZ};
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], p[a]);
                    hi[a] = std::max(hi[a], p[a]);
                }
            }
            std::array<int, 4> box{};
            std::vector<int> takes;
            bool found = false;
            for (int margin : {14, 10, 7, 4, 2, 1}) {
                const std::array<int, 4> b{lo[0] - margin, lo[1] - margin, hi[0] + margin, hi[1] + margin};
                if (!InView(b[0] + v.x, b[1] + v.y) || !InView(b[2] + v.x, b[3] + v.y) ||
                    OnBuildMenu(b[0] + v.x, b[1] + v.y) || OnBuildMenu(b[2] + v.x, b[3] + v.y) ||
                    std::max(b[2] - b[0], b[3] - b[1]) <= 2 * MOUSE_CLICK_SLOP)
                    continue;
                std::vector<int> t = BoxTakes(b[0], b[1], b[2], b[3]);
                if (!std::includes(t.begin(), t.end(), soldiers.begin(), soldiers.end())) continue;
                // A clean box wins; else the tightest that holds them all.
                box = b;
                takes = t;
                found = true;
                if (t.size() == soldiers.size()) break;
            }
            if (!found) {
                why = "no box on the view holds the soldiers " + Names(soldiers);
                return -1;
            }
            for (int a : {0, 2}) box[a] += v.x;
            for (int a : {1, 3}) box[a] += v.y;
            std::vector<int> extra;
            std::set_difference(takes.begin(), takes.end(), soldiers.begin(), soldiers.end(),
                                std::back_inserter(extra));
            std::fprintf(stderr, "walk: the box takes %zu units, %zu dropped with Shift\n", takes.size(),
                         extra.size());
            const auto wait = [](FrontendWalk &, std::string &) { return 1; };
            acts->push_back([box](FrontendWalk &w, std::string &) { return w.PointAt(box[0], box[1]), 1; });
            acts->push_back(wait);
            acts->push_back([](FrontendWalk &w, std::string &) { return w.ButtonNow(true), 1; });
            acts->push_back(wait);
            acts->push_back([box](FrontendWalk &w, std::string &) {
                return w.PointAt((box[0] + box[2]) / 2, (box[1] + box[3]) / 2), 1;
            });
            acts->push_back(wait);
            acts->push_back([box](FrontendWalk &w, std::string &) { return w.PointAt(box[2], box[3]), 1; });
            acts->push_back(wait);
            acts->push_back([](FrontendWalk &w, std::string &) { return w.ButtonNow(false), 1; });
            acts->push_back(wait);
            acts->push_back([takes](FrontendWalk &, std::string &why) {
                std::vector<int> sel = Selection();
                std::sort(sel.begin(), sel.end());
                why = "the box selected " + Names(sel) + ", it should take " + Names(takes);
                return sel == takes ? 1 : -1;
            });
            for (int slot : extra) {
                const SDL_Scancode shift = SDL_SCANCODE_LSHIFT;
                acts->push_back([shift](FrontendWalk &w, std::string &) { return w.KeyNow(shift, true), 1; });
                acts->push_back([slot](FrontendWalk &w, std::string &why) {
                    int x = 0, y = 0;
                    if (!UnitOnView(slot, &x, &y, why)) return -1;
                    w.PointAt(x, y);
                    return 1;
                });
                acts->push_back(wait);
                acts->push_back([](FrontendWalk &w, std::string &) { return w.ButtonNow(true), 1; });
                acts->push_back(wait);
                acts->push_back([](FrontendWalk &w, std::string &) { return w.ButtonNow(false), 1; });
                acts->push_back(wait);
                acts->push_back([shift](FrontendWalk &w, std::string &) { return w.KeyNow(shift, false), 1; });
                acts->push_back(wait);
            }
        }
        if (*at >= acts->size()) return 1;
        const int r = (*acts)[(*at)++](w, why);
        return r < 0 ? r : 0;
    };
}

std::string HudSays() { return "the HUD shows \"" + HudIncome() + "\" and \"" + HudPool() + "\""; }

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
                        std::to_string(g_start.income) + "; " + HudSays();
                  return g_start.storage == 600 && g_start.pool >= 590 && g_start.income == 3 &&
                         HudIncome() == "+3" && HudPool() == std::to_string(std::min(g_start.pool, 600)) + "/600";
              }));
    PauseBattle(walk, true);
    RightClickGround(walk);
    ClickOn(walk, "click the monarch", [](FrontendWalk &, int *x, int *y, std::string &why) {
        return UnitOnView(First(1, "SELMONARCH"), x, y, why);
    });
    walk.Then("the monarch alone is selected and its build menu shows", Check([](std::string &why) {
        int n = 0;
        HUD_GetBuildMenuItems(&n);
        why = "selected " + Names(Selection()) + ", " + std::to_string(n) + " build entries";
        return Selection() == std::vector<int>{First(1, "SELMONARCH")} && n > 0;
    }));
    Raise(walk, "SELWELL", 96, 64).Then("the well stands", Until([] { return Count("SELWELL") == 1; }), 60);
    PauseBattle(walk, true)
        .Then("the well stands where its ghost stood", StandsAtGhost("SELWELL"))
        .Then("it adds its storage and income, and its cost left the pool", Check([](std::string &why) {
                  g_withWell = Pool();
                  why = "pool " + std::to_string(g_withWell.pool) + "/" + std::to_string(g_withWell.storage) + " +" +
                        std::to_string(g_withWell.income) + ", spent " + std::to_string(g_withWell.spent);
                  return g_withWell.storage == 900 && g_withWell.income == 9 && g_withWell.spent >= 149.5;
              }))
        .Then("the HUD reads the well's income and storage", HudReads("+9", "/900"), 5);
    Raise(walk, "SELBARRACKS", -128, 64).Then("the barracks stands", Until([] { return Count("SELBARRACKS") == 1; }), 60);
    PauseBattle(walk, true)
        .Then("the barracks stands where its ghost stood", StandsAtGhost("SELBARRACKS"))
        .Then("the barracks adds its storage and its cost is spent", Check([](std::string &why) {
                  const Seen now = Pool();
                  why = "storage " + std::to_string(now.storage) + ", spent " + std::to_string(now.spent);
                  return now.storage == 1100 && now.spent >= 449.5;
              }))
        .Then("the HUD reads the barracks' storage", HudReads("+9", "/1100"), 5);
    RightClickGround(walk);
    ClickOn(walk, "click the barracks", [](FrontendWalk &, int *x, int *y, std::string &why) {
        return UnitOnView(First(1, "SELBARRACKS"), x, y, why);
    });
    walk.Then("the barracks alone is selected", Check([](std::string &why) {
        why = "selected " + Names(Selection());
        return Selection() == std::vector<int>{First(1, "SELBARRACKS")};
    }));
    for (int i = 0; i < 5; ++i)
        ClickOn(walk, "click the build menu's soldier (" + std::to_string(i + 1) + ")",
                [](FrontendWalk &, int *x, int *y, std::string &why) { return BuildEntry("SELSWORD", x, y, why); });
    PauseBattle(walk, false);
    walk.Then("five soldiers are trained or in the queue", Await([](std::string &why) {
            const int barracks = First(1, "SELBARRACKS"), sword = Units_FindDefByName("SELSWORD");
            const int queued = Units_FactoryCountQueued(barracks, sword), standing = Count("SELSWORD", false);
            why = std::to_string(queued) + " queued, " + std::to_string(standing) + " standing or on the way";
            return queued + standing >= 5 && queued + standing <= 6;
        }))
        .Then("five soldiers stand", Until([] {
                  if (Count("SELSWORD") < 5) return false;
                  g_armyTick = Tick();
                  return true;
              }),
              90);
    // Paused, the soldiers stand still for the box, wherever they walk.
    PauseBattle(walk, true)
        .Then("the first squad is ready in about two game minutes", Check([](std::string &why) {
            why = "at tick " + std::to_string(g_armyTick);
            return g_armyTick <= 3 * 60 * 60;
        }));
    RightClickGround(walk);
    walk.Then("drag a box round the soldiers, Shift-click out any other unit it takes", SelectSoldiers(), 10)
        .Then("the five soldiers are selected", Check([](std::string &why) {
            std::vector<int> sel = Selection(), soldiers = Soldiers();
            std::sort(sel.begin(), sel.end());
            why = "selected " + Names(sel) + ", soldiers " + Names(soldiers);
            return sel == soldiers && sel.size() == 5;
        }));
    // The enemy's base lies in the fog: the squad marches on it (a click on
    // the minimap with them selected) until an enemy comes into sight. Then
    // the player pauses to aim: the view goes to the enemy (a right click on
    // the minimap), ATTACK, a click on the enemy, and the game goes on.
    ClickOn(walk, "click the enemy's corner of the minimap", [](FrontendWalk &w, int *x, int *y, std::string &why) {
        const Unit *foe = Alive(First(2, "VRNBARRACKS"));
        if (!foe) foe = Alive(First(2, nullptr));
        if (!foe) why = "no enemy";
        return foe && MinimapPoint(w, foe->x, foe->z, x, y, why);
    });
    PauseBattle(walk, false);
    walk.Then("the squad sets out", Await([](std::string &why) {
        int going = 0;
        for (int slot : Soldiers()) going += Alive(slot)->missionKind != 0;
        why = std::to_string(going) + " of the soldiers go";
        return going == 5;
    }), 5);
    PauseWhen(walk, "an enemy comes into sight of the squad", [](std::string &why) {
        why = std::to_string(Soldiers().size()) + " soldiers left, none sees an enemy";
        return !Soldiers().empty() && NearestFoe() >= 0;
    }, 60)
        .Then("the player picks the enemy nearest the squad", Check([](std::string &why) {
                  g_squad = int(Soldiers().size());
                  int32_t count = 0;
                  const Unit *units = Units_GetTable(&count);
                  for (int s = 0; s < count; ++s)
                      if (units[s].state == UNIT_ALIVE && units[s].owner == 2)
                          g_foesSeen[s] = Spot{units[s].x, units[s].z, units[s].hp, units[s].defIndex};
                  for (int slot : Soldiers()) g_squadSeen[slot] = Spot{Alive(slot)->x, Alive(slot)->z, Alive(slot)->hp, 0};
                  g_target = NearestFoe();
                  std::fprintf(stderr, "walk: the squad (ready at tick %u) sees the enemy at tick %u\n", g_armyTick,
                               Tick());
                  why = std::to_string(g_squad) + " soldiers, no enemy in sight";
                  return g_squad > 0 && Alive(g_target);
              }));
    ClickOn(walk, "right-click the enemy on the minimap",
            [](FrontendWalk &w, int *x, int *y, std::string &why) {
                const Unit *foe = Alive(g_target);
                return foe && MinimapPoint(w, foe->x, foe->z, x, y, why);
            },
            SDL_BUTTON_RIGHT);
    ClickOn(walk, "click the HUD's ATTACK", [](FrontendWalk &w, int *x, int *y, std::string &why) {
        return OrderButton(w, "ATTACK", x, y, why);
    });
    walk.Then("the HUD holds the attack order", Check([](std::string &why) {
        why = "order mode " + std::to_string(HUD_GetOrderMode());
        return HUD_GetOrderMode() == ORDER_MODE_ATTACK;
    }));
    ClickOn(walk, "click the enemy", [](FrontendWalk &, int *x, int *y, std::string &why) {
        return UnitOnView(g_target, x, y, why);
    });
    walk.Then("the squad's attack order waits for the game to go on", Check([](std::string &why) {
        const Order *order = PendingOrder(ORDER_ATTACK);
        why = (order ? "an attack order for " + std::to_string(order->unitCount) + " units on handle " +
                           std::to_string(order->target)
                     : std::string("no attack order")) +
              "; order mode " + std::to_string(HUD_GetOrderMode());
        return order && order->unitCount == g_squad && order->target == Units_GetHandle(g_target) &&
               HUD_GetOrderMode() == ORDER_MODE_NONE;
    }));
    PauseBattle(walk, false)
        .Then("the soldiers reach the enemy and hurt it", Await([](std::string &why) {
                  // An enemy of the order's moment that lost health or died
                  // where a soldier was (both as last seen) was hurt by them.
                  int32_t count = 0;
                  const Unit *units = Units_GetTable(&count);
                  for (int slot : Soldiers()) g_squadSeen[slot] = Spot{Alive(slot)->x, Alive(slot)->z, Alive(slot)->hp, 0};
                  for (auto &[slot, spot] : g_foesSeen) {
                      const Unit *u = slot < count && units[slot].state == UNIT_ALIVE && units[slot].owner == 2 &&
                                                  units[slot].defIndex == spot.def
                                          ? &units[slot]
                                          : nullptr;
                      const bool hurt = !u || u->hp < spot.hp;
                      if (u && !hurt) spot = Spot{u->x, u->z, spot.hp, spot.def};
                      if (!hurt) continue;
                      for (const auto &[soldier, at] : g_squadSeen) {
                          const int64_t dx = at.x - spot.x, dz = at.z - spot.z;
                          if (dx * dx + dz * dz < 300 * 300) {
                              std::fprintf(stderr, "walk: the enemy is hurt at tick %u\n", Tick());
                              return true;
                          }
                      }
                  }
                  why = std::to_string(Soldiers().size()) + " soldiers left, no enemy near them hurt";
                  return false;
              }),
              30)
        .CloseWindow();
    const WalkResult run = walk.Run({"--fast"}, 110);
    ExpectPassed(run);
    // The program's own account of the clicks: two buildings placed by the
    // build cursor and a box that held the five soldiers.
    int placed = 0;
    for (size_t at = run.err.find("Build: ordered def="); at != std::string::npos;
         at = run.err.find("Build: ordered def=", at + 1))
        ++placed;
    EXPECT_EQ(placed, 2) << run.err;
    EXPECT_EQ(run.err.find("Build: site refused"), std::string::npos) << run.err;
    // The box held the soldiers and whatever else stood among them, which the
    // walk said and then dropped with Shift-clicks.
    int took = 0, dropped = -1;
    const size_t said = run.err.find("walk: the box takes ");
    ASSERT_NE(said, std::string::npos) << run.err;
    ASSERT_EQ(std::sscanf(run.err.c_str() + said, "walk: the box takes %d units, %d dropped", &took, &dropped), 2);
    EXPECT_EQ(took - dropped, 5);
    // What the walk met on its way, for the log.
    for (size_t line = run.err.find("walk: "); line != std::string::npos; line = run.err.find("walk: ", line + 1))
        std::printf("%s\n", run.err.substr(line, run.err.find('\n', line) - line).c_str());
    EXPECT_NE(run.err.find("Marquee select: " + std::to_string(took) + " units"), std::string::npos) << run.err;
}
