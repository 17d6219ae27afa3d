// PXA sprite files read through the VFS: every sequence and frame header,
// frames decoded to indices, through a palette and as 16-bit colour, and the
// first sequences made into cursors as the cursor set does.
#include <cstdint>

#include "core/mem.h"
#include "data/cursor.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "support/fuzz_game.h"

namespace {

SDL_Cursor *FakeCreate(SDL_Surface *, int, int)
{
    static int token;
    return reinterpret_cast<SDL_Cursor *>(&token);
}
void FakeShow(SDL_Cursor *) {}
void FakeDestroy(SDL_Cursor *) {}
const CursorBackend kNoCursors = {FakeCreate, FakeShow, FakeDestroy};

// Decoding is the costly part: enough frames to reach every decoder, not
// every pixel of a large file (the first frame is decoded whatever its size).
constexpr int kMaxDecodes = 64;
constexpr uint64_t kPixelBudget = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    FuzzGame_Put("anims/fuzz.pxa", data, size);
    PxaFile *file = nullptr;
    if (Pxa_Open(&file, "anims/fuzz.pxa") == 0) {
        Palette pal;
        Palette_GreyRamp(&pal);
        uint32_t argb[256];
        Palette_ToArgb(&pal, argb, nullptr);
        int decodes = 0;
        uint64_t pixels = 0;
        for (int s = 0; s < int(file->sequenceCount) && s < 256; s++) {
            int32_t seq = Pxa_SequenceAt(file, s);
            int frames = Pxa_SequenceFrameCount(file, seq);
            for (int f = 0; f < frames && f < 256; f++) {
                PxaFrame frame;
                if (Pxa_GetFrame(file, seq, f, &frame) != 0) continue;
                Pxa_FrameDuration(file, seq, f);
                uint64_t area = uint64_t(frame.width) * frame.height;
                if (decodes > 0 && (decodes >= kMaxDecodes || pixels + area > kPixelBudget)) continue;
                decodes++;
                pixels += area;
                Mem_FreeIfSet(Pxa_DecodeFrame(file, &frame));
                Mem_FreeIfSet(Pxa_DecodeFrameRGBA(file, &frame, argb));
                Mem_FreeIfSet(Pxa_DecodeFrame16(file, &frame));
            }
        }
        Pxa_FindSequence(file, "cursornormal");
        Cursor_SetBackend(&kNoCursors);
        for (int s = 0; s < 2; s++) {
            CursorSet set = {};
            Cursor_LoadSequence(file, argb, g_CursorSequenceNames[s], &set);
        }
        Cursor_SetBackend(nullptr);
        Pxa_Close(file);
    }
    FuzzGame_Clear();
    return 0;
}
