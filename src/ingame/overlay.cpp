/*
 * Draws the in-game message log, the chat input line, side logos and the game clock onto an SDL
 * surface, at a size that follows the canvas height. Sizes are in quarters: scale 4 is the bitmap
 * font's own size and 8 is double. Text is measured once at the font's size and the widths are
 * multiplied by scale/4, while glyph and logo pictures are enlarged and cached for the current
 * scale. MsgOverlay_SetScale ties these caches together and must run before widths, glyphs or
 * logos are used. The drawing code writes pixels directly, so the callers lock the surface first.
 */
#include "ingame/overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "data/canvas.h"
#include "core/mem.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/vfs.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/messages.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Widths at the font's own size. Kerning is indexed by LetterIndex, A-Z as 0 to 25 and a-z as 26
// to 51, first letter then second. A null measured pointer means the tables hold nothing usable,
// and AdvanceOf then answers 6 for any character.
struct OverlayFont {
    const Font *measured;
    int advance[256];
    int8_t kerning[52][52];
};

Font *s_regular;
Font *s_bold;
// Slot 0 is the regular face for message text, slot 1 the bold face for the name at the start of a
// line.
OverlayFont s_fonts[2];
MsgOverlayDrawRecorder s_recorder;
void *s_recorderUser;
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

// Decodes an sRGB byte to linear light, from 0 to 1. Luminance sums and colour mixing need linear
// values, because the stored bytes are not proportional to light.
float Linear(uint8_t byte)
{
    const float v = byte / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

int MsgOverlay_ScaleForHeight(int canvasHeight)
{
    // Rounds 4 * height / 540 to the nearest quarter step, then keeps it from 5 to 16. A height of
    // 1080 gives 4590 / 540 = 8, double size; 540 gives 4, which is raised to 5.
    return int(std::clamp<int64_t>((4 * int64_t(canvasHeight) + 270) / 540, 5, 16));
}

int MsgOverlay_LinesThatFit(int canvasHeight, int scale)
{
    if (scale <= 0) return 0;
    // Turns the room above the chat box, whose top is at height - 8 * scale - 8, into quarter
    // units, takes off the 19 above the first row and divides by 18 per row. Height 1080 at scale
    // 8: 4032 / 8 = 504, less 19 is 485, so 26 lines. The result can be zero or negative on a tiny
    // canvas, and DrawLog then drops all lines.
    return int((((int64_t(canvasHeight) - 8 * scale) * 4 - 32) / scale - 19) / 18);
}

int MsgOverlay_FadeAlpha(int scrollSeconds, int64_t ageMs)
{
    // A message lives for the scroll time plus one second and fades over its last half second.
    // With 5 seconds it is solid up to an age of 5500 ms, has alpha 127 at 5750 and is gone at
    // 6000.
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
    // Just the regular face is required. Without the bold one, MsgOverlay_Font hands out the
    // regular face for names too.
    return s_regular ? 0 : -1;
}

void MsgOverlay_FreeFonts(void)
{
    if (s_regular) Font_Free(s_regular);
    if (s_bold) Font_Free(s_bold);
    s_regular = s_bold = nullptr;
    // Clearing the measured pointers matters on a reload: a new font may get the address of the
    // freed one, and MsgOverlay_MeasureFont would then keep the old widths.
    std::memset(s_fonts, 0, sizeof s_fonts);
    MsgOverlay_FreeGlyphs();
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
    // Makes repeated calls cheap, since MsgOverlay_SetScale calls this on each draw. The width of
    // the space must be non-zero for the table to count as filled.
    if (f.measured == font && f.advance[' '] != 0) return;
    f.measured = font;
    char one[2] = {0, 0};
    // Starts at 1 because character 0 would end the string; its advance stays 0.
    for (int c = 1; c < 256; ++c) {
        one[0] = char(c);
        f.advance[c] = Font_TextWidth(font, one);
    }
    char pair[3] = {0, 0, 0};
    for (int a = 0; a < 52; ++a)
        for (int b = 0; b < 52; ++b) {
            pair[0] = char(a < 26 ? 'A' + a : 'a' + a - 26);
            pair[1] = char(b < 26 ? 'A' + b : 'a' + b - 26);
            // Kerning is what the pair's width differs by from its two single widths: a pair 20
            // wide made of two letters 11 wide gives -2. The clamp keeps the value within int8_t.
            const int k = Font_TextWidth(font, pair) - f.advance[(unsigned char)pair[0]] -
                          f.advance[(unsigned char)pair[1]];
            f.kerning[a][b] = int8_t(std::clamp(k, -100, 100));
        }
}

// Advance of one character at the font's own size, 0 when the position is outside the text. The
// first nameLength characters use the bold tables. Kerning toward the next character is added when
// both are ASCII letters, so a digit, space or last character gets its plain width.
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
    // Written as a negated test so that NaN also ends up as 0 and never reaches the conversion to
    // int.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return std::clamp(int(255 * e + 0.5f), 0, 255);
}

// Mixes the colour with white in linear light until it reaches the target luminance; a colour
// already bright enough is passed through unchanged. The target must be below 1, which also keeps
// the divisor 1 - l above zero.
void Colour_LiftToLuminance(OverlayRgb *out, OverlayRgb colour, float target)
{
    if (!out) return;
    const float l = Colour_Luminance(colour);
    if (l >= target) {
        *out = colour;
        return;
    }
    // Mixing a share x of white raises the luminance to l + x * (1 - l), so x is solved from that.
    // The extra 0.004 covers rounding to bytes. Pure blue has l = 0.0722; for a target of 0.34, x
    // is about 0.293 and the result is (147, 147, 255).
    const float x = std::min((target + 0.004f - l) / (1 - l), 1.0f);
    auto lift = [x](uint8_t byte) { return uint8_t(Colour_LinearToSrgb8(Linear(byte) * (1 - x) + x)); };
    *out = OverlayRgb{lift(colour.r), lift(colour.g), lift(colour.b)};
}

void MsgOverlay_PlayerColours(OverlayRgb playerColour, int hasPlayer, OverlayRgb *name, OverlayRgb *text)
{
    OverlayRgb n = kParchment, t = kParchment;
    if (hasPlayer) {
        Colour_LiftToLuminance(&n, playerColour, 0.34f);
        // The text is made lighter than the name by 0.12 in luminance, but held between 0.64 and
        // 0.92. A dark player colour gives a name near 0.34 and text at 0.64, both lifted from the
        // same player colour so the hue stays related.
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
    // A format without an alpha channel counts as opaque, whatever SDL reports for the missing
    // bits.
    if (!format->Amask) d = 255;
    if (a < 255 && d > 0) {
        // Source-over with unmultiplied colours: h is the share of the old pixel still showing and
        // sum the new alpha. Alpha 128 over an opaque pixel gives h = 127 and sum = 255; over one
        // with alpha 128 it gives h = 63 and sum = 191. A fully transparent old pixel skips the
        // mix, so its colour leaves no trace.
        const int h = (255 - a) * d / 255;
        const int sum = a + h;
        auto mix = [&](int src, int dst) { return uint8_t((src * a + dst * h) / sum); };
        return SDL_MapRGBA(format, mix(c.r, r), mix(c.g, g), mix(c.b, b), uint8_t(sum));
    }
    return SDL_MapRGBA(format, c.r, c.g, c.b, uint8_t(a));
}

// Blends one pixel if it lies in the clip rectangle. SDL keeps that rectangle inside the surface,
// so this is also the bounds check. The surface must have 4 bytes per pixel and be locked when SDL
// requires it; neither is checked here.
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
    if (s_recorder) s_recorder(s_recorderUser, nullptr, 0, x, y, w, h);
    // The corner radius shrinks to half the height, then half the width, so opposite corners
    // cannot overlap in a small box.
    if (h < 2 * r) r = h / 2;
    const int c = w < 2 * r ? w / 2 : r;
    SDL_Rect clip;
    SDL_GetClipRect(s, &clip);
    const int x0 = std::max(x, clip.x), x1 = std::min<int64_t>(int64_t(x) + w, clip.x + clip.w);
    const int y0 = std::max(y, clip.y), y1 = std::min<int64_t>(int64_t(y) + h, clip.y + clip.h);
    // Tells how deep a coordinate is inside a corner band, from 1 next to the straight part to c
    // at the outer edge, and 0 between the bands. A pixel is in a corner when both axes give
    // non-zero.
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
                // Distance from the pixel's centre to the centre of the corner circle, turned into
                // a one-pixel soft edge. With c = 6, the pixel at depth (6, 1) is 5.52 away and
                // gets coverage 249, while the outermost one at (6, 6) is 7.78 away and is
                // skipped.
                const float dist = std::sqrt((dx - 0.5f) * (dx - 0.5f) + (dy - 0.5f) * (dy - 0.5f));
                coverage = int(255 * std::clamp(c + 0.5f - dist, 0.0f, 1.0f));
                if (coverage <= 0) continue;
            }
            BlendAt(s, px, py, colour, coverage * alpha / 255);
        }
}

// Doubles a picture with the Scale2x rule, which smooths diagonal steps without making new
// colours. out must have room for 4 * w * h pixels and must not be the source. Neighbours beyond
// the edge read as 0, so shapes touching the border are rounded against transparency.
void Image_Scale2x(const uint32_t *image, int w, int h, uint32_t *out)
{
    if (!image || !out || w <= 0 || h <= 0) return;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0u : image[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t e = at(x, y), b = at(x, y - 1), d = at(x - 1, y), f = at(x + 1, y), hh = at(x, y + 1);
            uint32_t *o = out + size_t(2 * y) * (2 * w) + 2 * x;
            // A quarter takes the neighbour's colour when the two neighbours touching it agree and
            // neither matches its opposite side; otherwise it keeps the centre pixel. This leaves
            // straight edges and single lines alone.
            o[0] = d == b && b != f && d != hh ? d : e;
            o[1] = b == f && b != d && f != hh ? f : e;
            o[2 * w] = d == hh && d != b && hh != f ? d : e;
            o[2 * w + 1] = hh == f && f != b && hh != d ? f : e;
        }
}

// ---- Enlarging ----

namespace {

// Channels of a pixel in the format (ARGB8888 without one).
void Channels(uint32_t p, const SDL_PixelFormat *format, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    if (format) {
        SDL_GetRGBA(p, format, r, g, b, a);
        if (!format->Amask) *a = 255;
        return;
    }
    *a = uint8_t(p >> 24), *r = uint8_t(p >> 16), *g = uint8_t(p >> 8), *b = uint8_t(p);
}

uint32_t Pack(const SDL_PixelFormat *format, int r, int g, int b, int a)
{
    if (format) return SDL_MapRGBA(format, uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Division rounding toward minus infinity, for positive b: -5 / 4 gives -2, where plain C++ gives
// -1. Without it, pixels left of or above the origin would be shifted. Negating both the input and
// the result gives a ceiling.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Enlarges a picture by s / 4, placed at an offset from an origin that stays fixed, such as a
// glyph's pen point. The caller owns the returned buffer and frees it with Mem_Free. On failure
// the result is null and the sizes are 0, but outX and outY are not touched.
uint32_t *Image_ScaleQuarters(const uint32_t *image, int w, int h, int xOffset, int yOffset, int s,
                              const SDL_PixelFormat *format, int *outW, int *outH, int *outX, int *outY)
{
    if (outW) *outW = 0;
    if (outH) *outH = 0;
    if (!image || w <= 0 || h <= 0 || s <= 0 || w > 4096 || h > 4096) return nullptr;
    // Scale2x twice: the 4x picture the samples are read from.
    const int w2 = 2 * w, h2 = 2 * h, w4 = 4 * w, h4 = 4 * h;
    uint32_t *twice = static_cast<uint32_t *>(Mem_Alloc(size_t(w2) * h2 * 4));
    uint32_t *four = static_cast<uint32_t *>(Mem_Alloc(size_t(w4) * h4 * 4));
    if (!twice || !four) {
        Mem_Free(twice);
        Mem_Free(four);
        return nullptr;
    }
    Image_Scale2x(image, w, h, twice);
    Image_Scale2x(twice, w2, h2, four);
    Mem_Free(twice);
    // Floor for the near edges and ceiling for the far ones, so partly covered border pixels are
    // kept. Width 10 at offset -1 and s = 5 runs from floor(-1.25) = -2 to ceil(11.25) = 12, which
    // makes 14 columns.
    const int64_t p0 = FloorDiv(int64_t(xOffset) * s, 4), q0 = FloorDiv(int64_t(yOffset) * s, 4);
    const int64_t p1 = -FloorDiv(-(int64_t(w) + xOffset) * s, 4), q1 = -FloorDiv(-(int64_t(h) + yOffset) * s, 4);
    const int ow = int(p1 - p0), oh = int(q1 - q0);
    uint32_t *out = ow > 0 && oh > 0 ? static_cast<uint32_t *>(Mem_Alloc(size_t(ow) * oh * 4)) : nullptr;
    if (!out) {
        Mem_Free(four);
        return nullptr;
    }
    // Sample positions in sixteenths of an output pixel, the middles of four equal parts. Each
    // output pixel averages a 4 by 4 grid of them.
    static const int kSample[4] = {2, 6, 10, 14};
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int64_t sr = 0, sg = 0, sb = 0, sa = 0;
            for (int l : kSample)
                for (int k : kSample) {
                    // Maps a sample to a column of the 4x picture, where one output pixel spans 16
                    // / s columns. At s = 8 with no offset, output column 1 reads columns 2, 2, 3
                    // and 3.
                    const int64_t col = FloorDiv(16 * (p0 + x) + k, s) - 4 * int64_t(xOffset);
                    const int64_t row = FloorDiv(16 * (q0 + y) + l, s) - 4 * int64_t(yOffset);
                    if (col < 0 || row < 0 || col >= w4 || row >= h4) continue;
                    uint8_t r, g, b, a;
                    Channels(four[row * w4 + col], format, &r, &g, &b, &a);
                    // Colours are weighted by alpha so that transparent samples do not darken the
                    // edges. Samples outside the picture add nothing, yet alpha is still divided
                    // by all 16, which makes the border fade out.
                    sr += r * a, sg += g * a, sb += b * a, sa += a;
                }
            out[size_t(y) * ow + x] = sa ? Pack(format, int(sr / sa), int(sg / sa), int(sb / sa), int(sa / 16))
                                         : Pack(format, 0, 0, 0, 0);
        }
    Mem_Free(four);
    if (outW) *outW = ow;
    if (outH) *outH = oh;
    if (outX) *outX = int(p0);
    if (outY) *outY = int(q0);
    return out;
}

// ---- Glyphs ----

namespace {

// Two alpha masks of w by h bytes, owned by the glyph: the letter itself and its widened outline.
// x and y place their top left corner relative to the pen. A null coverage means there is nothing
// to draw.
struct GlyphImage {
    uint8_t *coverage, *outline;
    int w, h, x, y;
};

GlyphImage s_glyphs[2][127];
// The scale the cached glyphs and logos were made for; 0 means the glyphs must be built again.
int s_scale;
constexpr OverlayRgb kOutline{6, 5, 4};

void FreeGlyph(GlyphImage &g)
{
    Mem_Free(g.coverage);
    Mem_Free(g.outline);
    g = GlyphImage{};
}

}  // namespace

void MsgOverlay_FreeGlyphs(void)
{
    for (auto &font : s_glyphs)
        for (GlyphImage &g : font) FreeGlyph(g);
    s_scale = 0;
}

// Builds a glyph by drawing the character with the bitmap font, keeping its light pixels as a
// mask, enlarging the mask and spreading it into an outline. The old glyph is freed first, so a
// failure on the way leaves an empty slot and the character just takes up its width.
void MsgOverlay_BuildGlyph(int which, int c, int s)
{
    if (which < 0 || which > 1 || c < 33 || c > 126 || s <= 0) return;
    GlyphImage &glyph = s_glyphs[which][c];
    FreeGlyph(glyph);
    const Font *font = MsgOverlay_Font(which);
    if (!font) return;
    // A margin around the pen point, so ink that reaches left of it or above the line is not cut
    // off. It is subtracted again when the mask is enlarged.
    const int p = Font_LineHeight(font) + 2;
    const char one[2] = {char(c), 0};
    const int advance = std::max(Font_TextWidth(font, one), 0);
    SDL_Surface *g = SDL_CreateRGBSurfaceWithFormat(0, 2 * p + advance, 3 * p, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!g) return;
    SDL_FillRect(g, nullptr, 0);
    Font_DrawText(font, g, p, p, one);
    // The ink: opaque and light pixels.
    auto ink = [&](int x, int y) {
        // Light means a channel sum above 383, half of the 765 of white. Darker pixels the font
        // draws are left out, as the outline is made separately below.
        const uint32_t v = static_cast<const uint32_t *>(g->pixels)[size_t(y) * (g->pitch / 4) + x];
        return (v >> 24) != 0 && int((v >> 16) & 255) + int((v >> 8) & 255) + int(v & 255) > 383;
    };
    int x0 = g->w, y0 = g->h, x1 = -1, y1 = -1;
    for (int y = 0; y < g->h; ++y)
        for (int x = 0; x < g->w; ++x)
            if (ink(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) {
        SDL_FreeSurface(g);
        return;
    }
    // The bounds are inclusive and a clear border of one pixel is added on both sides: ink in
    // columns 12 to 17 gives 17 - 12 + 3 = 8. The border is why the offset passed below is x0 - p
    // - 1.
    const int mw = x1 - x0 + 3, mh = y1 - y0 + 3;
    uint32_t *mask = static_cast<uint32_t *>(Mem_Calloc(size_t(mw) * mh, 4));
    if (!mask) {
        SDL_FreeSurface(g);
        return;
    }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (ink(x, y)) mask[size_t(y - y0 + 1) * mw + (x - x0 + 1)] = 0xFFFFFFFFu;
    SDL_FreeSurface(g);
    int ew = 0, eh = 0, ex = 0, ey = 0;
    uint32_t *big = Image_ScaleQuarters(mask, mw, mh, x0 - p - 1, y0 - p - 1, s, nullptr, &ew, &eh, &ex, &ey);
    Mem_Free(mask);
    if (!big) return;
    // The outline: a disc of radius e around every covered pixel.
    const float e = 0.075f * s + 0.55f;
    // The margin r is wider than the disc, so the outline is not cut at the mask's edge. At scale
    // 8, e is 1.15 and r is 3; the weights are 256 in the centre, 166 at distance 1 and 60 on the
    // diagonal, fading to 0 at distance 2.
    const int k = int(std::ceil(e)), r = k + 1;
    struct Tap {
        int dx, dy, weight;
    } taps[64];
    int tapCount = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const float v = std::clamp(e + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
            const int weight = int(256 * v);
            if (weight <= 0) continue;
            // Guards the fixed tap array: a larger disc gives up and leaves the glyph empty. Scale
            // 16, the highest that MsgOverlay_ScaleForHeight returns, needs 21 taps.
            if (tapCount == 63) {
                Mem_Free(big);
                return;
            }
            taps[tapCount++] = Tap{dx, dy, weight};
        }
    const int gw = ew + 2 * r, gh = eh + 2 * r;
    glyph.coverage = static_cast<uint8_t *>(Mem_Calloc(size_t(gw) * gh, 1));
    glyph.outline = static_cast<uint8_t *>(Mem_Calloc(size_t(gw) * gh, 1));
    if (!glyph.coverage || !glyph.outline) {
        Mem_Free(big);
        FreeGlyph(glyph);
        return;
    }
    for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew; ++x) glyph.coverage[size_t(y + r) * gw + (x + r)] = uint8_t(big[size_t(y) * ew + x] >> 24);
    Mem_Free(big);
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            const int cov = glyph.coverage[size_t(y) * gw + x];
            if (!cov) continue;
            for (int t = 0; t < tapCount; ++t) {
                const int ox = x + taps[t].dx, oy = y + taps[t].dy;
                if (ox < 0 || oy < 0 || ox >= gw || oy >= gh) continue;
                uint8_t &o = glyph.outline[size_t(oy) * gw + ox];
                // Takes the strongest tap instead of adding them up, so overlapping discs stay
                // within a byte and the outline keeps an even strength.
                o = uint8_t(std::max<int>(o, cov * taps[t].weight / 256));
            }
        }
    glyph.w = gw;
    glyph.h = gh;
    glyph.x = ex - r;
    glyph.y = ey - r;
}

// Brings widths, glyphs and logos in line with a scale. Called again with the same scale it does
// little more than check the fonts. A new scale rebuilds the printable ASCII glyphs of both faces
// at once, while logos are remade when next asked for.
void MsgOverlay_SetScale(int s)
{
    MsgOverlay_MeasureFont(0);
    MsgOverlay_MeasureFont(1);
    if (s == s_scale) return;
    MsgOverlay_FreeGlyphs();
    MsgOverlay_FreeLogos();
    // Must follow MsgOverlay_FreeGlyphs, which resets the scale to 0.
    s_scale = s;
    if (!s_regular) return;
    for (int which = 0; which < 2; ++which)
        for (int c = 33; c <= 126; ++c) MsgOverlay_BuildGlyph(which, c, s);
}

// Draws one line with its top left at x, y and returns its width in pixels. The first nameLength
// characters are bold in nameColour. Without a 4-byte surface nothing is drawn, but the width is
// still returned from the tables as last measured.
int MsgOverlay_DrawText(SDL_Surface *surface, int x, int y, const char *text, int length, int nameLength,
                     OverlayRgb nameColour, OverlayRgb colour, int alpha, int scale)
{
    if (!text || length <= 0 || scale <= 0) return 0;
    const bool pixels = surface && surface->pixels && surface->format->BytesPerPixel == 4;
    if (pixels) MsgOverlay_SetScale(scale);
    int64_t sum = 0;
    // Ink bounds only while a test records (read once: the blends below write
    // memory the compiler cannot tell from the recorder).
    const bool record = s_recorder != nullptr;
    int inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;
    bool inked = false;
    for (int i = 0; i < length; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const int which = i < nameLength ? 1 : 0;
        // Characters above 126 use slot 0, which MsgOverlay_BuildGlyph refuses to fill. They draw
        // nothing but still move the pen, as spaces do.
        const GlyphImage &g = ch <= 126 ? s_glyphs[which][ch] : s_glyphs[0][0];
        if (pixels && g.coverage) {
            // The pen comes from the unscaled total and is rounded once per character, so rounding
            // errors do not pile up along the line. A total of 7 at scale 5 gives 37 / 4 = 9 for
            // an exact 8.75.
            const int pen = int(x + (scale * sum + 2) / 4);
            const OverlayRgb tint = i < nameLength ? nameColour : colour;
            for (int gy = 0; gy < g.h; ++gy)
                for (int gx = 0; gx < g.w; ++gx) {
                    const size_t at = size_t(gy) * g.w + gx;
                    const int px = pen + g.x + gx, py = y + g.y + gy;
                    if (record && (g.outline[at] || g.coverage[at])) {
                        inkX0 = inked ? std::min(inkX0, px) : px;
                        inkY0 = inked ? std::min(inkY0, py) : py;
                        inkX1 = inked ? std::max(inkX1, px + 1) : px + 1;
                        inkY1 = inked ? std::max(inkY1, py + 1) : py + 1;
                        inked = true;
                    }
                    // The outline goes down before the letter, because its mask also covers the
                    // letter's own pixels. Its strength tops out at 235 of 255.
                    if (g.outline[at]) BlendAt(surface, px, py, kOutline, alpha * (g.outline[at] * 235 / 255) / 255);
                    if (g.coverage[at]) BlendAt(surface, px, py, tint, alpha * g.coverage[at] / 255);
                }
        }
        sum += MsgOverlay_CharAdvance(text, length, i, nameLength);
    }
    if (record && inked) s_recorder(s_recorderUser, text, length, inkX0, inkY0, inkX1 - inkX0, inkY1 - inkY0);
    return int(scale * sum / 4);
}

// The recorder is told of each box, with null text and its size before clipping, and of each text
// line with the bounds of its ink. A null recorder turns this off and drops the user pointer.
void MsgOverlay_SetDrawRecorder(MsgOverlayDrawRecorder recorder, void *user)
{
    s_recorder = recorder;
    s_recorderUser = recorder ? user : nullptr;
}

// ---- Side logos ----

namespace {

struct SideLogo {
    uint32_t *pixels;  // canvas format
    int w, h;
    // Set before the first attempt, so a logo that cannot be made is not looked up again on each
    // frame.
    uint8_t tried;
};

SideLogo s_logos[16][10];
PxaFile *s_logoFile;
uint32_t s_logoPalette[256];
// The layout the palette was mapped to (the canvas's, as the loader maps it).
SDL_PixelFormat *s_logoFormat;

}  // namespace

void MsgOverlay_FreeLogos(void)
{
    for (auto &side : s_logos)
        for (SideLogo &l : side) {
            Mem_Free(l.pixels);
            l = SideLogo{};
        }
}

int MsgOverlay_LoadLogos(void)
{
    MsgOverlay_UnloadLogos();
    const char *name = "colorlogos2";
    // One sprite file serves all sides: the last side that names one wins, and the default name
    // stays when none does.
    for (int side = 0; side < std::min(Sides_GetCount(), 16); ++side)
        if (const SideRecord *r = Sides_Get(side); r && r->logoSpriteFile[0]) name = r->logoSpriteFile;
    char sprite[96], palette[96];
    std::snprintf(sprite, sizeof sprite, "anims/%s.pxa", name);
    std::snprintf(palette, sizeof palette, "anims/%s.pcx", name);
    // A result of 0 means the file exists. If the sprite is not under anims/, both paths move to
    // data/anims/ together, so sprite and palette come from the same place.
    if (VFS_Exists(sprite) != 0) {
        std::snprintf(sprite, sizeof sprite, "data/anims/%s.pxa", name);
        std::snprintf(palette, sizeof palette, "data/anims/%s.pcx", name);
    }
    if (VFS_Exists(sprite) != 0 || UI_LoadPXAWithPalette(sprite, palette, &s_logoFile, s_logoPalette) != 0) return -1;
    const SDL_PixelFormat *canvas = UI_GetPixelFormat();
    s_logoFormat = SDL_AllocFormat(canvas ? canvas->format : Uint32(SDL_PIXELFORMAT_ABGR8888));
    if (!s_logoFormat) {
        MsgOverlay_UnloadLogos();
        return -1;
    }
    return 0;
}

void MsgOverlay_UnloadLogos(void)
{
    MsgOverlay_FreeLogos();
    if (s_logoFile) Pxa_Close(s_logoFile);
    s_logoFile = nullptr;
    if (s_logoFormat) SDL_FreeFormat(s_logoFormat);
    s_logoFormat = nullptr;
}

const OverlayLogo *MsgOverlay_GetSideLogo(int side, int colour)
{
    // One shared view, overwritten by the next successful call. Its pixels belong to the cache and
    // go away when the scale changes or the logos are freed, so callers should draw it at once and
    // not keep it.
    static OverlayLogo view;
    if (side < 0 || side > 15 || !s_logoFile) return nullptr;
    const int ci = std::max(colour, 0) % 10;
    SideLogo &l = s_logos[side][ci];
    if (!l.tried) {
        l.tried = 1;
        const SideRecord *r = Sides_Get(side);
        int32_t seq = r && r->logoArt[0] ? Pxa_FindSequence(s_logoFile, r->logoArt) : -1;
        // Falls back to the sequence at the side's own number when the side has no art name or the
        // file lacks that sequence.
        if (seq < 0) seq = Pxa_SequenceAt(s_logoFile, side);
        const int m = seq >= 0 ? Pxa_SequenceFrameCount(s_logoFile, seq) : 0;
        // A sequence with 12 frames or more has its colours starting at frame 2: colour 3 is frame
        // 5 there and frame 3 in a shorter one. A frame past the end leaves the logo empty.
        const int frame = m < 12 ? ci : ci + 2;
        int w = 0, h = 0;
        uint32_t *pixels = frame < m ? UI_PxaFrameRGBA(s_logoFile, seq, frame, s_logoPalette, &w, &h) : nullptr;
        if (pixels) {
            // The scale is 0 until MsgOverlay_SetScale has run, and Image_ScaleQuarters rejects 0,
            // so the logo is made at its own size or larger.
            l.pixels = Image_ScaleQuarters(pixels, w, h, 0, 0, std::max(s_scale, 4), s_logoFormat, &l.w, &l.h,
                                           nullptr, nullptr);
            Mem_Free(pixels);
        }
    }
    if (!l.pixels) return nullptr;
    view = OverlayLogo{l.pixels, l.w, l.h};
    return &view;
}

void MsgOverlay_DrawLogo(SDL_Surface *surface, int x, int y, const OverlayLogo *logo, int alpha)
{
    if (!surface || !logo || !logo->pixels || surface->format->BytesPerPixel != 4) return;
    const SDL_PixelFormat *format = s_logoFormat;
    for (int ly = 0; ly < logo->h; ++ly)
        for (int lx = 0; lx < logo->w; ++lx) {
            uint8_t r, g, b, a;
            // The pixels are unpacked with the format the logos were made in, which need not be
            // the surface's own.
            Channels(logo->pixels[size_t(ly) * logo->w + lx], format, &r, &g, &b, &a);
            if (a) BlendAt(surface, x + lx, y + ly, OverlayRgb{r, g, b}, alpha * a / 255);
        }
}

// ---- Clock ----

void MsgOverlay_FormatClock(char *out, size_t size, uint32_t ticks)
{
    if (!out || !size) return;
    // Ticks run at 60 per second, so 216000 make an hour and 3600 a minute. 223330 ticks print as
    // 01:02:02.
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
    // Has to come before the width is taken, since it also measures the fonts.
    MsgOverlay_SetScale(s);
    const int b = s * MsgOverlay_TextWidth(text, length, 0) / 4;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The text ends 138 pixels from the right edge, and the box reaches s pixels past it on both
    // sides.
    MsgOverlay_FillRoundedBox(surface, surface->w - b - s - 138, 10 - ((3 * s) >> 2), b + 2 * s, 17 * s / 4, 3 * s / 4,
                           kBox, 188);
    MsgOverlay_DrawText(surface, surface->w - b - 138, 10, text, length, 0, kParchment, kParchment, 255, s);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// ---- The log and the chat line ----

static void EntryColours(const MessageEntry &e, OverlayRgb *name, OverlayRgb *text, const OverlayLogo **logo)
{
    // Players 1 to 8 map to lineup slots 0 to 7. Other entries get the parchment colour and no
    // logo.
    const bool player = e.player >= 1 && e.player <= 8;
    int colourIndex = 0, side = -1;
    if (player)
        if (GameWorld *world = World_Get()) {
            colourIndex = world->lineup.slots[e.player - 1].colour;
            side = world->lineup.slots[e.player - 1].side;
        }
    const LineupColour &c = Lineup_GetColour(colourIndex);
    MsgOverlay_PlayerColours(OverlayRgb{c.r, c.g, c.b}, player, name, text);
    *logo = side >= 0 ? MsgOverlay_GetSideLogo(side, colourIndex) : nullptr;
}

static void DrawLog(SDL_Surface *canvas, int top);

// The frame's call for the log (expired first) and the open chat line.
void Messages_Draw(AppContext *app, int top)
{
    Messages_Expire(uint32_t(InGame_NowMs()));
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    DrawLog(canvas, top);
    Chat_DrawInputLine(app);
}

// The log from its first row down; below texts over the view it moves down
// by dy to start under them, and fewer lines fit above the chat line.
static void DrawLog(SDL_Surface *canvas, int top)
{
    if (!s_regular) return;
    int count = 0;
    const WrappedLine *lines = Messages_GetLines(&count);
    if (canvas->format->BytesPerPixel != 4) {
        // Surfaces without 4 bytes per pixel get the plain font: the layout runs at scale 4 and
        // rows are 18 pixels apart.
        Messages_Layout(canvas->w, 4);
        lines = Messages_GetLines(&count);
        const int dy = std::max(0, top - 23);
        for (int i = 0; i < count; ++i) Font_DrawText(s_regular, canvas, 10, dy + 23 + 18 * i, lines[i].text);
        return;
    }
    const int s = MsgOverlay_ScaleForHeight(canvas->h);
    Messages_Layout(canvas->w, s);
    // Asked again after the layout, so that the rows and the count match this width and scale.
    lines = Messages_GetLines(&count);
    if (count == 0) return;
    MsgOverlay_SetScale(s);
    // The first box starts at s * 19 / 4. At scale 8 that is 38, so a top of 60 shifts the log by
    // 22 and the box begins exactly at 60.
    const int dy = std::max(0, top - s * 19 / 4);
    const int fit = MsgOverlay_LinesThatFit(canvas->h - dy, s);
    int first = 0;
    while (count - first > fit && first < count) {
        // Whole entries are dropped from the front, so none is shown without its beginning. With
        // 28 lines, room for 26 and a first entry of 3 lines, 25 lines remain.
        const int entry = lines[first].entry;
        while (first < count && lines[first].entry == entry) ++first;
    }
    const int scroll = std::clamp(InGame_Links().getSettingInt("TextScrollTime", 5), 0, 20);
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    for (int i = first; i < count;) {
        int j = i;
        while (j < count && lines[j].entry == lines[i].entry) ++j;
        const MessageEntry *e = Messages_GetEntry(lines[i].entry);
        // The unsigned difference read as signed gives the right age even when the millisecond
        // counter wraps. A missing entry gets alpha 0 and is skipped; its rows stay blank, so the
        // entries below do not jump.
        const int alpha = e ? MsgOverlay_FadeAlpha(scroll, int32_t(Messages_Now() - uint32_t(e->time))) : 0;
        if (alpha > 0) {
            OverlayRgb name, text;
            const OverlayLogo *logo = nullptr;
            EntryColours(*e, &name, &text, &logo);
            // An entry without a name is drawn wholly in the name colour.
            const OverlayRgb rest = e->nameLength > 0 ? text : name;
            // Player entries start further right to leave room for the logo, and do so even when
            // no logo is found, which keeps their texts aligned.
            const int indent = (e->player >= 1 && e->player <= 8 ? 31 : 10) * s / 4;
            int widest = 0;
            for (int k = i; k < j; ++k)
                widest = std::max(widest, s * MsgOverlay_TextWidth(lines[k].text, int(std::strlen(lines[k].text)),
                                                                lines[k].nameChars) / 4);
            const int r0 = i - first, r1 = j - first;
            // A box ends one quarter unit before the next one starts. At scale 8 a one-line entry
            // spans 38 to 72 and the next begins at 74.
            const int boxTop = dy + s * (18 * r0 + 19) / 4, boxBottom = dy + s * (18 * r1 + 18) / 4;
            MsgOverlay_FillRoundedBox(canvas, 6 * s / 4, boxTop, 5 * s / 4 - 6 * s / 4 + widest + indent,
                                   boxBottom - boxTop, 3 * s / 4, kBox, alpha * 188 / 255);
            if (logo) MsgOverlay_DrawLogo(canvas, 10 * s / 4, dy + s * (18 * r0 + 20) / 4, logo, alpha);
            for (int k = i; k < j; ++k)
                MsgOverlay_DrawText(canvas, indent, dy + s * (18 * (k - first) + 23) / 4, lines[k].text,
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
    // The width grows with the scale but stays 147 pixels short of the canvas, with 512 as the
    // floor: 1920 wide at scale 8 gives 1024. The top edge must match the room that
    // MsgOverlay_LinesThatFit leaves, or the log would run into the chat line.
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
    MsgOverlay_SetScale(s);
    const int b = s < 8 ? 1 : 2;
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    // The frame is a full box in the border colour with a smaller dark one on top, leaving a rim b
    // pixels wide.
    MsgOverlay_FillRoundedBox(canvas, 9, boxY, boxW, 8 * s, s, OverlayRgb{150, 124, 72}, 230);
    MsgOverlay_FillRoundedBox(canvas, 9 + b, boxY + b, boxW - 2 * b, 8 * s - 2 * b, s - b, kBox, 240);
    const int p = 10 * s / 4;
    const int length = int(std::strlen(text));
    const int c = s * MsgOverlay_TextWidth(text, caret, 0) / 4;
    // Shifts the text left just enough to keep the caret inside the right padding. In a box of
    // 1024 at scale 8 there are 984 visible pixels, so a caret at 1000 scrolls by 16.
    const int scrollX = c > boxW - 2 * p ? c - (boxW - 2 * p) : 0;
    const int ty = H - 8 * s + (8 * s - 13 * s / 4) / 2 - 8;
    SDL_Rect old;
    SDL_GetClipRect(canvas, &old);
    SDL_Rect inner{9 + b, boxY + b, boxW - 2 * b, 8 * s - 2 * b};
    // Keeps scrolled text from painting over the rim or beyond the box, as BlendAt obeys the clip.
    // The former clip is put back afterwards, since the canvas is shared with other drawing.
    SDL_SetClipRect(canvas, &inner);
    MsgOverlay_DrawText(canvas, 9 + p - scrollX, ty, text, length, 0, OverlayRgb{244, 240, 232}, OverlayRgb{244, 240, 232},
                     255, s);
    SDL_SetClipRect(canvas, &old);
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    SDL_Rect caretBox{9 + p + c - scrollX, ty + s / 4, b, 11 * s / 4};
    SDL_FillRect(canvas, &caretBox, SDL_MapRGBA(canvas->format, 230, 210, 160, 255));
}
