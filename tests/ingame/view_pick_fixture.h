// The battle view's picking as a player meets it, in either view, either
// battle scale and any window: the kit battle map with the HUD kit on a
// window the caller opened, driven by pointer events pushed into SDL's queue
// and read by the platform's own pump, one battle frame at a time. One
// script makes the checks: a click on a unit where it is drawn selects it
// (and, in the classic view, Shift over it makes it the overlays' unit),
// a box drawn around three units selects exactly those, a move order goes to
// the ground drawn under the pointer, and a building placed under the
// pointer is ordered where its ghost was drawn: on the build grid, tinted
// with the placement answer there. Where a thing is drawn comes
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

// A battle scale and window the click tests run in.
struct ScaleCase {
    const char *name;
    int original;  // battle scale: 1 "original", 0 "fit"
    int windowW, windowH;
};

inline std::string ScaleCaseName(const testing::TestParamInfo<ScaleCase> &info) { return info.param.name; }

// Both scales at 1280x1024 and 960x720.
inline auto ClickWindows()
{
    return testing::Values(ScaleCase{"Fit1280x1024", 0, 1280, 1024}, ScaleCase{"Original1280x1024", 1, 1280, 1024},
                           ScaleCase{"Fit960x720", 0, 960, 720}, ScaleCase{"Original960x720", 1, 960, 720});
}

// The program's window at a size and battle scale (1 "original", 0 "fit")
// with the renderer SDL picks; 0 or SDL's failure.
inline int OpenPickWindow(AppContext *app, int windowW, int windowH, int original)
{
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.windowW = windowW;
    config.windowH = windowH;
    config.battleScale = original;
    config.rendererName = nullptr;
    return VGR_Platform_Init(app, &config);
}

// Where the current view draws a world point: window pixels, fractional.
class ViewProjection {
public:
    virtual ~ViewProjection() = default;
    // A point on the ground (map x, z; drawn at the terrain's height).
    virtual void Ground(int x, int z, float *wx, float *wy) const = 0;
    // A point the unit is drawn over (a click there is on the unit).
    virtual void Unit(int slot, float *wx, float *wy) const = 0;
};

// The build ghost a frame asked the view to draw: the def at a ground point
// and rotation, green (placeable 1) or red (0). The classic view's is the
// one handed to its model drawer with the value 140; the drawer in place
// before is still called.
struct GhostRecord {
    int drawn = 0, def = -1, x = 0, z = 0, placeable = -1, rotation = 0;
};
inline GhostRecord g_GhostRecord;
inline UnitsModelDrawer g_GhostForward = nullptr;
inline void RecordGhost(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha, int mode,
                        int rotation, int snap)
{
    if (alpha == 140) {
        // A drawer told to snap draws on the grid itself.
        int dx = x, dz = z;
        if (snap) Units_SnapBuildPosition(def, rotation, &dx, &dz);
        g_GhostRecord = {1, def, dx, dz, mode, rotation};
    }
    if (g_GhostForward) g_GhostForward(app, world, def, colour, x, z, alpha, mode, rotation, snap);
}

// The kit battle with the HUD kit on an opened window, the battle screen open.
// addFiles, when given, adds files to the kit's before they are mounted.
class PickBattle {
public:
    PickBattle(AppContext *app, int original, void (*addFiles)(KitFileList &) = nullptr) : app_(app)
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
        if (addFiles) addFiles(files);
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
    // Events queued for the next frame, as the window would send them.
    void PushMotion(int x, int y)
    {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = SDL_GetWindowID(app_->window);
        ev.motion.x = x;
        ev.motion.y = y;
        SDL_PushEvent(&ev);
    }
    void PushButton(int x, int y, bool down, uint8_t button = SDL_BUTTON_LEFT)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.windowID = SDL_GetWindowID(app_->window);
        ev.button.button = button;
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = x;
        ev.button.y = y;
        SDL_PushEvent(&ev);
    }
    void PushFocus(bool gained)
    {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.windowID = SDL_GetWindowID(app_->window);
        ev.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&ev);
    }
    // The time each frame takes from now on, as the clock measures it (the
    // scrolling moves by it); 0 at the start.
    void SetFrameSeconds(double seconds) { clock_.lastDelta = seconds; }
    void Move(int x, int y)
    {
        PushMotion(x, y);
        Frame();
    }
    void Button(int x, int y, bool down)
    {
        PushButton(x, y, down);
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

// A test's battle on the program's window: the window opened, the battle
// up, the script's units spawned and the view moved to them; all gone after
// the test. `Base` is the gtest fixture (plain or with a parameter).
template <class Base>
class PickWindowTest : public Base {
protected:
    // Called from SetUp: a failure here stops the test.
    void OpenBattle(int windowW, int windowH, int original)
    {
        ASSERT_EQ(OpenPickWindow(&app_, windowW, windowH, original), 0) << SDL_GetError();
        battle_ = std::make_unique<PickBattle>(&app_, original);
        ASSERT_TRUE(battle_->ok());
        ASSERT_TRUE(SpawnPickUnits(World_Get(), &units_));
        battle_->Move(150, 500);
    }
    void TearDown() override
    {
        battle_.reset();
        Platform_Shutdown(&app_);
    }
    AppContext app_{};
    std::unique_ptr<PickBattle> battle_;
    PickUnits units_;
};

// The checks. `ghostAt` gives the ghost the last frame asked for (drawn 0
// when none). Prints where the move went and where the ghosts stood.
inline void RunPickScript(PickBattle &battle, const PickCase &c, const ViewProjection &view, const PickUnits &units,
                          GhostRecord (*ghostAt)())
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

    // 4. The builder's buildings, armed from the build menu and placed with
    // the pointer at a few places: the menu's first entry (a sword) where
    // the pointer first stood, and a hall four cells wide off the grid on
    // that open ground and over a sword. The ghost stands on the build grid, over the pointer: at the
    // very footprint the click then orders, tinted green where the site is
    // accepted and red where it is refused, and the refused site orders
    // nothing. Off the grid, a ghost at the raw ground point under the
    // pointer would stand apart from the building.
    Units_SelectOne(units.builder);
    battle.Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    ASSERT_GT(items, 0) << c.name;
    const int hall = Units_FindDefByName("SELHALL1");
    const BuildMenuItem *hallItem = nullptr;
    for (int i = 0; i < items; ++i)
        if (menu[i].type == hall) hallItem = &menu[i];
    ASSERT_NE(hallItem, nullptr) << c.name;
    const auto pointerOver = [&view](int x, int z, int *px, int *py) {
        float fx = 0, fy = 0;
        view.Ground(x, z, &fx, &fy);
        *px = int(std::floor(fx));
        *py = int(std::floor(fy));
    };
    // Where a ghost's footprint is drawn: the box around its four corners.
    const auto footprintBox = [&view](const GhostRecord &g, float box[4]) {
        int w = 0, h = 0;
        Units_GetDefFootprint(g.def, g.rotation, &w, &h);
        box[0] = box[1] = 1e9f, box[2] = box[3] = -1e9f;
        for (int corner = 0; corner < 4; ++corner) {
            float fx = 0, fy = 0;
            view.Ground(g.x + (corner & 1 ? 8 : -8) * w, g.z + (corner & 2 ? 8 : -8) * h, &fx, &fy);
            box[0] = std::min(box[0], fx), box[1] = std::min(box[1], fy);
            box[2] = std::max(box[2], fx), box[3] = std::max(box[3], fy);
        }
    };
    const ::Unit *sword = Units_GetRecord(units.swords[1]);
    ASSERT_NE(sword, nullptr);
    struct PlaceRow {
        const char *what;
        const BuildMenuItem *entry;
        bool overSword;  // else on the open ground the first row found
        int offX, offZ;  // the pointer over the ground this far off the site; 0, 0: at window (300, 450)
        int placeable;   // the tint: 1 green, 0 red
    };
    const PlaceRow rows[] = {
        {"the first entry at window (300, 450)", &menu[0], false, 0, 0, 1},
        {"a hall off the grid on open ground", hallItem, false, 5, -6, 1},
        {"a hall off the grid over a sword", hallItem, true, -6, 5, 0},
    };
    int openX = 0, openZ = 0;  // the open ground, from the first row's order
    for (const PlaceRow &row : rows) {
        SCOPED_TRACE(std::string(c.name) + ": " + row.what);
        const int type = row.entry->type;
        battle.Click(row.entry->wx + row.entry->ww / 2, row.entry->wy + row.entry->wh / 2);
        ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
        ASSERT_EQ(HUD_GetBuildDef(), type);
        // The site on the grid, and the pointer over the ground beside it.
        const bool offGrid = row.offX || row.offZ;
        int siteX = row.overSword ? sword->x : openX, siteZ = row.overSword ? sword->z : openZ;
        Units_SnapBuildPosition(type, 0, &siteX, &siteZ);
        int bx = 300, by = 450;
        if (offGrid) pointerOver(siteX + row.offX, siteZ + row.offZ, &bx, &by);
        g_CapturedOrders.clear();
        g_GhostRecord = GhostRecord{};
        battle.Move(bx, by);
        const GhostRecord ghost = ghostAt();
        ASSERT_TRUE(ghost.drawn) << "no ghost drawn";
        EXPECT_EQ(ghost.def, type);
        float gx = 0, gy = 0, box[4];
        view.Ground(ghost.x, ghost.z, &gx, &gy);
        footprintBox(ghost, box);
        std::fprintf(stderr, "%s: %s: pointer (%d, %d), ghost (%d, %d) drawn at (%.1f, %.1f), %s\n", c.name, row.what,
                     bx, by, ghost.x, ghost.z, gx, gy, ghost.placeable == 1 ? "green" : "red");
        // On the build grid, with the pointer over its footprint.
        int sx = ghost.x, sz = ghost.z;
        Units_SnapBuildPosition(type, ghost.rotation, &sx, &sz);
        EXPECT_EQ(sx, ghost.x);
        EXPECT_EQ(sz, ghost.z);
        EXPECT_TRUE(box[0] <= float(bx) && float(bx) <= box[2] && box[1] <= float(by) && float(by) <= box[3])
            << "the pointer (" << bx << ", " << by << ") is off the ghost's footprint drawn from (" << box[0] << ", "
            << box[1] << ") to (" << box[2] << ", " << box[3] << ")";
        if (offGrid) {
            EXPECT_EQ(ghost.x, siteX);
            EXPECT_EQ(ghost.z, siteZ);
            EXPECT_FALSE(near(gx, gy, bx, by, 3.0f))
                << "the site off the grid stands at (" << gx << ", " << gy << "), under the pointer";
        }
        // Tinted with the answer at the place where it stands.
        EXPECT_EQ(ghost.placeable, Units_CanPlaceDefRotated(type, ghost.x, ghost.z, ghost.rotation,
                                                             Fog_GetViewerSeat()));
        EXPECT_EQ(ghost.placeable, row.placeable);
        battle.Button(bx, by, true);
        battle.Button(bx, by, false);
        const std::vector<Order> builds = CapturedOfKind(ORDER_BUILD);
        if (!row.placeable) {
            EXPECT_TRUE(builds.empty()) << "a refused site was ordered";
            continue;
        }
        ASSERT_EQ(builds.size(), 1u);
        // The ordered building's footprint is the ghost's: its def, centre
        // and rotation; the simulation places it there, on the grid.
        EXPECT_EQ(builds[0].type, type);
        EXPECT_EQ(builds[0].x, ghost.x);
        EXPECT_EQ(builds[0].z, ghost.z);
        EXPECT_EQ(builds[0].argument & 3, ghost.rotation);
        if (!offGrid) openX = builds[0].x, openZ = builds[0].z;
    }
}
