// Patrols in the unit step: turning at the end of a leg, and the repairs a
// patrolling unit takes on along the way.
#pragma once

struct Unit;
struct UnitDef;

// At a patrol end: the goal becomes the next patrol point, the patrol's
// start the old goal; the movement is reset.
void Units_NextPatrolLeg(Unit *unit);
// A patrolling unit looks for something to repair near it (leash state 2
// with the patrol goal as anchor when it takes one).
void Units_PatrolAssist(Unit *unit, int slot, const UnitDef *def);
