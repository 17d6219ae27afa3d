// Unit spawning: the one way a unit comes into being.
#pragma once

// Slot of the new unit, or -1 (bad def, mission bar, unit limits, full
// table). Refusals other than a bad def count as spawn failures.
int Units_Spawn(int def, int player, unsigned colour, int x, int z);
// The same without the per-player unit limit (map and mission units).
int Units_SpawnUncapped(int def, int player, unsigned colour, int x, int z);
// 1 when the def's totalallowed forbids one more unit of it for the player.
int Units_DefLimitReached(int player, int def);
// The player's units (alive or carried) of a def, or of any def for -1.
int Units_CountOf(int player, int def);
// Switches a caller sets around one spawn: the nanoframe flag, and the
// build rotation 0..3 of a rotatable structure.
void Units_SetSpawnNanoframe(int flag);
void Units_SetSpawnRotation(int rotation);
// Makes the unit's script instance over its def's script, named by the
// baked model's pieces (by the script's own names for a def without a
// model), and binds the host; with runCreate it then runs "Create" and
// "SetMaxReloadTime" as a spawn does. 1 bound, 0 nothing to bind (no
// script, or a model that did not bake), -1 when the instance could not be
// made.
int Units_BindScript(struct Unit *unit, int runCreate);
// Binds the unit's script host callbacks to its instance.
void Units_InstallScriptHost(struct Unit *unit);
