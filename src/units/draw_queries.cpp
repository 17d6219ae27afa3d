/*
 * Turns particle state into a frame number and a yes or no for the local viewer, and turns a
 * side's name prefix into colours. The particle queries keep no state. The palettes live in a
 * fixed table that is filled on demand and checked against the VFS generation at each request.
 */
#include "units/draw_queries.h"

#include <cstdio>
#include <cstring>

#include "data/palette.h"
#include "data/vfs.h"
#include "units/fx_anim.h"
#include "units/hostility.h"
#include "units/mesh.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/unit_defs.h"
#include "units/particles.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/sides.h"

int Particles_GetFrame(const Particle *p)
{
    if (!p) return 0;
    if (p->hasFixedFrame) return p->fixedFrame;
    if (p->byDurations) return FxAnim_FrameAt(p->anim, p->age);
    if (p->lifetime > 0) {
        if (p->lifetime <= 1) return 0;
        const int frames = FxAnim_FrameCount(p->anim);
        // Spreads the frames over the whole life: with 10 frames and a lifetime of 19, age 9 gives
        // 81 / 18 = 4 and age 18 gives the last frame, 9. The test above keeps the divisor from
        // being 0.
        return (frames - 1) * p->age / (p->lifetime - 1);
    }
    return p->age / (p->ticksPerFrame ? p->ticksPerFrame : 2);
}

int Particles_IsVisible(GameWorld *world, const Particle *p)
{
    if (!p) return 0;
    if (world && !p->alwaysVisible && !Fog_IsSeenByViewer(world, p->x, p->z)) return 0;
    // Without a unit to follow, the fog at the particle's own spot has already decided.
    if (p->followHandle == 0) return 1;
    const int slot = Units_FindByHandle(p->followHandle);
    const Unit *u = slot >= 0 ? Units_GetRecord(slot) : nullptr;
    if (!u || !world) return 1;
    const int viewer = Fog_GetViewerSeat();
    if (u->owner != viewer) {
        if (u->cloaked && !Fog_IsRevealAll()) return 0;
        if (!Units_IsSeenBy(world, viewer, u)) return 0;
    }
    return 1;
}

namespace {
constexpr int kSidePalettes = 16;
constexpr size_t kSideNameMax = 15;
// A failed build is kept as built but not valid, so a missing palette is not read again until the
// generation changes.
struct SidePaletteEntry {
    char name[kSideNameMax + 1];
    uint32_t generation;
    uint32_t builtAt;  // the serial of its last build
    int32_t built, valid;
    uint32_t colours[128];
};
SidePaletteEntry g_SidePalettes[kSidePalettes];
int g_SidePaletteCount;
uint32_t g_SidePaletteBuilds;
}  // namespace

const uint32_t *Units_GetSidePalette(const char *prefix)
{
    if (!prefix || !*prefix) return nullptr;
    SidePaletteEntry *e = nullptr;
    for (int k = 0; k < g_SidePaletteCount && !e; ++k)
        if (std::strncmp(g_SidePalettes[k].name, prefix, kSideNameMax) == 0) e = &g_SidePalettes[k];
    if (e && e->built && e->generation == VFS_Generation()) return e->valid ? e->colours : nullptr;
    if (!e) {
        if (g_SidePaletteCount < kSidePalettes) {
            e = &g_SidePalettes[g_SidePaletteCount++];
        } else {
            // Presentation only: the entry built longest ago makes room.
            e = &g_SidePalettes[0];
            for (SidePaletteEntry &o : g_SidePalettes)
                if (o.builtAt < e->builtAt) e = &o;
        }
        std::snprintf(e->name, sizeof e->name, "%s", prefix);
    }
    e->generation = VFS_Generation();
    e->builtAt = ++g_SidePaletteBuilds;
    e->built = 1;
    e->valid = 0;
    const SideRecord *side = Sides_Get(Sides_FindByPrefix(prefix));
    if (!side || !side->buildPalette[0]) return nullptr;
    char path[64];
    std::snprintf(path, sizeof path, "palettes/%s", side->buildPalette);
    Palette pal;
    if (Palette_LoadPcx(&pal, path) != 0) return nullptr;
    uint32_t argb[256];
    Palette_ToArgb(&pal, argb, nullptr);
    // Only the first 128 of the 256 colours are kept. Callers get a pointer into the table, so a
    // rebuild or a takeover of the entry changes what they see.
    std::memcpy(e->colours, argb, sizeof e->colours);
    e->valid = 1;
    return e->colours;
}
