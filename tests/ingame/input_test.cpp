// Battle input end to end: the kit battle map at 800x600 under the dummy
// video driver, run frame by frame through the battle frame fed with
// synthetic keys and mouse. A marquee selects own units, Ctrl+3 then 3
// recalls them, a Shift-click moves them with the append bit, a build-menu
// click then a view click orders a building at the snapped spot,
// self-destruct is confirmed through its dialog, and "+ATM" typed into the
// chat fills the seat's mana at the next tick. The same input played twice
// gives the same hash chain.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/world_hash.h"
#include "data/canvas.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame_fixture.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "ingame/mouse_orders.h"
#include "render/minimap.h"
#include "units/picking.h"
#include "units/placement.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "render/classic_view.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/trq.h"

namespace {

FrameInput g_Input;
void TestInput(AppContext *, FrameInput *out) { *out = g_Input; }

std::vector<Order> g_Ran;
void Observe(const Order *order, void *) { g_Ran.push_back(*order); }

// What one run of the script saw.
struct Script {
    std::vector<uint32_t> hashes;
    std::vector<Order> orders;
};

class InputBattle {
public:
    InputBattle()
    {
        if (!battle_.ok()) return;
        ok_ = true;
        g_Input = FrameInput{};
        g_Input.inWindow = 1;
        InGame_SetInputSource(TestInput);
        g_Ran.clear();
        Orders_SetObserver(Observe, nullptr);
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        Units_ClearSelection();
        HUD_DisarmOrderMode();
    }
    ~InputBattle()
    {
        Orders_SetObserver(nullptr, nullptr);
        InGame_SetInputSource(nullptr);
    }
    bool ok() const { return ok_; }
    AppContext *app() { return battle_.app(); }

    // One frame of one tick; the hash after it.
    void Frame()
    {
        battle_.Frame(1);
        script_.hashes.push_back(WorldHash_Compute());
    }
    void Press(int x, int y)
    {
        g_Input.windowX = x, g_Input.windowY = y, g_Input.left = 1;
        Frame();
    }
    void Release(int x, int y)
    {
        g_Input.windowX = x, g_Input.windowY = y, g_Input.left = 0;
        Frame();
    }
    // Pressed at one point, held while the pointer moves to the other,
    // released there.
    void Drag(int x0, int y0, int x1, int y1)
    {
        Press(x0, y0);
        g_Input.windowX = x1, g_Input.windowY = y1;
        Frame();
        Release(x1, y1);
    }
    void Click(int x, int y)
    {
        Press(x, y);
        Release(x, y);
    }
    // The keys go down for a frame, then up for a frame.
    void Tap(std::vector<SDL_Scancode> codes, const char *typed = "")
    {
        for (SDL_Scancode c : codes) g_Input.keys[c] = 1;
        Text_Copy(g_Input.text, sizeof g_Input.text, typed);
        Frame();
        g_Input.text[0] = 0;
        for (SDL_Scancode c : codes) g_Input.keys[c] = 0;
        Frame();
    }
    // A unit of seat 1 at the point, its sight in the fog, and the camera's
    // corner at (cx, cz); its slot.
    int Stage(const char *def, int x, int z, int cx, int cz)
    {
        GameWorld *world = World_Get();
        const int slot = Units_Spawn(Units_FindDefByName(def), 1, 3, x, z);
        EXPECT_GE(slot, 0) << def;
        Fog_Update(world, 1);
        world->cameraX = cx;
        world->cameraZ = cz;
        return slot;
    }
    // Where a map point shows on the canvas (the battle view is at 0, 0).
    void ToScreen(int mapX, int mapY, int *x, int *y) const
    {
        *x = mapX - World_Get()->cameraX;
        *y = mapY - World_Get()->cameraZ;
    }
    int Selected() const
    {
        int count = 0;
        Units_GetSelection(&count);
        return count;
    }
    std::vector<Order> OrdersOfKind(int kind) const
    {
        std::vector<Order> out;
        for (const Order &o : g_Ran)
            if (o.kind == kind) out.push_back(o);
        return out;
    }

    // The whole script; the test checks each step as it goes.
    void Run();
    Script script_;

private:
    HudKitBattle battle_{nullptr, 1};
    bool ok_ = false;
};

void InputBattle::Run()
{
    GameWorld *world = World_Get();
    const int builderDef = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(builderDef, 0);
    const int builder = Units_Spawn(builderDef, 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    // A few more of the seat's units beside it.
    std::vector<int> squad = {builder};
    const int cells[3][2] = {{36, 38}, {44, 38}, {36, 43}};
    const char *names[3] = {"SELSWORD", "SELSWORD", "SELARCHER"};
    for (int i = 0; i < 3; ++i) {
        squad.push_back(Units_Spawn(Units_FindDefByName(names[i]), 1, 3, cells[i][0] * 16, cells[i][1] * 16));
        ASSERT_GE(squad.back(), 0);
    }
    Mana_Drain(world->manaPools, 1, 1e9f);
    CanvasRect view{};
    Frame();
    ASSERT_TRUE(HUD_GetViewRect(&view));

    // The camera over the seat's units.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
    for (int slot : squad) {
        int x = 0, y = 0;
        Units_GetDrawnPoint(slot, &x, &y);
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    world->cameraX = std::max(0, minX - 60);
    world->cameraZ = std::max(0, minY - 60);
    Frame();

    // A marquee around them selects the seat's own units only.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ToScreen(minX - 20, minY - 20, &x0, &y0);
    ToScreen(maxX + 20, maxY + 20, &x1, &y1);

    Drag(x0, y0, x1, y1);
    const int marquee = Selected();
    ASSERT_EQ(marquee, 4);
    int n = 0;
    const int32_t *sel = Units_GetSelection(&n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(units[sel[i]].owner, 1);

    // Ctrl+3 stores them; Escape clears; 3 recalls.
    g_Input.keys[SDL_SCANCODE_LCTRL] = 1;
    Tap({SDL_SCANCODE_3});
    g_Input.keys[SDL_SCANCODE_LCTRL] = 0;
    Tap({SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(Selected(), 0);
    Tap({SDL_SCANCODE_3});
    EXPECT_EQ(Selected(), marquee);

    // A press and release 4 pixels apart is a click, 5 a marquee: a click
    // on open ground with Shift held moves them with the append bit.
    const int gx = view.w / 2, gy = 40;
    g_Input.keys[SDL_SCANCODE_LSHIFT] = 1;
    Drag(gx, gy, gx + 4, gy + 4);
    g_Input.keys[SDL_SCANCODE_LSHIFT] = 0;
    Frame();
    const std::vector<Order> moves = OrdersOfKind(ORDER_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].argument, ORDER_ARG_APPEND);
    EXPECT_EQ(moves[0].unitCount, marquee);
    Drag(gx, gy, gx + 5, gy);  // an empty marquee
    EXPECT_EQ(OrdersOfKind(ORDER_MOVE).size(), 1u);
    EXPECT_EQ(Selected(), 0);
    Tap({SDL_SCANCODE_3});

    // The builder's build menu, then the view: a building at the snapped
    // spot.
    Units_SelectOne(builder);
    Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    ASSERT_EQ(items, 13);
    const int type = menu[0].type;
    Click(menu[0].wx + menu[0].ww / 2, menu[0].wy + menu[0].wh / 2);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
    ASSERT_EQ(HUD_GetBuildDef(), type);
    int bx = 0, by = 0;
    ToScreen(units[builder].x + 96, units[builder].z, &bx, &by);
    int sx = 0, sz = 0;
    Units_ScreenToGround(bx + world->cameraX, by + world->cameraZ, &sx, &sz);
    Units_SnapBuildPosition(type, 0, &sx, &sz);
    ASSERT_TRUE(Units_CanPlaceDefRotated(type, sx, sz, 0, 1));
    Click(bx, by);
    Frame();
    const std::vector<Order> builds = OrdersOfKind(ORDER_BUILD);
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].type, type);
    EXPECT_EQ(builds[0].x, sx);
    EXPECT_EQ(builds[0].z, sz);
    EXPECT_EQ(builds[0].argument, 0);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);

    // Self-destruct: Ctrl+D asks, Return confirms.
    const int victim = sel[0] == builder ? sel[1] : sel[0];
    Units_SelectOne(victim);
    g_Input.keys[SDL_SCANCODE_LCTRL] = 1;
    Tap({SDL_SCANCODE_D});
    g_Input.keys[SDL_SCANCODE_LCTRL] = 0;
    EXPECT_TRUE(InGame_IsPaused());
    Tap({SDL_SCANCODE_RETURN});
    EXPECT_FALSE(InGame_IsPaused());
    Frame();
    ASSERT_EQ(OrdersOfKind(ORDER_SELF_DESTRUCT).size(), 1u);
    EXPECT_TRUE(Units_IsSelfDestructing(victim));
    EXPECT_FALSE(Chat_IsOpen());

    // "+ATM" through the chat line fills the seat's mana at the next tick.
    ASSERT_LT(Mana_Get(world->manaPools, 1), Mana_GetStorage(world->manaPools, 1));
    Tap({SDL_SCANCODE_RETURN});
    ASSERT_TRUE(Chat_IsOpen());
    Tap({}, "+ATM");
    Tap({SDL_SCANCODE_RETURN});
    EXPECT_FALSE(Chat_IsOpen());
    const std::vector<Order> codes = OrdersOfKind(ORDER_POWER_CODE);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].argument, 1);
    EXPECT_EQ(Mana_Get(world->manaPools, 1), Mana_GetStorage(world->manaPools, 1));
    script_.orders = g_Ran;
}

TEST(InputBattle, TheKitBattleDrivenByKeysAndMouseTwice)
{
    Script first;
    {
        InputBattle battle;
        ASSERT_TRUE(battle.ok());
        battle.Run();
        first = battle.script_;
    }
    ASSERT_FALSE(HasFailure());
    InputBattle again;
    ASSERT_TRUE(again.ok());
    again.Run();
    ASSERT_EQ(first.orders.size(), again.script_.orders.size());
    for (size_t i = 0; i < first.orders.size(); ++i) {
        EXPECT_EQ(first.orders[i].kind, again.script_.orders[i].kind) << i;
        EXPECT_EQ(first.orders[i].tick, again.script_.orders[i].tick) << i;
    }
    EXPECT_EQ(first.hashes, again.script_.hashes);
}

// Building turns are hinted with every key of both turn actions, however
// long their names: nothing is cut short.
TEST(InputBattle, TheTurnHintNamesEveryKeyWhole)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    const int builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    battle.Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    int pick = 0;
    while (pick < items && !Units_DefIsRotatable(menu[pick].type)) ++pick;
    ASSERT_LT(pick, items) << "a building that turns";
    battle.Click(menu[pick].wx + menu[pick].ww / 2, menu[pick].wy + menu[pick].wh / 2);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
    ASSERT_EQ(HUD_GetBuildDef(), menu[pick].type);
    HUD_SetRotationEnabled(1);
    const KeyBinding longest = KEY_CTRL | KEY_SHIFT | KeyBinding(SDL_SCANCODE_KP_MEMSUBTRACT);
    char name[32];
    Keys_FormatBinding(longest, 0, name, int(sizeof name));
    ASSERT_STREQ(name, "Ctrl+Shift+Keypad MemSubtract");
    Keys_SetCustomOn(1);
    for (int a = 0; a < KEY_ACTION_COUNT; ++a)
        if (std::strcmp(Keys_GetAction(a)->name, "TurnBuilding") == 0 ||
            std::strcmp(Keys_GetAction(a)->name, "TurnBuildingBack") == 0) {
            Keys_SetCustom(a, 0, longest);
            Keys_SetCustom(a, 1, longest);
        }
    const std::string both = std::string(name) + " or " + name;
    const char *hint = HUD_GetRotateHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(std::string(hint), both + " turns it, " + both + " turns it back");
    Keys_ClearAllCustom();
    Keys_SetCustomOn(0);
    HUD_SetRotationEnabled(0);
    HUD_DisarmOrderMode();
}

// A press on the minimap centres the camera within the map, whatever its
// size against the view's: never a negative scroll.
TEST(InputBattle, MinimapCentresTheCameraWithinTheMap)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    Units_ClearSelection();
    SDL_Rect pic{};
    ASSERT_TRUE(Minimap_GetPictureRect(battle.app(), &pic));
    const int mapW = world->mapWidth, mapH = world->mapHeight, viewW = world->viewWidth, viewH = world->viewHeight;
    ASSERT_GT(mapW, viewW);
    ASSERT_GT(mapH, viewH);
    const struct {
        const char *what;
        int mapW, mapH;
    } maps[] = {{"narrower and lower than the view", viewW - 100, viewH / 2},
                {"as large as the view", viewW, viewH},
                {"narrower, but deeper", viewW / 3, mapH},
                {"larger", mapW, mapH}};
    for (const auto &m : maps) {
        world->mapWidth = m.mapW;
        world->mapHeight = m.mapH;
        for (const SDL_Point p : {SDL_Point{pic.x, pic.y}, SDL_Point{pic.x + pic.w / 2, pic.y + pic.h / 2},
                                  SDL_Point{pic.x + pic.w - 1, pic.y + pic.h - 1}}) {
            int wx = 0, wz = 0;
            ASSERT_TRUE(Minimap_ScreenToWorld(battle.app(), p.x, p.y, 0, &wx, &wz));
            world->cameraX = world->cameraZ = 12345;
            ASSERT_EQ(InGame_HandleMinimapMouse(world, battle.app(), p.x, p.y, 1, 0, 1, 0, 0), 1) << m.what;
            EXPECT_EQ(world->cameraX, std::clamp(wx - viewW / 2, 0, std::max(0, m.mapW - viewW))) << m.what;
            EXPECT_EQ(world->cameraZ, std::clamp(wz - viewH / 2, 0, std::max(0, m.mapH - viewH))) << m.what;
            EXPECT_GE(world->cameraX, 0) << m.what;
            EXPECT_GE(world->cameraZ, 0) << m.what;
            // The drag ends with the button.
            EXPECT_EQ(InGame_HandleMinimapMouse(world, battle.app(), p.x, p.y, 0, 0, 0, 0, 0), 0) << m.what;
        }
    }
    world->mapWidth = mapW;
    world->mapHeight = mapH;
}

// A Shift-drag with a building chosen orders a line of them; the minimap
// takes a press with nothing selected as a camera drag; a click on a tree
// sends the builder to clear it and the others to walk there.
TEST(InputBattle, BuildLinesTheMinimapAndATree)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    const int builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 40 * 16, 40 * 16);
    const int sword = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 42 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    ASSERT_GE(sword, 0);
    Fog_Update(world, 1);  // the builder's sight: nobody builds on ground never seen
    world->cameraX = 40 * 16 - 200;
    world->cameraZ = 40 * 16 - 200;
    Units_SelectOne(builder);
    battle.Frame();
    int items = 0;
    const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
    ASSERT_GT(items, 0);
    const int type = menu[0].type;
    // The pointer over an entry shows its cost in the help line.
    g_Input.windowX = menu[0].wx + 2, g_Input.windowY = menu[0].wy + 2;
    battle.Frame();
    const GUIWidget *help = GUIRuntime_FindWidget(HUD_GetRuntime(), "HelpText");
    ASSERT_NE(help, nullptr);
    EXPECT_NE(std::string(help->text).find(std::to_string(Units_GetDef(type)->buildcost)), std::string::npos)
        << help->text;
    battle.Click(menu[0].wx + menu[0].ww / 2, menu[0].wy + menu[0].wh / 2);
    ASSERT_EQ(HUD_GetBuildDef(), type);

    // The line the drag plans, and the spots of it that fit.
    const int x0 = 100, y0 = 60, x1 = 420, y1 = 70;
    int32_t ax = 0, az = 0, bx = 0, bz = 0;
    ClassicView_GetBackend()->screen_to_world(world, battle.app(), x0, y0, &ax, &az);
    ClassicView_GetBackend()->screen_to_world(world, battle.app(), x1, y1, &bx, &bz);
    int32_t spots[BUILD_LINE_MAX][2];
    const int planned = BuildLine_Plan(type, ax, az, bx, bz, spots);
    ASSERT_GT(planned, 2);
    std::vector<std::pair<int, int>> fitting;
    for (int i = 0; i < planned; ++i)
        if (Units_CanPlaceDefRotated(type, spots[i][0], spots[i][1], 0, 1)) fitting.push_back({spots[i][0], spots[i][1]});
    ASSERT_GT(fitting.size(), 1u);
    g_Input.keys[SDL_SCANCODE_LSHIFT] = 1;
    battle.Drag(x0, y0, x1, y1);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);  // armed until Shift is let go
    g_Input.keys[SDL_SCANCODE_LSHIFT] = 0;
    battle.Frame();
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);
    const std::vector<Order> builds = battle.OrdersOfKind(ORDER_BUILD);
    ASSERT_EQ(builds.size(), fitting.size());
    for (size_t i = 0; i < builds.size(); ++i) {
        EXPECT_EQ(builds[i].type, type);
        EXPECT_EQ(builds[i].argument, ORDER_ARG_APPEND);
        EXPECT_EQ(builds[i].x, fitting[i].first);
        EXPECT_EQ(builds[i].z, fitting[i].second);
    }

    // The marquee shows while the drag lasts: white over the battle.
    battle.Press(150, 100);
    g_Input.windowX = 250, g_Input.windowY = 180;
    battle.Frame();
    battle.Frame();  // drawn from the frame after the pointer moved away
    const auto darkest = [](int x, int y) {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        SDL_LockSurface(canvas);
        const uint32_t p = static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x];
        SDL_UnlockSurface(canvas);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(p, canvas->format, &r, &g, &b);
        return std::min({r, g, b});
    };
    EXPECT_GE(darkest(200, 140), 190);
    EXPECT_LT(darkest(300, 140), 190);
    battle.Release(250, 180);

    // The minimap: with nothing selected a press centres the camera and the
    // drag follows the pointer; no order goes out.
    Units_ClearSelection();
    CanvasRect mini{};
    ASSERT_TRUE(HUD_GetMinimapWindowRect(battle.app(), &mini));
    const size_t ordersBefore = g_Ran.size();
    int wx = 0, wz = 0;
    ASSERT_TRUE(Minimap_ScreenToWorld(battle.app(), mini.x + mini.w / 2, mini.y + mini.h / 2, 0, &wx, &wz));
    battle.Press(mini.x + mini.w / 2, mini.y + mini.h / 2);
    EXPECT_EQ(world->cameraX, std::clamp(wx - world->viewWidth / 2, 0, world->mapWidth - world->viewWidth));
    const int before = world->cameraX;
    g_Input.windowX = mini.x + mini.w / 2 + 10;
    battle.Frame();
    EXPECT_GT(world->cameraX, before);
    battle.Release(mini.x + mini.w / 2 + 10, mini.y + mini.h / 2);
    EXPECT_EQ(g_Ran.size(), ordersBefore);

    // A tree beside the builder: the builder clears it, the swordsman walks.
    CaptureOrders(true);
    Fog_Update(world, 1);
    Units_SelectOne(builder);
    Units_AddToSelection(sword);
    int tx = -1, tz = -1;
    for (int i = 0; i < world->featureCount && tx < 0; ++i) {
        int x = 0, z = 0;
        if (Features_GetCentre(world, i, &x, &z) == 0 && Units_SelectionCanReclaimAt(x, z)) tx = x, tz = z;
    }
    if (tx < 0) {
        // None in sight: one planted beside the builder.
        const int cx = 44, cz = 40;
        ASSERT_GE(Features_Place(world, Features_FindDef("tree01"), cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0), 0);
        Fog_Update(world, 1);
        tx = cx * 16 + 8, tz = cz * 16 + 8;
    }
    ASSERT_TRUE(Units_SelectionCanReclaimAt(tx, tz));
    ASSERT_LT(Units_SelectionRaiseModeAt(tx, tz), 0);
    InGame_DefaultClick(-1, tx, tz, tx, tz, 0, 0);
    ASSERT_EQ(g_CapturedOrders.size(), 2u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_RECLAIM_FEATURE);
    EXPECT_EQ(g_CapturedOrders[0].unitCount, 1);
    EXPECT_EQ(g_CapturedOrders[0].units[0], Units_GetHandle(builder));
    EXPECT_EQ(g_CapturedOrders[1].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[1].units[0], Units_GetHandle(sword));
    CaptureOrders(false);
}

// A click on a slope that rises toward the viewer picks the ground the
// player sees, the furthest row whose raised point reaches the click, not
// the hidden ground behind the slope; the move goes out at the uplink.
// The build cursor's ghost for a unit, and where it was judged.
struct Ghost {
    int type, x, z, placeable;
};
std::vector<Ghost> g_Ghosts;
void KeepGhost(int type, int, int x, int z, int placeable, int) { g_Ghosts.push_back({type, x, z, placeable}); }

// A builder arms a swordsman from its menu and points at ground the sea has
// risen over, deeper than a swordsman wades: the cursor's ghost shows the
// site refused and a click orders nothing. With the sea back down, the same
// spot is taken.
TEST(InputBattle, AWalkersSiteInDeepWaterIsRefusedByTheCursorAndTheClick)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    const int builder = battle.Stage("SELBUILDER", 40 * 16, 40 * 16, 40 * 16 - 200, 40 * 16 - 200);
    ASSERT_GE(builder, 0);
    const int sword = Units_FindDefByName("SELSWORD");
    int shallow = 0, wades = 0;
    Units_DefWaterDepths(world, Units_GetDef(sword), &shallow, &wades);
    int bx = 0, by = 0;
    battle.ToScreen(40 * 16 + 96, 40 * 16, &bx, &by);
    int sx = 0, sz = 0;
    Units_ScreenToGround(bx + world->cameraX, by + world->cameraZ, &sx, &sz);
    Units_SnapBuildPosition(sword, 0, &sx, &sz);
    const int sea = world->seaLevel;
    HUD_SetGhostDrawer(KeepGhost);
    for (const bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "the sea over the spot" : "the spot ashore");
        world->seaLevel = deep ? Terrain_GetHeight(world, sx, sz) + wades + 8 : sea;
        Units_SelectOne(builder);
        battle.Frame();
        int items = 0;
        const BuildMenuItem *menu = HUD_GetBuildMenuItems(&items);
        const BuildMenuItem *entry = nullptr;
        for (int i = 0; i < items && !entry; ++i)
            if (menu[i].type == sword) entry = &menu[i];
        ASSERT_NE(entry, nullptr);
        battle.Click(entry->wx + entry->ww / 2, entry->wy + entry->wh / 2);
        ASSERT_EQ(HUD_GetBuildDef(), sword);
        g_Ghosts.clear();
        g_Input.windowX = bx, g_Input.windowY = by;
        battle.Frame();
        ASSERT_FALSE(g_Ghosts.empty());
        EXPECT_EQ(g_Ghosts.back().type, sword);
        EXPECT_EQ(g_Ghosts.back().x, sx);
        EXPECT_EQ(g_Ghosts.back().z, sz);
        EXPECT_EQ(g_Ghosts.back().placeable, deep ? 0 : 1);
        g_Ran.clear();
        battle.Click(bx, by);
        battle.Frame();
        const std::vector<Order> builds = battle.OrdersOfKind(ORDER_BUILD);
        ASSERT_EQ(builds.size(), deep ? 0u : 1u);
        if (!deep) {
            EXPECT_EQ(builds[0].type, sword);
            EXPECT_EQ(builds[0].x, sx);
            EXPECT_EQ(builds[0].z, sz);
        }
    }
    HUD_SetGhostDrawer(nullptr);
    world->seaLevel = sea;
}

TEST(InputBattle, AClickOnASlopeMovesToTheGroundInFront)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    TRQMap &map = world->terrainMap;
    ASSERT_TRUE(map.cornerHeights);
    // Flat ground, then a ridge rising 24 a row from row 40 to 240 at row 50.
    for (int cz = 0; cz < map.cornerHeight; ++cz)
        for (int cx = 0; cx < map.cornerWidth; ++cx)
            map.cornerHeights[size_t(cz) * map.cornerWidth + cx] = uint8_t(std::clamp((cz - 40) * 24, 0, 240));
    const int sword = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 30 * 16, 30 * 16);
    ASSERT_GE(sword, 0);
    world->cameraX = 16 * 16;
    world->cameraZ = 24 * 16;
    battle.Frame();
    CanvasRect view{};
    ASSERT_TRUE(HUD_GetViewRect(&view));
    // The ground the Part's search finds and a search from the front row up.
    const int x = world->cameraX + 200;
    auto seen = [&](int y) {
        for (int i = y + 129; i > y; --i)
            if (i - int(float(Terrain_GetHeight(world, x, i)) * 0.5f) <= y) return i;
        return y;
    };
    auto fromTheFront = [&](int y) {
        for (int z = y; z <= y + 128; ++z)
            if (z - int(float(Terrain_GetHeight(world, x, z)) * 0.5f) >= y) return z;
        return y;
    };
    int row = -1;
    for (int y = 0; y < view.h && row < 0; ++y)
        if (seen(y + world->cameraZ) != fromTheFront(y + world->cameraZ)) row = y;
    ASSERT_GE(row, 0) << "the slope hides ground behind it";
    const int mapX = x, mapY = row + world->cameraZ;
    ASSERT_GT(seen(mapY), fromTheFront(mapY));

    CaptureOrders(true);
    Units_SelectOne(sword);
    battle.Click(mapX - world->cameraX, row);
    battle.Frame();
    ASSERT_EQ(g_CapturedOrders.size(), 1u);
    EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
    EXPECT_EQ(g_CapturedOrders[0].x, mapX);
    EXPECT_EQ(g_CapturedOrders[0].z, seen(mapY));
    CaptureOrders(false);
}

// The battle drops a release its input marks abandoned (the window lost the
// focus with the button held) on its own, whatever point comes with it: here
// the source puts that release in the window over the view. A press on open
// ground gives no move, a box around a sword selects nobody; the same
// presses let go of in earnest do both.
TEST(InputBattle, AReleaseMarkedAbandonedGivesNothingWhereverItLies)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    const int sword = battle.Stage("SELSWORD", 30 * 16, 30 * 16, 16 * 16, 24 * 16);
    ASSERT_GE(sword, 0);
    battle.Frame();
    int sx = 0, sy = 0;
    Units_GetDrawnPoint(sword, &sx, &sy);
    sx -= world->cameraX;
    sy -= world->cameraZ;
    const int gx = sx + 200, gy = sy + 60;  // open ground
    ASSERT_LT(ClassicView_PickUnit(world, battle.app(), gx, gy), 0);
    ASSERT_EQ(ClassicView_PickUnit(world, battle.app(), sx, sy), sword);
    const auto letGo = [&](int x, int y, bool abandoned) {
        g_Input.windowX = x, g_Input.windowY = y, g_Input.left = 0;
        g_Input.abandoned[INPUT_LEFT] = abandoned ? 1 : 0;
        battle.Frame();
        g_Input.abandoned[INPUT_LEFT] = 0;
        battle.Frame();
    };
    CaptureOrders(true);
    for (bool abandoned : {true, false}) {
        SCOPED_TRACE(abandoned ? "let go of as abandoned" : "let go of");
        g_CapturedOrders.clear();
        Units_SelectOne(sword);
        battle.Press(gx, gy);
        letGo(gx, gy, abandoned);
        EXPECT_EQ(g_CapturedOrders.size(), abandoned ? 0u : 1u) << "a press on open ground";
        Units_ClearSelection();
        battle.Press(sx - 40, sy - 40);
        g_Input.windowX = sx + 40, g_Input.windowY = sy + 40;
        battle.Frame();
        letGo(sx + 40, sy + 40, abandoned);
        EXPECT_EQ(battle.Selected(), abandoned ? 0 : 1) << "a box around the sword";
    }
    CaptureOrders(false);
}

// While the view scrolls under a drag, the box drawn stays on the ground it
// was pressed on, and it is the box that selects: a sword the scrolling
// brought inside the drawn box is selected when the button is let go.
TEST(InputBattle, AScrolledDragDrawsTheBoxThatSelects)
{
    InputBattle battle;
    ASSERT_TRUE(battle.ok());
    GameWorld *world = World_Get();
    const int sword = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(sword, 0);
    world->cameraX = 200;
    world->cameraZ = 200;
    battle.Frame();
    ASSERT_EQ(world->cameraX, 200) << "the camera can scroll both ways here";
    int sx = 0, sy = 0;
    Units_GetDrawnPoint(sword, &sx, &sy);
    sx -= world->cameraX;
    sy -= world->cameraZ;
    // Pressed 120 pixels left of the sword and dragged 60 to the right: the
    // sword lies outside the box.
    const int px = sx - 120, py = sy - 30;
    battle.Press(px, py);
    g_Input.windowX = px + 60, g_Input.windowY = sy + 30;
    battle.Frame();
    // The view scrolls 100 pixels right under the held button: the press
    // point goes 100 pixels left on the screen, and the box reaches past the
    // sword.
    world->cameraX += 100;
    battle.Frame();
    SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);
    auto alpha = [&](int x, int y) {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        SDL_GetRGBA(static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * size_t(canvas->pitch / 4) + size_t(x)],
                    canvas->format, &r, &g, &b, &a);
        return int(a);
    };
    const int y = sy;
    EXPECT_EQ(alpha(px - 100 - 2, y), 0) << "left of the press point as scrolled";
    EXPECT_GT(alpha(px - 100 + 2, y), 0) << "inside, by the press point as scrolled";
    EXPECT_GT(alpha(sx - 100, y), 0) << "over the sword";
    EXPECT_EQ(alpha(px + 60 + 2, y), 0) << "right of the pointer";
    battle.Release(px + 60, sy + 30);
    int n = 0;
    const int32_t *sel = Units_GetSelection(&n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(sel[0], sword);
}

}  // namespace
