// Opening and closing the battle screen, its one-shot requests to the screen
// machine, the view switch, the death texts and the steps it adds to every
// tick.
#include "ingame/ingame.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "base/platform.h"
#include "base/view_geometry.h"
#include "battle/gamespeed.h"
#include "battle/loading.h"
#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/clock.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/dialog.h"
#include "gui/translate.h"
#include "ingame/battle_keys.h"
#include "ingame/end_screen.h"
#include "ingame/hud.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/messages.h"
#include "ingame/power_codes.h"
#include "ingame/perf_probe.h"
#include "ingame/replay_control.h"
#include "media/music.h"
#include "render/classic_view.h"
#include "render/minimap.h"
#include "render/view3d.h"
#include "units/screen_shake.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/ambient.h"
#include "world/world.h"

InGameState g_InGame;
const char *g_TimedMessage;
int32_t g_ComputerOnlyBattles;
uint64_t g_RejoinTimes[3];

static int s_startIn3D;
static uint32_t s_rejoinRequested;
static uint32_t s_resyncRequested;
static TranslationTable s_deathTexts;
static uint64_t (*s_clock)(void);
static const ViewBackend *s_view3DBackend;
static int s_3DInitialised;  // its init slot succeeded and no shutdown followed

uint64_t InGame_NowMs(void) { return s_clock ? s_clock() : SDL_GetTicks64(); }
void InGame_SetClock(uint64_t (*nowMs)(void)) { s_clock = nowMs; }
void InGame_SetView3DBackend(const ViewBackend *backend) { s_view3DBackend = backend; }
static const ViewBackend *Backend3D() { return s_view3DBackend ? s_view3DBackend : View3D_GetBackend(); }

void InGame_ShowTimedMessage(const char *text, uint32_t durationMs)
{
    g_TimedMessage = text;
    g_InGame.timedMessageUntil = text ? InGame_NowMs() + durationMs : 0;
}

// ---- Death texts ----

void InGame_LoadDeathTexts(void)
{
    Translate_Free(&s_deathTexts);
    Translate_Load(&s_deathTexts, "english/translate/death.kvt");
}

void InGame_FreeDeathTexts(void) { Translate_Free(&s_deathTexts); }

int InGame_DeathText(int seat, int32_t tick, const char *name, char *out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    char key[32];
    int count = 0;
    for (;; ++count) {
        Text_Format(key, sizeof key, "DEATH%d", count + 1);
        if (!Translate_Find(&s_deathTexts, key)) break;
    }
    if (count == 0) return 0;
    const int64_t n = (int64_t(tick) + seat) % count;
    Text_Format(key, sizeof key, "DEATH%d", int((n + count) % count) + 1);
    const char *text = Translate_Find(&s_deathTexts, key);
    // The text is data: its "%s" is replaced as plain text, never used as a
    // format, so any other % in it stays as written.
    char line[298];
    const char *mark = std::strstr(text, "%s");
    if (mark) {
        const size_t head = size_t(mark - text);
        std::snprintf(line, sizeof line, "%.*s%s%s", int(head), text, name && name[0] ? name : "Player", mark + 2);
    } else {
        Text_Copy(line, sizeof line, text);
    }
    Text_Copy(out, size, line);
    return 1;
}

// ---- One-shot requests and small switches ----

void InGame_BeginCatchUp(uint32_t tick)
{
    g_InGame.catchingUpAfterRebuild = 1;
    g_InGame.catchUpTargetTick = tick;
}

int InGame_Is3DView(void) { return g_InGame.view3D; }
void InGame_SetStartIn3D(int flag) { s_startIn3D = flag ? 1 : 0; }

int InGame_TakeRejoinRequest(void)
{
    const int flag = s_rejoinRequested ? 1 : 0;
    s_rejoinRequested = 0;
    return flag;
}

int InGame_TakeResyncRequest(void)
{
    const int flag = s_resyncRequested ? 1 : 0;
    s_resyncRequested = 0;
    return flag;
}

void InGame_RequestRejoin(void) { s_rejoinRequested = 1; }
void InGame_RequestResync(void) { s_resyncRequested = 1; }

void InGame_AllowComputerOnlyBattles(int flag) { g_ComputerOnlyBattles = flag ? 1 : 0; }

int InGame_IsPaused(void) { return g_InGame.paused; }
void InGame_SetPaused(int flag) { g_InGame.paused = flag ? 1 : 0; }

int InGame_IsMatchBattle(void) { return InGame_Links().lockstepActive() || Replay_IsMatchReplay(); }

// ---- The view switch ----

int InGame_SetView3D(int on)
{
    on = on ? 1 : 0;
    if (g_InGame.view3D == on) return 1;
    GameWorld *world = World_Get();
    const ViewBackend *backend3D = Backend3D();
    if (on) {
        if (!View3D_IsReady() && !s_3DInitialised) {
            if (!backend3D || backend3D->init(g_InGame.app) != 0) {
                InGame_ShowTimedMessage("The 3D view needs OpenGL, which this machine could not provide.", 6000);
                return 0;
            }
            s_3DInitialised = 1;
        }
        View3D_ResetCamera(world);
        g_InGame.viewBackend = backend3D;
        g_InGame.view3D = 1;
        HUD_SetView3D(1, nullptr);
        HUD_SetGhostDrawer(View3D_SetBuildGhost);
        InGame_ShowTimedMessage("3D view, experimental. Press V for the classic view.", 6000);
    } else {
        View3D_LeaveToClassic(world);
        g_InGame.viewBackend = ClassicView_GetBackend();
        g_InGame.view3D = 0;
        HUD_SetView3D(0, nullptr);
        HUD_SetGhostDrawer(nullptr);
        InGame_ShowTimedMessage(nullptr, 0);
    }
    std::fprintf(stderr, "View: %s\n", g_InGame.viewBackend->name);
    return 1;
}

// ---- The steps of every tick ----

// The probe's tick time runs from just before the computer players' tick to
// just after the statistics: the orders, the sync hash, the scenario rules
// and the probe's own spawning stay outside it.
static double s_simStarted;

static void TickStart() { PerfProbe_TickStart(World_Get()); }

// The program's millisecond clock, the one the probe's own times read.
static void SimStart() { s_simStarted = Time_NowMs(); }

static void NoteSeatKinds(GameWorld *world)
{
    const InGameLinks &links = InGame_Links();
    for (int slot = 0; slot < 8; ++slot) {
        const uint8_t kind = uint8_t(world->lineup.slots[slot].kind);
        const uint8_t seen = g_InGame.seatKindSeen[slot];
        g_InGame.seatKindSeen[slot] = kind;
        if (!g_InGame.seatKindsKnown || kind == seen) continue;
        const bool toHuman = seen == LINEUP_COMPUTER && kind == LINEUP_HUMAN;
        const bool toComputer = seen == LINEUP_HUMAN && kind == LINEUP_COMPUTER;
        if (!toHuman && !toComputer) continue;
        char name[64] = "";
        if (InGame_IsMatchBattle()) links.matchPlayerName(slot + 1, name, sizeof name);
        if (!name[0] && toComputer) Text_Copy(name, sizeof name, world->lineup.slots[slot].name);
        if (!name[0]) Text_Copy(name, sizeof name, "A player");
        if (toHuman)
            std::snprintf(g_InGame.takeoverMessage, sizeof g_InGame.takeoverMessage, "%s takes over from the computer.",
                          name);
        else
            std::snprintf(g_InGame.takeoverMessage, sizeof g_InGame.takeoverMessage, "The computer takes over from %s.",
                          name);
        g_InGame.takeoverTick = Orders_GetTick();
        // The message log keeps it too: a player who left or came back is news
        // worth more than the few seconds of the status line.
        Messages_Add(g_InGame.takeoverMessage, MESSAGE_SYSTEM, slot + 1, uint32_t(InGame_NowMs()));
    }
    g_InGame.seatKindsKnown = 1;
}

// The hash log of a test run: its path and whether the end is written.
static char s_hashLog[512];
static int s_hashLogEnded;

void InGame_SetHashLog(const char *path)
{
    Text_Copy(s_hashLog, sizeof s_hashLog, path ? path : "");
    s_hashLogEnded = 0;
    if (!s_hashLog[0]) return;
    if (FILE *f = std::fopen(s_hashLog, "w")) std::fclose(f);
    else std::fprintf(stderr, "InGame: cannot write the hash log %s\n", s_hashLog);
}

int InGame_HashLogEnded(void) { return s_hashLogEnded; }

static void HashLogLine(const char *line)
{
    FILE *f = std::fopen(s_hashLog, "a");
    if (!f) return;
    std::fputs(line, f);
    std::fclose(f);
}

static bool HashLogWants(uint32_t t) { return s_hashLog[0] && !s_hashLogEnded && t % 600 == 0; }

static int WantsHash(uint32_t t)
{
    return InGame_Links().lockstepIsSyncTick(t) || Replay_WantsHash(t) || HashLogWants(t);
}

static void SyncPoint(uint32_t t, uint32_t hash, int hashed)
{
    const InGameLinks &links = InGame_Links();
    links.lockstepSendSync(t, hashed && links.lockstepIsSyncTick(t) ? hash : 0);
    if (hashed && Replay_WantsHash(t)) Replay_TickHash(t, hash);
    if (hashed && HashLogWants(t)) {
        char line[48];
        Text_Format(line, sizeof line, "%u %08x\n", t, hash);
        HashLogLine(line);
    }
}

static void HashLogEnd(const GameWorld *world)
{
    if (!s_hashLog[0] || s_hashLogEnded || !world || !world->battleOver) return;
    char line[96];
    Text_Format(line, sizeof line, "end %d winner_team=%d hash=%08x\n", world->endTick, world->winnerTeam,
                WorldHash_Compute());
    HashLogLine(line);
    s_hashLogEnded = 1;
}

void InGame_RunEndRules(GameWorld *world, int missionBattle)
{
    if (missionBattle) {
        InGame_NoteSeatsAlive(world, world->missionTick);
        InGame_CheckSeatResults(world, world->missionTick);
        InGame_CheckMissionConditions(world);
    } else {
        InGame_CheckSkirmishEnd(world);
        InGame_CheckSeatResults(world, world->skirmishTick);
        HashLogEnd(world);
    }
}

static void TickEnd()
{
    PerfProbe_TickEnd(World_Get(), Time_NowMs() - s_simStarted);
    InGame_SnapshotForMatch(0);
}

void InGame_InstallTickHooks(void)
{
    static const BattleTickHooks kHooks = {
        TickStart,   Replay_FeedOrders, NoteSeatKinds, WantsHash, SyncPoint, InGame_RunEndRules, InGame_ContinueAfterDefeat,
        TickEnd,     SimStart,
    };
    Battle_SetTickHooks(&kHooks);
}

void InGame_RemoveTickHooks(void) { Battle_SetTickHooks(nullptr); }

void InGame_RegisterLoadingHooks(void)
{
    static const LoadingHooks kHooks = {
        PerfProbe_GetMapScale,
        [](int canvasW, int canvasH, CanvasRect *out) {
            HudLayout layout{};
            HUD_ComputeLayout(nullptr, canvasW, canvasH, &layout);
            if (out) *out = CanvasRect{layout.view.x, layout.view.y, layout.view.w, layout.view.h};
        },
        [](int seat, const char *line) { Messages_Add(line, 4, seat, uint32_t(InGame_NowMs())); },
    };
    Loading_SetHooks(&kHooks);
}

void InGame_SnapshotForMatch(int atTurnEnd)
{
    const InGameLinks &links = InGame_Links();
    if (!links.lockstepSnapshotRequested()) return;
    const uint32_t t = Orders_GetTick();
    if (t % 60 != 0 && !(atTurnEnd && t == links.lockstepTurnEndTick())) return;
    // A battle the saves cannot write goes as "none": the joiner then asks
    // for the turn log.
    char err[160] = "";
    size_t length = 0;
    const double start = Time_NowMs();
    uint8_t *bytes = BattleSave_SaveMemory(&length, err, sizeof err);
    if (bytes)
        std::fprintf(stderr, "Match: snapshot of tick %u, %u bytes in %.1f ms\n", t, unsigned(length),
                     Time_NowMs() - start);
    else
        std::fprintf(stderr, "Match: no snapshot of this world: %s\n", err);
    links.lockstepHandSnapshot(bytes, bytes ? uint32_t(length) : 0, t);
}

// ---- Opening and closing ----

// The big word from a victory or defeat dialog: its root's text when the
// root is a type-19 widget with text, else the first widget with text.
static void LoadWord(const char *path, char *word, size_t size)
{
    GUIDialog dialog{};
    if (GUIDialog_Load(&dialog, path) != 0) return;
    const char *text = nullptr;
    if (dialog.root.type == 19 && dialog.root.text[0]) text = dialog.root.text;
    for (int i = 0; !text && i < dialog.count; ++i)
        if (dialog.widgets[i].text[0]) text = dialog.widgets[i].text;
    if (text) Text_Copy(word, size, text);
    GUIDialog_Free(&dialog);
}

namespace {

int SendChatLine(void *, int senderSlot, const char *name, const char *text)
{
    return InGame_Links().chatSend(senderSlot, name, text);
}

}  // namespace

int InGame_Init(AppContext *app)
{
    const InGameLinks &links = InGame_Links();
    g_InGame = InGameState{};
    g_InGame.app = app;
    g_InGame.viewBackend = ClassicView_GetBackend();
    g_InGame.localSeatAtStart = links.lockstepWatching() ? 0 : Units_GetLocalPlayer();
    GameWorld *world = World_Get();
    if (world) {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot) {
            const int owner = units[slot].owner;
            if (units[slot].state != UNIT_FREE && owner >= 1 && owner <= 8) g_InGame.seatWasAlive[owner] = 1;
        }
        for (int s = 1; s <= 8; ++s)
            if (world->seatTallies[s].defeated) g_InGame.seatWasAlive[s] = 0;
    }
    // The HUD draws a building's ghost through the 3D view only while that
    // view shows; a battle left in it hands on no drawer.
    HUD_SetView3D(0, nullptr);
    HUD_SetGhostDrawer(nullptr);
    AmbientSound_Reset();
    ScreenShake_Reset();
    ScreenShake_SetDisabled(links.getSettingInt("NoShake", 0));
    Units_SetDamageBarsShown(links.getSettingInt("DisplayDamageBars", 0));
    Units_SetDrawShadows(links.getSettingInt("DrawShadows", 1));
    ClassicView_SetFogClouds(links.getSettingInt("FogMist", 1));
    g_TimedMessage = nullptr;
    if (!world || !world->ready) {
        std::fprintf(stderr, "InGame_Init: no loaded world; bailing to menu\n");
        g_InGame = InGameState{};
        return -1;
    }
    std::fprintf(stderr, "InGame_Init: world=%dx%d tiles (%dx%d px), cam=(%d, %d)\n", world->terrainMap.width,
                 world->terrainMap.height, world->mapWidth, world->mapHeight, world->cameraX, world->cameraZ);

    GameSpeed_Init();
    GameSpeed_SetEnabled(Replay_IsPlaying() ? 0 : 1);
    GameSpeed_SetBannerTime(double(links.getSettingInt("TextScrollTime", 5)));
    TranslationTable guiText{};
    Translate_Load(&guiText, "english/translate/gui_text.kvt");
    GameSpeed_SetTexts(Translate_Find(&guiText, "Game Speed Normal"), Translate_Find(&guiText, "Game Speed"));
    Translate_Free(&guiText);
    InGame_LoadDeathTexts();

    const int local = Units_GetLocalPlayer();
    HUD_Load(app, world, local >= 1 && local <= 8 ? world->lineup.slots[local - 1].side : 0, app ? app->canvasW : 640,
             app ? app->canvasH : 480);
    static const MinimapHudCalls kMinimapHud = {HUD_GetMinimapWindowRect, HUD_GetViewWindowRect, HUD_GetViewRect};
    Minimap_SetHudCalls(&kMinimapHud);
    Minimap_Init(app);
    Chat_Init();
    Messages_Clear();
    PowerCode_ForgetLast();
    // An order mode, a building to place above all, belongs to the battle
    // it was armed in: every battle (new, restarted, loaded, replayed or
    // rebuilt for a match) opens with nothing armed and no turn.
    HUD_DisarmOrderMode();
    HUD_SetRotationEnabled(0);
    // A briefing belongs to a mission's start: a battle restored from a save
    // (or rebuilt for a match) goes straight on from its tick.
    if (Orders_GetTick() == 0) InGame_ShowMissionBriefing();
    if (local >= 1 && local <= 8) Music_UseSideTracks(world->lineup.slots[local - 1].side);

    if (links.lockstepWatching()) {
        Chat_SetIdentity(10, links.getSetting("PlayerName", "Player"));
    } else {
        const char *name = local >= 1 && local <= 8 ? world->lineup.slots[local - 1].name : "";
        Chat_SetIdentity(local, name[0] ? name : "Player");
    }
    // Lines go to the other players only while a match runs.
    Chat_SetSender(links.lockstepActive() ? SendChatLine : nullptr, nullptr);

    const SDL_PixelFormat *format = UI_GetPixelFormat();
    if (format) g_InGame.bigFont = Font_Load("data/fonts/font48", format);
    Text_Copy(g_InGame.victoryWord, sizeof g_InGame.victoryWord, "Victory");
    Text_Copy(g_InGame.defeatWord, sizeof g_InGame.defeatWord, "Defeat");
    LoadWord("data/guis/victorytext.gui", g_InGame.victoryWord, sizeof g_InGame.victoryWord);
    LoadWord("data/guis/defeattext.gui", g_InGame.defeatWord, sizeof g_InGame.defeatWord);

    InGame_InstallTickHooks();
    g_InGame.initialised = 1;
    if (s_startIn3D) InGame_SetView3D(1);
    return 0;
}

void InGame_ShowMissionBriefing(void)
{
    const InGameLinks &links = InGame_Links();
    links.briefingClose();
    links.briefingShow();
    if (links.briefingIsOpen()) g_InGame.paused = 1;
}

void InGame_DismissMissionBriefing(void)
{
    const InGameLinks &links = InGame_Links();
    if (!links.briefingIsOpen()) return;
    links.briefingClose();
    g_InGame.paused = g_InGame.pausedBeforeDialog;
}

void InGame_Shutdown(void)
{
    const InGameLinks &links = InGame_Links();
    Replay_StopRecording();
    Replay_StopPlayback();
    if (g_InGame.initialised && links.lockstepActive()) {
        const char *rejoin = links.getSetting("RejoinMatch", "");
        if (rejoin && rejoin[0]) {
            links.setSetting("RejoinMatch", "");
            links.saveSettings();
        }
        links.matchLeave();
    }
    AmbientSound_Reset();
    Music_UseInterfaceTracks();
    AppContext *app = g_InGame.app;
    if (g_InGame.initialised) {
        ClassicView_GetBackend()->shutdown(app);
        const ViewBackend *backend3D = Backend3D();
        if (backend3D && (View3D_IsReady() || s_3DInitialised)) backend3D->shutdown(app);
        s_3DInitialised = 0;
    }
    HUD_SetView3D(0, nullptr);
    HUD_SetGhostDrawer(nullptr);
    ClassicView_SetOverlays(0);
    ClassicView_SetHoverUnit(-1);
    s_startIn3D = 0;
    // Computers fighting on alone was allowed for the battle that ends here
    // (the probe's, a --computers skirmish); a later battle, and its replay,
    // follow the ordinary end rules.
    g_ComputerOnlyBattles = 0;
    InGame_FreeDeathTexts();
    EndScreen_Close();
    links.menuClose();
    // A question left open would stay on the next screen, which would draw
    // and answer it.
    InGame_CloseConfirmDialog();
    links.briefingClose();
    Chat_Shutdown();
    HUD_Unload();
    Minimap_SetHudCalls(nullptr);
    Font_Free(g_InGame.bigFont);
    InGame_RemoveTickHooks();
    g_TimedMessage = nullptr;
    g_InGame = InGameState{};
}
