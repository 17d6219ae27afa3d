// The effect animation table.
#include "units/fx_anim.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "base/appcontext.h"
#include "world/world.h"

namespace {

// Holds one table entry per sprite sequence and fills it in stages, each on first need.
// FxAnim_Register stores only names; frame counts and durations are read from the file when asked
// for; FxAnim_LoadArt decodes the frames into one strip, which FxAnim_EnsureTexture uploads. The
// file reads are marked as tried before they start, so missing art is not searched for at every
// call. FxAnim_ResetArt throws the strips away but keeps entries and timings, so indices stay good
// until FxAnim_Shutdown.
FxAnim g_Anims[FXANIM_MAX];
int g_AnimCount = 0;
// Stored in an entry when its texture is uploaded; a texture whose stored number differs is made
// again. Starting at 1 keeps it apart from the 0 of a fresh entry.
int32_t g_ArtGeneration = 1;

// The effects palette: 0 not tried, 1 made, -1 failed (the map palette is used).
int g_FxPaletteState = 0;
uint32_t g_FxPalette[256];

// The bound is the number of registered entries, not FXANIM_MAX, so unused slots and the -1 of a
// failed registration are both refused.
bool Valid(int index) { return index >= 0 && index < g_AnimCount; }

// Leaves `loaded` and the cached counts alone: a caller that wants the art decoded again must
// clear `loaded` itself. With frameCount at 0, FxAnim_FrameCount falls back to the count read from
// the file.
void FreePixels(FxAnim &a)
{
    Mem_Free(a.strip);
    Mem_Free(a.frameWidths);
    Mem_Free(a.frameHeights);
    Mem_Free(a.frameXOffsets);
    Mem_Free(a.frameYOffsets);
    a.strip = nullptr;
    a.frameWidths = a.frameHeights = a.frameXOffsets = a.frameYOffsets = nullptr;
    a.frameCount = 0;
    a.cellWidth = a.cellHeight = 0;
}

void DropTextures(AppContext *app, FxAnim &a)
{
    if (a.texture) GPU_DestroyTexture(app, a.texture);
    if (a.glowTexture) GPU_DestroyTexture(app, a.glowTexture);
    a.texture = a.glowTexture = nullptr;
    a.glowFailed = 0;
    a.textureRenderer = nullptr;
}

// Palette for 8-bit art: the effects palette for entries that ask for it,
// else the map palette; NULL without either.
const uint32_t *PaletteFor(const FxAnim &a, uint32_t mapPalette[256])
{
    if (a.fxPalette && g_FxPaletteState == 0) {
        Palette pal;
        // Marked as failed before the load, so a missing palette file is tried once and not again
        // for each entry, until FxAnim_ResetArt or FxAnim_Shutdown sets the state back to 0.
        g_FxPaletteState = -1;
        if (Palette_LoadPcx(&pal, "data/palettes/fx.pcx") == 0) {
            uint8_t key[256];
            Palette_ToArgb(&pal, g_FxPalette, key);
            // Colour 0 becomes all zero, alpha included, so background pixels of effects art stay
            // transparent.
            g_FxPalette[0] = 0;
            g_FxPaletteState = 1;
        }
    }
    if (a.fxPalette && g_FxPaletteState == 1) return g_FxPalette;
    // Effects entries also get here when their own palette failed to load. The result then points
    // into the caller's buffer, which must live until decoding ends.
    GameWorld *world = World_Get();
    if (!world) return nullptr;
    Palette_ToArgb(&world->terrainPalette, mapPalette, nullptr);
    return mapPalette;
}

}  // namespace

int FxAnim_Register(const char *file, const char *sequence)
{
    // The name becomes part of a path in FxAnim_OpenArt, so an unsafe one is turned away before it
    // is stored.
    if (!file || !*file || !Text_IsSafeDataName(file)) return -1;
    if (!sequence || !*sequence) sequence = file;
    // Names are cut to the key field before comparing, so a long name finds
    // the entry it made.
    char f[FXANIM_NAME], s[FXANIM_NAME];
    Text_Copy(f, sizeof f, file);
    Text_Copy(s, sizeof s, sequence);
    for (int i = 0; i < g_AnimCount; ++i)
        if (Text_EqualNoCase(g_Anims[i].file, f) && Text_EqualNoCase(g_Anims[i].sequence, s)) return i;
    // Tested after the search, so a full table still returns the entries it already has.
    if (g_AnimCount >= FXANIM_MAX) return -1;
    FxAnim &a = g_Anims[g_AnimCount];
    // A slot may hold old values after FxAnim_Shutdown. Zero is the "not tried yet" state of every
    // lazily read field.
    memset(&a, 0, sizeof a);
    memcpy(a.file, f, sizeof f);
    memcpy(a.sequence, s, sizeof s);
    a.alpha = 255;
    return g_AnimCount++;
}

// The table never moves, so the pointer keeps its address, but after FxAnim_Shutdown the slot can
// be given to another entry.
FxAnim *FxAnim_Get(int index) { return Valid(index) ? &g_Anims[index] : nullptr; }

// The flags are only raised: a later call with `translucent` 0 does not take it back.
// FxAnim_LoadArt turns them into `alpha` and `additive`, so art already decoded does not change.
void FxAnim_UseEffectsPalette(int index, int translucent)
{
    if (!Valid(index)) return;
    g_Anims[index].fxPalette = 1;
    if (translucent) g_Anims[index].translucent = 1;
}

int FxAnim_Count() { return g_AnimCount; }

int32_t FxAnim_OpenArt(const FxAnim *entry, PxaFile **outFile, int *out16Bit)
{
    if (outFile) *outFile = nullptr;
    if (!entry || !outFile) return -1;
    static const struct {
        const char *pattern;
        int is16;
    } kTries[] = {{"data/anims/%s_4444.pxb", 1}, {"data/anims/%s_1555.pxb", 1}, {"data/anims/%s.pxa", 0}};
    PxaFile *file = nullptr;
    int is16 = 0;
    for (const auto &t : kTries) {
        char path[128];
        Text_Format(path, sizeof path, t.pattern, entry->file);
        if (VFS_Exists(path) != 0) continue;
        if (Pxa_Open(&file, path) == 0) {
            is16 = t.is16;
            break;
        }
        // A file that exists but does not open is passed over for the next format, with no
        // leftover pointer to be mistaken for an open file.
        file = nullptr;
    }
    if (!file) {
        fprintf(stderr, "Projectiles: no art for %s\n", entry->file);
        return -1;
    }
    // Falls back from the named sequence to one named like the file, then to the first in the
    // file, so a wrong sequence name still shows something.
    int32_t seq = Pxa_FindSequence(file, entry->sequence);
    if (seq < 0) seq = Pxa_FindSequence(file, entry->file);
    if (seq < 0 && file->sequenceCount > 0) seq = Pxa_SequenceAt(file, 0);
    if (seq < 0) {
        Pxa_Close(file);
        return -1;
    }
    *outFile = file;
    if (out16Bit) *out16Bit = is16;
    return seq;
}

int FxAnim_FrameCount(int index)
{
    if (!Valid(index)) return 0;
    FxAnim &a = g_Anims[index];
    if (a.loaded && a.frameCount > 0) return a.frameCount;
    if (a.cachedFrameCount == 0) {
        // Stands if the art cannot be opened or has 0 frames, so the file is opened once only;
        // callers see 0 for it.
        a.cachedFrameCount = -1;
        PxaFile *file;
        int32_t seq = FxAnim_OpenArt(&a, &file, nullptr);
        if (seq >= 0) {
            int n = Pxa_SequenceFrameCount(file, seq);
            if (n != 0) a.cachedFrameCount = n;
            Pxa_Close(file);
        }
    }
    return a.cachedFrameCount > 0 ? a.cachedFrameCount : 0;
}

int FxAnim_DurationCount(int index)
{
    if (!Valid(index)) return 0;
    FxAnim &a = g_Anims[index];
    if (!a.durationsRead) {
        a.durationsRead = 1;
        a.durationCount = 0;
        PxaFile *file;
        int32_t seq = FxAnim_OpenArt(&a, &file, nullptr);
        if (seq >= 0) {
            int n = Pxa_SequenceFrameCount(file, seq);
            // Longer sequences are timed by their first 64 frames only, so this count can be lower
            // than FxAnim_FrameCount.
            if (n > FXANIM_MAX_DURATIONS) n = FXANIM_MAX_DURATIONS;
            for (int i = 0; i < n; ++i) a.durations[i] = uint16_t(Pxa_FrameDuration(file, seq, i));
            a.durationCount = n > 0 ? n : 0;
            Pxa_Close(file);
        }
    }
    return a.durationCount;
}

// Frames past the end take the last duration. An invalid index has a count of 0 and so returns
// before the table is read.
int FxAnim_FrameDuration(int index, int frame)
{
    int c = FxAnim_DurationCount(index);
    if (c <= 0 || frame < 0) return 65535;
    return g_Anims[index].durations[frame < c ? frame : c - 1];
}

// Durations 0, 3 and 5 give 2 x (1 + 3 + 5) = 18 ticks: a zero still counts as 1.
int FxAnim_GetDuration(int index)
{
    int c = FxAnim_DurationCount(index);
    int total = 0;
    for (int i = 0; i < c; ++i) {
        int d = g_Anims[index].durations[i];
        total += 2 * (d > 1 ? d : 1);
    }
    return total;
}

// With durations 3 and 5 the length is 16 ticks: age 16 or more returns 2, one past the last
// frame, and age 7 looks up 7 / 2 = 3 among the weights. Without durations the result is 0 at
// every age.
int FxAnim_FrameAt(int index, int age)
{
    if (age < 0) return 0;
    int c = FxAnim_DurationCount(index);
    if (age >= FxAnim_GetDuration(index)) return c;
    if (c < 2) return 0;
    return Math_WeightedPick(g_Anims[index].durations, c, uint32_t(age / 2));
}

int FxAnim_LoadArt(FxAnim *a)
{
    if (!a) return -1;
    // Later calls repeat the first outcome, so a failure lasts until FxAnim_ResetArt clears
    // `loaded`.
    if (a->loaded) return a->strip && a->frameCount > 0 ? 0 : -1;
    a->loaded = 1;
    PxaFile *file;
    int is16 = 0;
    int32_t seq = FxAnim_OpenArt(a, &file, &is16);
    if (seq < 0) return -1;
    int n = Pxa_SequenceFrameCount(file, seq);
    if (n <= 0) {
        Pxa_Close(file);
        return -1;
    }
    uint32_t mapPalette[256];
    const uint32_t *palette = is16 ? nullptr : PaletteFor(*a, mapPalette);
    if (!is16 && !palette) {
        // Without a world the frames still decode (in grey) and keep their sizes.
        Palette grey;
        Palette_GreyRamp(&grey);
        Palette_ToArgb(&grey, mapPalette, nullptr);
        palette = mapPalette;
    }
    uint32_t **pixels = (uint32_t **)Mem_Calloc(size_t(n), sizeof *pixels);
    // Four runs of n values: widths, heights, x offsets, y offsets. With 3 frames, the height of
    // frame 1 is dims[4].
    int32_t *dims = (int32_t *)Mem_Calloc(size_t(n) * 4, sizeof *dims);
    bool ok = pixels && dims;
    int cw = 1, ch = 1, firstFormat = -1;
    for (int i = 0; ok && i < n; ++i) {
        PxaFrame fr;
        // An unreadable frame keeps size 0 x 0 and an empty cell, so the frames after it keep
        // their numbers.
        if (Pxa_GetFrame(file, seq, i, &fr) != 0) continue;
        dims[i] = fr.width;
        dims[n + i] = fr.height;
        dims[2 * n + i] = fr.xOffset;
        dims[3 * n + i] = fr.yOffset;
        if (firstFormat < 0) firstFormat = fr.format;
        if (fr.width > cw) cw = fr.width;
        if (fr.height > ch) ch = fr.height;
    }
    // Sized in 64 bits: a wide strip of many frames must not wrap.
    uint64_t bytes = uint64_t(ch) * uint64_t(n) * uint64_t(cw) * 4u;
    // 64 frames of 512 x 512 need exactly 67108864 bytes and pass; a 65th is refused.
    if (ok && bytes > FXANIM_MAX_STRIP_BYTES) {
        fprintf(stderr, "Projectiles: %s/%s art needs %llu bytes, more than the %llu an effect may use\n", a->file,
                a->sequence, (unsigned long long)bytes, (unsigned long long)FXANIM_MAX_STRIP_BYTES);
        ok = false;
    }
    // Decoded only once the strip's size is known to be acceptable.
    for (int i = 0; ok && i < n; ++i) {
        PxaFrame fr;
        if (Pxa_GetFrame(file, seq, i, &fr) != 0) continue;
        pixels[i] = is16 ? Pxa_DecodeFrame16(file, &fr) : Pxa_DecodeFrameRGBA(file, &fr, palette);
    }
    // Zeroed, so the part of a cell that a smaller frame does not cover stays transparent.
    uint32_t *strip = ok ? (uint32_t *)Mem_Calloc(size_t(bytes / 4), 4) : nullptr;
    int32_t *arrays[4] = {};
    for (int k = 0; ok && k < 4; ++k) {
        arrays[k] = (int32_t *)Mem_Alloc(size_t(n) * sizeof(int32_t));
        if (arrays[k]) memcpy(arrays[k], dims + size_t(k) * n, size_t(n) * sizeof(int32_t));
        else ok = false;
    }
    if (ok && strip) {
        // Counted in pixels across all cells. With 3 frames of cell width 16 the stride is 48, and
        // row 2 of frame 1 starts at 2 x 48 + 16 = 112.
        size_t stride = size_t(n) * size_t(cw);
        for (int i = 0; i < n; ++i) {
            if (!pixels[i]) continue;
            for (int y = 0; y < dims[n + i]; ++y)
                memcpy(strip + size_t(y) * stride + size_t(i) * cw, pixels[i] + size_t(y) * dims[i],
                       size_t(dims[i]) * 4);
        }
        a->strip = strip;
        a->frameWidths = arrays[0];
        a->frameHeights = arrays[1];
        a->frameXOffsets = arrays[2];
        a->frameYOffsets = arrays[3];
        a->frameCount = n;
        a->cellWidth = cw;
        a->cellHeight = ch;
        a->additive = is16 ? firstFormat == 0 : (a->fxPalette && a->translucent);
        a->alpha = (!is16 && a->fxPalette && !a->translucent) ? 80 : 255;
    } else {
        // The entry takes over the strip and arrays only on full success; otherwise they are
        // released here and its pointers stay as they were.
        Mem_Free(strip);
        for (int32_t *p : arrays) Mem_Free(p);
        ok = false;
    }
    for (int i = 0; pixels && i < n; ++i) Mem_Free(pixels[i]);
    Mem_Free(pixels);
    Mem_Free(dims);
    Pxa_Close(file);
    if (!ok) return -1;
    fprintf(stderr, "Projectiles: %s/%s art loaded (%d frames, %dx%d)\n", a->file, a->sequence, n, cw, ch);
    return 0;
}

// The pointers in *out are borrowed and dangle after FxAnim_ResetArt or FxAnim_Shutdown. No
// texture is made here, and the one returned may be null or of an earlier art generation.
int FxAnim_GetFrames(int index, FxAnimFrames *out)
{
    if (!out) return 0;
    *out = FxAnimFrames{};
    if (!Valid(index) || FxAnim_LoadArt(&g_Anims[index]) != 0) return 0;
    const FxAnim &a = g_Anims[index];
    *out = {a.strip,         a.texture,         a.frameCount,       a.cellWidth, a.cellHeight,
            a.frameWidths,   a.frameHeights,    a.frameXOffsets,    a.frameYOffsets};
    return a.frameCount;
}

int FxAnim_EnsureTexture(AppContext *app, int index)
{
    if (!Valid(index) || !app || !app->renderer || app->rendererGeneration == 0) return -1;
    FxAnim &a = g_Anims[index];
    // The renderer's generation is compared as well as its pointer, since a new renderer may be
    // allocated at the old address.
    if (a.texture && a.textureRenderer == app->renderer && a.textureSerial == app->rendererGeneration &&
        a.textureGeneration == g_ArtGeneration)
        return 0;
    DropTextures(app, a);
    if (FxAnim_LoadArt(&a) != 0) return -1;
    a.texture = GPU_UploadRGBA(app, a.strip, a.frameCount * a.cellWidth, a.cellHeight);
    // The decoded strip stays, so the next call tries the upload again without decoding.
    if (!a.texture) return -1;
    GPU_SetTextureBlendMode(a.texture, 1);
    a.textureRenderer = app->renderer;
    a.textureSerial = app->rendererGeneration;
    a.textureGeneration = g_ArtGeneration;
    return 0;
}

int32_t FxAnim_ArtGeneration() { return g_ArtGeneration; }

// There is no AppContext here to destroy textures with; raising the generation makes
// FxAnim_EnsureTexture replace each one when it is next wanted.
void FxAnim_ResetArt()
{
    for (int i = 0; i < g_AnimCount; ++i) {
        FreePixels(g_Anims[i]);
        // Decoded again at the next draw, with the new battle's palette.
        g_Anims[i].loaded = 0;
    }
    g_FxPaletteState = 0;
    ++g_ArtGeneration;
}

// Every index handed out becomes invalid, so users must register again. The art generation is not
// set back.
void FxAnim_Shutdown(AppContext *app)
{
    for (int i = 0; i < g_AnimCount; ++i) {
        FreePixels(g_Anims[i]);
        DropTextures(app, g_Anims[i]);
    }
    g_AnimCount = 0;
    g_FxPaletteState = 0;
}
