// Script effects: who gets them, their caps, the blasts of exploding pieces,
// the palette and blending of smoke and death magic, explosion layers without
// art, that they never touch the simulation; and the sparkles of nanoframes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "core/rng.h"
#include "datakit/effects.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/sides.h"
#include "support/sim_hash.h"
#include "units/draw_queries.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/placement.h"
#include "units/script_effects.h"
#include "world/fog.h"
#include "world/sides.h"

namespace {

// The effects palette: the kit's own with the colours the kit's effect frames
// use (20..27) turned pure green, so art decoded in it tells from the map's.
KitPalette FxPalette()
{
    KitPalette pal = Kit_DefaultPalette();
    // Full green packs to 0x00FF00 whichever end of the word red and blue sit at, so the check on
    // the first strip pixel further down does not depend on the channel order.
    for (int c = 20; c < 28; c++) {
        pal.rgb[c][0] = 0;
        pal.rgb[c][1] = 255;
        pal.rgb[c][2] = 0;
    }
    return pal;
}

// The order of the explosion sections is part of the tests: section n answers to the bit 0x100 <<
// n of an explode call, so 0x100 is "shatter", 0x200 "hollow", 0x400 "small smoke explosion" and
// 0x800 "patchy". Moving a section changes what the calls below set off.
KitFileList EffectKitFiles()
{
    KitFileList files = BuildKitFiles();
    auto text = [&](const std::string &path, const std::string &t) {
        files.push_back({path, std::vector<uint8_t>(t.begin(), t.end())});
    };
    // Section 0 a class of our own (it blasts), section 1 without variants,
    // section 3 with one layer whose art is missing, section 4 with no art
    // at all; "after" then takes section 4's place in the table.
    text("gamedata/explosions/explosions.kvt",
         KitEffects_Explosions({{"shatter", {{0, "explode", ""}, {1, "explode", ""}}},
                                {"hollow", {}},
                                {"small smoke explosion", {{0, "explode", ""}}},
                                {"patchy", {{0, "noart", ""}, {1, "explode", ""}, {2, "noart", "other"}}},
                                {"ghostly", {{0, "noart", ""}}},
                                {"after", {{0, "explode", ""}}}}));
    text("gamedata/damageflames/flames.kvt", KitEffects_DamageFlames({{"smallflame", "flames", "flamea"},
                                                                      {"mediumflame", "flames", "flameb"},
                                                                      {"largeflame", "flames", "flameb"}}));
    files.push_back({"data/palettes/fx.pcx", Kit_WritePcxPalette(FxPalette())});
    files.push_back({"data/anims/explode.pxa", Kit_WritePxa({KitEffects_Sequence("explode", {1, 1, 2})})});
    files.push_back({"data/anims/flames.pxa", Kit_WritePxa({KitEffects_Sequence("flamea", {1, 1, 1}),
                                                            KitEffects_Sequence("flameb", {1, 1, 1, 1})})});
    files.push_back({"data/anims/bigsmoke.pxa", Kit_WritePxa({KitEffects_Sequence("bigsmoke", {2, 2, 2, 2, 3})})});
    // The tests know art by the name of its file, here "smoke", and not by the sequence inside it,
    // so renaming the file breaks them while renaming the sequence does not touch their
    // comparisons.
    files.push_back({"data/anims/smoke.pxa", Kit_WritePxa({KitEffects_Sequence("Smoke01", {2, 2, 3})})});
    files.push_back({"data/anims/steam.pxa", Kit_WritePxa({KitEffects_Sequence("steam", {1, 1})})});
    files.push_back({"data/anims/deathmagic.pxa", Kit_WritePxa({KitEffects_Sequence("purpledeath", {1, 2})})});
    files.push_back({"data/anims/pillaroflight.pxa", Kit_WritePxa({KitEffects_Sequence("pillaroflight", {1})})});
    // A unit whose script smokes and shatters its piece every other tick.
    KitUvd sparker = KitUvd_Preset(KitUvdKind::Melee, "SPARKER", "SELVANE");
    // Borrows the fighter's objectname, as the conjurer does below, so neither unit adds an object
    // file of its own to the kit.
    KitUvd_Set(sparker, "objectname", "fighter");
    files.push_back(ApiUvd("sparker", sparker));
    // Create only starts Fx and returns; Fx then loops for as long as the unit lives. Each round
    // emits 257 (big smoke) and 2 (debris), then explodes the piece with 256, which is 0x100 and
    // so section 0, the class that blasts. The sleep is the only pause in the loop.
    files.push_back({"scripts/sparker.qsb",
                     KitQsb_Write(KitQsb_MustAssemble(".piece base\nscript Create:\nstart-script Fx 0\nreturn\n"
                                                      "script Fx:\nloop:\npush #257\nemit-sfx base\npush #2\n"
                                                      "emit-sfx base\npush #256\nexplode base\npush #30\nsleep\n"
                                                      "jump loop\n"))});
    // A unit whose script smokes and shows death magic once, when made.
    KitUvd conjurer = KitUvd_Preset(KitUvdKind::Melee, "CONJURER", "SELVANE");
    KitUvd_Set(conjurer, "objectname", "fighter");
    files.push_back(ApiUvd("conjurer", conjurer));
    // No loop here: each effect is emitted a single time from Create, so a test that wants these
    // particles must look at the table soon after the spawn.
    files.push_back({"scripts/conjurer.qsb",
                     KitQsb_Write(KitQsb_MustAssemble(".piece base\nscript Create:\npush #258\nemit-sfx base\n"
                                                      "push #263\nemit-sfx base\nreturn\n"))});
    return files;
}

// Runs the build fixture on the kit with effect art. Tests call the script host directly or let a
// scripted unit do so, then read the outcome back from the particle table.
class ScriptEffects : public BuildTest {
protected:
    KitFileList KitFiles() const override { return EffectKitFiles(); }
    int KitDefCount() const override { return 16; }
    // The particles and the two effect caches go first and the base fixture last. One test also
    // calls this by hand to get a second, fresh world, so it has to leave nothing behind that the
    // next SetUp would trip over.
    void TearDown() override
    {
        Particles_Clear();
        Effects_ForgetDamageFlames();
        Effects_ForgetDefs();
        BuildTest::TearDown();
    }
    // Adds up the inUse flags themselves, so the result is a count only while a used slot holds
    // exactly 1. Code that fills a slot by hand has to keep to that.
    static int Live()
    {
        const ParticleTable *t = Particles_Table();
        int n = 0;
        for (int i = 0; i < t->count; i++) n += t->slots[i].inUse;
        return n;
    }
};

TEST_F(ScriptEffects, EveryTypeMakesItsEffectAndTheGatesHold)
{
    const int own = Spawn("FIGHTER", 1, 400, 400);
    struct Case {
        const char *name;
        int type, piece;
        int made;
    };
    // The last three rows are the ones that must make nothing: a type between two valid ones, a
    // piece number of 128, and a piece the fighter does not have. Both bad pieces use type 257,
    // which works on piece 0, so only the piece can be the cause.
    const Case cases[] = {
        {"debris", 2, 0, 1},       {"short debris", 3, 0, 1}, {"debris backwards", 4, 0, 1},
        {"big smoke", 257, 0, 1},  {"smoke", 258, 0, 1},      {"steam", 265, 0, 1},
        {"small flame", 260, 0, 1}, {"large flame", 262, 0, 1}, {"purple death", 263, 0, 1},
        {"pillar of light", 264, 0, 1}, {"259 is nothing", 259, 0, 0}, {"piece 128", 257, 128, 0},
        {"no such piece", 257, 5, 0},
    };
    // The table is emptied before each case, so the count belongs to that one call and no cap
    // filled by an earlier case can play a part.
    for (const Case &c : cases) {
        Particles_Clear();
        QsbHost_EmitSfx(&U(own), c.piece, c.type);
        EXPECT_EQ(Live(), c.made) << c.name;
    }
    Particles_Clear();
    U(own).underConstruction = 1;
    QsbHost_EmitSfx(&U(own), 0, 257);
    EXPECT_EQ(Live(), 0) << "a nanoframe";
    // The flag goes back to 0 because the same unit must emit again below, as the own unit that is
    // always shown.
    U(own).underConstruction = 0;

    // An enemy the viewing seat does not see makes nothing.
    const int enemy = Spawn("FIGHTER", 2, 900, 900);
    // Line of sight is switched on only here, after the type cases, so those ran without fog
    // deciding anything.
    world()->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(world()), 0);
    QsbHost_EmitSfx(&U(enemy), 0, 257);
    QsbHost_Explode(&U(enemy), 0, 0x100);
    EXPECT_EQ(Live(), 0);
    QsbHost_EmitSfx(&U(own), 0, 257);
    EXPECT_EQ(Live(), 1) << "own units always";
    // The table is not cleared in between: the 2 expected below is the own unit's smoke from
    // before plus the enemy's, now that the map is revealed and the viewer sits in the enemy's
    // seat.
    Fog_SetRevealAll(1);
    Fog_SetLocalSeat(2);
    QsbHost_EmitSfx(&U(enemy), 0, 257);
    EXPECT_EQ(Live(), 2);
}

TEST_F(ScriptEffects, FlamesSmokeAndDebrisStopAtTheirCaps)
{
    const int u = Spawn("FIGHTER", 1, 400, 400);
    // Each kind of effect records its unit in a different field of the particle. The member
    // pointer names that field, so one loop can count all three kinds.
    struct Case {
        int type, cap;
        uint32_t Particle::*owner;
    };
    const Case cases[] = {{260, 40, &Particle::pieceOwner}, {257, 10, &Particle::smokeOwner},
                          {2, 100, &Particle::sparkOwner}};
    for (const Case &c : cases) {
        Particles_Clear();
        // Goes 20 past the cap: 60 flames, 30 smokes and 120 pieces of debris are asked for, and
        // 40, 10 and 100 must remain.
        for (int i = 0; i < c.cap + 20; i++) QsbHost_EmitSfx(&U(u), 0, c.type);
        int owned = 0;
        const ParticleTable *t = Particles_Table();
        for (int i = 0; i < t->count; i++) owned += t->slots[i].inUse && t->slots[i].*c.owner == U(u).handle;
        EXPECT_EQ(owned, c.cap) << c.type;
        // The total is compared as well as the owned count, so a particle made beyond the cap but
        // without an owner would also be noticed.
        EXPECT_EQ(Live(), c.cap) << c.type;
    }
    // Script effects leave the last 512 slots to impacts.
    Particles_Clear();
    // Fills the table by hand up to the script limit. The caller has to mark the slot as used
    // after the allocation, otherwise Live would not count it.
    for (int i = 0; i < PARTICLE_SCRIPT_MAX; i++) {
        Particle *p = Particles_Alloc();
        ASSERT_NE(p, nullptr);
        p->inUse = 1;
        p->lifetime = 100;
    }
    // A second unit, which has no smoke of its own yet, so the smoke cap of 10 cannot be what
    // refuses the call; only the fill of the table can.
    const int other = Spawn("FIGHTER", 1, 500, 400);
    QsbHost_EmitSfx(&U(other), 0, 257);
    EXPECT_EQ(Live(), PARTICLE_SCRIPT_MAX);
}

// The art file names of the particles that show art, of the given unit
// slots or, with none given, of every particle.
std::vector<std::string> ArtOf(std::initializer_list<int> slots = {})
{
    // One entry per particle in slot order, with repeats, so comparing the whole list also checks
    // how many particles show art.
    std::vector<std::string> files;
    const ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count; i++) {
        const Particle &p = t->slots[i];
        // An empty list of slots switches the filter off. Particles with a negative anim, such as
        // those without art, are left out either way.
        const bool counted = slots.size() == 0 || std::find(slots.begin(), slots.end(), p.unitSlot) != slots.end();
        if (p.inUse && p.anim >= 0 && counted) files.push_back(FxAnim_Get(p.anim)->file);
    }
    return files;
}

TEST_F(ScriptEffects, ScriptSmokeAndDeathMagicDrawInTheEffectsPalette)
{
    // The conjurer's script smokes (258) and shows death magic (263) when
    // it is made: smoke see-through, the magic added to what lies below,
    // both in the effects palette, neither glowing.
    const int conjurer = Spawn("CONJURER", 1, 400, 400);
    Ticks(2);
    int smoke = -1, magic = -1;
    const ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count; i++) {
        const Particle &p = t->slots[i];
        if (!p.inUse || p.unitSlot != conjurer || p.anim < 0) continue;
        (strcmp(FxAnim_Get(p.anim)->file, "smoke") == 0 ? smoke : magic) = p.anim;
    }
    ASSERT_GE(smoke, 0);
    ASSERT_GE(magic, 0);
    // The loop above puts any art other than "smoke" into magic, so the name has to be checked
    // before the values below mean anything.
    EXPECT_STREQ(FxAnim_Get(magic)->file, "deathmagic");
    EXPECT_EQ(Units_DeathMagicAnim(), magic) << "raising the dead flashes the same art";
    const struct {
        const char *what;
        int anim;
        uint8_t alpha, additive;
    } cases[] = {{"smoke", smoke, 80, 0}, {"death magic", magic, 255, 1}};
    for (const auto &c : cases) {
        FxAnimFrames frames{};
        ASSERT_GT(FxAnim_GetFrames(c.anim, &frames), 0) << c.what;
        const FxAnim *a = FxAnim_Get(c.anim);
        EXPECT_EQ(a->alpha, c.alpha) << c.what;
        EXPECT_EQ(a->additive, c.additive) << c.what;
        EXPECT_EQ(a->glow, 0) << c.what;
        // The frame's colour 20 is pure green only in the effects palette.
        EXPECT_EQ(frames.strip[0] & 0xFFFFFFu, 0x00FF00u) << c.what;
    }
}

TEST_F(ScriptEffects, AnExplosionLayerWithoutArtIsDropped)
{
    Projectiles_LoadExplosionClasses();
    const ExplosionClassTable *table = Projectiles_ExplosionClasses();
    const int patchy = Projectiles_FindExplosionClass("patchy");
    ASSERT_GE(patchy, 0);
    // Two of the three layers of "patchy" name art that does not exist, so only the "explode"
    // layer is left.
    EXPECT_EQ(table->classes[patchy].layerCount, 1);
    // scriptClasses is indexed by section and holds an index into the classes. The two part ways
    // after a dropped section: "ghostly" keeps its entry 4 as -1, while "after", section 5, gets
    // the class index right behind "patchy".
    EXPECT_EQ(table->scriptClasses[3], patchy);
    EXPECT_EQ(Projectiles_FindExplosionClass("ghostly"), -1) << "no art at all: not a class";
    EXPECT_EQ(table->scriptClasses[4], -1);
    EXPECT_EQ(Projectiles_FindExplosionClass("after"), patchy + 1);
    // Every piece the script shatters with the class's bit shows it.
    const int u = Spawn("FIGHTER", 1, 400, 400);
    for (int tick = 1; tick <= 12; tick++) {
        Particles_Clear();
        Units_SetTick(tick);
        QsbHost_Explode(&U(u), 0, 0x800);
        // Exactly one entry is wanted on every tick. An empty list would mean that a layer without
        // art had still been chosen.
        EXPECT_EQ(ArtOf(), std::vector<std::string>{"explode"}) << tick;
    }
}

TEST_F(ScriptEffects, ExplodingPiecesBlastOnceATickAndNeverDrawOnTheSimulation)
{
    const int u = Spawn("FIGHTER", 1, 400, 400);
    // Read after the spawn, so that only effect calls and clock changes lie between this value and
    // the comparison at the end.
    const uint32_t rng = Rng_GetState();
    // A particle with a nonzero flashWidth counts as a blast, which tells it from the layers of
    // the explosion.
    auto flashes = [] {
        int n = 0;
        const ParticleTable *t = Particles_Table();
        for (int i = 0; i < t->count; i++) n += t->slots[i].inUse && t->slots[i].flashWidth;
        return n;
    };
    Units_SetTick(100);
    // The counts build on each other: the first call makes a layer and a blast (2), the second in
    // the same tick adds only a layer (3), and a call in tick 101 may blast again, which brings
    // the flashes to 2.
    QsbHost_Explode(&U(u), 0, 0x100);
    EXPECT_EQ(Live(), 2) << "a layer and a blast";
    EXPECT_EQ(flashes(), 1);
    QsbHost_Explode(&U(u), 0, 0x100);
    EXPECT_EQ(flashes(), 1) << "one blast a tick";
    EXPECT_EQ(Live(), 3);
    Units_SetTick(101);
    QsbHost_Explode(&U(u), 0, 0x100);
    EXPECT_EQ(flashes(), 2);
    Particles_Clear();
    QsbHost_Explode(&U(u), 0, 0x200);
    EXPECT_EQ(Live(), 0) << "a section without variants";
    QsbHost_Explode(&U(u), 0, 0x400);
    EXPECT_EQ(Live(), 1) << "a built-in class: no blast";
    // 0xFF sets only the eight bits below 0x100, where the sections begin, so no section is chosen
    // and the count stays at 1.
    QsbHost_Explode(&U(u), 0, 0xFF);
    EXPECT_EQ(Live(), 1) << "no bits";
    QsbHost_Explode(&U(u), 128, 0x100);
    EXPECT_EQ(Live(), 1) << "piece 128";
    for (int t : {2, 257, 260, 263, 264}) QsbHost_EmitSfx(&U(u), 0, t);
    // What is shown depends on the viewer, so a single draw from the simulation's generator here
    // would let two machines watching the same battle drift apart.
    EXPECT_EQ(Rng_GetState(), rng);
}

TEST_F(ScriptEffects, AlwaysVisibleParticlesShowThroughTheFogButNotOnAHiddenUnit)
{
    world()->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(world()), 0);
    const int own = Spawn("FIGHTER", 1, 400, 400);
    const int enemy = Spawn("FIGHTER", 2, 900, 900);
    // The viewing seat sees the cell of its own unit, nothing else.
    GameWorld *w = world();
    // The map is stored row by row, so the index is the z cell times the width plus the x cell;
    // both come from 400 here. The cell is set by hand because this test never runs Fog_Update.
    w->fogMaps[Fog_GetViewerSeat()][size_t(400 / FOG_CELL_SIZE) * w->fogWidth + 400 / FOG_CELL_SIZE] = FOG_IN_SIGHT;
    ASSERT_TRUE(Fog_IsSeenByViewer(world(), 400, 400));
    ASSERT_FALSE(Fog_IsSeenByViewer(world(), 900, 900));
    struct Case {
        const char *what;
        int x, z;
        uint8_t always;
        int follow;  // unit slot, -1 none
        int want;
    };
    // The own unit itself stands at 400, 400; only the particle lies in the fog at 900, 900. That
    // row therefore differs from the enemy row above it just in the unit being followed.
    const Case cases[] = {
        {"in the fog", 900, 900, 0, -1, 0},
        {"in the fog, always visible", 900, 900, 1, -1, 1},
        {"on an unseen enemy, always visible", 900, 900, 1, enemy, 0},
        {"on an own unit in the fog, always visible", 900, 900, 1, own, 1},
        {"seen ground", 400, 400, 0, -1, 1},
    };
    for (const Case &c : cases) {
        Particle p{};
        p.x = c.x;
        p.z = c.z;
        p.alwaysVisible = c.always;
        // The cases name a unit by slot, the particle by handle; 0 stands for following nobody.
        p.followHandle = c.follow >= 0 ? U(c.follow).handle : 0;
        EXPECT_EQ(Particles_IsVisible(world(), &p), c.want) << c.what;
    }
    EXPECT_EQ(Particles_IsVisible(world(), nullptr), 0);
}

TEST_F(ScriptEffects, ABattleResetForgetsWhoBlastedWhen)
{
    // After a reset handles and ticks start again: the new battle's first
    // unit has the handle and the slot of the old one at the same tick.
    auto flashes = [] {
        int n = 0;
        const ParticleTable *t = Particles_Table();
        for (int i = 0; i < t->count; i++) n += t->slots[i].inUse && t->slots[i].flashWidth;
        return n;
    };
    const int first = Spawn("FIGHTER", 1, 400, 400);
    const uint32_t handle = U(first).handle;
    Units_SetTick(100);
    QsbHost_Explode(&U(first), 0, 0x100);
    ASSERT_EQ(flashes(), 1);
    Units_Reset();
    // Removes the old unit's blast, so the one flash counted at the end can only come from the new
    // unit.
    Particles_Clear();
    const int again = Spawn("FIGHTER", 1, 400, 400);
    // These two checks are the point of the setup: with another slot or handle the new unit could
    // not be mistaken for the old one, and the test would pass without proving anything.
    ASSERT_EQ(again, first);
    ASSERT_EQ(U(again).handle, handle);
    Units_SetTick(100);
    QsbHost_Explode(&U(again), 0, 0x100);
    EXPECT_EQ(flashes(), 1) << "the new unit's first blast";
}

TEST_F(ScriptEffects, ABattleHashesTheSameWhetherTheViewerSeesItsEffectsOrNot)
{
    world()->lineup.lineOfSight = 1;
    // Plays one battle and returns a hash per tick. Seed, spawns and orders are the same on each
    // call; only the viewing seat differs. It uses EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    auto run = [&](int viewer, int *particles) {
        Rng_Seed(77);
        EXPECT_EQ(Fog_Init(world()), 0);
        Units_SetLocalPlayer(viewer);
        Fog_SetLocalSeat(viewer);
        const int a = Spawn("SPARKER", 1, 400, 400), b = Spawn("SPARKER", 2, 700, 400);
        EXPECT_EQ(Units_OrderMove(a, 600, 600), 1);
        EXPECT_EQ(Units_OrderMove(b, 300, 700), 1);
        std::vector<uint32_t> chain;
        *particles = 0;
        for (int t = 0; t < 240; t++) {
            Units_TickEngines();
            // The fog of both playing seats is updated whoever is watching, so the viewer does not
            // change how the battle is computed.
            for (int seat = 1; seat <= 2; seat++) Fog_Update(world(), seat);
            chain.push_back(SimHash_Tables());
            *particles += Live();
        }
        return chain;
    };
    int seen = 0, unseen = 0;
    const std::vector<uint32_t> shown = run(1, &seen);
    // The same battle in a fresh world, watched by a seat that sees nothing.
    TearDown();
    SetUp();
    world()->lineup.lineOfSight = 1;
    const std::vector<uint32_t> hidden = run(3, &unseen);
    // Without these two counts equal hashes would say little: the first run must really have made
    // particles and the second none. Seat 3 owns no unit in this battle.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(unseen, 0);
    EXPECT_EQ(SimHash_FirstDifference(shown, hidden), -1);
}

}  // namespace

namespace {

// Two sides that name build sparkles of their own in their records, and a
// keep of each; the fixed art of the prefix table is there too.
KitFileList SparkleKitFiles()
{
    KitFileList files = BuildKitFiles();
    std::vector<KitSide> named;
    // The first pair spells out its type because a list of bare braces gives the loop nothing to
    // deduce from; the second is then converted to it.
    for (const auto &[name, prefix] : {std::pair<std::string, std::string>{"VORNHOLD", "VRN"}, {"OMBRITH", "OBR"}}) {
        named.push_back(KitSide_Make(name, prefix, prefix + "KEEP"));
        named.back().keys.push_back({"buildsparklypxa", "fx"});
        // Gives for example "VRNbuild", a name that differs from the art the test expects, so the
        // two cannot be confused.
        named.back().keys.push_back({"buildsparklyanim", prefix + "build"});
    }
    const std::string sides = KitSides_Text(named);
    files.push_back({"gamedata/sidedata.kvt", {sides.begin(), sides.end()}});
    KitEffects_AddSideSparkles(files, {"VRN", "OBR"});
    for (const char *name : {"selvanebuild", "ombrithbuild"})
        files.push_back({std::string("data/anims/") + name + ".pxa",
                         Kit_WritePxa({KitEffects_Sequence(name, {1, 1, 2})})});
    for (const std::string prefix : {"VRN", "OBR"})
        files.push_back(ApiUvd(prefix + "keep", ApiPreset(KitUvdKind::Factory, prefix + "KEEP",
                                                          {{"builder", "0"},
                                                           {"maxdamage", "1000"},
                                                           {"buildtime", "600"},
                                                           {"buildcost", "300"},
                                                           {"objectname", "factory"},
                                                           {"side", prefix.c_str()}})));
    return files;
}

// Runs the build fixture with the two sides above, so that a real build order produces the
// sparkles.
class BuildSparkles : public BuildTest {
protected:
    KitFileList KitFiles() const override { return SparkleKitFiles(); }
    int KitDefCount() const override { return 16; }
    void SetUp() override
    {
        // Sides are reset before the base sets up, so sides left from an earlier test do not mix
        // with this kit's, and again after teardown, so these do not reach the next test.
        Sides_Reset();
        BuildTest::SetUp();
    }
    void TearDown() override
    {
        Particles_Clear();
        BuildTest::TearDown();
        Sides_Reset();
    }
};

TEST_F(BuildSparkles, ANanoframeSparklesWithItsSidePrefixsArt)
{
    // The prefix decides (GVD, OBR, IXT, else the first art), whatever the
    // side's record names.
    const struct {
        const char *keep, *art;
    } cases[] = {{"VRNKEEP", "selvanebuild"}, {"OBRKEEP", "ombrithbuild"}};
    int x = 400;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keep);
        Particles_Clear();
        const int keep = Def(c.keep);
        int sx = x, sz = 600;
        // Moves sx and sz in place to a valid position. The builder is placed 100 to the side of
        // the snapped spot and the order uses the same values.
        Units_SnapBuildPosition(keep, 0, &sx, &sz);
        const int b = Spawn("BUILDER", 1, sx - 100, sz);
        ASSERT_EQ(Units_OrderBuild(b, keep, sx, sz, 0, 0), 1);
        Ticks(40);
        // A negative slot means the builder has no target yet; the 40 ticks must be enough to
        // start the frame and too few to finish it.
        const int frame = U(b).buildTargetSlot;
        ASSERT_GE(frame, 0);
        ASSERT_EQ(U(frame).underConstruction, 1);
        // The builder of the first case still exists during the second, so only particles of this
        // case's builder and frame are looked at.
        const std::vector<std::string> art = ArtOf({b, frame});
        // The next comparison builds its expected list from the size of the found one, so an empty
        // list would match itself; this check rules that out.
        ASSERT_FALSE(art.empty());
        EXPECT_EQ(art, std::vector<std::string>(art.size(), c.art));
        x += 500;
    }
}

}  // namespace
