// Map scenario rules.
// Stand-in until the scenario module is built: only its reset.
#pragma once

// Frees and clears the scenario state.
void Scenario_Reset();
