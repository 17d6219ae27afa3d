// Effects on units: piece points in the world, particles that follow a
// piece or belong to a unit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "datakit/effects.h"
#include "datakit/q3m.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/fx_anim.h"
#include "units/fx_attached.h"
#include "units/mesh.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/script_effects.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "core/mem.h"
#include "world/features.h"
#include "world/terrain.h"

namespace {

constexpr int32_t U = 65536;

std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

KitQ3mNode Triangle(const std::string &name)
{
    KitQ3mNode n;
    n.name = name;
    n.vertices = {{0, 0, 0}, {U, 0, 0}, {0, U, 0}};
    n.prims = {{0, "", {0, 1, 2}}};
    return n;
}

// One def "T" of the GVD side whose model has a base at x 10 and an arm
// 4 up and 2 along z from it; two unit slots of that def.
class FxAttached : public ::testing::Test {
protected:
    void SetUp() override
    {
        KitQ3mNode root = Triangle("base");
        root.x = 10 * U;
        KitQ3mNode arm = Triangle("arm");
        arm.y = 4 * U;
        arm.z = 2 * U;
        root.children = {arm};
        KitUvd uvd;
        KitUvd_Add(uvd, "unitname", "T");
        KitUvd_Add(uvd, "objectname", "m");
        KitUvd_Add(uvd, "side", "GVD");
        KitUvd_Add(uvd, "footprintx", "2");
        KitUvd_Add(uvd, "footprintz", "3");
        KitFileList files;
        KitEffects_AddDemo(files);
        files.push_back({"units/t.uvd", Bytes(KitUvd_Text(uvd))});
        files.push_back({"objects3d/m.q3m", KitQ3m_Write(root)});
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        Units_Reset();
        ASSERT_EQ(Units_LoadDefs(0), 1);
        ASSERT_EQ(ensure_mesh_baked(Units_GetDef(0), 0), 0);
        ASSERT_EQ(Units_ResetTable(2, 1), 0);
        for (int s = 0; s < 2; s++) {
            Unit *u = Units_GetRecord(s);
            u->state = UNIT_ALIVE;
            u->handle = uint32_t(s + 1);
            u->defIndex = 0;
            u->x = 1000 + 100 * s;
            u->z = 500;
            u->targetSlot = -1;
        }
        UnitHandleMap_Rebuild();
    }
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        FxAnim_Shutdown(nullptr);
        g_World = nullptr;
        game_.reset();
    }
    static Particle *Owned(int slot, uint32_t piece, uint32_t smoke, uint32_t spark, int node = 0)
    {
        Particle *p = Particles_Alloc();
        EXPECT_NE(p, nullptr);
        p->inUse = 1;
        p->unitSlot = int16_t(slot);
        p->pieceOwner = piece;
        p->smokeOwner = smoke;
        p->sparkOwner = spark;
        p->pieceNode = int16_t(node);
        return p;
    }
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

TEST_F(FxAttached, PiecePointToWorld)
{
    PieceTransform t{};
    t.rotation[0] = t.rotation[4] = t.rotation[8] = 1.0f;
    t.translation[0] = 10.0f * U;
    t.translation[1] = 4.0f * U;
    t.translation[2] = 2.0f * U;
    const float point[3] = {float(U), 0.0f, 0.0f};
    Unit *u = Units_GetRecord(0);
    u->lift = 3.0f;
    float out[3];
    // Facing 0 the model's x runs to the west and z to the south.
    ASSERT_EQ(Units_PiecePointToWorld(u, &t, point, out), 0);
    EXPECT_FLOAT_EQ(out[0], 1000.0f - 11.0f);
    EXPECT_FLOAT_EQ(out[1], 4.0f);  // no world: no base height, no lift
    EXPECT_FLOAT_EQ(out[2], 500.0f + 2.0f);
    // A quarter turn: model z goes west, model x north.
    u->heading = 3.14159265f / 2;
    ASSERT_EQ(Units_PiecePointToWorld(u, &t, point, out), 0);
    EXPECT_NEAR(out[0], 1000.0f - 2.0f, 1e-3);
    EXPECT_NEAR(out[2], 500.0f - 11.0f, 1e-3);
    // The rotation applies to the point before the translation: a half
    // turn about y sends +x to -x.
    u->heading = 0;
    t.rotation[0] = t.rotation[8] = -1.0f;
    ASSERT_EQ(Units_PiecePointToWorld(u, &t, point, out), 0);
    EXPECT_FLOAT_EQ(out[0], 1000.0f - 9.0f);
    EXPECT_EQ(Units_PiecePointToWorld(nullptr, &t, point, out), -1);
    EXPECT_EQ(Units_PiecePointToWorld(u, nullptr, point, out), -1);

    // With a world: the ground plus lift, raised to the water only for what
    // floats or flies.
    KitWorld world(KitFlatMap(64, 64));
    ASSERT_TRUE(world.ok());
    WorldInUse use(world.get());
    int ground = Terrain_GetHeight(world.get(), u->x, u->z);
    world->seaLevel = ground + 20;
    UnitDef *d = Units_GetDef(0);
    struct Case {
        int floater, canfly, canhover, upright, floatingStructure;
        float base;
    };
    const float g = float(ground), w = float(ground + 20);
    const Case cases[] = {{0, 0, 0, 0, 0, g}, {1, 0, 0, 0, 0, w}, {0, 1, 0, 0, 0, w},
                          {0, 0, 1, 0, 0, w}, {0, 0, 1, 1, 0, g}, {0, 0, 0, 0, 1, w}};
    t.rotation[0] = t.rotation[8] = 1.0f;
    for (const Case &c : cases) {
        d->floater = c.floater;
        d->canfly = c.canfly;
        d->canhover = uint8_t(c.canhover);
        d->upright = uint8_t(c.upright);
        d->floatingStructure = uint8_t(c.floatingStructure);
        ASSERT_EQ(Units_PiecePointToWorld(u, &t, point, out), 0);
        EXPECT_FLOAT_EQ(out[1], c.base + 3.0f + 4.0f) << c.floater << c.canfly << c.canhover << c.upright;
    }
}

TEST_F(FxAttached, UpdateAttachedKeepsOwnedParticlesWhileTheirUnitLives)
{
    Units_GetRecord(0)->heading = 0;
    Particle *arm = Owned(0, 1, 0, 0, 1);         // follows the arm of unit 1
    Particle *badNode = Owned(0, 1, 0, 0, 2);     // no such node
    Particle *smoke = Owned(1, 0, 2, 0);
    Particle *spark = Owned(1, 0, 0, 2);
    Particle *wrongSlot = Owned(1, 0, 0, 1);      // slot 1 holds handle 2
    Particle *free = Owned(-1, 0, 0, 0);          // owned by nobody: untouched
    Particle *arm2 = Owned(1, 2, 0, 0, 0);        // follows the base of unit 2
    Units_GetRecord(1)->heading = 3.14159265f;
    Particles_UpdateAttached();
    EXPECT_TRUE(arm->inUse);
    EXPECT_EQ(arm->x, 1000 - 10);
    EXPECT_EQ(arm->z, 500 + 2);
    EXPECT_EQ(arm->height, 4);
    EXPECT_FALSE(badNode->inUse);
    EXPECT_TRUE(smoke->inUse);
    EXPECT_TRUE(spark->inUse);
    EXPECT_FALSE(wrongSlot->inUse);
    EXPECT_TRUE(free->inUse);
    // The second unit is posed on its own: turned half round, its base
    // lies east of it.
    EXPECT_TRUE(arm2->inUse);
    EXPECT_EQ(arm2->x, 1100 + 10);

    // A dying unit keeps its particles; a freed slot or a new handle ends them.
    Units_GetRecord(1)->state = UNIT_DYING;
    Particles_UpdateAttached();
    EXPECT_TRUE(smoke->inUse);
    EXPECT_TRUE(arm2->inUse);
    Units_GetRecord(1)->state = UNIT_FREE;
    Units_GetRecord(0)->handle = 7;
    Particles_UpdateAttached();
    EXPECT_FALSE(smoke->inUse);
    EXPECT_FALSE(spark->inUse);
    EXPECT_FALSE(arm2->inUse);
    EXPECT_FALSE(arm->inUse);
    EXPECT_TRUE(free->inUse);
}

namespace {
int MarkFirstPiece(const BakedMesh *, uint8_t flags[MESH_MAX_PIECES])
{
    flags[0] = 1;
    return 1;
}
int MarkEveryPiece(const BakedMesh *mesh, uint8_t flags[MESH_MAX_PIECES])
{
    for (int i = 0; i < mesh->pieceCount; ++i) flags[i] = 1;
    return mesh->pieceCount;
}
}  // namespace

TEST_F(FxAttached, UprightBoundsLeaveOutGroundPieces)
{
    const BakedMesh *m = Units_GetDef(0)->bakedMeshes[0];
    ASSERT_NE(m, nullptr);
    float lo[3], hi[3];
    ASSERT_EQ(Mesh_UprightBounds(m, lo, hi), 1);
    const float wantLo[3] = {10.0f * U, 0, 0}, wantHi[3] = {11.0f * U, 5.0f * U, 2.0f * U};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(lo[k], wantLo[k]) << k;
        EXPECT_FLOAT_EQ(hi[k], wantHi[k]) << k;
    }
    Mesh_SetGroundPieceMarker(MarkFirstPiece);
    ASSERT_EQ(Mesh_UprightBounds(m, lo, hi), 1);
    EXPECT_FLOAT_EQ(lo[1], 4.0f * U);  // only the arm counts
    EXPECT_FLOAT_EQ(lo[2], 2.0f * U);
    Mesh_SetGroundPieceMarker(MarkEveryPiece);
    EXPECT_EQ(Mesh_UprightBounds(m, lo, hi), 0);
    Mesh_SetGroundPieceMarker(nullptr);
    BakedMesh big = *m;
    big.pieceCount = MESH_MAX_PIECES + 1;
    EXPECT_EQ(Mesh_UprightBounds(&big, lo, hi), 0);
}

TEST_F(FxAttached, EffectVolumeFromModelOrFootprint)
{
    UnitDef *d = Units_GetDef(0);
    struct Case {
        bool mesh;
        int bmcode, radius, count, height;
    };
    // The model: half sizes 0.5 and 1, 5 high. The footprint 2 x 3: half
    // sizes 16 and 24, radius trunc(28.8).
    const Case cases[] = {{true, 0, 1, 1, 5}, {true, 1, 1, 0, 5}, {false, 0, 28, 28, 32}, {false, 1, 28, 7, 32}};
    BakedMesh *mesh = d->bakedMeshes[0];
    for (const Case &c : cases) {
        d->bakedMeshes[0] = c.mesh ? mesh : nullptr;
        d->bmcode = c.bmcode;
        int radius = -1, count = -1, height = -1;
        Units_EffectVolume(d, &radius, &count, &height);
        EXPECT_EQ(radius, c.radius) << c.mesh << c.bmcode;
        EXPECT_EQ(count, c.count) << c.mesh << c.bmcode;
        EXPECT_EQ(height, c.height) << c.mesh << c.bmcode;
    }
    d->bakedMeshes[0] = mesh;
    d->footprintx = d->footprintz = 0;  // counts as 1
    int radius, count, height;
    d->bakedMeshes[0] = nullptr;
    Units_EffectVolume(d, &radius, &count, &height);
    EXPECT_EQ(radius, 11);
    d->bakedMeshes[0] = mesh;
}

TEST_F(FxAttached, EffectVolumesAreForgottenWithTheDefs)
{
    // A mesh record at an address the cache has seen, holding other
    // vertices after the defs were freed and read again: the measures are
    // taken anew.
    UnitDef *d = Units_GetDef(0);
    BakedMesh *baked = d->bakedMeshes[0];
    std::vector<float> positions(baked->positions, baked->positions + 3 * baked->vertexCount);
    static BakedMesh reused;
    reused = *baked;
    reused.positions = positions.data();
    d->bakedMeshes[0] = &reused;
    int radius, count, height;
    d->bmcode = 0;
    Units_EffectVolume(d, &radius, &count, &height);
    EXPECT_EQ(height, 5);
    d->bakedMeshes[0] = baked;

    for (size_t i = 1; i < positions.size(); i += 3) positions[i] *= 3;  // three times as tall
    Units_EffectVolume(d, &radius, &count, &height);  // the baked mesh: its own entry
    d->bakedMeshes[0] = &reused;
    Units_EffectVolume(d, &radius, &count, &height);
    EXPECT_EQ(height, 5);  // still the cached measure
    d->bakedMeshes[0] = baked;

    Units_FreeDefs();
    ASSERT_EQ(Units_LoadDefs(0), 1);
    d = Units_GetDef(0);
    ASSERT_EQ(ensure_mesh_baked(d, 0), 0);
    baked = d->bakedMeshes[0];
    reused.pieces = baked->pieces;
    reused.vertexPieces = baked->vertexPieces;
    d->bakedMeshes[0] = &reused;
    Units_EffectVolume(d, &radius, &count, &height);
    EXPECT_EQ(height, 7);  // base 0..3, arm 4..7
    d->bakedMeshes[0] = baked;
}

TEST_F(FxAttached, RaiseEffectOnTheRaiserAndTheFeature)
{
    KitWorld world(KitFlatMap(64, 64));
    ASSERT_TRUE(world.ok());
    WorldInUse use(world.get());
    FeatureDef raisable = KitDef("wreck", 2, 4);
    raisable.resurrectable = 1;
    raisable.height = 0;  // counts as 32
    FeatureDef rock = KitDef("rock");
    const int raisableDef = KitAddFeatureDef(raisable), rockDef = KitAddFeatureDef(rock);
    world->features = static_cast<FeatureInstance *>(Mem_Calloc(2, sizeof(FeatureInstance)));
    world->featureCount = world->featureCapacity = 2;
    world->features[0].definition = raisableDef;
    world->features[0].x = 600;
    world->features[0].z = 700;
    world->features[0].flags = 1;  // turned: the footprint's z counts
    world->features[1].definition = rockDef;
    const int ground = Terrain_GetHeight(world.get(), 1000, 500);
    world->seaLevel = ground - 10;

    UnitDef *d = Units_GetDef(0);  // its model: radius 1, one sparkle, 5 high
    d->bmcode = 0;
    Unit *u = Units_GetRecord(0);
    u->lift = 2.0f;
    Units_SpawnRaiseEffect(u, 5, d, world.get(), 0);
    ParticleTable *t = Particles_Table();
    ASSERT_EQ(t->count, 2);
    const Particle &fall = t->slots[0], &rise = t->slots[1];
    EXPECT_EQ(fall.unitSlot, 5);
    EXPECT_EQ(fall.loop, 1);
    EXPECT_LT(fall.verticalSpeed, 0);
    EXPECT_EQ(fall.stopHeight, (ground + 2) << 16);
    EXPECT_EQ(fall.height, ground + 2 + 5);
    EXPECT_LE(std::abs(fall.x - 1000) + std::abs(fall.z - 500), 2);
    EXPECT_EQ(rise.unitSlot, -1);
    EXPECT_GT(rise.verticalSpeed, 0);
    EXPECT_EQ(rise.height, ground);
    EXPECT_EQ(rise.stopHeight, (32 + 2 * ground) << 16);
    const int dx = rise.x - 600, dz = rise.z - 700;
    EXPECT_LE(dx * dx + dz * dz, 33 * 33);  // within footprint z 4 x 8

    // The counting slot holds its one sparkle: only the feature's comes.
    Units_SpawnRaiseEffect(u, 5, d, world.get(), 0);
    EXPECT_EQ(t->count, 3);
    // The same handle and counter give the same points.
    EXPECT_EQ(t->slots[2].x, rise.x);
    EXPECT_EQ(t->slots[2].z, rise.z);
    // A feature that cannot be raised gets none; no world or a bad index: nothing.
    Units_SpawnRaiseEffect(u, 6, d, world.get(), 1);
    EXPECT_EQ(t->count, 4);
    EXPECT_EQ(t->slots[3].unitSlot, 6);
    Units_SpawnRaiseEffect(u, 7, d, nullptr, 0);
    Units_SpawnRaiseEffect(u, 7, d, world.get(), 2);
    Units_SpawnRaiseEffect(u, 7, d, world.get(), -1);
    EXPECT_EQ(t->count, 4);
    Units_Reset();
    Features_FreeDefs();
}

TEST_F(FxAttached, BeamPassAgesAndDropsExpiredBeams)
{
    BeamList *beams = Projectiles_Beams();
    const int16_t start[5][2] = {{0, 1}, {2, 5}, {3, 4}, {0, 3}, {7, 0}};
    beams->count = 5;
    for (int i = 0; i < 5; ++i) {
        beams->entries[i] = BeamEntry{};
        beams->entries[i].age = start[i][0];
        beams->entries[i].lifetime = start[i][1];
    }
    Projectiles_TickBeams();
    // Ages 1 of 1 and 4 of 4 are done, and so is the one without a life.
    ASSERT_EQ(beams->count, 2);
    EXPECT_EQ(beams->entries[0].age, 3);
    EXPECT_EQ(beams->entries[0].lifetime, 5);
    EXPECT_EQ(beams->entries[1].age, 1);
    EXPECT_EQ(beams->entries[1].lifetime, 3);
    Projectiles_TickBeams();
    Projectiles_TickBeams();
    EXPECT_EQ(beams->count, 0);
    Projectiles_TickBeams();  // an empty list stays empty
    EXPECT_EQ(beams->count, 0);
    beams->count = 1;
    beams->entries[0] = BeamEntry{};
    beams->entries[0].lifetime = 9;
    Units_Reset();  // the battle reset empties the list
    EXPECT_EQ(beams->count, 0);
}

// What a unit's script emits at a piece starts where the unit floats or
// flies, on the water over the sea floor; a flame that follows the piece is
// kept there every tick.
TEST_F(FxAttached, ScriptEffectsOfAFloaterStandOnTheWater)
{
    KitWorld world(KitFlatMap(64, 64));
    ASSERT_TRUE(world.ok());
    WorldInUse use(world.get());
    Unit *u = Units_GetRecord(0);
    u->owner = 1;
    u->lift = 3.0f;
    const int ground = Terrain_GetHeight(world.get(), u->x, u->z);
    world->seaLevel = ground + 20;
    UnitDef *d = Units_GetDef(0);
    struct Case {
        const char *what;
        uint8_t floater, canfly, floatingStructure;
        int base;
    };
    const Case cases[] = {{"a ship", 1, 0, 0, ground + 20},
                          {"a flier", 0, 1, 0, ground + 20},
                          {"a floating building", 0, 0, 1, ground + 20},
                          {"a walker on the sea floor", 0, 0, 0, ground}};
    // The arm stands 4 above the base: smoke, a flame and magic at the arm.
    for (const Case &c : cases) {
        d->floater = c.floater;
        d->canfly = c.canfly;
        d->floatingStructure = c.floatingStructure;
        Particles_Clear();
        for (int type : {258, 260, 263}) QsbHost_EmitSfx(u, 1, type);
        ParticleTable *table = Particles_Table();
        int emitted = 0;
        Particle *flame = nullptr;
        for (int i = 0; i < table->count; ++i) {
            Particle &p = table->slots[i];
            if (!p.inUse) continue;
            ++emitted;
            EXPECT_EQ(p.height, c.base + 3 + 4) << c.what << ": particle " << i;
            if (p.pieceOwner == u->handle) flame = &p;
        }
        EXPECT_EQ(emitted, 3) << c.what;
        ASSERT_NE(flame, nullptr) << c.what;
        flame->height = 0;
        Particles_UpdateAttached();
        EXPECT_EQ(flame->height, c.base + 3 + 4) << c.what << ": the flame follows its piece";
    }
}
