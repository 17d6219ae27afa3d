// The simulation fields of a unit record, listed once: the world hash folds
// them and the battle save carries them, so that a field the hash covers
// cannot be forgotten by the save (and a save that restores every listed
// field gives back the hash it was written with).
//
// A visitor provides:
//   V(field)                         a scalar or a fixed array of scalars
//   Def(field)                       a unit definition index
//   List(count, array)               a counted list (the pickup list)
//   Route(route)                     the route state (UnitRoute_VisitFields)
//   Weapon(weaponState)              one weapon's state (WeaponState_VisitFields)
//   Queue(count, defs, counts)       the factory queue
//   Orders(count, orders)            the queued orders (UnitOrder_VisitFields)
// The slot state, handle and position come first and are not listed here.
// A free slot's save carries the list too: it keeps what its last unit left
// (owner, definition, footprint), and simulation code reads that. The world
// hash stops at a free slot's place.
#pragma once
#include "units/unit_table.h"

template <class F, class W>
void WeaponState_VisitFields(F &f, W &ws)
{
    f.V(ws.reloadTimer);
    f.V(ws.burstTimer);
    f.V(ws.burstShotsLeft);
    f.V(ws.burstTarget);
    f.V(ws.aimThread);
    f.V(ws.aimWait);
    f.V(ws.aimTarget);
    f.V(ws.aimHeading);
    f.V(ws.aimRequest);
    f.V(ws.aimState);
    f.V(ws.scriptTarget);
}

// The waypoints themselves go through Waypoints(count, xs, zs).
template <class F, class R>
void UnitRoute_VisitFields(F &f, R &r)
{
    f.V(r.goalX);
    f.V(r.goalZ);
    f.V(r.waypointIndex);
    f.V(r.noRoute);
    f.V(r.deferred);
    f.V(r.deferredCount);
    f.V(r.waypointStall);
    f.V(r.waypointBest);
    f.V(r.retryCountdown);
    f.V(r.generation);
    f.V(r.lastX);
    f.V(r.lastZ);
    f.V(r.expected);
    f.V(r.expectedMin);
    f.V(r.expectedCheckpoint);
    f.V(r.directMin);
    f.V(r.directCheckpoint);
    f.V(r.cachedLength);
    f.V(r.cachedGeneration);
    f.V(r.cachedIndex);
    f.V(r.trackedGoalX);
    f.V(r.trackedGoalZ);
    f.V(r.stallTicks);
    f.V(r.rerouteCount);
    f.V(r.segmentX);
    f.V(r.segmentZ);
    f.V(r.advanceCountdown);
    f.V(r.flags);
    f.Waypoints(r.waypointCount, r.x, r.z);
}

// One queued order; the definition goes through OrderDef(type, defIndex).
template <class F, class O>
void UnitOrder_VisitFields(F &f, O &o)
{
    f.V(o.x);
    f.V(o.z);
    f.V(o.moveGroup);
    f.V(o.arrivalFacing);
    f.V(o.faceOnArrival);
    f.V(o.matchSpeed);
    f.V(o.type);
    f.V(o.rotation);
    f.OrderDef(o.type, o.defIndex);
    f.V(o.targetHandle);
    f.V(o.repeat);
}

template <class F, class U>
void Unit_VisitFields(F &f, U &u)
{
    f.V(u.heading);
    f.V(u.pitch);
    f.V(u.roll);
    f.V(u.speed);
    f.V(u.hp);
    f.V(u.maxHp);
    f.V(u.goalX);
    f.V(u.goalZ);
    f.V(u.patrolFromX);
    f.V(u.patrolFromZ);
    f.V(u.targetSlot);
    f.V(u.missionKind);
    f.V(u.missionTimer);
    f.Def(u.defIndex);
    f.V(u.owner);
    f.V(u.colour);
    f.V(u.standingOrder);
    f.V(u.weaponSlot);
    f.V(u.experience);
    f.V(u.killCount);
    f.V(u.buildTargetSlot);
    f.V(u.featureTarget);
    f.V(u.featureTarget2);
    f.V(u.featureMissionCounters);
    f.V(u.workProgress);
    f.V(u.corpseLevel);
    f.V(u.raiseMode);
    f.V(u.raiseProgress);
    f.V(u.carrierSlot);
    f.V(u.cargoCount);
    f.V(u.cargoSize);
    f.List(u.loadListCount, u.loadList);
    f.V(u.loadDelay);
    f.V(u.loadWait);
    f.V(u.unloadState);
    f.V(u.unloadPause);
    f.V(u.transportSlot);
    f.V(u.loadCounter);
    f.V(u.loadOrder);
    f.V(u.unloadSwirl);
    f.V(u.unloadAttempts);
    f.V(u.unloadDraws);
    f.V(u.unloadApproaching);
    f.V(u.unloadX);
    f.V(u.unloadZ);
    f.V(u.underConstruction);
    f.V(u.rotation);
    f.V(u.activated);
    f.V(u.buildReady);
    f.V(u.yardOpen);
    f.V(u.clearYardRequest);
    f.V(u.whiteout);
    f.V(u.scriptScratch);
    f.V(u.whiteoutTimer);
    f.V(u.deathWeaponRequest);
    f.V(u.lift);
    f.V(u.airborne);
    f.V(u.airCrowding);
    f.V(u.scatterRadius);
    f.V(u.scatterLimit);
    f.V(u.flightState);
    f.V(u.landingRetries);
    f.V(u.searchAngle);
    f.V(u.sfxOccupancy);
    f.V(u.arrivalRadius);
    f.V(u.flightGoalX);
    f.V(u.flightGoalZ);
    f.V(u.searchAnchorX);
    f.V(u.searchAnchorZ);
    f.V(u.attackRunState);
    f.V(u.airTimer);
    f.V(u.airPassCount);
    f.V(u.attackRunFlags);
    f.V(u.airWaypointX);
    f.V(u.airWaypointZ);
    f.V(u.selfDestructCountdown);
    f.V(u.cloakWanted);
    f.V(u.cloaked);
    f.V(u.cloakCooldown);
    f.V(u.stunTimer);
    f.V(u.lastAttackerHandle);
    f.V(u.lastAttackedTick);
    f.V(u.attackOrigin);
    f.V(u.meleeFlags);
    f.V(u.meleeTargetHandle);
    f.V(u.gaveUpHandle);
    f.V(u.gaveUpUntil);
    f.V(u.gaveUpX);
    f.V(u.gaveUpZ);
    f.V(u.gaveUpTargetX);
    f.V(u.gaveUpTargetZ);
    f.V(u.buildApproachX);
    f.V(u.buildApproachZ);
    f.V(u.buildRepeat);
    f.V(u.buildRetries);
    f.V(u.buildRetryDelay);
    f.Def(u.buildSiteDef);
    f.V(u.buildSitePending);
    f.V(u.buildSiteRotation);
    f.V(u.retargetTimer);
    f.V(u.attackMoveHandle);
    f.V(u.weaponTargetHandles);
    f.V(u.leashState);
    f.V(u.leashLength);
    f.V(u.leashX);
    f.V(u.leashZ);
    f.V(u.mana);
    f.V(u.maxMana);
    f.V(u.footprintMarked);
    f.V(u.footprintConflict);
    f.V(u.footprintTimer);
    f.V(u.activationHold);
    f.V(u.claimedX);
    f.V(u.claimedZ);
    f.V(u.standCounter);
    f.V(u.openMark);
    f.V(u.footprintW);
    f.V(u.footprintH);
    f.V(u.workFraction);
    f.V(u.workScratch);
    f.V(u.attackPercent);
    f.V(u.armorPercent);
    f.V(u.nanoframeIdle);
    f.V(u.buildScratch);
    f.V(u.fracX);
    f.V(u.fracZ);
    f.V(u.speedPerTick);
    f.Route(u.route);
    f.V(u.routeStuck);
    f.V(u.anchorX);
    f.V(u.anchorZ);
    f.V(u.anchorKey);
    f.V(u.anchorValid);
    f.V(u.activity);
    f.V(u.walkThread);
    f.V(u.killedThread);
    f.V(u.buildThread);
    f.V(u.moveRateBand);
    f.V(u.turnDirection);
    f.V(u.eventCounts);
    for (auto &ws : u.weapons) f.Weapon(ws);
    f.Queue(u.buildQueueCount, u.buildQueueDefs, u.buildQueueCounts);
    f.V(u.rallyKind);
    f.V(u.rallyX);
    f.V(u.rallyZ);
    f.V(u.buildRefusal);
    f.V(u.moveGroup);
    f.V(u.moveGroupLead);
    f.V(u.arrivalFacing);
    f.V(u.arrivalFacingState);
    f.Orders(u.orderCount, u.orders);
    f.V(u.auraA);
    f.V(u.auraB);
}
