/*
 * Fills the function slots of the order, match, options, lobby, battle screen and save modules, so
 * that they reach the session, the settings and the menus without including them. App_LinkMatch
 * does the wiring; the small functions before it adapt calls whose shape differs from the slot,
 * turning wire records into plain texts and numbers and back. They look up the session or the
 * world afresh on each call and return early when there is none. App_Main runs the wiring after
 * Config_Load and before Keys_LoadSettings, which reads its options through these slots.
 */
#include "app/match_links.h"

#include <cstdio>

#include "app/config.h"
#include "app/paths.h"
#include "battle/replay.h"
#include "battle/battle_save.h"
#include "battle/orders.h"
#include "battle/save_list.h"
#include "core/text.h"
#include "ingame/ingame_links.h"
#include "net/lockstep.h"
#include "net/mapfp.h"
#include "net/fingerprint.h"
#include "net/match.h"
#include "screens/battle_setup.h"
#include "screens/credits.h"
#include "screens/ingame_menu.h"
#include "screens/briefing.h"
#include "screens/loading_screen.h"
#include "screens/lobby_links.h"
#include "screens/story.h"
#include "world/world.h"

namespace {

const char *GetSetting(const char *key) { return Config_GetString(key, ""); }
void SetSetting(const char *key, const char *text) { Config_SetString(key, text); }

// A fixed-width wire text, which need not end in a zero byte.
void CopyField(char *out, size_t size, const char *field, size_t width)
{
    // The precision stops the read after width bytes, so a field filled to its last byte is not
    // overrun. The result always ends in a zero and is cut to fit: "ABCD" with width 4 into a
    // 3-byte out gives "AB".
    if (out && size) std::snprintf(out, size, "%.*s", int(width), field);
}

int ConnectionLost()
{
    const MatchSession *session = Match_GetSession();
    // A failed connection counts as lost only while a session exists that was neither refused nor
    // ended by a desync; those two endings return 0 here, as does having no session.
    return Match_GetConnectState() == MATCH_CONNECT_FAILED && session && session->state != MATCH_SESSION_REFUSED &&
           session->matchStatus.kind != MATCH_STATUS_DESYNC;
}

int PlayerName(int seat, char *out, size_t size)
{
    // Emptied before the checks, so a caller that ignores the 0 does not show the name from an
    // earlier call.
    Text_Clear(out, size);
    const MatchSession *session = Match_GetSession();
    // Seats count from 1 and slots from 0: seat 1 reads slots[0], seat 8 reads slots[7], while 0
    // and 9 are turned away.
    if (!session || seat < 1 || seat > 8) return 0;
    CopyField(out, size, session->setup.slots[seat - 1].name, sizeof session->setup.slots[seat - 1].name);
    return out && out[0] ? 1 : 0;
}

// A go arrived while the match was already running: the server sends the
// battle again (a snapshot or its turn log) and this client must rebuild.
int WantsRebuild()
{
    const MatchSession *session = Match_GetSession();
    return session && session->resumed ? 1 : 0;
}

int PopChat(char *name, size_t nameSize, char *text, size_t size, int *senderSlot)
{
    ChatLine line{};
    // Each call takes one line. With none waiting, the caller's buffers and slot keep what they
    // held, so only a return of 1 makes them worth reading.
    if (!Lockstep_PopChat(&line)) return 0;
    CopyField(name, nameSize, line.senderName, sizeof line.senderName);
    CopyField(text, size, line.text, sizeof line.text);
    if (senderSlot) *senderSlot = line.slot;
    return 1;
}

int SendResult(const InGameResult *in)
{
    // Zeroed first, so seats past the count go out as zeros and not as stack leftovers.
    MatchResult result{};
    result.endTick = in->endTick;
    result.seatCount = in->seatCount;
    for (int i = 0; i < in->seatCount && i < 8; ++i) {
        const InGameResultSeat &s = in->seats[i];
        // The values are matched by position, so their order must follow the fields of
        // MatchResultSeat.
        result.seats[i] = MatchResultSeat{s.slot, s.survived, s.defeated, s.unitsBuilt, s.kills, s.losses, s.score,
                                          s.lastTickAlive};
    }
    return Lockstep_SendResult(&result);
}

// The battle chat's line as the relay carries it.
int SendChat(int senderSlot, const char *name, const char *text)
{
    ChatLine line{};
    line.kind = 1;
    // The range is tested before the cast: a plain cast would turn 256 into slot 0. Anything
    // outside 0 to 7, such as -1, goes out as MATCH_NO_SLOT.
    line.slot = uint8_t(senderSlot >= 0 && senderSlot <= 7 ? senderSlot : MATCH_NO_SLOT);
    line.target = 255;
    Text_Copy(line.senderName, sizeof line.senderName, name ? name : "");
    Text_Copy(line.text, sizeof line.text, text ? text : "");
    uint8_t frame[512];
    const size_t size = MatchMsg_EncodeChat(&line, frame, sizeof frame);
    // An encoded size of 0 means there is no frame to send, so the caller gets -1 and the lockstep
    // is not called.
    if (size == 0) return -1;
    return Lockstep_SendChat(frame, size);
}

int ReplayDataFingerprint(ReplayFingerprint *out, uint64_t *models)
{
    // Set before the early return, so the caller reads 0 even when there is no fingerprint.
    if (models) *models = 0;
    const DataFingerprint *fp = DataFingerprint_Get();
    if (!fp || !out) return -1;
    *out = ReplayFingerprint{fp->schema,     fp->content,    fp->groups[0], fp->groups[1],
                             fp->groups[2], fp->groups[3], fp->groups[4]};
    // Without models in the game folder the value stays 0.
    if (models && fp->gameFolderModelCount > 0) *models = fp->gameFolderModelValue;
    return 0;
}

// The running campaign mission's briefing, titled with its chapter (else
// the mission's name); nothing for a battle without briefing text.
void ShowBriefing()
{
    const GameWorld *world = World_Get();
    if (!world || !Mission_IsLoaded(&world->mission)) return;
    // Static, so the text outlives this call; the next briefing overwrites it.
    static char text[BRIEFING_TEXT_SIZE];
    if (!Briefing_ReadText(world->mapName, text, sizeof text)) return;
    char chapter[128] = "", mission[128] = "";
    // Without a chapter the title falls back twice: an empty missionName on map "m01" gives the
    // title "m01".
    if (!Story_FindChapter(world->mapName, chapter, sizeof chapter, mission, sizeof mission))
        Text_Copy(chapter, sizeof chapter, world->mission.missionName[0] ? world->mission.missionName : world->mapName);
    Briefing_Open(chapter, mission, text);
}

// The running mission's movie ("Post": the one after it).
int StoryMovie(const char *which, char *out, size_t size)
{
    const GameWorld *world = World_Get();
    // Only whether which is empty counts, not its wording; null and "" both ask for the mission's
    // own movie.
    return Story_MoviePath(world ? world->mapName : "", which && which[0], out, size);
}

}  // namespace

void App_LinkMatch(void)
{
    Orders_SetMatchUplink(Lockstep_IsActive, Lockstep_QueueUplink);
    // The tables passed by address are static, so the pointers stay valid after this function
    // returns.
    static const MatchSettingsCalls kSettings = {GetSetting, SetSetting, Config_Save};
    Match_SetSettingsCalls(&kSettings);
    Match_SetPendingSaveSink(Loading_SetPendingSave);
    static const GameOptionsCalls kGameOptions = {Config_GetInt, Config_SetInt, Config_Save};
    GameOptions_SetCalls(&kGameOptions);
    static const LobbyLinks kLobby = {Config_GetString, Config_SetString, Config_Save, Paths_MapsDir, nullptr, nullptr};
    Lobby_SetLinks(&kLobby);

    // Value-initialised, so a slot not assigned below holds null and not a stray address.
    InGameLinks links{};
    links.getSetting = Config_GetString;
    links.getSettingInt = Config_GetInt;
    links.setSetting = Config_SetString;
    links.saveSettings = Config_Save;
    links.matchPoll = Match_Poll;
    links.matchWantsRebuild = WantsRebuild;
    links.matchConnectionLost = ConnectionLost;
    links.matchSnapshotPending = Match_SnapshotPending;
    links.matchLeave = Match_Leave;
    links.matchPrepareLeaderboardId = Match_PrepareLeaderboardId;
    links.matchPlayerName = PlayerName;
    links.lockstepActive = Lockstep_IsActive;
    links.lockstepWatching = Lockstep_IsWatching;
    links.lockstepPump = Lockstep_Pump;
    links.lockstepMayStep = Lockstep_MayStep;
    links.lockstepTicksBuffered = Lockstep_GetTicksBuffered;
    links.lockstepIsSyncTick = Lockstep_IsSyncTick;
    links.lockstepSendSync = [](uint32_t tick, uint32_t hash) { Lockstep_SendSync(tick, hash); };
    links.lockstepSnapshotRequested = Lockstep_SnapshotRequested;
    links.lockstepTurnEndTick = Lockstep_GetTurnEndTick;
    links.lockstepHandSnapshot = Lockstep_HandSnapshot;
    links.lockstepStatusText = Lockstep_StatusText;
    links.lockstepPopChat = PopChat;
    links.lockstepWatcherText = Lockstep_WatcherText;
    links.lockstepResign = Lockstep_Resign;
    links.lockstepResultSent = Lockstep_ResultSent;
    links.lockstepSendResult = SendResult;
    links.menuOpen = [](AppContext *app) { InGameMenu_Open(app); };
    links.briefingIsOpen = Briefing_IsShown;
    links.briefingClose = Briefing_Close;
    links.briefingShow = ShowBriefing;
    links.briefingFrame = Briefing_Frame;
    links.storyAdvanceChapter = Story_AdvanceChapter;
    links.storyMoviePath = StoryMovie;
    links.menuIsOpen = InGameMenu_IsOpen;
    links.menuFrame = InGameMenu_Frame;
    links.menuClose = InGameMenu_Close;
    links.chatSend = SendChat;
    links.setSettingInt = Config_SetInt;
    links.configDir = Paths_ConfigDir;
    // The slot passes an AppContext that the menu call does not take; the lambda drops it and
    // hands on the page.
    links.menuOpenSaveLoad = [](AppContext *, int page) { InGameMenu_OpenSaveLoad(page); };
    // The function is handed over, not its result, so the saves folder is created only when first
    // asked for.
    links.savesFolder = Paths_SavesDir;
    links.dataFingerprint = ReplayDataFingerprint;
    links.mapFingerprint = MapFingerprint_Compute;
    links.matchReset = Match_Reset;
    links.creditsSetMovie = Credits_SetMovie;
    InGame_SetLinks(&links);
    // The same function as in links.mapFingerprint, so battle saves and the battle screen compute
    // a map's fingerprint alike.
    BattleSave_SetMapFingerprintSource(MapFingerprint_Compute);
    SaveList_SetFolderSource(Paths_SavesDir);
}
