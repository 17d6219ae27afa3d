// What walks share (support/frontend_walk.h): waiting and checking steps,
// the game menu's key and buttons in a battle, the pause, the lobby's "Map
// explored" option, where a building fits on the view, leaving the battle,
// the presented frame, and the verdict on a walk's run.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "battle/battle_save.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "render/classic_view.h"
#include "screens/ingame_menu.h"
#include "screens/keybind_screen.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "support/frontend_walk.h"
#include "support/gl_window.h"
#include "units/picking.h"
#include "units/placement.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

// A step that holds when the check does, at once.
inline FrontendWalk::Step Check(std::function<bool(std::string &why)> check)
{
    return [check](FrontendWalk &, std::string &why) { return check(why) ? 1 : -1; };
}
// A step that waits until the condition holds.
inline FrontendWalk::Step Until(std::function<bool()> condition)
{
    return [condition](FrontendWalk &, std::string &) { return condition() ? 1 : 0; };
}

// The battle shows in the 3D view; where it opened in the classic view (no
// OpenGL here) the walk fails when GL is required, else the rest is skipped.
inline FrontendWalk::Step ShownIn3DView()
{
    return [](FrontendWalk &, std::string &why) {
        if (InGame_Is3DView()) return 1;
        why = "the battle opened in the classic view: no OpenGL here";
        return GlRequired() ? -1 : 2;
    };
}

// Waits until the battle has run to its tick.
inline FrontendWalk::Step BattleReaches(int tick)
{
    return Until([tick] {
        const GameWorld *w = World_Get();
        return w && w->skirmishTick + w->missionTick >= tick;
    });
}

// The lobby's "Map explored" option, as a player leaves it set, written into
// the walk's settings before it runs: its skirmishes start explored. False
// when the settings cannot be written.
inline bool StartExplored(const FrontendWalk &walk)
{
    const std::string path = walk.ConfigDir() + "/options.cfg";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("Skirmish_GameOptions.MappingOn=0\n", f);
    return std::fclose(f) == 0;
}

// The kit menu's "Machine" button and the skirmish lobby's Load and Play
// (canvas pixels).
constexpr int kWalkMachineX = 121, kWalkMachineY = 298;
constexpr int kWalkLobbyLoadX = 336, kWalkLobbyPlayX = 524, kWalkLobbyButtonY = 428;

// From the main menu to a skirmish that has run to its tick: the kit menu's
// "Machine" button, then the lobby's Play.
inline FrontendWalk &PlaySkirmishUntil(FrontendWalk &walk, const std::string &what, int tick)
{
    return walk.Click(kWalkMachineX, kWalkMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Click(kWalkLobbyPlayX, kWalkLobbyButtonY)
        .WaitScreen(SCREEN_IN_GAME, 60)
        .Then(what, BattleReaches(tick), 60);
}

// On the options screen: Key Binds pressed and released where it is drawn,
// and the key screen open.
inline FrontendWalk &OpenKeyBinds(FrontendWalk &walk)
{
    return walk
        .Then("point at Key Binds",
              [](FrontendWalk &w, std::string &why) {
                  int x, y, bw, bh;
                  if (!Options_KeyBindsRect(&x, &y, &bw, &bh)) {
                      why = "no Key Binds button";
                      return -1;
                  }
                  w.PointAt(x + bw / 2, y + bh / 2);
                  return 1;
              })
        .Frames(1)
        .Button(true)
        .Frames(1)
        .Button(false)
        .Then("the key screen opens", Until([] { return KeyScreen_IsOpen() != 0; }), 5);
}

inline bool MoveAltIsJ() { return (Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK) == KeyBinding(SDL_SCANCODE_J); }

// On the open key screen: Move's alternate cell clicked where it is drawn,
// and J typed into it.
inline FrontendWalk &BindMoveAlternateToJ(FrontendWalk &walk)
{
    return walk.Frames(2)
        .Then("point at Move's alternate",
              [](FrontendWalk &w, std::string &) {
                  int x, y, cw, ch;
                  KeyScreen_CellRect(0, 1, &x, &y, &cw, &ch);
                  w.PointAt(x + 5, y + 5);
                  return 1;
              })
        .Frames(1)
        .Button(true)
        .Frames(1)
        .Button(false)
        .Then("capturing", Until([] { return KeyScreen_IsCapturing() != 0; }), 5)
        .Key(SDL_SCANCODE_J)
        .Then("Move's alternate is J", Until(MoveAltIsJ), 5);
}

// The battle written to the saves folder as "Walk"; the rest of the walk
// cannot run where the save cannot carry it.
inline FrontendWalk::Step SaveTheBattle()
{
    return [](FrontendWalk &w, std::string &why) {
        char err[256] = "";
        const std::string path = w.ConfigDir() + "/saves/Walk.qvsave";
        if (BattleSave_SaveFile(path.c_str(), err, sizeof err) == 0) return 1;
        why = err;
        return 2;
    };
}

// Where the open in-game menu shows the button `name`, in canvas pixels: the
// menu's dialog centred in the battle's screen area, as the menu places it.
inline bool MenuButtonCentre(const char *name, int *x, int *y)
{
    const char *path = InGameMenu_CurrentPath();
    GUIDialog dialog{};
    if (!path || !path[0] || GUIDialog_Load(&dialog, path) != 0) return false;
    int ax = 0, ay = 0, aw = 0, ah = 0, ox = 0, oy = 0;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&dialog, ax, ay, aw, ah, &ox, &oy);
    const GUIWidget *button = GUIDialog_FindWidget(&dialog, name);
    if (button) {
        *x = ox + button->x + button->w / 2;
        *y = oy + button->y + button->h / 2;
    }
    GUIDialog_Free(&dialog);
    return button != nullptr;
}

// The key bound to `action` (whatever the scheme binds) goes down, stays
// down for `heldFrames` frames, and comes up.
inline void PressBoundKey(FrontendWalk &walk, int action, const std::string &what, int heldFrames = 0)
{
    walk.Then("press " + what, [action](FrontendWalk &w, std::string &) {
        w.KeyNow(SDL_Scancode(Keys_GetBinding(action, 0) & KEY_SCANCODE_MASK), true);
        return 1;
    });
    if (heldFrames > 0) walk.Frames(heldFrames);
    walk.Then("release it", [action](FrontendWalk &w, std::string &) {
        w.KeyNow(SDL_Scancode(Keys_GetBinding(action, 0) & KEY_SCANCODE_MASK), false);
        return 1;
    });
}

// The game menu's key goes down and up.
inline void PressGameMenuKey(FrontendWalk &walk) { PressBoundKey(walk, KEY_MENU, "the game menu's key"); }

// The selected unit's build squares with their captions below, in window
// pixels (empty when it offers none): what stands over the battle view there.
inline SDL_Rect BuildSquaresArea()
{
    SDL_Rect area{0, 0, 0, 0};
    int items = 0;
    const BuildMenuItem *item = HUD_GetBuildMenuItems(&items);
    for (int i = 0; i < items; ++i) {
        const SDL_Rect r{item[i].wx - 2, item[i].wy - 2, item[i].ww + 4, item[i].wh + 24};
        if (area.w == 0) area = r;
        else SDL_UnionRect(&area, &r, &area);
    }
    return area;
}

// The battle scrolls while the pointer rests this close to the canvas edge.
constexpr int kWalkEdge = 20;

// A canvas point on the battle view, where resting the pointer scrolls
// nothing.
inline bool InView(int x, int y)
{
    CanvasRect v{};
    return HUD_GetViewRect(&v) && x >= v.x + kWalkEdge && y >= v.y + kWalkEdge && x < v.x + v.w - kWalkEdge &&
           y < std::min(v.y + v.h, HUD_GetBottomBarTop()) - 4;
}

// A canvas point inside a build-menu entry, where a click goes to the HUD.
inline bool OnBuildMenu(int x, int y)
{
    int n = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&n);
    for (int i = 0; i < n; ++i)
        if (x >= items[i].cx - 2 && x < items[i].cx + items[i].cw + 2 && y >= items[i].cy - 2 &&
            y < items[i].cy + items[i].ch + 2)
            return true;
    return false;
}

// Where on the classic view a click places the building: a canvas point
// near (nearX, nearY) over open ground (no unit drawn there) whose ground,
// snapped as the placement snaps it, the placement test accepts (the ghost
// the player sees turns to "ok"); `spot` takes that snapped ground point.
inline bool PlacementPoint(int def, int nearX, int nearY, int *x, int *y, int spot[2], std::string &why)
{
    GameWorld *world = World_Get();
    CanvasRect v{};
    if (!world || !HUD_GetViewRect(&v)) return false;
    for (int r = 0; r <= 160; r += 8)
        for (int oy = -r; oy <= r; oy += 8)
            for (int ox = -r; ox <= r; ox += 8) {
                if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
                const int px = nearX + ox, py = nearY + oy;
                if (!InView(px, py) || OnBuildMenu(px, py) || ClassicView_PickUnit(world, nullptr, px - v.x, py - v.y) >= 0)
                    continue;
                int gx = 0, gz = 0;
                Units_ScreenToGround(world->cameraX + px - v.x, world->cameraZ + py - v.y, &gx, &gz);
                Units_SnapBuildPosition(def, 0, &gx, &gz);
                // No unit stands on it either, so nobody has to step aside.
                int fx = 0, fz = 0;
                if (Units_CanPlaceDefRotated(def, gx, gz, 0, Fog_GetViewerSeat()) &&
                    Units_FindBuildSpotNear(def, gx, gz, 0, &fx, &fz) && fx == gx && fz == gz) {
                    *x = px;
                    *y = py;
                    spot[0] = gx;
                    spot[1] = gz;
                    return true;
                }
            }
    why = "no place on the view for def " + std::to_string(def);
    return false;
}

// The pause key goes down and up, and the battle stops (or goes on). Under
// --fast the battle runs a minute a second, so the player stops it while
// the hand is on the mouse, and the clicks cost no game time however slow
// the machine.
inline FrontendWalk &PauseBattle(FrontendWalk &walk, bool paused)
{
    PressBoundKey(walk, KEY_PAUSE, paused ? "the pause key" : "the pause key to go on");
    return walk.Then(
        paused ? "the battle stands still" : "the battle goes on",
        [paused](FrontendWalk &, std::string &why) {
            why = paused ? "not paused" : "still paused";
            return (InGame_IsPaused() != 0) == paused ? 1 : 0;
        },
        5);
}

// The local player's first living unit of that category, or none.
inline const Unit *FirstOwnUnit(const char *category)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].owner == Units_GetLocalPlayer() && table[i].hp > 0 && Units_DefHasCategory(table[i].defIndex, category))
            return &table[i];
    return nullptr;
}

// Its slot in the unit table, or -1.
inline int FirstOwnUnitSlot(const char *category)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    const Unit *unit = FirstOwnUnit(category);
    return unit ? int(unit - table) : -1;
}

// The battle's chat line is closed and the log holds no line the player
// sent as chat ("Name: text" in the player's colours); `seen` says what the
// player did last.
inline FrontendWalk::Step ChatStaysClosed(const std::string &seen)
{
    return Check([seen](std::string &why) {
        int caret = 0;
        const char *typed = Chat_GetText(&caret);
        if (Chat_IsOpen()) {
            why = "after " + seen + " the chat line is open, holding \"" + (typed ? typed : "") + "\"";
            return false;
        }
        for (int i = 0; i < Messages_LiveCount(); ++i) {
            const MessageEntry *e = Messages_GetEntry(i);
            if (e && e->kind == MESSAGE_ADDRESSED && e->player == Chat_GetOwnPlayer() && e->nameLength > 0) {
                why = "after " + seen + " the log shows the chat line \"" + e->text + "\"";
                return false;
            }
        }
        return true;
    });
}

// Clicks the open menu's button `name`.
inline void ClickMenuButton(FrontendWalk &walk, const std::string &name)
{
    walk.Then("point at the menu's " + name,
              [name](FrontendWalk &w, std::string &why) {
                  int x = 0, y = 0;
                  if (!InGameMenu_IsOpen() || !MenuButtonCentre(name.c_str(), &x, &y)) {
                      why = "the game menu shows no " + name + " button";
                      return -1;
                  }
                  w.PointAt(x, y);
                  return 1;
              })
        .Frames(1)
        .Button(true)
        .Frames(1)
        .Button(false);
}

// Leaves the battle as a player does: the game menu's key, a click on its
// "Exit" button, then Enter in the exit menu.
inline void LeaveBattle(FrontendWalk &walk)
{
    PressGameMenuKey(walk);
    walk.Frames(2);
    ClickMenuButton(walk, "Exit");
    walk.Frames(2).Key(SDL_SCANCODE_RETURN).WaitScreen(SCREEN_MAIN_MENU, 30);
}

// From the main menu to the skirmish lobby's load browser with the one save
// listed in it: the kit menu's "Machine", then the lobby's Load.
inline FrontendWalk &OpenTheLobbysLoad(FrontendWalk &walk)
{
    return walk.Click(kWalkMachineX, kWalkMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Click(kWalkLobbyLoadX, kWalkLobbyButtonY)
        .Then("the save is listed", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }), 5)
        .Frames(2);
}

// The frame the renderer last presented, as the player sees it (window
// pixels, ABGR8888; the battle view is drawn there, not on the canvas), or
// null with SDL's error. The caller frees it.
inline SDL_Surface *ReadPresentedFrame(AppContext *app)
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(app->renderer, &w, &h);
    SDL_Surface *frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (frame && SDL_RenderReadPixels(app->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, frame->pixels, frame->pitch) != 0) {
        SDL_FreeSurface(frame);
        return nullptr;
    }
    return frame;
}

// A step that saves the presented frame as <build>/walk/<name>.bmp, to look at.
inline FrontendWalk::Step SaveFrame(const std::string &name)
{
    return [name](FrontendWalk &w, std::string &why) {
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/" + name + ".bmp").c_str());
        SDL_FreeSurface(frame);
        return 1;
    };
}

// A click on the open message box's button of that name ("Ok", "Yes",
// "No"), pressed and released over it a frame apart.
inline void ClickMessageBoxButton(FrontendWalk &walk, const std::string &name)
{
    walk.Then("point at the box's " + name,
              [name](FrontendWalk &w, std::string &why) {
                  const int index = MsgBox_WidgetIndex(name.c_str());
                  const GUIWidget *b = index >= 0 ? GUIRuntime_GetWidget(g_MsgBox.runtime, index) : nullptr;
                  if (!b) {
                      why = "the box has no " + name;
                      return -1;
                  }
                  w.PointAt(g_MsgBox.originX + b->x + b->w / 2, g_MsgBox.originY + b->y + b->h / 2);
                  return 1;
              })
        .Frames(1)
        .Button(true)
        .Frames(1)
        .Button(false);
}

inline void ExpectPassed(const WalkResult &r, int exitCode = 0)
{
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err;
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
}
