/*
 * Blacks out the canvas, draws up to two centred lines and presents the result, keeping its font
 * between calls.
 */
#include "screens/stand_in.h"

#include <SDL.h>

#include "data/canvas.h"
#include "data/font.h"

namespace {

constexpr const char *kNoticeFont = "data/fonts/b_times new roman (100)";

Font *s_font;
// Set before the load, so a missing font is not tried again on each call.
bool s_fontTried;

void DrawCentred(SDL_Surface *canvas, const char *text, int top, int height)
{
    const int x = (canvas->w - Font_TextWidth(s_font, text)) / 2;
    Font_DrawText(s_font, canvas, x < 0 ? 0 : x, Font_CentreY(s_font, top, height), text);
}

}  // namespace

void StandIn_DrawNotice(AppContext *app, const char *line, const char *hint)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas)
        return;
    if (!s_fontTried) {
        s_fontTried = true;
        s_font = Font_Load(kNoticeFont, UI_GetPixelFormat());
    }
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 255));
    if (s_font) {
        const int lineHeight = Font_LineHeight(s_font);
        const int middle = canvas->h / 2;
        // The first line ends at the middle and the second starts half a line below it: on a
        // canvas 480 high with lines of 40, they span 200-240 and 260-300.
        if (line)
            DrawCentred(canvas, line, middle - lineHeight, lineHeight);
        if (hint)
            DrawCentred(canvas, hint, middle + lineHeight / 2, lineHeight);
    }
    UI_PresentCanvasSurface(app);
}

void StandIn_Release(void)
{
    if (s_font)
        Font_Free(s_font);
    s_font = nullptr;
    s_fontTried = false;
}
