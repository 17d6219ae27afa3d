// What the battle screen calls above itself: the settings store, the match
// front end and the lockstep (net), the in-game menu and the briefing
// (screens). The program fills one table at start-up (app/match_links.cpp);
// an empty slot answers as outside a match with nothing open, so a battle
// runs without any of them (tests, replays, single player).
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

struct ReplayFingerprint;

// One seat of the result a match battle hands to the lockstep.
struct InGameResultSeat {
    uint8_t slot;  // seat - 1
    uint8_t survived;
    uint8_t defeated;
    uint32_t unitsBuilt, kills, losses, score, lastTickAlive;
};

struct InGameResult {
    uint32_t endTick;
    uint8_t seatCount;
    InGameResultSeat seats[8];
};

struct InGameLinks {
    // Settings of options.cfg.
    const char *(*getSetting)(const char *key, const char *fallback);
    int (*getSettingInt)(const char *key, int fallback);
    void (*setSetting)(const char *key, const char *text);
    int (*saveSettings)();

    // The match front end.
    void (*matchPoll)(uint64_t nowMs);
    int (*matchWantsRebuild)();       // the session asks for a rebuild from a snapshot
    int (*matchConnectionLost)();     // connect failed while the server neither refused nor let go, not desynced
    int (*matchSnapshotPending)();    // a snapshot for this client is on its way
    void (*matchLeave)();
    void (*matchPrepareLeaderboardId)();
    // The player's name at a seat in the match session; 0 when none.
    int (*matchPlayerName)(int seat, char *out, size_t size);

    // The lockstep.
    int (*lockstepActive)();
    int (*lockstepWatching)();
    int (*lockstepPump)();            // 1 when it made progress
    int (*lockstepMayStep)();
    uint32_t (*lockstepTicksBuffered)();
    int (*lockstepIsSyncTick)(uint32_t tick);
    void (*lockstepSendSync)(uint32_t tick, uint32_t hash);
    int (*lockstepSnapshotRequested)();
    uint32_t (*lockstepTurnEndTick)();
    // Takes the snapshot bytes (NULL for none).
    void (*lockstepHandSnapshot)(uint8_t *bytes, uint32_t size, uint32_t tick);
    int (*lockstepStatusText)(char *out, size_t size);  // 1 when there is a text
    // One received chat line: its sender's name ("" for none), text and
    // seat slot (0..7, 255 a watcher or the server); 1 while there are lines.
    int (*lockstepPopChat)(char *name, size_t nameSize, char *text, size_t size, int *senderSlot);
    int (*lockstepWatcherText)(const char *ownName, char *out, size_t size);
    void (*lockstepResign)();
    int (*lockstepResultSent)();
    int (*lockstepSendResult)(const InGameResult *result);  // 0 sent

    // The in-game menu and the briefing.
    void (*menuOpen)(AppContext *app);
    int (*menuIsOpen)();
    ScreenId (*menuFrame)(AppContext *app);
    void (*menuClose)();
    int (*briefingIsOpen)();
    void (*briefingClose)();

    // One chat line to the other players of the running match (sender slot
    // 0..7, 255 a watcher); 0 when it went out.
    int (*chatSend)(int senderSlot, const char *name, const char *text);
    // An integer setting; the configuration folder (with its trailing
    // separator; NULL when there is none).
    void (*setSettingInt)(const char *key, int value);
    const char *(*configDir)();
    // The in-game menu's save (page 0) or load (page 1) page; the mission
    // briefing.
    void (*menuOpenSaveLoad)(AppContext *app, int page);
    void (*briefingShow)();
    // Replays and the end screen.
    const char *(*savesFolder)();  // ends in a separator; "" when there is none
    // The data fingerprint as a replay stores it (content without the models)
    // and the game folder's loose models (0 when it has none); 0, or -1 when
    // no data are mounted.
    int (*dataFingerprint)(ReplayFingerprint *out, uint64_t *gameFolderModels);
    int (*mapFingerprint)(const char *mapName, uint8_t out[32]);  // 0 or -1
    void (*matchReset)();
    void (*storyAdvanceChapter)(int won);
    // 1 with the path when the current chapter has that movie ("Post": after it).
    int (*storyMoviePath)(const char *which, char *out, size_t size);
    void (*creditsSetMovie)(const char *moviePath, ScreenId next);
    // One frame of the open briefing (canvas point, left button, a close
    // key went down); 1 when it closed.
    int (*briefingFrame)(int x, int y, int buttonDown, int closeRequested);
};

// Copies the table; NULL (or a NULL slot) restores the defaults.
void InGame_SetLinks(const InGameLinks *links);
// The table with every slot filled (defaults where none was given).
const InGameLinks &InGame_Links();
// The configuration folder as a box names it to the player: the folder, or
// "the settings folder" when there is none.
const char *InGame_SettingsFolderName();
