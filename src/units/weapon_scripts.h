// The calls into a unit's script that belong to its weapons and motion:
// which piece a slot's shots leave from, aiming a weapon before it fires,
// telling the script whether the unit moves, and whether the walk runs.
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;
struct WeaponState;

// Ticks an aim may wait for the script before the engine looks why.
constexpr int AIM_WAIT_TICKS = 120;
// Steps followed through CALL-SCRIPT waits from the aim thread.
constexpr int AIM_CALL_DEPTH = 16;

// The script of a weapon slot: "<word><slot + 1>" when the program has it,
// else the plain word; NULL when neither exists. The name is written into
// buf (at least 32 bytes).
const char *Units_WeaponScriptName(const Unit *unit, const char *word, int slot, char *buf, int size);
// 1 with the script piece the slot's shots leave from ("QueryWeapon");
// 0 without a script or when the call fails. The piece is the script's
// answer: check it against the program and the mesh before using it.
int Units_QueryWeapon(const Unit *unit, int slot, int32_t *outPiece);
// 1 when the weapon may fire now, 0 while the script still aims it
// ("AimWeapon"). The aim starts again when the target changes or turns
// away by more than the weapon's aimtolerance. angle: the caller's
// Math_Atan2 of the offset to (tx, tz) (x, then minus z) when it has one
// (the firing step's facing test does), else NULL.
int Units_AimWeapon(Unit *unit, int slot, int target, int32_t tx, int32_t tz, WeaponState *aim,
                    const float *angle = nullptr);
// Starts "MoveRate" with 1 while the unit moves, 0 when it stands; only
// when that changes.
void Units_SendMoveRate(Unit *unit, const UnitDef *def, int movingHint);
// 1 when the unit's walk thread runs inside "walk".
int Units_IsWalking(const Unit *unit);
