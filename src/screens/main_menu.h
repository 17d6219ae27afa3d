// The main menu (screen 0): the painted main screen, four picture buttons
// that play short clips while the pointer rests on them, Options, Exit,
// "Replays" (the replay browser) and the version line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

struct SDL_Surface;
struct BinkPlayerState;

// Clip states of a picture button.
enum : int32_t {
    MENU_CLIP_IDLE = 2,
    MENU_CLIP_CLICK = 4,
    MENU_CLIP_ENTER = 5,
    MENU_CLIP_LOOP = 6,
    MENU_CLIP_LEAVE = 7,
};

enum { MAIN_MENU_BUTTONS = 4, MAIN_MENU_REGIONS = 7, MAIN_MENU_CLIPS = 4 };

struct MenuButton {
    uint32_t *idle;  // canvas-format pixels (Mem_Free)
    int32_t idleW, idleH, idleX, idleY;
    uint32_t *hover;
    int32_t hoverW, hoverH, hoverX, hoverY;
    BinkPlayerState *clips[MAIN_MENU_CLIPS];  // clips 4..7, NULL when missing
    BinkPlayerState *current;
    int32_t currentClip;  // 0..3, -1 none
    uint8_t drawn;
    int32_t moviesAvailable;
    int32_t movieMode;
    uint8_t *still;  // a copy of clip 4's first frame (RGBA bytes)
    int32_t stillW, stillH;
    int32_t state;
    int32_t hoveredBefore;
    int32_t latch;
};

int MainMenu_Init(AppContext *app);
ScreenId MainMenu_Frame(AppContext *app, float seconds);  // 0 to stay, -1 to quit
void MainMenu_Close(void);

// Loads one button: its clips "Movies/Gui/<clip>4..7.bik" and, without
// clips, its art "data/anims/<art>.pxa". Either name may be NULL.
void MainMenu_LoadButton(MenuButton *button, const char *artName, const char *clipName);
void MainMenu_FreeButton(MenuButton *button);

// Draws a clip frame as its difference from the clip's first frame over
// what the canvas holds: frame + canvas - still per byte, clamped.
void MainMenu_BlendDelta(SDL_Surface *surface, int x, int y, const uint8_t *frame, const uint8_t *still, int width,
                         int height);

// The clip state machine of one button, one frame: the state after the
// hover test (`hovered`), or -1 when it is unchanged and the current clip is
// to advance first; then MainMenu_ClipAfterPlay gives the state once the clip
// finished (or when there is none).
int32_t MainMenu_ClipOnHover(MenuButton *button, int hovered);
int32_t MainMenu_ClipAfterPlay(const MenuButton *button);

// The version line ("Quorvane v 0.7.1", with the mod set's label when one
// is played).
void MainMenu_VersionLine(char *out, size_t size);

// The region (0..6) under a canvas point, -1 none.
int MainMenu_RegionAt(int x, int y);
void MainMenu_ResetRun(void);  // test seam: the intro flag and forced hover are read afresh
const MenuButton *MainMenu_Button(int index);  // test seam: a button of the open menu
