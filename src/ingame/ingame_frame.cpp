// The battle frame: once a frame it sizes the canvas, pumps the match, runs
// the ticks the clock grants (and in a match the catch-up ticks), draws the
// battle and reads the input.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "base/canvas_scale.h"
#include "base/platform.h"
#include "battle/battle_tick.h"
#include "battle/gamespeed.h"
#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "battle/scenario.h"
#include "ingame/battle_keys.h"
#include "ingame/end_screen.h"
#include "ingame/hud.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "ingame/mouse_orders.h"
#include "ingame/overlay.h"
#include "ingame/perf_probe.h"
#include "ingame/replay_control.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "render/tex_atlas.h"
#include "render/view3d.h"
#include "units/picking.h"
#include "units/screen_shake.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/world.h"

int g_CheckFrameHash = -1;  // -1 until the environment was read

void InGame_SetFrameHashCheck(int flag) { g_CheckFrameHash = flag ? 1 : 0; }

namespace {

constexpr uint32_t kCatchUpBuffered = 60;
constexpr uint64_t kRejoinWindowMs = 300000;

bool WorldReady(const GameWorld *world) { return world && world->ready; }

// The gates every granted tick passes; a tick granted while one is shut is
// lost, never kept for later.
bool MayTick(const GameWorld *world)
{
    return WorldReady(world) && !g_InGame.paused && InGame_Links().lockstepMayStep() && Replay_MayStep() &&
           !world->showEndScreen;
}

// The frame's keyboard and mouse, read once at its start.
FrameInput s_input;

// The platform's record of this frame.
void ReadFrameRecord(AppContext *app, FrameInput *out)
{
    *out = FrameInput{};
    if (!app) return;
    const FrameInputRecord &in = app->input;
    std::memcpy(out->keys, in.keys, sizeof out->keys);
    out->windowX = in.windowX;
    out->windowY = in.windowY;
    out->left = in.buttons[INPUT_LEFT];
    out->right = in.buttons[INPUT_RIGHT];
    out->middle = in.buttons[INPUT_MIDDLE];
    out->inWindow = in.inWindow;
    out->wheel = app->wheel;
    Text_Copy(out->text, sizeof out->text, app->text);
    for (int i = 0; i < 3; ++i) {
        out->edgeSet[i] = 1;
        out->edgeInWindow[i] = uint8_t(Platform_ButtonPoint(app, i, &out->edgeX[i], &out->edgeY[i]));
        out->abandoned[i] = in.abandoned[i];
    }
}

FrameInputSource s_inputSource = ReadFrameRecord;

void CopyKeys() { std::memcpy(g_InGame.previousKeys, s_input.keys, sizeof g_InGame.previousKeys); }

void Present(AppContext *app) { UI_PresentCanvasSurface(app); }
// A dialog drawn on the canvas covers the battle: the texts and frames
// over the view are not shown over it.
void PresentUnderDialog(AppContext *app)
{
    UI_DropWindowLayer();
    Present(app);
}

void FillBlack(void)
{
    if (SDL_Surface *canvas = UI_GetCanvasSurface())
        SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 255));
}

ScreenId RejoinOverlay(AppContext *app)
{
    FillBlack();
    HUD_DrawTextLine(app, 0, "Rejoining the battle...");
    Present(app);
    CopyKeys();
    InGame_ResetMouseEdges(&s_input);
    return SCREEN_IN_GAME;
}


void DrawBigWord(AppContext *app, GameWorld *world)
{
    const char *word = InGame_GetBigWord();
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!word || !canvas || !g_InGame.bigFont) return;
    CanvasRect view{0, 0, 512, 432};
    HUD_GetViewRect(&view);
    const int width = Font_TextWidth(g_InGame.bigFont, word);
    int top = 0, bottom = 0;
    if (!Font_InkExtent(g_InGame.bigFont, word, &top, &bottom)) bottom = Font_LineHeight(g_InGame.bigFont);
    const int x = view.x + (view.w - width) / 2;
    const int y = view.y + (view.h - (bottom - top)) / 2 - top;
    Font_DrawText(g_InGame.bigFont, canvas, x, y, word);
}

// A window point to the canvas, also for a point outside the window (the
// canvas is the window scaled on each axis).
int64_t WindowToCanvasAxis(int64_t value, int canvasSize, int windowSize)
{
    if (windowSize <= 0) return value;
    const int64_t scaled = value * canvasSize;
    return scaled >= 0 ? scaled / windowSize : -((-scaled + windowSize - 1) / windowSize);
}

// The marquee from the press to the pointer, white at alpha 220. The press
// stays on the ground it was made on, where the view draws that ground this
// frame (the classic view: its world point less the camera; the 3D view:
// through its camera), so the box drawn while the view scrolls is the box
// that selects.
void DrawMarquee(AppContext *app, GameWorld *world)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    int cx = 0, cy = 0;
    if (!canvas || !Platform_WindowToCanvas(app, s_input.windowX, s_input.windowY, &cx, &cy)) return;
    int64_t wx = int64_t(g_InGame.pressWorldX) - world->cameraX, wy = int64_t(g_InGame.pressWorldZ) - world->cameraZ;
    if (g_InGame.view3D) {
        // A press behind the eye has no place on the screen: no box.
        float fx = 0, fy = 0;
        if (!View3D_WorldToScreen(world, g_InGame.pressWorldX, g_InGame.pressWorldZ, &fx, &fy)) return;
        wx = int64_t(std::floor(std::clamp(fx, -1e9f, 1e9f)));
        wy = int64_t(std::floor(std::clamp(fy, -1e9f, 1e9f)));
    }
    const int64_t px = WindowToCanvasAxis(wx, app->canvasW, app->windowW);
    const int64_t py = WindowToCanvasAxis(wy, app->canvasH, app->windowH);
    // Only the part on the canvas is filled; a press scrolled far off it
    // makes no huge layer.
    const int64_t left = std::max<int64_t>(std::min<int64_t>(px, cx), 0);
    const int64_t top = std::max<int64_t>(std::min<int64_t>(py, cy), 0);
    const int64_t right = std::min<int64_t>(std::max<int64_t>(px, cx), canvas->w - 1);
    const int64_t bottom = std::min<int64_t>(std::max<int64_t>(py, cy), canvas->h - 1);
    if (right < left || bottom < top) return;
    SDL_Rect box{int(left), int(top), int(right - left + 1), int(bottom - top + 1)};
    SDL_Surface *layer = SDL_CreateRGBSurfaceWithFormat(0, box.w, box.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!layer) return;
    SDL_FillRect(layer, nullptr, SDL_MapRGBA(layer->format, 255, 255, 255, 220));
    SDL_SetSurfaceBlendMode(layer, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(layer, nullptr, canvas, &box);
    SDL_FreeSurface(layer);
}

void Draw(AppContext *app, GameWorld *world)
{
    CanvasRect clip{};
    const bool clipped = HUD_GetViewWindowRect(app, &clip) != 0;
    SDL_Rect sdlClip{clip.x, clip.y, clip.w, clip.h};
    if (clipped && app && app->renderer) SDL_RenderSetClipRect(app->renderer, &sdlClip);
    if (++g_InGame.framesRendered % 60 == 0)
        std::fprintf(stderr, "InGame: reached render %u times, view=%s\n", g_InGame.framesRendered,
                     g_InGame.viewBackend->name);

    int viewX = 0, viewY = 0;
    const bool inWindow = InGame_ViewPointUnderPointer(app, &s_input, &viewX, &viewY) != 0;
    const bool shift = Keys_ShiftHeld(s_input.keys) != 0;
    int hover = -1;
    if (inWindow && !Chat_IsOpen() && shift) {
        ClassicView_SetOverlays(1);
        if (!g_InGame.view3D) hover = g_InGame.viewBackend->pick_unit(world, app, viewX, viewY);
    } else {
        ClassicView_SetOverlays(0);
    }
    ClassicView_SetHoverUnit(hover);

    int32_t dx = 0, dy = 0;
    ScreenShake_Step(&dx, &dy);
    world->cameraX += dx;
    world->cameraZ += dy;
    TexAtlas_TickAnims(uint32_t(Units_GetTick()) / 2);
    g_InGame.viewBackend->draw(world, app, clipped ? &clip : nullptr);
    world->cameraX -= dx;
    world->cameraZ -= dy;
    if (clipped && app && app->renderer) SDL_RenderSetClipRect(app->renderer, nullptr);

    // What the HUD describes: the unit under the mouse, else a feature the
    // viewer may see there.
    int hoverUnit = -1, hoverFeature = -1, wx = 0, wz = 0;
    if (InGame_PickUnderMouse(app, world, &s_input, &hoverUnit, &wx, &wz)) {
        const Unit *unit = nullptr;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        if (units && hoverUnit >= 0 && hoverUnit < count) unit = &units[hoverUnit];
        const UnitDef *def = unit ? Units_GetDef(unit->defIndex) : nullptr;
        if (def && def->isfeature) hoverUnit = -1;
        if (hoverUnit < 0) {
            int gx = 0, gz = 0;
            Units_ScreenToGround(wx, wz, &gx, &gz);
            const int feature = Features_FindInfoAt(world, gx, gz);
            if (feature >= 0 && Features_IsShownToViewer(world, feature)) hoverFeature = feature;
        }
    }
    HUD_SetHover(hoverUnit, hoverFeature);
    // The HUD's buttons show pressed where the press was made.
    int hudX = 0, hudY = 0;
    const int hudIn = InGame_ButtonEdgePoint(&s_input, INPUT_LEFT, &hudX, &hudY);
    HUD_SetPointer(hudIn, hudX, hudY, s_input.left);
    HUD_Draw(app);
    Minimap_Draw(app);
    if (g_InGame.dragging && g_InGame.pressArmed && !InGame_BuildLineDragged()) DrawMarquee(app, world);

    // The texts over the view, one a line: each that shows takes the next
    // free line, so none is written over another.
    int line = 0;
    const char *banner = GameSpeed_GetBanner();
    if (banner && banner[0]) HUD_DrawTextLine(app, line++, banner);
    if (g_TimedMessage) {
        if (InGame_NowMs() < g_InGame.timedMessageUntil) HUD_DrawTextLine(app, line++, g_TimedMessage);
        else g_TimedMessage = nullptr;
    }
    char lines[3][128];
    const int count = InGame_ComposeStatusLines(lines, 3);
    for (int i = 0; i < count; ++i)
        if (lines[i][0]) HUD_DrawTextLine(app, line++, lines[i]);
    DrawBigWord(app, world);
    // The message log starts below those lines, where the next would stand.
    Messages_Draw(app, line > 0 ? HUD_TextLineTop(app, line) : 0);
    if (MsgOverlay_ClockEnabled() || Scenario_ShowsGameClock()) {
        if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
            char text[48];
            MsgOverlay_FormatClock(text, sizeof text, uint32_t(std::max(Units_GetTick(), 0)));
            MsgOverlay_DrawClock(canvas, text);
        }
    }
}

// The 3D camera's actions this frame. While a building is being placed, the
// keys of the building turns turn the building, not the camera.
static View3DCameraKeys CameraKeys(const uint8_t *keys, const uint8_t *previous)
{
    static const int kActions[VIEW3D_CAMERA_ACTIONS] = {
        KEY_CAMERA_TURN_LEFT, KEY_CAMERA_TURN_RIGHT, KEY_CAMERA_TILT_UP, KEY_CAMERA_TILT_DOWN, KEY_CAMERA_ZOOM_IN,
        KEY_CAMERA_ZOOM_OUT,  KEY_CAMERA_RESET,      KEY_TURN_BUILDING,  KEY_TURN_BUILDING_BACK};
    View3DCameraKeys out = {};
    out.placing = HUD_GetBuildDef() >= 0 ? 1 : 0;
    uint8_t copy[512];
    std::memcpy(copy, keys, sizeof copy);
    if (out.placing) {
        Keys_ConsumeAction(KEY_TURN_BUILDING, copy);
        Keys_ConsumeAction(KEY_TURN_BUILDING_BACK, copy);
    }
    for (int i = 0; i < VIEW3D_CAMERA_ACTIONS; ++i) {
        out.held[i] = uint8_t(Keys_IsHeld(kActions[i], copy) ? 1 : 0);
        out.pressed[i] = uint8_t(Keys_IsPressed(kActions[i], copy, previous) ? 1 : 0);
    }
    return out;
}

// The left button as the briefing and the confirmation dialog take it: down
// only while a press made over them is held, so the release of a press the
// battle had when one opened (its key pressed during a click) is no click
// there. Their buttons act where the button went down or came up; a press
// the focus loss cut short is let go of nowhere (-1, -1).
struct DialogMouse {
    int down;
    int x, y;  // canvas
};

DialogMouse ReadDialogMouse(AppContext *app)
{
    if (s_input.left && !g_InGame.leftWasDown) g_InGame.dialogPressHere = 1;
    DialogMouse mouse{s_input.left && g_InGame.dialogPressHere ? 1 : 0, -1, -1};
    if (!s_input.left) g_InGame.dialogPressHere = 0;
    int edgeX = 0, edgeY = 0;
    if (!InGame_ButtonEdgePoint(&s_input, INPUT_LEFT, &edgeX, &edgeY) || s_input.abandoned[INPUT_LEFT] ||
        !Platform_WindowToCanvas(app, edgeX, edgeY, &mouse.x, &mouse.y))
        mouse.x = mouse.y = -1;
    return mouse;
}

// Returns the screen to go to, or SCREEN_COUNT to carry on with the frame.
ScreenId Input(AppContext *app, GameWorld *world, const SimClock *clock)
{
    const InGameLinks &links = InGame_Links();
    // A copy the 3D camera's key sharing may change; previousKeys keeps the
    // frame's own state.
    uint8_t keys[512];
    std::memcpy(keys, s_input.keys, sizeof keys);
    const bool inWindow = s_input.inWindow != 0;

    if (links.briefingIsOpen()) {
        // Only the briefing takes input while it shows.
        const uint8_t *prev = g_InGame.previousKeys;
        bool close = false;
        // The keyboard reaches the window wherever the pointer rests.
        for (int key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_SPACE, SDL_SCANCODE_PAUSE})
            close = close || (keys[key] && !prev[key]);
        const DialogMouse mouse = ReadDialogMouse(app);
        if (links.briefingFrame(mouse.x, mouse.y, mouse.down, close ? 1 : 0))
            g_InGame.paused = g_InGame.pausedBeforeDialog;
        InGame_ResetMouseEdges(&s_input);
        SDL_ShowCursor(SDL_ENABLE);
        PresentUnderDialog(app);
        CopyKeys();
        return SCREEN_IN_GAME;
    }
    // What is typed while the game menu or one of its dialogs is open is
    // theirs alone: under it the chat line neither opens nor takes a key, so
    // a save's name never goes out as chat and one Escape closes one thing.
    // The menu itself never opens over a line being typed: the chat takes
    // the menu's key then.
    const bool consumed = !g_InGame.messageBoxOpen && !links.menuIsOpen() &&
                          InGame_HandleChatKeys(inWindow, keys, s_input.text) != 0;
    if (inWindow && !consumed && Keys_MenuPressed(keys, g_InGame.previousKeys) && !links.menuIsOpen() &&
        !g_InGame.messageBoxOpen)
        links.menuOpen(app);
    if (links.menuIsOpen()) {
        g_InGame.dialogPressHere = 0;
        const ScreenId next = links.menuFrame(app);
        SDL_ShowCursor(SDL_ENABLE);
        PresentUnderDialog(app);
        CopyKeys();
        InGame_ResetMouseEdges(&s_input);
        return next;
    }
    if (g_InGame.messageBoxOpen) {
        const DialogMouse mouse = ReadDialogMouse(app);
        InGame_FeedConfirmDialog(keys, inWindow, mouse.x, mouse.y, mouse.down);
        InGame_DrawConfirmDialog();
        SDL_ShowCursor(SDL_ENABLE);
        PresentUnderDialog(app);
        CopyKeys();
        InGame_ResetMouseEdges(&s_input);
        return SCREEN_IN_GAME;
    }
    g_InGame.dialogPressHere = 0;
    InGame_DrawMouseOver(app, world, &s_input);
    Present(app);
    if (!consumed) InGame_HandleKeys(inWindow, world, keys);

    // Scrolling by keys and by the canvas edge.
    const ScrollSettings scroll = HUD_GetScrollSettings();
    const double amount =
        SimClock_LastDelta(clock) * scroll.speed * (Keys_ShiftHeld(keys) ? scroll.shiftFactor : 1.0);
    double sx = 0, sy = 0;
    if (!consumed) {
        int px = 0, py = 0;
        Keys_PanDirection(keys, &px, &py);
        sx += amount * px;
        sy += amount * py;
    }
    if (g_InGame.view3D && inWindow && !consumed) {
        // The Resurrect key shares its key with a camera turn; while the HUD
        // offers raising, raising has it.
        if (HUD_IsOrderAvailable(ORDER_MODE_RESURRECT)) Keys_ConsumeAction(KEY_RESURRECT, keys);
        const View3DCameraKeys cameraKeys = CameraKeys(keys, g_InGame.previousKeys);
        View3D_ControlCamera(world, app, &cameraKeys, float(SimClock_LastDelta(clock)), s_input.windowX,
                             s_input.windowY, s_input.middle, s_input.wheel);
    }
    InGame_HandleMouse(app, world, &s_input);
    // The edge band follows the pointer, and only while it is on the
    // canvas: a pointer dragged out of the window has no canvas point.
    int pointerX = 0, pointerY = 0;
    if (g_InGame.minimapDrag) {
        sx = sy = 0;
    } else if (inWindow && Platform_WindowToCanvas(app, s_input.windowX, s_input.windowY, &pointerX, &pointerY)) {
        const int edge = scroll.edgeBand;
        SDL_Surface *canvas = UI_GetCanvasSurface();
        const int w = canvas ? canvas->w : 640, h = canvas ? canvas->h : 480;
        if (pointerX < edge) sx -= amount;
        if (pointerX >= w - edge) sx += amount;
        if (pointerY < edge) sy -= amount;
        if (pointerY >= h - edge) sy += amount;
    }
    if (int(sx) != 0 || int(sy) != 0) g_InGame.viewBackend->scroll(world, int(sx), int(sy));
    CopyKeys();
    return SCREEN_COUNT;
}

}  // namespace

const char *InGame_GetBigWord(void)
{
    const GameWorld *world = World_Get();
    if (!g_InGame.initialised || !world || world->showEndScreen) return nullptr;
    const bool watching = InGame_Links().lockstepWatching() || g_InGame.gaveUp;
    const bool lostShows = world->outcome < 0 &&
                           (!watching || world->skirmishTick + world->missionTick - g_InGame.gaveUpTick <
                                             BATTLE_END_SCREEN_DELAY);
    if (!world->battleOver && !lostShows) return nullptr;
    if (world->outcome > 0) return g_InGame.victoryWord;
    if (world->outcome < 0) return g_InGame.defeatWord;
    return world->outcomeText;
}

int InGame_ComposeStatusLines(char lines[][128], int max)
{
    if (!lines || max <= 0) return 0;
    for (int i = 0; i < max; ++i) lines[i][0] = 0;
    const InGameLinks &links = InGame_Links();
    int n = 0;
    auto put = [&](const char *text) {
        if (n < max) Text_Copy(lines[n++], 128, text);
    };
    if (g_InGame.catchingUp) {
        put("Catching up with the game...");
        return n;
    }
    if (Replay_IsPlaying()) {
        char text[128] = "";
        put(Replay_StatusText(text, sizeof text) ? text : "");
        put(Replay_WarningText(text, sizeof text) ? text : "");
        return n;
    }
    const GameWorld *world = World_Get();
    if (links.lockstepWatching() || g_InGame.gaveUp) {
        char text[128];
        int viewed = Fog_GetViewerSeat();
        if (viewed < 1 || viewed > 8) viewed = Units_GetLocalPlayer();
        if (Fog_IsRevealAll()) {
            Text_Copy(text, sizeof text, "Watching the whole map. Tab shows each player's view.");
        } else if (world && viewed >= 1 && viewed <= 8 && world->lineup.slots[viewed - 1].name[0]) {
            std::snprintf(text, sizeof text, "Watching %s's view. Tab for the next.",
                          world->lineup.slots[viewed - 1].name);
        } else {
            std::snprintf(text, sizeof text, "Watching player %d's view. Tab for the next.", viewed);
        }
        put(text);
    }
    char status[96] = "";
    if (links.lockstepStatusText(status, sizeof status) && status[0]) put(status);
    if (g_InGame.takeoverMessage[0] && Orders_GetTick() <= g_InGame.takeoverTick + 300) put(g_InGame.takeoverMessage);
    return n;
}

ScreenId InGame(AppContext *app, SimClock *clock)
{
    const InGameLinks &links = InGame_Links();
    if (++g_InGame.framesEntered % 60 == 0)
        std::fprintf(stderr, "InGame: tick entered %u times\n", g_InGame.framesEntered);
    GameWorld *world = World_Get();
    if (!g_InGame.initialised || !clock || !WorldReady(world)) return SCREEN_MAIN_MENU;
    s_inputSource(app, &s_input);
    if (g_CheckFrameHash < 0) {
        const char *env = std::getenv("QV_CHECK_FRAME_HASH");
        g_CheckFrameHash = env && env[0] && env[0] != '0' ? 1 : 0;
    }

    // The canvas, and the view inside the map when it grew.
    int canvasW = 640, canvasH = 480;
    if (!world->showEndScreen && app) Platform_BattleViewSize(app, &canvasW, &canvasH);
    UI_SetCanvasSize(app, canvasW, canvasH);
    if (SDL_Surface *canvas = UI_GetCanvasSurface()) SDL_FillRect(canvas, nullptr, 0);
    if (app) {
        world->viewWidth = app->windowW;
        world->viewHeight = app->windowH;
    }
    const int local = Units_GetLocalPlayer();
    HUD_Load(app, world, local >= 1 && local <= 8 ? world->lineup.slots[local - 1].side : 0, canvasW, canvasH);
    if (world->viewWidth > g_InGame.lastViewWidth || world->viewHeight > g_InGame.lastViewHeight) {
        const int maxX = world->mapWidth - world->viewWidth, maxZ = world->mapHeight - world->viewHeight;
        if (maxX >= 0 && maxX < world->cameraX) world->cameraX = maxX;
        if (maxZ >= 0 && maxZ < world->cameraZ) world->cameraZ = maxZ;
    }
    g_InGame.lastViewWidth = world->viewWidth;
    g_InGame.lastViewHeight = world->viewHeight;

    // The match.
    links.matchPoll(InGame_NowMs());
    const bool match = links.lockstepActive() != 0;
    if (match && links.matchWantsRebuild()) {
        InGame_RequestResync();
        return SCREEN_LOADING;
    }
    if (match && links.matchConnectionLost() && !world->battleOver && !world->showEndScreen) {
        const uint64_t now = InGame_NowMs();
        // At most three automatic rejoins in five minutes.
        if (g_RejoinTimes[0] == 0 || now - g_RejoinTimes[0] >= kRejoinWindowMs) {
            g_RejoinTimes[0] = g_RejoinTimes[1];
            g_RejoinTimes[1] = g_RejoinTimes[2];
            g_RejoinTimes[2] = now ? now : 1;
            InGame_RequestRejoin();
            return SCREEN_SELECT_GAME;
        }
    }
    if (match && links.matchConnectionLost() && world->battleOver && !world->showEndScreen &&
        !InGame_ContinueAfterDefeat(world))
        world->showEndScreen = 1;
    if (match && links.matchSnapshotPending()) return RejoinOverlay(app);
    links.lockstepPump();
    char sender[17], chat[257];
    int senderSlot = 0;
    while (links.lockstepPopChat(sender, sizeof sender, chat, sizeof chat, &senderSlot))
        Chat_AddIncomingNamed(sender, chat, senderSlot, uint32_t(InGame_NowMs()));
    char watcher[64];
    while (links.lockstepWatcherText(links.getSetting("PlayerName", "Player"), watcher, sizeof watcher))
        Messages_Add(watcher, 2, 10, uint32_t(InGame_NowMs()));

    // Ticks granted by the clock, each behind the gates.
    int ticksRun = 0;
    while (SimClock_TakeTick(clock)) {
        if (!MayTick(world)) continue;
        Battle_RunTick();
        ++ticksRun;
    }
    if (match) {
        g_InGame.catchingUp = g_InGame.catchingUpAfterRebuild || links.lockstepTicksBuffered() > kCatchUpBuffered;
        if (g_InGame.catchingUp) {
            const uint64_t budget = g_InGame.catchingUpAfterRebuild ? 50 : 12;
            const uint64_t until = InGame_NowMs() + budget;
            while (InGame_NowMs() < until) {
                if (!links.lockstepMayStep() && !links.lockstepPump()) break;
                if (!MayTick(world)) break;
                Battle_RunTick();
                ++ticksRun;
            }
        }
        if (!links.lockstepMayStep()) InGame_SnapshotForMatch(1);
    } else {
        g_InGame.catchingUp = 0;
    }
    PerfProbe_CountCappedFrame(ticksRun, clock->catchUpLimit);
    GameSpeed_Adapt(ticksRun, clock->catchUpLimit);
    GameSpeed_TickBanner(SimClock_LastDelta(clock));

    if (g_InGame.catchingUpAfterRebuild) {
        if (Orders_GetTick() < g_InGame.catchUpTargetTick || links.lockstepTicksBuffered() > kCatchUpBuffered)
            return RejoinOverlay(app);
        g_InGame.catchingUpAfterRebuild = 0;
    }

    if (world->showEndScreen) {
        if (!EndScreen_IsOpen()) {
            const int start = g_InGame.localSeatAtStart;
            if (start != 0 && start != Units_GetLocalPlayer()) Units_SetLocalPlayer(start);
            if (EndScreen_Open(app, world) != 0) return SCREEN_MAIN_MENU;
        }
        // The end screen is drawn at 640x480 from the next frame on; this
        // frame's canvas was sized before the battle ended.
        UI_SetCanvasSize(app, 640, 480);
        FillBlack();
        const ScreenId next = EndScreen_Frame(app, world);
        SDL_ShowCursor(SDL_ENABLE);
        Present(app);
        CopyKeys();
        return next;
    }

    // Drawing and input never change the simulation; the check proves it
    // where it is switched on (the test run).
    const uint32_t before = g_CheckFrameHash ? WorldHash_Compute() : 0;
    Draw(app, world);
    const ScreenId next = Input(app, world, clock);
    if (g_CheckFrameHash && World_Get() == world) {
        const uint32_t after = WorldHash_Compute();
        if (after != before) {
            std::fprintf(stderr, "InGame: drawing or input changed the world at tick %u (hash %08x -> %08x)\n",
                         Orders_GetTick(), before, after);
            std::abort();
        }
    }
    return next == SCREEN_COUNT ? SCREEN_IN_GAME : next;
}

void InGame_SetInputSource(FrameInputSource source) { s_inputSource = source ? source : ReadFrameRecord; }
