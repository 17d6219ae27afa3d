// The battle view's picking as a player meets it, in either view, either
// battle scale and any window: the kit battle map with the HUD kit on a
// window the caller opened, driven by pointer events pushed into SDL's queue
// and read by the platform's own pump, one battle frame at a time. One
// script makes the checks: a click on a unit where it is drawn selects it
// (and, in the classic view, Shift over it makes it the overlays' unit),
// a box drawn around three units selects exactly those, a move order goes to
// the ground drawn under the pointer, and a building placed under the
// pointer is ordered where its ghost was drawn. Where a thing is drawn comes
// from the view's own projection (the caller's `ViewProjection`), never from
// the picking under test. Orders are caught at the match uplink, so nothing
// moves between the checks.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "core/clock.h"
#include "data/canvas.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/ingame_fixture.h"
#include "render/classic_view.h"
#include "units/placement.h"
#include "units/render_facts.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/terrain.h"

// One row of the table: the view, the battle scale and the window.
struct PickCase {
    const char *name;
    int view3D;
    int original;  // battle scale: 1 "original", 0 "fit"
    int windowW, windowH;
};

inline std::string PickCaseName(const testing::TestParamInfo<PickCase> &info) { return info.param.name; }

// Where the current view draws a world point: window pixels, fractional.
class ViewProjection {
public:
    virtual ~ViewProjection() = default;
    // A point on the ground (map x, z; drawn at the terrain's height).
    virtual void Ground(int x, int z, float *wx, float *wy) const = 0;
    // A point the unit is drawn over (a click there is on the unit).
    virtual void Unit(int slot, float *wx, float *wy) const = 0;
};

// The ghost a frame hands to the classic view's model drawer (drawn with
// the value 140); the drawer in place before is still called.
struct GhostRecord {
    int drawn = 0, def = -1, x = 0, z = 0;
};
inline GhostRecord g_GhostRecord;
inline UnitsModelDrawer g_GhostForward = nullptr;
inline void RecordGhost(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha, int mode,
                        int rotation, int snap)
{
    if (alpha == 140) g_GhostRecord = {1, def, x, z};
    if (g_GhostForward) g_GhostForward(app, world, def, colour, x, z, alpha, mode, rotation, snap);
}

// The kit battle with the HUD kit on an opened window, the battle screen open.
class PickBattle {
public:
    PickBattle(AppContext *app, int original) : app_(app)
    {
        if (UI_Init() != 0) return;
        uiUp_ = true;
        Platform_SetBattleScale(app_, original, 0);
        HUD_FreeDialog();
        RegisterStartUpHooks();
        InGame_RegisterLoadingHooks();
        KitFileList files = KitBattle_Files();
        KitDemo_AddBattleScreen(files, "");
        Kit_AddHudOverlayFonts(files);
        Kit_AddCursorSet(files);
        Kit_AddDialogArt(files);
        KitDemo_AddBuildMenuUnits(files);
        for (const KitFile &f : KitCanbuild_Files({"SELBUILDER", {{"SELSWORD", 1}, {"SELARCHER", 2}}}))
            files.push_back(f);
        game_ = std::make_unique<MountedGame>(files);
        if (!game_->ok()) return;
        UseFakeMatchAndClock();
        BattleLineup lineup = KitBattleLineup();
        if (World_Create(app_, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD) != 0) return;
        Loading_ResetState();
        Loading_RunAll(app_);
        ok_ = World_Get() && World_Get()->ready && InGame_Init(app_) == 0;
        SimClock_Init(&clock_);
        CaptureOrders(true);
        g_GhostRecord = GhostRecord{};
        g_GhostForward = Units_ModelDrawer();
        Units_SetModelDrawer(RecordGhost);
    }
    ~PickBattle()
    {
        Units_SetModelDrawer(g_GhostForward);
        CaptureOrders(false);
        InGame_Shutdown();
        InGame_SetLinks(nullptr);
        InGame_SetClock(nullptr);
        Loading_SetHooks(nullptr);
        World_Destroy(app_);
        World_SetUnitQueries(nullptr);
        HUD_FreeDialog();
        game_.reset();
        if (uiUp_) UI_Shutdown();
    }
    bool ok() const { return ok_; }
    AppContext *app() { return app_; }

    // One frame: the queued events pumped as the program pumps them, then
    // the battle frame with no tick.
    void Frame()
    {
        Platform_PumpEvents(app_);
        Grant(&clock_, 0);
        ASSERT_EQ(InGame(app_, &clock_), SCREEN_IN_GAME);
    }
    void Move(int x, int y)
    {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = SDL_GetWindowID(app_->window);
        ev.motion.x = x;
        ev.motion.y = y;
        SDL_PushEvent(&ev);
        Frame();
    }
    void Button(int x, int y, bool down)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.windowID = SDL_GetWindowID(app_->window);
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = x;
        ev.button.y = y;
        SDL_PushEvent(&ev);
        Frame();
    }
    // A key goes down or up with the next frame's events.
    void Key(SDL_Scancode key, bool down)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.windowID = SDL_GetWindowID(app_->window);
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = key;
        ev.key.keysym.sym = SDL_GetKeyFromScancode(key);
        SDL_PushEvent(&ev);
    }
    void Click(int x, int y)
    {
        Move(x, y);
        Button(x, y, true);
        Button(x, y, false);
    }
    // Pressed at one point, dragged to the other over a few frames,
    // released there.
    void Drag(int x0, int y0, int x1, int y1)
    {
        Move(x0, y0);
        Button(x0, y0, true);
        for (int i = 1; i <= 3; ++i) Move(x0 + (x1 - x0) * i / 3, y0 + (y1 - y0) * i / 3);
        Button(x1, y1, false);
    }

private:
    AppContext *app_;
    SimClock clock_{};
    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
    bool uiUp_ = false;
};

inline std::vector<int> SelectedUnits()
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    std::vector<int> out(sel, sel + count);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<Order> CapturedOfKind(int kind)
{
    std::vector<Order> out;
    for (const Order &o : g_CapturedOrders)
        if (o.kind == kind) out.push_back(o);
    return out;
}

// The units of the script, spawned for seat 1 on open ground with the
// camera at (200, 100): three swords side by side (the box), a builder to
// their left and an archer to their right, both well outside the box.
struct PickUnits {
    std::vector<int> swords;
    int builder = -1, archer = -1;
};

inline bool SpawnPickUnits(GameWorld *world, PickUnits *out)
{
    const int sword = Units_FindDefByName("SELSWORD");
    const int cells[3][2] = {{46, 20}, {49, 20}, {46, 23}};
    for (const auto &c : cells) {
        const int slot = Units_Spawn(sword, 1, 3, c[0] * 16, c[1] * 16);
        if (slot < 0) return false;
        out->swords.push_back(slot);
    }
    out->builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 30 * 16, 30 * 16);
    out->archer = Units_Spawn(Units_FindDefByName("SELARCHER"), 1, 3, 56 * 16, 27 * 16);
    if (out->builder < 0 || out->archer < 0) return false;
    std::sort(out->swords.begin(), out->swords.end());
    Fog_Update(world, 1);  // nobody builds on ground never seen
    world->cameraX = 200;
    world->cameraZ = 100;
    return true;
}

// The checks. `ghostAt` gives the ground point of the ghost the last frame
// asked for (0 when none). Prints where the move went.
inline void RunPickScript(PickBattle &battle, const PickCase &c, const ViewProjection &view, const PickUnits &units,
                          int (*ghostAt)(int *x, int *z))
{
    const auto near = [](float drawnX, float drawnY, int px, int py, float within) {
        // The pointer's pixel centre against where the thing is drawn.
        return std::fabs(drawnX - (float(px) + 0.5f)) <= within && std::fabs(drawnY - (float(py) + 0.5f)) <= within;
    };

    // 1. A click on a unit where it is drawn selects it alone. In the classic
    // view, Shift held over it first makes it the overlays' hover unit.
    Units_ClearSelection();
    float ux = 0, uy = 0;
    view.Unit(units.swords[1], &ux, &uy);
    if (!c.view3D) {
        battle.Key(SDL_SCANCODE_LSHIFT, true);
        battle.Move(int(ux), int(uy));
        EXPECT_EQ(ClassicView_GetHoverUnit(), units.swords[1]) << c.name << ": Shift over the sword";
        battle.Key(SDL_SCANCODE_LSHIFT, false);
        battle.Frame();
    }
    battle.Click(int(ux), int(uy));
    EXPECT_EQ(SelectedUnits(), std::vector<int>{units.swords[1]})
        << c.name << ": click on the sword drawn at (" << int(ux) << ", " << int(uy) << ")";

    // 2. A box drawn around the three swords selects exactly those.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int slot : units.swords) {
        view.Unit(slot, &ux, &uy);
        x0 = std::min(x0, ux), y0 = std::min(y0, uy), x1 = std::max(x1, ux), y1 = std::max(y1, uy);
    }
    Units_ClearSelection();
    battle.Drag(int(x0) - 24, int(y0) - 24, int(x1) + 24, int(y1) + 24);
    EXPECT_EQ(SelectedUnits(), units.swords) << c.name << ": box (" << int(x0) - 24 << ", " << int(y0) - 24
                                              << ") to (" << int(x1) + 24 << ", " << int(y1) + 24 << ")";

    // 3. With them selected, a click on open ground moves them to the ground
    // drawn under the pointer.
    for (int slot : units.swords) Units_AddToSelection(slot);
    g_CapturedOrders.clear();
    const int mx = 420, my = 330;
    battle.Click(mx, my);
    const std::vector<Order> moves = CapturedOfKind(ORDER_MOVE);
    EXPECT_EQ(moves.size(), 1u) << c.name;
    if (!moves.empty()) {
        float gx = 0, gy = 0;
        view.Ground(moves[0].x, moves[0].z, &gx, &gy);
        std::fprintf(stderr, "%s: a click at window (%d, %d) moves to (%d, %d), drawn at (%.1f, %.1f)\n", c.name, mx,
                     my, moves[0].x, moves[0].z, gx, gy);
        EXPECT_TRUE(near(gx, gy, mx, my, 2.0f)) << c.name << ": the move target (" << moves[0].x << ", "
                                                << moves[0].z << ") is drawn at (" << gx << ", " << gy << ")";
    }

    // 4. The builder's first building, placed with the pointer over open
    // ground: its ghost is drawn under the pointer (at the ground point, as
    // the pointer moves) and the building is ordered on the build grid
    // where the ghost stands.
    Units_SelectOne(units.builder);
    battle.Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    ASSERT_GT(items, 0) << c.name;
    const int type = menu[0].type;
    battle.Click(menu[0].wx + menu[0].ww / 2, menu[0].wy + menu[0].wh / 2);
    ASSERT_EQ(HUD_GetBuildDef(), type) << c.name;
    g_CapturedOrders.clear();
    const int bx = 300, by = 450;
    battle.Move(bx, by);
    int ghostX = 0, ghostZ = 0;
    ASSERT_TRUE(ghostAt(&ghostX, &ghostZ)) << c.name << ": no ghost drawn";
    float gx = 0, gy = 0;
    view.Ground(ghostX, ghostZ, &gx, &gy);
    EXPECT_TRUE(near(gx, gy, bx, by, 2.0f))
        << c.name << ": the ghost (" << ghostX << ", " << ghostZ << ") is drawn at (" << gx << ", " << gy << ")";
    battle.Button(bx, by, true);
    battle.Button(bx, by, false);
    const std::vector<Order> builds = CapturedOfKind(ORDER_BUILD);
    ASSERT_EQ(builds.size(), 1u) << c.name;
    int sx = ghostX, sz = ghostZ;
    Units_SnapBuildPosition(type, 0, &sx, &sz);
    EXPECT_EQ(builds[0].type, type);
    EXPECT_EQ(builds[0].x, sx) << c.name;
    EXPECT_EQ(builds[0].z, sz) << c.name;
}
