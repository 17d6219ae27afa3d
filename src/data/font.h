// Bitmap fonts: a PXA file whose first sequence has one frame per character
// code, a PCX palette beside it, and a KVT file with tracking and kerning.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;
struct SDL_PixelFormat;
struct PxaFile;

constexpr int FONT_FIRST_CODE = 32;
constexpr int FONT_MISSING_ADVANCE = 4;  // pen move for a code without a glyph
constexpr int FONT_KERN_LETTERS = 52;    // A-Z as 0..25, a-z as 26..51
// Advances and line widths saturate here, whatever tracking a font file
// sets: no text is this wide, and callers may add a few such values in int.
constexpr int FONT_MAX_EXTENT = 1 << 24;

struct FontGlyph {
    uint32_t *pixels;  // target-format pixels, NULL when the glyph does not exist
    int width;
    int height;
    int yOffset;
    int advance;
};

struct Font {
    PxaFile *pxa;
    uint32_t palette[256];
    FontGlyph glyphs[256];  // codes 32..255 used
    int8_t kerning[FONT_KERN_LETTERS][FONT_KERN_LETTERS];
    int lineHeight;
    int maxYOffset;
    int baseline;
};

// name includes its folder and no extension ("data/fonts/x" reads x.pxa,
// x.pcx, x.kvt). NULL when the sprite file is missing or has no sequences.
Font *Font_Load(const char *name, const SDL_PixelFormat *format);
void Font_Free(Font *font);
// Draws text with its top-left at (x, y); '\n' starts a new line.
void Font_DrawText(const Font *font, SDL_Surface *surface, int x, int y, const char *text);
// The same text drawn at (x, y) of a plane the surface covers from
// (originX, originY): the pixels land shifted onto the surface, the
// recorder below sees the plane's points. A NULL surface draws nothing and
// the recorder still sees the text (one drawn wholly off the window).
void Font_DrawTextOn(const Font *font, SDL_Surface *surface, int originX, int originY, int x, int y, const char *text);
// The box of the glyphs the text drawn at (x, y) inks. 0, or -1 when it
// inks nothing.
int Font_InkBox(const Font *font, const char *text, int x, int y, SDL_Rect *out);
// What a test sees of the drawing: every line Font_DrawText draws with ink,
// its bytes (not ended), the pen's left, the top of its ink, its width as
// Font_TextWidth measures it and the height of its ink. Off (NULL) unless a
// test sets one.
using FontDrawRecorder = void (*)(void *user, const char *line, int length, int x, int y, int w, int h);
void Font_SetDrawRecorder(FontDrawRecorder recorder, void *user);  // for tests
// Width of the widest line.
int Font_TextWidth(const Font *font, const char *text);
// Vertical extent of the inked glyphs relative to the line top. 0 or -1.
int Font_InkExtent(const Font *font, const char *text, int *outTop, int *outBottom);
int Font_LineHeight(const Font *font);
int Font_Baseline(const Font *font);
// y at which a line is drawn to sit centred in a box.
int Font_CentreY(const Font *font, int top, int boxHeight);
// Reads "%s.kvt" into the kerning table; a missing file leaves zeros.
void Font_LoadKerning(Font *font, const char *name, int *outTracking, int *outNumeralTracking);
