// The 3D view's passes over the kit's units, recorded without GL: the two
// unit passes, nanoframes, the build ghost, selection rings, cloak ranges
// and beams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "datakit/pcx.h"
#include "datakit/sides.h"
#include "render/model_store.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "render/view_fixture.h"
#include "support/gl3d_recorder.h"
#include "units/draw_queries.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "world/features.h"
#include "world/sides.h"

namespace {

// Draws units, features and beams through the 3D view and reads back the GL calls that a recorder
// took down in order. A test spawns or places things, writes their state straight into the live
// records, runs one pass and checks the recorded calls; gl.Clear() between passes keeps the counts
// to a single pass. The view's state, the selection, the beam list and the model store are global,
// so SetUp and TearDown reset what they can. TearDown then checks that no mesh or texture is left.
class View3DScene : public testing::Test {
protected:
    GL3DRecorder gl{16};
    std::unique_ptr<ViewWorld> view;
    void SetUp() override
    {
        // Both structs are globals shared by the tests of the process, so a camera or a pending
        // ghost left by one test would carry over into the next.
        std::memset(&g_View3D, 0, sizeof g_View3D);
        std::memset(&g_View3DGhost, 0, sizeof g_View3DGhost);
        view = std::make_unique<ViewWorld>();
        // A failed ASSERT here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(view->ok());
        Fog_SetRevealAll(1);
    }
    void TearDown() override
    {
        // The releases must come before the two counts below: a mesh or texture that a pass
        // created and no release call reaches then shows up as a count other than 0.
        Units_ClearSelection();
        ModelStore_FreeAll();
        View3D_FreeScratch();
        View3D_FreeFxSheets();
        view.reset();
        EXPECT_EQ(gl.LiveMeshes(), 0);
        EXPECT_EQ(gl.LiveTextures(), 0);
    }
    GameWorld *world() { return view->world(); }
    // Returns the unit's slot. ASSERT needs a function returning void, so a failed spawn is only
    // reported here and the negative slot still goes back to the caller.
    static int Spawn(const char *def, int player, int x, int z)
    {
        const int slot = ViewWorld::Spawn(def, player, x, z);
        EXPECT_GE(slot, 0) << def;
        return slot;
    }
    // Gives the live record, so a write such as cloaked = 1 is seen by the next pass. The slot
    // must be one that a spawn really gave out.
    static Unit &U(int slot) { return *Units_GetRecord(slot); }
};

TEST_F(View3DScene, OpaqueAndCloakedUnitsTakeTheirPasses)
{
    Spawn("FIGHTER", 1, 200, 200);
    const int cloaker = Spawn("CLOAKER", 1, 300, 200);
    U(cloaker).cloaked = 1;
    // The last argument picks the pass: 0 for opaque units, 1 for cloaked ones. The two units
    // stand at x 200 and x 300, so the x translation in model[12] tells which of them was drawn.
    View3D_DrawUnits(world(), nullptr, 0);
    auto models = gl.Of(GL3D_OP_MODEL);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FLOAT_EQ(models[0]->alpha, 1.0f);
    EXPECT_FLOAT_EQ(models[0]->model[12], 200.0f);
    gl.Clear();
    View3D_DrawUnits(world(), nullptr, 1);
    models = gl.Of(GL3D_OP_MODEL);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FLOAT_EQ(models[0]->alpha, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(models[0]->model[12], 300.0f);
}

TEST_F(View3DScene, DyingUnitFadesWithItsWhiteout)
{
    const int slot = Spawn("FIGHTER", 1, 200, 200);
    U(slot).whiteout = 1;
    U(slot).whiteoutTimer = 34;
    // A unit in whiteout is still drawn by pass 0; with 34 left on the timer its alpha comes out
    // at one half.
    View3D_DrawUnits(world(), nullptr, 0);
    const auto models = gl.Of(GL3D_OP_MODEL);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_FLOAT_EQ(models[0]->alpha, 0.5f);
}

TEST_F(View3DScene, NanoframeBelowHalfFillsOnlyDepth)
{
    const int slot = Spawn("FIGHTER", 1, 200, 200);
    // Without this first draw the upload of the mesh would land in the exact list of calls
    // compared below.
    View3D_DrawUnits(world(), nullptr, 0);  // makes the model
    Unit &u = U(slot);
    u.underConstruction = 1;
    u.hp = u.maxHp / 4;
    // The kit's sides bring no build palette, so no glow follows here.
    ASSERT_EQ(Units_GetSidePalette(Units_GetDef(u.defIndex)->side), nullptr);
    gl.Clear();
    View3D_DrawUnits(world(), nullptr, 0);
    // The whole sequence is compared because the order matters: colour writes go off, the model is
    // drawn, and they come back on. Left off, they would hide whatever is drawn later.
    EXPECT_EQ(gl.Ops(), (std::vector<GL3DOp>{GL3D_OP_COLOUR_WRITES, GL3D_OP_MODEL, GL3D_OP_COLOUR_WRITES}));
    EXPECT_EQ(gl.Calls()[0].flag, 0);
    EXPECT_FLOAT_EQ(gl.Calls()[1].alpha, 1.0f);
    EXPECT_EQ(gl.Calls()[2].flag, 1);
    gl.Clear();
    // Three quarters is past the half, so the model draws in colour and the colour writes are not
    // touched.
    u.hp = u.maxHp * 3 / 4;
    View3D_DrawUnits(world(), nullptr, 0);
    EXPECT_EQ(gl.Ops(), (std::vector<GL3DOp>{GL3D_OP_MODEL}));
}

// A side with a build palette whose first 128 colours average to (200,
// 100, 50) (the rest differ), and a unit of that side.
KitFileList GlowingSide()
{
    const std::string sides = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH")});
    KitPalette pal = Kit_DefaultPalette();
    // Even entries below 128 are (250, 100, 100) and odd ones (150, 100, 0), 64 of each, which
    // gives the average. The green rest makes a wrong range show: over all 256 entries the average
    // would be (100, 177.5, 25).
    for (int i = 0; i < 256; ++i) {
        const uint8_t first[3] = {uint8_t(i % 2 ? 150 : 250), 100, uint8_t(i % 2 ? 0 : 100)};
        const uint8_t rest[3] = {0, 255, 0};
        std::memcpy(pal.rgb[i], i < 128 ? first : rest, 3);
    }
    // The palette's file name starts with the side's prefix SEL, which the unit's def carries too;
    // def and model share the name glower.
    return {{"gamedata/sidedata.kvt", {sides.begin(), sides.end()}},
            {"palettes/SELbuild.pal", Kit_WritePcxPalette(pal)},
            ApiUvd("glower", KitUvd_Preset(KitUvdKind::Melee, "GLOWER", "SEL")),
            ApiBoxModel("glower", 16, 16)};
}

TEST_F(View3DScene, NanoframeGlowsInItsSidesBuildColour)
{
    // The old world has to be gone before the new one is built. Assigning the new one directly
    // would construct it while the old one still lives.
    view.reset();
    view = std::make_unique<ViewWorld>(GlowingSide());
    ASSERT_TRUE(view->ok());
    // The build palette belongs to the side, so the sides are read from the newly mounted files
    // before the unit is drawn.
    Sides_Load();
    const int slot = Spawn("GLOWER", 1, 200, 200);
    Unit &u = U(slot);
    u.underConstruction = 1;
    const struct {
        int hp4;     // hit points in quarters of the most
        bool model;  // the model shows itself under the glow
    } cases[] = {{1, false}, {3, true}};
    for (const auto &c : cases) {
        u.hp = u.maxHp * c.hp4 / 4;
        // The strength comes from the unit code instead of a number written here, so the test
        // checks that the view passes it on as glow / 255. It must be above 0 for the second model
        // to mean anything.
        const int glow = Units_GetNanoframeGlow(&u);
        ASSERT_GT(glow, 0);
        gl.Clear();
        View3D_DrawUnits(world(), nullptr, 0);
        const auto tints = gl.Of(GL3D_OP_TINT);
        const auto models = gl.Of(GL3D_OP_MODEL);
        // Both cases draw two models, the body and then the glow, between two tint changes. What
        // differs is whether colour writes are switched off around the body.
        ASSERT_EQ(tints.size(), 2u) << c.hp4;
        ASSERT_EQ(models.size(), 2u) << c.hp4;
        // The flat tint, then the model at the glow's alpha, then no tint.
        EXPECT_NEAR(tints[0]->tint[0], 200.0f / 255.0f, 1e-5f);
        EXPECT_NEAR(tints[0]->tint[1], 100.0f / 255.0f, 1e-5f);
        EXPECT_NEAR(tints[0]->tint[2], 50.0f / 255.0f, 1e-5f);
        EXPECT_FLOAT_EQ(tints[0]->mix, 1.0f);
        EXPECT_FLOAT_EQ(tints[1]->mix, 0.0f);
        EXPECT_FLOAT_EQ(models[1]->alpha, float(glow) / 255.0f);
        EXPECT_FLOAT_EQ(models[1]->model[12], 200.0f);
        // Below half built the body only fills the depth buffer.
        EXPECT_EQ(gl.Of(GL3D_OP_COLOUR_WRITES).size(), c.model ? 0u : 2u) << c.hp4;
        EXPECT_FLOAT_EQ(models[0]->alpha, 1.0f);
    }
    // Finished: the model alone.
    u.underConstruction = 0;
    u.hp = u.maxHp;
    gl.Clear();
    View3D_DrawUnits(world(), nullptr, 0);
    EXPECT_EQ(gl.Ops(), (std::vector<GL3DOp>{GL3D_OP_MODEL}));
}

TEST_F(View3DScene, GhostRequestLivesOneFrame)
{
    // The request waits in g_View3DGhost until a draw takes it. A caller must therefore ask again
    // each frame to keep the ghost on screen; the second draw below records nothing.
    View3D_SetBuildGhost(ViewWorld::Def("FIGHTER"), 1, 400, 400, 1, 0);
    View3D_DrawBuildGhost(world());
    auto tints = gl.Of(GL3D_OP_TINT);
    ASSERT_EQ(tints.size(), 2u);
    EXPECT_FLOAT_EQ(tints[0]->tint[1], 220.0f / 255.0f);
    EXPECT_FLOAT_EQ(tints[0]->mix, 0.5f);
    ASSERT_EQ(gl.Of(GL3D_OP_MODEL).size(), 1u);
    EXPECT_FLOAT_EQ(gl.Of(GL3D_OP_MODEL)[0]->alpha, 140.0f / 255.0f);
    gl.Clear();
    View3D_DrawBuildGhost(world());
    EXPECT_TRUE(gl.Calls().empty());
    // A def without a model: the request is dropped, not kept.
    View3D_SetBuildGhost(ViewWorld::Def("SCRIPTED"), 1, 400, 400, 0, 0);
    View3D_DrawBuildGhost(world());
    // The flag is checked directly, because an empty recording alone could not tell a dropped
    // request from one still waiting.
    EXPECT_EQ(g_View3DGhost.pending, 0);
    EXPECT_TRUE(gl.Of(GL3D_OP_MODEL).empty());
}

TEST_F(View3DScene, SelectionRingsTurnOutOfPhaseAndShowOwners)
{
    const int a = Spawn("FIGHTER", 1, 200, 200), b = Spawn("FIGHTER", 1, 400, 200), enemy = Spawn("FIGHTER", 2, 600, 200);
    Units_AddToSelection(a);
    Units_AddToSelection(b);
    Units_AddToSelection(enemy);
    int count = 0;
    // The selection may turn the enemy away, so the checks follow the number it holds: 2 units
    // give 96 vertices and no red ring, 3 give 144 and one red ring.
    Units_GetSelection(&count);
    View3D_DrawSelectionRings(world());
    const auto draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexCount, 48 * count);
    EXPECT_EQ(draws[0]->blend, 0);
    const std::vector<float> &v = draws[0]->vertices;
    int green = 0, red = 0;
    for (int i = 0; i < count; ++i) {
        // A vertex is 9 floats, with the position at 0 to 2 and the colour at 5 to 8. Ring i
        // therefore starts at float 432 x i, and its first vertex speaks for the colour of the
        // ring.
        const float *first = &v[size_t(9) * 48 * i];
        green += first[5] == 0.2f && first[6] == 1.0f;
        red += first[5] == 1.0f && first[6] == 0.3f;
    }
    EXPECT_EQ(red, count > 2 ? 1 : 0);
    EXPECT_EQ(green, count - red);
    // The two own rings start their first arc at angles that differ by
    // 2 x (handle difference) ticks of spin.
    const float angleA = std::atan2(v[2] - 200.0f, v[0] - 200.0f);
    const float angleB = std::atan2(v[9 * 48 + 2] - 200.0f, v[9 * 48] - 400.0f);
    // One tick turns the ring by 1.5 degrees (0.02617994 radians), so 240 ticks make a full turn
    // and fmod drops whole turns. Handles one apart give 2 ticks, or 3 degrees.
    const float want = std::fmod(2.0f * float(U(b).handle - U(a).handle), 240.0f) * 0.02617994f;
    // The remainder folds the error into half a turn either way, so angles that lie on both sides
    // of the wrap at pi still compare as equal.
    EXPECT_NEAR(std::remainder(angleB - angleA - want, 2.0f * 3.14159265f), 0.0f, 1e-3f);
}

TEST_F(View3DScene, CloakRangesOnlyForOwnCloakedUnitsWithADistance)
{
    const int cloaker = Spawn("CLOAKER", 1, 300, 300), fighter = Spawn("FIGHTER", 1, 500, 300);
    Units_AddToSelection(cloaker);
    Units_AddToSelection(fighter);
    View3D_DrawCloakRanges(world());
    EXPECT_TRUE(gl.Of(GL3D_OP_EFFECTS).empty());  // not cloaked yet
    U(cloaker).cloaked = 1;
    U(fighter).cloaked = 1;  // cloaked, but its def has no distance
    View3D_DrawCloakRanges(world());
    const auto draws = gl.Of(GL3D_OP_EFFECTS);
    // One draw although two cloaked units are selected: the fighter adds no circle.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexCount, 96);
    const float d = float(Units_GetDef(U(cloaker).defIndex)->mincloakdistance);
    EXPECT_GT(d, 0.0f);
    // The circle starts at angle 0, so its first vertex lies the full distance from the unit along
    // x.
    EXPECT_NEAR(draws[0]->vertices[0], 300.0f + d, 1e-3f);
}

TEST_F(View3DScene, BeamLayersFadeAndFlicker)
{
    BeamList *beams = Projectiles_Beams();
    Projectiles_ClearBeams();
    // The beam goes straight into the list, with no weapon fired. The list was just cleared, so
    // this is its one entry, and count has to grow for the pass to see it.
    BeamEntry &e = beams->entries[beams->count++];
    // Fields not set below must not hold leftovers of an earlier beam.
    std::memset(&e, 0, sizeof e);
    e.shot.originX = 100;
    e.shot.originZ = 100;
    e.shot.x = 300;
    e.shot.z = 100;
    e.shot.owner = 1;
    e.shot.innerColour[0] = 255;
    // One tick short of its lifetime, so the fade shows clearly in the alpha checked below.
    e.age = 10;
    e.lifetime = 11;
    View3D_DrawBeams(world());
    auto draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexCount, 54);
    EXPECT_EQ(draws[0]->blend, 1);
    // The core layer's alpha: 0.85 x 84 / 256.
    EXPECT_NEAR(draws[0]->vertices[9 * 36 + 8], 0.2789f, 1e-4f);
    // This has to be a copy, as gl.Clear() drops the recorded call that draws points to.
    const std::vector<float> first = draws[0]->vertices;
    gl.Clear();
    View3D_DrawBeams(world());
    draws = gl.Of(GL3D_OP_EFFECTS);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0]->vertices, first);  // the jitter changes every frame
    // The ends stay put.
    EXPECT_FLOAT_EQ(draws[0]->vertices[0], first[0]);
    Projectiles_ClearBeams();
    gl.Clear();
    View3D_DrawBeams(world());
    EXPECT_TRUE(gl.Calls().empty());
}

}  // namespace

// A stone or frozen corpse with a model wears its side's stone or frozen art
// in the 3D view too, as in the classic view; an ordinary one its own.
TEST_F(View3DScene, PetrifiedCorpsesWearTheirSidesArt)
{
    const std::string sides = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH")});
    view.reset();
    view = std::make_unique<ViewWorld>(KitFileList{{"gamedata/sidedata.kvt", {sides.begin(), sides.end()}}});
    ASSERT_TRUE(view->ok());
    Fog_SetRevealAll(1);
    Sides_Load();
    const struct {
        const char *name;
        uint8_t stone, frozen;
        const char *art;  // the texture the model is drawn with; NULL its own
    } cases[] = {{"STONECORPSE", 1, 0, "SELstone"}, {"ICECORPSE", 0, 1, "SELfrozen"}, {"PLAINCORPSE", 0, 0, nullptr}};
    for (const auto &c : cases) {
        FeatureDef corpse = KitDef(c.name);
        // All three corpses name the same model, so only the art can make their meshes differ.
        std::snprintf(corpse.object, sizeof corpse.object, "fighter");
        corpse.isStone = c.stone;
        corpse.isFrozen = c.frozen;
        const int def = KitAddFeatureDef(corpse);
        // The position is the centre of cell 12: 16 x 12 + 8 = 200.
        const int index = Features_Place(world(), def, 12, 12, 200, 200, 0, -1, 0);
        ASSERT_GE(index, 0) << c.name;
        gl.Clear();
        View3D_DrawFeatures(world(), nullptr);
        const auto models = gl.Of(GL3D_OP_MODEL);
        ASSERT_EQ(models.size(), 1u) << c.name;
        const void *drawn = models[0]->object;
        // The store keeps one entry per name, colour and art. Asking again after the draw gives
        // back the entry the pass used, so comparing mesh pointers is enough to tell which art was
        // worn.
        const ModelStoreEntry *worn = ModelStore_GetRetextured("fighter", 0, c.art);
        ASSERT_NE(worn, nullptr) << c.name;
        EXPECT_EQ(drawn, worn->gpuMesh) << c.name;
        // The next case uses the same cell and expects exactly one model, so this corpse has to go
        // first.
        ASSERT_EQ(Features_Remove(world(), index), 0);
    }
    // The fixture's TearDown does not free feature defs, so the test that added them does.
    Features_FreeDefs();
}
