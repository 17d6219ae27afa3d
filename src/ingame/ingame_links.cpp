/*
 * Keeps one table of function pointers through which the battle reaches settings, the match, the
 * menu, the briefing and the saves. Installing a table copies it and fills its empty slots from
 * defaults that describe a battle outside a match with nothing open. The frame code can therefore
 * call a slot without testing it for null, though what a slot returns may still be null.
 */
#include "ingame/ingame_links.h"

#include <cstring>

namespace {

// Outside a match with nothing open.
const InGameLinks kDefaults = {
    [](const char *, const char *fallback) { return fallback; },
    [](const char *, int fallback) { return fallback; },
    [](const char *, const char *) {},
    [] { return 0; },
    [](uint64_t) {},
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] {},
    [] {},
    [](int, char *out, size_t size) {
        if (out && size) out[0] = 0;
        return 0;
    },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] { return 1; },
    [] { return uint32_t(0); },
    [](uint32_t) { return 0; },
    [](uint32_t, uint32_t) {},
    [] { return 0; },
    [] { return uint32_t(0); },
    [](uint8_t *, uint32_t, uint32_t) {},
    [](char *out, size_t size) {
        if (out && size) out[0] = 0;
        return 0;
    },
    [](char *, size_t, char *, size_t, int *) { return 0; },
    [](const char *, char *out, size_t size) {
        // The 0 also ends the loop in InGame that calls this until no text is left.
        if (out && size) out[0] = 0;
        return 0;
    },
    [] {},
    [] { return 0; },
    [](const InGameResult *) { return -1; },
    [](AppContext *) {},
    [] { return 0; },
    [](AppContext *) -> ScreenId { return SCREEN_IN_GAME; },
    [] {},
    [] { return 0; },
    [] {},
    [](int, const char *, const char *) { return -1; },
    [](const char *, int) {},
    []() -> const char * { return nullptr; },
    [](AppContext *, int) {},
    [] {},
    [] { return ""; },
    [](ReplayFingerprint *, uint64_t *models) {
        // Only the model count is cleared here; the fingerprint stays as the caller had it, so the
        // -1 must be checked before reading it.
        if (models) *models = 0;
        return -1;
    },
    [](const char *, uint8_t *) { return -1; },
    [] {},
    [](int) {},
    [](const char *, char *out, size_t size) {
        if (out && size) out[0] = 0;
        return 0;
    },
    [](const char *, ScreenId) {},
    [](int, int, int, int) { return 1; },
};

InGameLinks g_Links = kDefaults;

// Every slot is a function pointer of the same size: fill the empty ones
// from the defaults slot by slot.
template <typename T>
void Fill(T &slot, T fallback)
{
    // Both arguments must have the same type, so a fallback with another signature does not
    // compile; two slots sharing a signature could still be mixed up unnoticed.
    if (!slot) slot = fallback;
}

}  // namespace

void InGame_SetLinks(const InGameLinks *links)
{
    // The table is copied, so later changes to the caller's struct have no effect here. Null
    // brings back all the defaults.
    g_Links = links ? *links : kDefaults;
    InGameLinks &l = g_Links;
    const InGameLinks &d = kDefaults;
    // A slot added to the struct needs its own line here and its place in kDefaults, whose entries
    // go by position; without the line a null would stay and crash when called.
    Fill(l.getSetting, d.getSetting);
    Fill(l.getSettingInt, d.getSettingInt);
    Fill(l.setSetting, d.setSetting);
    Fill(l.saveSettings, d.saveSettings);
    Fill(l.matchPoll, d.matchPoll);
    Fill(l.matchWantsRebuild, d.matchWantsRebuild);
    Fill(l.matchConnectionLost, d.matchConnectionLost);
    Fill(l.matchSnapshotPending, d.matchSnapshotPending);
    Fill(l.matchLeave, d.matchLeave);
    Fill(l.matchPrepareLeaderboardId, d.matchPrepareLeaderboardId);
    Fill(l.matchPlayerName, d.matchPlayerName);
    Fill(l.lockstepActive, d.lockstepActive);
    Fill(l.lockstepWatching, d.lockstepWatching);
    Fill(l.lockstepPump, d.lockstepPump);
    // The default answers 1, because MayTick requires it for each tick: with 0 a battle outside a
    // match would stand still.
    Fill(l.lockstepMayStep, d.lockstepMayStep);
    Fill(l.lockstepTicksBuffered, d.lockstepTicksBuffered);
    Fill(l.lockstepIsSyncTick, d.lockstepIsSyncTick);
    Fill(l.lockstepSendSync, d.lockstepSendSync);
    Fill(l.lockstepSnapshotRequested, d.lockstepSnapshotRequested);
    Fill(l.lockstepTurnEndTick, d.lockstepTurnEndTick);
    Fill(l.lockstepHandSnapshot, d.lockstepHandSnapshot);
    Fill(l.lockstepStatusText, d.lockstepStatusText);
    Fill(l.lockstepPopChat, d.lockstepPopChat);
    Fill(l.lockstepWatcherText, d.lockstepWatcherText);
    Fill(l.lockstepResign, d.lockstepResign);
    Fill(l.lockstepResultSent, d.lockstepResultSent);
    Fill(l.lockstepSendResult, d.lockstepSendResult);
    Fill(l.menuOpen, d.menuOpen);
    Fill(l.menuIsOpen, d.menuIsOpen);
    Fill(l.menuFrame, d.menuFrame);
    Fill(l.menuClose, d.menuClose);
    Fill(l.briefingIsOpen, d.briefingIsOpen);
    Fill(l.briefingClose, d.briefingClose);
    Fill(l.chatSend, d.chatSend);
    Fill(l.setSettingInt, d.setSettingInt);
    Fill(l.configDir, d.configDir);
    Fill(l.menuOpenSaveLoad, d.menuOpenSaveLoad);
    Fill(l.briefingShow, d.briefingShow);
    Fill(l.savesFolder, d.savesFolder);
    Fill(l.dataFingerprint, d.dataFingerprint);
    Fill(l.mapFingerprint, d.mapFingerprint);
    Fill(l.matchReset, d.matchReset);
    Fill(l.storyAdvanceChapter, d.storyAdvanceChapter);
    Fill(l.storyMoviePath, d.storyMoviePath);
    Fill(l.creditsSetMovie, d.creditsSetMovie);
    Fill(l.briefingFrame, d.briefingFrame);
}

// The reference is to the shared table itself, so one held across InGame_SetLinks sees the new
// slots.
const InGameLinks &InGame_Links() { return g_Links; }

const char *InGame_SettingsFolderName()
{
    // The default configDir returns null, which gives the generic wording below.
    const char *folder = g_Links.configDir();
    return folder ? folder : "the settings folder";
}
