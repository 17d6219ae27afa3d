// The battle screen's one record, shared by the files of the battle screen
// (start and end, the end rules, the frame); nothing outside them reads it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

struct Font;
struct ViewBackend;

struct InGameState {
    int32_t initialised;
    uint8_t paused;
    uint8_t pausedBeforeDialog;
    uint8_t messageBoxOpen;
    uint8_t catchingUpAfterRebuild;
    uint32_t catchUpTargetTick;
    uint32_t desyncTakeoverCount;
    Font *bigFont;
    char victoryWord[32];
    char defeatWord[32];
    uint8_t watchOn;
    uint8_t gaveUp;
    int32_t gaveUpTick;
    int32_t localSeatAtStart;
    uint8_t seatWasAlive[9];
    uint8_t view3D;
    const ViewBackend *viewBackend;
    AppContext *app;
    uint64_t timedMessageUntil;

    // The frame's own.
    uint32_t framesEntered;
    uint32_t framesRendered;
    int32_t lastViewWidth, lastViewHeight;
    uint8_t seatKindSeen[8];
    uint8_t seatKindsKnown;
    char takeoverMessage[96];
    uint32_t takeoverTick;
    uint8_t catchingUp;
    uint8_t previousKeys[512];
    uint8_t endScreenOpened;

    // The mouse in the battle view and over the minimap.
    uint8_t leftWasDown, rightWasDown;
    uint8_t pressArmed, dragging;
    int32_t pressScreenX, pressScreenY;  // canvas
    int32_t pressWorldX, pressWorldZ;
    uint8_t pressWithoutMonarch;
    uint8_t disarmOnShiftUp;
    uint8_t minimapDrag;  // 0 none, 1 left, 3 right
    uint8_t shiftHeld;    // at the last mouse step
    // The left button went down while the briefing or the confirmation
    // dialog showed, and is still held: only such a press is theirs.
    uint8_t dialogPressHere;

    // The battle keys.
    struct Bookmark {
        int32_t x, y;
        uint8_t set;
    } bookmarks[4];
    uint8_t confirmHeld, cancelHeld;
    uint8_t resultSent;  // outside a lockstep, whether a result went out (the lockstep keeps its own)
};

extern InGameState g_InGame;
// Outside the record, surviving from battle to battle.
extern const char *g_TimedMessage;

extern int32_t g_ComputerOnlyBattles;
extern uint64_t g_RejoinTimes[3];  // the last three automatic rejoins, oldest first

void InGame_RequestRejoin(void);
void InGame_RequestResync(void);
// The screen's one wall clock (SDL milliseconds unless a test replaced it).
uint64_t InGame_NowMs(void);
void InGame_ShowTimedMessage(const char *text, uint32_t durationMs);
// The death table's text for a seat eliminated at this tick ("%s" replaced
// by the name as plain text); 0 when the table has no first text.
int InGame_DeathText(int seat, int32_t tick, const char *name, char *out, size_t size);
void InGame_LoadDeathTexts(void);
void InGame_FreeDeathTexts(void);
