// The game's animated colour mouse cursors, made from the cursor sprite file.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_Cursor;
struct PxaFile;
struct UIArtBudget;

constexpr int CURSOR_KIND_COUNT = 20;
constexpr int CURSOR_MAX_FRAMES = 64;
constexpr int CURSOR_FRAME_TICKS = 3;  // display frames each cursor frame shows

// Sequence names in kind order (0 cursornormal ... 19 cursorattack).
extern const char *const g_CursorSequenceNames[CURSOR_KIND_COUNT];

struct CursorSet {
    SDL_Cursor *cursors[CURSOR_MAX_FRAMES];
    int count;
};

// How system cursors are made, shown and freed. SDL's dummy video driver
// cannot make colour cursors, so tests install their own.
struct CursorBackend {
    SDL_Cursor *(*create)(SDL_Surface *surface, int hotX, int hotY);
    void (*show)(SDL_Cursor *cursor);
    void (*destroy)(SDL_Cursor *cursor);
};
// NULL restores the SDL backend.
void Cursor_SetBackend(const CursorBackend *backend);  // for tests and fuzzers

// Loads the 20 kinds from "anims/cursors.pxa" and "palettes/cursors.pcx"
// (needs the canvas pixel format). 0 or -1.
int Cursor_Init();
// Once a frame: advances an animated cursor every third call.
void Cursor_Update();
// Frees every cursor; the system pointer returns.
void Cursor_Shutdown();
// Makes one cursor per frame (at most 64) of the named sequence into out.
// Returns the number made.
// The frames' pixels are taken from budget (NULL: a budget of this call's own).
int Cursor_LoadSequence(const PxaFile *file, const uint32_t palette[256], const char *sequenceName, CursorSet *out,
                        UIArtBudget *budget = nullptr);

// State, for the frame and for tests.
const CursorSet *Cursor_GetSet(int kind);
int Cursor_ShownKind();  // for tests
int Cursor_ShownFrame();  // for tests
int Cursor_IsLoaded();  // for tests
