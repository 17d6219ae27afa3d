#include "ingame/overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "data/canvas.h"
#include "data/font.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/messages.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

struct OverlayFont {
    const Font *measured;
    int advance[256];
    int8_t kerning[52][52];
};

Font *s_regular;
Font *s_bold;
OverlayFont s_fonts[2];
constexpr OverlayRgb kBox{14, 11, 8};
constexpr OverlayRgb kParchment{238, 218, 170};

int LetterIndex(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
    return -1;
}

int AdvanceOf(int which, unsigned char c)
{
    return s_fonts[which].measured ? s_fonts[which].advance[c] : 6;
}

float Linear(uint8_t byte)
{
    const float v = byte / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

int MsgOverlay_ScaleForHeight(int canvasHeight)
{
    return int(std::clamp<int64_t>((4 * int64_t(canvasHeight) + 270) / 540, 5, 16));
}

int MsgOverlay_LinesThatFit(int canvasHeight, int scale)
{
    if (scale <= 0) return 0;
    return int((((int64_t(canvasHeight) - 8 * scale) * 4 - 32) / scale - 19) / 18);
}

int MsgOverlay_FadeAlpha(int scrollSeconds, int64_t ageMs)
{
    const int64_t remaining = int64_t(std::clamp(scrollSeconds, 0, 20)) * 1000 + 1000 - ageMs;
    if (remaining >= 500) return 255;
    if (remaining <= 0) return 0;
    return int(remaining * 255 / 500);
}

// ---- Fonts and measures ----

int MsgOverlay_LoadFonts(const SDL_PixelFormat *format)
{
    MsgOverlay_FreeFonts();
    s_regular = Font_Load("data/fonts/ig_times new roman (100)", format);
    s_bold = Font_Load("data/fonts/b_times new roman (100b)", format);
    return s_regular ? 0 : -1;
}

void MsgOverlay_FreeFonts(void)
{
    if (s_regular) Font_Free(s_regular);
    if (s_bold) Font_Free(s_bold);
    s_regular = s_bold = nullptr;
    std::memset(s_fonts, 0, sizeof s_fonts);
}

const Font *MsgOverlay_Font(int which) { return which == 1 && s_bold ? s_bold : s_regular; }

void MsgOverlay_MeasureFont(int which)
{
    if (which < 0 || which > 1) return;
    const Font *font = MsgOverlay_Font(which);
    OverlayFont &f = s_fonts[which];
    if (!font) {
        f.measured = nullptr;
        return;
    }
    if (f.measured == font && f.advance[' '] != 0) return;
    f.measured = font;
    char one[2] = {0, 0};
    for (int c = 1; c < 256; ++c) {
        one[0] = char(c);
        f.advance[c] = Font_TextWidth(font, one);
    }
    char pair[3] = {0, 0, 0};
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b) {
            pair[0] = char(a < 26 ? 'A' + a : 'a' + a - 26);
            pair[1] = char(b < 26 ? 'A' + b : 'a' + b - 26);
            const int k = Font_TextWidth(font, pair) - f.advance[(unsigned char)pair[0]] -
                          f.advance[(unsigned char)pair[1]];
            f.kerning[a][b] = int8_t(std::clamp(k, -100, 100));
        }
}

int MsgOverlay_CharAdvance(const char *text, int length, int position, int nameLength)
{
    if (!text || position < 0 || position >= length) return 0;
    const int which = position < nameLength ? 1 : 0;
    const unsigned char c = static_cast<unsigned char>(text[position]);
    int advance = AdvanceOf(which, c);
    if (position + 1 < length && s_fonts[which].measured) {
        const int a = LetterIndex(c), b = LetterIndex(static_cast<unsigned char>(text[position + 1]));
        if (a >= 0 && b >= 0) advance += s_fonts[which].kerning[a][b];
    }
    return advance;
}

int MsgOverlay_TextWidth(const char *text, int length, int nameLength)
{
    int width = 0;
    for (int i = 0; i < length; ++i) width += MsgOverlay_CharAdvance(text, length, i, nameLength);
    return width;
}

// ---- Colours ----

float Colour_Luminance(OverlayRgb c)
{
    return 0.2126f * Linear(c.r) + 0.7152f * Linear(c.g) + 0.0722f * Linear(c.b);
}

int Colour_LinearToSrgb8(float v)
{
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return std::clamp(int(255 * e + 0.5f), 0, 255);
}

void Colour_LiftToLuminance(OverlayRgb *out, OverlayRgb colour, float target)
{
    if (!out) return;
    const float l = Colour_Luminance(colour);
    if (l >= target) {
        *out = colour;
        return;
    }
    const float x = std::min((target + 0.004f - l) / (1 - l), 1.0f);
    auto lift = [x](uint8_t byte) { return uint8_t(Colour_LinearToSrgb8(Linear(byte) * (1 - x) + x)); };
    *out = OverlayRgb{lift(colour.r), lift(colour.g), lift(colour.b)};
}

void MsgOverlay_PlayerColours(OverlayRgb playerColour, int hasPlayer, OverlayRgb *name, OverlayRgb *text)
{
    OverlayRgb n = kParchment, t = kParchment;
    if (hasPlayer) {
        Colour_LiftToLuminance(&n, playerColour, 0.34f);
        const float target = std::max(std::min(Colour_Luminance(n) + 0.12f, 0.92f), 0.64f);
        Colour_LiftToLuminance(&t, playerColour, target);
    }
    if (name) *name = n;
    if (text) *text = t;
}

// ---- Pixels ----

uint32_t MsgOverlay_BlendPixel(uint32_t pixel, const SDL_PixelFormat *format, OverlayRgb c, int alpha)
{
    if (!format || alpha < 1) return pixel;
    const int a = std::min(alpha, 255);
    uint8_t r = 0, g = 0, b = 0, d = 255;
    SDL_GetRGBA(pixel, format, &r, &g, &b, &d);
    if (!format->Amask) d = 255;
    if (a < 255 && d > 0) {
        const int h = (255 - a) * d / 255;
        const int sum = a + h;
        auto mix = [&](int src, int dst) { return uint8_t((src * a + dst * h) / sum); };
        return SDL_MapRGBA(format, mix(c.r, r), mix(c.g, g), mix(c.b, b), uint8_t(sum));
    }
    return SDL_MapRGBA(format, c.r, c.g, c.b, uint8_t(a));
}

static void BlendAt(SDL_Surface *s, int px, int py, OverlayRgb c, int alpha)
{
    SDL_Rect clip;
    SDL_GetClipRect(s, &clip);
    if (px < clip.x || py < clip.y || px >= clip.x + clip.w || py >= clip.y + clip.h) return;
    uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + int64_t(py) * s->pitch);
    row[px] = MsgOverlay_BlendPixel(row[px], s->format, c, alpha);
}

void MsgOverlay_FillRoundedBox(SDL_Surface *s, int x, int y, int w, int h, int r, OverlayRgb colour, int alpha)
{
    if (!s || !s->pixels || s->format->BytesPerPixel != 4 || w <= 0 || h <= 0) return;
    if (h < 2 * r) r = h / 2;
    const int c = w < 2 * r ? w / 2 : r;
    SDL_Rect clip;
    SDL_GetClipRect(s, &clip);
    const int x0 = std::max(x, clip.x), x1 = std::min<int64_t>(int64_t(x) + w, clip.x + clip.w);
    const int y0 = std::max(y, clip.y), y1 = std::min<int64_t>(int64_t(y) + h, clip.y + clip.h);
    auto zone = [c](int p, int start, int size) {
        if (p < start + c) return c - (p - start);
        if (p >= start + size - c) return p - (start + size - c) + 1;
        return 0;
    };
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const int dx = zone(px, x, w), dy = zone(py, y, h);
            int coverage = 255;
            if (dx && dy) {
                const float dist = std::sqrt((dx - 0.5f) * (dx - 0.5f) + (dy - 0.5f) * (dy - 0.5f));
                coverage = int(255 * std::clamp(c + 0.5f - dist, 0.0f, 1.0f));
                if (coverage <= 0) continue;
            }
            BlendAt(s, px, py, colour, coverage * alpha / 255);
        }
}

void Image_Scale2x(const uint32_t *image, int w, int h, uint32_t *out)
{
    if (!image || !out || w <= 0 || h <= 0) return;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0u : image[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t e = at(x, y), b = at(x, y - 1), d = at(x - 1, y), f = at(x + 1, y), hh = at(x, y + 1);
            uint32_t *o = out + size_t(2 * y) * (2 * w) + 2 * x;
            o[0] = d == b && b != f && d != hh ? d : e;
            o[1] = b == f && b != d && f != hh ? f : e;
            o[2 * w] = d == hh && d != b && hh != f ? d : e;
            o[2 * w + 1] = hh == f && f != b && hh != d ? f : e;
        }
}

// ---- Text ----

// Glyphs are the font's own, enlarged by s / 4 (nearest) and tinted; the
// ink is the font's light pixels over a cleared surface.
int MsgOverlay_DrawText(SDL_Surface *surface, int x, int y, const char *text, int length, int nameLength,
                     OverlayRgb nameColour, OverlayRgb colour, int alpha, int scale)
{
    if (!text || length <= 0 || scale <= 0) return 0;
    int64_t sum = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const int which = i < nameLength ? 1 : 0;
        const Font *font = MsgOverlay_Font(which);
        const int pen = int(x + (scale * sum + 2) / 4);
        if (surface && font && ch >= 33 && ch <= 126 && surface->format->BytesPerPixel == 4) {
            const int lh = std::max(Font_LineHeight(font), 1), adv = std::max(AdvanceOf(which, ch), 1);
            SDL_Surface *g = SDL_CreateRGBSurfaceWithFormat(0, adv + 4, lh + 4, 32, SDL_PIXELFORMAT_ARGB8888);
            if (g) {
                SDL_FillRect(g, nullptr, 0);
                const char one[2] = {char(ch), 0};
                Font_DrawText(font, g, 2, 2, one);
                const OverlayRgb tint = i < nameLength ? nameColour : colour;
                const int gw = g->w * scale / 4, gh = g->h * scale / 4;
                for (int gy = 0; gy < gh; ++gy)
                    for (int gx = 0; gx < gw; ++gx) {
                        const uint32_t p = static_cast<uint32_t *>(g->pixels)[(gy * 4 / scale) * (g->pitch / 4) + gx * 4 / scale];
                        const int a = int(p >> 24), sumRgb = int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255);
                        if (a && sumRgb > 383)
                            BlendAt(surface, pen + gx - 2 * scale / 4, y + gy - 2 * scale / 4, tint, alpha * a / 255);
                    }
                SDL_FreeSurface(g);
            }
        }
        sum += MsgOverlay_CharAdvance(text, length, i, nameLength);
    }
    return int(scale * sum / 4);
}

// ---- Clock ----

void MsgOverlay_FormatClock(char *out, size_t size, uint32_t ticks)
{
    if (!out || !size) return;
    std::snprintf(out, size, "Game Time : %02u:%02u:%02u", unsigned(ticks / 216000), unsigned(ticks / 3600 % 60),
                  unsigned(ticks / 60 % 60));
}

int MsgOverlay_ClockEnabled(void) { return InGame_Links().getSettingInt("DisplayOnScreenClock", 0) != 0; }

void MsgOverlay_DrawClock(SDL_Surface *surface, const char *text)
{
    if (!surface || !text || !s_regular) return;
    const int length = int(std::strlen(text));
    if (surface->format->BytesPerPixel != 4) {
        Font_DrawText(s_regular, surface, surface->w - Font_TextWidth(s_regular, text) - 138, 10, text);
        return;
    }
    const int s = MsgOverlay_ScaleForHeight(surface->h);
    MsgOverlay_MeasureFont(0);
    MsgOverlay_MeasureFont(1);
    const int b = s * MsgOverlay_TextWidth(text, length, 0) / 4;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    MsgOverlay_FillRoundedBox(surface, surface->w - b - s - 138, 10 - ((3 * s) >> 2), b + 2 * s, 17 * s / 4, 3 * s / 4,
                           kBox, 188);
    MsgOverlay_DrawText(surface, surface->w - b - 138, 10, text, length, 0, kParchment, kParchment, 255, s);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// ---- The log and the chat line ----

static void EntryColours(const MessageEntry &e, OverlayRgb *name, OverlayRgb *text)
{
    const bool player = e.player >= 1 && e.player <= 8;
    int colourIndex = 0;
    if (player)
        if (GameWorld *world = World_Get()) colourIndex = world->lineup.slots[e.player - 1].colour;
    const LineupColour &c = Lineup_GetColour(colourIndex);
    MsgOverlay_PlayerColours(OverlayRgb{c.r, c.g, c.b}, player, name, text);
}

static void DrawLog(SDL_Surface *canvas);

// The frame's call for the log (expired first) and the open chat line.
void Messages_Draw(AppContext *app)
{
    Messages_Expire(uint32_t(InGame_NowMs()));
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    DrawLog(canvas);
    Chat_DrawInputLine(app);
}

static void DrawLog(SDL_Surface *canvas)
{
    if (!s_regular) return;
    int count = 0;
    const WrappedLine *lines = Messages_GetLines(&count);
    if (canvas->format->BytesPerPixel != 4) {
        Messages_Layout(canvas->w, 4);
        lines = Messages_GetLines(&count);
        for (int i = 0; i < count; ++i) Font_DrawText(s_regular, canvas, 10, 23 + 18 * i, lines[i].text);
        return;
    }
    const int s = MsgOverlay_ScaleForHeight(canvas->h);
    Messages_Layout(canvas->w, s);
    lines = Messages_GetLines(&count);
    if (count == 0) return;
    const int fit = MsgOverlay_LinesThatFit(canvas->h, s);
    int first = 0;
    while (count - first > fit && first < count) {
        const int entry = lines[first].entry;
        while (first < count && lines[first].entry == entry) ++first;
    }
    const int scroll = std::clamp(InGame_Links().getSettingInt("TextScrollTime", 5), 0, 20);
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    for (int i = first; i < count;) {
        int j = i;
        while (j < count && lines[j].entry == lines[i].entry) ++j;
        const MessageEntry *e = Messages_GetEntry(lines[i].entry);
        const int alpha = e ? MsgOverlay_FadeAlpha(scroll, int32_t(Messages_Now() - uint32_t(e->time))) : 0;
        if (alpha > 0) {
            OverlayRgb name, text;
            EntryColours(*e, &name, &text);
            const OverlayRgb rest = e->nameLength > 0 ? text : name;
            const int indent = (e->player >= 1 && e->player <= 8 ? 31 : 10) * s / 4;
            int widest = 0;
            for (int k = i; k < j; ++k)
                widest = std::max(widest, s * MsgOverlay_TextWidth(lines[k].text, int(std::strlen(lines[k].text)),
                                                                lines[k].nameChars) / 4);
            const int r0 = i - first, r1 = j - first;
            const int top = s * (18 * r0 + 19) / 4, bottom = s * (18 * r1 + 18) / 4;
            MsgOverlay_FillRoundedBox(canvas, 6 * s / 4, top, 5 * s / 4 - 6 * s / 4 + widest + indent, bottom - top,
                                   3 * s / 4, kBox, alpha * 188 / 255);
            for (int k = i; k < j; ++k)
                MsgOverlay_DrawText(canvas, indent, s * (18 * (k - first) + 23) / 4, lines[k].text,
                                 int(std::strlen(lines[k].text)), lines[k].nameChars, name, rest, alpha, s);
        }
        i = j;
    }
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
}

void Chat_DrawInputLine(AppContext *)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas || !Chat_IsOpen()) return;
    int caret = 0;
    const char *text = Chat_GetText(&caret);
    const bool scaled = s_regular && canvas->format->BytesPerPixel == 4;
    const int s = scaled ? MsgOverlay_ScaleForHeight(canvas->h) : 4;
    const int W = canvas->w, H = canvas->h;
    const int boxW = std::max(512, std::min(W - 147, 128 * s)), boxY = H - 8 * s - 8;
    if (!scaled) {
        SDL_Rect box{9, boxY, boxW, 8 * s};
        SDL_FillRect(canvas, &box, SDL_MapRGBA(canvas->format, 0, 0, 0, 200));
        if (s_regular) {
            const int lh = Font_LineHeight(s_regular) > 0 ? Font_LineHeight(s_regular) : 16;
            Font_DrawText(s_regular, canvas, 19, (32 - lh) / 2 + H - 40, text);
        }
        return;
    }
    MsgOverlay_MeasureFont(0);
    const int b = s < 8 ? 1 : 2;
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    MsgOverlay_FillRoundedBox(canvas, 9, boxY, boxW, 8 * s, s, OverlayRgb{150, 124, 72}, 230);
    MsgOverlay_FillRoundedBox(canvas, 9 + b, boxY + b, boxW - 2 * b, 8 * s - 2 * b, s - b, kBox, 240);
    const int p = 10 * s / 4;
    const int length = int(std::strlen(text));
    const int c = s * MsgOverlay_TextWidth(text, caret, 0) / 4;
    const int scrollX = c > boxW - 2 * p ? c - (boxW - 2 * p) : 0;
    const int ty = H - 8 * s + (8 * s - 13 * s / 4) / 2 - 8;
    SDL_Rect old;
    SDL_GetClipRect(canvas, &old);
    SDL_Rect inner{9 + b, boxY + b, boxW - 2 * b, 8 * s - 2 * b};
    SDL_SetClipRect(canvas, &inner);
    MsgOverlay_DrawText(canvas, 9 + p - scrollX, ty, text, length, 0, OverlayRgb{244, 240, 232}, OverlayRgb{244, 240, 232},
                     255, s);
    SDL_SetClipRect(canvas, &old);
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    SDL_Rect caretBox{9 + p + c - scrollX, ty + s / 4, b, 11 * s / 4};
    SDL_FillRect(canvas, &caretBox, SDL_MapRGBA(canvas->format, 230, 210, 160, 255));
}
