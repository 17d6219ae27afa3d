// Build missions and the work of builders. Everything here but the build
// sparkles is simulation: hit points and mana are moved in 32-bit floats in
// one fixed order, and the only chances (where a finished unit is pushed)
// come from Rng_Below.
#include "units/construction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/rng.h"
#include "units/ai_hooks.h"
#include "units/buildables.h"
#include "units/combat_upkeep.h"
#include "units/death.h"
#include "units/factory.h"
#include "units/fx_anim.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/fx_attached.h"
#include "units/raise.h"
#include "units/transport.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/mana.h"
#include "world/sides.h"
#include "world/stats.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// A site that stays blocked is tested once and then 31 more times, 20 steps apart, so a waiting
// builder gives up 620 steps after the first failed test.
constexpr int kRetryLimit = 31;
constexpr int kRetryDelay = 20;
constexpr int16_t kCloakAfterWork = 600;

// WorkerTime and BuildTime replace a missing def or a zero or negative value with 1 and 100. The
// build time ends up as a divisor, so it must stay above zero.
float WorkerTime(const UnitDef *d) { return d && d->workertime > 0.0f ? d->workertime : 1.0f; }
float BuildTime(const UnitDef *d) { return d && d->buildtime > 0.0f ? d->buildtime : 100.0f; }
int Reach(const UnitDef *d) { return d->builddistance < 1 ? 32 : d->builddistance; }

// Leaves the target slots alone; a caller whose target is gone clears its own slot first.
void EndMission(Unit *u)
{
    u->missionKind = MISSION_NONE;
    Units_ResetRouteState(u);
}

// Only ever raises the cooldown, so a longer one already running is kept. Called on each tick of
// work done, it holds a cloaking builder's cooldown at 600 or more until the work stops.
void KeepCloakedAway(Unit *u, const UnitDef *d)
{
    if (d && (d->cloakcost > 0.0f || d->init_cloaked) && u->cloakCooldown < kCloakAfterWork)
        u->cloakCooldown = kCloakAfterWork;
}

// Pays for one tick of work on a def: the share of the cost the owner's
// pool gave, 1 when the def costs nothing, 0 or less when nothing was paid.
float PayForWork(const Unit *builder, const UnitDef *made, float w, float B)
{
    if (!made || made->buildcost <= 0) return 1.0f;
    // The cost is spread over B * 60 / w ticks. A def costing 600 with B = 10 and w = 1 asks 600 /
    // 600 = 1 mana per tick; if the pool gives 0.25, the ratio is 0.25 and the caller moves the
    // work on by a quarter step.
    const float cost = float(made->buildcost) * w / (B * 60.0f);
    GameWorld *world = World_Get();
    if (!(cost > 0.0f) || !world) return 1.0f;
    const float got = Mana_Consume(world->manaPools, builder->owner, cost);
    const float ratio = got / cost;
    return ratio > 0.0f ? std::min(1.0f, ratio) : 0.0f;
}

// The two target fields hold the feature's origin cell, not its index, so the index is looked up
// again on each tick of work. A feature that is gone shows up as -1.
int FeatureByOrigin(GameWorld *world, const Unit *u)
{
    if (u->featureTarget < 0 || u->featureTarget2 < 0) return -1;
    return Features_FindByOriginCell(world, u->featureTarget, u->featureTarget2);
}

void EndFeatureWork(Unit *u)
{
    u->featureTarget = -1;
    u->featureTarget2 = -1;
    EndMission(u);
}

void ReclaimFeature(Unit *u, const UnitDef *d)
{
    GameWorld *world = World_Get();
    const int index = FeatureByOrigin(world, u);
    const FeatureDef *fd = index >= 0 ? Features_GetDef(world->features[index].definition) : nullptr;
    if (!fd || Features_GetFade(world, index) > 0) {
        EndFeatureWork(u);
        return;
    }
    Features_StartDecay(world, index);
    // Only the low 16 bits of damage count as the amount of work, and at least 1, because T
    // divides below.
    const float T = float(std::max(1, int(fd->damage & 0xFFFF)));
    const float old = u->workProgress;
    // The clamp keeps the payout exact. With T = 100, energy 50 and a worker time of 3, a tick
    // yields 1.5 mana; the last one goes from 99 to 100 and yields 0.5, so work begun at 0 pays 50
    // in total.
    u->workProgress = std::min(old + WorkerTime(d), T);
    KeepCloakedAway(u, d);
    const float gained = (u->workProgress - old) * fd->energy / T;
    if (fd->energy > 0.0f && gained > 0.0f) Mana_Add(world->manaPools, u->owner, gained);
    if (u->workProgress < T) return;
    // The centre is read before the feature is destroyed, because the sprite still needs the
    // position afterwards. If either call fails there is no sprite, but the work ends all the
    // same.
    int cx = 0, cz = 0;
    if (Features_GetCentre(world, index, &cx, &cz) == 0 && Features_Destroy(world, index) == 0) {
        // -2 not looked up yet; a failed lookup is not tried again.
        static int s_Anim = -2;
        if (s_Anim == -2) s_Anim = FxAnim_Register("deathmagic", "Death01");
        if (s_Anim >= 0)
            Particles_SpawnSprite(s_Anim, cx, cz, std::max(world->seaLevel, Terrain_GetHeight(world, cx, cz)), 0);
    }
    u->workProgress = 0.0f;
    EndFeatureWork(u);
}

void FinishUnit(Unit *b, int slot, const UnitDef *bd, Unit *n, int nslot, const UnitDef *nd, int M)
{
    // Whole points may have carried hp past the maximum on the last tick; this sets it back to
    // exactly M.
    n->hp = M;
    n->underConstruction = 0;
    Stats_CountUnitBuilt(nslot);
    n->standingOrder = nd && nd->hasStandingUnitOrder ? nd->standingUnitOrder : 2;
    std::fprintf(stderr, "Build: %s complete (handle=%u)\n", nd ? nd->unitname : "", unsigned(n->handle));
    // Mobile builders stop here, and only an immobile def that builds goes on to the factory
    // steps. A repeating builder keeps its mission, since Units_BuildNextInLine reuses it for the
    // next unit.
    if (UnitDef_Moves(bd) || !UnitDef_Builds(bd)) {
        if (b->buildRepeat) {
            Units_BuildNextInLine(b, bd, n);
        } else {
            b->missionKind = MISSION_NONE;
            b->buildTargetSlot = -1;
        }
        return;
    }
    // Units_FactoryFinished runs while the factory still holds its mission and target slot.
    // Units_FactoryNext comes last, so that the clearing above it cannot wipe out a build it
    // starts.
    Units_FactoryFinished(b, bd, n, nd);
    b->missionKind = MISSION_NONE;
    b->buildTargetSlot = -1;
    Units_FactoryNext(slot);
}

void WorkOnNanoframe(Unit *u, int slot, const UnitDef *d)
{
    const int nslot = u->buildTargetSlot;
    Unit *n = Units_GetRecord(nslot);
    if (!n) {
        EndMission(u);
        return;
    }
    // Several builders can work on one nanoframe, so another may have finished it since the last
    // tick, or it may have died. Either way this builder just stops.
    if (n->state != UNIT_ALIVE || !n->underConstruction) {
        u->buildTargetSlot = -1;
        EndMission(u);
        return;
    }
    const UnitDef *nd = Units_GetDef(n->defIndex);
    const int M = std::max(1, n->maxHp);
    const float B = BuildTime(nd), w = WorkerTime(d);
    // Reset before the payment, so a nanoframe whose builder is out of mana still counts as
    // attended.
    n->nanoframeIdle = 0;
    const float ratio = PayForWork(u, nd, w, B);
    // Without mana the mission stays and nothing advances; the next tick tries to pay again.
    if (!(ratio > 0.0f)) return;
    // Hit points are whole numbers, so the remainder is carried in workFraction. With M = 300, B =
    // 10 and w = 1, a fully paid tick adds 300 / 600 = 0.5, and hp rises by one every second tick.
    // The fraction belongs to the nanoframe, so all its builders add to the same sum.
    n->workFraction += float(M) * w / (B * 60.0f) * ratio;
    KeepCloakedAway(u, d);
    if (nd && n->underConstruction) Units_EmitBuildEffects(n, nslot, nd, nd, u, slot, d);
    const float k = std::floor(n->workFraction);
    if (k > 0.0f) {
        n->hp += int32_t(k);
        n->workFraction -= k;
    }
    if (n->hp >= M) FinishUnit(u, slot, d, n, nslot, nd, M);
}

void WorkOnUnit(Unit *u, int slot, const UnitDef *d)
{
    const int tslot = u->targetSlot;
    Unit *t = Units_GetRecord(tslot);
    if (!t) {
        EndMission(u);
        return;
    }
    if (t->state != UNIT_ALIVE) {
        u->targetSlot = -1;
        EndMission(u);
        return;
    }
    const UnitDef *td = Units_GetDef(t->defIndex);
    const int M = std::max(1, t->maxHp);
    const float w = WorkerTime(d);
    if (u->missionKind == MISSION_RECLAIM) {
        // Reclaiming runs at the speed of building but asks for no mana. The fraction is kept on
        // the target, in the same field that repair and construction use.
        const float rate = float(M) * w / (BuildTime(td) * 60.0f);
        t->workFraction += rate;
        KeepCloakedAway(u, d);
        const float k = std::floor(t->workFraction);
        if (k > 0.0f) {
            t->hp -= int32_t(k);
            t->workFraction -= k;
        }
        GameWorld *world = World_Get();
        // M cancels out, so the refund per tick is buildcost * w / (B * 60): 1 mana for a cost of
        // 600, B = 10 and w = 1. A damaged unit runs out of hit points sooner and so returns less
        // than an intact one.
        const float back = td ? float(td->buildcost) * rate / float(M) : 0.0f;
        if (world && td && td->buildcost > 0 && back > 0.0f) Mana_Add(world->manaPools, u->owner, back);
        if (t->hp < 1) {
            Units_Kill(t, tslot, 0);
            u->targetSlot = -1;
            EndMission(u);
        }
        return;
    }
    float rate, ratio = 1.0f;
    // 6000 is the default build time of 100 times 60. A target without a build time is repaired at
    // that pace and free of charge, whatever its buildcost.
    if (!td || !(td->buildtime > 0.0f)) {
        rate = float(M) * w / 6000.0f;
    } else {
        rate = float(M) * w / (td->buildtime * 60.0f);
        if (td->buildcost >= 1) ratio = PayForWork(u, td, w, td->buildtime);
    }
    if (!(ratio > 0.0f)) return;
    t->workFraction += rate * ratio;
    // The side comes from the repairing builder's def here, while a nanoframe under construction
    // uses its own def.
    if (td && t->hp < M) Units_EmitBuildEffects(t, tslot, td, d, u, slot, d);
    KeepCloakedAway(u, d);
    const float k = std::floor(t->workFraction);
    t->hp = std::min(M, t->hp + int32_t(k));
    t->workFraction -= k;
    if (t->hp >= M) {
        u->targetSlot = -1;
        EndMission(u);
    }
}

// Where the builder walks while it has no nanoframe: its approach point,
// or the site itself when it has none.
void TowardApproach(const Unit *u, UnitApproach *out)
{
    // An approach point of exactly (0, 0) counts as none.
    out->result = 1;
    const bool none = u->buildApproachX == 0 && u->buildApproachZ == 0;
    out->x = none ? u->goalX : u->buildApproachX;
    out->z = none ? u->goalZ : u->buildApproachZ;
}

// An immobile builder passes without a test, as it could not walk closer. A mobile one must be in
// reach and also off the site's cells, or it would block its own placement.
int AtSite(Unit *u, const UnitDef *d)
{
    if (!UnitDef_Moves(d)) return 1;
    return Units_InBuildReach(u, d, u->buildSiteDef, u->goalX, u->goalZ) &&
           !Units_BuilderOverlapsSite(u, d, u->buildSiteDef, u->goalX, u->goalZ, u->buildSiteRotation);
}

// The AI hook is called while the mission is still in place. The repeat and pending flags must
// both go, since either one sends Units_BuildApproach back to the site step.
void GiveUpSite(Unit *u, int slot)
{
    Units_AiBuildSiteEvent(slot);
    u->missionKind = MISSION_NONE;
    u->buildRepeat = 0;
    u->buildSitePending = 0;
    Units_ResetRouteState(u);
}

// Could the blocked site still become free: only mobile units stand on a
// structure's site, or a mobile def's spot is free of everything but them.
bool SiteMayClear(const Unit *u)
{
    const UnitDef *made = Units_GetDef(u->buildSiteDef);
    if (!made) return false;
    // A bmcode of 0 is treated as a structure. Passing 0 for checkUnits ignores mobile units, so
    // success means that only they are in the way and waiting can help.
    if (made->bmcode == 0) return Units_CanPlaceAt(u->buildSiteDef, u->goalX, u->goalZ, u->buildSiteRotation, 0, 0) != 0;
    return Build_SiteClear(u->buildSiteDef, u->goalX, u->goalZ, 1, -1) != 0;
}

// Per-slot counters of the build sparkles, tied to the unit's handle so a
// reused slot starts again. Presentation only, never hashed.
struct BuildFxCounter {
    uint32_t handle;
    uint16_t count;
};
BuildFxCounter g_BuildFx[UNIT_MAX];

// Returns the count before raising it, so a new handle starts at 0. The 16-bit wrap from 65535 to
// 0 goes from odd to even and keeps the turns alternating.
uint16_t NextBuildFx(int slot, const Unit *u)
{
    if (slot < 0 || slot >= UNIT_MAX) return 0;
    BuildFxCounter &c = g_BuildFx[slot];
    if (c.handle != u->handle) c = {u->handle, 0};
    return c.count++;
}

int GroundUnder(GameWorld *world, int x, int z)
{
    return world ? std::max(world->seaLevel, Terrain_GetHeight(world, x, z)) : 0;
}

}  // namespace

int Units_StartBuildMission(int slot, int def, int x, int z, int rotation, int repeat)
{
    Unit *u = Units_GetRecord(slot);
    if (!u) return 0;
    // Old order state is cleared first, so that the fields set below survive.
    Units_ClearOrderState(u);
    u->missionKind = MISSION_BUILD;
    u->goalX = x;
    u->goalZ = z;
    u->buildScratch = 0;
    u->buildTargetSlot = -1;
    u->buildSitePending = 1;
    u->buildSiteRotation = uint8_t(rotation & 3);
    u->buildSiteDef = int16_t(def);
    u->buildRepeat = repeat && Units_DefIsRepeatable(u, def) ? 1 : 0;
    u->buildRetries = u->buildRetryDelay = 0;
    u->targetSlot = -1;
    Build_ApproachPoint(u, def, x, z);
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (Units_BuilderOverlapsSite(u, d, def, x, z, rotation)) {
        const int64_t dx = int64_t(u->buildApproachX) - x, dz = int64_t(u->buildApproachZ) - z;
        const int64_t L = int64_t(Units_ISqrt(uint64_t(dx * dx + dz * dz)));
        // Pushes the approach point further out along the line from the site, by 8 units per cell
        // of the builder's larger footprint side. For a site at (100, 100), an approach at (130,
        // 140) and a footprint of 2, L is 50 and size 16, giving (139, 152). With L = 0 there is
        // no direction, so the point stays.
        if (L != 0) {
            const int64_t size = 8 * int64_t(std::max(u->footprintW, u->footprintH));
            u->buildApproachX = int32_t(u->buildApproachX + size * dx / L);
            u->buildApproachZ = int32_t(u->buildApproachZ + size * dz / L);
        }
    }
    Units_ResetRouteState(u);
    return 1;
}

int Units_AssistBuild(int builder, int nanoframe, int def, int repeat)
{
    // The flag is global, so its old value is put back rather than cleared; Units_StepBuildSite
    // saves and restores it in the same way. The def and repeat are written only once the order is
    // accepted, so a refused builder keeps its own.
    const int32_t keep = UnitQueueKeepFlag;
    UnitQueueKeepFlag = 1;
    const int ok = Units_OrderRepair(builder, nanoframe);
    UnitQueueKeepFlag = keep;
    if (ok) {
        Unit *u = Units_GetRecord(builder);
        u->buildSiteDef = int16_t(def);
        u->buildRepeat = uint8_t(repeat ? 1 : 0);
    }
    return ok;
}

void Units_StepBuildSite(Unit *u, int slot, int atSite)
{
    // The delay runs down even while the builder is still walking. The step that brings it to 0
    // goes straight on to the placement test.
    if (u->buildRetryDelay != 0) {
        --u->buildRetryDelay;
        if (u->buildRetryDelay != 0) return;
    }
    if (!atSite) return;
    const int def = u->buildSiteDef, rotation = u->buildSiteRotation;
    if (Units_CanPlaceAt(def, u->goalX, u->goalZ, rotation, 1, 0)) {
        // Repeat and def are copied out before the nanoframe is placed and written back
        // afterwards, so the builder keeps them whatever the placement does to its state.
        const uint8_t repeat = u->buildRepeat;
        const int16_t siteDef = u->buildSiteDef;
        const int32_t keep = UnitQueueKeepFlag;
        UnitQueueKeepFlag = 1;
        const int frame = Build_PlaceNanoframe(slot, def, u->goalX, u->goalZ, rotation);
        UnitQueueKeepFlag = keep;
        if (frame < 0) {
            GiveUpSite(u, slot);
            return;
        }
        u->buildRepeat = repeat;
        u->buildSiteDef = siteDef;
        u->buildRetries = u->buildRetryDelay = 0;
        // Builders bound for the same site help this nanoframe instead of
        // placing their own.
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; s++) {
            Unit &o = units[s];
            if (s == slot || o.state != UNIT_ALIVE || o.owner != u->owner || o.missionKind != MISSION_BUILD) continue;
            if (o.buildTargetSlot >= 0 || !o.buildSitePending || o.buildSiteDef != siteDef) continue;
            // Each candidate is tested with its own goal and rotation, so builders whose orders
            // differ slightly but snap to the same site are caught too.
            if (Units_FindNanoframeAt(s, def, o.goalX, o.goalZ, o.buildSiteRotation) == frame)
                Units_AssistBuild(s, frame, def, o.buildRepeat);
        }
        return;
    }
    // The site may be blocked by the very nanoframe this builder wanted. If helping it is refused,
    // the builder falls through to waiting.
    const int frame = Units_FindNanoframeAt(slot, def, u->goalX, u->goalZ, rotation);
    if (frame >= 0 && Units_AssistBuild(slot, frame, def, u->buildRepeat)) return;
    if (u->buildRetries < kRetryLimit && SiteMayClear(u)) {
        ++u->buildRetries;
        u->buildRetryDelay = kRetryDelay;
        return;
    }
    GiveUpSite(u, slot);
}

void Units_BuildNextInLine(Unit *b, const UnitDef *bd, Unit *f)
{
    const UnitDef *fd = Units_GetDef(f->defIndex);
    if (UnitDef_Moves(fd)) {
        // These draws are separate initialisers, which run in the order written. Merged into one
        // expression, their order would be up to the compiler and machines could drift apart.
        const int a = Rng_Below(3), c1 = Rng_Below(3), c2 = Rng_Below(3);
        const int n = (f->footprintW ? f->footprintW : 1) + (bd && bd->canfly ? 4 : 0) + a + c1 + c2;
        // The push distance grows with the footprint, and by 4 more steps for a flying builder.
        // With n = 4 and d = 50 it is 64 + 50 + 16 = 130.
        const int d = Rng_Below(uint32_t(n * 32 + 33));
        const int direction = Rng_Below(16);
        Transport_PlaceUnloaded(f, fd, n * 16 + d + 16, direction);
    }
    b->buildSiteDef = int16_t(f->defIndex);
    // With no target slot and the repeat flag still set, Units_BuildApproach returns to the site
    // step. The delay of 2 makes the first step only count down and the second test the site.
    b->buildTargetSlot = -1;
    b->buildRetries = 0;
    b->buildRetryDelay = 2;
    Units_ResetRouteState(b);
}

// Writes to out only when the builder has to walk or can work; otherwise the caller's values
// stand, so they must be set beforehand.
void Units_BuildApproach(Unit *u, int slot, const UnitDef *d, UnitApproach *out)
{
    if (u->buildTargetSlot < 0 && (u->buildRepeat || u->buildSitePending)) {
        const int atSite = AtSite(u, d);
        Units_StepBuildSite(u, slot, atSite);
        // The site step may have placed a nanoframe, turned the builder to a repair or ended the
        // mission, so both fields are read again before walking on.
        if (u->missionKind == MISSION_BUILD && u->buildTargetSlot < 0 && !atSite) TowardApproach(u, out);
        return;
    }
    Unit *n = Units_GetRecord(u->buildTargetSlot);
    if (!n || n->state != UNIT_ALIVE || !n->underConstruction) {
        // The unit may have been finished by someone else. Def and owner are compared because the
        // slot could by now hold a different unit.
        if (u->buildRepeat && n && n->state == UNIT_ALIVE && n->defIndex == uint16_t(u->buildSiteDef) &&
            n->owner == u->owner) {
            Units_BuildNextInLine(u, d, n);
        } else {
            u->missionKind = MISSION_NONE;
            u->buildRepeat = 0;
            u->buildTargetSlot = -1;
            Units_ResetRouteState(u);
        }
        return;
    }
    const UnitDef *nd = Units_GetDef(n->defIndex);
    int64_t reach = Reach(d);
    if (nd) {
        const int64_t fx = std::max<int64_t>(1, int64_t(nd->footprintx) * nd->footprintx);
        const int64_t fz = std::max<int64_t>(1, int64_t(nd->footprintz) * nd->footprintz);
        // Adds half the footprint's diagonal, at 16 units per cell, so that large sites are
        // reached from their edge. For 4 by 4 cells and the default distance of 32 this is 32 + 12
        // + 45 = 89.
        reach += 12 + int64_t(8.0 * std::sqrt(double(fx + fz)));
    } else {
        reach += 16;
    }
    const int64_t dx = int64_t(u->goalX) - u->x, dz = int64_t(u->goalZ) - u->z;
    if (dx * dx + dz * dz > reach * reach) {
        TowardApproach(u, out);
        return;
    }
    Units_TurnInPlaceIfSlow(u, d, float(dx), float(dz), 1.0f);
    out->x = u->x;
    out->z = u->z;
    out->result = 3;
}

// A builder in reach and clear of the site keeps its mission, and the site step places the
// nanoframe. One that stopped short or on the site ends it.
void Units_ArriveAtBuildSite(Unit *u, int slot, const UnitDef *d)
{
    if (Units_InBuildReach(u, d, u->buildSiteDef, u->goalX, u->goalZ) &&
        !Units_BuilderOverlapsSite(u, d, u->buildSiteDef, u->goalX, u->goalZ, u->buildSiteRotation))
        return;
    Units_AiBuildSiteEvent(slot);
    EndMission(u);
}

void Units_DoWork(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d) return;
    const int m = u->missionKind;
    // A unit target takes precedence over a feature. A raise mission without feature work goes on
    // as ordinary work on the nanoframe in buildTargetSlot.
    const bool featureWork = u->targetSlot < 0 && u->featureTarget >= 0;
    if (m == MISSION_RAISE && featureWork) {
        Units_RaiseFromCorpse(u, d);
    } else if (m == MISSION_RECLAIM && featureWork) {
        ReclaimFeature(u, d);
    } else if (m == MISSION_BUILD || m == MISSION_RAISE) {
        WorkOnNanoframe(u, slot, d);
    } else if (m == MISSION_REPAIR || m == MISSION_RECLAIM) {
        WorkOnUnit(u, slot, d);
    }
}

int Particles_CountAttached(int slot)
{
    const ParticleTable *t = Particles_Table();
    int n = 0;
    for (int i = 0; i < t->count && i < PARTICLE_MAX; i++)
        if (t->slots[i].inUse && t->slots[i].unitSlot >= 0 && t->slots[i].unitSlot == slot) n++;
    return n;
}

void Units_EmitBuildEffects(Unit *unit, int slot, const UnitDef *def, const UnitDef *sideDef, Unit *builder,
                            int builderSlot, const UnitDef *builderDef)
{
    if (!unit) return;
    const int effect = Sides_BuildAnim(sideDef);
    if (effect < 0) return;
    // Both counters advance even when no particle follows. The builder emits on its even counts
    // and the unit on the odd ones; without a builder the unit always emits.
    const uint32_t c1 = NextBuildFx(slot, unit);
    const uint32_t c2 = builder ? NextBuildFx(builderSlot, builder) : c1;
    const bool byBuilder = builder && (c2 & 1) == 0;
    const Unit *emitter = byBuilder ? builder : unit;
    const int emitterSlot = byBuilder ? builderSlot : slot;
    const UnitDef *emitterDef = byBuilder ? builderDef : def;
    int w = 1, n = 1, h = 32;
    Units_EffectVolume(emitterDef, &w, &n, &h);
    // A builder may carry only half its model's budget, but at least one particle.
    if (byBuilder) n = std::max(1, n / 2);
    if (Particles_CountAttached(emitterSlot) >= n) return;
    const uint32_t handle = unit->handle;
    // Mixes the handle and the unit's counter into a seed of its own. Drawing from Rng_Below here
    // would let a visual effect shift the simulation's random sequence.
    uint32_t s = handle * 0x19660Du + 0x3C6EF35Fu;
    s = (c1 + 0xB9F45179u + (s >> 2) + handle * 0x6598340u) ^ s;
    s = ((s >> 7) + (s << 13) + 0x85EC7C40u) ^ s;
    s = ((s >> 16) ^ s) * 0x7FEB352Du;
    s = ((s >> 15) ^ s) * 0x846CA68Bu;
    const uint32_t seed = (s >> 16) ^ s;
    int height = GroundUnder(World_Get(), emitter->x, emitter->z);
    if (byBuilder) height = int(float(height) + emitter->lift);
    Particle *p = Particles_SpawnScattered(effect, emitter->x, emitter->z, height, w, h, int(c2 & 1), seed);
    // This binding is what Particles_CountAttached counts; without it the budget would never fill.
    if (p) p->unitSlot = int16_t(emitterSlot);
}
