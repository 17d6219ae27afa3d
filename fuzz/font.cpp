// Bitmap fonts read through the VFS. Input: the sprite file, its palette and
// its kerning file, joined by the kit's file mark. The font is then measured
// and drawn as labels and help lines are.
#include <SDL2/SDL.h>

#include <cstdint>

#include "data/font.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_ABGR8888);
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 3);
    static const char *const kExt[] = {".pxa", ".pcx", ".kvt"};
    for (size_t i = 0; i < files.size(); i++) FuzzGame_Put(std::string("data/fonts/fuzz") + kExt[i], files[i]);
    Font *font = Font_Load("data/fonts/fuzz", surface->format);
    if (font) {
        static const char *const kTexts[] = {"", "AVA Te 0123", "line one\nline two\n\n", "\xC8\xFF\x80 ~"};
        for (const char *text : kTexts) {
            Font_TextWidth(font, text);
            int top = 0, bottom = 0;
            Font_InkExtent(font, text, &top, &bottom);
            Font_DrawText(font, surface, 2, 3, text);
            Font_DrawText(font, surface, -30, 20, text);
        }
        Font_LineHeight(font);
        Font_Baseline(font);
        Font_CentreY(font, 0, 20);
        Font_Free(font);
    }
    FuzzGame_Clear();
    return 0;
}
