// The feature sprite cache.
#include "units/feature_sprite.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/appcontext.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/texture.h"
#include "units/fx_anim.h"
#include "world/features.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Caches decoded sprite sequences in a fixed table that only grows until FeatureSprite_Clear
// empties it. A request goes through Lookup, which finds the entry or reserves a new one before
// any file is opened, and then Decode fills it with pixels and sizes. The pixel getters hand out
// pointers into the cache, while the texture getters upload a frame on first use and start over
// when the renderer changes. Entries do not move, so pointers to them hold until the clear.
FeatureSprite g_Sprites[FEATURE_SPRITE_MAX];
int g_Count = 0;

// The generation is compared as well as the pointer, because a new renderer may be created at the
// address of an old one.
bool TexturesLive(const FeatureSprite &e, const AppContext *app)
{
    return app && e.textureApp == app && app->renderer && e.textureRenderer == app->renderer &&
           e.textureGeneration == app->rendererGeneration;
}

// Textures of a renderer that is gone went with it: only live ones are
// destroyed.
void DropTextures(FeatureSprite &e)
{
    if (!e.textures) return;
    // Asks whether the app that made the textures still has the same renderer. That app object
    // must still exist, since its fields are read here.
    const bool live = TexturesLive(e, e.textureApp);
    for (int i = 0; i < e.frameCount; ++i)
        if (live && e.textures[i]) GPU_DestroyTexture(e.textureApp, e.textures[i]);
    Mem_Free(e.textures);
    e.textures = nullptr;
    e.textureApp = nullptr;
    e.textureRenderer = nullptr;
}

// Also takes an entry that was only partly filled. The textures and frames go first because both
// loops need frameCount, which the final memset wipes.
void FreeEntry(FeatureSprite &e)
{
    DropTextures(e);
    for (int i = 0; e.frames && i < e.frameCount; ++i) Mem_Free(e.frames[i]);
    Mem_Free(e.frames);
    for (int32_t *p : {e.widths, e.heights, e.xOffsets, e.yOffsets}) Mem_Free(p);
    Mem_Free(e.durations);
    Pxa_Close(e.file);
    memset(&e, 0, sizeof e);
}

// A load that failed: the file closed, what was allocated freed, the keys
// kept so that the failure stays cached.
void Fail(FeatureSprite &e, PxaFile *file)
{
    Pxa_Close(file);
    // FreeEntry zeroes the whole entry, so the keys wait on the stack and are put back afterwards.
    char f[FEATURE_SPRITE_KEY], s[FEATURE_SPRITE_KEY];
    memcpy(f, e.fileKey, sizeof f);
    memcpy(s, e.sequenceKey, sizeof s);
    // The file is already closed, and clearing the pointer keeps FreeEntry from closing it a
    // second time.
    e.file = nullptr;
    FreeEntry(e);
    memcpy(e.fileKey, f, sizeof f);
    memcpy(e.sequenceKey, s, sizeof s);
}

// The entry of the keys; *found tells a cached one from a new one. NULL when
// the cache is full.
FeatureSprite *Lookup(const char *fileKey, const char *sequenceKey, bool *found)
{
    // Keys are cut to the field before comparing, so a long name finds the
    // entry it made instead of adding one each frame.
    char f[FEATURE_SPRITE_KEY], s[FEATURE_SPRITE_KEY];
    Text_Copy(f, sizeof f, fileKey);
    Text_Copy(s, sizeof s, sequenceKey);
    // Both keys must match, and case does not matter.
    for (int i = 0; i < g_Count; ++i)
        if (Text_EqualNoCase(g_Sprites[i].fileKey, f) && Text_EqualNoCase(g_Sprites[i].sequenceKey, s)) {
            *found = true;
            return &g_Sprites[i];
        }
    *found = false;
    // Nothing is evicted: once the table is full, new names get no sprite until it is cleared,
    // while cached ones still work.
    if (g_Count >= FEATURE_SPRITE_MAX) return nullptr;
    // The entry counts from now on, even if its load then fails; its loaded field stays 0 in that
    // case.
    FeatureSprite &e = g_Sprites[g_Count++];
    memset(&e, 0, sizeof e);
    memcpy(e.fileKey, f, sizeof f);
    memcpy(e.sequenceKey, s, sizeof s);
    return &e;
}

// Decodes every frame of the sequence into the entry; false on a memory failure.
bool Decode(FeatureSprite &e, PxaFile *file, int32_t seq, int n, int is16, const uint32_t *palette, bool durations)
{
    // Whatever was allocated stays in the entry on failure, for the caller to release through
    // Fail.
    e.frames = (uint32_t **)Mem_Calloc(size_t(n), sizeof *e.frames);
    int32_t **arrays[4] = {&e.widths, &e.heights, &e.xOffsets, &e.yOffsets};
    bool ok = e.frames != nullptr;
    for (int32_t **a : arrays) {
        *a = (int32_t *)Mem_Calloc(size_t(n), sizeof(int32_t));
        ok = ok && *a;
    }
    if (durations) {
        e.durations = (uint16_t *)Mem_Calloc(size_t(n), sizeof(uint16_t));
        ok = ok && e.durations;
    }
    if (!ok) return false;
    // Set only once all the arrays exist, so that loops bounded by frameCount do not run over a
    // missing one.
    e.frameCount = n;
    for (int i = 0; i < n; ++i) {
        if (durations) e.durations[i] = uint16_t(Pxa_FrameDuration(file, seq, i));
        PxaFrame fr;
        // One unreadable frame does not spoil the sequence: its pixels stay NULL and its sizes 0
        // from the calloc, while its duration has already been stored.
        if (Pxa_GetFrame(file, seq, i, &fr) != 0) continue;
        // The 16-bit decoder takes no palette, so the palette matters only for the other files.
        e.frames[i] = is16 ? Pxa_DecodeFrame16(file, &fr) : Pxa_DecodeFrameRGBA(file, &fr, palette);
        e.widths[i] = fr.width;
        e.heights[i] = fr.height;
        e.xOffsets[i] = fr.xOffset;
        e.yOffsets[i] = fr.yOffset;
    }
    // From here the entry owns the file. Until then the caller has to close it when something
    // fails.
    e.file = file;
    e.loaded = 1;
    return true;
}

}  // namespace

// The palette has an effect only on the call that loads the sequence; later calls get the same
// pixels whatever they pass.
FeatureSprite *FeatureSprite_Get(const char *file, const char *sequence, const uint32_t *palette)
{
    if (!file || !*file || !sequence || !*sequence) return nullptr;
    bool found;
    FeatureSprite *e = Lookup(file, sequence, &found);
    // Covers a full table, a cached sprite and a cached failure at once. Past this point the entry
    // is new, and each early return leaves it behind as a failure, so the file is not tried again.
    if (!e || found) return e && e->loaded ? e : nullptr;
    // A name that could leave the art folder names no art.
    if (!Text_IsSafeDataName(file)) return nullptr;
    char path[128];
    Text_Format(path, sizeof path, "data/anims/%s.pxa", file);
    PxaFile *pxa = nullptr;
    if (Pxa_Open(&pxa, path) != 0) {
        fprintf(stderr, "FeatureSprite: failed to open %s\n", path);
        return nullptr;
    }
    int32_t seq = Pxa_FindSequence(pxa, sequence);
    if (seq < 0) {
        fprintf(stderr, "FeatureSprite: %s has no sequence %s\n", path, sequence);
        // Decode has not run yet, so the file is the only thing to release.
        Pxa_Close(pxa);
        return nullptr;
    }
    int n = Pxa_SequenceFrameCount(pxa, seq);
    if (n <= 0 || !Decode(*e, pxa, seq, n, 0, palette, true)) {
        Fail(*e, pxa);
        return nullptr;
    }
    // Index 0 exists because n is positive. The sizes print as 0 if that frame could not be read.
    fprintf(stderr, "FeatureSprite: %s/%s loaded (%d frames, frame0 %dx%d off=%d,%d)\n", file, sequence, n,
            e->widths[0], e->heights[0], e->xOffsets[0], e->yOffsets[0]);
    return e;
}

FeatureSprite *FeatureSprite_GetNamed(const char *name)
{
    if (!name || !*name) return nullptr;
    // The star keeps these entries apart from those of an ordinary file and sequence with the same
    // name. The buffer is one longer than a key to make room for it, and Lookup cuts the result
    // back to 39 characters.
    char fileKey[FEATURE_SPRITE_KEY + 1];
    fileKey[0] = '*';
    Text_Copy(fileKey + 1, sizeof fileKey - 1, name);
    bool found;
    FeatureSprite *e = Lookup(fileKey, name, &found);
    if (!e || found) return e && e->loaded ? e : nullptr;
    if (!Text_IsSafeDataName(name)) return nullptr;
    FxAnim art{};
    // The one name serves both as the file and as the sequence to look for.
    Text_Copy(art.file, sizeof art.file, name);
    Text_Copy(art.sequence, sizeof art.sequence, name);
    PxaFile *pxa;
    int is16 = 0;
    int32_t seq = FxAnim_OpenArt(&art, &pxa, &is16);
    if (seq < 0) return nullptr;
    int n = Pxa_SequenceFrameCount(pxa, seq);
    uint32_t palette[256];
    const uint32_t *pal = nullptr;
    // The array lives on the stack, which is enough because the palette is used only during
    // Decode. Without a world the decoder gets NULL.
    if (GameWorld *world = World_Get()) {
        Palette_ToArgb(&world->terrainPalette, palette, nullptr);
        pal = palette;
    }
    // No durations are read for named art, so that array stays NULL.
    if (n <= 0 || !Decode(*e, pxa, seq, n, is16, pal, false)) {
        Fail(*e, pxa);
        return nullptr;
    }
    return e;
}

int FeatureSprite_Count() { return g_Count; }

// Clears the output before anything is checked, so a failed call leaves zeros and no stale pixel
// pointer. The pixels still belong to the cache and must not be used after a clear.
static int FramePixels(const FeatureSprite *s, int frame, FeatureSpriteFrame *out)
{
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!s || frame < 0 || frame >= s->frameCount || !s->frames || !s->frames[frame]) return 0;
    out->pixels = s->frames[frame];
    out->width = s->widths[frame];
    out->height = s->heights[frame];
    out->xOffset = s->xOffsets[frame];
    out->yOffset = s->yOffsets[frame];
    out->frameCount = s->frameCount;
    return 1;
}

int FeatureSprite_GetFramePixels(const FeatureDef *def, const uint32_t *palette, int frame, FeatureSpriteFrame *out)
{
    // Goes through FramePixels with no sprite, just to have the output cleared.
    if (!def || !def->sequence[0]) return FramePixels(nullptr, 0, out);
    return FramePixels(FeatureSprite_Get(def->spriteFile, def->sequence, palette), frame, out);
}

int FeatureSprite_GetStateFramePixels(const FeatureDef *def, int kind, const uint32_t *palette, int frame,
                                      FeatureSpriteFrame *out)
{
    const FeatureSprite *s = nullptr;
    if (def) {
        // Dying and burning come from the definition's own file with the caller's palette. The two
        // flames are looked up by name instead, and there the caller's palette is not used.
        switch (kind) {
        case FEATURE_SPRITE_DIE:
            if (def->dieSequence[0]) s = FeatureSprite_Get(def->spriteFile, def->dieSequence, palette);
            break;
        case FEATURE_SPRITE_BURN:
            if (def->burnSequence[0]) s = FeatureSprite_Get(def->spriteFile, def->burnSequence, palette);
            break;
        case FEATURE_SPRITE_BACK_FLAME:
            if (def->backFlameSequence[0]) s = FeatureSprite_GetNamed(def->backFlameSequence);
            break;
        case FEATURE_SPRITE_FRONT_FLAME:
            if (def->frontFlameSequence[0]) s = FeatureSprite_GetNamed(def->frontFlameSequence);
            break;
        default:
            break;
        }
    }
    return FramePixels(s, frame, out);
}

namespace {

// The frame's texture and sizes into the outputs; the frame count, or 0
// (outputs cleared) without a texture.
int FrameTexture(FeatureSprite *s, AppContext *app, int frame, GpuTexture **texture, int *width, int *height,
                 int *xOffset, int *yOffset)
{
    if (texture) *texture = nullptr;
    for (int *o : {width, height, xOffset, yOffset})
        if (o) *o = 0;
    if (!s || !app || !app->renderer || s->frameCount < 1 || frame < 0 || frame >= s->frameCount) return 0;
    // A new or recreated renderer makes the whole table stale. It is replaced by an empty one, and
    // each frame is uploaded again when it is next asked for.
    if (!TexturesLive(*s, app)) {
        DropTextures(*s);
        s->textures = (GpuTexture **)Mem_Calloc(size_t(s->frameCount), sizeof *s->textures);
        // textureApp is still NULL here, so the next call tries the allocation again.
        if (!s->textures) return 0;
        s->textureApp = app;
        s->textureRenderer = app->renderer;
        s->textureGeneration = app->rendererGeneration;
    }
    // A reference into the table, so that the upload below is remembered. A failed upload leaves
    // NULL and is tried again on the next call.
    GpuTexture *&t = s->textures[frame];
    if (!t && s->frames[frame] && s->widths[frame] > 0 && s->heights[frame] > 0) {
        t = GPU_UploadRGBA(app, s->frames[frame], s->widths[frame], s->heights[frame]);
        if (t) GPU_SetTextureBlendMode(t, GPU_BLEND_ALPHA);
    }
    if (!t) return 0;
    if (texture) *texture = t;
    if (width) *width = s->widths[frame];
    if (height) *height = s->heights[frame];
    if (xOffset) *xOffset = s->xOffsets[frame];
    if (yOffset) *yOffset = s->yOffsets[frame];
    return s->frameCount;
}

// Sprites of the map decode with the map's feature palette.
FeatureSprite *SpriteOf(const FeatureDef *def, const char *sequence)
{
    if (!def || !sequence[0]) return nullptr;
    uint32_t palette[256];
    GameWorld *world = World_Get();
    // Converted on every call, also for a cached sprite, which then ignores it.
    if (world) Palette_ToArgb(&world->featurePalette, palette, nullptr);
    return FeatureSprite_Get(def->spriteFile, sequence, world ? palette : nullptr);
}

// The side whose prefix is the first three letters of the model's name,
// else side 0.
const SideRecord *PetrifiedSide(const FeatureDef *def)
{
    // Four bytes hold three letters and the terminator, so the copy itself cuts the name to its
    // prefix.
    char prefix[4];
    Text_Copy(prefix, sizeof prefix, def->object);
    const int side = Sides_FindByPrefix(prefix);
    return Sides_Get(side >= 0 ? side : 0);
}

}  // namespace

int FeatureSprite_GetFrame(const FeatureDef *def, AppContext *app, int frame, GpuTexture **texture, int *width,
                           int *height, int *xOffset, int *yOffset)
{
    // Without an app the sprite is not even loaded, since no texture could be made from it.
    FeatureSprite *s = def && app ? SpriteOf(def, def->sequence) : nullptr;
    if (s && (frame < 0 || frame >= s->frameCount)) frame = 0;
    return FrameTexture(s, app, frame, texture, width, height, xOffset, yOffset);
}

int FeatureSprite_GetStateFrame(const FeatureDef *def, int state, AppContext *app, int frame, GpuTexture **texture,
                                int *width, int *height, int *xOffset, int *yOffset)
{
    FeatureSprite *s = nullptr;
    // A feature with a model name has no flat sprite, so it gets no frame in any state.
    if (def && app && !def->object[0]) {
        const SideRecord *side = state >= FEATURE_STATE_STONE ? PetrifiedSide(def) : nullptr;
        switch (state) {
        case FEATURE_STATE_NORMAL: s = SpriteOf(def, def->sequence); break;
        case FEATURE_STATE_BURNT: s = SpriteOf(def, def->burnSequence); break;
        case FEATURE_STATE_STONE: s = side ? FeatureSprite_GetNamed(side->stoneAnim) : nullptr; break;
        case FEATURE_STATE_FROZEN: s = side ? FeatureSprite_GetNamed(side->frozenAnim) : nullptr; break;
        default: break;
        }
    }
    // In a sequence of 5 frames, frame 7 gives 4, and so does a negative one.
    if (s && (frame < 0 || frame >= s->frameCount)) frame = s->frameCount - 1;
    return FrameTexture(s, app, frame, texture, width, height, xOffset, yOffset);
}

const char *Features_GetPetrifiedArt(const FeatureDef *def)
{
    if (!def || !(def->isStone || def->isFrozen)) return nullptr;
    const SideRecord *side = PetrifiedSide(def);
    if (!side) return nullptr;
    // Stone wins when both flags are set. The result points into the side record and is not a
    // copy.
    const char *art = def->isStone ? side->stoneAnim : side->frozenAnim;
    return art[0] ? art : nullptr;
}

// Every sprite and pixel pointer handed out before this is dead afterwards, and cached failures
// are forgotten, so those names are tried again.
void FeatureSprite_Clear()
{
    for (int i = 0; i < g_Count; ++i) FreeEntry(g_Sprites[i]);
    g_Count = 0;
}
