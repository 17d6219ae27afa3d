/*
 * Loads bitmap fonts from a sprite file, a palette and an optional kerning table, then measures
 * and draws text with them. Font_Load decodes one glyph per character code and derives the line
 * height and baseline; Font_Free releases it all. Drawing and measuring walk the text with the
 * same rules: GlyphOf finds the glyph, PenAdvance moves the pen, and a newline resets it, except
 * in Font_InkExtent, which treats the text as one line. A global draw recorder, when set, is told
 * of every inked line that Font_DrawTextOn handles.
 */
#include "data/font.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/surface.h"

namespace {

// A-Z as 0..25, a-z as 26..51, anything else -1.
inline int KernIndex(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return 26 + c - 'a';
    return -1;
}

inline int ForceUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Limits a 64-bit sum so that it can be cast to int.
inline int64_t Saturate(int64_t v) { return std::clamp<int64_t>(v, -FONT_MAX_EXTENT, FONT_MAX_EXTENT); }

inline const FontGlyph *GlyphOf(const Font *font, unsigned char c)
{
    // NULL pixels mark a missing glyph, whether its frame was absent, empty, refused by the budget
    // or not decodable.
    if (c < FONT_FIRST_CODE || !font->glyphs[c].pixels)
        return nullptr;
    return &font->glyphs[c];
}

// The kerning between this byte and the next when both are ASCII letters.
inline int PairKerning(const Font *font, unsigned char c, unsigned char next)
{
    // Digits, spaces, newlines and the final NUL have no index, so pairs with them have no
    // kerning. That makes it fine to look at the byte after the last character.
    int a = KernIndex(c), b = KernIndex(next);
    return (a >= 0 && b >= 0) ? font->kerning[a][b] : 0;
}

// How far the pen moves for text[i] (kerning with text[i + 1] included).
inline int PenAdvance(const Font *font, const unsigned char *text, size_t i)
{
    const FontGlyph *g = GlyphOf(font, text[i]);
    // A missing glyph moves the pen by a fixed amount, without kerning.
    if (!g)
        return FONT_MISSING_ADVANCE;
    // Reads text[i + 1], so i must lie before the terminating NUL.
    return g->advance + PairKerning(font, text[i], text[i + 1]);
}

void FreeGlyphs(Font *font)
{
    for (FontGlyph &g : font->glyphs) {
        Mem_FreeIfSet(g.pixels);
        g.pixels = nullptr;
    }
}

}  // namespace

void Font_LoadKerning(Font *font, const char *name, int *outTracking, int *outNumeralTracking)
{
    // Subsections in this order: a later one overwrites the same pair.
    static const struct {
        const char *section;
        // Whether the first letter of a key is forced to upper case; otherwise it is lowered. The
        // section decides the case, not the key: "aV" under "Uppercase Lowercase Pairs" counts as
        // "Av" and fills kerning[0][47].
        bool firstUpper;
        bool secondUpper;
    } kPairs[] = {
        {"Uppercase Lowercase Pairs", true, false},
        {"Lowercase Uppercase Pairs", false, true},
        {"Lowercase Lowercase Pairs", false, false},
        {"Uppercase Uppercase Pairs", true, true},
    };
    // The outputs and the table are zeroed before anything can fail, so a font without a readable
    // .kvt file simply has no tracking or kerning.
    if (outTracking)
        *outTracking = 0;
    if (outNumeralTracking)
        *outNumeralTracking = 0;
    if (font)
        memset(font->kerning, 0, sizeof font->kerning);
    if (!font || !name)
        return;
    char path[256];
    snprintf(path, sizeof path, "%s.kvt", name);
    KvtReader *reader = Kvt_Open(path);
    if (!reader)
        return;
    if (Kvt_Parse(reader) != 0 || Kvt_Enter(reader, "Kerning Table") != 0) {
        Kvt_Close(reader);
        return;
    }
    if (outTracking)
        *outTracking = Kvt_GetInt(reader, "Tracking", 0);
    if (outNumeralTracking)
        *outNumeralTracking = Kvt_GetInt(reader, "NumeralTracking", 0);
    for (const auto &pairs : kPairs) {
        // A missing section was not entered, so it must not be left either.
        if (Kvt_Enter(reader, pairs.section) != 0)
            continue;
        // Only the low byte of a value is kept and read as signed, so 254 is stored as -2.
        for (const char *key = Kvt_FirstKey(reader); key; key = Kvt_NextKey(reader)) {
            if (strlen(key) != 2)
                continue;
            int a = KernIndex(pairs.firstUpper ? ForceUpper(key[0]) : Text_FoldChar(key[0]));
            int b = KernIndex(pairs.secondUpper ? ForceUpper(key[1]) : Text_FoldChar(key[1]));
            // Pairs with a digit, a sign or a non-ASCII byte have no place in the table.
            if (a < 0 || b < 0)
                continue;
            // The value of this very key: a lookup by name would find an
            // earlier key that differs only in case ("AV" before "Av").
            font->kerning[a][b] = (int8_t)(uint8_t)(Kvt_ParseInt(reader->keyIter->value) & 0xFF);
        }
        // Back to the kerning table, where the next section is looked up.
        Kvt_Leave(reader);
    }
    Kvt_Close(reader);
}

Font *Font_Load(const char *name, const SDL_PixelFormat *format)
{
    if (!name || !format)
        return nullptr;
    char pxaPath[256], pcxPath[256];
    snprintf(pxaPath, sizeof pxaPath, "%s.pxa", name);
    snprintf(pcxPath, sizeof pcxPath, "%s.pcx", name);
    // Zeroed memory matters: glyphs start as missing, and the line height and largest offset start
    // at 0.
    Font *font = (Font *)Mem_Calloc(1, sizeof(Font));
    if (!font)
        return nullptr;
    if (Pxa_Open(&font->pxa, pxaPath) != 0) {
        fprintf(stderr, "Font_Load: PXA open failed: %s\n", pxaPath);
        // No sprite file is held yet, so the bare struct is freed. Later failures use Font_Free,
        // which closes the file too.
        Mem_Free(font);
        return nullptr;
    }
    Palette pal;
    if (Palette_LoadPcx(&pal, pcxPath) != 0) {
        fprintf(stderr, "Font_Load: PCX open failed: %s\n", pcxPath);
        // An unreadable palette does not fail the load; the glyphs are drawn in greys.
        Palette_GreyRamp(&pal);
    }
    Palette_MapToFormat(&pal, format, font->palette, UI_TRANSPARENT_INDEX);
    if (font->pxa->sequenceCount == 0) {
        fprintf(stderr, "Font_Load: empty PXA %s\n", pxaPath);
        Font_Free(font);
        return nullptr;
    }
    int tracking = 0, numeralTracking = 0;
    Font_LoadKerning(font, name, &tracking, &numeralTracking);

    // Glyphs come from the first sequence, where the frame number is the character code: frame 65
    // is "A".
    int32_t sequence = Pxa_SequenceAt(font->pxa, 0);
    UIArtBudget budget;
    UI_ArtBudgetInit(&budget, "Font_Load", pxaPath);
    for (int code = FONT_FIRST_CODE; code < 256; code++) {
        PxaFrame frame;
        if (Pxa_GetFrame(font->pxa, sequence, code, &frame) != 0 || frame.width == 0 || frame.height == 0)
            continue;
        char item[32];
        snprintf(item, sizeof item, "glyph %d", code);
        if (UI_ArtBudgetTake(&budget, frame.width, frame.height, item) != 0)
            continue;  // no glyph: it advances like a missing one
        FontGlyph &g = font->glyphs[code];
        const int64_t track = code >= '0' && code <= '9' ? numeralTracking : tracking;
        // A frame 10 wide with tracking 1 and xOffset -2 advances 13. The offset widens the step
        // whatever its sign, and the drawing code does not shift the glyph by it.
        g.advance = (int)Saturate(int64_t(frame.width) + track + abs(frame.xOffset));
        g.pixels = Pxa_DecodeFrameRGBA(font->pxa, &frame, font->palette);
        // The advance set above goes unused then, since PenAdvance tests the pixels.
        if (!g.pixels)
            continue;
        g.width = frame.width;
        g.height = frame.height;
        g.yOffset = frame.yOffset;
        // The line height is the tallest glyph's height, without its offset, and newlines step
        // down by it.
        if (g.height > font->lineHeight)
            font->lineHeight = g.height;
        if (g.yOffset > font->maxYOffset)
            font->maxYOffset = g.yOffset;
    }
    font->baseline = font->glyphs['I'].pixels ? font->glyphs['I'].height : font->maxYOffset;
    return font;
}

void Font_Free(Font *font)
{
    if (!font)
        return;
    FreeGlyphs(font);
    // The file pointer lives in the struct, so the file is closed before the struct is freed.
    Pxa_Close(font->pxa);
    Mem_Free(font);
}

namespace {

// One recorder serves all fonts. RecordLine calls it unchecked, so its callers test it first.
FontDrawRecorder s_recorder = nullptr;
void *s_recorderUser = nullptr;

// One drawn line to the recorder: its pen width and its inked rows.
void RecordLine(const Font *font, const unsigned char *line, size_t length, int64_t x, int64_t top)
{
    int64_t width = 0, inkTop = 0, inkBottom = 0;
    bool inked = false;
    for (size_t i = 0; i < length; i++) {
        const FontGlyph *g = GlyphOf(font, line[i]);
        if (g && line[i] != ' ') {
            // Rows count from the top of the line: with baseline 12, yOffset 10 and height 14 the
            // ink covers rows 2 to 16.
            const int64_t t = font->baseline - g->yOffset;
            inkTop = inked ? std::min(inkTop, t) : t;
            inkBottom = inked ? std::max(inkBottom, t + g->height) : t + g->height;
            inked = true;
        }
        width += PenAdvance(font, line, i);  // the byte after the line is no letter: no kerning
    }
    // Lines with no ink are not reported. The line pointer runs on into the rest of the text, so
    // the recorder must use the length.
    if (inked)
        s_recorder(s_recorderUser, (const char *)line, int(length), int(Saturate(x)), int(Saturate(top + inkTop)),
                   int(Saturate(width)), int(inkBottom - inkTop));
}

}  // namespace

void Font_SetDrawRecorder(FontDrawRecorder recorder, void *user)
{
    s_recorder = recorder;
    s_recorderUser = recorder ? user : nullptr;
}

void Font_DrawText(const Font *font, SDL_Surface *surface, int x, int y, const char *text)
{
    // Without a surface this neither draws nor records, unlike Font_DrawTextOn, which still
    // records.
    if (surface)
        Font_DrawTextOn(font, surface, 0, 0, x, y, text);
}

void Font_DrawTextOn(const Font *font, SDL_Surface *surface, int originX, int originY, int x, int y, const char *text)
{
    if (!font || !text)
        return;
    const unsigned char *s = (const unsigned char *)text;
    // In 64 bits: many advances or lines add up past the int range; what
    // lies that far off is on no surface and is not drawn.
    constexpr int64_t far = int64_t(1) << 30;
    // The origin is the point that the surface's top left corner stands for. Subtracting it turns
    // the caller's coordinates into surface ones: x = 110 with originX = 100 starts at column 10.
    int64_t pen = int64_t(x) - originX, top = int64_t(y) - originY;
    size_t lineStart = 0;
    for (size_t i = 0; s[i]; i++) {
        unsigned char c = s[i];
        if (c == '\n') {
            // The recorder gets the caller's coordinates, so the origin is added back. The newline
            // is not part of the length.
            if (s_recorder)
                RecordLine(font, s + lineStart, i - lineStart, x, top + originY);
            lineStart = i + 1;
            pen = int64_t(x) - originX;
            top += font->lineHeight;
            continue;
        }
        const FontGlyph *g = GlyphOf(font, c);
        // A space is never drawn, even when the font has a glyph for it; it only moves the pen.
        if (g && c != ' ') {
            const int64_t gy = top + font->baseline - g->yOffset;
            // Within these limits both casts to int keep their value.
            if (surface && pen > -far && pen < far && gy > -far && gy < far)
                Surface_BlitPixels(surface, (int)pen, (int)gy, g->pixels, g->width, g->height);
        }
        pen += PenAdvance(font, s, i);
    }
    // The last line has no newline to trigger its record. After a trailing newline it is empty,
    // and RecordLine reports nothing.
    if (s_recorder)
        RecordLine(font, s + lineStart, strlen(text) - lineStart, x, top + originY);
}

int Font_InkBox(const Font *font, const char *text, int x, int y, SDL_Rect *out)
{
    if (!font || !text || !out)
        return -1;
    // Follows the pen as Font_DrawTextOn does and must stay in step with it, because
    // UI_WindowLayerText sizes its surface from this box and would cut off ink outside it.
    const unsigned char *s = (const unsigned char *)text;
    int64_t pen = x, top = y, left = 0, right = 0, high = 0, low = 0;
    bool inked = false;
    for (size_t i = 0; s[i]; i++) {
        if (s[i] == '\n') {
            pen = x;
            top += font->lineHeight;
            continue;
        }
        const FontGlyph *g = GlyphOf(font, s[i]);
        if (g && s[i] != ' ' && g->width > 0 && g->height > 0) {
            const int64_t gy = top + font->baseline - g->yOffset;
            left = inked ? std::min(left, pen) : pen;
            // The right edge comes from the glyph's width, not its advance, so tracking after the
            // last glyph adds nothing.
            right = inked ? std::max(right, pen + g->width) : pen + g->width;
            high = inked ? std::min(high, gy) : gy;
            low = inked ? std::max(low, gy + g->height) : gy + g->height;
            inked = true;
        }
        pen += PenAdvance(font, s, i);
    }
    if (!inked)
        return -1;
    // Limited before subtracting, so the corners fit an int; text far off is reported at the
    // limit.
    left = Saturate(left), right = Saturate(right), high = Saturate(high), low = Saturate(low);
    *out = SDL_Rect{int(left), int(high), int(right - left), int(low - high)};
    return 0;
}

int Font_TextWidth(const Font *font, const char *text)
{
    if (!font || !text)
        return 0;
    const unsigned char *s = (const unsigned char *)text;
    int64_t widest = 0, line = 0;
    for (size_t i = 0; s[i]; i++) {
        if (s[i] == '\n') {
            if (line > widest)
                widest = line;
            line = 0;
            continue;
        }
        line += PenAdvance(font, s, i);
    }
    return (int)Saturate(line > widest ? line : widest);
}

int Font_InkExtent(const Font *font, const char *text, int *outTop, int *outBottom)
{
    if (!font || !text)
        return -1;
    bool any = false;
    int top = 0, bottom = 0;
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        const FontGlyph *g = GlyphOf(font, *s);
        if (!g || *s == ' ')
            continue;
        // Both values are relative to the top of the line, as in RecordLine. They reach the caller
        // only when some glyph has ink.
        int t = font->baseline - g->yOffset;
        int b = t + g->height;
        if (!any || t < top)
            top = t;
        if (!any || b > bottom)
            bottom = b;
        any = true;
    }
    if (!any)
        return -1;
    if (outTop)
        *outTop = top;
    if (outBottom)
        *outBottom = bottom;
    return 0;
}

int Font_LineHeight(const Font *font) { return font ? font->lineHeight : 0; }

int Font_Baseline(const Font *font) { return font ? font->baseline : 0; }

int Font_CentreY(const Font *font, int top, int boxHeight)
{
    if (!font)
        return top;
    // Centres the height of the capitals where a baseline is known, so descenders do not push the
    // text up.
    int h = font->baseline > 0 ? font->baseline : font->lineHeight;
    // A box at 100, 30 high, with baseline 12 gives 100 + 18 / 2 = 109. In a box lower than the
    // text the result lies above top.
    return top + (boxHeight - h) / 2;
}
