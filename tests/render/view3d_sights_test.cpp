// The 3D view's sprite, beam and marker passes over the kit's battle map
// with its sights (a tree, a burning pyre, a mana well, a statue, a lake, a
// hill, a lightning thrower, a jammer and a cloaker), recorded without GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/appcontext.h"
#include "datakit/battle_sights.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "support/gl3d_recorder.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/feature_sprite.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_firing.h"
#include "units/unit_queries.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// Runs the 3D view's passes over a whole battle map and finds each sight's draws in the recording.
// SetUp mounts generated files, loads sides, unit defs and feature defs from them, builds the
// world, points the unit and fog code at it and places the sights; each step relies on the ones
// before. Several sights share one pass, so tests pick out their draws by position with
// DrawsNear(). TearDown empties the global tables and caches, drops the world and the mount, and
// then checks that no GL object is left.
class View3DSights : public testing::Test {
protected:
    GL3DRecorder gl{16};
    std::unique_ptr<MountedGame> game;
    std::unique_ptr<KitWorld> kit;
    // Indices into the world's feature list, -1 until placed. SetUp fills them in the order of
    // KitSights_Features(), so that list must keep this order and hold no more than four.
    int features[4] = {-1, -1, -1, -1};  // tree, pyre, well, statue

    void SetUp() override
    {
        std::memset(&g_View3D, 0, sizeof g_View3D);
        // The unit table is global, and units of an earlier test must not turn up in this world.
        Units_Reset();
        game = std::make_unique<MountedGame>(KitSights_Files());
        ASSERT_TRUE(game->ok());
        Sides_Load();
        ASSERT_GT(Units_LoadDefs(0), 0);
        ASSERT_GT(Features_LoadAll(), 0);
        kit = std::make_unique<KitWorld>(KitSights_Terrain());
        ASSERT_TRUE(kit->ok());
        GameWorld *w = kit->get();
        w->lineup.unitLimit = 500;
        w->lineup.lineOfSight = 1;
        for (int i = 0; i < 2; i++) {
            w->lineup.slots[i].kind = LINEUP_HUMAN;
            w->lineup.slots[i].colour = i;
        }
        // Spawning takes no world argument, so the unit code depends on this global. TearDown
        // clears it before the world is freed.
        g_World = w;
        Units_SetLocalPlayer(1);
        Fog_SetLocalSeat(1);
        ASSERT_EQ(Fog_Init(w), 0);
        Fog_SetRevealAll(1);
        Units_RegisterWorldFacts();  // the fog's jammers come from the unit table
        const std::vector<KitSight> sights = KitSights_Features();
        for (size_t i = 0; i < sights.size(); ++i) {
            const int def = Features_FindDef(sights[i].name);
            ASSERT_GE(def, 0) << sights[i].name;
            const FeatureDef *d = Features_GetDef(def);
            // A footprint of 0 counts as one cell. The position is the middle of the footprint: a
            // feature two cells wide at cell 10 stands at 16 x 10 + 8 x 2 = 176.
            const int fw = std::max(1, int(d->footprintX)), fh = std::max(1, int(d->footprintZ));
            features[i] = Features_Place(w, def, sights[i].cellX, sights[i].cellZ, 16 * sights[i].cellX + 8 * fw,
                                         16 * sights[i].cellZ + 8 * fh, 0, -1, 0);
            ASSERT_GE(features[i], 0) << sights[i].name;
        }
    }
    void TearDown() override
    {
        Units_ClearSelection();
        Projectiles_ClearBeams();
        ModelStore_FreeAll();
        View3D_FreeScratch();
        View3D_FreeFxSheets();
        View3D_FreeFeatureCaches();
        Fog_SetRevealAll(0);
        // Takes back what Units_RegisterWorldFacts() set up, before the unit table is emptied.
        World_SetUnitQueries(nullptr);
        // TearDown also runs when SetUp stopped early, and then there may be no world yet. The fog
        // has to be freed while its world still exists.
        if (kit) Fog_Free(kit->get());
        Units_Reset();
        g_World = nullptr;
        kit.reset();
        Features_FreeDefs();
        Units_FreeDefs();
        FeatureSprite_Clear();
        game.reset();
        EXPECT_EQ(gl.LiveMeshes(), 0);
        EXPECT_EQ(gl.LiveTextures(), 0);
    }
    GameWorld *world() { return kit->get(); }
    // Looks the feature up again on each call, so a change such as catching fire is seen.
    const FeatureInstance &F(int which) { return world()->features[features[which]]; }
    int Spawn(const char *name, int player, int x, int z)
    {
        // A failure here does not stop the test and the negative slot is returned, so tests that
        // use the slot assert it again.
        const int slot = Units_SpawnUncapped(Units_FindDefByName(name), player, unsigned(player - 1), x, z);
        EXPECT_GE(slot, 0) << name;
        return slot;
    }
    // The effect draws whose vertices all lie within 40 units of (x, z).
    std::vector<const GL3DCall *> DrawsNear(float x, float z) const
    {
        // The pointers refer to calls held by the recorder, so they must not be used after
        // gl.Clear().
        std::vector<const GL3DCall *> out;
        for (const GL3DCall *c : gl.Of(GL3D_OP_EFFECTS)) {
            // An empty draw must not count, since with no vertex to fail the test below it would
            // be near every point. One vertex outside the square is enough to rule a draw out, so
            // a batch covering several sights does not match.
            bool near = !c->vertices.empty();
            for (size_t i = 0; i < c->vertices.size(); i += 9)
                near = near && std::fabs(c->vertices[i] - x) < 40 && std::fabs(c->vertices[i + 2] - z) < 40;
            if (near) out.push_back(c);
        }
        return out;
    }
    static float MeanZ(const GL3DCall *c)
    {
        // Averages the z of a draw's vertices, 9 floats apart. The draw must have at least one
        // vertex, which DrawsNear() makes sure of.
        float sum = 0;
        for (size_t i = 0; i < c->vertices.size(); i += 9) sum += c->vertices[i + 2];
        return sum / float(c->vertices.size() / 9);
    }
};

TEST_F(View3DSights, TreeStandsWellLiesStatueIsAModel)
{
    View3D_DrawFeatures(world(), nullptr);
    // The tree: one upright sprite, its top above its bottom.
    auto tree = DrawsNear(float(F(0).x), float(F(0).z));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]->vertexCount, 4);
    // Vertex 0 is a top corner and vertex 2 a bottom one; y is the second float of each, so the
    // bottom's is float 19.
    EXPECT_GT(tree[0]->vertices[1], tree[0]->vertices[9 * 2 + 1]);
    // The mana well: flat, half a unit over the ground, twice its 16-pixel
    // height along z.
    auto well = DrawsNear(float(F(2).x), float(F(2).z));
    ASSERT_EQ(well.size(), 1u);
    const std::vector<float> &v = well[0]->vertices;
    const float ground = float(Terrain_GetHeight(world(), F(2).x, F(2).z));
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[9 * k + 1], ground + 0.5f);
    EXPECT_FLOAT_EQ(v[9 * 2 + 2] - v[2], 32.0f);
    // The statue: its model, where the feature stands.
    const auto models = gl.Of(GL3D_OP_MODEL);
    // Exactly one model in the whole pass also shows that the tree, the pyre and the well were not
    // drawn as models.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FLOAT_EQ(models[0]->model[12], float(F(3).x));
    EXPECT_FLOAT_EQ(models[0]->model[14], float(F(3).z));
}

TEST_F(View3DSights, BurningPyreShowsBothFlamesAroundItsBody)
{
    Features_Ignite(world(), features[1]);
    ASSERT_EQ(F(1).state, FEATURE_BURNING);
    // At yaw 0 the flames are shifted along z alone, which a pass that ignored the camera could
    // also do. At 1.2 the same 2 units split into about 1.86 along x and 0.72 along z.
    for (const float yaw : {0.0f, 1.2f}) {
        gl.Clear();
        g_View3D.camera.yaw = yaw;
        View3D_DrawFeatures(world(), nullptr);
        // Back flame, body and front flame: three sheets, three draws, 2
        // units behind and before the body as seen from the eye.
        auto pyre = DrawsNear(float(F(1).x), float(F(1).z));
        ASSERT_EQ(pyre.size(), 3u) << yaw;
        std::vector<float> along;
        for (const GL3DCall *c : pyre) {
            float x = 0;
            for (size_t i = 0; i < c->vertices.size(); i += 9) x += c->vertices[i];
            x /= float(c->vertices.size() / 9);
            // Projects the draw's centre, taken from the feature, onto the view direction (sin
            // yaw, cos yaw). The result is the signed distance behind or before the body, whatever
            // the yaw.
            along.push_back((x - float(F(1).x)) * std::sin(yaw) + (MeanZ(c) - float(F(1).z)) * std::cos(yaw));
        }
        // Sorting leaves the order of the draws out of the check; only the three distances count.
        std::sort(along.begin(), along.end());
        EXPECT_NEAR(along[0], -2.0f, 1e-3f) << yaw;
        EXPECT_NEAR(along[1], 0.0f, 1e-3f) << yaw;
        EXPECT_NEAR(along[2], 2.0f, 1e-3f) << yaw;
    }
}

TEST_F(View3DSights, JammerMistAndCloakerRange)
{
    const int jammer = Spawn("SELJAMMER", 1, 600, 600);
    ASSERT_GE(jammer, 0);
    View3D_DrawJamCircles(world(), nullptr);
    auto mist = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(mist.size(), 1u);
    // Radius 200: 7 rings and 2 edge rows of 50 segments, around the jammer.
    EXPECT_EQ(mist[0]->vertexCount, 9 * 50);
    EXPECT_EQ(mist[0]->blend, 1);
    EXPECT_FLOAT_EQ(mist[0]->vertices[0], 600.0f);
    // Rows hold 50 vertices each, so vertex 8 x 50 = 400 opens the ninth and last row. It lies on
    // the outer edge, at 600 + 200.
    EXPECT_FLOAT_EQ(mist[0]->vertices[9 * 8 * 50], 800.0f);

    // The mist is an effect draw as well and would be counted with the ring.
    gl.Clear();
    const int shade = Spawn("SELSHADE", 1, 900, 600);
    ASSERT_GE(shade, 0);
    Units_AddToSelection(shade);
    Units_GetRecord(shade)->cloaked = 1;
    View3D_DrawCloakRanges(world());
    const auto ring = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0]->vertexCount, 96);
    // The unit stands at x 900 and its cloak distance is 90.
    EXPECT_NEAR(ring[0]->vertices[0], 900.0f + 90.0f, 1e-3f);
}

TEST_F(View3DSights, LightningBeamInItsWeaponsColour)
{
    const int lancer = Spawn("SELLANCER", 1, 400, 400), target = Spawn("SELJAMMER", 2, 600, 400);
    ASSERT_GE(lancer, 0);
    ASSERT_GE(target, 0);
    Unit *u = Units_GetRecord(lancer);
    const WeaponDef *weapon = &Units_GetDef(u->defIndex)->weapons[0];
    ASSERT_EQ(weapon->beamKind, 1);
    // Fires at once, without waiting for the unit to aim or to be given an order.
    Units_FireWeaponAt(u, lancer, 0, weapon, target, 0, 0);
    // The bolt is drawn once, from the beam list, though its shot still
    // emits in the projectile table.
    ASSERT_EQ(Projectiles_Beams()->count, 1);
    int shots = 0;
    // The table's count may span slots that are free again, so the test adds up the flags.
    for (int i = 0; i < Projectiles_GetTable()->count; ++i) shots += Projectiles_GetTable()->slots[i].inUse;
    ASSERT_EQ(shots, 1);
    // One list entry and one live shot still count as a single beam, because both stand for the
    // same bolt.
    ASSERT_EQ(Projectiles_CountBeams(), 1);
    View3D_DrawBeams(world());
    const auto beams = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0]->vertexCount, 54);
    const float *first = &beams[0]->vertices[0];
    // Floats 5 to 7 of the first vertex are its red, green and blue: 255, 240 and 96 out of 255.
    EXPECT_FLOAT_EQ(first[5], 1.0f);
    EXPECT_FLOAT_EQ(first[6], 240.0f / 255.0f);
    EXPECT_FLOAT_EQ(first[7], 96.0f / 255.0f);
    // From the thrower towards its target.
    EXPECT_NEAR(first[2], 400.0f, 13.0f);
    // Vertex 16 lies further along the bolt, and the target is towards greater x.
    EXPECT_LT(first[0], beams[0]->vertices[9 * 16]);
}

TEST_F(View3DSights, LakeUnderTheSeaLevelGetsTheWaterQuad)
{
    ASSERT_GT(world()->seaLevel, 0);
    EXPECT_LT(Terrain_GetHeight(world(), 16 * KIT_SIGHTS_LAKE_X, 16 * KIT_SIGHTS_LAKE_Z), world()->seaLevel);
    AppContext app{};
    // No SDL window exists in this test. The two pointers merely hold an address, so nothing here
    // may use them as real SDL objects.
    app.window = reinterpret_cast<SDL_Window *>(&app);
    app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
    app.windowW = 640;
    app.windowH = 480;
    // The other tests call single passes; the whole frame drawn here also needs the terrain grid
    // and a world marked ready.
    world()->terrainGrid = TerrainGrid_Init(&world()->terrainMap);
    world()->ready = 1;
    ASSERT_EQ(View3D_Init(&app), 0);
    View3D_Draw(world(), &app, nullptr);
    int water = 0;
    // The water is told from the other effects by its shape: a blended quad at sea level with
    // alpha 0.55. The vertex count is tested first, so a draw with no vertices is never indexed.
    for (const GL3DCall *c : gl.Of(GL3D_OP_EFFECTS))
        if (c->vertexCount == 4 && c->blend && c->vertices[1] == float(world()->seaLevel) && c->vertices[8] == 0.55f)
            ++water;
    EXPECT_EQ(water, 1);
    // The view is shut down while app is still alive. The grid's chunks go next, and the pointer
    // is cleared so that TearDown meets no freed grid.
    View3D_Shutdown(&app);
    Terrain_FreeChunks(world()->terrainGrid, nullptr);
    world()->terrainGrid = nullptr;
}

TEST_F(View3DSights, RingOnTheHillsideKeepsWithinHalfItsRadius)
{
    // On the hill's flank: the ground falls steeply across the ring.
    const int x = 16 * KIT_SIGHTS_HILL_X + 96, z = 16 * KIT_SIGHTS_HILL_Z;
    const int slot = Spawn("SELSHADE", 1, x, z);
    ASSERT_GE(slot, 0);
    Units_AddToSelection(slot);
    View3D_DrawSelectionRings(world());
    const auto rings = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(rings.size(), 1u);
    const float own = float(Terrain_GetHeight(world(), x, z));
    float low = 1e9f, high = -1e9f, radius = 0;
    const std::vector<float> &v = rings[0]->vertices;
    for (size_t i = 0; i < v.size(); i += 9) {
        low = std::min(low, v[i + 1]);
        high = std::max(high, v[i + 1]);
        // The greatest distance on the ground from the unit is the outer edge of the ring.
        radius = std::max(radius, std::hypot(v[i] - float(x), v[i + 2] - float(z)));
    }
    // The outer edge lies 1.5 beyond the ring's radius c. The ring also floats 1.5 over the
    // clamped ground, so with c = 20 its heights run from own - 8.5 to own + 11.5.
    const float c = radius - 1.5f;
    EXPECT_GE(low, own - c / 2 + 1.5f - 1e-3f);
    EXPECT_LE(high, own + c / 2 + 1.5f + 1e-3f);
    // The slope is steep enough that the clamp holds somewhere.
    EXPECT_TRUE(std::fabs(high - (own + c / 2 + 1.5f)) < 1e-3f || std::fabs(low - (own - c / 2 + 1.5f)) < 1e-3f);
}

}  // namespace
