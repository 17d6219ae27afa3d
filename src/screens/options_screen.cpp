/*
 * Runs the options dialog with its four tab pages, changing music, sound, unit display and screen
 * size at once while the player watches. Options_Init takes a snapshot of the values in force,
 * then each frame turns the pointer and keys into named presses or slider drags, which update both
 * the running program and the settings store. Ok writes the store to disk, while Cancel puts the
 * snapshot back. All state sits in one static struct, so Options_Init must come before the other
 * calls take effect, and Options_Close wipes it. The frame function returns another screen once a
 * close has set the next one.
 */
#include "screens/options_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/battle_scale.h"
#include "base/platform.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/ingame_links.h"
#include "media/music.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "screens/keybind_screen.h"
#include "units/unit_table.h"

namespace {

constexpr const char *kOptionsGui = "data/guis/options.gui";
constexpr const char *kHelpFont = "data/fonts/b_times new roman (100b)";
constexpr const char *kButtonFont = "data/fonts/b_times new roman (100)";
constexpr const char *kRestartNote = "On a scaled Windows display this\ntakes full effect after a restart";
// Size of the mode array. SetUpScreenSize passes it to the mode lister and clamps the answer to
// it, so a slider position never points past the array.
constexpr int kMaxModes = 48;
constexpr int kSliderKind = 12;

struct Tab {
    const char *button;
    const char *gui;
};

// The order must match the OPTIONS_TAB_ values: the tab number indexes this table and is also
// compared with those constants.
const Tab kTabs[4] = {
    {"Interface", "data/guis/interfaceoptions.gui"},
    {"Music", "data/guis/musicoptions.gui"},
    {"Sound", "data/guis/soundoptions.gui"},
    {"Visual", "data/guis/visualoptions.gui"},
};

// The values in force when the screen opened, which Options_Revert puts back. Volumes are kept as
// percents, the unit the settings store uses. The fields from appScale to windowH hold something
// only when haveApp is set, as Options_Init may be given no app.
struct Saved {
    int musicPercent, soundPercent;
    int musicOn, soundOn, unitSounds, damageBars, shadows;
    char battleScale[16];
    int pixelSize, screenW, screenH;
    int appScale, appPixelSize, windowW, windowH;
    int haveApp;
};

// Everything that lives as long as the open screen. Options_Close resets it as a whole, so a new
// field needs code there only if it owns something or if zero is not its idle value.
struct OptionsScreen {
    int open;
    GUIDialog dialog;
    int dialogLoaded;
    GUIRuntime *runtime;
    int originX, originY;
    GUIDialog tabDialog;
    GUIRuntime *tabRuntime;
    int tabLoaded;
    // Stays at the former tab when opening another one fails, although that tab's dialog is gone
    // by then. tabLoaded and tabRuntime tell whether there is a page to work on.
    int tab;
    // Volume controls of the tab.
    int volSlider, volKnob, volText;
    int volDrag;
    // Screen size controls of the Visual tab.
    DisplayModeEntry modes[kMaxModes];
    int modeCount;
    // 0 is "Fit"; position n stands for modes[n - 1], so the range is 0 to modeCount. During a
    // drag it runs ahead of the real window size.
    int sizePos;
    int sizeSlider, sizeKnob, sizeText, sizeDec, sizeInc;
    int sizeDrag;
    char sizeLabel[24];
    Font *helpFont;
    Font *buttonFont;
    // Last frame's key states. A key counts as pressed only in the frame where it goes from up to
    // down.
    int prevEnter, prevEscape;
    PointerHold left;  // a click acts only for a press made on the screen
    // The screen to go to, or -1 to stay. Options_Frame leaves for any value from 0 up, which is
    // why clearing the struct to zero must be followed by setting this to -1.
    ScreenId next;
    // 640 by 480 pixels owned by this struct, or null when the screen was not opened from the main
    // menu or the picture did not load.
    uint32_t *background;
    AppContext *app;
    Saved saved;
    int keyScreenOpen;
    // Set once the key screen reports a save. It makes Cancel write the settings file too.
    int keysChanged;
    int saveFailedShown;  // the box saying the save failed is open; closing follows it
    const char *restartNote;
};

OptionsScreen s;
// This and the two function pointers below stand outside the struct, so a value set before
// Options_Init survives the Options_Close it starts with.
ScreenId s_return = SCREEN_MAIN_MENU;
int (*s_listModes)(AppContext *, DisplayModeEntry *, int) = Platform_ListDisplayModes;
int (*s_resize)(AppContext *, int, int) = Platform_ApplyResolution;

// ---- settings --------------------------------------------------------------

int GetInt(const char *key, int fallback)
{
    const InGameLinks &l = InGame_Links();
    return l.getSettingInt ? l.getSettingInt(key, fallback) : fallback;
}

void SetInt(const char *key, int value)
{
    const InGameLinks &l = InGame_Links();
    if (l.setSettingInt) l.setSettingInt(key, value);
}

void SetText(const char *key, const char *value)
{
    const InGameLinks &l = InGame_Links();
    if (l.setSetting) l.setSetting(key, value);
}

const char *GetText(const char *key, const char *fallback)
{
    const InGameLinks &l = InGame_Links();
    const char *v = l.getSetting ? l.getSetting(key, fallback) : fallback;
    // A getter that returns null is covered as well as a missing one, so the result is null only
    // if the fallback is.
    return v ? v : fallback;
}

// False when options.cfg could not be written (the log says why).
bool SaveSettings()
{
    const InGameLinks &l = InGame_Links();
    // With no save function linked this counts as saved, so the screen closes without the failure
    // box.
    return !l.saveSettings || l.saveSettings() == 0;
}

// ---- widgets ---------------------------------------------------------------

// The last widget of that name (ASCII case ignored), -1 when none.
int FindLast(const GUIDialog &d, const char *name, int kind = -1)
{
    // A kind below 0 accepts every widget type. The sliders are looked up with kSliderKind so that
    // a widget of another type with the same name is not taken for the track.
    int found = -1;
    for (int i = 0; i < d.count; ++i)
        if (Text_EqualNoCase(d.widgets[i].name, name) && (kind < 0 || d.widgets[i].type == kind)) found = i;
    return found;
}

// Also null while no tab dialog is loaded, so an index left over from the former tab cannot reach
// into a freed dialog after a failed Options_OpenTab.
GUIWidget *TabWidget(int index) { return index >= 0 && s.tabLoaded ? &s.tabDialog.widgets[index] : nullptr; }

bool Inside(int x, int y, int rx, int ry, int rw, int rh) { return x >= rx && x < rx + rw && y >= ry && y < ry + rh; }

// A widget's canvas rectangle.
void CanvasRectOf(const GUIRuntime *rt, const GUIWidget *w, int *x, int *y)
{
    *x = w->x + (rt ? rt->originX : 0);
    *y = w->y + (rt ? rt->originY : 0);
}

bool IsVolumeTab() { return s.tab == OPTIONS_TAB_MUSIC || s.tab == OPTIONS_TAB_SOUND; }

int VolumeOn() { return s.tab == OPTIONS_TAB_MUSIC ? GetInt("MusicOn", 1) : GetInt("SoundOn", 1); }

// False while the music or sound of this tab is switched off: the slider and its two buttons then
// do nothing, which matches the state RefreshTab gives them.
bool VolumeActive() { return IsVolumeTab() && s.volSlider >= 0 && VolumeOn(); }

int CurrentPercent()
{
    // Every tab but Music reads the sound volume, the same split that Options_SetVolume uses when
    // it writes.
    return Options_VolumeToPercent(s.tab == OPTIONS_TAB_MUSIC ? Music_GetVolume() : Sound_GetMasterVolume());
}

void SetFrameState(const char *name, int state)
{
    if (s.tabRuntime) GUIRuntime_SetStateByName(s.tabRuntime, name, state);
}

// Sets the widget states from the stored settings, so callers must store a new value first. Tick
// boxes get 4 for on and 3 for off. Controls that have no effect while their master switch is off
// get 0, and -1 otherwise.
void RefreshTab()
{
    if (!s.tabRuntime) return;
    // Only entries 1 to 3 are used. The track and the number have different names on the two tabs,
    // so they come in as arguments.
    static const char *const kVolumeWidgets[5] = {nullptr, "sbutton", "incbutton", "decbutton", nullptr};
    auto volumeStates = [](const char *slider, const char *text, int on) {
        SetFrameState(slider, on ? -1 : 0);
        SetFrameState(text, on ? -1 : 0);
        for (int i = 1; i < 4; ++i) SetFrameState(kVolumeWidgets[i], on ? -1 : 0);
    };
    switch (s.tab) {
    case OPTIONS_TAB_MUSIC: {
        const int on = GetInt("MusicOn", 1) != 0;
        SetFrameState("MusicOn", on ? 4 : 3);
        volumeStates("MusicVolume", "MusicVolumeVal", on);
        break;
    }
    case OPTIONS_TAB_SOUND: {
        const int on = GetInt("SoundOn", 1) != 0;
        SetFrameState("SoundOn", on ? 4 : 3);
        SetFrameState("UnitSounds", on ? (Sound_GetUnitSounds() ? 4 : 3) : 0);
        volumeStates("SoundVolume", "SoundVolumeVal", on);
        break;
    }
    case OPTIONS_TAB_VISUAL:
        SetFrameState("ShowDamage", GetInt("DisplayDamageBars", 0) ? 4 : 3);
        SetFrameState("Shadows", GetInt("DrawShadows", 1) ? 4 : 3);
        break;
    default: break;
    }
}

void ShowVolume()
{
    GUIWidget *slider = TabWidget(s.volSlider), *knob = TabWidget(s.volKnob);
    const int p = CurrentPercent();
    // The knob's left edge travels over the track width less the knob width. With a track of 120
    // and a knob of 20, 50 percent puts it 50 pixels in. The floor of 1 matches the one in
    // VolumeDrag, where the travel is a divisor.
    if (slider && knob) knob->x = slider->x + p * std::max(1, slider->w - knob->w) / 100;
    if (s.volText >= 0 && s.tabRuntime) {
        char text[16];
        Text_Format(text, sizeof text, "%d", p);
        GUIRuntime_SetText(s.tabRuntime, s.volText, text);
    }
}

void SwitchMusic(int on)
{
    Music_SetMode(on ? 1 : 0);
}

// ---- screen size -----------------------------------------------------------

void ShowScreenSize()
{
    // Position 0 has no mode entry, so it must be caught before the modes[sizePos - 1] lookup.
    if (s.sizePos == 0 || s.modeCount == 0) Text_Copy(s.sizeLabel, sizeof s.sizeLabel, "Fit");
    else Text_Format(s.sizeLabel, sizeof s.sizeLabel, "%dx%d", s.modes[s.sizePos - 1].width, s.modes[s.sizePos - 1].height);
    if (s.sizeText >= 0 && s.tabRuntime) GUIRuntime_SetText(s.tabRuntime, s.sizeText, s.sizeLabel);
    GUIWidget *slider = TabWidget(s.sizeSlider), *knob = TabWidget(s.sizeKnob);
    if (slider && knob)
        knob->x = s.modeCount > 0 ? slider->x + std::max(1, slider->w - knob->w) * s.sizePos / s.modeCount : slider->x;
}

// The position the program is in now.
int ActualSizePosition()
{
    // A battle scale of 0 is "Fit" whatever the window size. Otherwise the mode equal to the
    // window is sought, and position 1 stands in when none matches, since 0 would claim "Fit".
    const int original = s.app ? s.app->battleScale : 1;
    if (!original || s.modeCount == 0) return 0;
    for (int i = 0; i < s.modeCount; ++i)
        if (s.app && s.modes[i].width == s.app->windowW && s.modes[i].height == s.app->windowH) return i + 1;
    return 1;
}

void SetUpScreenSize()
{
    s.modeCount = 0;
    // Cleared before the tab test, so on the other tabs the size code finds no slider and the
    // shared incbutton and decbutton names go to the volume.
    s.sizeSlider = s.sizeKnob = s.sizeText = s.sizeDec = s.sizeInc = -1;
    if (s.tab != OPTIONS_TAB_VISUAL || !s.tabLoaded) return;
    s.sizeSlider = FindLast(s.tabDialog, "ScreenSizeSlider", kSliderKind);
    s.sizeKnob = FindLast(s.tabDialog, "sbutton");
    s.sizeText = FindLast(s.tabDialog, "ScreenSizeVal");
    s.sizeDec = FindLast(s.tabDialog, "decbutton");
    s.sizeInc = FindLast(s.tabDialog, "incbutton");
    if (s.app) s.modeCount = std::clamp(s_listModes(s.app, s.modes, kMaxModes), 0, kMaxModes);
    s.sizePos = ActualSizePosition();
    ShowScreenSize();
}

// ---- opening a tab ---------------------------------------------------------

void FreeTab()
{
    // The runtime was opened on the dialog, so it is freed first. The cleared pointer and flag let
    // this run again when no tab is open, as Options_OpenTab does the first time.
    if (s.tabRuntime) GUIRuntime_Free(s.tabRuntime);
    s.tabRuntime = nullptr;
    if (s.tabLoaded) GUIDialog_Free(&s.tabDialog);
    s.tabLoaded = 0;
    s.tabDialog = {};
}

void PlaceTab()
{
    if (!s.tabRuntime || !s.runtime) return;
    const GUIWidget *holder = GUIDialog_FindWidget(&s.dialog, "PlaceHolderForOptionPages");
    int x = s.originX, y = s.originY;
    if (holder) {
        // Subtracting the page's own root position makes its corner land on the placeholder. With
        // the screen at 100, the placeholder at 20 and a root at 5, the origin is 115, and 115 + 5
        // is the placeholder's 120.
        x = s.originX + holder->x - s.tabDialog.root.x;
        y = s.originY + holder->y - s.tabDialog.root.y;
    }
    GUIRuntime_SetOrigin(s.tabRuntime, x, y);
}

void Centre()
{
    if (!s.runtime) return;
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&s.dialog, ax, ay, aw, ah, &s.originX, &s.originY);
    GUIRuntime_SetOrigin(s.runtime, s.originX, s.originY);
    PlaceTab();
}

// ---- background ------------------------------------------------------------

void StampOver(uint32_t *dst, const uint32_t *src, int w, int h, int x0, int y0, uint32_t amask)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= 640 || cy >= 480) continue;
            const uint32_t p = src[size_t(y) * w + x];
            if (p & amask) dst[size_t(cy) * 640 + cx] = p;
        }
}

void LoadBackground()
{
    PxaFile *file = nullptr;
    uint32_t palette[256];
    if (UI_LoadPXAWithPalette("data/anims/mainscreen.pxa", "data/anims/mainscreen.pcx", &file, palette) != 0) return;
    int w = 0, h = 0;
    int32_t seq = Pxa_FindSequence(file, "MainBG");
    uint32_t *bg = seq >= 0 ? UI_PxaFrameRGBA(file, seq, 0, palette, &w, &h) : nullptr;
    // Both StampOver and the blit in Draw assume exactly this size, so a frame of any other size
    // is dropped and Draw fills a plain colour instead.
    if (bg && (w != 640 || h != 480)) {
        Mem_Free(bg);
        bg = nullptr;
    }
    const SDL_PixelFormat *format = UI_GetPixelFormat();
    const uint32_t amask = format ? format->Amask : 0xFF000000u;
    const struct {
        const char *name;
        int x, y;
    } stamps[2] = {{"OptionsButton", 524, 406}, {"ExitButton", 68, 407}};
    for (const auto &st : stamps) {
        // Without a background every stamp is skipped here, because StampOver would write through
        // a null pointer.
        int32_t sq = bg ? Pxa_FindSequence(file, st.name) : -1;
        if (sq < 0) continue;
        int sw = 0, sh = 0;
        uint32_t *px = UI_PxaFrameRGBA(file, sq, 0, palette, &sw, &sh);
        if (px) StampOver(bg, px, sw, sh, st.x, st.y, amask);
        Mem_Free(px);
    }
    Pxa_Close(file);
    s.background = bg;
}

// ---- closing ---------------------------------------------------------------

// Closing with a save that failed first tells the player, in a box over the
// screen; the screen closes once it is answered. The values stay in force.
void CloseWith(int keep)
{
    if (s.saveFailedShown) {
        // Already closing after Ok: what it kept stays.
        s.next = s_return;
        return;
    }
    bool saved = true;
    if (keep) {
        saved = SaveSettings();
    } else {
        // The restored values go into the store before any save, so a file written on Cancel holds
        // them and not the changes made on the tabs.
        Options_Revert();
        // Options_Revert does not touch the key binds. A Cancel therefore writes the file only
        // when the key screen has saved something.
        if (s.keysChanged) saved = SaveSettings();
    }
    if (!saved) {
        char text[256];
        Text_Format(text, sizeof text,
                    "Your settings could not be saved and hold only until you quit: options.cfg in %s could not be "
                    "written.",
                    InGame_SettingsFolderName());
        // While the box is up s.next stays -1, and Options_Frame sets it once the box is gone. If
        // the box cannot be shown there is no answer to wait for, so the screen closes at once.
        if (MsgBox_ShowOk(text) == 0) {
            s.saveFailedShown = 1;
            return;
        }
    }
    s.next = s_return;
}

// ---- key binds button ------------------------------------------------------

bool KeyBindsRect(int *x, int *y, int *w, int *h)
{
    // This button is no widget of the dialog: Draw paints it and Options_Frame tests clicks on it,
    // both from this one rectangle. The outputs are set only when the result is true. The 16 added
    // to the text width leaves 8 pixels on each side.
    if (s.tab != OPTIONS_TAB_INTERFACE || !s.buttonFont) return false;
    const GUIWidget *holder = GUIDialog_FindWidget(&s.dialog, "PlaceHolderForOptionPages");
    if (!holder) return false;
    *x = holder->x + s.originX + 198;
    *y = holder->y + s.originY + 136;
    *w = Font_TextWidth(s.buttonFont, "Key Binds") + 16;
    *h = 18;
    return true;
}

void Fill(SDL_Surface *canvas, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_Rect rect{x, y, w, h};
    SDL_FillRect(canvas, &rect, SDL_MapRGBA(canvas->format, r, g, b, 255));
}

// ---- drawing ---------------------------------------------------------------

void DrawHelp(SDL_Surface *canvas, int mx, int my, bool overKeyBinds)
{
    if (!s.helpFont) return;
    // The first text found wins: the key binds button, then the hovered widget of the page, then
    // that of the outer dialog. The restart note shows only when nothing hovered has a help text.
    const char *help = nullptr;
    if (overKeyBinds) help = "Choose the keys of the battle";
    if (!help && s.tabRuntime) {
        const GUIWidget *w = GUIRuntime_GetHovered(s.tabRuntime);
        if (w && w->help[0]) help = w->help;
    }
    if (!help && s.runtime) {
        const GUIWidget *w = GUIRuntime_GetHovered(s.runtime);
        if (w && w->help[0]) help = w->help;
    }
    if (!help && s.tab == OPTIONS_TAB_VISUAL) help = s.restartNote;
    (void)mx;
    (void)my;
    if (!help) return;
    // A private copy, because the loop below cuts it into lines by overwriting each line break.
    // Help longer than the buffer is cut short.
    char text[128];
    Text_Copy(text, sizeof text, help);
    GUIRect box{320 - 200, 390, 400, 28};
    if (const GUIWidget *hw = GUIDialog_FindWidget(&s.dialog, "HelpText"))
        box = GUIRect{hw->x + s.originX, hw->y + s.originY, hw->w, hw->h};
    const int lines = GUIRuntime_LineCount(text);
    const int lineH = Font_LineHeight(s.helpFont);
    // The block of lines is centred in the box, and each line is then centred by its own width.
    // Two lines of 12 in a box of 28 start 2 pixels down.
    int y = box.y + (box.h - lines * lineH) / 2;
    for (char *line = text; line;) {
        char *end = std::strchr(line, '\n');
        if (end) *end = '\0';
        const int x = box.x + (box.w - Font_TextWidth(s.helpFont, line)) / 2;
        Font_DrawText(s.helpFont, canvas, x, y, line);
        y += lineH;
        line = end ? end + 1 : nullptr;
    }
}

void Draw(SDL_Surface *canvas, int mx, int my)
{
    // Opened from anywhere but the main menu, nothing is painted underneath, so what the canvas
    // already holds stays around the dialog.
    if (s.background) Surface_BlitPixels(canvas, 0, 0, s.background, 640, 480);
    else if (s_return == SCREEN_MAIN_MENU) Fill(canvas, 0, 0, canvas->w, canvas->h, 24, 24, 32);
    if (s.runtime) GUIRuntime_Draw(s.runtime);
    if (s.tabRuntime) GUIRuntime_Draw(s.tabRuntime);
    int bx, by, bw, bh;
    bool over = false;
    if (KeyBindsRect(&bx, &by, &bw, &bh)) {
        over = Inside(mx, my, bx, by, bw, bh);
        Fill(canvas, bx, by, bw, bh, 84, 78, 58);
        if (over) Fill(canvas, bx + 1, by + 1, bw - 2, 16, 74, 62, 40);
        else Fill(canvas, bx + 1, by + 1, bw - 2, 16, 33, 28, 18);
        Font_DrawText(s.buttonFont, canvas, bx + 8, Font_CentreY(s.buttonFont, by, 18), "Key Binds");
    }
    DrawHelp(canvas, mx, my, over);
}

void VolumeDrag(int mx, int my, int left)
{
    // Once begun, a drag follows the pointer outside the track until the button is up or the
    // volume becomes inactive.
    if (!left) s.volDrag = 0;
    if (!VolumeActive()) {
        s.volDrag = 0;
        return;
    }
    GUIWidget *slider = TabWidget(s.volSlider);
    GUIWidget *knob = TabWidget(s.volKnob);
    if (!slider) return;
    int sx, sy;
    CanvasRectOf(s.tabRuntime, slider, &sx, &sy);
    // The grab area is the track as drawn (its picture may reach past the
    // widget's box), grown by 4; the box stands in when it has no picture.
    GUIRect grab{sx, sy, slider->w, slider->h};
    GUIRuntime_GetFrameRect(s.tabRuntime, s.volSlider, &grab);
    if (left && !s.volDrag && Inside(mx, my, grab.x - 4, grab.y - 4, grab.w + 8, grab.h + 8)) s.volDrag = 1;
    if (!s.volDrag) return;
    const int kw = knob ? knob->w : 0;
    const int r = std::max(1, slider->w - kw);
    // The inverse of ShowVolume, with the pointer held at the knob's middle. For a track of 120
    // and a knob of 20, a pointer 60 pixels in gives (60 - 10) * 100 / 100, or 50 percent. Past
    // either end it stays at 0 or 100.
    Options_SetVolume(std::clamp(mx - kw / 2 - sx, 0, r) * 100 / r);
}

void SizeDrag(int mx, int my, int left)
{
    GUIWidget *slider = TabWidget(s.sizeSlider);
    if (s.tab != OPTIONS_TAB_VISUAL || !slider) {
        s.sizeDrag = 0;
        return;
    }
    GUIWidget *knob = TabWidget(s.sizeKnob);
    int sx, sy;
    CanvasRectOf(s.tabRuntime, slider, &sx, &sy);
    // The grab area is the track grown by 4 pixels and may reach over the two step buttons. A
    // press on those must step the size and not start a drag.
    auto overButton = [&](int index) {
        const GUIWidget *w = TabWidget(index);
        if (!w) return false;
        int wx, wy;
        CanvasRectOf(s.tabRuntime, w, &wx, &wy);
        return Inside(mx, my, wx, wy, w->w, w->h);
    };
    if (left && !s.sizeDrag && Inside(mx, my, sx - 4, sy - 4, slider->w + 8, slider->h + 8) &&
        !overButton(s.sizeDec) && !overButton(s.sizeInc))
        s.sizeDrag = 1;
    if (!s.sizeDrag) return;
    const int kw = knob ? knob->w : 0;
    const int r = std::max(1, slider->w - kw);
    if (left) {
        // Rounds to the nearest of modeCount + 1 stops. With 4 modes and a travel of 100, an
        // offset of 30 gives (120 + 50) / 100 = 1, and 40 gives 2.
        s.sizePos = (s.modeCount * std::clamp(mx - kw / 2 - sx, 0, r) + r / 2) / r;
        // While the button is held only the label and knob change. The window is resized on
        // release, not at every stop passed on the way.
        ShowScreenSize();
        return;
    }
    s.sizeDrag = 0;
    // The position is read back afterwards, so a resize that was refused moves the knob to where
    // the program really is.
    if (s.sizePos != ActualSizePosition()) Options_ApplyScreenSize(s.sizePos);
    s.sizePos = ActualSizePosition();
    ShowScreenSize();
}

}  // namespace

// Rounds to the nearest of the volumes 0 to 127: 50 percent gives (6350 + 50) / 100 = 64.
int Options_PercentToVolume(int percent) { return (std::clamp(percent, 0, 100) * 127 + 50) / 100; }

// Gives back the percent that Options_PercentToVolume was fed: 64 becomes 6463 / 127 = 50, so
// steps of one percent neither stick nor skip. The other way round is not exact, as there are more
// volumes than percents: 2 becomes 2 percent, which is volume 3.
int Options_VolumeToPercent(int volume) { return (std::clamp(volume, 0, 127) * 100 + 63) / 127; }

void Options_SetReturnScreen(ScreenId screen) { s_return = screen; }

void Options_SetDisplayModeSource(int (*list)(AppContext *, DisplayModeEntry *, int))
{
    s_listModes = list ? list : Platform_ListDisplayModes;
}

void Options_SetResizer(int (*resize)(AppContext *, int, int)) { s_resize = resize ? resize : Platform_ApplyResolution; }

// Returns 0, or -1 for a bad number, a closed screen or a page that does not open. The old page is
// freed before the new one is tried, so after a failed open the panel is empty.
int Options_OpenTab(int tab)
{
    if (tab < 0 || tab > 3 || !s.open) return -1;
    FreeTab();
    if (const int opened = GUIRuntime_Open(&s.tabDialog, kTabs[tab].gui, &s.tabRuntime); opened != 0) {
        if (opened == -1)
            std::fprintf(stderr, "Options: sub-dialog %s missing (tab renders as blank panel)\n", kTabs[tab].gui);
        return -1;
    }
    s.tabLoaded = 1;
    // Must be set before the lines below, since IsVolumeTab, ShowVolume, SetUpScreenSize and
    // RefreshTab all go by the current tab.
    s.tab = tab;
    PlaceTab();
    for (int i = 0; i < 4; ++i) GUIRuntime_SetStateByName(s.runtime, kTabs[i].button, i == tab ? 1 : -1);
    s.volSlider = s.volKnob = s.volText = -1;
    s.volDrag = 0;
    s.sizeDrag = 0;
    if (IsVolumeTab()) {
        const bool music = tab == OPTIONS_TAB_MUSIC;
        s.volSlider = FindLast(s.tabDialog, music ? "MusicVolume" : "SoundVolume", kSliderKind);
        s.volKnob = FindLast(s.tabDialog, "sbutton");
        s.volText = FindLast(s.tabDialog, music ? "MusicVolumeVal" : "SoundVolumeVal");
        ShowVolume();
    }
    SetUpScreenSize();
    RefreshTab();
    return 0;
}

// Takes the Music tab as music and any other tab as sound, so callers here check VolumeActive
// first. The percent is clamped, which lets the step buttons pass -1 or 101.
void Options_SetVolume(int percent)
{
    const int p = std::clamp(percent, 0, 100);
    // Read before the new volume is set, because leaving 0 is recognised by the old value.
    const int old = CurrentPercent();
    if (s.tab == OPTIONS_TAB_MUSIC) {
        Music_SetVolume(Options_PercentToVolume(p));
        SetInt("MusicVolume", p);
        // Reaching 0 also switches the music off, and leaving 0 switches it on. A drag down to 0
        // thus ends itself, as VolumeActive turns false, and the MusicOn button brings the slider
        // back. The sound volume has no such link.
        if (p == 0 || old == 0) {
            const int on = p > 0;
            if ((GetInt("MusicOn", 1) != 0) != on) {
                SetInt("MusicOn", on);
                SwitchMusic(on);
                RefreshTab();
            }
        }
    } else {
        Sound_SetMasterVolume(Options_PercentToVolume(p));
        SetInt("SoundVolume", p);
    }
    ShowVolume();
}

void Options_ApplyScreenSize(int i)
{
    if (!s.app || i < 0) return;
    // The note is due when the scaling mode the program runs with differs from the one the choice
    // needs: with dpiMode 0, picking a fixed size shows it and going back to "Fit" clears it. A
    // negative dpiMode never shows it.
    s.restartNote = s.app->dpiMode >= 0 && s.app->dpiMode != (i > 0 ? 1 : 0) ? kRestartNote : nullptr;
    if (i == 0) {
        Platform_SetBattleScale(s.app, 0, s.app->pixelSize);
        SetText("BattleScale", BattleScale_Name(0));
        return;
    }
    if (i > s.modeCount) return;
    Platform_SetBattleScale(s.app, 1, s.app->pixelSize);
    SetText("BattleScale", BattleScale_Name(1));
    const DisplayModeEntry &m = s.modes[i - 1];
    // No resize is asked for when the window already has that size. If one fails, the stored width
    // and height keep their old values, although the battle scale has already changed.
    if ((m.width != s.app->windowW || m.height != s.app->windowH) && s_resize(s.app, m.width, m.height) != 0) return;
    SetInt("InGameScreenWidth", m.width);
    SetInt("InGameScreenHeight", m.height);
}

// Returns 1 when the name belongs to a control here, even if the press changes nothing, and 0
// otherwise, which Options_Frame logs. Each switch stores its new value before RefreshTab reads
// it.
int Options_PressTabControl(const char *name)
{
    if (!name || !s.open) return 0;
    if (Text_EqualNoCase(name, "MusicOn")) {
        const int on = !GetInt("MusicOn", 1);
        SetInt("MusicOn", on);
        SwitchMusic(on);
        RefreshTab();
        return 1;
    }
    if (Text_EqualNoCase(name, "SoundOn")) {
        const int on = !GetInt("SoundOn", 1);
        SetInt("SoundOn", on);
        Sound_SetEnabled(on);
        // Sounds already playing are cut off too, not just new ones held back.
        if (!on) Sound_StopAll();
        RefreshTab();
        return 1;
    }
    if (Text_EqualNoCase(name, "UnitSounds")) {
        // With the sound off the press is taken but ignored, in line with the state RefreshTab
        // gives this box.
        if (GetInt("SoundOn", 1)) {
            const int on = !Sound_GetUnitSounds();
            Sound_SetUnitSounds(on);
            SetInt("UnitSounds", on);
            RefreshTab();
        }
        return 1;
    }
    if (Text_EqualNoCase(name, "ShowDamage")) {
        const int on = !GetInt("DisplayDamageBars", 0);
        SetInt("DisplayDamageBars", on);
        Units_SetDamageBarsShown(on);
        RefreshTab();
        return 1;
    }
    if (Text_EqualNoCase(name, "Shadows")) {
        const int on = !GetInt("DrawShadows", 1);
        SetInt("DrawShadows", on);
        Units_SetDrawShadows(on);
        RefreshTab();
        return 1;
    }
    // The volume tabs and the Visual tab use the same two button names, so the open tab decides
    // what is stepped.
    const int inc = Text_EqualNoCase(name, "incbutton"), dec = Text_EqualNoCase(name, "decbutton");
    if (!inc && !dec) return 0;
    if (s.tab == OPTIONS_TAB_VISUAL && s.sizeSlider >= 0) {
        const int pos = std::clamp(s.sizePos + (inc ? 1 : -1), 0, s.modeCount);
        // At either end the clamp leaves the position unchanged, and nothing is applied.
        if (pos != s.sizePos) {
            Options_ApplyScreenSize(pos);
            s.sizePos = ActualSizePosition();
            ShowScreenSize();
        }
        return 1;
    }
    if (s.volSlider < 0) return 0;
    if (VolumeActive()) Options_SetVolume(CurrentPercent() + (inc ? 1 : -1));
    return 1;
}

// Tries the outer dialog's names first and passes the rest on to Options_PressTabControl. A tab
// name counts as handled even if its page fails to open.
int Options_PressByName(const char *name)
{
    if (!s.open || !name) return 0;
    for (int i = 0; i < 4; ++i)
        if (Text_EqualNoCase(name, kTabs[i].button)) {
            Options_OpenTab(i);
            return 1;
        }
    if (Text_EqualNoCase(name, "Ok")) {
        CloseWith(1);
        return 1;
    }
    if (Text_EqualNoCase(name, "Cancel") || Text_EqualNoCase(name, "Previous")) {
        CloseWith(0);
        return 1;
    }
    return Options_PressTabControl(name);
}

// Puts the snapshot back in both places, the running program and the settings store, without
// writing the file; CloseWith decides about that. A setting added to a tab has to be added here
// and to the snapshot, or Cancel will keep its change.
void Options_Revert(void)
{
    const Saved &v = s.saved;
    Music_SetVolume(Options_PercentToVolume(v.musicPercent));
    Sound_SetMasterVolume(Options_PercentToVolume(v.soundPercent));
    SwitchMusic(v.musicOn);
    Sound_SetEnabled(v.soundOn);
    Sound_SetUnitSounds(v.unitSounds);
    Units_SetDamageBarsShown(v.damageBars);
    Units_SetDrawShadows(v.shadows);
    SetInt("MusicVolume", v.musicPercent);
    SetInt("SoundVolume", v.soundPercent);
    SetInt("MusicOn", v.musicOn);
    SetInt("SoundOn", v.soundOn);
    SetInt("UnitSounds", v.unitSounds);
    SetInt("DisplayDamageBars", v.damageBars);
    SetInt("DrawShadows", v.shadows);
    SetText("BattleScale", v.battleScale);
    SetInt("PixelSize", v.pixelSize);
    SetInt("InGameScreenWidth", v.screenW);
    SetInt("InGameScreenHeight", v.screenH);
    if (s.app && v.haveApp) {
        // Scale and window size are touched only where they differ, so a Cancel without a size
        // change does not resize the window.
        if (s.app->battleScale != v.appScale || s.app->pixelSize != v.appPixelSize)
            Platform_SetBattleScale(s.app, v.appScale, v.appPixelSize);
        if (s.app->windowW != v.windowW || s.app->windowH != v.windowH) s_resize(s.app, v.windowW, v.windowH);
    }
    s.restartNote = nullptr;
}

// Returns 0, or -1 with the screen closed when the outer dialog does not open. A screen still open
// is closed first, without reverting or saving its changes.
int Options_Init(AppContext *app)
{
    Options_Close();
    if (s_return < 0) s_return = SCREEN_MAIN_MENU;
    s.next = -1;
    s.tab = -1;
    s.volSlider = s.volKnob = s.volText = -1;
    s.sizeSlider = s.sizeKnob = s.sizeText = s.sizeDec = s.sizeInc = -1;
    s.app = app;
    if (const int opened = GUIRuntime_Open(&s.dialog, kOptionsGui, &s.runtime); opened != 0) {
        if (opened == -1) std::fputs("Options: failed to parse options.gui\n", stderr);
        s = {};
        return -1;
    }
    s.dialogLoaded = 1;
    Centre();
    // Taken before any tab is opened, so no press can have altered a value yet.
    Saved &v = s.saved;
    v.musicPercent = Options_VolumeToPercent(Music_GetVolume());
    v.soundPercent = Options_VolumeToPercent(Sound_GetMasterVolume());
    v.musicOn = GetInt("MusicOn", 1) != 0;
    v.soundOn = GetInt("SoundOn", 1) != 0;
    v.unitSounds = Sound_GetUnitSounds() != 0;
    v.damageBars = GetInt("DisplayDamageBars", 0) != 0;
    v.shadows = GetInt("DrawShadows", 1) != 0;
    Text_Copy(v.battleScale, sizeof v.battleScale, GetText("BattleScale", "original"));
    v.pixelSize = GetInt("PixelSize", 0);
    v.screenW = GetInt("InGameScreenWidth", 0);
    v.screenH = GetInt("InGameScreenHeight", 0);
    if (app) {
        v.haveApp = 1;
        v.appScale = app->battleScale;
        v.appPixelSize = app->pixelSize;
        v.windowW = app->windowW;
        v.windowH = app->windowH;
    }
    s.helpFont = Font_Load(kHelpFont, UI_GetPixelFormat());
    s.buttonFont = Font_Load(kButtonFont, UI_GetPixelFormat());
    // The key or click that opened the screen does nothing in it.
    s.prevEnter = s.prevEscape = 1;
    Pointer_Forget(&s.left);
    if (s_return == SCREEN_MAIN_MENU) LoadBackground();
    // Options_OpenTab refuses to work on a closed screen, so this has to come before it.
    s.open = 1;
    Options_OpenTab(OPTIONS_TAB_INTERFACE);
    // If the first page fails to open, the tab would stay -1, which cannot index kTabs. The screen
    // then runs with an empty panel.
    if (s.tab < 0) s.tab = OPTIONS_TAB_INTERFACE;
    return 0;
}

ScreenId Options_Frame(AppContext *app, float seconds)
{
    (void)seconds;
    if (!s.open) return SCREEN_OPTIONS;
    if (app) s.app = app;
    // Done every frame, so the dialog and its page follow the screen area when a size change moves
    // it.
    Centre();
    PointerButton mouse;
    // Without focus the pointer is read as if there were no app, and the keys below count as up,
    // so input meant for another window does nothing here.
    Pointer_Read(app && app->focused ? app : nullptr, INPUT_LEFT, &s.left, &mouse);
    int mx = mouse.x, my = mouse.y, left = mouse.down;
    const uint8_t *keys = app ? app->input.keys : nullptr;
    int enter = keys && app->focused && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]);
    int escape = keys && app->focused && keys[SDL_SCANCODE_ESCAPE];
    SDL_Surface *canvas = UI_GetCanvasSurface();

    if (s.keyScreenOpen) {
        // The key screen's presses are its own.
        Pointer_Forget(&s.left);
        mouse.released = 0;
        if (s.background && canvas) Surface_BlitPixels(canvas, 0, 0, s.background, 640, 480);
        // As long as the key screen stays open it has the frame to itself. When it ends, this
        // frame goes on and draws the options again.
        if (KeyScreen_Frame(app) && KeyScreen_IsOpen()) {
            UI_PresentCanvasSurface(app);
            return SCREEN_OPTIONS;
        }
        s.keyScreenOpen = 0;
        if (KeyScreen_HasSaved()) s.keysChanged = 1;
        mx = my = -1;
        left = 0;
        // The current states are set as well as the previous ones, since the previous ones are
        // overwritten from them below. An Enter or Escape still held from the key screen is then
        // not taken as a new press that closes this one.
        enter = escape = 1;
        s.prevEnter = s.prevEscape = 1;
    }

    const int enterPressed = enter && !s.prevEnter;
    const int escapePressed = escape && !s.prevEscape;
    const int click = mouse.released;
    s.prevEnter = enter;
    s.prevEscape = escape;

    if (s.saveFailedShown) {
        // Only the box answers; its Ok (or Enter, or Escape) closes the screen.
        if (canvas) Draw(canvas, -1, -1);
        MsgBox_Update(mx, my, left, enterPressed, escapePressed);
        if (!MsgBox_IsOpen()) {
            s.saveFailedShown = 0;
            s.next = s_return;
        }
        UI_PresentCanvasSurface(app);
        return s.next >= 0 ? s.next : SCREEN_OPTIONS;
    }

    VolumeDrag(mx, my, left);
    SizeDrag(mx, my, left);
    const bool dragging = s.volDrag || s.sizeDrag;

    char name[GUI_NAME_SIZE];
    int index = -1;
    // The click call comes before the drag test, so the runtime keeps receiving the pointer during
    // a drag and only the resulting press is dropped.
    if (s.runtime && GUIRuntime_ClickEx(s.runtime, mx, my, left, name, sizeof name, &index) && !dragging)
        Options_PressByName(name);
    // The press above may have closed the screen or replaced the page, so both are looked at
    // afresh: a closing screen takes no more presses, and a new page is asked through its own
    // runtime.
    if (s.next < 0 && s.tabRuntime && GUIRuntime_ClickEx(s.tabRuntime, mx, my, left, name, sizeof name, &index) &&
        !dragging && !Options_PressTabControl(name))
        std::fprintf(stderr, "Options[%s]: '%s' not wired\n", kTabs[s.tab].button, name);

    int bx, by, bw, bh;
    // KeyScreen_Open stands last in the chain, so it is called only for a real click on the
    // button, and the flag is set only if it succeeded.
    if (s.next < 0 && click && !dragging && KeyBindsRect(&bx, &by, &bw, &bh) && Inside(mx, my, bx, by, bw, bh) &&
        KeyScreen_Open() == 0)
        s.keyScreenOpen = 1;

    // Skipped in the frame that opens the key screen, so one frame cannot both open it and close
    // this screen. Escape wins when both keys go down together.
    if (s.next < 0 && !s.keyScreenOpen) {
        if (escapePressed) CloseWith(0);
        else if (enterPressed) CloseWith(1);
    }

    if (canvas) Draw(canvas, mx, my);
    UI_PresentCanvasSurface(app);
    return s.next >= 0 ? s.next : SCREEN_OPTIONS;
}

// Frees everything and goes back to the idle state without saving or reverting; that is up to
// CloseWith. It also works on a screen that was never opened, which Options_Init relies on.
void Options_Close(void)
{
    if (KeyScreen_IsOpen()) KeyScreen_Close();
    // The flag tells that the open box is this screen's own; a box opened by someone else is left
    // alone.
    if (s.saveFailedShown && MsgBox_IsOpen()) MsgBox_Close();
    if (s.helpFont) Font_Free(s.helpFont);
    if (s.buttonFont) Font_Free(s.buttonFont);
    FreeTab();
    if (s.runtime) GUIRuntime_Free(s.runtime);
    if (s.dialogLoaded) GUIDialog_Free(&s.dialog);
    Mem_Free(s.background);
    s = {};
    // Zero would mean the first tab and a screen to go to, so both need -1 after the wipe.
    s.tab = -1;
    s.next = -1;
}

int Options_IsOpen(void) { return s.open; }
int Options_CurrentTab(void) { return s.tab; }
int Options_ScreenSizePosition(void) { return s.sizePos; }
int Options_ScreenSizeCount(void) { return s.modeCount; }
const char *Options_ScreenSizeText(void) { return s.sizeLabel; }
const char *Options_RestartNote(void) { return s.restartNote; }
int Options_KeyScreenOpen(void) { return s.keyScreenOpen; }

int Options_KeyBindsRect(int *x, int *y, int *w, int *h) { return KeyBindsRect(x, y, w, h) ? 1 : 0; }
