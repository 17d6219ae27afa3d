// Stand-in until the weapon switching is built: every unit keeps its weapon.
#include "ai/ai.h"

void AI_ChooseWeapon(GameWorld *, const Unit *, int, int, int, const UnitDef *) {}
