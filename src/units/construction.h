// Construction in the unit step: build missions from the order to the
// finished unit (the site, its placement test, waiting and retrying, helping
// another builder's nanoframe, repeat building), the work of a builder that
// stands in reach (build, repair, reclaim, raise) and the build sparkles.
// Hit points and mana move in 32-bit floats in a fixed order, so every
// machine builds at the same pace. Factories are units/factory.h.
#pragma once

struct Unit;
struct UnitDef;
struct UnitApproach;

// ---- The site ----
// The placement test: the def exists, its footprint (centre snapped to the
// 16-unit grid) keeps 16 units inside the map, the terrain under a yard map
// suits it, the player knows the spot, and no unit stands on it (with
// checkUnits 0 only structures count; a spot explored but out of sight skips
// the unit test). A yard map with special cells needs their terrain too.
int Units_CanPlaceAt(int def, int x, int z, int rotation, int checkUnits, int player);
// The site (x, z) of the def lies within the builder's build distance.
int Units_InBuildReach(const Unit *unit, const UnitDef *builderDef, int def, int x, int z);
// The builder stands on the cells of the site (fliers in the air never do).
int Units_BuilderOverlapsSite(const Unit *unit, const UnitDef *builderDef, int def, int x, int z, int rotation);
// The first alive nanoframe of the def standing on the (snapped) site that
// the builder may help, or -1.
int Units_FindNanoframeAt(int builder, int def, int x, int z, int rotation);
// Turns the builder to the nanoframe (a repair order keeping its queue):
// 1, or 0 when refused.
int Units_AssistBuild(int builder, int nanoframe, int def, int repeat);
// A moving builder may repeat a mobile def that can turn and brake.
int Units_DefIsRepeatable(const Unit *unit, int def);
// The unit is on a build mission for the def (site pending or nanoframe).
int Units_IsBuildingDef(const Unit *unit, int def);
// The def the unit is about to build: its repeating build, else its first
// queued build order's; -1 for none.
int Units_GetPendingBuildDef(const Unit *unit);

// ---- The build mission ----
// The build order's mission: the site, its approach point (moved off the
// site when the builder stands on it) and a fresh route. 1, or 0 for a bad
// slot.
int Units_StartBuildMission(int slot, int def, int x, int z, int rotation, int repeat);
// The pending-site step: counts the retry delay down, places the nanoframe
// when the site is free (other builders bound for the same site then help
// it), helps a nanoframe already there, retries a site that may still clear
// (31 times, 20 ticks apart) or gives up.
void Units_StepBuildSite(Unit *unit, int slot, int atSite);
// A repeating builder finished a unit: a mobile one is pushed aside and the
// builder starts the same def again at the same site.
void Units_BuildNextInLine(Unit *builder, const UnitDef *builderDef, Unit *finished);

// ---- The unit step ----
// The approach of mission 3 (build).
void Units_BuildApproach(Unit *unit, int slot, const UnitDef *def, UnitApproach *out);
// The mover of a build mission arrived without a nanoframe yet.
void Units_ArriveAtBuildSite(Unit *unit, int slot, const UnitDef *def);
// The work of activity 3 by mission.
void Units_DoWork(Unit *unit, int slot, const UnitDef *def);

// ---- Build sparkles (presentation) ----
// The side's build effect around the unit or its builder, taking turns;
// never more particles on one emitter than its model's budget. sideDef
// chooses the side.
void Units_EmitBuildEffects(Unit *unit, int slot, const UnitDef *def, const UnitDef *sideDef, Unit *builder,
                            int builderSlot, const UnitDef *builderDef);
// Particles in use bound to the unit slot.
int Particles_CountAttached(int slot);
