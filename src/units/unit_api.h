// Unit queries and setters that other subsystems use: the colour, side and
// team of a player, mana, veterancy, health and direct damage, capability
// tests, heights, and the setters missions and orders use. Slot arguments
// outside 0..count-1 answer 0 (-1 where a slot or def is the answer) and
// change nothing. Hostility and sight are in units/hostility.h.
#pragma once
#include <cstdint>

#include "units/hostility.h"

struct GameWorld;
struct Unit;
struct WeaponDef;

// ---- Visibility and weapons ----
// 128 for a cloaked unit or a ghost def, else (and for NULL) 255.
int Units_GetDrawAlpha(const Unit *unit);
// Both alive and hostile, and the unit may answer the target.
int Units_CanTarget(int unit, int target);
// Both alive, the def armed, the target not given up on, and one weapon may
// aim at it.
int Units_HasWeaponFor(int unit, int target);
// Damage of the weapon against a damage category name (A-Z folded).
int Units_GetWeaponDamage(const WeaponDef *weapon, const char *category);

// ---- Players ----
int Units_GetPlayerColour(int player);
int Units_GetPlayerSide(int player);
uint32_t Units_GetColourARGB(int colour);
int Units_GetUnitLimit();
uint32_t Units_GetPlayersWithUnits();

// ---- Mana, veterancy, health ----
int Units_GetMana(int unit, float *outMana, float *outMax);
void Units_SetMana(int unit, float value);
void Units_FillMana(int unit, int full);
// experience / the def's experiencepoints for an alive unit, 0..10.
int Units_GetVeteranLevel(const Unit *unit);
int Units_GetVeteranLevelOf(int unit);  // for tests
void Units_SetVeteranLevel(int unit, int level);
void Units_SetHealthPercent(int unit, int percent);
void Units_ScaleHealth(int unit, int percent);
int Units_Heal(int unit, int amount);
int Units_Damage(int unit, int amount);
int Units_KillNow(int unit);
int Units_DebugKillHandle(int slot);
int Units_ScaleDamage(int attackPercent, int armorPercent, int attackerLevel, int targetLevel, int damage);
int Units_AreaFalloff(int damage, int areaDiameter, float edgeEffectiveness, int distance);
// Fire damage of burning features: every alive unit whose body lies nearer
// than the radius to the point takes the damage scaled by its armour,
// veterancy, aura and the power codes; a unit brought to 0 dies.
void Units_DamageInRadius(int x, int z, int radius, int damage);

// ---- Setters ----
int Units_SetAttackPercent(int unit, int percent);
int Units_SetArmorPercent(int unit, int percent);
void Units_SetHeading(int unit, float radians);
void Units_SetActivated(int unit, int on);
void Units_SetGate(int unit, int on);
void Units_GiveToPlayer(int unit, int player, int colour);

// ---- Capability and state tests ----
int Units_IsBuilt(int unit);
int Units_IsUnderConstruction(int unit);
int Units_IsHalfBuilt(const Unit *unit);
int Units_GetNanoframeGlow(const Unit *unit);
int Units_IsSelfDestructing(int unit);
int Units_GetOnOffState(int unit);
int Units_IsMobile(int unit);
int Units_IsMobileReclaimer(int unit);
int Units_HasWeapons(int unit);
// The transport may pick the unit up now (capacity and size included).
int Units_CanTransport(int transport, int unit);
// The builder may help finish the nanoframe.
int Units_CanAssistBuild(int builder, int nanoframe);
// Mission scripts: the transport takes the unit at once, without the
// capacity test.
int Transport_LoadUnit(int unit, int transport);
// The size a unit takes in a transport: transportedsize, else its
// footprint area, else 1.
int Units_TransportedSize(int def);

// ---- Positions and extents ----
// Height above the ground at which the unit is drawn and picked.
float Units_GetLift(GameWorld *world, const Unit *unit);
void Units_GetVerticalExtent(int unit, int32_t *outTop, int32_t *outHeight);
void Units_GetCellAnchor(int unit, int key, int32_t *outX, int32_t *outZ);
