// The battle's own animated mouse cursors, the HUD's picture caches (unit
// portraits, weapon button pictures) and its texts from the translation
// files.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;
struct PxaFile;
struct GpuTexture;

constexpr int HUD_CURSOR_IDS = 128;
constexpr int HUD_CURSOR_FRAMES = 32;
constexpr int HUD_PORTRAIT_SLOTS = 64;
constexpr int HUD_PORTRAIT_MISSES = 32;
constexpr int HUD_WEAPON_ICONS = 64;

enum : int32_t {
    CURSOR_RESURRECT = 9,
    CURSOR_TOO_FAR = 99,
    CURSOR_SELECT = 124,
    CURSOR_NORMAL = 125,
    CURSOR_RAISE = 127,
};

// {RGBA bytes, width, height}.
struct HudPicture {
    uint8_t *pixels;
    int32_t width, height;
};

// What lies under the pointer, for the cursor choice.
struct ClickContext {
    int32_t mode;
    int32_t hasSelection;
    int32_t ownMobileSelected;
    int32_t hasTarget;
    int32_t targetFinished;
    int32_t targetEnemy;
    int32_t canRepairTarget;
    int32_t armedCount;
    int32_t canAttackCount;
    int32_t cannotCarryTarget;
    int32_t raisePossible;
    int32_t canReclaim;
};

void HUD_LoadCursors(AppContext *app);
// One cursor id's frames from a sequence of the sprite file; the first load
// of an id wins.
void HudCursor_LoadSequence(AppContext *app, const PxaFile *file, const uint32_t palette[256], int32_t sequenceOffset,
                            int cursorId);
void HUD_FreeCursors(AppContext *app);
// Frees the set while its renderer still stands (the battle's end); the
// next battle loads it again.
void HUD_ReleaseCursors(void);
// Frame shown at a millisecond time for frames of these durations (1/30 s
// steps, each clamped to 0..1000).
int HUD_CursorFrameAt(const int32_t *durations, int count, uint32_t ms);
int HUD_ChooseViewCursor(const ClickContext *context);
int HUD_ChooseMinimapCursor(const ClickContext *context);
int HUD_DrawCursor(AppContext *app, int cursorId, int x, int y);
// The build ghost's drawer while the 3D view is on; it gets the point on the
// build grid where a click would place the building.
using HudGhostDrawer = void (*)(int type, int colour, int x, int z, int placeable, int rotation);
void HUD_SetGhostDrawer(HudGhostDrawer drawer);
void HUD_DrawOrderCursor(AppContext *app, int x, int y, int worldX, int worldZ);

const HudPicture *HUD_GetPortrait(int type);
// For the tests: which slot holds a type (-1 none), how many misses are
// remembered in all, and the cache emptied.
int HUD_PortraitSlotOf(int type);
// For tests.
int HUD_PortraitMissCount(void);
// For tests.
void HUD_ResetPortraits(void);
const HudPicture *HUD_GetWeaponIcon(const char *name);

void HUD_LoadTexts(void);
// The unit-missions translation, or the text itself; NULL for NULL.
const char *HUD_TranslateMission(const char *text);
// 0 the transport text, 1 the crystal ball text, 2 the unit cost text.
const char *HUD_HelpText(int which);
