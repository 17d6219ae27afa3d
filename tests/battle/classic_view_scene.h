// One battle scene of the classic view's end-to-end tests, set up in the
// view tests' kit world: two seats, a selected unit with its health bar, a
// building, two units whose shadows overlap, a unit behind a tree with a
// shadow, an enemy in sight, a free particle, a shot with a model in
// flight, and fog of all three states (in sight left of
// x 256 and above z 192, never seen right of it below, explored elsewhere).
#pragma once
#include <cstdio>

#include "render/view_fixture.h"
#include "render/world_pass.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "world/features.h"
#include "world/terrain.h"

struct ViewScene {
    int ground = 0;  // ground height under the units
    int selected = -1, a = -1, b = -1, behind = -1;
    bool ok = false;
};

inline ViewScene BuildViewScene(const ViewWorld &view)
{
    ViewScene s;
    ClassicView_Register();
    GameWorld *w = view.world();
    w->cameraX = w->cameraZ = 0;
    view.FillFog(1, FOG_EXPLORED);
    for (int cz = 0; cz < w->fogHeight; ++cz)
        for (int cx = 0; cx < w->fogWidth; ++cx) {
            uint8_t &c = w->fogMaps[1][cz * w->fogWidth + cx];
            if (cx < 8 && cz < 6) c = FOG_IN_SIGHT;
            if (cx >= 8 && cz >= 6) c = FOG_UNSEEN;
        }
    Units_SetDrawShadows(1);
    Units_SetDamageBarsShown(1);
    s.ground = Terrain_GetHeight(w, 100, 100);
    s.selected = ViewWorld::Spawn("FIGHTER", 1, 40, 40);
    s.a = ViewWorld::Spawn("FIGHTER", 1, 100, 100);
    s.b = ViewWorld::Spawn("FIGHTER", 1, 100, 112);
    const int hall = ViewWorld::Spawn("FACTORY", 1, 200, 60);
    const int enemy = ViewWorld::Spawn("FIGHTER", 2, 170, 150);
    s.behind = ViewWorld::Spawn("FIGHTER", 1, 56, 140);
    Units_SelectOne(s.selected);
    // A tree in front of the last unit (cell row 9 against its row 8).
    w->featurePalette.entries[VIEW_TREE_INDEX][1] = 200;
    FeatureDef tree = KitDef("VIEWTREE");
    std::snprintf(tree.spriteFile, sizeof tree.spriteFile, "viewtree");
    std::snprintf(tree.sequence, sizeof tree.sequence, "viewtree");
    std::snprintf(tree.category, sizeof tree.category, "trees");
    std::snprintf(tree.shadowSequence, sizeof tree.shadowSequence, "viewtreeshad");
    tree.shadowTransparency = 1;
    tree.height = 20;
    const int def = KitAddFeatureDef(tree);
    const int placed = Features_Place(w, def, 3, 9, 56, 152, 0, -1, 0);
    Particles_SpawnAnim(FxAnim_Register("viewtree", "viewtree"), 230, 30, 0);
    // A red shot with the kit's model (red in the world palette it bakes with).
    w->terrainPalette.entries[KIT_PAL_RED][0] = 220;
    WeaponDef shell{};
    shell.artKind = 1;
    std::snprintf(shell.artName, sizeof shell.artName, "%s", KIT_SHOT_MODEL);
    const int shot = Projectiles_Spawn(20, 100, 220, 100, 60.0f, 0, 0, 0.0f, &shell, 0, -1, -1, 1, 0);
    int selectedCount = 0;
    Units_GetSelection(&selectedCount);
    s.ok = s.selected >= 0 && s.a >= 0 && s.b >= 0 && hall >= 0 && enemy >= 0 && s.behind >= 0 && placed >= 0 &&
           shot >= 0 && selectedCount == 1;
    return s;
}

// Undoes what the scene added beyond the view world.
inline void ClearViewScene()
{
    Particles_Clear();
    Projectiles_Clear();
    Features_FreeDefs();
}
