// Remote and wandering weapons fired by units through the engines tick: the
// wandering shot drifts and hurts what it passes on many ticks, a ring
// weapon shows its rings, a hailstorm its hail, and both shots carry their
// emitter-done mark so the hailstorm's own explosion is not shown twice.
#include <gtest/gtest.h>

#include <set>

#include "combat_fixture.h"
#include "datakit/effects.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/tick_engines.h"

namespace {

// Builds a small game in memory with two extra units, one firing a ring weapon and one a
// hailstorm, and runs whole engine ticks against it. The fixture mounts these files, resets the
// units, loads the definitions and seeds the random numbers, in that order. Each test then makes a
// world, spawns a shooter and a foe, orders an attack and looks at the projectile and particle
// tables after every tick. Nothing is spawned into those tables by hand, so the tests cover the
// path from order to shot to effect.
KitFileList RemoteShotFiles()
{
    KitFileList files = CombatGameFiles();
    KitEffects_AddDemo(files);
    auto add = [&](const char *name, KitWeaponKind kind) {
        KitUvd u = KitCombat_Unit(name, KitCombatWeapon::Straight);
        std::string file;
        for (const char *c = name; *c; ++c) file += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
        // The object name and both file paths use the same lower-case name, which ties the unit to
        // its model.
        KitUvd_Set(u, "objectname", file);
        KitKvtNode weapon = KitEffects_Weapon(kind);
        // The kit's hailstorm names no range: this one reaches its target.
        if (kind == KitWeaponKind::Hailstorm) weapon.children.push_back(KitKvtNode::Key("range", "300"));
        // Replaces all sections of the kit unit, so the effect weapon is its only one and is found
        // at weapons[0].
        u.sections = {weapon};
        files.push_back({"units/" + file + ".uvd", [&] {
                             const std::string t = KitUvd_Text(u);
                             return std::vector<uint8_t>(t.begin(), t.end());
                         }()});
        files.push_back({"objects3d/" + file + ".q3m", KitQ3m_Write(KitQ3m_UnitModel(8, ""))});
    };
    add("RINGER", KitWeaponKind::RemoteRings);
    add("HAILER", KitWeaponKind::Hailstorm);
    return files;
}

class RemoteShots : public CombatTest {
protected:
    void SetUp() override
    {
        game_ = std::make_unique<MountedGame>(RemoteShotFiles());
        ASSERT_TRUE(game_->ok());
        Units_Reset();
        ASSERT_GT(Units_LoadDefs(0), 0);
        // A fixed seed repeats the same random draws on each run, so the count thresholds below do
        // not vary.
        Rng_Seed(12345);
    }
    void TearDown() override
    {
        CombatTest::TearDown();
        FxAnim_Shutdown(nullptr);
        Effects_ForgetDefs();
    }
    // A failed ASSERT in a helper returns only from the helper; the calling test is marked failed
    // but runs on.
    static void Attack(int shooter, int target) { ASSERT_EQ(Units_OrderAttack(shooter, target), 1); }
    static int LiveParticlesOf(int anim)
    {
        const ParticleTable *t = Particles_Table();
        int n = 0;
        // Slots below count may be free, so inUse is tested along with the animation.
        for (int i = 0; i < t->count; ++i) n += t->slots[i].inUse && t->slots[i].anim == anim;
        return n;
    }
};

TEST_F(RemoteShots, AWanderingShotDriftsAndHurtsOnManyTicks)
{
    World();
    const int a = Spawn("WANDERER", 1, 400, 400);
    const int foe = Spawn("VICTIM", 2, 480, 400);
    // Enough hit points to outlast 400 ticks of damage; a dead foe would end the attack early.
    U(foe).hp = U(foe).maxHp = 100000;
    Attack(a, foe);
    const ProjectileTable *table = Projectiles_GetTable();
    int wanderingSeen = 0, hits = 0;
    std::set<std::pair<int, int>> places;
    int32_t last = U(foe).hp;
    for (int t = 0; t < 400; ++t) {
        Units_TickEngines();
        for (int s = 0; s < PROJECTILE_MAX; ++s) {
            const Projectile &p = table->slots[s];
            if (!p.inUse || p.wanderState == 0) continue;
            EXPECT_EQ(p.flightFlags, 0) << "a wandering shot is not traced";
            if (p.wanderState == WANDER_WANDERING) {
                ++wanderingSeen;
                places.insert({p.x, p.z});
            }
        }
        // Counts ticks on which the foe lost hit points, not single hits, so two hits in one tick
        // add one.
        if (U(foe).hp < last) ++hits;
        last = U(foe).hp;
    }
    EXPECT_GT(wanderingSeen, 20);
    EXPECT_GT(places.size(), 10u) << "the shot moves over the ground";
    EXPECT_GT(hits, 5) << "it damages what it passes on many ticks, not once";
}

TEST_F(RemoteShots, RingsAndHailShowAndMarkTheirShots)
{
    struct Case {
        const char *shooter;
        int artKind;
    };
    for (const Case c : {Case{"RINGER", 1}, Case{"HAILER", 2}}) {
        SCOPED_TRACE(c.shooter);
        Units_Reset();
        World();
        const int a = Spawn(c.shooter, 1, 400, 400);
        const int foe = Spawn("VICTIM", 2, 560, 400);
        U(foe).hp = U(foe).maxHp = 100000;
        const WeaponDef &w = Units_GetDef(U(a).defIndex)->weapons[0];
        ASSERT_EQ(w.radiusArtKind, c.artKind);
        // The art kind decides which field holds the animation: 1 uses the first ring, 2 the hail.
        // The index must be valid, or the particle search below would look for an animation that
        // does not exist.
        const int art = c.artKind == 1 ? w.ringAnims[0] : w.hailstormAnim;
        ASSERT_GE(art, 0);
        Attack(a, foe);
        bool marked = false, art_shown = false;
        // Shots and particles can be gone again a few ticks later, so both are sampled after each
        // tick and latched. The loop ends as soon as both were seen.
        for (int t = 0; t < 120 && !(marked && art_shown); ++t) {
            Units_TickEngines();
            const ProjectileTable *table = Projectiles_GetTable();
            for (int s = 0; s < PROJECTILE_MAX; ++s)
                if (table->slots[s].inUse && table->slots[s].shooter == a) marked |= table->slots[s].emitterDone != 0;
            art_shown |= LiveParticlesOf(art) > 0;
        }
        EXPECT_TRUE(marked) << "the shot's emitter is done";
        EXPECT_TRUE(art_shown) << "the weapon's radius art is on the ground";
    }
}

}  // namespace
