// The feature sprite cache.
#include "units/feature_sprite.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "units/fx_anim.h"
#include "world/features.h"
#include "world/world.h"

namespace {

FeatureSprite g_Sprites[FEATURE_SPRITE_MAX];
int g_Count = 0;

void FreeEntry(FeatureSprite &e)
{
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
    char f[FEATURE_SPRITE_KEY], s[FEATURE_SPRITE_KEY];
    memcpy(f, e.fileKey, sizeof f);
    memcpy(s, e.sequenceKey, sizeof s);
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
    for (int i = 0; i < g_Count; ++i)
        if (Text_EqualNoCase(g_Sprites[i].fileKey, f) && Text_EqualNoCase(g_Sprites[i].sequenceKey, s)) {
            *found = true;
            return &g_Sprites[i];
        }
    *found = false;
    if (g_Count >= FEATURE_SPRITE_MAX) return nullptr;
    FeatureSprite &e = g_Sprites[g_Count++];
    memset(&e, 0, sizeof e);
    memcpy(e.fileKey, f, sizeof f);
    memcpy(e.sequenceKey, s, sizeof s);
    return &e;
}

// Decodes every frame of the sequence into the entry; false on a memory failure.
bool Decode(FeatureSprite &e, PxaFile *file, int32_t seq, int n, int is16, const uint32_t *palette, bool durations)
{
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
    e.frameCount = n;
    for (int i = 0; i < n; ++i) {
        if (durations) e.durations[i] = uint16_t(Pxa_FrameDuration(file, seq, i));
        PxaFrame fr;
        if (Pxa_GetFrame(file, seq, i, &fr) != 0) continue;
        e.frames[i] = is16 ? Pxa_DecodeFrame16(file, &fr) : Pxa_DecodeFrameRGBA(file, &fr, palette);
        e.widths[i] = fr.width;
        e.heights[i] = fr.height;
        e.xOffsets[i] = fr.xOffset;
        e.yOffsets[i] = fr.yOffset;
    }
    e.file = file;
    e.loaded = 1;
    return true;
}

}  // namespace

FeatureSprite *FeatureSprite_Get(const char *file, const char *sequence, const uint32_t *palette)
{
    if (!file || !*file || !sequence || !*sequence) return nullptr;
    bool found;
    FeatureSprite *e = Lookup(file, sequence, &found);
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
        Pxa_Close(pxa);
        return nullptr;
    }
    int n = Pxa_SequenceFrameCount(pxa, seq);
    if (n <= 0 || !Decode(*e, pxa, seq, n, 0, palette, true)) {
        Fail(*e, pxa);
        return nullptr;
    }
    fprintf(stderr, "FeatureSprite: %s/%s loaded (%d frames, frame0 %dx%d off=%d,%d)\n", file, sequence, n,
            e->widths[0], e->heights[0], e->xOffsets[0], e->yOffsets[0]);
    return e;
}

FeatureSprite *FeatureSprite_GetNamed(const char *name)
{
    if (!name || !*name) return nullptr;
    char fileKey[FEATURE_SPRITE_KEY + 1];
    fileKey[0] = '*';
    Text_Copy(fileKey + 1, sizeof fileKey - 1, name);
    bool found;
    FeatureSprite *e = Lookup(fileKey, name, &found);
    if (!e || found) return e && e->loaded ? e : nullptr;
    if (!Text_IsSafeDataName(name)) return nullptr;
    FxAnim art{};
    Text_Copy(art.file, sizeof art.file, name);
    Text_Copy(art.sequence, sizeof art.sequence, name);
    PxaFile *pxa;
    int is16 = 0;
    int32_t seq = FxAnim_OpenArt(&art, &pxa, &is16);
    if (seq < 0) return nullptr;
    int n = Pxa_SequenceFrameCount(pxa, seq);
    uint32_t palette[256];
    const uint32_t *pal = nullptr;
    if (GameWorld *world = World_Get()) {
        Palette_ToArgb(&world->terrainPalette, palette, nullptr);
        pal = palette;
    }
    if (n <= 0 || !Decode(*e, pxa, seq, n, is16, pal, false)) {
        Fail(*e, pxa);
        return nullptr;
    }
    return e;
}

int FeatureSprite_Count() { return g_Count; }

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
    if (!def || !def->sequence[0]) return FramePixels(nullptr, 0, out);
    return FramePixels(FeatureSprite_Get(def->spriteFile, def->sequence, palette), frame, out);
}

int FeatureSprite_GetStateFramePixels(const FeatureDef *def, int kind, const uint32_t *palette, int frame,
                                      FeatureSpriteFrame *out)
{
    const FeatureSprite *s = nullptr;
    if (def) {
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

void FeatureSprite_Clear()
{
    for (int i = 0; i < g_Count; ++i) FreeEntry(g_Sprites[i]);
    g_Count = 0;
}
