// Stand-in until the scenario module is built: there is no state yet.
#include "battle/scenario.h"
#include "world/trace.h"

void Scenario_Reset() { WorldTrace_Note("Scenario_Reset"); }
