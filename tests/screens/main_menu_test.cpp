// The main menu over the kit's game folder: its buttons lead to their
// screens, Exit and Escape end the program, its labels are drawn in the
// game's fonts, and a folder without the menu dialog fails the init.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/app_input.h"
#include "data/canvas.h"
#include "datakit/gui_demo.h"
#include "datakit/pcx.h"
#include "datakit/pictures_demo.h"
#include "screens/main_menu.h"
#include "support/mount_game.h"

namespace {

class MainMenu : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("menu test", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
    }
    void TearDown() override
    {
        MainMenu_Close();
        UI_Shutdown();
        game.reset();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The demo folder's archive: its pictures (with the fonts) when asked,
    // and its dialogs when asked.
    void Mount(bool fonts, bool dialogs)
    {
        KitFileList files;
        if (fonts)
            KitDemo_AddPictures(files, "");
        if (dialogs)
            KitDemo_AddDialogs(files, "");
        game.reset();  // one mounted game at a time
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
    }
    // One frame with the pointer at (x, y), fed through the input record the
    // platform fills each frame.
    ScreenId Frame(int x, int y, bool press = false, bool escape = false)
    {
        TestInput_SetFrame(&app, window, x, y, press, escape);
        return MainMenu_Frame(&app, 1.0f / 60);
    }
    // Press and release over the centre of one of the menu's buttons (the
    // dialog is drawn at origin 0).
    ScreenId Click(const std::string &name)
    {
        for (const KitGuiWidget &w : Kit_DemoMainMenuDialog().widgets) {
            if (w.name != name)
                continue;
            int x = w.x + w.w / 2, y = w.y + w.h / 2;
            EXPECT_EQ(Frame(x, y, true), SCREEN_MAIN_MENU) << name;
            return Frame(x, y);
        }
        ADD_FAILURE() << "no widget " << name;
        return -99;
    }
    // Canvas pixels of one kit palette colour inside a rectangle.
    int Count(uint8_t index, int x0, int y0, int w, int h) const
    {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        KitPalette pal = Kit_DefaultPalette();
        uint32_t colour = SDL_MapRGBA(canvas->format, pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255);
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                n += static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x] == colour;
        return n;
    }

    SDL_Window *window = nullptr;
    AppContext app = {};
    std::unique_ptr<MountedGame> game;
};

}  // namespace

TEST_F(MainMenu, ButtonsLeadToTheirScreensAndExitEndsTheProgram)
{
    Mount(true, true);
    const struct {
        const char *button;
        ScreenId screen;
    } cases[] = {
        {"Skirmish", SCREEN_SKIRMISH_LOBBY}, {"Campaign", SCREEN_CAMPAIGN}, {"Multiplayer", SCREEN_SELECT_GAME},
        {"Options", SCREEN_OPTIONS},         {"Exit", SCREEN_EXIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Each choice leaves the menu; the screen machine closes it and opens
        // it again when the player comes back.
        ASSERT_EQ(MainMenu_Init(&app), 0);
        EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);
        EXPECT_EQ(Click(c.button), c.screen);
        MainMenu_Close();
    }
    // Leaving through Exit is not remembered into the next visit.
    ASSERT_EQ(MainMenu_Init(&app), 0);
    EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);
    EXPECT_EQ(Frame(5, 5, false, true), SCREEN_EXIT);  // Escape
    MainMenu_Close();
    EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);  // closed: nothing happens
}

TEST_F(MainMenu, LabelsAreDrawnInTheGameFonts)
{
    // The title and the button captions are gold text (the frames are gold
    // only at their edges): ink inside them comes from the fonts alone.
    for (bool fonts : {true, false}) {
        SCOPED_TRACE(fonts ? "with fonts" : "without fonts");
        MainMenu_Close();
        UI_Shutdown();
        Mount(fonts, true);
        ASSERT_EQ(MainMenu_Init(&app), 0);
        EXPECT_EQ(Frame(5, 5), SCREEN_MAIN_MENU);
        int title = Count(KIT_PAL_GOLD, 130, 82, 380, 36);
        int captions = 0;
        for (const KitGuiWidget &w : Kit_DemoMainMenuDialog().widgets)
            if (w.name.size() > 7 && w.name.compare(w.name.size() - 7, 7, "Caption") == 0)
                captions += Count(KIT_PAL_GOLD, w.x + 3, w.y + 3, w.w - 6, w.h - 6) > 0;
        if (fonts) {
            EXPECT_GT(title, 100);
            EXPECT_EQ(captions, 5);
        } else {
            EXPECT_EQ(title, 0);
            EXPECT_EQ(captions, 0);
        }
        // QV_SCREENS_SNAPSHOT=<file.bmp> keeps the drawn menu for a look.
        if (const char *snapshot = std::getenv("QV_SCREENS_SNAPSHOT"); snapshot && fonts) {
            EXPECT_EQ(SDL_SaveBMP(UI_GetCanvasSurface(), snapshot), 0) << SDL_GetError();
        }
    }
}

TEST_F(MainMenu, WithoutTheMenuDialogTheInitFails)
{
    Mount(true, false);
    testing::internal::CaptureStderr();
    EXPECT_NE(MainMenu_Init(&app), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to parse data/guis/mainmenu.gui"),
              std::string::npos);
    // The screen machine never runs a frame of a menu that failed; one that
    // does run stays put and draws nothing.
    EXPECT_EQ(Frame(5, 5, false, false), SCREEN_MAIN_MENU);
    MainMenu_Close();
}
