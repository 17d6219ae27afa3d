// Flat art in the 3D view: feature sprites, effect strips of projectiles and
// particles, and sparks, built each frame as camera-facing (or lying)
// quads, sorted by texture so that each texture is one batch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/palette.h"
#include "render/view3d_internal.h"
#include "units/draw_queries.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

void FreeSheet(View3DSheet &sheet)
{
    if (sheet.texture) GL3D_FreeTexture(sheet.texture);
    Mem_FreeIfSet(sheet.frames);
    std::memset(&sheet, 0, sizeof sheet);
}

float Ground(GameWorld *world, float x, float z) { return float(Terrain_GetHeight(world, int(x), int(z))); }

int SphereIn(const Frustum *frustum, float x, float y, float z, float radius)
{
    const float centre[3] = {x, y, z};
    return !frustum || Frustum_SphereVisible(frustum, centre, radius);
}

// A growing per-pass sprite array.
struct SpriteList {
    View3DSprite *items = nullptr;
    int count = 0, capacity = 0;
    ~SpriteList() { Mem_FreeIfSet(items); }
    View3DSprite *Add()
    {
        if (count == capacity) {
            const int grown = capacity ? capacity * 2 : 256;
            auto *more = static_cast<View3DSprite *>(Mem_Realloc(items, size_t(grown) * sizeof(View3DSprite)));
            if (!more) return nullptr;
            items = more;
            capacity = grown;
        }
        View3DSprite *s = &items[count++];
        std::memset(s, 0, sizeof *s);
        return s;
    }
    void Draw()
    {
        if (count < 1) return;
        std::qsort(items, size_t(count), sizeof(View3DSprite), View3D_CompareSpriteTexture);
        View3D_DrawSpriteBatch(items, count);
    }
};

// The world's feature palette as the sprite cache wants it.
void FeaturePalette(GameWorld *world, uint32_t out[256]) { Palette_ToArgb(&world->featurePalette, out, nullptr); }

const View3DFeatureSprite *FeatureSpriteOf(GameWorld *world, int def)
{
    View3DState &v = g_View3D;
    for (int i = 0; i < v.featureSpriteCount; ++i)
        if (v.featureSprites[i].def == def) return &v.featureSprites[i];
    if (v.featureSpriteCount >= VIEW3D_FEATURE_SPRITES) return nullptr;
    View3DFeatureSprite &e = v.featureSprites[v.featureSpriteCount++];
    std::memset(&e, 0, sizeof e);
    e.def = def;
    uint32_t palette[256];
    FeaturePalette(world, palette);
    FeatureSpriteFrame frame;
    if (FeatureSprite_GetFramePixels(Features_GetDef(def), palette, 0, &frame) && frame.width > 0 &&
        frame.height > 0) {
        e.texture = GL3D_CreateTextureRGBA(frame.pixels, frame.width, frame.height, 1, 1);
        e.width = frame.width;
        e.height = frame.height;
        e.xOffset = frame.xOffset;
        e.yOffset = frame.yOffset;
    }
    return &e;
}

float Brightness(GameWorld *world, float x, float z) { return Fog_IsSeenByViewer(world, int(x), int(z)) ? 1.0f : 0.5f; }

}  // namespace

int View3D_CompareSpriteTexture(const void *a, const void *b)
{
    const uintptr_t x = uintptr_t(static_cast<const View3DSprite *>(a)->texture);
    const uintptr_t y = uintptr_t(static_cast<const View3DSprite *>(b)->texture);
    return x < y ? -1 : x > y ? 1 : 0;
}

void View3D_DrawSpriteBatch(const View3DSprite *sprites, int count)
{
    if (!sprites || count < 1) return;
    const float yaw = g_View3D.camera.yaw;
    const float rx = std::cos(yaw), rz = -std::sin(yaw);
    View3DBatch batch;
    for (int i = 0; i < count;) {
        const GL3DTexture *texture = sprites[i].texture;
        View3D_BatchBegin(&batch, texture, 1, 0);
        for (; i < count && sprites[i].texture == texture; ++i) {
            const View3DSprite &s = sprites[i];
            float *out;
            uint16_t *idx;
            const int base = View3D_BatchItem(&batch, 4, 6, &out, &idx);
            if (base < 0) continue;
            const float b = s.brightness;
            if (s.flat) {
                const float d = (s.top - s.bottom) * 0.5f, x0 = s.x - s.left, x1 = x0 + s.width;
                View3D_PutVertex(out, x0, s.bottom, s.z - d, s.u0, s.v0, b, b, b, 1);
                View3D_PutVertex(out + 9, x1, s.bottom, s.z - d, s.u1, s.v0, b, b, b, 1);
                View3D_PutVertex(out + 18, x1, s.bottom, s.z + d, s.u1, s.v1, b, b, b, 1);
                View3D_PutVertex(out + 27, x0, s.bottom, s.z + d, s.u0, s.v1, b, b, b, 1);
            } else {
                const float lx = s.x - s.left * rx, lz = s.z - s.left * rz;
                const float qx = s.x + (s.width - s.left) * rx, qz = s.z + (s.width - s.left) * rz;
                View3D_PutVertex(out, lx, s.top, lz, s.u0, s.v0, b, b, b, 1);
                View3D_PutVertex(out + 9, qx, s.top, qz, s.u1, s.v0, b, b, b, 1);
                View3D_PutVertex(out + 18, qx, s.bottom, qz, s.u1, s.v1, b, b, b, 1);
                View3D_PutVertex(out + 27, lx, s.bottom, lz, s.u0, s.v1, b, b, b, 1);
            }
            const uint16_t tri[6] = {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2),
                                     uint16_t(base), uint16_t(base + 2), uint16_t(base + 3)};
            std::memcpy(idx, tri, sizeof tri);
        }
        View3D_BatchEnd(&batch);
    }
}

// ---- Sheets ----

const View3DSheet *View3D_GetFxSheet(int animation)
{
    View3DState &v = g_View3D;
    if (animation < 0) return nullptr;
    for (int i = 0; i < v.fxSheetCount; ++i)
        if (v.fxSheets[i].key == animation) return v.fxSheets[i].texture ? &v.fxSheets[i] : nullptr;
    if (v.fxSheetCount >= VIEW3D_FX_SHEETS) return nullptr;
    View3DSheet &sheet = v.fxSheets[v.fxSheetCount++];
    std::memset(&sheet, 0, sizeof sheet);
    sheet.key = animation;
    sheet.tried = 1;
    FxAnim *anim = FxAnim_Get(animation);
    if (!anim || FxAnim_LoadArt(anim) != 0 || anim->frameCount < 1 || !anim->strip || anim->cellWidth < 1 ||
        anim->cellHeight < 1)
        return nullptr;
    const int n = anim->frameCount;
    sheet.frames = static_cast<int32_t *>(Mem_Alloc(size_t(n) * 4 * sizeof(int32_t)));
    if (!sheet.frames) return nullptr;
    for (int f = 0; f < n; ++f) {
        sheet.frames[4 * f] = anim->frameWidths ? anim->frameWidths[f] : anim->cellWidth;
        sheet.frames[4 * f + 1] = anim->frameHeights ? anim->frameHeights[f] : anim->cellHeight;
        sheet.frames[4 * f + 2] = anim->frameXOffsets ? anim->frameXOffsets[f] : 0;
        sheet.frames[4 * f + 3] = anim->frameYOffsets ? anim->frameYOffsets[f] : 0;
    }
    sheet.frameCount = n;
    sheet.columns = n;
    sheet.cellWidth = anim->cellWidth;
    sheet.cellHeight = anim->cellHeight;
    sheet.textureWidth = anim->cellWidth * n;
    sheet.textureHeight = anim->cellHeight;
    sheet.texture = GL3D_CreateTextureRGBA(anim->strip, sheet.textureWidth, sheet.textureHeight, 0, 1);
    return sheet.texture ? &sheet : nullptr;
}

const View3DSheet *View3D_GetFeatureSheet(GameWorld *world, int def, int kind)
{
    View3DState &v = g_View3D;
    const int key = def * 4 + kind;
    for (int i = 0; i < v.featureSheetCount; ++i)
        if (v.featureSheets[i].key == key) return v.featureSheets[i].texture ? &v.featureSheets[i] : nullptr;
    if (v.featureSheetCount >= VIEW3D_FEATURE_SHEETS) return nullptr;
    View3DSheet &sheet = v.featureSheets[v.featureSheetCount++];
    std::memset(&sheet, 0, sizeof sheet);
    sheet.key = key;
    sheet.tried = 1;
    const FeatureDef *fd = Features_GetDef(def);
    uint32_t palette[256];
    FeaturePalette(world, palette);
    FeatureSpriteFrame frame;
    if (!FeatureSprite_GetStateFramePixels(fd, kind, palette, 0, &frame) || frame.frameCount < 1) return nullptr;
    const int n = frame.frameCount;
    sheet.frames = static_cast<int32_t *>(Mem_Calloc(size_t(n) * 4, sizeof(int32_t)));
    if (!sheet.frames) return nullptr;
    for (int f = 0; f < n; ++f) {
        FeatureSpriteFrame fr;
        if (!FeatureSprite_GetStateFramePixels(fd, kind, palette, f, &fr)) continue;
        sheet.frames[4 * f] = fr.width;
        sheet.frames[4 * f + 1] = fr.height;
        sheet.frames[4 * f + 2] = fr.xOffset;
        sheet.frames[4 * f + 3] = fr.yOffset;
        sheet.cellWidth = std::max(sheet.cellWidth, fr.width);
        sheet.cellHeight = std::max(sheet.cellHeight, fr.height);
    }
    sheet.frameCount = n;
    if (sheet.cellWidth < 1 || sheet.cellHeight < 1) return nullptr;
    sheet.columns = std::min(n, std::max(1, 2048 / sheet.cellWidth));
    const int rows = (n + sheet.columns - 1) / sheet.columns;
    sheet.textureWidth = sheet.cellWidth * sheet.columns;
    sheet.textureHeight = sheet.cellHeight * rows;
    if (sheet.textureHeight > 2048) return nullptr;
    uint32_t *pixels =
        static_cast<uint32_t *>(Mem_Calloc(size_t(sheet.textureWidth) * size_t(sheet.textureHeight), sizeof(uint32_t)));
    if (!pixels) return nullptr;
    for (int f = 0; f < n; ++f) {
        FeatureSpriteFrame fr;
        if (!FeatureSprite_GetStateFramePixels(fd, kind, palette, f, &fr)) continue;
        const int x0 = (f % sheet.columns) * sheet.cellWidth, y0 = (f / sheet.columns) * sheet.cellHeight;
        for (int y = 0; y < fr.height; ++y)
            std::memcpy(pixels + size_t(y0 + y) * sheet.textureWidth + x0, fr.pixels + size_t(y) * fr.width,
                        size_t(fr.width) * sizeof(uint32_t));
    }
    sheet.texture = GL3D_CreateTextureRGBA(pixels, sheet.textureWidth, sheet.textureHeight, 0, 1);
    Mem_Free(pixels);
    return sheet.texture ? &sheet : nullptr;
}

void View3D_FreeFxSheets(void)
{
    View3DState &v = g_View3D;
    for (int i = 0; i < v.fxSheetCount; ++i) FreeSheet(v.fxSheets[i]);
    v.fxSheetCount = 0;
}

void View3D_FreeFeatureCaches(void)
{
    View3DState &v = g_View3D;
    for (int i = 0; i < v.featureSpriteCount; ++i)
        if (v.featureSprites[i].texture) GL3D_FreeTexture(v.featureSprites[i].texture);
    v.featureSpriteCount = 0;
    for (int i = 0; i < v.featureSheetCount; ++i) FreeSheet(v.featureSheets[i]);
    v.featureSheetCount = 0;
}

void View3D_SpriteFromSheet(View3DSprite *out, const View3DSheet *sheet, int f, float x, float y, float z)
{
    std::memset(out, 0, sizeof *out);
    const int32_t *fr = sheet->frames + 4 * f;
    out->texture = sheet->texture;
    out->x = x;
    out->z = z;
    out->brightness = 1.0f;
    out->left = float(fr[2]);
    out->width = float(fr[0]);
    out->top = y + float(fr[3]);
    out->bottom = out->top - float(fr[1]);
    const float stripWidth = float(sheet->cellWidth) * float(sheet->frameCount);
    out->u0 = float(f * sheet->cellWidth) / stripWidth;
    out->u1 = float(f * sheet->cellWidth + fr[0]) / stripWidth;
    out->v0 = 0.0f;
    out->v1 = float(fr[1]) / float(sheet->cellHeight);
}

int View3D_SpriteFromFeatureSheet(View3DSprite *out, const View3DSheet *sheet, int frame, float x, float z,
                                  float ground, float depthOffset, float brightness)
{
    frame = std::clamp(frame, 0, sheet->frameCount - 1);
    const int32_t *fr = sheet->frames + 4 * frame;
    if (fr[0] < 1 || fr[1] < 1) return 0;
    std::memset(out, 0, sizeof *out);
    const float yaw = g_View3D.camera.yaw;
    const int column = frame % sheet->columns, row = frame / sheet->columns;
    out->texture = sheet->texture;
    out->x = x + std::sin(yaw) * depthOffset;
    out->z = z + std::cos(yaw) * depthOffset;
    out->left = float(fr[2]);
    out->width = float(fr[0]);
    out->top = ground + 1.6f * float(fr[3]);
    out->bottom = ground - float(fr[1] - fr[3]) * 0.5f;
    out->brightness = brightness;
    out->u0 = float(column * sheet->cellWidth) / float(sheet->textureWidth);
    out->u1 = float(column * sheet->cellWidth + fr[0]) / float(sheet->textureWidth);
    out->v0 = float(row * sheet->cellHeight) / float(sheet->textureHeight);
    out->v1 = float(row * sheet->cellHeight + fr[1]) / float(sheet->textureHeight);
    return 1;
}

// ---- Features ----

static int AddFeatureStateSprites(GameWorld *world, int def, const FeatureInstance &f, float x, float z,
                                  const Frustum *frustum, SpriteList &list)
{
    const int burning = f.state == FEATURE_BURNING;
    const View3DSheet *main = View3D_GetFeatureSheet(world, def, burning ? FEATURE_SPRITE_BURN : FEATURE_SPRITE_DIE);
    if (!main) return 0;
    const float ground = Ground(world, x, z), brightness = Brightness(world, x, z);
    if (!SphereIn(frustum, x, ground + main->cellHeight * 0.5f, z, float(main->cellHeight + main->cellWidth))) return 0;
    int added = 0;
    auto flame = [&](int kind, int channel, float offset) {
        if (!burning || !f.channelActive[channel]) return;
        const View3DSheet *sheet = View3D_GetFeatureSheet(world, def, kind);
        const int frame = f.channel[channel].frame;
        if (!sheet || frame >= sheet->frameCount) return;
        View3DSprite *s = list.Add();
        if (!s) return;
        if (View3D_SpriteFromFeatureSheet(s, sheet, frame, x, z, ground, offset, brightness))
            ++added;
        else
            --list.count;
    };
    flame(FEATURE_SPRITE_BACK_FLAME, 2, -2.0f);  // the instance keeps the back flame on channel 2
    if (View3DSprite *s = list.Add()) {
        if (View3D_SpriteFromFeatureSheet(s, main, f.channel[0].frame, x, z, ground, 0.0f, brightness))
            ++added;
        else
            --list.count;
    }
    flame(FEATURE_SPRITE_FRONT_FLAME, 1, 2.0f);
    return added;
}

void View3D_DrawFeatures(GameWorld *world, const Frustum *frustum)
{
    if (!world || !world->features) return;
    SpriteList list;
    constexpr float kAngle = 9.58738e-5f;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def) continue;
        if (def->object[0]) {
            if (!Features_IsShownToViewer(world, i)) continue;
            // A stone or frozen corpse wears its side's art, as in the classic view.
            const ModelStoreEntry *entry = ModelStore_GetRetextured(
                def->object, f.colour >= 0 && f.colour <= 11 ? f.colour : 0, Features_GetPetrifiedArt(def));
            if (!entry) continue;
            const float x = float(f.x), z = float(f.z), ground = Ground(world, x, z);
            if (!SphereIn(frustum, x, ground + entry->height * 0.5f, z, entry->radius)) continue;
            View3D_DrawModel(entry, nullptr, 0, x, ground, z, f.angles[0] * kAngle, f.angles[1] * kAngle,
                             f.angles[2] * kAngle, 1.0f, 0, 0.0f);
            continue;
        }
        int w = 0, h = 0;
        Features_GetFootprint(world, i, &w, &h);
        if (w < 1 || h < 1) w = h = 1;
        const float x = float(16 * f.cellX + 8 * w), z = float(16 * f.cellZ + 8 * h);
        if (!Features_IsShownToViewer(world, i)) continue;
        if ((f.state == FEATURE_DYING || f.state == FEATURE_BURNING) &&
            AddFeatureStateSprites(world, f.definition, f, x, z, frustum, list) > 0)
            continue;
        const float ground = Ground(world, x, z);
        if (def->sequence[0]) {
            if (const ModelStoreEntry *entry = ModelStore_GetGltf(def->sequence)) {
                if (SphereIn(frustum, x, ground + entry->height * 0.5f, z, entry->radius))
                    View3D_DrawModel(entry, nullptr, 0, x, ground, z, 0, 0, 0, 1.0f, 0, 0.0f);
                continue;
            }
        }
        const View3DFeatureSprite *sprite = FeatureSpriteOf(world, f.definition);
        if (!sprite || !sprite->texture) continue;
        View3DSprite s{};
        s.texture = sprite->texture;
        s.x = x;
        s.z = z;
        if (Text_EqualNoCase(def->category, "mana")) {
            s.flat = 1;
            s.bottom = ground + 0.5f;
            s.top = s.bottom + float(sprite->height) / Units_GetHeightScale();
        } else {
            s.top = ground + 1.6f * float(sprite->yOffset);
            s.bottom = ground - float(sprite->height - sprite->yOffset) * 0.5f;
        }
        s.left = float(sprite->xOffset);
        s.width = float(sprite->width);
        s.u0 = 0.0f;
        s.u1 = 1.0f;
        s.v0 = 0.0f;
        s.v1 = 1.0f;
        s.brightness = Brightness(world, x, z);
        if (!SphereIn(frustum, x, (s.top + s.bottom) * 0.5f, z, float(sprite->width + sprite->height))) continue;
        if (View3DSprite *slot = list.Add()) *slot = s;
    }
    list.Draw();
}

// ---- Projectiles and particles ----

void View3D_DrawProjectilesAndParticles(GameWorld *world, const Frustum *frustum)
{
    if (!world) return;
    SpriteList list;
    if (ProjectileTable *table = Projectiles_GetTable()) {
        for (int i = 0; i < table->count && i < PROJECTILE_MAX; ++i) {
            const Projectile &p = table->slots[i];
            if (!p.inUse || p.beam || p.emitterDone || !Projectiles_IsVisible(world, &p)) continue;
            const float x = float(p.x), y = p.height, z = float(p.z);
            if (p.artKind == 1 && p.art >= 0) {
                const ProjectileModelEntry *model = Projectiles_GetModelEntry(p.art);
                const ModelStoreEntry *entry = model ? ModelStore_Get(model->name, p.colour < 12 ? p.colour : 0) : nullptr;
                if (entry && SphereIn(frustum, x, y, z, entry->radius))
                    View3D_DrawModel(entry, nullptr, 0, x, y, z, p.yaw, p.pitch, p.roll, 1.0f, 0, 0.0f);
                continue;
            }
            if (p.artKind == 2 && p.art >= 0) {
                const View3DSheet *sheet = View3D_GetFxSheet(p.art);
                if (!sheet) continue;
                const int frame = sheet->frameCount < 2 ? 0 : (p.age / 2) % sheet->frameCount;
                const int32_t *fr = sheet->frames + 4 * frame;
                if (fr[0] < 1 || fr[1] < 1) continue;
                if (!SphereIn(frustum, x, y, z, float(sheet->cellWidth + sheet->cellHeight))) continue;
                if (View3DSprite *s = list.Add()) View3D_SpriteFromSheet(s, sheet, frame, x, y, z);
                continue;
            }
            if (p.kind == 4 || !SphereIn(frustum, x, y, z, 8.0f)) continue;
            if (View3DSprite *s = list.Add()) {
                s->x = x;
                s->z = z;
                s->left = 3.0f;
                s->width = 6.0f;
                s->top = y + 3.0f;
                s->bottom = y - 3.0f;
                s->brightness = 1.0f;
                s->u1 = s->v1 = 1.0f;
            }
        }
    }
    if (ParticleTable *particles = Particles_Table()) {
        for (int i = 0; i < particles->count && i < PARTICLE_MAX; ++i) {
            const Particle &p = particles->slots[i];
            if (!p.inUse || p.delay > 0 || p.flashWidth != 0 || !Particles_IsVisible(world, &p)) continue;
            const View3DSheet *sheet = View3D_GetFxSheet(p.anim);
            if (!sheet) continue;
            int frame = Particles_GetFrame(&p);
            if (frame >= sheet->frameCount) {
                if (!p.loop) continue;
                frame %= sheet->frameCount;
            }
            if (frame < 0) continue;
            const int32_t *fr = sheet->frames + 4 * frame;
            const float x = float(p.x), y = float(p.height), z = float(p.z);
            if (fr[0] < 1 || fr[1] < 1 || !SphereIn(frustum, x, y, z, float(sheet->cellWidth + sheet->cellHeight)))
                continue;
            if (View3DSprite *s = list.Add()) {
                View3D_SpriteFromSheet(s, sheet, frame, x, y, z);
                s->left -= float(p.screenOffsetX);
                s->top += float(p.screenOffsetY);
                s->bottom += float(p.screenOffsetY);
            }
        }
    }
    list.Draw();
}

void View3D_DrawParticleDots(GameWorld *world, const Frustum *frustum)
{
    ParticleTable *particles = Particles_Table();
    if (!world || !particles) return;
    const float yaw = g_View3D.camera.yaw;
    const float rx = 0.75f * std::cos(yaw), rz = -0.75f * std::sin(yaw);
    View3DBatch batch;
    View3D_BatchBegin(&batch, nullptr, 1, 0);
    for (int i = 0; i < particles->count && i < PARTICLE_MAX; ++i) {
        const Particle &p = particles->slots[i];
        if (!p.inUse || !p.sparkOwner || !Particles_IsVisible(world, &p)) continue;
        const float x = float(p.x), y = float(p.height), z = float(p.z);
        if (!SphereIn(frustum, x, y, z, 1.5f)) continue;
        float *out;
        uint16_t *idx;
        const int base = View3D_BatchItem(&batch, 4, 6, &out, &idx);
        if (base < 0) break;
        const float r = float((p.colour >> 16) & 0xFF) / 255.0f, g = float((p.colour >> 8) & 0xFF) / 255.0f,
                    b = float(p.colour & 0xFF) / 255.0f, a = float(p.colour >> 24) / 255.0f;
        View3D_PutVertex(out, x - rx, y + 0.75f, z - rz, 0, 0, r, g, b, a);
        View3D_PutVertex(out + 9, x + rx, y + 0.75f, z + rz, 1, 0, r, g, b, a);
        View3D_PutVertex(out + 18, x + rx, y - 0.75f, z + rz, 1, 1, r, g, b, a);
        View3D_PutVertex(out + 27, x - rx, y - 0.75f, z - rz, 0, 1, r, g, b, a);
        const uint16_t tri[6] = {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2),
                                 uint16_t(base), uint16_t(base + 2), uint16_t(base + 3)};
        std::memcpy(idx, tri, sizeof tri);
    }
    View3D_BatchEnd(&batch);
}
