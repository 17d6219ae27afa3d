// Raising the dead. Simulation: the raise runs inside the tick; the purple
// flash at the end is presentation.
#include "units/raise.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "units/fx_attached.h"
#include "units/buildables.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/script_effects.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The record's index in the unit table, -1 for a pointer outside it.
int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    return u >= units && u < units + count ? int(u - units) : -1;
}

// Clears the mission, its progress and its feature cell. The constant 1 is the "mission has ended"
// answer, so callers can return this call directly.
int End(Unit *u)
{
    u->missionKind = MISSION_NONE;
    u->raiseProgress = 0;
    u->featureTarget = u->featureTarget2 = -1;
    Units_ResetRouteState(u);
    return 1;
}

// The unit a corpse feature stands for: its name up to the first
// underscore, at most 63 characters; an empty prefix names nothing.
int CorpseUnitDef(const char *featureName)
{
    // "tank_dead" gives "tank"; a name that starts with an underscore gives an empty prefix and so
    // -1.
    char name[64];
    size_t n = 0;
    while (featureName[n] && featureName[n] != '_' && n < sizeof name - 1) {
        name[n] = featureName[n];
        n++;
    }
    name[n] = 0;
    return n ? Units_FindDefByName(name) : -1;
}

void Flash(GameWorld *world, int x, int z)
{
    // The flash is placed on the higher of sea level and ground, so over water it shows at the
    // surface.
    const int anim = Units_DeathMagicAnim();
    if (anim < 0) return;
    Particles_SpawnSprite(anim, x, z, std::max(world->seaLevel, Terrain_GetHeight(world, x, z)), 0);
}

}  // namespace

int Units_RaiseProgressStart(const UnitDef *raised, const UnitDef *raiser, int animate)
{
    // Build time 3000 and work time 60 give 3000 / (60 / 30) = 1500 ticks to animate and 450 to
    // resurrect. A missing def or a value that is not positive falls back to 100 and 1. The upper
    // clamp also keeps the result in an int: 30000 * 65536 is 1966080000.
    const double b = raised && raised->buildtime > 0.0f ? raised->buildtime : 100.0;
    const double w = raiser && raiser->workertime > 0.0f ? raiser->workertime : 1.0;
    double t = b / (w / 30.0);
    if (!animate) t *= 0.3;
    t = std::clamp(t, 1.0, 30000.0);
    return int(t * 65536.0);
}

// Each call finds the feature again, checks that it may still be raised and takes half a tick off
// the progress; the call that brings it to 0 or below spawns the unit and removes the feature.
int Units_RaiseFromCorpse(Unit *u, const UnitDef *def)
{
    if (!u) return 1;
    GameWorld *world = World_Get();
    if (!world || !world->features || u->featureTarget < 0) return End(u);
    int fi = -1;
    // The mission holds the feature's cell, not its index, so the index is searched anew at each
    // call, and a feature that is gone ends the mission.
    for (int i = 0; i < world->featureCount; i++)
        if (world->features[i].cellX == u->featureTarget && world->features[i].cellZ == u->featureTarget2) {
            fi = i;
            break;
        }
    if (fi < 0) return End(u);
    // A copy, because position and angles are still read after Features_Remove has taken the entry
    // away.
    const FeatureInstance feature = world->features[fi];
    const FeatureDef *fd = Features_GetDef(feature.definition);
    if (feature.fade > 0 || !fd) return End(u);
    const int animate = u->raiseMode ? 1 : 0;
    if (animate ? !fd->animatable : !fd->resurrectable) return End(u);
    // An animator's own def names what rises; for a resurrect the corpse's name does.
    const int raised = animate ? (def ? Units_FindDefByName(def->animatetype) : -1) : CorpseUnitDef(fd->name);
    const UnitDef *rd = Units_GetDef(raised);
    if (!rd) return End(u);

    // Zero means that no raise has begun. The start value is at least 65536, so the first call
    // cannot finish the raise.
    if (u->raiseProgress <= 0) u->raiseProgress = Units_RaiseProgressStart(rd, def, animate);
    Features_StartDecay(world, fi);
    u->raiseProgress -= 32768;
    if (def && (def->cloakcost > 0.0f || def->init_cloaked) && u->cloakCooldown < 600) u->cloakCooldown = 600;
    const int slot = SlotOf(u);
    // The effect comes at every second call: 98304 left gives 3 and no effect, 65536 left gives 2
    // and an effect.
    if ((u->raiseProgress / 32768) % 2 == 0) Units_SpawnRaiseEffect(u, slot, def, world, fi);
    if (u->raiseProgress > 0) return 0;

    const int born = Units_SpawnRotated(raised, u->owner, u->colour, feature.x, feature.z, feature.flags & 3);
    u = Units_GetRecord(slot);
    End(u);
    // With no unit spawned the mission is over all the same, but the feature stays.
    if (born < 0) return 1;
    Features_Remove(world, fi);
    Unit *n = Units_GetRecord(born);
    // Feature angles count 65536 to a full turn, unit angles are radians: 16384 becomes a quarter
    // turn, about 1.57.
    n->heading = feature.angles[0] * kTwoPi / 65536.0f;
    n->pitch = feature.angles[1] * kTwoPi / 65536.0f;
    n->roll = feature.angles[2] * kTwoPi / 65536.0f;
    Flash(world, feature.x, feature.z);
    if (!animate) {
        // A resurrected unit starts with a tenth of its hit points, at least 1 (maxHp 5 would give
        // 0); an animated one keeps what the spawn gave it.
        n->hp = std::max(1, n->maxHp / 10);
        const bool mends =
            def && ((def->capabilities & UNITCAP_REPAIR) || ((def->capabilities & UNITCAP_BUILD) && def->workertime > 0));
        if (mends) {
            // Must come after End, which clears the mission: the raiser goes straight on to repair
            // the unit it raised.
            u->missionKind = MISSION_REPAIR;
            u->targetSlot = int16_t(born);
            u->goalX = feature.x;
            u->goalZ = feature.z;
        }
    }
    const UnitDef *nd = Units_GetDef(n->defIndex);
    fprintf(stderr, "Raise: unit %d %s %s at %d,%d (hp %d)\n", slot, animate ? "animated" : "resurrected",
            nd ? nd->unitname : "?", feature.x, feature.z, n->hp);
    return 1;
}
