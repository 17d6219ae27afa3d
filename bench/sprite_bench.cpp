// A screenful of sprites on the 640 x 480 canvas: 300 frames of 32 x 32 with
// transparent gaps, run-length coded in a kit PXA file. "Blit" draws frames
// decoded once (the way screens and the GUI use them); "DecodeAndBlit" also
// decodes every frame each time. Drawing a full canvas of sprites should cost
// well under a millisecond.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "core/mem.h"
#include "data/canvas.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

namespace {

constexpr int kSize = 32;
constexpr int kFrames = 8;
// Whole tiles only: 640 / 32 = 20 across and 480 / 32 = 15 down, so one pass draws 300 sprites and
// none crosses the canvas edge.
constexpr int kAcross = UI_CANVAS_WIDTH / kSize, kDown = UI_CANVAS_HEIGHT / kSize;

// Each benchmark builds its own scene before its timed loop, so packing the file, starting the UI
// and the first decode stay out of the figures.
struct Scene {
    PxaFile *file = nullptr;
    int32_t sequence = -1;
    uint32_t palette[256];
    std::vector<PxaFrame> frames;
    // One pixel buffer per entry of frames, at the same index. The scene owns them and releases
    // them with Mem_Free.
    std::vector<uint32_t *> decoded;
    SDL_Surface *canvas = nullptr;

    Scene()
    {
        // Round blobs with a ring of transparency, different per frame.
        KitPxaSequence seq{"blob", {}};
        for (int f = 0; f < kFrames; f++) {
            KitPxaFrame frame;
            frame.width = frame.height = kSize;
            frame.transparentIndex = KIT_PAL_TRANSPARENT;
            frame.format = KIT_PXA_RLE;
            frame.indices.assign(kSize * kSize, KIT_PAL_TRANSPARENT);
            for (int y = 0; y < kSize; y++)
                for (int x = 0; x < kSize; x++) {
                    // The radius grows from 10 to 17 with the frame. On row 16, frame 0 is opaque
                    // from x = 7 to 25, while frame 7 fills the whole row; its corners stay
                    // transparent.
                    int dx = x - 16, dy = y - 16, r = 10 + f;
                    // The remainder keeps the colour index within 16 to 231: x = 16, y = 16 in
                    // frame 0 gives 128, so index 144.
                    if (dx * dx + dy * dy < r * r)
                        frame.indices[y * kSize + x] = (uint8_t)(16 + (x * 3 + y * 5 + f) % 216);
                }
            seq.frames.push_back(frame);
        }
        std::vector<uint8_t> bytes = Kit_WritePxa({seq});
        // The vector ends with the constructor but the file stays open, so the bytes move to a
        // block of their own. The destructor cleans up after it only through Pxa_Close.
        uint8_t *data = (uint8_t *)Mem_Alloc(bytes.size());
        memcpy(data, bytes.data(), bytes.size());
        Pxa_OpenMemory(&file, data, (uint32_t)bytes.size(), "bench.pxa");
        sequence = Pxa_FindSequence(file, "blob");
        UI_Init();
        canvas = UI_GetCanvasSurface();
        KitPalette kit = Kit_DefaultPalette();
        Palette pal;
        for (int i = 0; i < 256; i++) {
            for (int c = 0; c < 3; c++)
                pal.entries[i][c] = kit.rgb[i][c];
            pal.entries[i][3] = 0;
        }
        // This needs the pixel format of the UI started above, and must come before the decoding
        // below, which turns indices into pixels through this table.
        Palette_MapToFormat(&pal, UI_GetPixelFormat(), palette, UI_TRANSPARENT_INDEX);
        for (int f = 0; f < kFrames; f++) {
            PxaFrame frame;
            Pxa_GetFrame(file, sequence, f, &frame);
            frames.push_back(frame);
            decoded.push_back(Pxa_DecodeFrameRGBA(file, &frame, palette));
        }
    }
    ~Scene()
    {
        for (uint32_t *p : decoded)
            Mem_Free(p);
        Pxa_Close(file);
        UI_Shutdown();
    }
};

void BM_BlitScreenful(benchmark::State &state)
{
    Scene scene;
    for (auto _ : state) {
        for (int j = 0; j < kDown; j++)
            for (int i = 0; i < kAcross; i++)
                Surface_BlitPixels(scene.canvas, i * kSize, j * kSize, scene.decoded[(i + j) % kFrames], kSize, kSize);
        benchmark::DoNotOptimize(scene.canvas->pixels);
    }
    // An iteration is one full canvas, so this rate counts canvases, not sprites.
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["sprites"] = kAcross * kDown;
}
BENCHMARK(BM_BlitScreenful)->Unit(benchmark::kMicrosecond);

void BM_DecodeAndBlitScreenful(benchmark::State &state)
{
    Scene scene;
    for (auto _ : state) {
        for (int j = 0; j < kDown; j++)
            for (int i = 0; i < kAcross; i++) {
                const PxaFrame &frame = scene.frames[(i + j) % kFrames];
                // Every call returns a new buffer, freed right after its blit, so the time
                // includes 300 allocations and frees per canvas as well as the decoding.
                uint32_t *pixels = Pxa_DecodeFrameRGBA(scene.file, &frame, scene.palette);
                Surface_BlitPixels(scene.canvas, i * kSize, j * kSize, pixels, kSize, kSize);
                Mem_Free(pixels);
            }
        benchmark::DoNotOptimize(scene.canvas->pixels);
    }
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["sprites"] = kAcross * kDown;
}
BENCHMARK(BM_DecodeAndBlitScreenful)->Unit(benchmark::kMicrosecond);

}  // namespace
