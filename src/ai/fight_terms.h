// Terms the computer player's fighting files share: what counts as a
// fighter, a unit at home or hurt, the standing order the AI fights with,
// and the tally of orders given against other seats.
#pragma once
#include <cstdint>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/orders.h"

namespace aifight {

// No builder, mobile, and armed or of an "ATTACK" category.
inline int IsFighter(const UnitDef *d) { return d && !(d->capabilities & UNITCAP_BUILD) && AI_IsFighterDef(d); }
// No home known, or the point within 1536 of it.
inline int AtHome(const AIPlayer &p, int64_t x, int64_t z)
{
    return !p.homeValid || aiterms::SqDist(x, z, p.homeX, p.homeZ) <= 2359296;
}
// Below a third of its hit points (a unit without a maximum never is).
inline int Hurt(const Unit &u) { return u.maxHp > 0 && int64_t(u.hp) * 3 < u.maxHp; }
// The standing order the AI's fighters go with: 2, set only when it is not.
inline void Aggro2(int slot, const Unit &u)
{
    if (u.standingOrder != 2) Units_SetAggro(slot, 2);
}
// One order of the seat against the other seat's units; counted only
// between seats 1..8.
inline void CountOrder(int seat, int other, int attack)
{
    if (seat < 1 || seat > 8 || other < 1 || other > 8) return;
    AIOrderCount &c = g_AIOrderCounts[seat][other];
    if (attack)
        c.attacks++;
    else
        c.moves++;
}
inline int64_t Align16(int64_t v) { return v & ~int64_t(15); }

}  // namespace aifight
