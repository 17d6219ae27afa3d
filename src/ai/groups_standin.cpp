// Stand-in until the attack groups, waves and the army facts are built: no
// group masses, no wave or raid launches and nothing breaks off. The wave
// step only clears the seat's landing target, picks it anew while the seat
// is cut off, and plans the army on facts that know no fighters.
#include "ai/ai.h"

int AI_WaveStep(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, const AIGoalInputs *in,
                AIArmyFacts *facts, AIArmyPicks *picks, AIArmyPlan *plan, int *brokeOff)
{
    (void)tick;
    if (facts) *facts = {};
    if (picks) *picks = {-1, {-1, -1}, 0, 0, 0};
    if (brokeOff) *brokeOff = 0;
    if (seat >= 1 && seat <= 8) {
        g_AILandingTargets[seat].slot = -1;
        if (in && in->cutOff) AI_PickLandingTarget(world, units, count, seat);
    }
    if (facts && in) facts->cutOff = in->cutOff;
    if (plan && facts) AI_PlanArmy(facts, plan);
    return -1;
}

int AI_StepOutOfFire(GameWorld *, const Unit *, int, int, const UnitDef *, int) { return 0; }
