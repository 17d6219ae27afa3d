// The options screen over the kit's dialogs and the real settings store:
// volumes in percent and back, music switched off by its slider and put
// back by Cancel (options.cfg byte for byte), unit voices locked while sound
// is off, the screen-size slider over an injected mode list, Enter and
// Escape held at opening, and Cancel after the key screen kept its keys.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/config.h"
#include "app/match_links.h"
#include "app/paths.h"
#include "base/platform.h"
#include "data/canvas.h"
#include "datakit/frontend_kit.h"
#include "datakit/main_menu_kit.h"
#include "datakit/pictures_demo.h"
#include "datakit/gui_demo.h"
#include "datakit/wav.h"
#include "ingame/keys.h"
#include "media/music.h"
#include "media/sound.h"
#include "media/soundclass.h"
#include "screens/keybind_screen.h"
#include "screens/options_screen.h"
#include "support/app_input.h"
#include "support/envguard.h"
#include "support/mount_game.h"
#include "support/tempdir.h"

namespace {

// Canvas places of the kit's options dialog (centred: origin 110, 40; the
// tab page sits at 120, 80).
constexpr int kTabX = 120, kTabY = 80;
constexpr int kSliderX = kTabX + 60, kMusicSliderY = kTabY + 70;

DisplayModeEntry g_modes[] = {{640, 480, 0}, {1280, 720, 0}, {1600, 900, 0}, {1920, 1080, 0}};
int ListModes(AppContext *, DisplayModeEntry *out, int capacity)
{
    int n = std::min(capacity, 4);
    std::memcpy(out, g_modes, sizeof(DisplayModeEntry) * size_t(n));
    return n;
}
int g_resizes;
int Resize(AppContext *app, int w, int h)
{
    ++g_resizes;
    app->windowW = w;
    app->windowH = h;
    return 0;
}

class OptionsScreen : public testing::Test {
protected:
    void SetUp() override
    {
        env.Set("VGR_CONFIG_DIR", dir.path());
        env.Set("SDL_AUDIODRIVER", "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Paths_Reset();
        Config_Reset();
        App_LinkMatch();
        KitFileList files;
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitFront_Add(files, 7);
        EditFiles(files);
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
        ASSERT_EQ(VGR_Sound_Init(), 0);
        ASSERT_EQ(KitMusic_WriteTrack(dir.path(), "track1.wav", 440, 1.0), 0);
        ASSERT_EQ(Music_Init(dir.path().c_str()), 0);
        Music_SetMode(1);
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.focused = 1;
        app.battleScale = 1;
        app.dpiMode = 1;
        Options_SetDisplayModeSource(ListModes);
        Options_SetResizer(Resize);
        g_resizes = 0;
        Options_SetReturnScreen(SCREEN_MAIN_MENU);
    }
    virtual void EditFiles(KitFileList &) {}
    void TearDown() override
    {
        Options_Close();
        Options_SetDisplayModeSource(nullptr);
        Options_SetResizer(nullptr);
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        Music_Shutdown();
        Sound_Shutdown();
        UI_Shutdown();
        game.reset();
        Config_Reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // One frame with the pointer at (x, y) and the left button as given.
    ScreenId Frame(int x, int y, bool left, bool enter = false, bool escape = false)
    {
        FrameInputRecord &in = app.input;
        std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
        // Canvas pixels to the window's (the window may be larger).
        CanvasRect out{x, y, 1, 1};
        if (x >= 0 && y >= 0) Platform_CanvasRectToWindow(&out, &app, CanvasRect{x, y, 1, 1});
        TestInput_Pointer(&app, out.x, out.y, left);
        in.keys[SDL_SCANCODE_RETURN] = enter;
        in.keys[SDL_SCANCODE_ESCAPE] = escape;
        return Options_Frame(&app, 1.0f / 60);
    }
    ScreenId Click(int x, int y)
    {
        Frame(x, y, true);
        return Frame(x, y, false);
    }
    void Open(int musicPercent = 40)
    {
        Music_SetVolume(Options_PercentToVolume(musicPercent));
        ASSERT_EQ(Options_Init(&app), 0);
        Frame(-1, -1, false);  // the opening click's release
    }

    TempDir dir;
    EnvGuard env;
    std::unique_ptr<MountedGame> game;
    AppContext app = {};
};

}  // namespace

TEST(OptionsVolume, EveryPercentSurvivesTheEngineVolume)
{
    for (int p = 0; p <= 100; ++p) EXPECT_EQ(Options_VolumeToPercent(Options_PercentToVolume(p)), p) << p;
    EXPECT_EQ(Options_PercentToVolume(-5), 0);
    EXPECT_EQ(Options_PercentToVolume(250), 127);
    EXPECT_EQ(Options_VolumeToPercent(127), 100);
}

TEST_F(OptionsScreen, MusicDraggedToZeroSwitchesOffAndCancelPutsEverythingBack)
{
    Config_SetInt("MusicOn", 1);
    Config_SetInt("MusicVolume", 40);
    ASSERT_EQ(Config_Save(), 0);
    const std::string before = ReadWholeFile(dir.Path("options.cfg"));
    ASSERT_FALSE(before.empty());
    Open(40);
    ASSERT_EQ(Options_PressByName("Music"), 1);
    EXPECT_EQ(Options_CurrentTab(), OPTIONS_TAB_MUSIC);
    // Press on the slider and drag to its far left.
    Frame(kSliderX + 80, kMusicSliderY + 6, true);
    Frame(kSliderX - 30, kMusicSliderY + 6, true);
    Frame(kSliderX - 30, kMusicSliderY + 6, false);
    EXPECT_EQ(Config_GetInt("MusicVolume", -1), 0);
    EXPECT_EQ(Config_GetInt("MusicOn", -1), 0);
    EXPECT_EQ(Music_GetState()->mode, 0);
    // Off, the volume controls do nothing.
    EXPECT_EQ(Options_PressTabControl("incbutton"), 1);
    EXPECT_EQ(Config_GetInt("MusicVolume", -1), 0);
    // Cancel: 40 % and music on again, the file as it was.
    EXPECT_EQ(Options_PressByName("Cancel"), 1);
    EXPECT_EQ(Frame(-1, -1, false), SCREEN_MAIN_MENU);
    EXPECT_EQ(Options_VolumeToPercent(Music_GetVolume()), 40);
    EXPECT_EQ(Config_GetInt("MusicOn", -1), 1);
    EXPECT_EQ(Music_GetState()->mode, 1);
    EXPECT_EQ(ReadWholeFile(dir.Path("options.cfg")), before);
}

namespace {

// A music tab whose volume track is a line of 2 pixels in the dialog and is
// drawn with its 12-pixel picture.
class OptionsThinTrack : public OptionsScreen {
protected:
    void EditFiles(KitFileList &files) override
    {
        KitGuiDialog tab = KitFront_TabDialog(1);
        for (KitGuiWidget &w : tab.widgets)
            if (w.name == "MusicVolume") w.h = 2;
        for (KitFile &f : files)
            if (f.path == "data/guis/musicoptions.gui") f.data = Kit_WriteGui(tab);
    }
};

}  // namespace

// The drag starts on the track as it is drawn, grown by 4 pixels, and not
// just on its box in the dialog.
TEST_F(OptionsThinTrack, TheVolumeDragStartsOnTheDrawnTrack)
{
    Config_SetInt("MusicOn", 1);
    Open(40);
    ASSERT_EQ(Options_PressByName("Music"), 1);
    struct Case {
        int dy;  // below the track's top
        int percent;
    };
    // 9 lies on the picture, below the box grown by 4; 15 within the 4
    // pixels around the picture; 16 past them.
    for (const Case c : {Case{9, 100}, Case{15, 100}, Case{16, 40}}) {
        SCOPED_TRACE(c.dy);
        Music_SetVolume(Options_PercentToVolume(40));
        Frame(kSliderX + 199, kMusicSliderY + c.dy, true);
        Frame(kSliderX + 199, kMusicSliderY + c.dy, false);
        EXPECT_EQ(Options_VolumeToPercent(Music_GetVolume()), c.percent);
    }
}

TEST_F(OptionsScreen, MusicOnAtZeroPercentAndOkSaves)
{
    Open(0);
    Config_SetInt("MusicOn", 0);
    Options_OpenTab(OPTIONS_TAB_MUSIC);
    EXPECT_EQ(Options_PressTabControl("decbutton"), 1);  // off: nothing
    EXPECT_EQ(Options_PressTabControl("MusicOn"), 1);
    EXPECT_EQ(Config_GetInt("MusicOn", -1), 1);
    EXPECT_EQ(Options_VolumeToPercent(Music_GetVolume()), 0);
    EXPECT_EQ(Options_PressTabControl("incbutton"), 1);
    EXPECT_EQ(Config_GetInt("MusicVolume", -1), 1);
    EXPECT_EQ(Options_PressByName("Ok"), 1);
    EXPECT_NE(ReadWholeFile(dir.Path("options.cfg")).find("MusicVolume"), std::string::npos);
}

TEST_F(OptionsScreen, UnitVoicesAreLockedWhileSoundIsOff)
{
    Sound_SetUnitSounds(1);
    Open();
    Options_OpenTab(OPTIONS_TAB_SOUND);
    EXPECT_EQ(Options_PressTabControl("SoundOn"), 1);
    EXPECT_EQ(Config_GetInt("SoundOn", -1), 0);
    EXPECT_EQ(Options_PressTabControl("UnitSounds"), 1);  // handled, changes nothing
    EXPECT_EQ(Sound_GetUnitSounds(), 1);
    EXPECT_EQ(Options_PressTabControl("SoundOn"), 1);
    EXPECT_EQ(Options_PressTabControl("UnitSounds"), 1);
    EXPECT_EQ(Sound_GetUnitSounds(), 0);
    EXPECT_EQ(Config_GetInt("UnitSounds", -1), 0);
    EXPECT_EQ(Options_PressTabControl("Nonsense"), 0);
}

TEST_F(OptionsScreen, ScreenSizeSliderShowsWhileDraggingAndAppliesOnRelease)
{
    app.windowW = 1280;
    app.windowH = 720;
    for (int original : {1, 0}) {
        SCOPED_TRACE(original ? "original" : "fit");
        app.battleScale = original;
        Open();
        Options_OpenTab(OPTIONS_TAB_VISUAL);
        EXPECT_EQ(Options_ScreenSizeCount(), 4);
        EXPECT_EQ(Options_ScreenSizePosition(), original ? 2 : 0);
        EXPECT_STREQ(Options_ScreenSizeText(), original ? "1280x720" : "Fit");
        Options_Close();
    }
    app.battleScale = 1;
    Open();
    Options_OpenTab(OPTIONS_TAB_VISUAL);
    const int y = kTabY + 100 + 6;
    // Drag to the far right: 1920x1080 shows, nothing is resized yet.
    Frame(kSliderX + 100, y, true);
    Frame(kSliderX + 300, y, true);
    EXPECT_STREQ(Options_ScreenSizeText(), "1920x1080");
    EXPECT_EQ(g_resizes, 0);
    Frame(kSliderX + 300, y, false);
    EXPECT_EQ(g_resizes, 1);
    EXPECT_EQ(app.windowW, 1920);
    EXPECT_EQ(Config_GetInt("InGameScreenWidth", 0), 1920);
    EXPECT_EQ(Options_RestartNote(), nullptr);
    // "Fit" against the original scale the window was made with: the note.
    Frame(kSliderX - 20 + 4, y, false);
    EXPECT_EQ(Options_PressTabControl("decbutton"), 1);
    Frame(kSliderX + 2, y, true);
    Frame(kSliderX - 40, y, true);
    Frame(kSliderX - 40, y, false);
    EXPECT_EQ(Options_ScreenSizePosition(), 0);
    EXPECT_EQ(app.battleScale, 0);
    EXPECT_STREQ(Config_GetString("BattleScale", ""), "fit");
    ASSERT_NE(Options_RestartNote(), nullptr);
    EXPECT_NE(std::string(Options_RestartNote()).find("after a restart"), std::string::npos);
    EXPECT_EQ(Options_PressTabControl("incbutton"), 1);
    EXPECT_EQ(Options_RestartNote(), nullptr);
    // Cancel puts the window and the scale back.
    Options_PressByName("Cancel");
    EXPECT_EQ(app.windowW, 1280);
    EXPECT_EQ(app.battleScale, 1);
}

TEST_F(OptionsScreen, EnterAndEscapeHeldAtOpeningDoNothing)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "enter");
        app.input.keys[SDL_SCANCODE_RETURN] = !escape;
        app.input.keys[SDL_SCANCODE_ESCAPE] = escape;
        ASSERT_EQ(Options_Init(&app), 0);
        EXPECT_EQ(Frame(-1, -1, false, !escape, escape), SCREEN_OPTIONS);
        EXPECT_EQ(Frame(-1, -1, false, !escape, escape), SCREEN_OPTIONS);
        EXPECT_EQ(Frame(-1, -1, false), SCREEN_OPTIONS);
        EXPECT_EQ(Frame(-1, -1, false, !escape, escape), SCREEN_MAIN_MENU);
        Options_Close();
    }
}

TEST_F(OptionsScreen, CancelAfterTheKeyScreenKeptItsKeysStillWritesTheSettings)
{
    Config_SetInt("SoundVolume", 30);
    Open();
    int x, y, w, h;
    ASSERT_EQ(Options_KeyBindsRect(&x, &y, &w, &h), 1);
    Click(x + 4, y + 4);
    ASSERT_TRUE(Options_KeyScreenOpen());
    ASSERT_TRUE(KeyScreen_IsOpen());
    Frame(-1, -1, false);
    // A key changed, then Ok on the key screen (Enter).
    Keys_SetCustom(KEY_MOVE, 1, SDL_SCANCODE_H);
    Frame(-1, -1, false, true);
    Frame(-1, -1, false);
    EXPECT_FALSE(KeyScreen_IsOpen());
    EXPECT_FALSE(Options_KeyScreenOpen());
    EXPECT_EQ(KeyScreen_HasSaved(), 1);
    ::remove(dir.Path("options.cfg").c_str());
    Options_OpenTab(OPTIONS_TAB_SOUND);
    Options_SetVolume(90);
    EXPECT_EQ(Options_PressByName("Cancel"), 1);
    // Every option of this screen is back, and the key options were written.
    EXPECT_EQ(Config_GetInt("SoundVolume", -1), Options_VolumeToPercent(Sound_GetMasterVolume()));
    const std::string cfg = ReadWholeFile(dir.Path("options.cfg"));
    EXPECT_NE(cfg.find("KeysCustom"), std::string::npos) << cfg;
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1), KeyBinding(SDL_SCANCODE_H));
}
