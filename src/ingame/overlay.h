// The battle's own text over the view: the message log, the open chat line
// and the on-screen clock, drawn with scaled outlined glyphs on translucent
// rounded boxes on a 32-bit canvas (plain text otherwise). Scales are in
// quarters: 4 draws the font 1:1.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;
struct Font;
struct SDL_Surface;
struct SDL_PixelFormat;

struct OverlayRgb {
    uint8_t r, g, b;
};

// (4 x height + 270) / 540 clamped to 5..16.
int MsgOverlay_ScaleForHeight(int canvasHeight);
// Whole lines of the log that fit a canvas of this height at scale s.
int MsgOverlay_LinesThatFit(int canvasHeight, int scale);
// Fade alpha of an entry age ms old: 255, then down to 0 over the last half
// second of scrollSeconds x 1000 + 1000.
int MsgOverlay_FadeAlpha(int scrollSeconds, int64_t ageMs);

// Fonts: 0 regular, 1 bold (the regular one when bold is missing).
int MsgOverlay_LoadFonts(const SDL_PixelFormat *format);  // 0, -1 without the regular
void MsgOverlay_FreeFonts(void);
const Font *MsgOverlay_Font(int which);
void MsgOverlay_MeasureFont(int which);
// Unscaled advance of text[position], kerning to the next letter included;
// the name part (position < nameLength) uses the bold font. 6 without a font.
int MsgOverlay_CharAdvance(const char *text, int length, int position, int nameLength);
int MsgOverlay_TextWidth(const char *text, int length, int nameLength);

// Colour rule of the log.
float Colour_Luminance(OverlayRgb colour);
int Colour_LinearToSrgb8(float value);
void Colour_LiftToLuminance(OverlayRgb *out, OverlayRgb colour, float target);
// Name and text colours of a player's lines (10: none, the parchment colour).
void MsgOverlay_PlayerColours(OverlayRgb playerColour, int hasPlayer, OverlayRgb *name, OverlayRgb *text);

// Pixel work on a 32-bit surface; all clipped to the surface's clip rect.
uint32_t MsgOverlay_BlendPixel(uint32_t pixel, const SDL_PixelFormat *format, OverlayRgb colour, int alpha);
void MsgOverlay_FillRoundedBox(SDL_Surface *surface, int x, int y, int w, int h, int radius, OverlayRgb colour,
                            int alpha);
// Each ARGB pixel becomes four (out is 2w x 2h).
void Image_Scale2x(const uint32_t *image, int w, int h, uint32_t *out);
// The picture enlarged by s / 4 (Scale2x twice, then 16 alpha-weighted
// samples a pixel); the offsets place it relative to a pen, and the out
// offsets give where the result starts. Pixels in the format (ARGB8888
// when NULL). A new block for Mem_Free, or NULL.
uint32_t *Image_ScaleQuarters(const uint32_t *image, int w, int h, int xOffset, int yOffset, int s,
                              const SDL_PixelFormat *format, int *outW, int *outH, int *outX, int *outY);

// The glyph cache: characters 33..126 of both fonts, enlarged and outlined
// at one scale. Setting another scale rebuilds it (and drops the logos).
void MsgOverlay_SetScale(int s);
void MsgOverlay_BuildGlyph(int font, int c, int s);
void MsgOverlay_FreeGlyphs(void);

// Side logos: the battle's logo sprite file (loaded at chat start-up), and
// each side's logo in a colour, enlarged at the current scale.
struct OverlayLogo {
    const uint32_t *pixels;  // canvas format
    int w, h;
};
int MsgOverlay_LoadLogos(void);    // 0, or -1 without the file
void MsgOverlay_UnloadLogos(void);  // the file and the cache
void MsgOverlay_FreeLogos(void);    // the cache only
const OverlayLogo *MsgOverlay_GetSideLogo(int side, int colour);
void MsgOverlay_DrawLogo(SDL_Surface *surface, int x, int y, const OverlayLogo *logo, int alpha);

// "Game Time : %02u:%02u:%02u" of a tick count at 60 a second.
void MsgOverlay_FormatClock(char *out, size_t size, uint32_t ticks);
// The option "DisplayOnScreenClock" is not 0.
int MsgOverlay_ClockEnabled(void);
void MsgOverlay_DrawClock(SDL_Surface *surface, const char *text);
// Pen advance in pixels; text drawn with fade alpha at scale s.
int MsgOverlay_DrawText(SDL_Surface *surface, int x, int y, const char *text, int length, int nameLength,
                     OverlayRgb nameColour, OverlayRgb colour, int alpha, int scale);

// What a test sees of the overlay's drawing: each text it draws with ink
// (its bytes, not ended, and the rectangle of the pixels its glyphs and
// their outlines paint) and each rounded box it fills (text NULL, length 0;
// the box as asked for, before clipping). Off (NULL) unless a test sets one.
using MsgOverlayDrawRecorder = void (*)(void *user, const char *text, int length, int x, int y, int w, int h);
void MsgOverlay_SetDrawRecorder(MsgOverlayDrawRecorder recorder, void *user);  // for tests
