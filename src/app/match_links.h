// Hands the lockstep, the match front end, the settings store and the
// in-game menu to the lower modules that call them through slots: the order
// builders' uplink, the settings the device token lives in, the battle
// screen's table of upward calls, and the map fingerprint battle saves
// carry. Called at start-up and by test programs.
#pragma once

void App_LinkMatch(void);
