// Stand-in until the scenario module is built: there is no state yet.
#include "battle/scenario.h"

void Scenario_Reset() {}
