// Screens that are not built yet but can be entered: the skirmish lobby
// stand-in replaces the previous screen's picture with a notice, Escape
// leaves it, and without the font it still clears the picture.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "data/canvas.h"
#include "datakit/pictures_demo.h"
#include "screens/battle_setup.h"
#include "support/mount_game.h"

namespace {

class StandIn : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        BattleSetup_Close();
        UI_Shutdown();
        game.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void Mount(bool fonts)
    {
        KitFileList files;
        if (fonts)
            KitDemo_AddPictures(files, "");
        game.reset();
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
    }
    // Pixels of one value, and the rows that hold any pixel other than black.
    static int Count(SDL_Surface *canvas, uint32_t value, int *firstInk = nullptr, int *lastInk = nullptr)
    {
        const uint32_t black = SDL_MapRGBA(canvas->format, 0, 0, 0, 255);
        int n = 0;
        for (int y = 0; y < canvas->h; y++)
            for (int x = 0; x < canvas->w; x++) {
                uint32_t p = static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x];
                n += p == value;
                if (p != black && firstInk) {
                    *firstInk = *firstInk < 0 ? y : *firstInk;
                    *lastInk = y;
                }
            }
        return n;
    }
    AppContext app = {};
    std::unique_ptr<MountedGame> game;
};

TEST_F(StandIn, TheSkirmishLobbyReplacesTheMenuPictureWithItsNotice)
{
    for (bool fonts : {true, false}) {
        SCOPED_TRACE(fonts ? "with the font" : "without the font");
        BattleSetup_Close();
        UI_Shutdown();
        Mount(fonts);
        SDL_Surface *canvas = UI_GetCanvasSurface();
        const uint32_t menu = SDL_MapRGBA(canvas->format, 30, 160, 40, 255);
        SDL_FillRect(canvas, nullptr, menu);  // what the menu left behind

        ASSERT_EQ(BattleSetup_Init(&app), 0);
        app.escapePressed = 0;
        EXPECT_EQ(BattleSetup_Frame(&app, 1.0f / 60), SCREEN_SKIRMISH_LOBBY);
        int first = -1, last = -1;
        EXPECT_EQ(Count(canvas, menu, &first, &last), 0);
        if (fonts) {
            // Two lines of text about the middle of the canvas.
            ASSERT_GE(first, 0);
            EXPECT_GT(first, canvas->h / 4);
            EXPECT_LT(last, canvas->h * 3 / 4);
            EXPECT_GT(last - first, 12);
        } else {
            EXPECT_EQ(first, -1);
        }
        app.escapePressed = 1;
        EXPECT_EQ(BattleSetup_Frame(&app, 1.0f / 60), SCREEN_MAIN_MENU);
    }
}

}  // namespace
