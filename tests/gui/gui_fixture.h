// Shared set-up of the dialog tests: a mounted game holding fonts, test art
// and the demo dialogs, and the UI canvas.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "data/canvas.h"
#include "datakit/font.h"
#include "datakit/gui_demo.h"
#include "datakit/pcx.h"
#include "gui/msgbox.h"
#include "support/mount_game.h"

// Colours of the test art, as palette indices of the kit's palette.
constexpr uint8_t ART_IDLE = KIT_PAL_RED, ART_PRESSED = KIT_PAL_GREEN, ART_NORMAL = KIT_PAL_BLUE;
constexpr uint8_t ART_BAR = KIT_PAL_YELLOW, ART_HOT = KIT_PAL_WHITE, ART_PANEL = KIT_PAL_DARK;
constexpr uint8_t ART_TOGGLE0 = 40;  // toggle frame k has colour 40 + k

inline void AddTestFonts(KitFileList &files)
{
    KitFontDesc plain;
    plain.ink = KIT_PAL_CREAM;
    KitFontDesc bold = plain;
    bold.ink = KIT_PAL_WHITE;
    KitFontDesc heading = plain;
    heading.scale = 2;
    heading.ink = KIT_PAL_GOLD;
    Kit_AddFont(files, "data/fonts/b_times new roman (100)", plain);
    Kit_AddFont(files, "data/fonts/b_times new roman (100b)", bold);
    Kit_AddFont(files, "data/fonts/lombardic (cd)", heading);
}

// "data/anims/testart.pxa": "Btn" (3 frames 40 x 20), "Toggle" (5 frames
// 16 x 16), "Bar" (10 x 6), "Hot" (8 x 8, hot spot 3, 2), "Panel" (200 x 100).
inline void AddTestArt(KitFileList &files)
{
    KitPxaSequence btn{"Btn",
                       {Kit_PxaSolidFrame(40, 20, ART_IDLE), Kit_PxaSolidFrame(40, 20, ART_PRESSED),
                        Kit_PxaSolidFrame(40, 20, ART_NORMAL)}};
    KitPxaSequence toggle{"Toggle", {}};
    for (int k = 0; k < 5; k++)
        toggle.frames.push_back(Kit_PxaSolidFrame(16, 16, uint8_t(ART_TOGGLE0 + k)));
    KitPxaFrame bar = Kit_PxaSolidFrame(10, 6, ART_BAR);
    bar.indices[0] = KIT_PAL_RED;  // marks where each tiled copy begins
    KitPxaFrame hot = Kit_PxaSolidFrame(8, 8, ART_HOT);
    hot.xOffset = 3;
    hot.yOffset = 2;
    KitPxaSequence panel{"Panel", {Kit_GuiBoxFrame(200, 100, ART_PANEL, KIT_PAL_GOLD, 2)}};
    files.push_back({"data/anims/testart.pxa", Kit_WritePxa({btn, toggle, {"Bar", {bar}}, {"Hot", {hot}}, panel})});
    files.push_back({"data/anims/testart.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

class GuiWorld : public testing::Test {
protected:
    void SetUp() override { Mount({}); }
    void TearDown() override
    {
        MsgBox_Close();
        UI_Shutdown();
        game.reset();
    }
    // Mounts the standard files plus extra ones.
    void Mount(const KitFileList &extra)
    {
        MsgBox_Close();
        game.reset();
        KitFileList files = extra;
        AddTestFonts(files);
        AddTestArt(files);
        KitDemo_AddDialogs(files, "");
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
        canvas = UI_GetCanvasSurface();
        SDL_FillRect(canvas, nullptr, 0);
    }
    uint32_t Colour(uint8_t index) const
    {
        KitPalette pal = Kit_DefaultPalette();
        return SDL_MapRGBA(UI_GetPixelFormat(), pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255);
    }
    uint32_t Pixel(int x, int y) const
    {
        return static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x];
    }
    // Pixels of one colour inside a rectangle (clipped to the canvas).
    int Count(uint32_t colour, int x0, int y0, int w, int h) const
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y0 + h, canvas->h); y++)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, canvas->w); x++)
                n += Pixel(x, y) == colour;
        return n;
    }

    std::unique_ptr<MountedGame> game;
    SDL_Surface *canvas = nullptr;
};
