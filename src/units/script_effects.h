// Effects that unit scripts make: smoke, damage flames, magic, flying
// debris (EMIT-SFX) and exploding pieces (EXPLODE). Presentation only: made
// only for units the viewing seat sees, drawing chances from
// g_EffectsRandomSeed, and taking only the first 1536 particle slots.
#pragma once
#include <cstdint>

#include "units/particles.h"  // g_EffectsRandomSeed

struct Unit;

// The EMIT-SFX host call: debris (2..5), smoke (257 big, 258, 265 steam),
// damage flames (260..262 by size), "purpledeath" (263), "pillaroflight"
// (264) at the piece of an alive or dying, finished unit.
void QsbHost_EmitSfx(void *unit, int32_t piece, int32_t type);
// The EXPLODE host call: the explosion classes of bits 8..16 of how at the
// piece, and at most one blast a unit a tick. The answer means nothing.
int32_t QsbHost_Explode(void *unit, int32_t piece, int32_t how);
// Forgets which unit blasted at which tick (battle reset: handles and the
// tick counter start again, so an old note would refuse a new unit's blast).
void Effects_ForgetBlasts();
// 1 when the local screen may show the unit's effects (always without a
// world): own units, else uncloaked (or revealed) ones the viewing seat sees.
int Units_ScriptEffectsShown(const Unit *unit);
// The purple death magic that scripts (263) and raised dead show: one
// entry, registered at its first use, in the effects palette and translucent.
int Units_DeathMagicAnim();
// Rising smoke at the piece: kind 0 big smoke, 1 smoke, 2 steam; at most 10
// a unit.
void Particles_EmitSmoke(Unit *unit, int piece, int kind);
// A debris spark flying along the piece's two points (kinds 4 and 5 the
// other way; 3 and 5 short-lived); at most 100 a unit.
void Particles_EmitPieceDebris(Unit *unit, int piece, int kind);
