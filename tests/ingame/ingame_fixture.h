// The battle screen's tests: the demo map Greenvale with the demo units of
// up to three seats (as the battle tick's own test builds it, without the
// loading screen) or the kit battle map through the world-loading sequence,
// the battle screen's texts mounted beside them, a fake table of upward
// calls and a test wall clock.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "ai/ai.h"
#include "base/platform.h"
#include "battle/loading.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "core/clock.h"
#include "data/palette.h"
#include "core/text.h"
#include "data/canvas.h"
#include "datakit/canbuild.h"
#include "datakit/cursor.h"
#include "datakit/gui.h"
#include "datakit/gui_demo.h"
#include "datakit/hud_kit.h"
#include "datakit/battle_map.h"
#include "datakit/battle_screen.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "ingame/ingame.h"
#include "ingame/hud.h"
#include "ingame/ingame_links.h"
#include "render/classic_view.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/unit_facts.h"
#include "world/world.h"

// A 3D view that starts and draws nothing: its switch works without OpenGL.
inline const ViewBackend kQuiet3D = {
    "3d",
    [](AppContext *) { return 0; },
    [](AppContext *) {},
    [](GameWorld *, AppContext *, const CanvasRect *) {},
    [](GameWorld *, AppContext *, int, int, int32_t *, int32_t *) { return 0; },
    [](GameWorld *, AppContext *, int, int) { return -1; },
    [](GameWorld *, int, int) {},
};

// The HUD's button for an order mode, as last laid out; NULL when none shows.
inline const OrderButtonHit *FindOrderButton(int order)
{
    int hits = 0;
    const OrderButtonHit *buttons = HUD_GetOrderButtonHits(&hits);
    for (int i = 0; i < hits; ++i)
        if (buttons[i].order == order) return &buttons[i];
    return nullptr;
}

// The lockstep and match as a test wants them; every call is counted.
struct FakeMatch {
    int active = 0;
    int mayStep = 1;
    uint32_t buffered = 0;    // each tick's sync takes one
    int connectionLost = 0;
    int pumpProgress = 0;
    std::vector<uint32_t> syncHashes;  // the hashes of sync ticks
    uint32_t syncEvery = 60;
};

inline FakeMatch g_FakeMatch;
inline uint64_t g_TestNow = 1000;
inline uint64_t g_TestClockStep = 0;  // added after every read

inline const InGameLinks &FakeLinks()
{
    static InGameLinks links = [] {
        InGameLinks l{};
        l.lockstepActive = [] { return g_FakeMatch.active; };
        l.lockstepMayStep = [] { return int(g_FakeMatch.mayStep && (!g_FakeMatch.active || g_FakeMatch.buffered > 0)); };
        l.lockstepTicksBuffered = [] { return g_FakeMatch.buffered; };
        l.lockstepPump = [] { return g_FakeMatch.pumpProgress; };
        l.matchConnectionLost = [] { return g_FakeMatch.connectionLost; };
        l.lockstepIsSyncTick = [](uint32_t t) { return int(g_FakeMatch.syncEvery && t % g_FakeMatch.syncEvery == 0); };
        l.lockstepSendSync = [](uint32_t t, uint32_t hash) {
            if (g_FakeMatch.active && g_FakeMatch.buffered > 0) --g_FakeMatch.buffered;
            if (g_FakeMatch.syncEvery && t % g_FakeMatch.syncEvery == 0) g_FakeMatch.syncHashes.push_back(hash);
        };
        return l;
    }();
    return links;
}

inline uint64_t TestClock()
{
    const uint64_t now = g_TestNow;
    g_TestNow += g_TestClockStep;
    return now;
}

// What start-up registers before any battle.
inline void RegisterStartUpHooks()
{
    Battle_RegisterHooks();
}

// A fresh fake match outside a match, and the test clock at 1000 ms.
inline void UseFakeMatchAndClock()
{
    g_FakeMatch = FakeMatch{};
    g_TestNow = 1000;
    g_TestClockStep = 0;
    InGame_SetLinks(&FakeLinks());
    InGame_SetClock(TestClock);
}

class KitBattle {
public:
    // seats: 2 or 3; seat 1 is the local human, the others computers.
    // spawn: each seat's demo units are placed (else the table stays empty).
    explicit KitBattle(int seats = 2, uint32_t seed = 4242, bool spawn = true) : spawn_(spawn)
    {
        RegisterStartUpHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        KitDemo_AddBattleScreen(files, "");
        game_ = std::make_unique<MountedGame>(files);
        UseFakeMatchAndClock();
        ok_ = game_->ok() && Build(seats, seed);
    }
    ~KitBattle()
    {
        InGame_Shutdown();
        InGame_SetLinks(nullptr);
        InGame_SetClock(nullptr);
        InGame_SetView3DBackend(nullptr);
        InGame_AllowComputerOnlyBattles(0);
        Orders_SetObserver(nullptr, nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
    }
    bool ok() const { return ok_; }
    GameWorld *world() const { return World_Get(); }

    // Frees every unit of the seat: it has none left.
    static void WipeOut(int seat)
    {
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot)
            if (units[slot].state != UNIT_FREE && units[slot].owner == seat) units[slot].state = UNIT_FREE;
    }
    static int FirstUnitOf(int seat)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot)
            if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat) return slot;
        return -1;
    }

private:
    bool Build(int seats, uint32_t seed)
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        std::strcpy(lineup.mapName, "Greenvale");
        lineup.seed = seed;
        for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
        for (int i = 0; i < seats; ++i) {
            lineup.slots[i].kind = i == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
            lineup.slots[i].team = i + 1;
            std::snprintf(lineup.slots[i].name, sizeof lineup.slots[i].name, "Lord%d", i + 1);
        }
        if (World_Create(nullptr, &lineup, lineup.mapName, "selvane") != 0) return false;
        GameWorld *w = World_Get();
        if (!DemoBattle_LoadTerrain(w)) return false;
        const int starts[3][2] = {{8, 8}, {54, 54}, {8, 54}};
        for (int seat = 1; seat <= seats && spawn_; ++seat) {
            if (!DemoBattle_SpawnSeat(w, seat, starts[seat - 1][0], starts[seat - 1][1])) return false;
        }
        Units_SetLocalPlayer(1);
        World_MarkReady();
        return true;
    }

    bool spawn_ = true;
    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
};

// The kit battle map with two seats (seat 1 the local human, team 1; seat 2
// a computer, team 2). runSequence: the world-loading sequence runs here to
// the end; else the world is only created and a caller loads it (the
// loading screen).
// The kit battle's two seats: a human on side 0 against a computer on side 1.
inline BattleLineup KitBattleLineup()
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 11;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, KIT_BATTLE_MAP);
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
    for (int i = 0; i < 2; ++i) {
        lineup.slots[i] = {};
        lineup.slots[i].kind = i == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
        lineup.slots[i].side = i;
        lineup.slots[i].team = i + 1;
        lineup.slots[i].colour = i + 3;
        std::snprintf(lineup.slots[i].name, sizeof lineup.slots[i].name, "Ruler%d", i + 1);
    }
    return lineup;
}

class MapBattle {
public:
    explicit MapBattle(AppContext *app, bool runSequence = true) : app_(app)
    {
        RegisterStartUpHooks();
        InGame_RegisterLoadingHooks();
        KitFileList files = KitBattle_Files();
        KitDemo_AddBattleScreen(files, "");
        game_ = std::make_unique<MountedGame>(files);
        UseFakeMatchAndClock();
        BattleLineup lineup = KitBattleLineup();
        ok_ = game_->ok() && World_Create(app, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD) == 0;
        if (!ok_ || !runSequence) return;
        Loading_ResetState();
        Loading_RunAll(app);
        ok_ = World_Get() && World_Get()->ready && !World_Get()->battleOver;
    }
    ~MapBattle()
    {
        InGame_Shutdown();
        InGame_SetLinks(nullptr);
        InGame_SetClock(nullptr);
        Loading_SetHooks(nullptr);
        World_Destroy(app_);
        World_SetUnitQueries(nullptr);
    }
    bool ok() const { return ok_; }

private:
    AppContext *app_;
    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
};

// The seat-control order that destroys every unit of the seat and puts it
// out, queued to run at that tick.
inline Order SeatOut(int seat, uint32_t tick)
{
    Order o{};
    o.seat = uint8_t(seat);
    o.tick = tick;
    o.kind = ORDER_SEAT_CONTROL;
    o.argument = 2;  // every unit destroyed, the seat out
    return o;
}

// A clock that grants n ticks at the next take.
inline void Grant(SimClock *clock, int n)
{
    clock->catchUpLimit = 1000;
    clock->accumulator = clock->tickLength * n + clock->tickLength * 0.5;
}

// Orders as the builders send them, caught at the match uplink instead of
// going into the queue.
inline std::vector<Order> g_CapturedOrders;
inline void CaptureOrders(bool on)
{
    g_CapturedOrders.clear();
    if (!on) {
        Orders_SetMatchUplink(nullptr, nullptr);
        return;
    }
    Orders_SetMatchUplink([] { return 1; },
                          [](const Order *order) {
                              g_CapturedOrders.push_back(*order);
                              return 0;
                          });
}

// The kit battle map with the HUD kit (the side dialogs, overlay fonts,
// cursors, the yes/no box and a builder of 13 types) at 800x600 under the
// dummy video driver, loaded through the loading sequence with the battle
// screen open. links: the fake table with changes (NULL: FakeLinks).
class HudKitBattle {
public:
    // addFiles, when given, adds files to the kit's before they are mounted.
    explicit HudKitBattle(const InGameLinks *links = nullptr, int cheats = 0, int windowW = 800, int windowH = 600,
                          void (*addFiles)(KitFileList &) = nullptr)
    {
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        config.windowW = windowW;
        config.windowH = windowH;
        config.battleScale = 1;
        config.rendererName = nullptr;
        if (VGR_Platform_Init(&app_, &config) != 0 || UI_Init() != 0) return;
        HUD_FreeDialog();
        RegisterStartUpHooks();
        InGame_RegisterLoadingHooks();
        KitFileList files = KitBattle_Files();
        KitDemo_AddBattleScreen(files, "");
        Kit_AddHudOverlayFonts(files);
        Kit_AddCursorSet(files);
        Kit_AddDialogArt(files);
        files.push_back({"data/guis/yesno.gui", Kit_WriteGui(Kit_DemoYesNoDialog())});
        KitDemo_AddBuildMenuUnits(files);
        for (const KitFile &f : KitCanbuild_Files({"SELBUILDER", {{"SELSWORD", 1}, {"SELARCHER", 2}}}))
            files.push_back(f);
        if (addFiles) addFiles(files);
        game_ = std::make_unique<MountedGame>(files);
        if (!game_->ok()) return;
        UseFakeMatchAndClock();
        if (links) InGame_SetLinks(links);
        BattleLineup lineup = KitBattleLineup();
        lineup.cheatCodesAllowed = cheats;
        if (World_Create(&app_, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD) != 0) return;
        Loading_ResetState();
        Loading_RunAll(&app_);
        ok_ = World_Get() && World_Get()->ready && InGame_Init(&app_) == 0;
        SimClock_Init(&clock_);
    }
    ~HudKitBattle()
    {
        InGame_Shutdown();
        InGame_SetLinks(nullptr);
        InGame_SetClock(nullptr);
        Loading_SetHooks(nullptr);
        World_Destroy(&app_);
        World_SetUnitQueries(nullptr);
        HUD_FreeDialog();
        game_.reset();
        UI_Shutdown();
        Platform_Shutdown(&app_);
    }
    bool ok() const { return ok_; }
    AppContext *app() { return &app_; }
    // One frame granting n ticks.
    void Frame(int ticks = 0)
    {
        Grant(&clock_, ticks);
        ASSERT_EQ(InGame(&app_, &clock_), SCREEN_IN_GAME);
    }

private:
    AppContext app_{};
    SimClock clock_{};
    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
};

// The window as the present shows it: what the view drew, the canvas over
// the whole window, then the window layer. The caller frees it.
inline SDL_Surface *ComposedWindow(AppContext *app)
{
    Platform_ComposeWindow(app);
    SDL_Surface *out = SDL_CreateRGBSurfaceWithFormat(0, app->windowW, app->windowH, 32, SDL_PIXELFORMAT_ABGR8888);
    if (out && SDL_RenderReadPixels(app->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, out->pixels, out->pitch) != 0) {
        SDL_FreeSurface(out);
        return nullptr;
    }
    return out;
}
