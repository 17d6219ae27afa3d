/*
 * Builds mouse cursors from the sequences of a sprite file and animates the one on show.
 * Cursor_Init needs the canvas's pixel format, so UI_Init must come first; it fills one set per
 * kind through Cursor_LoadSequence and shows the first frame of kind 0. Cursor_Update then steps
 * through the frames, and Cursor_Shutdown destroys the cursors and empties the sets. Creating,
 * showing and destroying go through a replaceable backend, and the state is one global shared by
 * these functions.
 */
#include "data/cursor.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "data/canvas.h"
#include "data/palette.h"
#include "data/sprite.h"

// The position in this table is the kind number and also the index into the loaded sets, so the
// order matters.
const char *const g_CursorSequenceNames[CURSOR_KIND_COUNT] = {
    "cursornormal",    "cursorhourglass", "cursorgrn",     "cursorred",    "cursorfindsite",
    "cursorselect",    "cursormove",      "cursorunload",  "cursorload",   "cursorreclamate",
    "cursorrevive",    "cursorteleport",  "cursorpickup",  "cursorpatrol", "cursorrepair",
    "cursordefend",    "cursorcapture",   "cursortoofar",  "cursorairstrike", "cursorattack"};

namespace {

SDL_Cursor *SdlCreate(SDL_Surface *surface, int hotX, int hotY) { return SDL_CreateColorCursor(surface, hotX, hotY); }
void SdlShow(SDL_Cursor *cursor) { SDL_SetCursor(cursor); }
void SdlDestroy(SDL_Cursor *cursor) { SDL_FreeCursor(cursor); }

const CursorBackend kSdlBackend = {SdlCreate, SdlShow, SdlDestroy};

struct CursorState {
    CursorSet sets[CURSOR_KIND_COUNT];
    // Index into sets of the cursor on show; frame is the index within that set.
    int kind;
    int frame;
    // Cursor_Update calls left until the next frame is shown.
    int countdown;
    // Set once at least one kind has a cursor; until then Cursor_Update does nothing.
    int loaded;
};

CursorState g_Cursors;
CursorBackend g_Backend = kSdlBackend;

}  // namespace

// The struct is copied, so the caller's may go away. Cursors are destroyed through the backend
// current at that time, so switch only while none are loaded.
void Cursor_SetBackend(const CursorBackend *backend) { g_Backend = backend ? *backend : kSdlBackend; }

int Cursor_LoadSequence(const PxaFile *file, const uint32_t palette[256], const char *sequenceName, CursorSet *out,
                        UIArtBudget *budget)
{
    UIArtBudget own;
    if (!budget) {
        UI_ArtBudgetInit(&own, "Cursor", "cursors.pxa");
        budget = &own;
    }
    if (!out)
        return 0;
    // Whatever out held is overwritten without being destroyed, so pass a set that owns no
    // cursors.
    memset(out, 0, sizeof *out);
    if (!file || !palette || !sequenceName)
        return 0;
    int32_t sequence = Pxa_FindSequence(file, sequenceName);
    if (sequence < 0) {
        fprintf(stderr, "Cursor: sequence '%s' not found in cursors.pxa\n", sequenceName);
        return 0;
    }
    int frames = Pxa_SequenceFrameCount(file, sequence);
    // A CursorSet has CURSOR_MAX_FRAMES slots; further frames are ignored.
    if (frames > CURSOR_MAX_FRAMES)
        frames = CURSOR_MAX_FRAMES;
    for (int i = 0; i < frames; i++) {
        PxaFrame frame;
        if (Pxa_GetFrame(file, sequence, i, &frame) != 0) {
            fprintf(stderr, "Cursor: failed to get frame %d of '%s'\n", i, sequenceName);
            continue;
        }
        char item[96];
        snprintf(item, sizeof item, "frame %d of '%s'", i, sequenceName);
        // A refused frame is skipped like an undecodable one, and the loop goes on.
        if (UI_ArtBudgetTake(budget, frame.width, frame.height, item) != 0)
            continue;
        uint32_t *pixels = Pxa_DecodeFrameRGBA(file, &frame, palette);
        if (!pixels) {
            fprintf(stderr, "Cursor: failed to decode frame %d of '%s'\n", i, sequenceName);
            continue;
        }
        // The surface only borrows the pixels: the cursor is made from a copy.
        SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, frame.width, frame.height, 32,
                                                                  frame.width * 4, SDL_PIXELFORMAT_ABGR8888);
        if (surface) {
            // SDL refuses a hotspot outside the image, so it is pulled to the edge: xOffset 40 in
            // a frame 32 wide becomes 31, and -3 becomes 0.
            SDL_Cursor *cursor = g_Backend.create(surface, std::clamp<int>(frame.xOffset, 0, frame.width - 1),
                                                  std::clamp<int>(frame.yOffset, 0, frame.height - 1));
            // Slots are filled without gaps, so after a skipped frame the slot number is lower
            // than the frame number in the file.
            if (cursor)
                out->cursors[out->count++] = cursor;
            // The surface goes before the pixels it points at.
            SDL_FreeSurface(surface);
        }
        Mem_Free(pixels);
    }
    return out->count;
}

int Cursor_Init()
{
    if (g_Cursors.loaded)
        return 0;
    PxaFile *file = nullptr;
    if (Pxa_Open(&file, "anims/cursors.pxa") != 0) {
        fprintf(stderr, "Cursor_Init: failed to open anims/cursors.pxa\n");
        return -1;
    }
    Palette pal;
    if (Palette_LoadPcx(&pal, "palettes/cursors.pcx") != 0) {
        fprintf(stderr, "Cursor_Init: failed to load palettes/cursors.pcx\n");
        Pxa_Close(file);
        return -1;
    }
    const SDL_PixelFormat *format = UI_GetPixelFormat();
    if (!format) {
        fprintf(stderr, "Cursor_Init: UI not initialized (no pixel format)\n");
        Pxa_Close(file);
        return -1;
    }
    uint32_t mapped[256];
    Palette_MapToFormat(&pal, format, mapped, UI_TRANSPARENT_INDEX);
    int kinds = 0;
    UIArtBudget budget;  // one for the whole cursor file
    UI_ArtBudgetInit(&budget, "Cursor_Init", "anims/cursors.pxa");
    // A kind that fails to load keeps an empty set and does not stop the others.
    for (int k = 0; k < CURSOR_KIND_COUNT; k++)
        if (Cursor_LoadSequence(file, mapped, g_CursorSequenceNames[k], &g_Cursors.sets[k], &budget) > 0)
            kinds++;
    Pxa_Close(file);
    fprintf(stderr, "Cursor_Init: loaded %d/%d cursor types\n", kinds, CURSOR_KIND_COUNT);
    if (kinds == 0) {
        fprintf(stderr, "Cursor_Init: no cursors loaded, falling back to OS cursor\n");
        return -1;
    }
    g_Cursors.kind = 0;
    g_Cursors.frame = 0;
    g_Cursors.countdown = CURSOR_FRAME_TICKS;
    g_Cursors.loaded = 1;
    // Kind 0 may be empty while others loaded; the pointer then stays as it was.
    if (g_Cursors.sets[0].count > 0)
        g_Backend.show(g_Cursors.sets[0].cursors[0]);
    return 0;
}

void Cursor_Update()
{
    if (!g_Cursors.loaded)
        return;
    const CursorSet &set = g_Cursors.sets[g_Cursors.kind];
    if (set.count < 2)
        return;
    // Tests the old value, then decrements. From 3, the first two calls see 3 and 2 and return;
    // the third sees 1 and goes on to the next frame.
    if (g_Cursors.countdown-- >= 2)
        return;
    g_Cursors.countdown = CURSOR_FRAME_TICKS;
    // Wraps to the start: with 4 frames, frame 3 is followed by 0.
    g_Cursors.frame = (g_Cursors.frame + 1) % set.count;
    g_Backend.show(set.cursors[g_Cursors.frame]);
}

void Cursor_Shutdown()
{
    for (CursorSet &set : g_Cursors.sets) {
        for (int i = 0; i < set.count; i++)
            if (set.cursors[i])
                g_Backend.destroy(set.cursors[i]);
        // A zero count makes a second shutdown harmless and lets Cursor_Init fill the set again.
        memset(&set, 0, sizeof set);
    }
    g_Cursors.loaded = 0;
    g_Cursors.frame = 0;
}

const CursorSet *Cursor_GetSet(int kind)
{
    if (kind < 0 || kind >= CURSOR_KIND_COUNT)
        return nullptr;
    return &g_Cursors.sets[kind];
}

int Cursor_ShownKind() { return g_Cursors.kind; }
int Cursor_ShownFrame() { return g_Cursors.frame; }
int Cursor_IsLoaded() { return g_Cursors.loaded; }
