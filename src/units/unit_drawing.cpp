// Drawing entry points of the views and the shade-band planning:
// presentation only, never part of the simulation.
#include "units/unit_drawing.h"

#include <cstdio>

#include "core/clock.h"
#include "units/feature_sprite.h"
#include "units/mesh.h"
#include "units/placement.h"
#include "units/render_facts.h"
#include "units/unit_defs.h"
#include "world/features.h"

void Units_DrawDefModel(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha, int mode,
                        int rotation)
{
    const UnitsModelDrawer draw = Units_ModelDrawer();
    if (!draw || !Units_GetDef(def)) return;
    draw(app, world, def, colour, x, z, alpha, mode, Units_DefRotation(def, rotation), 0);
}

void Units_DrawDefModelSnapped(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha,
                               int mode, int rotation)
{
    Units_SnapBuildPosition(def, rotation, &x, &z);
    Units_DrawDefModel(app, world, def, colour, x, z, alpha, mode, rotation);
}

// Shade rows at which the models are drawn: mobile units at 15 + 1 (the
// lighting floor 15 plus its 15 % lift toward 21), structures and weapon
// models at floor(16.5) + 5, petrified and frozen features darker.
namespace {
constexpr int kRowMobile = 16;
constexpr int kRowStructure = 21;
constexpr int kRowStone = 23;
}  // namespace

void Units_PlanShadeBands()
{
    const MeshAtlasCalls *atlas = Mesh_AtlasCalls();
    if (!atlas || !atlas->needsBandTrim || !atlas->noteModelShadeUse || !atlas->trimShadeBands) return;
    if (!atlas->needsBandTrim()) return;
    const double start = Time_NowMs();
    for (int i = 0; i < Units_GetDefCount(); i++) {
        const UnitDef *d = Units_GetDef(i);
        if (!d || !d->objectname[0]) continue;
        atlas->noteModelShadeUse(d->objectname, d->bmcode == 0 ? kRowStructure : kRowMobile);
        for (int w = 0; w < UNITDEF_WEAPON_SLOTS; w++) {
            // Slots 3 and 4 are the death weapons, there only when read.
            if (w >= 3 && !(d->deathWeaponBits & (1 << (w - 3)))) continue;
            if (w < 3 && w >= d->weaponCount) continue;
            const WeaponDef &weapon = d->weapons[w];
            if (weapon.artKind != 1) continue;
            if (weapon.artName[0]) atlas->noteModelShadeUse(weapon.artName, kRowStructure);
            if (weapon.veteranModel[0]) atlas->noteModelShadeUse(weapon.veteranModel, kRowStructure);
        }
    }
    for (int i = 0; i < Features_GetDefCount(); i++) {
        const FeatureDef *f = Features_GetDef(i);
        if (!f || !f->object[0]) continue;
        // A petrified model wears its side's art, which is what gets drawn.
        const char *art = Features_GetPetrifiedArt(f);
        if (art && atlas->noteShadeUse) atlas->noteShadeUse(art, kRowStone);
        else atlas->noteModelShadeUse(f->object, f->isStone || f->isFrozen ? kRowStone : kRowStructure);
    }
    atlas->trimShadeBands();
    fprintf(stderr, "Units_PlanShadeBands: %.0f ms\n", Time_NowMs() - start);
}
